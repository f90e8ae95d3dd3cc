// The replay report: its byte form, the rules that map the data model to
// the document, the time-synchronisation list and the DotA game summary, a
// golden fixture, and every shared real replay read back with a standard
// XML reader (xmllint).
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/interface/w3g_library_objects.h"
#include "engine/knowledge/w3g_item_lists.h"
#include "engine/replay/w3g_replay.h"
#include "engine/report/w3g_report.h"
#include "foundation/color.h"
#include "foundation/log.h"
#include "foundation/rich_colorer.h"
#include "foundation/simple_xml.h"
#include "foundation/str_util.h"
#include "support/definitions.h"
#include "support/replay_builder.h"
#include "support/report_tree.h"
#include "support/run_program.h"
#include "support/scratch.h"
#include "support/shared_data.h"

namespace tessa::engine {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::ReplayBuilder;

// A fixed generation date keeps the report's bytes the same from run to run, which the golden
// files and the text comparisons rely on.
constexpr std::int64_t kGenDate = 1300000000;

// ---- helpers ----------------------------------------------------------------------

std::string readWholeFile(const fs::path& name) {
  // Binary mode keeps CR LF pairs as they are, so that files can be compared byte for byte.
  std::ifstream file(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Returns nothing because ASSERT_TRUE needs a void function. A failed assertion leaves this
// helper, but the calling test goes on.
void writeWholeFile(const fs::path& name, std::string_view bytes) {
  std::ofstream file(name, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file.good()) << name;
}

using test::at;
using test::child;
using test::children;
using test::valueAt;

std::vector<std::string> childNames(const TSimpleXML* node) {
  std::vector<std::string> names;
  // A null node, as given by a path that does not exist, yields an empty list instead of a crash,
  // so the comparison in the test fails with readable output.
  for (std::size_t i = 0; node != nullptr && i < node->getNodeCount(); ++i) {
    names.push_back(node->getNode(i)->getName());
  }
  return names;
}

/// name=value for every child of `node`, in order ("Item" containers as
/// "Item{...}").
std::string flatten(const TSimpleXML* node) {
  std::string text;
  for (const TSimpleXML* c : children(node)) {
    if (!text.empty()) {
      text += ' ';
    }
    text += c->getName();
    // An element with children is written in braces by recursion, one without as name=value. An
    // empty element stays visible as "Item=", which lets tests check that a position was kept
    // although nothing is in it.
    if (c->getNodeCount() > 0) {
      text += "{" + flatten(c) + "}";
    } else {
      text += "=" + c->getString();
    }
  }
  return text;
}

/// Runs a program found on the search path; see runProgram.
tessa::test::ProgramRun runTool(const std::vector<std::string>& args, bool quiet = false) {
  return tessa::test::runProgram(args, quiet);
}

bool xmllintAvailable() {
  // The static makes the program run once per process, and later tests reuse the answer.
  static const bool available = runTool({"xmllint", "--version"}, true).exitStatus == 0;
  return available;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and has to
// leave the test itself. The do-while makes it a single statement.
#define REQUIRE_XMLLINT()                                                                          \
  do {                                                                                             \
    if (!xmllintAvailable()) {                                                                     \
      GTEST_SKIP() << "xmllint (package libxml2-utils) is not installed; the standard XML reader " \
                      "is needed to read reports back";                                            \
    }                                                                                              \
  } while (false)

/// A report file as a standard XML reader reads it: xmllint checks it and
/// writes it in canonical form (UTF-8, every reference resolved), which is
/// then only split into elements.
struct ReadBack {
  // The document is filled only when this is true, so callers assert it before they look at any
  // value.
  bool wellFormed = false;
  TSimpleXML document;
};

// Runs xmllint twice: the first run decides whether the file is well-formed, the second gives the
// canonical text. A failure of either is reported as not well-formed.
ReadBack readBack(const fs::path& file) {
  ReadBack result;
  result.wellFormed = runTool({"xmllint", "--noout", file.string()}).exitStatus == 0;
  if (!result.wellFormed) {
    return result;
  }
  const tessa::test::ProgramRun canonical = runTool({"xmllint", "--c14n", file.string()});
  if (canonical.exitStatus != 0) {
    result.wellFormed = false;
    return result;
  }
  // The canonical form writes a carriage return in text as "&#xD;".
  std::string text = canonical.output;
  // Each five-character reference shrinks to one character. The search goes on from the place of
  // the replacement, and as a carriage return cannot start another match, the loop moves forward.
  for (auto pos = text.find("&#xD;"); pos != std::string::npos; pos = text.find("&#xD;", pos)) {
    text.replace(pos, 5, "\r");
  }
  result.document.parseXML(text);
  return result;
}

using test::ScratchFolder;

// ---- the report's bytes -------------------------------------------------------------

TEST(ReportEncodingTest, WritesEveryCharacterInTheDeclaredEncoding) {
  struct Case {
    const char* what;
    // String views carry their length, so the NUL case can hold a zero byte. It uses the sv suffix
    // for that, since a plain literal would end at the zero.
    std::string_view text;
    std::string_view bytes;
  };
  using namespace std::string_view_literals;
  // CR LF straight after a tag is the report's own line layout and stays raw. A carriage return
  // inside a value becomes a reference, because XML readers turn a raw one into a line feed.
  // Characters up to U+00FF become one byte, as C3 A9 becomes E9, and higher ones a decimal
  // reference, as U+0100 becomes number 256. Bytes that are not valid UTF-8 pass through. Some
  // literals are split because a hex escape would otherwise swallow a following letter such as b
  // or A.
  const Case cases[] = {
      {"ASCII", "<Game>\r\n  <b>#1\t~</b>\r\n", "<Game>\r\n  <b>#1\t~</b>\r\n"},
      {"carriage returns inside a text", "<a>x\r</a>\r\n<b>\ry\r\nz\n</b>\r\n",
       "<a>x&#13;</a>\r\n<b>&#13;y&#13;\nz\n</b>\r\n"},
      {"a carriage return at the end", "x\r", "x&#13;"},
      {"empty", "", ""},
      {"references already written stay", "a &amp; b &lt; c &gt; &#034;q&#034; &#039;",
       "a &amp; b &lt; c &gt; &#034;q&#034; &#039;"},
      {"a name referenced twice stays", "A&amp;#039;s", "A&amp;#039;s"},
      {"Latin-1 accents become their byte", "Zo\xC3\xAB \xC3\xA9t\xC3\xA9 \xC3\x9F", "Zo\xEB \xE9t\xE9 \xDF"},
      {"first and last of Latin-1", "\xC2\x80\xC2\xA0\xC3\xBF", "\x80\xA0\xFF"},
      {"first beyond Latin-1", "\xC4\x80", "&#256;"},
      {"Cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "&#1055;&#1088;&#1080;&#1074;&#1077;&#1090;"},
      {"Chinese", "\xE9\xAB\x98\xE6\x89\x8B", "&#39640;&#25163;"},
      {"Korean", "\xED\x95\x9C", "&#54620;"},
      {"four-byte emoji", "gg \xF0\x9F\x98\x80!", "gg &#128512;!"},
      {"last character of Unicode", "\xF4\x8F\xBF\xBF", "&#1114111;"},
      {"a lone Latin-1 byte stays", "Jos\xE9", "Jos\xE9"},
      {"a cut sequence stays byte by byte", "\xE7\x8E", "\xE7\x8E"},
      {"a cut sequence before ASCII",
       "\xE7\x8E"
       "A",
       "\xE7\x8E"
       "A"},
      {"a stray continuation byte", "a\x80z", "a\x80z"},
      {"an overlong form", "\xC0\xAF\xE0\x80\xAF", "\xC0\xAF\xE0\x80\xAF"},
      {"a surrogate", "\xED\xA0\x80", "\xED\xA0\x80"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},
      {"invalid then valid", "\xFF\xC3\xA9", "\xFF\xE9"},
      {"control characters",
       "a\x01"
       "b\x1F"
       "c\x7F",
       "a&#65533;b&#65533;c\x7F"},
      {"NUL", "a\0b"sv, "a&#65533;b"},
      {"references the tree writes for bytes 1, 2, 3 and 15", "&#001;&#002;&#003;&#015;",
       "&#65533;&#65533;&#65533;&#65533;"},
      {"references to characters XML has not", "&#0;&#x1F;&#xFFFE;&#65535;&#xD800;&#1114112;",
       "&#65533;&#65533;&#65533;&#65533;&#65533;&#65533;"},
      {"references to characters XML has", "&#9;&#x41;&#65533;&#x10FFFF;", "&#9;&#x41;&#65533;&#x10FFFF;"},
      {"non-characters U+FFFE and U+FFFF", "\xEF\xBF\xBE\xEF\xBF\xBF", "&#65533;&#65533;"},
      {"ampersands that start no reference", "& &# &#; &#x; &#12 &#1a; &amp", "& &# &#; &#x; &#12 &#1a; &amp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The result is compared as bytes in the declared encoding, not as UTF-8, so a failure may
    // print as escaped bytes.
    EXPECT_EQ(toReportEncoding(c.text), c.bytes);
  }
}

// Whatever the bytes of a value, the written report is a document every XML
// reader accepts.
TEST(ReportEncodingTest, AnyValueGivesAWellFormedDocument) {
  REQUIRE_XMLLINT();
  std::string everyByte;
  // The counter is an int because an eight-bit one would wrap before it reached 256 and the loop
  // would not end. In this ascending order no lead byte is followed by a continuation byte, so
  // each byte from 0x80 up is invalid UTF-8.
  for (int b = 0; b < 256; ++b) {
    everyByte.push_back(static_cast<char>(b));
  }
  TSimpleXML root("Game");
  root.addProcessingInstruction(kReportDeclaration);
  root.addString("Bytes", everyByte);
  root.addString("Text", "\xE7\x8E\x8B & \xF0\x9F\x98\x80 <\xD0\x9F> \"'");
  root.addString("Name", xmlEnc(everyByte));  // as a player name is written
  const ScratchFolder folder("tessa_report_bytes");
  const fs::path file = folder.path() / "every-byte.xml";
  // The same two steps that the reports go through: the tree writes UTF-8 with its references,
  // then the text is turned into the declared encoding.
  writeWholeFile(file, toReportEncoding(root.toString(0)));
  ReadBack back = readBack(file);
  ASSERT_TRUE(back.wellFormed);
  // Just the valid text can be compared for equality. The value with every byte comes back
  // altered, because control characters are replaced on the way, so for that one being well-formed
  // is the whole demand.
  EXPECT_EQ(back.document.getNodeString("Text"), "\xE7\x8E\x8B & \xF0\x9F\x98\x80 <\xD0\x9F> \"'");
}

// ---- the report of a loaded replay ----------------------------------------------------

/// A 1.26 melee fixture with two players and an observer, loaded, with its
/// model then filled by each test as the analysis would.
class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = test::perTestReplayPath("tessa_report");
    // The options keep a pointer, so the definitions have to outlive each load made with them.
    options_.actionDefinitions = &test::shippedActionDefinitions();
    clearlog();
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove(path_, ignored);
    clearlog();
  }

  static ReplayBuilder fixture() {
    ReplayBuilder b;
    b.version(26).build(6059).host(1, "Alice").player(2, "Bob").player(3, "Carol");
    // Three teams on purpose: 0 and 1 for the players and 12 for the observer. Later tests use
    // them to check the background colours and the Team values.
    b.slot({.playerId = 1, .team = 0, .colour = 0, .raceFlags = 0x41});
    b.slot({.playerId = 2, .team = 1, .colour = 1, .raceFlags = 0x42});
    b.slot({.playerId = 3, .team = 12, .colour = 2, .raceFlags = 0x48});
    b.randomSeed(0xAB).startBlocks();
    // Selections only: nothing for the knowledge base to place.
    const std::array<std::array<std::uint32_t, 2>, 1> hall{{{0x00003B0B, 0x00003B0E}}};
    for (int i = 0; i < 20; ++i) {
      // Twenty slots of 100 ms put the clock at 2000 ms. That is why the chat line that follows
      // shows up in reports at 00:02.
      b.timeSlot(100, {{1, test::selectAction(1, hall)}});
    }
    // Bob leaves first and Alice last. The leaves also put entries into the players' lists, which
    // is why a test that needs a known skill list clears it first.
    b.chat(1, 0, "gl hf").leave(0x01, 2, 0x07, 1).leave(0x0C, 1, 0x09, 2);
    return b;
  }

  // Returns a reference to the replay held by the fixture. A second load replaces that replay, so
  // references and object pointers taken from the first one are no longer valid.
  TReplay& load(const ReplayBuilder& builder = fixture()) {
    builder.save(path_);
    replay_ = TReplay::load(path_.string(), options_);
    return *replay_;
  }

  // The default is the full report with the chat log: basicInfo false, chatLog true. The tree is
  // built from the model as it stands at the call, so tests change the model first and call this
  // afterwards.
  std::unique_ptr<TSimpleXML> report(ReportContent content = {false, true}) {
    return buildXMLReport(*replay_, content, kGenDate);
  }

  // Adds an object to the replay's own list, which takes ownership. Tests put the returned
  // reference into hero and ban lists as a pointer, so it has to stay valid while more entries are
  // added.
  kb::TItemDetector& entry(std::string_view id, std::int32_t type, std::string name, std::string art = {},
                           std::string cost = {}) {
    auto made = std::make_unique<kb::TItemDetector>(id, type);
    made->Name = std::move(name);
    made->art = std::move(art);
    made->cost = std::move(cost);
    return replay_->itemDetectorList().setItemByID(id, std::move(made));
  }

  // The id is looked up in the replay's object list, so entry() has to run first when the report
  // should show a name, icon or cost. Ids without an entry, such as Xzzz, stand for unknown
  // objects.
  std::unique_ptr<kb::TActionResult> result(std::int32_t time, TPlayer& player, std::string_view id) {
    return std::make_unique<kb::TActionResult>(time, "", &player, std::string(id), replay_->itemDetectorList());
  }

  fs::path path_;
  ReplayOptions options_;
  std::unique_ptr<TReplay> replay_;
};

// The children that each report has, in their fixed order: 31 elements and the APM timeline. The
// test compares the sequence, so a new element must be put at its exact place here.
const std::vector<std::string> kBasicGameChildren = {
    "ParserClient",
    "GenDate",
    "ReplayDate",
    "isAnomaly",
    "Anomaly",
    "GameName",
    "MapName",
    "RandomSeed",
    "CreatorName",
    "SaverName",
    "GameLength",
    "GameType",
    "LatencySetting",
    "GameSpeed",
    "LockTeam",
    "TeamsTogether",
    "FullSharedUnitControl",
    "RandomRaces",
    "RandomHero",
    "ObserverSettings",
    "VisibilitySettings",
    "GameVersion",
    "Observers",
    "PlayersCount",
    "ReplayName",
    "ReplaySize",
    "MiniMapName",
    "SwearingIndicator",
    "Dota",
    "PlayerList",
    "EventList",
    "APMTimeline",
};

TEST_F(ReportTest, GameChildrenFollowTheContentAskedFor) {
  load();
  struct Case {
    ReportContent content;
    std::vector<std::string> extra;
  };
  // The two switches act separately: pings and unknown objects disappear with basicInfo, the chat
  // log comes with chatLog. With everything on, the chat log stands between the two other lists,
  // so the extras are not simply grouped by switch.
  const Case cases[] = {
      {{true, false}, {}},
      {{true, true}, {"ChatLog"}},
      {{false, false}, {"MiniPingList", "UnknownList"}},
      {{false, true}, {"MiniPingList", "ChatLog", "UnknownList"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.content.basicInfo) + std::to_string(c.content.chatLog));
    std::vector<std::string> expected = kBasicGameChildren;
    expected.insert(expected.end(), c.extra.begin(), c.extra.end());
    const auto tree = report(c.content);
    EXPECT_EQ(tree->getName(), "Game");
    EXPECT_EQ(childNames(tree.get()), expected);
  }
  // Basic information without the chat: exactly the first 31 children and
  // the APM timeline.
  EXPECT_EQ(report({true, false})->getNodeCount(), 32U);
}

TEST_F(ReportTest, DocumentStartsWithTheTwoProcessingInstructions) {
  load();
  const std::string text = report()->toString(0);
  // Pins the layout as well as the content: the order of the two instructions, CR LF line ends and
  // an indent of two spaces per level.
  EXPECT_TRUE(
      text.starts_with("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
                       "<?xml-stylesheet type=\"text/xsl\" href=\"../xml-style/simple-replay-report.xsl\"?>\r\n"
                       "<Game>\r\n"
                       "  <ParserClient>tessacore - 0.16_7 Legacy version</ParserClient>\r\n"
                       "  <GenDate>1300000000</GenDate>\r\n"))
      << text.substr(0, 400);
  // The fixture has no unknown objects, so that list is written as an empty element, and in the
  // full report it comes last.
  EXPECT_TRUE(text.ends_with("  </ChatLog>\r\n  <UnknownList/>\r\n</Game>\r\n"));
}

TEST_F(ReportTest, GameValues) {
  TReplay& r = load();
  TGame& g = r.game();
  // The values are set after the load, so the test covers how the model is written and not how a
  // replay is read.
  g.name = "Tom & Jerry's <game>";
  g.Anomaly = "1 2 3 ";
  g.isAnomaly = true;
  g.saver_name = "Alice";
  // 462500 ms are 462 whole seconds, or 7 minutes and 42 seconds. The half second is dropped and
  // the report shows 07:42.
  g.timeLength = 462500;
  g.FirstInc = -1;
  g.swearingScore = 7;
  r.itemDetectorList().imgMapName = "EchoIsles.png";
  const auto tree = report();
  EXPECT_EQ(valueAt(tree.get(), "ParserClient"), "tessacore - 0.16_7 Legacy version");
  // Compared with the model and not with a literal, because the value depends on the file that the
  // test has just written.
  EXPECT_EQ(valueAt(tree.get(), "ReplayDate"), g.replayDate);
  // Truth values are written as -1 for true and 0 for false throughout the report.
  EXPECT_EQ(valueAt(tree.get(), "isAnomaly"), "-1");
  EXPECT_EQ(valueAt(tree.get(), "Anomaly"), "1 2 3 ");
  EXPECT_EQ(valueAt(tree.get(), "GameName"), "Tom & Jerry's <game>");
  EXPECT_EQ(valueAt(tree.get(), "MapName"), g.map);
  EXPECT_EQ(valueAt(tree.get(), "RandomSeed"), "00AB");
  EXPECT_EQ(valueAt(tree.get(), "CreatorName"), "Alice");
  EXPECT_EQ(valueAt(tree.get(), "SaverName"), "Alice");
  EXPECT_EQ(valueAt(tree.get(), "GameLength"), "07:42");
  EXPECT_EQ(valueAt(tree.get(), "GameType"), g.Gametype);
  EXPECT_EQ(valueAt(tree.get(), "LatencySetting"), "-1");
  EXPECT_EQ(valueAt(tree.get(), "GameSpeed"), "Fast");
  EXPECT_EQ(valueAt(tree.get(), "LockTeam"), "-1");
  EXPECT_EQ(valueAt(tree.get(), "TeamsTogether"), "-1");
  EXPECT_EQ(valueAt(tree.get(), "FullSharedUnitControl"), "0");
  EXPECT_EQ(valueAt(tree.get(), "RandomRaces"), "0");
  EXPECT_EQ(valueAt(tree.get(), "RandomHero"), "0");
  EXPECT_EQ(valueAt(tree.get(), "ObserverSettings"), g.observers);
  EXPECT_EQ(valueAt(tree.get(), "VisibilitySettings"), g.visibility);
  EXPECT_EQ(valueAt(tree.get(), "GameVersion"), "1.26 W3XP");
  // Observers are not counted by themselves: the figure is the number of players less the number
  // of human players.
  EXPECT_EQ(valueAt(tree.get(), "Observers"), std::to_string(g.PlayerCount - g.HumanPlayerCount));
  EXPECT_EQ(valueAt(tree.get(), "PlayersCount"), "3");
  EXPECT_EQ(valueAt(tree.get(), "ReplayName"), path_.filename().string());
  EXPECT_EQ(valueAt(tree.get(), "ReplaySize"), std::to_string(g.replaySize));
  EXPECT_EQ(valueAt(tree.get(), "MiniMapName"), "EchoIsles.png");
  EXPECT_EQ(valueAt(tree.get(), "SwearingIndicator"), "7");
  // The game name's markup characters are written as references.
  EXPECT_NE(tree->toString(0).find("<GameName>Tom &amp; Jerry&#039;s &lt;game&gt;</GameName>"), std::string::npos);
}

TEST_F(ReportTest, SeedVersionAndTimesInTheirForms) {
  TReplay& r = load();
  struct Case {
    std::uint32_t seed;
    const char* seedText;
  };
  // Hexadecimal in capitals, padded to four digits but never cut: 0xAB gives 00AB, while 0x10000
  // keeps its five digits.
  const Case seeds[] = {{0, "0000"}, {0xAB, "00AB"}, {0xFFFF, "FFFF"}, {0x10000, "10000"}, {0x1F2E3D4C, "1F2E3D4C"}};
  for (const Case& c : seeds) {
    r.game().seed = c.seed;
    EXPECT_EQ(valueAt(report().get(), "RandomSeed"), c.seedText);
  }
  // The classic header has no stored product tag: it stands for "WAR3".
  r.game().header.header_v = 0;
  r.game().header.ident = "WAR3";
  r.game().header.major_v = 6;
  r.game().versionText = "1.06";
  EXPECT_EQ(valueAt(report().get(), "GameVersion"), "1.06 WAR3");
  // With header version 1 the tag is stored backwards, so "3RAW" has to come out as the same WAR3
  // that header version 0 gives for "WAR3".
  r.game().header.header_v = 1;
  r.game().header.ident = "3RAW";
  r.game().header.major_v = 10032;
  r.game().versionText = "1.32";
  EXPECT_EQ(valueAt(report().get(), "GameVersion"), "1.32 WAR3");
  // A time before the game start (damaged data) shows as the start.
  r.game().timeLength = -5000;
  // Minus one millisecond has to give 00:00 as well, not a minus sign or a wrapped number.
  r.players().getItem(1).LeavingTime = -1;
  const auto tree = report();
  EXPECT_EQ(valueAt(tree.get(), "GameLength"), "00:00");
  EXPECT_EQ(valueAt(tree.get(), "PlayerList/Player/LeavingTime"), "00:00");
}

TEST_F(ReportTest, OnePlayerElementPerPositionAfterTheFirst) {
  TReplay& r = load();
  TPlayer& alice = r.players().getItem(1);
  alice.Race = "Human";
  alice.LeavingTime = 125000;
  alice.StrLeavingReason = "Finished";
  alice.StrLeavingColor = "black";
  alice.AfkTime1 = 61000;
  alice.AfkTime2 = 3000;
  alice.AfkDuration1 = 15000;
  // One millisecond short of ten seconds. The report shows 00:09, which proves that times are cut
  // and not rounded.
  alice.AfkDuration2 = 9999;
  alice.swearingScore = 3;
  alice.APM = 120;
  alice.correctedAPM = 140;
  TPlayer& bob = r.players().getItem(2);
  // setName turns the ampersand and the apostrophe into references, so the stored name already
  // differs from the text given here.
  bob.setName("B&b's");
  // Position 5 read once: positions 4 and 5 exist as default players.
  (void)r.players().getItem(5);
  // Positions 0 to 5. Position 0 is left out of the report, hence the five Player elements below.
  ASSERT_EQ(r.players().size(), 6);

  const auto tree = report();
  const std::vector<const TSimpleXML*> players = children(at(tree.get(), "PlayerList"));
  ASSERT_EQ(players.size(), 5U);
  // The whole order of a player's children is fixed here for the first player. Readers that go by
  // position depend on it.
  EXPECT_EQ(childNames(players[0]),
            (std::vector<std::string>{
                "Slot",         "PlayerName",        "Color",        "BgColor",      "Team",     "Race",
                "LeavingTime",  "LeavingReason",     "LeavingColor", "AfkTime1",     "AfkTime2", "AfkDuration1",
                "AfkDuration2", "SwearingIndicator", "APM",          "CorrectedAPM", "Hero",     "HeroName",
                "IconID",       "OtherHeroes",       "DotaStats",    "ItemList",     "HeroLevel"}));
  EXPECT_EQ(valueAt(players[0], "Slot"), std::to_string(alice.BanlistPlayerId));
  EXPECT_EQ(valueAt(players[0], "PlayerName"), "Alice");
  EXPECT_EQ(valueAt(players[0], "Color"), "red");
  // The background follows the team: Alice in team 0 gets black, while Bob in team 1 and Carol in
  // team 12 share the grey.
  EXPECT_EQ(valueAt(players[0], "BgColor"), "#000000");
  EXPECT_EQ(valueAt(players[0], "Team"), "0");
  EXPECT_EQ(valueAt(players[0], "Race"), "Human");
  EXPECT_EQ(valueAt(players[0], "LeavingTime"), "02:05");
  EXPECT_EQ(valueAt(players[0], "LeavingReason"), "Finished");
  EXPECT_EQ(valueAt(players[0], "LeavingColor"), "black");
  EXPECT_EQ(valueAt(players[0], "AfkTime1"), "01:01");
  EXPECT_EQ(valueAt(players[0], "AfkTime2"), "00:03");
  EXPECT_EQ(valueAt(players[0], "AfkDuration1"), "00:15");
  EXPECT_EQ(valueAt(players[0], "AfkDuration2"), "00:09");
  EXPECT_EQ(valueAt(players[0], "SwearingIndicator"), "3");
  EXPECT_EQ(valueAt(players[0], "APM"), "120");
  EXPECT_EQ(valueAt(players[0], "CorrectedAPM"), "140");
  // Names are written as getName gives them, references included: a
  // reader gets "B&amp;b&#039;s" back.
  EXPECT_EQ(valueAt(players[1], "PlayerName"), "B&amp;b&#039;s");
  EXPECT_NE(tree->toString(0).find("<PlayerName>B&amp;amp;b&amp;#039;s</PlayerName>"), std::string::npos);
  EXPECT_EQ(valueAt(players[1], "Color"), "blue");
  EXPECT_EQ(valueAt(players[1], "BgColor"), "#3A3A3A");
  EXPECT_EQ(valueAt(players[2], "Team"), "12");
  EXPECT_EQ(valueAt(players[2], "BgColor"), "#3A3A3A");
  // The positions that getItem created are written like the others, with the default name and slot
  // 0.
  EXPECT_EQ(valueAt(players[3], "PlayerName"), "*Open Slot*");
  EXPECT_EQ(valueAt(players[3], "Slot"), "0");
  EXPECT_EQ(valueAt(players[4], "PlayerName"), "*Open Slot*");
}

TEST_F(ReportTest, HeroesOfAPlayer) {
  TReplay& r = load();
  TPlayer& alice = r.players().getItem(1);
  // No hero: empty elements and level 0.
  {
    const auto tree = report();
    const TSimpleXML* p = at(tree.get(), "PlayerList/Player");
    // The pieces are joined into one string, so a single comparison shows that each of them is
    // empty.
    EXPECT_EQ(flatten(at(p, "Hero")) + valueAt(p, "Hero") + valueAt(p, "HeroName") + valueAt(p, "IconID") +
                  valueAt(p, "OtherHeroes"),
              "");
    EXPECT_EQ(valueAt(p, "HeroLevel"), "0");
    EXPECT_NE(
        tree->toString(0).find("      <Hero/>\r\n      <HeroName/>\r\n      <IconID/>\r\n      <OtherHeroes/>\r\n"),
        std::string::npos);
  }
  kb::TItemDetector& a =
      entry("Hpal", kb::kTypeHero, "Paladin", "ReplaceableTextures\\CommandButtons\\BTNHeroPaladin.blp");
  a.ProperNames = "Uther,Arthas";
  kb::TItemDetector& b = entry("Hamg", kb::kTypeHero, "Archmage");
  kb::TItemDetector& c = entry("Hmkg", kb::kTypeHero, "Mountain King", "x\\y.blp");
  // The list holds plain pointers to objects owned by the replay's object list. The first one is
  // the main hero, the rest become OtherHeroes.
  alice.heroList = {&a, &b, &c};
  const auto tree = report();
  const TSimpleXML* p = at(tree.get(), "PlayerList/Player");
  EXPECT_EQ(valueAt(p, "Hero"), "Paladin");
  EXPECT_EQ(valueAt(p, "HeroName"), "Uther,Arthas");
  // The path is turned into one for the web: backslashes become slashes and the .blp ending
  // becomes .png.
  EXPECT_EQ(valueAt(p, "IconID"), "ReplaceableTextures/CommandButtons/BTNHeroPaladin.png");
  // The names follow each other without a separator, so "Archmage" and "Mountain King" run
  // together. The test pins this form.
  EXPECT_EQ(valueAt(p, "OtherHeroes"), "ArchmageMountain King");
  // A first hero without art has no icon.
  alice.heroList = {&b};
  EXPECT_EQ(valueAt(at(report().get(), "PlayerList/Player"), "IconID"), "");
}

TEST_F(ReportTest, ItemListAndHeroLevel) {
  TReplay& r = load();
  TPlayer& alice = r.players().getItem(1);
  entry("AHhb", kb::kTypeSkill, "Holy Light", "BTNHolyBolt.blp");
  entry("AHre", kb::kTypeUltimate, "Resurrection", "BTNResurrection.blp");
  entry("bspd", kb::kTypeItem, "Boots of Speed", "BTNBoots.blp", "150");
  entry("hbar", kb::kTypeStructure, "Barracks", "", "160");
  entry("hfoo", kb::kTypeUnit, "Footman", "", "135");
  entry("Rhde", kb::kTypeUpgrade, "Defend", "", "150");

  alice.skillList.clear();  // the load's leave entry; the test fills the list itself
  auto holyLight = result(10000, alice, "AHhb");
  holyLight->SetLevel(1);
  holyLight->SetSkillLevel(1);
  auto resurrection = result(200000, alice, "AHre");
  // The hero level in the report is taken from the entry before the last one. Here that is this
  // one, with level 6, because the last is the leave.
  resurrection->SetLevel(6);
  resurrection->SetSkillLevel(1);
  resurrection->setDuplicate(true);
  alice.skillList.emplace_back("Holy Light", std::move(holyLight));
  alice.skillList.emplace_back("Resurrection", std::move(resurrection));
  // The last skill entry is the player's leave.
  alice.skillList.emplace_back("leave", std::make_unique<kb::TActionResult>(300000, "Left", &alice));
  alice.itemList.emplace_back("Boots of Speed", result(30000, alice, "bspd"));
  // An entry without a result still takes its place in the report, as an empty Item element.
  alice.itemList.emplace_back("none", nullptr);
  alice.StructureList.emplace_back("Barracks", result(40000, alice, "hbar"));
  alice.unitList.emplace_back("Footman", result(50000, alice, "hfoo"));
  alice.UpgradeList.emplace_back("Defend", result(60000, alice, "Rhde"));

  // Basic information lists two skills and two item entries. The leave entry is not written.
  const auto basic = report({true, false});
  const TSimpleXML* p = at(basic.get(), "PlayerList/Player");
  EXPECT_EQ(valueAt(p, "HeroLevel"), "6");
  EXPECT_EQ(flatten(at(p, "ItemList")),
            "Item{Type=SKILL IconID=BTNHolyBolt.png RelatedIconID= Level=1 SkillLevel=1 User=Alice Name=Holy Light "
            "Duplicate=0 Time=00:10} "
            "Item{Type=SKILL IconID=BTNResurrection.png RelatedIconID= Level=6 SkillLevel=1 User=Alice "
            "Name=Resurrection Duplicate=-1 Time=03:20} "
            "Item{Type=ITEM IconID=BTNBoots.png Cost=150 Name=Boots of Speed Duplicate=0 Time=00:30} Item=");

  const auto full = report({false, false});
  // The four entries of the basic list and one each for the structure, the unit and the upgrade.
  // They follow at the indexes 4, 5 and 6 checked below, and carry no icon.
  EXPECT_EQ(children(at(full.get(), "PlayerList/Player/ItemList")).size(), 7U);
  EXPECT_EQ(flatten(child(at(full.get(), "PlayerList/Player/ItemList"), "Item", 4)),
            "Type=STRUCTURE Cost=160 Name=Barracks Duplicate=0 Time=00:40");
  EXPECT_EQ(flatten(child(at(full.get(), "PlayerList/Player/ItemList"), "Item", 5)),
            "Type=UNIT Cost=135 Name=Footman Duplicate=0 Time=00:50");
  EXPECT_EQ(flatten(child(at(full.get(), "PlayerList/Player/ItemList"), "Item", 6)),
            "Type=UPGRADE Cost=150 Name=Defend Duplicate=0 Time=01:00");

  // With fewer than two skill entries the level cannot be read.
  alice.skillList.erase(alice.skillList.begin(), alice.skillList.begin() + 2);
  EXPECT_EQ(valueAt(at(report().get(), "PlayerList/Player"), "HeroLevel"), "0");
  EXPECT_EQ(flatten(at(report({true, false}).get(), "PlayerList/Player/ItemList")),
            "Item{Type=ITEM IconID=BTNBoots.png Cost=150 Name=Boots of Speed Duplicate=0 Time=00:30} Item=");
}

TEST_F(ReportTest, DotaStatisticsAndInventory) {
  TReplay& r = load();
  TPlayer& alice = r.players().getItem(1);
  alice.kills = 7;
  alice.deaths = 2;
  alice.creepKills = 112;
  alice.denies = 13;
  alice.assist = 9;
  alice.gold = 1520;
  alice.neutrals = 21;
  entry("I00B", kb::kTypeItem, "Boots of Speed", "ReplaceableTextures\\CommandButtons\\BTNBootsOfSpeed.blp", "500");
  entry("0x00000000", kb::kTypeItem, "Empty slot");
  // Six inventory places, each with its own case: a known id, the empty slot, an unknown id, an
  // empty text, and the first two again in other letter case.
  alice.items = {"I00B", "0x00000000", "Xnone", "", "i00b", "0X00000000"};

  const auto tree = report();
  const TSimpleXML* stats = at(tree.get(), "PlayerList/Player/DotaStats");
  EXPECT_EQ(childNames(stats), (std::vector<std::string>{"HeroKills", "HeroDeaths", "CreepKills", "CreepDenies",
                                                         "Assists", "Gold", "Neutrals", "FinalItem"}));
  // "i00b" finds the same object as "I00B", and the id is printed as the object spells it. The
  // empty slot keeps its position but shows no id or name, even though an entry called "Empty
  // slot" exists. Unknown and empty ids give bare Item elements.
  EXPECT_EQ(flatten(stats),
            "HeroKills=7 HeroDeaths=2 CreepKills=112 CreepDenies=13 Assists=9 Gold=1520 Neutrals=21 FinalItem{"
            "Item{Pos=0 ItemID=I00B Name=Boots of Speed IconID=ReplaceableTextures/CommandButtons/BTNBootsOfSpeed.png "
            "Cost=500} "
            "Item{Pos=1 ItemID= Name= IconID= Cost=} Item= Item= "
            "Item{Pos=4 ItemID=I00B Name=Boots of Speed IconID=ReplaceableTextures/CommandButtons/BTNBootsOfSpeed.png "
            "Cost=500} "
            "Item{Pos=5 ItemID= Name= IconID= Cost=}}");
  // Looking the inventory up adds nothing to the object list.
  EXPECT_EQ(r.itemDetectorList().getItemByID("Xnone"), nullptr);
}

TEST_F(ReportTest, DotaModeBansAndWinner) {
  TReplay& r = load();
  struct ModeCase {
    const char* mode;
    const char* isBan;
  };
  // In these cases the mode counts as one with bans when it contains xl or cm, in either letter
  // case. So -aRcM does, and -apsoxs, where x is followed by s, does not.
  const ModeCase modes[] = {{"-apxl", "-1"}, {"-cm", "-1"},   {"-ap", "0"},    {"", "0"},
                            {"-xlsd", "-1"}, {"-aRcM", "-1"}, {"-apsoxs", "0"}};
  for (const ModeCase& c : modes) {
    SCOPED_TRACE(c.mode);
    // The mode is not reset after the loop. The last case, -apsoxs, is therefore what the Dota
    // element shows further down, and a new last case would change that expectation.
    r.game().dotaGameMode = c.mode;
    const auto tree = report();
    EXPECT_EQ(valueAt(tree.get(), "Dota/Mode"), c.mode);
    EXPECT_EQ(valueAt(tree.get(), "Dota/IsBan"), c.isBan);
  }
  r.game().isDota = true;
  r.game().dotaWinnerTeam = 2;
  kb::TItemDetector& sven = entry("H00A", kb::kTypeHero, "Sven", "ReplaceableTextures\\CommandButtons\\BTNSven.blp");
  kb::TItemDetector& tiny = entry("H00B", kb::kTypeHero, "Tiny", "BTNTiny.blp");
  r.game().XlSentHeroes = {{"Sven", &sven}, {"Tiny", &tiny}};
  // A ban whose object is not known has a null pointer. It keeps its name and gets an empty icon.
  r.game().XlScourgeHeroes = {{"Unknown hero", nullptr}};
  const auto tree = report();
  // The ban lists are written although IsBan is 0 here: the flag comes from the mode, the lists
  // from the heroes recorded.
  EXPECT_EQ(flatten(at(tree.get(), "Dota")),
            "IsDota=-1 Mode=-apsoxs IsBan=0 WinnerSide=2 Bans{Sentinel{"
            "Hero{Hero=Sven IconID=ReplaceableTextures/CommandButtons/BTNSven.png} "
            "Hero{Hero=Tiny IconID=BTNTiny.png}} Scourge{Hero{Hero=Unknown hero IconID=}}}");
}

TEST_F(ReportTest, EventsPingsChatAndUnknownObjects) {
  TReplay& r = load();
  TPlayer& alice = r.players().getItem(1);
  TPlayer& bob = r.players().getItem(2);
  // Added after the events of the load, so they end the list.
  TEventList& events = r.events();
  events.addEvent(1000, &alice, kEventGeneral, 0, "Paused the game");
  events.addEvent(2000, &bob, kEventTrigger, 0, "-ap");
  // The first text is the vertical coordinate and the second the horizontal one, so the report's X
  // is -1024.500 and its Y is 2048.000.
  events.addEvent(3000, &alice, kEventPing, "2048.000", "-1024.500", 0, "mini map signal");
  events.addEvent(4000, &bob, kEventDisconnect, 0, "Disconnected");
  events.addEvent(5000, &bob, kEventLeave, 0, "Left the game");
  events.addEvent(6000, &alice, kEventAfk, 0, "AFK started for 12s");
  events.addEvent(7000, &alice, kEventItemSelling, 0, "sellitem <x> to <y>");
  events.addEvent(8000, &alice, kEventItemAttacking, 0, "attack <x>");
  events.addEvent(9000, &alice, kEventItemTransfer, 0, "dropitem <x> to <y>");
  events.addEvent(10000, &alice, kEventKill, 0, "Killed Bob");
  // A type number outside the named ones and no player: the report calls the type Unknown, leaves
  // the name empty and uses black.
  events.addEvent(11000, nullptr, 11, 0, "Creep spawning");
  events.addEvent(-200, nullptr, kEventGeneral, 0, "Before the start");

  TAction& chat = r.actions().addChat(12000, "All", "Привет & <you>", &bob);
  r.chats().Add(chat);
  TAction& action = r.actions().addAction(13000, "\x10", &bob);
  // The chat list may hold actions that are no chats. The report tests each one, so two lines and
  // not three are expected below.
  r.chats().Add(action);  // not a chat: left out

  alice.unknownList.emplace_back("Xzzz", result(14000, alice, "Xzzz"));
  bob.unknownList.emplace_back("$1F2", result(15000, bob, "$1F2"));
  // No result, so no time of its own: the report shows 00:00 and takes the name from the list
  // entry.
  bob.unknownList.emplace_back("Yyyy", nullptr);

  const auto tree = report({false, true});
  std::vector<std::string> eventLines;
  for (const TSimpleXML* e : children(at(tree.get(), "EventList"))) {
    eventLines.push_back(flatten(e));
  }
  // Twelve events go in and eight come out: the ping moves to its own list, and selling, attacking
  // and transfer events are left out. The order is that of adding, not of time, so the event
  // before the start comes last.
  const std::vector<std::string> expectedTail = {
      "Time=00:01 Type=General Text=Paused the game Player=Alice Color=red",
      "Time=00:02 Type=Trigger Text=-ap Player=Bob Color=blue",
      "Time=00:04 Type=Disconnect Text=Disconnected Player=Bob Color=blue",
      "Time=00:05 Type=Leaver Text=Left the game Player=Bob Color=blue",
      "Time=00:06 Type=Afk Text=AFK started for 12s Player=Alice Color=red",
      "Time=00:10 Type=Kills Text=Killed Bob Player=Alice Color=red",
      "Time=00:11 Type=Unknown Text=Creep spawning Player= Color=black",
      "Time=00:00 Type=General Text=Before the start Player= Color=black",
  };
  // Checked first, as a fatal assertion, because the iterator arithmetic below would leave the
  // vector if there were fewer lines.
  ASSERT_GE(eventLines.size(), expectedTail.size());
  EXPECT_EQ(
      std::vector<std::string>(eventLines.end() - static_cast<std::ptrdiff_t>(expectedTail.size()), eventLines.end()),
      expectedTail);
  // Looks at the events of the load as well, to make sure that no ping slipped into the event list
  // as an unknown type.
  for (const std::string& line : eventLines) {
    EXPECT_EQ(line.find("Type=Unknown Text=mini map"), std::string::npos) << line;
  }

  const std::vector<const TSimpleXML*> pings = children(at(tree.get(), "MiniPingList"));
  ASSERT_FALSE(pings.empty());
  EXPECT_EQ(flatten(pings.back()), "Time=00:03 Player=Alice X=-1024.500 Y=2048.000");

  const std::vector<const TSimpleXML*> chats = children(at(tree.get(), "ChatLog"));
  ASSERT_EQ(chats.size(), 2U);
  EXPECT_EQ(flatten(chats[0]),
            "Time=00:02 Mode=" + std::string(r.chats().items()[0]->mode()) + " Color=red Player=Alice Text=gl hf");
  EXPECT_EQ(flatten(chats[1]), "Time=00:12 Mode=All Color=blue Player=Bob Text=Привет & <you>");

  EXPECT_EQ(flatten(at(tree.get(), "UnknownList")),
            "Item{Name=Xzzz Time=00:14 Player=Alice} Item{Name=$1F2 Time=00:15 Player=Bob} "
            "Item{Name=Yyyy Time=00:00 Player=Bob}");

  // Basic information leaves pings and unknown objects out.
  const auto basic = report({true, true});
  EXPECT_EQ(at(basic.get(), "MiniPingList"), nullptr);
  EXPECT_EQ(at(basic.get(), "UnknownList"), nullptr);
}

// The text written without the tree is the tree's text, byte for byte, in
// the declared encoding; whatever the values hold.
TEST_F(ReportTest, TextIsTheTreesTextInTheDeclaredEncoding) {
  TReplay& r = load();
  std::string everyByte;
  for (int b = 0; b < 256; ++b) {
    everyByte.push_back(static_cast<char>(b));
  }
  // Chosen to look like the report's own layout: line ends, a line end with an indent, and text
  // that looks like tags. The last value ends in a cut UTF-8 sequence.
  const std::string values[] = {
      "",
      "plain",
      everyByte,
      "\r\n",
      "\r\n  ",
      "\r\nfirst line\r\nsecond\r",
      "<Game>&amp;</Game>",
      "\xE7\x8E\x8B\xE8\x80\x85 \xF0\x9F\x98\x80 \xC3",
  };
  TPlayer& alice = r.players().getItem(1);
  kb::TItemDetector& hero = entry("H00A", kb::kTypeHero, "Sven");
  kb::TItemDetector& skill = entry("A01Z", kb::kTypeSkill, "Storm Bolt");
  alice.heroList = {&hero};
  alice.dotaHero = "Sven";
  // Put in front, because the last skill entry is taken as the player's leave and is not written
  // as a skill.
  alice.skillList.emplace(alice.skillList.begin(), "Storm Bolt", result(5000, alice, "A01Z"));
  alice.unknownList.emplace_back("Xzzz", result(6000, alice, "Xzzz"));
  r.events().addEvent(3000, &alice, kEventPing, "1.0", "2.0", 0, "mini map signal");
  for (const std::string& value : values) {
    SCOPED_TRACE(::testing::PrintToString(value));
    r.game().name = value;
    alice.setName(value);
    skill.Name = value;
    skill.art = value;
    hero.Name = value;
    // Events pile up from one value to the next, so later rounds also write the texts of the
    // earlier ones.
    r.events().addEvent(7000, &alice, kEventGeneral, 0, value);
    for (const ReportContent content : {ReportContent{false, false}, ReportContent{false, true},
                                        ReportContent{true, false}, ReportContent{true, true}}) {
      const std::string text = buildXMLReportText(r, content, kGenDate);
      // Compares the direct writer with the tree for eight values and four contents. A change to
      // one of the two ways of writing has to be made in the other as well.
      EXPECT_EQ(text, toReportEncoding(buildXMLReport(r, content, kGenDate)->toString(0)));
    }
  }
}

TEST_F(ReportTest, BuildingTheReportChangesNothing) {
  TReplay& r = load();
  // getItem creates missing players, and a lookup could do the same for objects, so a careless
  // read while the report is written would show up in these two sizes.
  const std::int32_t players = r.players().size();
  const std::size_t objects = r.itemDetectorList().size();
  const std::string first = report()->toString(0);
  EXPECT_EQ(report()->toString(0), first);
  EXPECT_EQ(r.players().size(), players);
  EXPECT_EQ(r.itemDetectorList().size(), objects);
}

TEST_F(ReportTest, DateOfGenerationIsTheLocalTimeCountedAsUtc) {
  load();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ASSERT_NE(localtime_r(&now, &local), nullptr);
  // With an offset of one hour east, the expected number lies 3600 seconds above the real epoch
  // time.
  const std::int64_t expected = static_cast<std::int64_t>(now) + local.tm_gmtoff;
  // The clock is read twice, once here and once in the function, so up to two seconds of
  // difference are accepted.
  EXPECT_NEAR(static_cast<double>(reportGenDate()), static_cast<double>(expected), 2.0);
  EXPECT_EQ(valueAt(report().get(), "GenDate"), "1300000000");
}

// ---- the replay's report operations ---------------------------------------------------

TEST_F(ReportTest, XmlTextIsBuiltOnceAndCopiedOnRequest) {
  ReplayBuilder b = fixture();
  b.player(4, "\xE7\x8E\x8B\xE8\x80\x85").slot({.playerId = 4, .team = 1, .colour = 3});
  TReplay& r = load(b);
  std::int32_t length = -1;
  // The first call of the protocol: no buffer, so the text is built with the given content and its
  // length is returned.
  ASSERT_EQ(r._getXMLReportbasicInfo(1, 1, nullptr, &length), W3G_OK);
  ASSERT_GT(length, 0);
  // One byte more than the length, for the closing zero. The filling of 'z' makes sure that the
  // zero found later was written by the copy.
  std::vector<char> buffer(static_cast<std::size_t>(length) + 1, 'z');
  std::int32_t copied = -1;
  // The flags differ from those of the first call on purpose. The copy must ignore them, which the
  // ChatLog and UnknownList checks at the end confirm.
  ASSERT_EQ(r._getXMLReportbasicInfo(0, 0, buffer.data(), &copied), W3G_OK);
  EXPECT_EQ(copied, length);
  const std::string text(buffer.data());
  EXPECT_EQ(text.size(), static_cast<std::size_t>(length));
  EXPECT_TRUE(text.starts_with("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"));
  // The bytes are in the declared encoding: the name as references.
  EXPECT_NE(text.find("<PlayerName>&#29579;&#32773;</PlayerName>"), std::string::npos);
  EXPECT_EQ(text.find('\xE7'), std::string::npos);
  // Basic information with the chat log, as asked for by the first call.
  EXPECT_NE(text.find("<ChatLog>"), std::string::npos);
  EXPECT_EQ(text.find("<UnknownList"), std::string::npos);
  // With neither a buffer nor a place for the length there is nothing to give back, and the call
  // is refused.
  EXPECT_EQ(r._getXMLReportbasicInfo(1, 1, nullptr, nullptr), W3G_E_UNEXPECTED_INTERFACE);
}

// The library's W3gGetXML hands out the same bytes, through its two-call
// protocol.
TEST_F(ReportTest, LibraryExportGivesTheReportText) {
  // Loads the built library as a host program would. RTLD_NOW reports unresolved symbols here and
  // not at the first call, and RTLD_LOCAL keeps its symbols out of the way of the test's own copy
  // of the engine.
  void* library = ::dlopen(TESSA_OUT_DIR "/libtessacore.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  using LoadFn = W3gStatus(W3G_CALL*)(const char*, std::uint8_t, std::uint8_t);
  using XmlFn = std::int32_t(W3G_CALL*)(std::int32_t, std::int32_t, char*);
  using CloseFn = void(W3G_CALL*)();
  // dlsym knows no types, so the function types above must match the exported functions exactly.
  // In this test the name load means the export and not the fixture's method.
  const auto load = reinterpret_cast<LoadFn>(::dlsym(library, "W3gLoadReplay"));
  const auto getXml = reinterpret_cast<XmlFn>(::dlsym(library, "W3gGetXML"));
  const auto close = reinterpret_cast<CloseFn>(::dlsym(library, "W3gCloseReplay"));
  ASSERT_TRUE(load != nullptr && getXml != nullptr && close != nullptr);

  ReplayBuilder b = fixture();
  b.player(4, "\xD0\x9F\xD1\x91\xD1\x82\xD1\x80").slot({.playerId = 4, .team = 1, .colour = 3});
  b.save(path_);
  ASSERT_EQ(load(path_.c_str(), 0, 0), W3G_OK);
  // Full content with the chat log. The copy below passes the opposite flags and still has to
  // deliver both lists.
  const std::int32_t length = getXml(0, 1, nullptr);
  ASSERT_GT(length, 0);
  std::string text(static_cast<std::size_t>(length) + 1, 'z');
  EXPECT_EQ(getXml(1, 0, text.data()), length);  // copies what the first call built
  EXPECT_EQ(text.back(), '\0');
  // Takes the closing zero off, so that the string holds just the report.
  text.pop_back();
  EXPECT_TRUE(text.starts_with("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n")) << text.substr(0, 200);
  EXPECT_NE(text.find("<PlayerName>&#1055;&#1105;&#1090;&#1088;</PlayerName>"), std::string::npos);
  EXPECT_NE(text.find("<UnknownList"), std::string::npos);
  EXPECT_NE(text.find("<ChatLog>"), std::string::npos);
  close();
  // After the close there is no replay, and the same call answers -1 instead of a length.
  EXPECT_EQ(getXml(1, 1, nullptr), -1);
  ::dlclose(library);
}

TEST_F(ReportTest, GeneratedTreeBelongsToTheCaller) {
  TReplay& r = load();
  // The method returns a raw pointer that the caller must delete, hence the unique_ptr around the
  // call.
  const std::unique_ptr<TSimpleXML> tree(r.generateXMLReport(0, 1));
  ASSERT_NE(tree, nullptr);
  // The 32 basic children and the ping, chat and unknown lists. Without these three, 32 remain, as
  // checked below.
  EXPECT_EQ(tree->getNodeCount(), 35U);
  const std::unique_ptr<TSimpleXML> basic(r.generateXMLReport(1, 0));
  ASSERT_NE(basic, nullptr);
  EXPECT_EQ(basic->getNodeCount(), 32U);
}

TEST_F(ReportTest, TimeSynchronisationList) {
  TReplay& r = load();
  const std::string text = timeSyncText(r);
  std::vector<std::string> lines;
  // The loop has no step of its own: start jumps past each CR LF, and the assertion ends the test
  // if a last line lacks one.
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  // Must be fatal, since the loop below uses the same index for the lines and for the slots.
  ASSERT_EQ(lines.size(), r.timeIncList().size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const TTimeINC& slot = r.timeIncList()[i];
    // The fields of a line are the original time, the time, the increment, the shift and the
    // owner's text, with single spaces between them.
    EXPECT_EQ(lines[i], std::to_string(slot.orig_time) + " " + std::to_string(slot.time) + " " +
                            std::to_string(slot.inc) + " " + std::to_string(slot.shift) + " " + r.ownerText(slot));
  }
  EXPECT_EQ(lines.front(), "0 0 100 0 Alice");

  const ScratchFolder folder("tessa_report_list");
  const fs::path file = folder.path() / "game.w3g.txt";
  writeWholeFile(file, std::string(100000, 'x'));  // replaced, not appended to
  ASSERT_EQ(r.writeTimeSyncFile(file.c_str()), W3G_OK);
  EXPECT_EQ(readWholeFile(file), text);

  clearlog();
  // The parent folder does not exist, so the file cannot be created. This tests the error value
  // and the exact log text, which includes the system's own message.
  const fs::path missing = folder.path() / "no-such-folder" / "game.w3g.txt";
  EXPECT_EQ(r.writeTimeSyncFile(missing.c_str()), W3G_E_UNEXPECTED_INTERFACE);
  EXPECT_EQ(getLog(), "The time-synchronisation list could not be written: Cannot create file \"" + missing.string() +
                          "\": No such file or directory\r\n");
  EXPECT_EQ(r.writeTimeSyncFile(nullptr), W3G_E_UNEXPECTED_INTERFACE);
}

TEST_F(ReportTest, GameSummaryOfADotaGame) {
  TReplay& r = load();
  EXPECT_STREQ(r.ConvertXMLGameSummary(), "");  // not a DotA map

  r.game().isDota = true;
  TPlayer& alice = r.players().getItem(1);
  TPlayer& bob = r.players().getItem(2);
  TPlayer& carol = r.players().getItem(3);
  alice.Race = "Sentinel";
  bob.Race = "Scourge";
  carol.Race = "Observers";
  // The map's numbers come first: Carol is reported as number 1, so Alice
  // (slot 1, a number of her own) is found as 2.
  alice.BanlistSwappedId = 2;
  carol.BanlistSwappedId = 1;
  carol.Team = 0;
  // Without a number from the map (-1) the player's own number counts. Bob is therefore found as
  // 3, after Carol with 1 and Alice with 2.
  bob.BanlistSwappedId = -1;
  bob.BanlistPlayerId = 3;
  // An empty grey line, which follows each player in the summary.
  const std::string grey = TRichColorer::convLine("", 0x808080);
  // Carol and Alice are both in team 0 now, so they share one heading, and it is the Race of the
  // one listed first. Bob's team 1 starts the second heading.
  const std::string expected = TRichColorer::convLine("Observers", 0x808080) + carol.toXML() + grey + alice.toXML() +
                               grey + TRichColorer::convLine("Scourge", 0x808080) + bob.toXML() + grey;
  EXPECT_EQ(gameSummaryText(r), expected);
  EXPECT_EQ(std::string(r.ConvertXMLGameSummary()), expected);
  // The expected text is built with the engine's own line function, so this check pins its real
  // form too.
  EXPECT_TRUE(expected.starts_with("<text color=\"#808080\">Observers</text><br/>")) << expected;
}

// ---- the APM timeline ------------------------------------------------------------------

/// Each player of the report's APM timeline as "id name colour: counts".
std::vector<std::string> timelineRows(const TSimpleXML* report) {
  std::vector<std::string> rows;
  for (const TSimpleXML* player : children(at(report, "APMTimeline"))) {
    // The timeline starts with the Interval element, which is no player.
    if (player->getName() != "Player") {
      continue;
    }
    std::string row =
        valueAt(player, "PlayerId") + " " + valueAt(player, "PlayerName") + " " + valueAt(player, "Color") + ":";
    for (const TSimpleXML* c : children(player)) {
      if (c->getName() == "Minute") {
        row += " " + c->getString();
      }
    }
    rows.push_back(row);
  }
  return rows;
}

Bytes joined(std::initializer_list<Bytes> actions) {
  // Puts several actions into one command block, as the game does when a player acts more than
  // once within a time slot.
  Bytes all;
  for (const Bytes& a : actions) {
    all.insert(all.end(), a.begin(), a.end());
  }
  return all;
}

/// Alice and Bob play, Carol watches. The actions' times are those of their
/// time slots (the clock after the slot's increment).
ReplayBuilder timelineGame(bool bobLeavesEarly) {
  ReplayBuilder b;
  b.version(26).build(6059).host(1, "Alice").player(2, "Bob").player(3, "Carol");
  b.slot({.playerId = 1, .team = 0, .colour = 0, .raceFlags = 0x41});
  b.slot({.playerId = 2, .team = 1, .colour = 1, .raceFlags = 0x42});
  b.slot({.playerId = 3, .team = 12, .colour = 2, .raceFlags = 0x48});
  b.startBlocks();
  const std::array<std::array<std::uint32_t, 2>, 1> unit{{{0x00003B0B, 0x00003B0E}}};
  // Clicks count one by one. The two selection actions below are there for the rule about
  // deselections.
  const Bytes click = test::rightClickAction(100.0F, 200.0F);
  const Bytes remove = test::selectAction(2, unit);
  const Bytes add = test::selectAction(1, unit);
  // 0:10: Alice 3, Bob 1.
  b.timeSlot(10000, {{1, joined({click, click, click})}, {2, click}});
  // 0:30: two deselections in a row count once, adding units never, the
  // next deselection again: Alice 2.
  b.timeSlot(20000, {{1, joined({remove, remove, add, remove})}});
  b.chat(1, 0, "chat is no action");
  // 1:10: Bob 2.
  b.timeSlot(40000, {{2, joined({click, click})}});
  // The leave stands right after the slot that ends at 1:10, so it falls into the second minute of
  // the game.
  if (bobLeavesEarly) {
    b.leave(0x01, 2, 0x07, 1);
  }
  // 2:10: Alice 5; 3:10: nobody.
  b.timeSlot(60000, {{1, joined({click, click, click, click, click})}});
  // An empty slot moves the clock from 2:10 to 3:10, so the game's last minute has no actions.
  b.timeSlot(60000);
  if (!bobLeavesEarly) {
    b.leave(0x01, 2, 0x07, 1);
  }
  b.leave(0x0C, 1, 0x09, 2);
  return b;
}

TEST_F(ReportTest, ApmTimelineCountsEachMinuteAsTheApmCounts) {
  struct Case {
    const char* what;
    bool bobLeavesEarly;
    std::vector<std::string> rows;
  };
  // The minute is the time divided by 60000. Alice has 3 actions at 0:10 and 2 at 0:30, both in
  // minute 0, then 5 at 2:10 in minute 2, so her row reads 5 0 5 0. The game ends at 190000 ms, in
  // minute 3, which makes four numbers.
  const Case cases[] = {
      // Every series runs to the end of the game at 3:10; the observer,
      // who did nothing, has none.
      {"both stay", false, {"1 Alice red: 5 0 5 0", "2 Bob blue: 1 2 0 0"}},
      // Bob left at 1:10: his series ends with the minute of his leave.
      {"Bob leaves", true, {"1 Alice red: 5 0 5 0", "2 Bob blue: 1 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TReplay& r = load(timelineGame(c.bobLeavesEarly));
    // The timeline belongs to the basic content, so it has to be the same for both switches on and
    // both off.
    for (const ReportContent content : {ReportContent{true, true}, ReportContent{false, false}}) {
      const auto tree = report(content);
      EXPECT_EQ(valueAt(tree.get(), "APMTimeline/Interval"), "60000");
      EXPECT_EQ(timelineRows(tree.get()), c.rows);
    }
    // The minutes add up to the count the APM figures are made of.
    EXPECT_EQ(r.players().getItem(1).Actions, 10);
    EXPECT_EQ(r.players().getItem(2).Actions, 3);
  }
}

TEST_F(ReportTest, ApmTimelineOfAGameWithoutActions) {
  struct Case {
    const char* what;
    std::vector<std::uint16_t> slots;  // increments of time slots without actions
    std::vector<std::string> rows;
  };
  // The second game lasts 60000 + 30000 = 90000 ms. It reaches into its second minute, so each
  // player gets two zeros.
  const Case cases[] = {
      {"no time slot", {}, {"1 Alice red:", "2 Bob blue:"}},
      {"a minute and a half of nothing", {60000, 30000}, {"1 Alice red: 0 0", "2 Bob blue: 0 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReplayBuilder b;
    b.version(26).build(6059).host(1, "Alice").player(2, "Bob");
    b.slot({.playerId = 1, .team = 0, .colour = 0}).slot({.playerId = 2, .team = 1, .colour = 1});
    b.startBlocks();
    for (const std::uint16_t inc : c.slots) {
      b.timeSlot(inc);
    }
    b.leave(0x01, 2, 0x07, 1).leave(0x0C, 1, 0x09, 2);
    load(b);
    const auto tree = report();
    EXPECT_EQ(childNames(at(tree.get(), "APMTimeline")), (std::vector<std::string>{"Interval", "Player", "Player"}));
    std::vector<std::string> layout{"PlayerId", "PlayerName", "Color"};
    // Takes the number of time slots as the number of minutes. That holds for these two cases (0
    // and 0, 2 and 2), so a new case has to keep it or change this line.
    layout.resize(layout.size() + c.slots.size(), "Minute");
    EXPECT_EQ(childNames(at(tree.get(), "APMTimeline/Player")), layout);
    EXPECT_EQ(timelineRows(tree.get()), c.rows);
  }
}

// ---- golden fixture -----------------------------------------------------------------

/// The object list of the fixture's DotA map.
constexpr std::string_view kDotaItemList = R"(<?xml version="1.0" encoding="ISO-8859-1"?>
<C3G_XML_FILE>
  <FormatVersion>1</FormatVersion>
  <SvnID>1</SvnID>
  <MapName>DotA Allstars 6.83d.w3x</MapName>
  <MapVersion>6.83d</MapVersion>
  <MapCrc></MapCrc>
  <MapImgName>dota683d.png</MapImgName>
  <AltMapNameList></AltMapNameList>
  <MaxLevelSkill>4</MaxLevelSkill>
  <MaxLevelUltimate>3</MaxLevelUltimate>
  <MaxLevelStats>10</MaxLevelStats>
  <MaxLevelHero>25</MaxLevelHero>
  <UseCustomUnits>0</UseCustomUnits>
  <ItemList>
    <Item><Type>HERO</Type><Id>H00A</Id><Name>Sven</Name><ProperNames>Rogue Knight</ProperNames><Cost></Cost><Art>ReplaceableTextures\CommandButtons\BTNSven.blp</Art><RelatedTo>A01Z,A020</RelatedTo><Comment></Comment></Item>
    <Item><Type>HERO</Type><Id>E005</Id><Name>Mirana</Name><ProperNames>Priestess of the Moon</ProperNames><Cost></Cost><Art>ReplaceableTextures\CommandButtons\BTNMirana.blp</Art><RelatedTo>A042</RelatedTo><Comment></Comment></Item>
    <Item><Type>HERO</Type><Id>U00C</Id><Name>Lich</Name><ProperNames>Kel'Thuzad</ProperNames><Cost></Cost><Art>ReplaceableTextures\CommandButtons\BTNLich.blp</Art><RelatedTo>A07F</RelatedTo><Comment></Comment></Item>
    <Item><Type>HERO</Type><Id>H00B</Id><Name>Tiny</Name><ProperNames>Stone Giant</ProperNames><Cost></Cost><Art>ReplaceableTextures\CommandButtons\BTNTiny.blp</Art><RelatedTo></RelatedTo><Comment></Comment></Item>
    <Item><Type>HERO</Type><Id>N01A</Id><Name>Silencer</Name><ProperNames>Nortrom</ProperNames><Cost></Cost><Art>ReplaceableTextures\CommandButtons\BTNSilencer.blp</Art><RelatedTo></RelatedTo><Comment></Comment></Item>
    <Item><Type>SKILL</Type><Id>A01Z</Id><Name>Storm Bolt</Name><ProperNames></ProperNames><Cost></Cost><Art>ReplaceableTextures\CommandButtons\BTNStormBolt.blp</Art><RelatedTo></RelatedTo><Comment></Comment></Item>
    <Item><Type>ULTAMATE</Type><Id>A020</Id><Name>God's Strength</Name><ProperNames></ProperNames><Cost></Cost><Art>ReplaceableTextures\CommandButtons\BTNGodsStrength.blp</Art><RelatedTo></RelatedTo><Comment></Comment></Item>
    <Item><Type>SKILL</Type><Id>A042</Id><Name>Starstorm</Name><ProperNames></ProperNames><Cost></Cost><Art>ReplaceableTextures\CommandButtons\BTNStarfall.blp</Art><RelatedTo></RelatedTo><Comment></Comment></Item>
    <Item><Type>SKILL</Type><Id>A07F</Id><Name>Frost Nova</Name><ProperNames></ProperNames><Cost></Cost><Art>ReplaceableTextures\CommandButtons\BTNFrostNova.blp</Art><RelatedTo></RelatedTo><Comment></Comment></Item>
    <Item><Type>ITEM</Type><Id>I00B</Id><Name>Boots of Speed</Name><ProperNames></ProperNames><Cost>500</Cost><Art>ReplaceableTextures\CommandButtons\BTNBootsOfSpeed.blp</Art><RelatedTo></RelatedTo><Comment></Comment></Item>
    <Item><Type>ITEM</Type><Id>I0AB</Id><Name>Tango</Name><ProperNames></ProperNames><Cost>90</Cost><Art>ReplaceableTextures\CommandButtons\BTNTango.blp</Art><RelatedTo></RelatedTo><Comment></Comment></Item>
    <Item><Type>UNIT</Type><Id>h001</Id><Name>Animal Courier</Name><ProperNames></ProperNames><Cost>200</Cost><Art>ReplaceableTextures\CommandButtons\BTNCourier.blp</Art><RelatedTo></RelatedTo><Comment></Comment></Item>
    <Item><Type>STRUCTURE</Type><Id>h002</Id><Name>Observer Ward</Name><ProperNames></ProperNames><Cost>100</Cost><Art></Art><RelatedTo></RelatedTo><Comment></Comment></Item>
    <Item><Type>UPGRADE</Type><Id>R001</Id><Name>Flying Courier</Name><ProperNames></ProperNames><Cost>220</Cost><Art></Art><RelatedTo></RelatedTo><Comment></Comment></Item>
  </ItemList>
</C3G_XML_FILE>
)";

// The path written into the replay and also given to chooseMap. Its file name matches the MapName
// in the object list above, which is how that list belongs to this game.
constexpr std::string_view kDotaMap = "Maps\\Download\\DotA Allstars 6.83d.w3x";

/// A short DotA game of version 1.26: four players (Latin, Chinese,
/// Cyrillic and markup characters in their names) and an observer; skills,
/// items, a structure, a unit, an upgrade and an unknown object; the map's
/// statistics (mode, creep spawn, bans, a kill, creep statistics, each
/// player's numbers, inventory and hero, the winner); a minimap ping; chat.
ReplayBuilder dotaFixture() {
  using test::mapDataAction;
  using test::objectIdValue;
  ReplayBuilder b;
  b.headerVersion(1).ident("PX3W").version(26).build(6059).flags(0x8000);
  test::GameSettings settings;
  settings.mapChecksum = {0xC3, 0x1D, 0x0B, 0x7E};
  Bytes trailer{0x00};
  // A fixed pattern of twenty bytes, 0x41, 0x44 and so on up to 0x7A, so the fixture comes out the
  // same each time.
  for (std::uint8_t i = 0; i < 20; ++i) {
    trailer.push_back(static_cast<std::uint8_t>(0x41 + 3 * i));
  }
  b.host(1, "Alice")
      .gameName("DotA -cm & friends")
      .settings(settings)
      .mapPath(std::string(kDotaMap))
      .settingsTrailer(trailer)
      .gameType(0x09)
      .player(2, "\xE7\x8E\x8B\xE8\x80\x85")          // 王者
      .player(3, "\xD0\x9F\xD1\x91\xD1\x82\xD1\x80")  // Пётр
      .player(4, "A&B's <x>")
      .player(5, "Zo\xC3\xAB");
  // Sentinel in slots 1 to 5, Scourge in 6 to 10, an observer in slot 11.
  const std::uint8_t used[] = {1, 2, 0, 0, 0, 3, 4, 0, 0, 0, 5};
  for (std::uint8_t slot = 0; slot < 11; ++slot) {
    const std::uint8_t id = used[slot];
    const std::uint8_t team = slot < 5 ? 0 : (slot < 10 ? 1 : 12);
    // Slots 0 to 4 get the colours 1 to 5, slots 5 to 9 get 7 to 11 and the observer gets 12. The
    // colours 0 and 6 are skipped.
    const std::uint8_t colour = slot < 5 ? static_cast<std::uint8_t>(slot + 1) : static_cast<std::uint8_t>(slot + 2);
    b.slot({.playerId = id,
            .status = static_cast<std::uint8_t>(id == 0 ? 1 : 2),
            .team = team,
            .colour = colour,
            .raceFlags = 0x60});
  }
  b.randomSeed(0x00C0FFEE).selectMode(0).startBlocks();

  // The map's records all use the same cache name, so the steps give just the group, the key and
  // the value.
  const auto data = [](std::string_view group, std::string_view key, std::uint32_t value) {
    return mapDataAction("dr.x", group, key, value);
  };
  struct Step {
    std::uint32_t slot;  // 100 ms time slots
    std::uint8_t player;
    Bytes action;
  };
  // Steps of the same slot are played in the order of this table. A group such as "1" collects one
  // player's numbers, and its "id" record comes last, after the values it belongs to. Actions take
  // the clock after their slot, so those of slot 40 happen at 4100 ms.
  const std::vector<Step> steps = {
      {2, 1, data("Data", "Modecm", 1)},
      {3, 1, data("Data", "Ban1", objectIdValue("H00B"))},
      {3, 1, data("Data", "Ban7", objectIdValue("N01A"))},
      {5, 1, data("Data", "GameStart", 1)},
      {8, 1, test::abilityAction(0x0042, "A01Z")},
      {9, 2, test::abilityAction(0x0042, "A042")},
      {10, 3, test::abilityAction(0x0042, "A07F")},
      {12, 2, test::pointOrderAction(0x0040, "I00B", -6200.0F, -5800.5F)},
      {13, 1, test::pointOrderAction(0x0040, "I0AB", -6100.0F, -5700.0F)},
      {14, 3, test::abilityAction(0x0040, "h002")},
      {15, 3, test::abilityAction(0x0040, "h001")},
      {16, 3, test::abilityAction(0x0040, "R001")},
      {17, 4, test::abilityAction(0x0040, "Xzzz")},
      {20, 2, test::minimapPingAction(-1024.5F, 2048.0F)},
      {25, 1, test::abilityAction(0x0042, "A01Z")},
      {26, 1, test::abilityAction(0x0042, "A020")},
      {30, 1, data("Data", "Hero7", 1)},
      {31, 1, data("Data", "CK12D3N4", 1)},
      {40, 1, data("1", "1", 3)},
      {40, 1, data("1", "2", 1)},
      {40, 1, data("1", "3", 12)},
      {40, 1, data("1", "4", 3)},
      {40, 1, data("1", "5", 2)},
      {40, 1, data("1", "6", 1500)},
      {40, 1, data("1", "7", 4)},
      {40, 1, data("1", "8_0", objectIdValue("I00B"))},
      {40, 1, data("1", "8_1", 0)},
      {40, 1, data("1", "8_2", objectIdValue("I0AB"))},
      {40, 1, data("1", "8_3", 0)},
      {40, 1, data("1", "8_4", 0)},
      {40, 1, data("1", "8_5", 0)},
      {40, 1, data("1", "9", objectIdValue("H00A"))},
      {40, 1, data("1", "id", 1)},
      {41, 1, data("2", "1", 0)},
      {41, 1, data("2", "2", 0)},
      {41, 1, data("2", "9", objectIdValue("E005"))},
      {41, 1, data("2", "id", 2)},
      {42, 1, data("7", "2", 1)},
      {42, 1, data("7", "9", objectIdValue("U00C"))},
      {42, 1, data("7", "id", 7)},
      {50, 1, data("Global", "Winner", 1)},
  };
  for (std::uint32_t slot = 0; slot < 60; ++slot) {
    std::vector<test::ActionBlock> blocks;
    for (const Step& s : steps) {
      if (s.slot != slot) {
        continue;
      }
      // Actions in a row by the same player go into one block, and another player starts a new
      // one, so the order is kept. The fifteen records of slot 40 become a single block.
      if (!blocks.empty() && blocks.back().playerId == s.player) {
        blocks.back().actions.insert(blocks.back().actions.end(), s.action.begin(), s.action.end());
      } else {
        blocks.push_back({s.player, s.action});
      }
    }
    // Slots without steps are written too, since each one moves the clock by 100 ms. Sixty of them
    // make a game of six seconds.
    b.timeSlot(100, blocks);
    // The chat lines follow this slot, at 1900 ms. The word "noob" is there for the swearing list
    // of the golden test.
    if (slot == 18) {
      b.chat(1, 0, "gl hf noob");
      b.chat(2, 0, "\xE4\xBD\xA0\xE5\xA5\xBD & <good luck>");
    }
    if (slot == 35) {
      b.chat(3, 1, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");
      b.chat(4, 0, "it's \"fine\"");
    }
  }
  b.leave(0x0C, 4, 0x07, 1).leave(0x0C, 3, 0x08, 2).leave(0x0C, 2, 0x09, 3).leave(0x0C, 5, 0x09, 4);
  // Alice leaves last, after the four others, which ends the game.
  b.leave(0x0C, 1, 0x09, 5);
  return b;
}

void expectGolden(std::string_view name, const std::string& actual) {
  const fs::path file = fs::path(TESSA_SOURCE_DIR) / "tests" / "engine" / "report" / "golden" / name;
  // The variable only has to be set, its value is not read. The file is then written into the
  // source tree without any comparison, so such a run passes whatever the output is, and the
  // changed files have to be looked at before they are kept.
  if (std::getenv("TESSA_UPDATE_GOLDEN") != nullptr) {
    fs::create_directories(file.parent_path());
    writeWholeFile(file, actual);
    std::cerr << "wrote " << file << "\n";
    return;
  }
  // Ends just this helper, so the test goes on and reports each golden file that is missing.
  ASSERT_TRUE(fs::exists(file)) << file << " is missing; run with TESSA_UPDATE_GOLDEN=1 to write it";
  EXPECT_EQ(readWholeFile(file), actual) << "the output differs from " << file
                                         << " (run with TESSA_UPDATE_GOLDEN=1 to accept it)";
}

TEST(ReportGoldenTest, DotaFixtureGivesTheKnownReportListAndSummary) {
  const ScratchFolder folder("tessa_report_golden");
  fs::create_directories(folder.path() / "map");
  writeWholeFile(folder.path() / "map" / "DotA Allstars 6.83d.xml", kDotaItemList);
  // The shipped common list beside it, as in a real map folder: the map's
  // own list does not name the empty inventory slot, the common one does.
  fs::copy_file(fs::path(TESSA_SOURCE_DIR) / "data" / "map" / "ladder.xml", folder.path() / "map" / "ladder.xml");
  kb::TItemDetectorListHandler lists;
  lists.setFolder((folder.path() / "map").string());
  lists.chooseMap(kDotaMap, "", false);
  // Makes sure that the map's own list was chosen. With the common list the golden files would
  // differ in ways that are hard to trace back.
  ASSERT_EQ(lists.itemDetectorList().imgMapName, "dota683d.png");

  TSwearingList swearing;
  swearing.add("noob", 5);
  // The options point to the two lists above. These are declared before the replay and so are
  // destroyed after it.
  ReplayOptions options;
  options.actionDefinitions = &test::shippedActionDefinitions();
  options.swearing = &swearing;
  options.itemLists = &lists;
  options.orangeAfk = 2000;
  options.redAfk = 4000;
  const fs::path file = folder.path() / "dota_fixture.w3g";
  dotaFixture().save(file);
  clearlog();
  const std::unique_ptr<TReplay> replay = TReplay::load(file.string(), options);
  clearlog();
  // The file's date is the only value that depends on when the test runs.
  replay->game().replayDate = "2011-03-13 07:06:40";

  const std::string report = buildXMLReportText(*replay, {false, true}, kGenDate);
  // Compared before the golden file, so that a difference between the two ways of writing shows up
  // as such.
  EXPECT_EQ(report, toReportEncoding(buildXMLReport(*replay, {false, true}, kGenDate)->toString(0)));
  expectGolden("dota_fixture.w3g.xml", report);
  // What the console writes: basic information with the chat log.
  expectGolden("dota_fixture.w3g.basic.xml", buildXMLReportText(*replay, {true, true}, kGenDate));
  expectGolden("dota_fixture.w3g.txt", timeSyncText(*replay));
  expectGolden("dota_fixture.summary.txt", gameSummaryText(*replay));

  // An if and not the skip macro, so that the golden comparisons above count even where xmllint is
  // not installed.
  if (xmllintAvailable()) {
    const fs::path written = folder.path() / "dota_fixture.w3g.xml";
    writeWholeFile(written, report);
    ReadBack back = readBack(written);
    ASSERT_TRUE(back.wellFormed);
    EXPECT_EQ(back.document.getNodeString("GameName"), "DotA -cm & friends");
  }
}

// ---- every shared replay, read back by a standard XML reader ----------------------------

/// What a reader gets back for an engine text: itself when it is UTF-8 made
/// of characters XML can carry; otherwise the stray bytes read as
/// ISO-8859-1 and the characters XML has not replaced by U+FFFD. Counts the
/// texts that needed it.
std::string readerText(std::string_view text, int& changed) {
  std::string out;
  bool differs = false;
  for (std::size_t pos = 0; pos < text.size();) {
    std::uint32_t c = static_cast<unsigned char>(text[pos]);
    std::size_t length = 1;
    if (c >= 0x80) {
      // Gives the length of the sequence and puts the character into c. A length of 0 means
      // invalid UTF-8, and the byte is then read again from the text, because c may have been
      // changed.
      length = tessa::decodeUtf8(text, pos, c);
      if (length == 0) {
        c = static_cast<unsigned char>(text[pos]);
        length = 1;
        // One bad byte is taken by itself and the next one is tried afresh. 0xFF becomes U+00FF,
        // written back as C3 BF.
        differs = true;
      }
    }
    // Checked after the decoding, so it also catches characters that are valid UTF-8 but not
    // allowed in XML, such as U+FFFE.
    if (!report_detail::isXmlChar(c)) {
      c = kReplacementCharacter;
      differs = true;
    }
    // Writes the character back as UTF-8, with the length chosen by its size. The replacement
    // character U+FFFD takes three bytes, EF BF BD, and U+1F600 takes four, F0 9F 98 80.
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    pos += length;
  }
  // Counts texts, not characters: a name with three bad bytes adds one.
  if (differs) {
    ++changed;
  }
  return out;
}

class RealReplayReport : public ::testing::TestWithParam<test::ReplaySource> {};

TEST_P(RealReplayReport, ReadsBackAsTheEngineHasIt) {
  TESSA_REQUIRE_SHARED_REPLAYS();
  REQUIRE_XMLLINT();
  const test::ReplaySource& source = GetParam();
  kb::TItemDetectorListHandler lists;
  lists.setFolder(TESSA_SOURCE_DIR "/data/map");
  ReplayOptions options;
  options.actionDefinitions = &test::shippedActionDefinitions();
  options.itemLists = &lists;
  std::unique_ptr<TReplay> replay;
  // A replay that the engine refuses is skipped and not failed, since this test is about reports
  // and not about reading.
  try {
    replay = TReplay::load(source.path().string(), options);
  } catch (const std::exception& e) {
    clearlog();
    GTEST_SKIP() << "the engine does not read this replay: " << e.what();
  }
  clearlog();

  // Named by the list's file name, which can be too long for a file name.
  const ScratchFolder folder(fs::temp_directory_path() / ("tessa_report_real_" + std::to_string(::getpid()) + "_" +
                                                          std::to_string(std::hash<std::string>{}(source.file))));
  const fs::path file = folder.path() / "report.xml";
  const std::string report = buildXMLReportText(*replay, {false, true}, kGenDate);
  EXPECT_EQ(report, toReportEncoding(buildXMLReport(*replay, {false, true}, kGenDate)->toString(0)))
      << "the text differs from the tree's";
  writeWholeFile(file, report);
  ReadBack back = readBack(file);
  ASSERT_TRUE(back.wellFormed) << "xmllint rejects the report of " << source.file;
  TSimpleXML& doc = back.document;
  ASSERT_EQ(doc.getName(), "Game");

  int changed = 0;
  const TGame& g = replay->game();
  EXPECT_EQ(valueAt(&doc, "GameName"), readerText(g.name, changed));
  EXPECT_EQ(valueAt(&doc, "MapName"), readerText(g.map, changed));
  EXPECT_EQ(valueAt(&doc, "CreatorName"), readerText(g.host, changed));

  const std::vector<const TSimpleXML*> players = children(at(&doc, "PlayerList"));
  // Position 0 has no element. The max keeps an empty player list from giving -1, which would turn
  // into a huge unsigned number.
  ASSERT_EQ(players.size(), static_cast<std::size_t>(std::max(replay->players().size() - 1, 0)));
  for (std::int32_t i = 1; i < replay->players().size(); ++i) {
    const TPlayer& p = replay->players().getItem(i);
    // Position i of the player list is element i - 1 of the report, as the count checked above
    // allows.
    const TSimpleXML* node = players[static_cast<std::size_t>(i - 1)];
    SCOPED_TRACE("player " + std::to_string(i));
    EXPECT_EQ(valueAt(node, "PlayerName"), readerText(p.getName(), changed));
    EXPECT_EQ(valueAt(node, "Color"), w3gGetHtmlColor(p.Fcolor));
    EXPECT_EQ(valueAt(node, "Team"), std::to_string(p.Team));
    EXPECT_EQ(valueAt(node, "Race"), readerText(p.Race, changed));
    EXPECT_EQ(valueAt(node, "LeavingTime"), GameTimeToStrMS(p.LeavingTime));
  }

  std::vector<std::string> engineChat;
  for (const TAction* chat : replay->chats().items()) {
    // The same filter as in the report, so that the two lists can be compared line by line.
    if (chat->isChat()) {
      engineChat.push_back(readerText(chat->actionDef(), changed));
    }
  }
  std::vector<std::string> reportChat;
  for (const TSimpleXML* chat : children(at(&doc, "ChatLog"))) {
    reportChat.push_back(valueAt(chat, "Text"));
  }
  EXPECT_EQ(reportChat, engineChat);

  // The APM timeline adds up to each player's counted actions, and leaves
  // no player of the game out.
  for (const TSimpleXML* series : children(at(&doc, "APMTimeline"))) {
    if (series->getName() != "Player") {
      continue;
    }
    const std::int32_t id = std::stoi(valueAt(series, "PlayerId"));
    // The id is used as a position below. Without the upper bound, getItem would create a new
    // player and the comparison would say little.
    ASSERT_GT(id, 0);
    ASSERT_LT(id, replay->players().size());
    std::int64_t sum = 0;
    for (const TSimpleXML* c : children(series)) {
      if (c->getName() == "Minute") {
        sum += std::stoll(c->getString());
      }
    }
    EXPECT_EQ(sum, replay->players().getItem(id).Actions) << "player " << id;
  }
  std::int32_t inGame = 0;
  for (std::int32_t i = 1; i < replay->players().size(); ++i) {
    const TPlayer& p = replay->players().getItem(i);
    // Counts the players that must have a series: slot status 2, no computer, not in the
    // observers' team. The conditional covers the whole condition, not just its last part.
    inGame += p.Slot_status == 2 && p.Computer == 0 && !g.isObserverTeam(p.Team) ? 1 : 0;
  }
  // One child is the Interval element, hence the minus one. There may be more series than this
  // count, so the check is a lower bound.
  EXPECT_GE(static_cast<std::int32_t>(children(at(&doc, "APMTimeline")).size()) - 1, inGame);
  // Written to the test's result file, so the number of texts that needed a change can be seen
  // without failing the test.
  RecordProperty("texts_not_utf8_or_not_xml", changed);
}

INSTANTIATE_TEST_SUITE_P(Shared, RealReplayReport, ::testing::ValuesIn(test::replaySources()),
                         [](const ::testing::TestParamInfo<test::ReplaySource>& p) {
                           // The index in front keeps the names unique even when two file names
                           // lead to the same test name.
                           return std::to_string(p.index) + "_" + test::testNameFor(p.param.file);
                         });
// Where there are no shared replays the suite has no cases, and GoogleTest would report that as a
// failure without this line.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RealReplayReport);

}  // namespace
}  // namespace tessa::engine
