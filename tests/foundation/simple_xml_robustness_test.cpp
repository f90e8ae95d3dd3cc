// Hostile and broken documents: every read must either give a tree or raise
// XmlError; no crash, no other exception, no hang. The large inputs are
// sized so that work growing with the square of the input (or with depth
// times size without a depth bound) would run for minutes and show up as a
// test timeout, while linear reading takes a fraction of a second.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/simple_xml.h"

namespace tessa {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) {
    out.append(piece);
  }
  return out;
}

// Reads `text`; a tree that was read must also survive being written,
// searched and read back. Returns the error message, if any.
std::optional<std::string> readSurvives(std::string_view text, std::string_view excludePattern = {}) {
  TSimpleXML node;
  try {
    node.parseXML(text, excludePattern);
  } catch (const XmlError& e) {
    EXPECT_LE(e.offset(), text.size());
    return std::string(e.what());
  }
  const std::string written = node.toString(0);
  (void)node.getNodeString("a");
  (void)node.getNode(node.getName(), 1);
  node.getNodeCount(true);
  TSimpleXML again;
  try {
    again.parseXML(written, excludePattern);
  } catch (const XmlError&) {
    // Names and attribute values are written as stored, so a strange tree
    // need not read back; it only must not break the reader.
  }
  return std::nullopt;
}

// ---- documents ---------------------------------------------------------------

std::string reportDocument() {
  TSimpleXML game("Game");
  game.addProcessingInstruction(R"(?xml version="1.0" encoding="ISO-8859-1"?)");
  game.addProcessingInstruction(R"(?xml-stylesheet type="text/xsl" href="../xml-style/simple-replay-report.xsl"?)");
  TSimpleXML& header = game.addContainer("Header");
  header.addString("Version", "1.26");
  header.addString("Length", "41:07");
  TSimpleXML& players = game.addContainer("Players");
  for (int p = 0; p < 3; ++p) {
    TSimpleXML& player = players.addContainer("Player");
    auto id = TSimpleXML::createString("id", std::to_string(p + 1));
    id->setExpandValue(false);
    player.addObject(std::move(id));
    auto team = TSimpleXML::createString("team", p == 2 ? "obs" : "1");
    team->setExpandValue(false);
    player.addObject(std::move(team));
    player.addString("Name", p == 0 ? "<Tom & \"Jerry\">" : "it's\x01\x03");
    TSimpleXML& items = player.addContainer("Items");
    items.addString("Item", "Boots of Speed");
    items.addString("Item", "Claws +12");
    player.addContainer("Heroes").addContainer("Hero").addString("Level", "6");
  }
  TSimpleXML& chat = game.addContainer("ChatLog");
  chat.addString("Message", "gg <3 & bye");
  chat.addString("Message", "a > b; c < d");
  std::string text = game.toString(0);
  // Comments are never written, so put some in by hand: ahead of the root
  // and ahead of a child element.
  text.insert(text.find("<Game>"), "<!-- generated > by hand -->\r\n");
  text.insert(text.find("<ChatLog>"), "<!-- chat -->");
  return text;
}

std::string itemListDocument() {
  return "<?xml version=\"1.0\"?>\r\n"
         "<C3G_XML_FILE>\r\n"
         "  <FormatVersion>1</FormatVersion>\r\n"
         "  <AltMapNameItem>DotA v6.*</AltMapNameItem>\r\n"
         "  <ItemList>\r\n"
         "    <Item kind=\"HERO\"><Id>Hpal</Id><Name>Paladin</Name><Cost>0</Cost></Item>\r\n"
         "    <Item><Id>I000</Id><Name>Sword &amp; Shield</Name><RelatedTo>A,B</RelatedTo></Item>\r\n"
         "  </ItemList>\r\n"
         "  <UseCustomUnits>0</UseCustomUnits>\r\n"
         "</C3G_XML_FILE>\r\n";
}

std::string markupDocument() {
  return "<xml><text color=\"#0000FF\">a &amp; b</text><br/><img>ReplaceableTextures</img>"
         "<align id=\"c1\"/><fill size=\"3\" bgcolor=\"#00FF00\" /><text color=\"#FFFFFF\" "
         "bgcolor=\"#000000\">&#034;x&#039;</text></xml>";
}

struct Document {
  const char* name;
  std::string text;
  std::string_view excludePattern;
};

std::vector<Document> documents() {
  return {
      {"report", reportDocument(), ""},
      {"item list", itemListDocument(), ""},
      {"item list, items excluded", itemListDocument(), "<ItemList>"},
      {"markup", markupDocument(), ""},
  };
}

