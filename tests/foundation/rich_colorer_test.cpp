#include "foundation/rich_colorer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/color.h"
#include "foundation/simple_xml.h"

namespace tessa {
namespace {

TEST(RichColorerTest, WritesColoursAsHexInStoredByteOrder) {
  struct Case {
    std::uint32_t color;
    const char* markup;
  };
  const Case cases[] = {
      {0x000000, "#000000"},     {0x0000FF, "#0000FF"},  // red
      {0xFF622D, "#FF622D"},     {0xabcdef, "#ABCDEF"},  // upper case
      {0x08000008, "#8000008"},                          // a high byte is kept, not cut off
      {0xFFFFFFFF, "#FFFFFFFF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TRichColorer::colorToMarkup(c.color), c.markup);
  }
}

TEST(RichColorerTest, WritesEachElement) {
  struct Case {
    std::string produced;
    const char* expected;
  };
  const Case cases[] = {
      {TRichColorer::convText("a<b", 0x0000FF), R"(<text color="#0000FF">a&lt;b</text>)"},
      {TRichColorer::convText("", 0x0000FF), R"(<text color="#0000FF"></text>)"},
      {TRichColorer::convText("x & \"y\" 'z' >", 0x00FF00),
       R"(<text color="#00FF00">x &amp; &#034;y&#034; &#039;z&#039; &gt;</text>)"},
      {TRichColorer::convText("a<b", 0x0000FF, 0xFFFFFF), R"(<text color="#0000FF" bgcolor="#FFFFFF">a&lt;b</text>)"},
      {TRichColorer::convLine("Go", 0x123456), R"(<text color="#123456">Go</text><br/>)"},
      {TRichColorer::convImg("ReplaceableTextures\\CommandButtons\\BTNFootman.blp"),
       "<img>ReplaceableTextures\\CommandButtons\\BTNFootman.blp</img>"},
      {TRichColorer::convImg("a&b"), "<img>a&b</img>"},  // art names are written as given
      {TRichColorer::convAlign("kills"), R"(<align id="kills"/>)"},
      {TRichColorer::convFill(5, 0xCCCCCC), R"(<fill size="5" bgcolor="#CCCCCC" />)"},
      {TRichColorer::convFill(-3, 0), R"(<fill size="-3" bgcolor="#000000" />)"},
      {TRichColorer::convSeparator("c", 0x000000, 0xFFFFFF),
       R"(<align id="c"/><fill size="1" bgcolor="#000000" /><fill size="0" bgcolor="#FFFFFF" />)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.produced, c.expected);
  }
}

TEST(RichColorerTest, PlayerColourMarkup) {
  EXPECT_EQ(TRichColorer::convText("Red", w3gGetColor(3, std::uint8_t{0})), R"(<text color="#0000FF">Red</text>)");
}

TEST(RichColorerTest, MarkupReadsBackInDocumentOrder) {
  const std::string line = TRichColorer::convText("a<b \"q\" \x03", 0x0000FF, 0x00FF00) + TRichColorer::convAlign("c") +
                           TRichColorer::convImg("icon") + TRichColorer::convFill(7, 0xCCCCCC) + "<br/>";
  TSimpleXML root = TRichColorer::markupToXml(line);
  EXPECT_EQ(root.getName(), "xml");
  ASSERT_EQ(root.getNodeCount(), 5U);

  TSimpleXML& text = *root.getNode(0);
  EXPECT_EQ(text.getName(), "text");
  EXPECT_EQ(text.getString(), "a<b \"q\" \x03");
  EXPECT_EQ(text.getNodeString("color"), "#0000FF");
  EXPECT_EQ(text.getNodeString("bgcolor"), "#00FF00");

  TSimpleXML& align = *root.getNode(1);
  EXPECT_EQ(align.getName(), "align");
  EXPECT_EQ(align.getNodeString("id"), "c");

  TSimpleXML& img = *root.getNode(2);
  EXPECT_EQ(img.getName(), "img");
  EXPECT_EQ(img.getString(), "icon");

  TSimpleXML& fill = *root.getNode(3);
  EXPECT_EQ(fill.getName(), "fill");
  EXPECT_EQ(fill.getNodeString("size"), "7");
  EXPECT_EQ(fill.getNodeString("bgcolor"), "#CCCCCC");

  EXPECT_EQ(root.getNode(4)->getName(), "br");
}

TEST(RichColorerTest, EmptyMarkupGivesAnEmptyRoot) {
  TSimpleXML root = TRichColorer::markupToXml("");
  EXPECT_EQ(root.getName(), "xml");
  EXPECT_EQ(root.getNodeCount(), 0U);
}

TEST(RichColorerTest, MalformedMarkupRaisesTheReadersError) {
  EXPECT_THROW((void)TRichColorer::markupToXml("<text color=\"#000000>x</text>"), XmlError);
  EXPECT_THROW((void)TRichColorer::markupToXml("<fill size=5 />"), XmlError);
  EXPECT_THROW((void)TRichColorer::markupToXml("<br/>stray text"), XmlError);
}

TEST(RichColorerTest, PlainTextIsTheWordsALineShows) {
  const struct {
    std::string markup;
    std::string words;
  } cases[] = {
      {TRichColorer::convText("[ 1]", 0, 0x0000FF) + TRichColorer::convFill(5, 0xFFFFFF) +
           TRichColorer::convText("a<b & \"q\"", 0) + TRichColorer::convAlign("1") + TRichColorer::convImg("icon") +
           TRichColorer::convText("[Sentinels]", 0, 0x008000) + "<br/>",
       "[ 1]a<b & \"q\"[Sentinels]"},
      {"Sk8-derthian Leaves. ", "Sk8-derthian Leaves. "},      // words with no markup
      {"", ""},
      {TRichColorer::convFill(3, 0) + TRichColorer::convImg("x"), ""},  // markup showing no words
      {"a < b", "a < b"},                                               // not markup: shown as it is
      {"<text color=\"#000000>x</text>", "<text color=\"#000000>x</text>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TRichColorer::plainText(c.markup), c.words) << c.markup;
  }
}

}  // namespace
}  // namespace tessa
