/*
 * Pins down the exact behaviour of TSimpleXML, from parsing text into a tree of nodes, through
 * lookup and ordering of children, to writing the tree back and storing it in files. Most tests
 * run a table of inputs through one call, or build a small tree and compare the order of names,
 * the values and the written bytes. The helpers at the top read children by position, because a
 * lookup by name reorders the list and would disturb what is being checked. Attributes and child
 * elements share that one list and differ by the expandValue flag. The file tests each work in a
 * temporary folder of their own, and the log tests share a global flag and log that are reset
 * around each test.
 */
#include "foundation/simple_xml.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/log.h"

namespace tessa {
namespace {

// ---- helpers -----------------------------------------------------------------

TSimpleXML parsed(std::string_view text, std::string_view excludePattern = {}) {
  // An XmlError from parseXML passes straight through to the caller, so a test for malformed text
  // can wrap this helper in its own try block or EXPECT_THROW.
  TSimpleXML node;
  node.parseXML(text, excludePattern);
  return node;
}

// Names of the children in their current order.
std::vector<std::string> childNames(const TSimpleXML& node) {
  std::vector<std::string> names;
  // The loop has no upper bound of its own: getNode by position throws std::out_of_range one past
  // the last child, and that ends the walk. A node without children throws at index 0 and gives an
  // empty list.
  for (std::size_t i = 0;; ++i) {
    try {
      names.push_back(node.getNode(i)->getName());
    } catch (const std::out_of_range&) {
      return names;
    }
  }
}

// Values of the children in their current order.
std::vector<std::string> childValues(const TSimpleXML& node) {
  std::vector<std::string> values;
  for (std::size_t i = 0;; ++i) {
    try {
      values.push_back(node.getNode(i)->getString());
    } catch (const std::out_of_range&) {
      return values;
    }
  }
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  // One allocation covers the whole result, which matters for the deep nesting test, where
  // thousands of pieces may be joined.
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) {
    out.append(piece);
  }
  return out;
}

using Names = std::vector<std::string>;

// ---- character references and small helpers ----------------------------------

struct TextCase {
  // Both views point at string literals, which outlive the tables. Built from a plain literal, a
  // view stops at the first zero byte, so byte 0 cannot be tested through this struct.
  std::string_view input;
  std::string_view expected;
};

// Quotes and four control bytes become decimal references padded to three digits, while "&", "<"
// and ">" get their named form. An "&" is encoded even when it already starts a reference, so
// "&amp;" turns into "&amp;amp;". Other control and high bytes, as well as tab, CR and LF, pass
// through unchanged.
TEST(XmlEncTest, EncodesTheFixedSetOfBytes) {
  const TextCase cases[] = {
      {"", ""},
      {"plain text 123", "plain text 123"},
      {"&", "&amp;"},
      {">", "&gt;"},
      {"<", "&lt;"},
      {"\"", "&#034;"},
      {"'", "&#039;"},
      {"\x0f", "&#015;"},
      {"\x01", "&#001;"},
      {"\x02", "&#002;"},
      {"\x03", "&#003;"},
      {"a&b<c>d", "a&amp;b&lt;c&gt;d"},
      {"&amp;", "&amp;amp;"},
      {"\x04\x7f\xff\t\r\n", "\x04\x7f\xff\t\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xmlEnc(c.input), c.expected) << "input: " << c.input;
  }
}

// Numeric references are matched as fixed spellings, with two or three digits, and are not
// computed from their number. That is why "&#01;" is decoded while "&#1;" and "&#0034;" stay as
// they are, and why "&#38;" does not become "&".
TEST(XmlDeEncTest, DecodesTheFixedSetOfReferences) {
  const TextCase cases[] = {
      {"", ""},
      {"no references", "no references"},
      {"&gt;", ">"},
      {"&lt;", "<"},
      {"&#062;", ">"},
      {"&#060;", "<"},
      {"&#62;", ">"},
      {"&#60;", "<"},
      {"&#034;", "\""},
      {"&#34;", "\""},
      {"&#039;", "'"},
      {"&#39;", "'"},
      {"&#015;", "\x0f"},
      {"&#15;", "\x0f"},
      {"&#001;", "\x01"},
      {"&#01;", "\x01"},
      {"&#002;", "\x02"},
      {"&#02;", "\x02"},
      {"&#003;", "\x03"},
      {"&#03;", "\x03"},
      {"&amp;", "&"},
      // "&amp;" is decoded last, so what it spells stays a reference.
      {"x &amp;lt; y", "x &lt; y"},
      {"&amp;#62;", "&#62;"},
      {"&amp;amp;", "&amp;"},
      {"1 &lt; 2", "1 < 2"},
      // Nothing else is understood.
      {"&quot;&apos;&nbsp;", "&quot;&apos;&nbsp;"},
      {"&#x3C;&#1;&#0034;&#38;", "&#x3C;&#1;&#0034;&#38;"},
      {"&GT;&Amp;", "&GT;&Amp;"},
      {"&amp", "&amp"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xmlDeEnc(c.input), c.expected) << "input: " << c.input;
  }
}

TEST(XmlDeEncTest, UndoesXmlEncForEveryByte) {
  // Built byte by byte so that it also holds byte 0, which a literal converted to a string would
  // cut off.
  std::string all;
  for (int b = 0; b < 256; ++b) {
    all.push_back(static_cast<char>(b));
  }
  // These texts look like references before they are encoded. "&#62;" is encoded to "&amp;#62;"
  // and must come back as "&#62;"; if "&amp;" were decoded first, the result would be ">" and the
  // round trip would lose data.
  const std::string tricky[] = {all, "&#62;", "&gt;", "&amp;lt;", "&#0", "&&;;##", "&#039;&#39;"};
  for (const std::string& text : tricky) {
    EXPECT_EQ(xmlDeEnc(xmlEnc(text)), text);
  }
}

TEST(DoShiftTest, GivesSpacesForPositiveCounts) {
  const std::pair<int, std::string_view> cases[] = {{-5, ""}, {-1, ""}, {0, ""}, {1, " "}, {4, "    "}};
  for (const auto& [n, expected] : cases) {
    EXPECT_EQ(doShift(n), expected) << n;
  }
}

// The result is an index into the whole text, not a count of skipped bytes: "a  " from 1 gives 3.
// A start beyond the end is pulled back to the size, so "ab" from 7 gives 2 and callers get an
// index that is valid for substr.
TEST(SkipTest, StopsAtTheFirstNonBlankOrTheEnd) {
  struct Case {
    std::string_view text;
    std::size_t from;
    std::size_t expected;
  };
  const Case cases[] = {
      {"", 0, 0},    {"x", 0, 0},    {" \t\r\nx", 0, 4},
      {"a  ", 1, 3}, {"\v x", 0, 0},  // only tab, LF, CR and space are blanks
      {"\f", 0, 0},  {"ab", 7, 2},   {"a b", 1, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(skip(c.text, c.from), c.expected) << '"' << c.text << "\" from " << c.from;
  }
}

// ---- reading -------------------------------------------------------------------

TEST(SimpleXmlParseTest, EmptyElementFormsReadAndWriteAlike) {
  // The forms differ in blanks around the slash, in a separate end tag and in leading blanks, yet
  // the writer has one form for a node with neither value nor children.
  for (const std::string_view text : {"<a/>", "<a />", "<a></a>", "<a  / >", "\r\n <a/>"}) {
    SCOPED_TRACE(text);
    TSimpleXML node = parsed(text);
    EXPECT_EQ(node.getName(), "a");
    EXPECT_EQ(node.getString(), "");
    EXPECT_EQ(node.getNodeCount(), 0U);
    EXPECT_EQ(node.toString(0), "<a/>\r\n");
  }
}

TEST(SimpleXmlParseTest, AttributesBecomeChildrenWrittenInTheStartTag) {
  TSimpleXML node = parsed(R"(<a x="1" y="2">t</a>)");
  EXPECT_EQ(node.getName(), "a");
  EXPECT_EQ(node.getString(), "t");
  ASSERT_EQ(node.getNodeCount(), 2U);
  EXPECT_EQ(childNames(node), (Names{"x", "y"}));
  EXPECT_EQ(childValues(node), (Names{"1", "2"}));
  // A false expandValue marks the child as an attribute, which is what makes toString put it into
  // the start tag instead of on a line of its own.
  EXPECT_FALSE(node.getNode(0)->expandValue());
  EXPECT_FALSE(node.getNode(1)->expandValue());
  // The value of a node with children comes after the line break that ends the start tag and
  // directly before the end tag, hence "\r\nt</a>".
  EXPECT_EQ(node.toString(0), "<a x=\"1\" y=\"2\">\r\nt</a>\r\n");
}

// The parser is lenient between attributes: no blank is needed after a closing quote, and an
// attribute name may be empty. In the tab case the element name runs up to the first space and
// swallows the first attribute, so "k" is the one child left.
TEST(SimpleXmlParseTest, AttributeFormsAndEmptyElementTagsWithAttributes) {
  struct Case {
    std::string_view text;
    Names names;
    Names values;
  };
  const Case cases[] = {
      {R"(<a x="1"/>)", {"x"}, {"1"}},
      {R"(<a x="1" />)", {"x"}, {"1"}},
      {R"(<a   x="1"y="2"   />)", {"x", "y"}, {"1", "2"}},
      {R"(<a x=""></a>)", {"x"}, {""}},
      {"<a\tx=\"1\" k=\"v w\">  </a>", {"k"}, {"v w"}},  // a tab does not split the name
      {R"(<a =" v"/>)", {""}, {" v"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TSimpleXML node = parsed(c.text);
    EXPECT_EQ(childNames(node), c.names);
    EXPECT_EQ(childValues(node), c.values);
  }
}

// Attribute values are neither decoded on reading nor encoded on writing. The two must stay in
// step: changing one side alone would alter the value on a round trip.
TEST(SimpleXmlParseTest, AttributeValuesStayVerbatim) {
  TSimpleXML node = parsed(R"(<a v="x&amp;y"/>)");
  ASSERT_EQ(node.getNodeCount(), 1U);
  EXPECT_EQ(node.getNode(0)->getString(), "x&amp;y");
  // A node whose children are all attributes keeps its start and end tag.
  EXPECT_EQ(node.toString(0), "<a v=\"x&amp;y\">\r\n</a>\r\n");
}

TEST(SimpleXmlParseTest, LookupByNameSortsTheChildren) {
  TSimpleXML node = parsed("<a><c>2</c><b>1</b></a>");
  EXPECT_EQ(childNames(node), (Names{"c", "b"}));
  // This lookup has a side effect: it sorts the list, so position 0 holds "c" before the call and
  // "b" after it. Positions remembered from before a lookup by name may therefore point at another
  // child. A name that is missing yields the text "UndefinedNode" rather than an error.
  EXPECT_EQ(node.getNodeString("c"), "2");
  EXPECT_EQ(node.getNodeString("d"), "UndefinedNode");
  EXPECT_EQ(node.getNode(0)->getName(), "b");
  EXPECT_EQ(childNames(node), (Names{"b", "c"}));
}

TEST(SimpleXmlParseTest, NestedStartTagsOfTheSameNameAreCounted) {
  // The inner "<a>" raises the nesting count, so the "</a>" at offset 7 closes the inner element
  // and the one at offset 11 closes the outer one. Without counting, the outer element would end
  // at 7 and the inner one would lose its text.
  TSimpleXML node = parsed("<a><a>1</a></a>");
  EXPECT_EQ(node.getName(), "a");
  EXPECT_EQ(node.getString(), "");
  ASSERT_EQ(node.getNodeCount(), 1U);
  EXPECT_EQ(node.getNode(0)->getName(), "a");
  EXPECT_EQ(node.getNode(0)->getString(), "1");

  TSimpleXML deeper = parsed("<a><a><a>x</a></a><a>y</a></a>");
  ASSERT_EQ(deeper.getNodeCount(), 2U);
  ASSERT_EQ(deeper.getNode(0)->getNodeCount(), 1U);
  EXPECT_EQ(deeper.getNode(0)->getNode(0)->getString(), "x");
  EXPECT_EQ(deeper.getNode(1)->getString(), "y");
}

TEST(SimpleXmlParseTest, OnlyPlainStartTagsCountForNesting) {
  // The inner start tag has an attribute, so the first "</a>" ends the outer
  // element; the inner one then has no end tag and stays empty.
  TSimpleXML node = parsed(R"(<a><a k="v">1</a></a>)");
  ASSERT_EQ(node.getNodeCount(), 1U);
  const TSimpleXML* inner = node.getNode(0);
  EXPECT_EQ(inner->getName(), "a");
  EXPECT_EQ(inner->getString(), "");
  ASSERT_EQ(inner->getNodeCount(), 1U);
  EXPECT_EQ(inner->getNode(0)->getName(), "k");
}

// Text is decoded once and otherwise kept whole, with leading and trailing blanks and line breaks.
// A second decoding pass would turn the first case into "x < y".
TEST(SimpleXmlParseTest, ElementTextIsDecoded) {
  const TextCase cases[] = {
      {"<a>x &amp;lt; y</a>", "x &lt; y"},
      {"<a>1 &lt; 2</a>", "1 < 2"},
      {"<a>x > y</a>", "x > y"},  // a ">" alone is text
      {"<a> spaced \r\n\ttext </a>", " spaced \r\n\ttext "},
      {"<a>&#034;q&#039;</a>", "\"q'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parsed(c.input).getString(), c.expected) << c.input;
  }
}

TEST(SimpleXmlParseTest, ExcludedElementsAreReadWithoutChildren) {
  const std::string_view text =
      "<C3G_XML_FILE><FormatVersion>1</FormatVersion>"
      "<ItemList n=\"2\"><Item><Id>A</Id></Item><Item><Id>B</Id></Item></ItemList>"
      "<Other><Item>kept</Item></Other>"
      "<UseCustomUnits>0</UseCustomUnits></C3G_XML_FILE>";

  // The pattern holds the element name in angle brackets, and it matches although the start tag in
  // the text carries an attribute. The comparison is thus made with the bare name, not with the
  // tag as written.
  TSimpleXML excluded = parsed(text, "<ItemList>");
  ASSERT_EQ(childNames(excluded), (Names{"FormatVersion", "ItemList", "Other", "UseCustomUnits"}));
  const TSimpleXML* list = excluded.getNode(1);
  EXPECT_EQ(list->getString(), "");
  EXPECT_EQ(childNames(*list), (Names{"n"}));  // attributes are still read
  EXPECT_EQ(excluded.getNode(0)->getString(), "1");
  EXPECT_EQ(excluded.getNode(2)->getNodeString("Item"), "kept");  // "<Item>" is not "<ItemList>"
  EXPECT_EQ(excluded.getNode(3)->getString(), "0");

  // The same text without a pattern serves as the control: both Item elements now follow the
  // attribute in the list.
  TSimpleXML full = parsed(text);
  EXPECT_EQ(childNames(*full.getNode(1)), (Names{"n", "Item", "Item"}));

  // Exclusion only withholds children: plain text is still read.
  EXPECT_EQ(parsed("<ItemList>text</ItemList>", "<ItemList>").getString(), "text");
}

// Instructions are stored without their angle brackets, and toString puts these back, each on its
// own line. Passing text with brackets to addProcessingInstruction would therefore double them.
TEST(SimpleXmlParseTest, ProcessingInstructionsAreKeptAndWrittenAhead) {
  TSimpleXML node = parsed("<?xml version=\"1.0\"?>\r\n<a>1</a>");
  EXPECT_EQ(node.processingInstruction(), (Names{"?xml version=\"1.0\"?"}));
  EXPECT_EQ(node.toString(0), "<?xml version=\"1.0\"?>\r\n<a>1</a>\r\n");

  // Ahead of a child element it belongs to that child; written unindented.
  TSimpleXML parent = parsed("<r><?pi x?><b>1</b></r>");
  ASSERT_EQ(parent.getNodeCount(), 1U);
  EXPECT_EQ(parent.getNode(0)->processingInstruction(), (Names{"?pi x?"}));
  EXPECT_EQ(parent.toString(0), "<r>\r\n<?pi x?>\r\n  <b>1</b>\r\n</r>\r\n");
}

TEST(SimpleXmlParseTest, CommentsAreKeptButNeverWritten) {
  TSimpleXML node = parsed("<!-- note --><a>1</a>");
  EXPECT_EQ(node.comments(), (Names{"!-- note --"}));
  EXPECT_EQ(node.toString(0), "<a>1</a>\r\n");

  // A comment ends at "-->" and not at the first ">", so "a > b" survives inside one. The shortest
  // form, "<!---->", is stored as "!----", and several comments ahead of an element are kept in
  // reading order.
  TSimpleXML withMarkup = parsed("<!-- a > b --><!----><r><!-- c --><b/></r>");
  EXPECT_EQ(withMarkup.comments(), (Names{"!-- a > b --", "!----"}));
  ASSERT_EQ(withMarkup.getNodeCount(), 1U);
  EXPECT_EQ(withMarkup.getNode(0)->comments(), (Names{"!-- c --"}));
}

TEST(SimpleXmlParseTest, MalformedTextRaisesTheMatchingMessage) {
  struct Case {
    std::string_view text;
    const char* message;
    // Counted from the start of the whole text, also for errors deep in the tree. In the last case
    // the parser is two levels down when it meets "c", and still reports 9, its place in the full
    // input.
    std::size_t offset;
  };
  const Case cases[] = {
      {"abc", kXmlNoLessThan, 0},
      {"  \r\n", kXmlNoLessThan, 0},
      {"<?xml version=\"1.0\"?>", kXmlNoLessThan, 21},    // nothing after the instruction
      {"<a><b>1</b>tail</a>", kXmlNoLessThan, 11},        // text after the last child
      {"<a><b>1</b><!-- c --></a>", kXmlNoLessThan, 21},  // comment as last thing inside
      {"<a", kXmlNoGreaterThan, 0},
      {"<!-- never closed <a/>", kXmlNoGreaterThan, 0},
      {"<a><b>x</b><c</a>", kXmlNoGreaterThan, 11},  // the tag must end inside the content
      {"<a b>1</a>", kXmlNoEqualsQuote, 3},
      {"<a b=1>1</a>", kXmlNoEqualsQuote, 3},
      {"<a x=\"1\" y/>", kXmlNoEqualsQuote, 9},
      {"<a b = \"1\">1</a>", kXmlNoEqualsQuote, 3},  // no blanks around "="
      {"<a x=\"a>b\">", kXmlNoQuote, 6},             // the tag ends at the first ">"
      {"<a b=\"1>x</a>", kXmlNoQuote, 6},
      {"<r><a><b c></b></a></r>", kXmlNoEqualsQuote, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TSimpleXML node;
    // A hand-written try block is used because EXPECT_THROW checks the type alone, while here the
    // message and the offset matter too. ADD_FAILURE covers the case where nothing is thrown.
    try {
      node.parseXML(c.text);
      ADD_FAILURE() << "no error raised";
    } catch (const XmlError& e) {
      EXPECT_STREQ(e.what(), c.message);
      EXPECT_EQ(e.offset(), c.offset);
    }
  }
}

TEST(SimpleXmlParseTest, MessagesAreTheFixedTexts) {
  EXPECT_STREQ(kXmlNoLessThan, R"(malformed XML: no "<" detected)");
  EXPECT_STREQ(kXmlNoGreaterThan, R"(malformed XML: no ">" detected)");
  EXPECT_STREQ(kXmlNoEqualsQuote, R"(malformed XML: no =" detected)");
  EXPECT_STREQ(kXmlNoQuote, R"(malformed XML: no " detected)");
  // XmlError is an ordinary runtime_error for callers that catch broadly.
  try {
    // Catching by the base class proves the inheritance; an EXPECT_THROW for XmlError would not
    // notice if that base were changed.
    parsed("<a");
    ADD_FAILURE() << "no error raised";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), kXmlNoGreaterThan);
  }
}

TEST(SimpleXmlParseTest, ChildrenReadBeforeAnErrorStayInTheTree) {
  TSimpleXML node;
  // Reading is not rolled back on an error. The attribute "x" and the finished child "a" are in
  // the tree when "junk" after "</c>" raises, and "d" is never reached. Callers that catch the
  // error must not take the node for untouched.
  EXPECT_THROW(node.parseXML(R"(<r x="1"><a>1</a><b><c>2</c>junk</b><d/></r>)"), XmlError);
  EXPECT_EQ(node.getName(), "r");
  // "b" failed while reading its children, so it was never added.
  EXPECT_EQ(childNames(node), (Names{"x", "a"}));
}

// An element without its end tag counts as empty and uses up the rest of the surrounding content.
// In the third case "c" finds no "</c>" before the content of "a" ends, so its text "2" is
// dropped; in the fourth, "b" takes "<c>1</c>" with it in the same way.
TEST(SimpleXmlParseTest, MissingEndTagsDoNotRaise) {
  struct Case {
    std::string_view text;
    Names names;
    Names values;
  };
  const Case cases[] = {
      {"<a>text", {}, {}},
      {"<a><b>1</b>", {}, {}},  // no "</a>": no content at all
      {"<a><b>1</b><c>2</a>", {"b", "c"}, {"1", ""}},
      {"<a><b><c>1</c></a>", {"b"}, {""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TSimpleXML node = parsed(c.text);
    EXPECT_EQ(node.getName(), "a");
    EXPECT_EQ(node.getString(), "");
    EXPECT_EQ(childNames(node), c.names);
    EXPECT_EQ(childValues(node), c.values);
  }
}

// Parsing stops at the end of the root element, so even an unclosed tag after it raises nothing.
TEST(SimpleXmlParseTest, TextAfterTheRootIsIgnored) {
  TSimpleXML node = parsed("<a>1</a> trailing <junk <more");
  EXPECT_EQ(node.getName(), "a");
  EXPECT_EQ(node.getString(), "1");
  EXPECT_EQ(node.toString(0), "<a>1</a>\r\n");
}

// Text ahead of a child is skipped in the search for the next "<". After the last child there is
// no such "<", which is why "tail" in the table of malformed texts raises while "lead" and "mid"
// here do not.
TEST(SimpleXmlParseTest, TextBetweenChildrenIsDropped) {
  TSimpleXML node = parsed("<a>lead<b>1</b> mid <c>2</c></a>");
  EXPECT_EQ(childNames(node), (Names{"b", "c"}));
  EXPECT_EQ(node.getString(), "");
}

TEST(SimpleXmlParseTest, StrayEndTagIsReadAsAnElementNamedWithTheSlash) {
  TSimpleXML node = parsed("</a>");
  EXPECT_EQ(node.getName(), "/a");
  EXPECT_EQ(node.getNodeCount(), 0U);
}

// A text of length zero returns before the node is touched. This differs from a text of blanks,
// which raises kXmlNoLessThan.
TEST(SimpleXmlParseTest, EmptyTextChangesNothing) {
  TSimpleXML node("keep");
  node.setValue("v");
  node.parseXML("");
  EXPECT_EQ(node.getName(), "keep");
  EXPECT_EQ(node.getString(), "v");
}

TEST(SimpleXmlParseTest, NestingIsBoundedAtTheMaximumDepth) {
  const auto nested = [](std::size_t levels) { return repeat("<a>", levels) + "x" + repeat("</a>", levels); };
  // The root counts as level 1, so a tree of exactly kXmlMaxNestingDepth levels is still accepted.
  TSimpleXML deepest = parsed(nested(kXmlMaxNestingDepth));
  const TSimpleXML* node = &deepest;
  // The pointer moves down one level per round and refers into the tree owned by deepest. ASSERT
  // is needed here, since getNode(0) on a level without children would throw.
  for (std::size_t level = 1; level < kXmlMaxNestingDepth; ++level) {
    ASSERT_EQ(node->getNodeCount(), 1U) << "level " << level;
    node = node->getNode(0);
  }
  EXPECT_EQ(node->getString(), "x");

  TSimpleXML tooDeep;
  try {
    tooDeep.parseXML(nested(kXmlMaxNestingDepth + 1));
    ADD_FAILURE() << "no error raised";
  } catch (const XmlError& e) {
    EXPECT_STREQ(e.what(), "malformed XML: nesting too deep");
    // Each "<a>" is three bytes long, so the first start tag beyond the limit begins right after
    // kXmlMaxNestingDepth of them. The offset points at that tag.
    EXPECT_EQ(e.offset(), 3 * kXmlMaxNestingDepth);
  }
  // An excluded element's content is not read, so it adds no depth.
  EXPECT_NO_THROW(parsed(nested(kXmlMaxNestingDepth + 1), "<a>"));
}

// ---- finding an element's end ---------------------------------------------------

// The walk from "<" to "<" exactly as documented, for comparison.
xml_detail::ElementEnd referenceElementEnd(std::string_view text, std::size_t from, std::string_view name) {
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  // Counts the plain start tags that still await their end tag. For the text "<a>1</a></a>" from 0
  // it rises to 1 at offset 0, falls back to 0 at offset 4, and the tag at offset 8 then matches,
  // giving {8, 12, true}.
  std::size_t depth = 0;
  // The search resumes one byte after the last "<", not after a whole tag. Names that contain "<"
  // themselves can make matches overlap, and a larger step would miss those.
  for (std::size_t p = text.find('<', from); p != std::string_view::npos; p = text.find('<', p + 1)) {
    if (text.substr(p, close.size()) == close) {
      if (depth == 0) {
        return {p, p + close.size(), true};
      }
      --depth;
    } else if (text.substr(p, open.size()) == open) {
      ++depth;
    }
  }
  // Without a matching end tag the content is empty, as it ends where it began, and next is the
  // end of the text, so nothing is left for a caller to read.
  return {from, text.size(), false};
}

TEST(ElementEndTest, MatchesTheTagByTagWalk) {
  // The fixed seed makes a failing round repeatable with the same standard library.
  std::mt19937 random(1234);
  // Names with "<" or "/" inside are the hard cases, since a tag for them can begin inside another
  // one or look like an end tag.
  const std::string_view names[] = {"a", "ab", "", "/a", "a<", "<a", "a<a", "<", "a<b<a", "<<"};
  // With five letters, short random texts form real tags often enough to exercise nesting; a wider
  // alphabet would yield mostly text without any match.
  const char alphabet[] = {'<', '/', '>', 'a', 'b'};
  std::uniform_int_distribution<std::size_t> letter(0, std::size(alphabet) - 1);
  std::uniform_int_distribution<std::size_t> length(0, 40);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const std::size_t size = length(random);
    for (std::size_t i = 0; i < size; ++i) {
      text.push_back(alphabet[letter(random)]);
    }
    const std::string_view name = names[static_cast<std::size_t>(round) % std::size(names)];
    // The start may equal the size, so a search from the very end is covered as well.
    const std::size_t from = size == 0 ? 0 : random() % (size + 1);
    const auto expected = referenceElementEnd(text, from, name);
    const auto actual = xml_detail::findElementEnd(text, from, name);
    // ASSERT stops at the first mismatch, which keeps one defect from printing thousands of
    // failures.
    ASSERT_EQ(actual.found, expected.found) << text << " from " << from << " name " << name;
    ASSERT_EQ(actual.contentEnd, expected.contentEnd) << text << " from " << from << " name " << name;
    ASSERT_EQ(actual.next, expected.next) << text << " from " << from << " name " << name;
  }
}

// ---- building and looking up ---------------------------------------------------------

TEST(SimpleXmlBuildTest, ConstructionAndBuilders) {
  TSimpleXML unnamed;
  EXPECT_EQ(unnamed.getName(), "");
  EXPECT_EQ(unnamed.getString(), "");
  EXPECT_TRUE(unnamed.expandValue());

  TSimpleXML root("root");
  TSimpleXML& same = root.addObject(TSimpleXML::createString("s", "v"));
  // addObject returns the parent, so calls can be chained on it, whereas addContainer returns the
  // new child to be filled. Mixing them up would put later children on the wrong level.
  EXPECT_EQ(&same, &root);
  TSimpleXML& child = root.addContainer("c");
  EXPECT_EQ(child.getName(), "c");
  EXPECT_TRUE(child.expandValue());
  root.addString("t", "w");
  root.addObject(TSimpleXML::createContainer("e"));
  EXPECT_EQ(childNames(root), (Names{"s", "c", "t", "e"}));
  EXPECT_EQ(childValues(root), (Names{"v", "", "w", ""}));
  // The reference taken before "t" and "e" were added still names the same child, so growth of the
  // list does not move the nodes.
  EXPECT_EQ(root.getNode(1), &child);

  EXPECT_THROW(root.addObject(nullptr), std::invalid_argument);
}

// A position outside the list is an error, unlike a lookup by name, which answers nullptr for a
// missing child. Both the const and the non-const overload are checked.
TEST(SimpleXmlBuildTest, PositionOutsideTheListRaises) {
  TSimpleXML root("r");
  EXPECT_THROW((void)root.getNode(0), std::out_of_range);
  root.addString("a", "1");
  root.addString("b", "2");
  const TSimpleXML& constRoot = root;
  EXPECT_EQ(constRoot.getNode(1)->getName(), "b");
  EXPECT_THROW((void)root.getNode(2), std::out_of_range);
  EXPECT_THROW((void)constRoot.getNode(99), std::out_of_range);
}

TEST(SimpleXmlBuildTest, NameLookupIsExactWithinTheRunOfEqualNamesIgnoringCase) {
  TSimpleXML root("r");
  root.addString("b", "1");
  root.addString("B", "2");
  root.addString("a", "3");
  root.addString("b", "4");
  root.addString("c", "5");
  struct Case {
    std::string_view name;
    std::size_t index;
    const char* value;  // nullptr: no such child
  };
  // After sorting, the values stand as 3, 1, 2, 4, 5. The names "b", "B" and "b" form one run, but
  // the index counts exact matches in it: "b" with index 1 skips "B" and finds "4", and "A" finds
  // nothing although "a" exists. The last row goes forward, back and forward again, so a result
  // must not depend on the lookup before it.
  const Case cases[] = {
      {"b", 0, "1"}, {"b", 1, "4"},     {"b", 2, nullptr}, {"B", 0, "2"},     {"B", 1, nullptr},
      {"a", 0, "3"}, {"A", 0, nullptr}, {"c", 0, "5"},     {"d", 0, nullptr}, {"", 0, nullptr},
      {"b", 1, "4"}, {"b", 0, "1"},     {"b", 1, "4"},
  };
  for (const auto& c : cases) {
    const TSimpleXML* node = root.getNode(c.name, c.index);
    if (c.value == nullptr) {
      EXPECT_EQ(node, nullptr) << c.name << "#" << c.index;
    } else {
      ASSERT_NE(node, nullptr) << c.name << "#" << c.index;
      EXPECT_EQ(node->getString(), c.value) << c.name << "#" << c.index;
    }
  }
  // Equal names keep the order they were added in.
  EXPECT_EQ(childValues(root), (Names{"3", "1", "2", "4", "5"}));
  EXPECT_EQ(root.getNodeString("C"), "UndefinedNode");
}

TEST(SimpleXmlBuildTest, AttributesAreFoundByNameLikeElements) {
  TSimpleXML node = parsed(R"(<a k="attr"><k>elem</k></a>)");
  // Attributes are read before the content and sorting keeps equal names in order, so the
  // attribute has index 0 and hides the element of the same name from getNodeString.
  EXPECT_EQ(node.getNodeString("k"), "attr");
  ASSERT_NE(node.getNode("k", 1), nullptr);
  EXPECT_EQ(node.getNode("k", 1)->getString(), "elem");
}

TEST(SimpleXmlBuildTest, LookupSortsAgainAfterEveryAddition) {
  TSimpleXML root("r");
  root.addString("c", "");
  root.addString("b", "");
  ASSERT_NE(root.getNode("b", 0), nullptr);
  EXPECT_EQ(childNames(root), (Names{"b", "c"}));
  root.addString("a", "");
  EXPECT_EQ(childNames(root), (Names{"b", "c", "a"}));  // appended, not inserted
  EXPECT_EQ(root.getNode("a", 0)->getName(), "a");
  EXPECT_EQ(childNames(root), (Names{"a", "b", "c"}));
}

TEST(SimpleXmlBuildTest, SortedCountKeepsTheListInNameOrder) {
  TSimpleXML root("r");
  root.addString("c", "1");
  root.addString("b", "2");
  EXPECT_EQ(root.getNodeCount(), 2U);
  EXPECT_EQ(childNames(root), (Names{"c", "b"}));  // counting alone sorts nothing
  // Passing true does more than sort once: from here on, additions go to their place in name order
  // instead of to the end. "B" is added last and yet lands right after "b", before "bb".
  EXPECT_EQ(root.getNodeCount(true), 2U);
  EXPECT_EQ(childNames(root), (Names{"b", "c"}));
  root.addString("a", "3");
  root.addString("bb", "4");
  root.addString("B", "5");
  EXPECT_EQ(childNames(root), (Names{"a", "b", "B", "bb", "c"}));
  EXPECT_EQ(root.getNodeString("B"), "5");
}

TEST(SimpleXmlBuildTest, CustomSortOrdersByTheCallersComparison) {
  TSimpleXML root("r");
  for (const char* value : {"2", "3", "1", "3"}) {
    root.addString(value[0] == '3' ? "z" : "y", value);
  }
  // The comparison returns a negative, zero or positive number like string::compare, not a bool. A
  // "less than" result would never report a smaller first element as negative.
  root.customSort([](TSimpleXML& a, TSimpleXML& b) { return a.getString().compare(b.getString()); });
  EXPECT_EQ(childValues(root), (Names{"1", "2", "3", "3"}));
  EXPECT_EQ(childNames(root), (Names{"y", "y", "z", "z"}));

  // Equal elements keep their order.
  root.customSort([](TSimpleXML&, TSimpleXML&) { return 0; });
  EXPECT_EQ(childValues(root), (Names{"1", "2", "3", "3"}));

  // Descending by name; a later lookup sorts by name again.
  root.customSort([](TSimpleXML& a, TSimpleXML& b) { return b.getName().compare(a.getName()); });
  EXPECT_EQ(childNames(root), (Names{"z", "z", "y", "y"}));
  // The result is "1" because both sorts since then kept the two "y" nodes in the order that the
  // sort by value had given them.
  EXPECT_EQ(root.getNodeString("y"), "1");
  EXPECT_EQ(childNames(root), (Names{"y", "y", "z", "z"}));

  // A comparison may look into the compared nodes by name.
  TSimpleXML items = parsed("<l><i><n>b</n></i><i><n>a</n></i></l>");
  // The lookups sort the children of the two compared nodes, not the list being sorted, so they do
  // not interfere with the sort in progress.
  items.customSort([](TSimpleXML& a, TSimpleXML& b) { return a.getNodeString("n").compare(b.getNodeString("n")); });
  EXPECT_EQ(items.getNode(0)->getNodeString("n"), "a");

  // A list kept in name order stays in name order.
  TSimpleXML sorted("s");
  sorted.addString("a", "1");
  sorted.addString("b", "2");
  // Switches the list to permanent name order, after which the descending comparison below has no
  // effect.
  sorted.getNodeCount(true);
  sorted.customSort([](TSimpleXML& a, TSimpleXML& b) { return b.getName().compare(a.getName()); });
  EXPECT_EQ(childNames(sorted), (Names{"a", "b"}));
}

TEST(SimpleXmlBuildTest, WalkingChildrenByRisingIndexAfterChanges) {
  TSimpleXML root("r");
  for (int i = 0; i < 6; ++i) {
    root.addString(i % 3 == 1 ? "X" : "x", std::to_string(i));
  }
  // x: 0 2 3 5, X: 1 4
  const auto walk = [&root](std::string_view name) {
    Names values;
    // The nullptr for an index past the last match ends the loop, so the walk needs no count
    // beforehand.
    for (std::size_t i = 0; const TSimpleXML* node = root.getNode(name, i); ++i) {
      values.push_back(node->getString());
    }
    return values;
  };
  EXPECT_EQ(walk("x"), (Names{"0", "2", "3", "5"}));
  EXPECT_EQ(walk("X"), (Names{"1", "4"}));
  EXPECT_EQ(root.getNode("x", 2)->getString(), "3");
  EXPECT_EQ(root.getNode("x", 1)->getString(), "2");  // going back
  EXPECT_EQ(root.getNode("x", 3)->getString(), "5");  // skipping ahead
  // Additions between walks must not leave a stale position behind: "a" sorts ahead of the "x" run
  // and shifts it, and "6" extends it.
  root.addString("x", "6");
  root.addString("a", "7");
  EXPECT_EQ(walk("x"), (Names{"0", "2", "3", "5", "6"}));
  root.getNodeCount(true);
  root.addString("x", "8");
  EXPECT_EQ(walk("x"), (Names{"0", "2", "3", "5", "6", "8"}));
}

TEST(SimpleXmlBuildTest, MovedNodesKeepTheirChildren) {
  TSimpleXML source = parsed(R"(<a k="v"><b>1</b></a>)");
  TSimpleXML target(std::move(source));
  EXPECT_EQ(target.getName(), "a");
  EXPECT_EQ(target.getNodeString("b"), "1");
  TSimpleXML other;
  // Move assignment hands the children on a second time. The source is then left without children
  // but usable, which the lookup and the addition below confirm.
  other = std::move(target);
  EXPECT_EQ(other.getNodeString("k"), "v");
  // What is left behind may still be used.
  // NOLINTNEXTLINE(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
  EXPECT_EQ(target.getNodeString("k"), "UndefinedNode");
  target.addString("k", "w");
  EXPECT_EQ(target.getNodeString("k"), "w");
}

// ---- writing ------------------------------------------------------------------------

TSimpleXML reportLikeTree() {
  TSimpleXML game("Game");
  game.addProcessingInstruction(R"(?xml version="1.0" encoding="ISO-8859-1"?)");
  game.addProcessingInstruction(R"(?xml-stylesheet type="text/xsl" href="../xml-style/simple-replay-report.xsl"?)");
  TSimpleXML& players = game.addContainer("Players");
  TSimpleXML& player = players.addContainer("Player");
  player.addString("Name", "A<B");
  // The attribute is added after "Name", yet it is written in the start tag, since the flag
  // decides and not the position. The flag is set before the move, because id gives up its node
  // there.
  auto id = TSimpleXML::createString("id", "1");
  id->setExpandValue(false);
  player.addObject(std::move(id));
  player.addContainer("Empty");
  game.addString("Length", "12:34");
  return game;
}

TEST(SimpleXmlWriteTest, IndentsTwoSpacesPerLevel) {
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
      "<?xml-stylesheet type=\"text/xsl\" href=\"../xml-style/simple-replay-report.xsl\"?>\r\n"
      "<Game>\r\n"
      "  <Players>\r\n"
      "    <Player id=\"1\">\r\n"
      "      <Name>A&lt;B</Name>\r\n"
      "      <Empty/>\r\n"
      "    </Player>\r\n"
      "  </Players>\r\n"
      "  <Length>12:34</Length>\r\n"
      "</Game>\r\n";
  EXPECT_EQ(reportLikeTree().toString(0), expected);
}

TEST(SimpleXmlWriteTest, ShiftMovesEveryLineAndNegativeShiftIndentsNothing) {
  TSimpleXML root("r");
  root.addContainer("a").addString("b", "1");
  struct Case {
    int shift;
    std::string_view expected;
  };
  // Each level adds two spaces to the shift: from 3, the lines start at 3, 5 and 7. From -1, plain
  // addition would give "a" one space and "b" three, but a negative start suppresses indentation
  // on all levels.
  const Case cases[] = {
      {3, "   <r>\r\n     <a>\r\n       <b>1</b>\r\n     </a>\r\n   </r>\r\n"},
      {-1, "<r>\r\n<a>\r\n<b>1</b>\r\n</a>\r\n</r>\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(root.toString(c.shift), c.expected) << c.shift;
  }
}

TEST(SimpleXmlWriteTest, ContainerValueIsWrittenVerbatimBeforeItsEndTag) {
  TSimpleXML root("a");
  root.addContainer("b");
  root.setValue("x<y");
  EXPECT_EQ(root.toString(0), "<a>\r\n  <b/>\r\nx<y</a>\r\n");
  // No line break follows the value, so the indentation of the end tag comes after it on the same
  // line, as in "x<y  </a>". Unlike the value of a leaf, this one is not encoded.
  EXPECT_EQ(root.toString(2), "  <a>\r\n    <b/>\r\nx<y  </a>\r\n");
}

TEST(SimpleXmlWriteTest, LeafValuesAreEncodedAndAttributesAreNot) {
  // The literal is split because "\x03b" would be read as a single hexadecimal escape. The six
  // bytes are a, 3, b, "&", the apostrophe and the double quote.
  TSimpleXML value("v", std::string_view("a\x03"
                                         "b&'\"",
                                         6));
  EXPECT_EQ(value.toString(0), "<v>a&#003;b&amp;&#039;&#034;</v>\r\n");

  TSimpleXML attribute("k", "v\"&q");
  // The compact form starts with a blank so that it can follow an element name or another
  // attribute directly.
  EXPECT_EQ(attribute.toStringCompact(), " k=\"v\"&q\"");
}

// Reading puts "id" ahead of "Name", the reverse of how the tree was built, but the text stays the
// same because attributes go into the start tag either way. The indentation between elements is
// dropped on reading and made anew on writing.
TEST(SimpleXmlWriteTest, ReadingWhatWasWrittenGivesTheSameText) {
  const std::string text = reportLikeTree().toString(0);
  EXPECT_EQ(parsed(text).toString(0), text);
}

// ---- files -----------------------------------------------------------------------------

class SimpleXmlFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Test name and clock value together keep the folders of different tests and repeated runs
    // apart.
    dir_ = std::filesystem::temp_directory_path() /
           ("tessa_simple_xml_" + std::string(info->name()) + "_" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // The overload with an error code does not throw for a failed removal, so cleanup cannot turn
    // a passed test into a failed one.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::filesystem::path writeRaw(const std::string& name, std::string_view bytes) const {
    auto path = dir_ / name;
    // Binary mode keeps the platform from translating line ends, which the tests compare byte by
    // byte. The stream closes when the function returns, so the data is in the file before a
    // caller parses it.
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  static std::string readRaw(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path dir_;
};

TEST_F(SimpleXmlFileTest, MissingFileOrFolderLeavesTheNodeUnchanged) {
  // A missing file and a folder in place of a file are both ignored in silence, so a caller cannot
  // tell from the call that nothing was read.
  for (const auto& path : {dir_ / "missing.xml", dir_}) {
    TSimpleXML node("keep");
    node.addString("c", "1");
    node.parseXMLFile(path);
    EXPECT_EQ(node.getName(), "keep");
    EXPECT_EQ(node.getNodeCount(), 1U);
  }
}

TEST_F(SimpleXmlFileTest, EmptyFileLeavesTheNodeUnchanged) {
  TSimpleXML node("keep");
  node.parseXMLFile(writeRaw("empty.xml", ""));
  EXPECT_EQ(node.getName(), "keep");
}

TEST_F(SimpleXmlFileTest, LineEndsOfEveryKindBecomeCrLf) {
  TSimpleXML node;
  // Holds a lone LF, a lone CR and the CR LF pair. The pair counts as one line end and is not
  // doubled, while two LFs in a row become two full line ends.
  node.parseXMLFile(writeRaw("lines.xml", "<a>\n<b>x\ny</b>\r<c>p\r\nq</c>\n<d>\n\n</d></a>"));
  EXPECT_EQ(node.getNodeString("b"), "x\r\ny");
  EXPECT_EQ(node.getNodeString("c"), "p\r\nq");
  EXPECT_EQ(node.getNodeString("d"), "\r\n\r\n");
}

TEST_F(SimpleXmlFileTest, ExcludePatternAppliesToFiles) {
  TSimpleXML node;
  node.parseXMLFile(writeRaw("list.xml", "<r><ItemList><Item/></ItemList><x>1</x></r>"), "<ItemList>");
  EXPECT_EQ(node.getNode("ItemList", 0)->getNodeCount(), 0U);
  EXPECT_EQ(node.getNodeString("x"), "1");
}

TEST_F(SimpleXmlFileTest, MalformedFileRaises) {
  TSimpleXML node;
  EXPECT_THROW(node.parseXMLFile(writeRaw("bad.xml", "<a b>1</a>\n")), XmlError);
}

TEST_F(SimpleXmlFileTest, WriteToFileStoresExactlyTheText) {
  const TSimpleXML tree = reportLikeTree();
  const auto path = dir_ / "report.xml";
  // Puts a file at the target first, so the write has to replace its content rather than append to
  // it.
  writeRaw("report.xml", "older and longer content that must go away entirely");
  tree.WriteToFile(path);
  EXPECT_EQ(readRaw(path), tree.toString(0));

  TSimpleXML back;
  back.parseXMLFile(path);
  EXPECT_EQ(back.toString(0), tree.toString(0));
}

TEST_F(SimpleXmlFileTest, WriteToFileRaisesWhenTheFileCannotBeCreated) {
  const TSimpleXML tree("a");
  // Missing parent folders are not created. Writing thus reports a failure, in contrast to
  // reading, where a missing file is no error.
  EXPECT_THROW(tree.WriteToFile(dir_ / "no" / "such" / "folder.xml"), std::filesystem::filesystem_error);
}

// ---- debug log -------------------------------------------------------------------------

class XmlDebugTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log is shared by the whole process, and the tests compare it as one exact string, so
    // leftovers from an earlier test have to go first.
    resetDiagnosticsForTesting();
    enableLog();
  }
  void TearDown() override {
    // Cleared here and not at the end of the test body, because a failed ASSERT or an exception
    // would skip that and leave logging on for later tests.
    xmlDebug = false;
    resetDiagnosticsForTesting();
  }
};

TEST_F(XmlDebugTest, SetValueIsLoggedOnlyWhileTheFlagIsSet) {
  EXPECT_FALSE(xmlDebug);
  TSimpleXML quiet("q");
  quiet.setValue("silent");
  EXPECT_EQ(getLog(), "");

  xmlDebug = true;
  TSimpleXML node("name");
  node.setValue("v");
  node.addString("k", "w");
  parsed(R"(<e a="1">t</e>)");
  // addString logs its value just as setValue does, and parsing logs too: the attribute comes
  // ahead of the element text, in the order in which they are read.
  EXPECT_EQ(getLog(), "(name)=v\r\n(k)=w\r\n(a)=1\r\n(e)=t\r\n");

  xmlDebug = false;
  node.setValue("again");
  // Switching the flag off stops new entries but keeps those already written.
  EXPECT_EQ(getLog(), "(name)=v\r\n(k)=w\r\n(a)=1\r\n(e)=t\r\n");
}

}  // namespace
}  // namespace tessa