TEST(SimpleXmlRobustnessTest, SampleDocumentsReadWhole) {
  for (const Document& doc : documents()) {
    SCOPED_TRACE(doc.name);
    EXPECT_EQ(readSurvives(doc.text, doc.excludePattern), std::nullopt);
  }
}

TEST(SimpleXmlRobustnessTest, EveryTruncation) {
  std::size_t errors = 0;
  std::size_t trees = 0;
  for (const Document& doc : documents()) {
    SCOPED_TRACE(doc.name);
    // Cut at every byte; once as it is (which mostly leaves the root without
    // its end tag, so without content), and once with the root's end tag put
    // back, so that the cut lands inside content that is read.
    const std::string_view text = doc.text;
    const std::string_view rootEnd = text.substr(text.rfind("</"));
    for (std::size_t length = 0; length <= text.size(); ++length) {
      const std::string_view prefix = text.substr(0, length);
      for (const std::string& cut : {std::string(prefix), std::string(prefix) + std::string(rootEnd)}) {
        if (readSurvives(cut, doc.excludePattern)) {
          ++errors;
        } else {
          ++trees;
        }
      }
    }
  }
  EXPECT_GT(errors, 100U);
  EXPECT_GT(trees, 100U);
}

TEST(SimpleXmlRobustnessTest, RandomByteMutations) {
  std::mt19937 random(0x5EED1234);
  constexpr std::string_view kSpecial = "<>/\"=!-? \r\n&;#x";
  const auto pick = [&random](std::size_t bound) {
    return static_cast<std::size_t>(std::uniform_int_distribution<std::size_t>(0, bound - 1)(random));
  };
  const auto randomByte = [&]() {
    return pick(2) == 0 ? kSpecial[pick(kSpecial.size())] : static_cast<char>(pick(256));
  };
  std::size_t errors = 0;
  std::size_t trees = 0;
  for (const Document& doc : documents()) {
    SCOPED_TRACE(doc.name);
    for (int round = 0; round < 1500; ++round) {
      std::string text = doc.text;
      const std::size_t edits = 1 + pick(8);
      for (std::size_t e = 0; e < edits && !text.empty(); ++e) {
        const std::size_t at = pick(text.size());
        switch (pick(6)) {
          case 0:
            text[at] = randomByte();
            break;
          case 1:
            text.insert(at, 1, randomByte());
            break;
          case 2:
            text.erase(at, 1);
            break;
          case 3:
            text.erase(at, pick(32));
            break;
          case 4: {  // duplicate a slice somewhere else
            const std::string slice = text.substr(at, pick(64));
            text.insert(pick(text.size()), slice);
            break;
          }
          default:
            text.insert(at, kSpecial.substr(pick(kSpecial.size())), 0, 1 + pick(3));
            break;
        }
      }
      if (readSurvives(text, doc.excludePattern)) {
        ++errors;
      } else {
        ++trees;
      }
    }
  }
  // Both outcomes must be exercised, or the mutations test nothing.
  EXPECT_GT(errors, 100U);
  EXPECT_GT(trees, 100U);
}

// ---- deep, unbalanced and oversized input ----------------------------------------

constexpr std::size_t kLevels = 100000;

struct HostileCase {
  const char* name;
  std::string (*text)();
  std::string_view excludePattern;
  const char* message;  // nullptr: reads without error
};

std::string distinctNames() {
  std::string text;
  for (std::size_t i = 0; i < kLevels; ++i) {
    text += "<e" + std::to_string(i) + ">";
  }
  for (std::size_t i = kLevels; i > 0; --i) {
    text += "</e" + std::to_string(i - 1) + ">";
  }
  return text;
}

