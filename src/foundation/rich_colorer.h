// Writers of the one-line markup for coloured texts with icons, fills and
// aligned columns, used by the player summaries, the DotA game summary and
// the watcher's lists.
//
// A line is a sequence of elements: «text» (with "color" and optional
// "bgcolor"), «br», «img» (an icon's art name), «align» (a column id) and
// «fill» (a coloured gap). Colours are written "#" followed by the value's
// hexadecimal digits in stored order (0x00BBGGRR), padded to six, so
// "#0000FF" is red; a value with a high byte keeps it ("#8000008").
#ifndef TESSA_FOUNDATION_RICH_COLORER_H
#define TESSA_FOUNDATION_RICH_COLORER_H

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/simple_xml.h"

namespace tessa {

class TRichColorer {
 public:
  /// «<text color="#C">S</text>», S being `str` with its markup characters
  /// encoded.
  [[nodiscard]] static std::string convText(std::string_view str, std::uint32_t color);
  /// «<text color="#C" bgcolor="#B">S</text>».
  [[nodiscard]] static std::string convText(std::string_view str, std::uint32_t color, std::uint32_t bgColor);
  /// convText(str, color) followed by «<br/>».
  [[nodiscard]] static std::string convLine(std::string_view str, std::uint32_t color);
  /// «<img>str</img>»; art names are written as given.
  [[nodiscard]] static std::string convImg(std::string_view str);
  /// «<align id="id"/>»; ids are written as given.
  [[nodiscard]] static std::string convAlign(std::string_view id);
  /// «<fill size="N" bgcolor="#B" />».
  [[nodiscard]] static std::string convFill(std::int32_t size, std::uint32_t bgcolor);
  /// A one-pixel rule of `color` at column `id`, after which the background
  /// becomes `newbgColor`.
  [[nodiscard]] static std::string convSeparator(std::string_view id, std::uint32_t color, std::uint32_t newbgColor);
  /// The markup line read as a tree: "<xml>" + markup + "</xml>". Malformed
  /// markup raises the XML reader's error.
  [[nodiscard]] static TSimpleXML markupToXml(std::string_view markup);
  /// The words a markup line shows: its «text» elements' texts joined,
  /// icons, fills and columns giving nothing. Words with no markup, or a
  /// line that is not markup, are shown as they are, and so given back.
  [[nodiscard]] static std::string plainText(std::string_view markup);

  /// "#" and the colour's hexadecimal digits as the markup writes them.
  [[nodiscard]] static std::string colorToMarkup(std::uint32_t color);

  std::string htmlMessage;
};

}  // namespace tessa

#endif  // TESSA_FOUNDATION_RICH_COLORER_H
