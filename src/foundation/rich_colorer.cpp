#include "foundation/rich_colorer.h"

#include <cstdio>

namespace tessa {

std::string TRichColorer::colorToMarkup(std::uint32_t color) {
  // At least six digits: values with a high byte (system colours) keep it.
  char text[16];
  std::snprintf(text, sizeof text, "#%06X", color);
  return text;
}

std::string TRichColorer::convText(std::string_view str, std::uint32_t color) {
  return "<text color=\"" + colorToMarkup(color) + "\">" + xmlEnc(str) + "</text>";
}

std::string TRichColorer::convText(std::string_view str, std::uint32_t color, std::uint32_t bgColor) {
  return "<text color=\"" + colorToMarkup(color) + "\" bgcolor=\"" + colorToMarkup(bgColor) + "\">" + xmlEnc(str) +
         "</text>";
}

std::string TRichColorer::convLine(std::string_view str, std::uint32_t color) { return convText(str, color) + "<br/>"; }

std::string TRichColorer::convImg(std::string_view str) { return "<img>" + std::string(str) + "</img>"; }

std::string TRichColorer::convAlign(std::string_view id) { return "<align id=\"" + std::string(id) + "\"/>"; }

std::string TRichColorer::convFill(std::int32_t size, std::uint32_t bgcolor) {
  return "<fill size=\"" + std::to_string(size) + "\" bgcolor=\"" + colorToMarkup(bgcolor) + "\" />";
}

std::string TRichColorer::convSeparator(std::string_view id, std::uint32_t color, std::uint32_t newbgColor) {
  return convAlign(id) + convFill(1, color) + convFill(0, newbgColor);
}

TSimpleXML TRichColorer::markupToXml(std::string_view markup) {
  TSimpleXML root;
  std::string text = "<xml>";
  text.append(markup).append("</xml>");
  root.parseXML(text);
  return root;
}

std::string TRichColorer::plainText(std::string_view markup) {
  try {
    TSimpleXML root = markupToXml(markup);
    std::string words;
    bool anyElement = false;
    for (std::size_t i = 0; i < root.getNodeCount(); ++i) {
      const TSimpleXML& node = *root.getNode(i);
      if (!node.expandValue()) continue;  // an attribute of the root
      anyElement = true;
      if (node.getName() == "text") words += node.getString();
    }
    return anyElement ? words : std::string(markup);
  } catch (const XmlError&) {
    return std::string(markup);
  }
}

}  // namespace tessa