constexpr HostileCase kHostileCases[] = {
    {"StartTagsOnly", [] { return repeat("<a>", kLevels); }, "", nullptr},
    {"Balanced", [] { return repeat("<a>", kLevels) + "x" + repeat("</a>", kLevels); }, "", kXmlTooDeep},
    {"BalancedExcluded", [] { return repeat("<a>", kLevels) + "x" + repeat("</a>", kLevels); }, "<a>", nullptr},
    {"EndTagsOnly", [] { return repeat("</a>", kLevels); }, "", nullptr},
    {"MoreEndsThanStarts", [] { return repeat("<a>", kLevels / 2) + repeat("</a>", kLevels); }, "", kXmlTooDeep},
    {"MoreStartsThanEnds", [] { return repeat("<a>", kLevels) + repeat("</a>", kLevels / 2); }, "", nullptr},
    {"DistinctNames", distinctNames, "", kXmlTooDeep},
    {"TwoNamesAlternating", [] { return repeat("<a><b>", kLevels / 2) + repeat("</b></a>", kLevels / 2); }, "",
     kXmlTooDeep},
    {"NamesHoldingLessThan", [] { return repeat("<a<b>", kLevels) + repeat("</a<b>", kLevels); }, "", kXmlTooDeep},
    {"UnclosedChildren", [] { return "<r>" + repeat("<a>", kLevels) + "</r>"; }, "", nullptr},
    {"UnclosedChildrenWithAttributes", [] { return "<r>" + repeat("<a x=\"1\">", kLevels) + "</r>"; }, "", nullptr},
    {"UnclosedChildrenWithText", [] { return "<r>" + repeat("<a>x", kLevels) + "</r>"; }, "", nullptr},
    {"EndsInsideAChild", [] { return "<r><a>" + repeat("</r>", kLevels); }, "", nullptr},
    {"EmptyElementTags", [] { return "<a>" + repeat("<a/>", kLevels) + "</a>"; }, "", nullptr},
    {"StartTagsWithAttributes", [] { return repeat("<a k=\"v\">", kLevels) + repeat("</a>", kLevels); }, "", nullptr},
    {"UnterminatedComments", [] { return repeat("<!--", kLevels); }, "", kXmlNoGreaterThan},
    {"CommentsOnly", [] { return repeat("<!-- x -->", kLevels); }, "", kXmlNoLessThan},
    {"LoneLessThanSigns", [] { return repeat("<", kLevels); }, "", kXmlNoGreaterThan},
    {"LoneGreaterThanSigns", [] { return repeat(">", kLevels); }, "", kXmlNoLessThan},
    {"ManyAttributes", [] { return "<a " + repeat("x=\"1\" ", kLevels) + "/>"; }, "", nullptr},
    {"UnterminatedAttribute", [] { return "<a x=\"" + repeat("y", kLevels) + ">"; }, "", kXmlNoQuote},
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

class HostileInputTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileInputTest, ReadsOrRaisesTheExpectedError) {
  const HostileCase& c = GetParam();
  const auto error = readSurvives(c.text(), c.excludePattern);
  if (c.message == nullptr) {
    EXPECT_EQ(error, std::nullopt);
  } else {
    EXPECT_EQ(error, std::optional<std::string>(c.message));
  }
}

INSTANTIATE_TEST_SUITE_P(SimpleXmlRobustnessTest, HostileInputTest, ::testing::ValuesIn(kHostileCases),
                         [](const ::testing::TestParamInfo<HostileCase>& param) {
                           return std::string(param.param.name);
                         });

TEST(SimpleXmlRobustnessTest, NamesHoldingLessThanSigns) {
  // A tag ends at its first ">", so a name may hold "<". Searching for such
  // an element's end must not compare the whole name again at every "<".
  constexpr std::size_t kHalf = 1000000;
  const std::string name = repeat("a<", kHalf) + "a";
  const std::string text = "<" + name + ">" + repeat("<a", kHalf) + "<" + name;
  TSimpleXML node;
  node.parseXML(text);
  EXPECT_EQ(node.getName(), name);
  EXPECT_EQ(node.getString(), "");
}

// ---- many children -----------------------------------------------------------------

TEST(SimpleXmlRobustnessTest, WalkingManyChildrenOfOneName) {
  TSimpleXML root;
  root.parseXML("<r>" + repeat("<a>1</a><A>2</A>", kLevels / 2) + "</r>");
  ASSERT_EQ(root.getNodeCount(), kLevels);
  std::size_t found = 0;
  for (std::size_t i = 0; const TSimpleXML* node = root.getNode("a", i); ++i) {
    ASSERT_EQ(node->getString(), "1");
    ++found;
  }
  EXPECT_EQ(found, kLevels / 2);
}

TEST(SimpleXmlRobustnessTest, LookingUpManyDistinctNames) {
  TSimpleXML root("r");
  for (std::size_t i = kLevels; i > 0; --i) {
    root.addString("n" + std::to_string(i), std::to_string(i));
  }
  for (std::size_t i = 1; i <= kLevels; ++i) {
    ASSERT_EQ(root.getNodeString("n" + std::to_string(i)), std::to_string(i));
  }
  // Children added while the list is unsorted are found too.
  root.addString("n0", "0");
  EXPECT_EQ(root.getNodeString("n0"), "0");
  EXPECT_EQ(root.getNode(0)->getName(), "n0");
}

}  // namespace
}  // namespace tessa
