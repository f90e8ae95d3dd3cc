// W3MMD statistics through the whole engine: a built replay whose map sends
// MMD messages (and some it cannot understand), its report section, the
// report of a replay without them, and the shared real replays that carry
// them, each player's result held against the name in its slot.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/replay/w3g_replay.h"
#include "engine/report/w3g_report.h"
#include "foundation/log.h"
#include "foundation/simple_xml.h"
#include "support/definitions.h"
#include "support/replay_builder.h"
#include "support/report_tree.h"
#include "support/scratch.h"
#include "support/shared_data.h"

namespace tessa::engine {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::ReplayBuilder;

// A fixed date handed to both report builders; with the current time, the tree and the text could
// differ by the moment they were built.
constexpr std::int64_t kGenDate = 1300000000;

using test::at;
using test::child;
using test::children;
using test::valueAt;

// Builds one message as a map's cache write: the mission key carries the message number ("val:7")
// and the key carries the message text. The stored value matters little to the tests, so it
// defaults to 1.
Bytes mmd(std::string_view missionKey, std::string_view key, std::uint32_t value = 1) {
  return test::mapDataAction(kMmdCacheFile, missionKey, key, value);
}

// Puts two actions into one block of one player, so that a single time slot carries several
// messages in a row.
Bytes join(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

/// A 1.26 game of three: Alice (slot 1), Bob (slot 2) and Carol (slot 4,
/// slot 3 closed), so that the map's numbers 0, 1 and 3 are slot positions,
/// not player ids. Alice and Bob both send the map's messages, out of their
/// numbering; an entry of another cache file goes between.
ReplayBuilder mmdFixture() {
  ReplayBuilder b;
  // Bob has player id 3 and Carol id 2, the reverse of their slot order, so code that mixed up ids
  // and slot positions would name the wrong player.
  b.version(26).build(6059).host(1, "Alice").player(3, "Bob").player(2, "Carol");
  b.slot({.playerId = 1, .team = 0, .colour = 0});
  b.slot({.playerId = 3, .team = 1, .colour = 1});
  // The closed slot has no player but still takes position 2, which moves Carol to position 3.
  b.slot({.playerId = 0, .status = 1, .team = 0, .colour = 2});
  b.slot({.playerId = 2, .team = 1, .colour = 3});
  b.startBlocks();
  // Each row becomes one time slot. The numbers val:0 to val:25 each stand for one message,
  // however many players send it, and the order of the numbers is the order of decoding. Val:3
  // thus arrives before val:2, and val:5 uses a variable that val:4 defines. Changing a row
  // changes the counts, times and values that the tests below expect.
  const std::vector<std::vector<test::ActionBlock>> slots = {
      {{1, mmd("val:0", "init version 1 1")}, {3, mmd("val:0", "init version 1 1")}},
      {{1, mmd("val:1", "init pid 0 Alice")}, {3, mmd("val:3", "init pid 3 Carol")}},
      {{1, mmd("val:2", "init pid 1 Bob")}, {3, mmd("val:1", "init pid 0 Alice")}},
      {{1, mmd("chk:2", "2", 12345)}},
      {{3, mmd("val:5", "VarP 0 kills += 3")}, {1, mmd("val:4", "DefVarP kills int high leaderboard")}},
      {{1, mmd("val:6", "DefVarP ratio real none none")}, {3, mmd("val:7", R"(DefVarP hero string none none)")}},
      {{1, test::mapDataAction("stats.x", "Data", "val:3", 1)}},
      {{1, mmd("val:8", "VarP 0 kills += 2")}, {3, mmd("val:9", "VarP 1 ratio = 0.5")}},
      {{1, mmd("val:10", "VarP 1 ratio += 1.25")}, {3, mmd("val:11", R"(VarP 3 hero = "Blade\ Master")")}},
      {{1, mmd("val:12", R"(DefEvent kill 2 killer victim {0}\ killed\ {1})")}},
      {{1, mmd("val:13", "Event kill Alice Bob")}, {3, mmd("val:13", "Event kill Alice Bob")}},
      {{1, mmd("val:14", "FlagP 1 leaver")}, {3, mmd("val:15", "FlagP 1 loser")}},
      {{1, join(mmd("val:16", "FlagP 0 winner"), mmd("val:17", "FlagP 3 loser"))}},
      {{1, join(mmd("val:18", "Nonsense here"), mmd("val:19", "VarP x kills = 1"))}},
      {{1, join(mmd("val:20", "FlagP 0 1"), mmd("val:21", "VarP 0 kills = 99999999999999999999"))}},
      {{1, join(mmd("val:22", "Custom the end"), mmd("val:23", "Blank"))}},
      {{1, join(mmd("val:24", "Event kill"), mmd("val:25", "init"))}},
  };
  for (const auto& blocks : slots) {
    // One second per row, so the row's position gives the event's time: the kill event stands in
    // the eleventh row and is expected at 11000 ms.
    b.timeSlot(1000, blocks);
  }
  b.leave(0x01, 3, 0x07, 1).leave(0x01, 2, 0x07, 1).leave(0x0C, 1, 0x09, 2);
  return b;
}

// Gives each test its own replay file and an empty log, and keeps the loaded replay alive until
// the test is over.
class MmdReplay : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = test::perTestReplayPath("tessa_mmd");
    clearlog();
  }
  void TearDown() override {
    // The overload with an error code does not throw, so a file that cannot be removed does not
    // turn a passed test into a failed one.
    std::error_code ignored;
    fs::remove(path_, ignored);
    clearlog();
  }
  // The fixture owns the replay and hands out a reference. A second call in the same test replaces
  // it, which leaves earlier references, and pointers taken from them, dangling.
  TReplay& load(const ReplayBuilder& builder) {
    builder.save(path_);
    ReplayOptions options;
    options.actionDefinitions = &test::shippedActionDefinitions();
    replay_ = TReplay::load(path_.string(), options);
    return *replay_;
  }

  fs::path path_;
  std::unique_ptr<TReplay> replay_;
};

TEST_F(MmdReplay, MessagesOfAllSendersDecodeInTheirOrder) {
  TReplay& replay = load(mmdFixture());
  // Copied right after the load, so the text checked at the end comes from decoding and not from
  // the lookups in between.
  const std::string log = getLog();
  const MmdStats& s = replay.mmd();
  EXPECT_EQ(s.version, 1);
  // The one "chk:2" entry. It is counted apart and is not among the messages.
  EXPECT_EQ(s.checksums, 1U);
  EXPECT_EQ(s.duplicates, 3U);  // val:0, val:1, val:13 twice
  // Val:0 to val:25, with repeats counted once. The entry in "stats.x" is left out, and the
  // refused messages are included.
  EXPECT_EQ(s.messages, 26U);
  // Val:18 (unknown kind), val:19 (player "x" is no number), val:20 ("1" is no flag), val:21
  // (number too large), val:24 (event without its two arguments) and val:25 (bare "init").
  // "Custom" and "Blank" are accepted kinds.
  EXPECT_EQ(s.rejected, 6U);
  ASSERT_EQ(s.variables.size(), 3U);
  ASSERT_EQ(s.players.size(), 3U);

  // The map's numbers are slot positions: 3 is Carol in the fourth slot.
  const TPlayer* alice = replay.mmdPlayer(0);
  const TPlayer* bob = replay.mmdPlayer(1);
  const TPlayer* carol = replay.mmdPlayer(3);
  ASSERT_NE(alice, nullptr);
  ASSERT_NE(bob, nullptr);
  ASSERT_NE(carol, nullptr);
  EXPECT_EQ(alice->getName(), "Alice");
  EXPECT_EQ(bob->getName(), "Bob");
  EXPECT_EQ(bob->PlayerId, 3);
  EXPECT_EQ(carol->getName(), "Carol");
  EXPECT_EQ(carol->PlayerId, 2);
  // Position 2 is the closed slot, so there is no player to return.
  EXPECT_EQ(replay.mmdPlayer(2), nullptr);

  // "+= 3" came before its variable's definition, but is numbered after it.
  EXPECT_EQ(s.player(0)->value(0)->integer, 5);
  // Val:9 sets 0.5 and val:10 adds 1.25. Applied the other way round, the assignment would discard
  // the addition and leave 0.5.
  EXPECT_DOUBLE_EQ(s.player(1)->value(1)->real, 1.75);
  EXPECT_EQ(s.player(3)->value(2)->text, "Blade Master");
  EXPECT_EQ(s.player(0)->result(), MmdFlag::Winner);
  // Flags stay in the order of their messages: val:14 leaver, then val:15 loser.
  EXPECT_EQ(s.player(1)->flags, (std::vector<MmdFlag>{MmdFlag::Leaver, MmdFlag::Loser}));
  ASSERT_EQ(s.events.size(), 1U);
  // The definition's format "{0} killed {1}" is filled with the event's arguments, so {0} is Alice
  // and {1} is Bob.
  EXPECT_EQ(s.events[0].text, "Alice killed Bob");
  EXPECT_EQ(s.events[0].time, 11000);

  // The first few refused messages are logged, then one count.
  EXPECT_NE(log.find("W3MMD message not understood (unknown kind): Nonsense here"), std::string::npos) << log;
  // Six messages are refused and one is left for the count, so five get a line of their own.
  EXPECT_NE(log.find("W3MMD: 1 more messages not understood"), std::string::npos) << log;
}

TEST_F(MmdReplay, ReportSectionNamesEachPlayer) {
  TReplay& replay = load(mmdFixture());
  const std::unique_ptr<TSimpleXML> tree = buildXMLReport(replay, {false, true}, kGenDate);
  // Text and tree come from two separate calls and must agree. The tree's string is converted
  // first, because the text is already in the report's encoding.
  EXPECT_EQ(buildXMLReportText(replay, {false, true}, kGenDate), toReportEncoding(tree->toString(0)));
  const TSimpleXML* section = at(tree.get(), "W3MMD");
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(valueAt(section, "Version"), "1");
  EXPECT_EQ(valueAt(section, "MinVersion"), "1");
  EXPECT_EQ(valueAt(section, "Messages"), "26");
  EXPECT_EQ(valueAt(section, "NotUnderstood"), "6");
  const std::vector<const TSimpleXML*> variables = children(at(section, "VariableList"));
  ASSERT_EQ(variables.size(), 3U);
  EXPECT_EQ(valueAt(variables[0], "Name"), "kills");
  EXPECT_EQ(valueAt(variables[0], "Type"), "int");
  EXPECT_EQ(valueAt(variables[0], "Goal"), "high");
  EXPECT_EQ(valueAt(variables[0], "Suggestion"), "leaderboard");

  const std::vector<const TSimpleXML*> players = children(at(section, "PlayerList"));
  ASSERT_EQ(players.size(), 3U);
  struct Expected {
    std::string pid, playerId, name, result, flags, values;
  };
  // Pid is the map's number and PlayerId the id in the replay, which differ for all three. Bob's
  // result is "loser" although "leaver" was flagged first: leaving is a flag, not a result.
  const std::vector<Expected> expected = {
      {"0", "1", "Alice", "winner", "winner", "kills=5"},
      {"1", "3", "Bob", "loser", "leaver loser", "ratio=1.75"},
      {"3", "2", "Carol", "loser", "loser", "hero=Blade Master"},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const TSimpleXML* p = players[i];
    EXPECT_EQ(valueAt(p, "Pid"), expected[i].pid);
    EXPECT_EQ(valueAt(p, "PlayerId"), expected[i].playerId);
    EXPECT_EQ(valueAt(p, "PlayerName"), expected[i].name);
    EXPECT_EQ(valueAt(p, "MapPlayerName"), expected[i].name);
    EXPECT_EQ(valueAt(p, "Result"), expected[i].result);
    std::string flags;
    for (const TSimpleXML* f : children(at(p, "FlagList"))) {
      // Joined in document order, so the comparison also checks the order of the flags.
      flags += (flags.empty() ? "" : " ") + f->getString();
    }
    EXPECT_EQ(flags, expected[i].flags);
    std::string values;
    for (const TSimpleXML* v : children(at(p, "VariableList"))) {
      // No separator is needed, as each player is expected to have one value. A variable that was
      // defined but not set for the player would lengthen the string and fail the check.
      values += valueAt(v, "Name") + "=" + valueAt(v, "Value");
    }
    EXPECT_EQ(values, expected[i].values);
  }
  const std::vector<const TSimpleXML*> events = children(at(section, "EventList"));
  ASSERT_EQ(events.size(), 1U);
  // The report shows minutes and seconds: 11000 ms becomes 00:11.
  EXPECT_EQ(valueAt(events[0], "Time"), "00:11");
  EXPECT_EQ(valueAt(events[0], "Name"), "kill");
  EXPECT_EQ(valueAt(events[0], "Text"), "Alice killed Bob");
  EXPECT_EQ(children(at(events[0], "ArgumentList")).size(), 2U);
  // A path with slashes descends through nested elements. The kind word "Custom" is not part of
  // the text.
  EXPECT_EQ(valueAt(section, "CustomList/Custom/Text"), "the end");
}

TEST_F(MmdReplay, NoSectionWithoutMessages) {
  TReplay& replay = load(test::meleeDemoGame(5));
  EXPECT_TRUE(replay.mmd().empty());
  const std::unique_ptr<TSimpleXML> tree = buildXMLReport(replay, {false, true}, kGenDate);
  // A replay without messages gets no element at all, not an empty one; the next check asks the
  // same of the text.
  EXPECT_EQ(at(tree.get(), "W3MMD"), nullptr);
  EXPECT_EQ(buildXMLReportText(replay, {false, true}, kGenDate).find("W3MMD"), std::string::npos);
}

// The file name has to match exactly: a longer name, one in other letter case and a shorter one
// are all ignored. The messages themselves are of a form the fixture's game accepts, so the name
// alone makes the difference.
TEST_F(MmdReplay, OnlyTheMmdCacheFileCounts) {
  ReplayBuilder b;
  b.version(26).build(6059).host(1, "Alice").player(2, "Bob");
  b.slot({.playerId = 1}).slot({.playerId = 2, .team = 1, .colour = 1});
  b.startBlocks();
  b.timeSlot(100, {{1, test::mapDataAction("MMD.Dat2", "val:0", "FlagP 0 winner", 1)}});
  b.timeSlot(100, {{2, test::mapDataAction("mmd.dat", "val:1", "FlagP 1 winner", 1)}});
  b.timeSlot(100, {{1, test::mapDataAction("MMD", "val:2", "FlagP 0 winner", 1)}});
  b.leave(0x01, 2, 0x07, 1).leave(0x0C, 1, 0x09, 2);
  TReplay& replay = load(b);
  EXPECT_TRUE(replay.mmd().empty());
  // Position 0 does hold Alice here, but a map number leads to a player only when the replay has
  // messages.
  EXPECT_EQ(replay.mmdPlayer(0), nullptr);
}

// ---- the shared real replays ---------------------------------------------------------------

struct RealCase {
  const char* file;
  std::map<std::string, std::string> results;  // player name -> result ("" none)
  std::map<std::string, std::string> values;   // "player/variable" -> value
  // Cases that leave this out expect no events, which the test checks as an exact count.
  std::uint32_t events = 0;
};

// GoogleTest finds this by argument-dependent lookup and shows the file name as the parameter, in
// place of a dump of the struct.
void PrintTo(const RealCase& c, std::ostream* os) { *os << c.file; }

class MmdRealReplays : public ::testing::TestWithParam<RealCase> {};

TEST_P(MmdRealReplays, ResultsAndValuesPerPlayer) {
  TESSA_REQUIRE_SHARED_REPLAYS();
  const RealCase& c = GetParam();
  const test::ReplaySource* source = test::findReplay(c.file);
  ASSERT_NE(source, nullptr) << c.file << " is not in the replay list";
  ReplayOptions options;
  options.actionDefinitions = &test::shippedActionDefinitions();
  const std::unique_ptr<TReplay> replay = TReplay::load(source->path().string(), options);
  // Drops the lines of the load; this test checks the decoded statistics and not the log.
  clearlog();
  const MmdStats& s = replay->mmd();
  ASSERT_FALSE(s.empty());

  std::map<std::string, std::string> results;
  std::map<std::string, std::string> values;
  for (const MmdPlayer& p : s.players) {
    const TPlayer* player = replay->mmdPlayer(p.pid);
    // The map counts slots from 0, the failure text from 1.
    ASSERT_NE(player, nullptr) << "no player in slot " << p.pid + 1;
    // Both maps are keyed by name, so a replay used here needs distinct player names; with two
    // alike, the later entry would overwrite the earlier.
    const std::string name = player->getName();
    const std::optional<MmdFlag> result = p.result();
    // An empty string stands for "no result", so a player without one still has an entry and is
    // not confused with a missing player.
    results[name] = result ? std::string(mmdFlagText(*result)) : std::string();
    for (const MmdValue& v : p.values) {
      // A value stores the index of its variable, not the name. Names may contain spaces, as in
      // "Game Mode Round 1".
      values[name + "/" + s.variables[v.variable].name] = v.toText();
    }
  }
  // Compared as a whole: each player the map registered must be listed in the case, with nobody
  // extra.
  EXPECT_EQ(results, c.results);
  // Values are checked one way only. A case lists a few samples, and further values in the replay
  // do not fail it.
  for (const auto& [key, value] : c.values) {
    const auto found = values.find(key);
    ASSERT_NE(found, values.end()) << key;
    EXPECT_EQ(found->second, value) << key;
  }
  EXPECT_EQ(s.events.size(), c.events);
  // The report's text and tree agree on the section.
  const std::unique_ptr<TSimpleXML> tree = buildXMLReport(*replay, {false, false}, kGenDate);
  EXPECT_EQ(buildXMLReportText(*replay, {false, false}, kGenDate), toReportEncoding(tree->toString(0)));
  // Players without a result or values must appear in the report as well, so the counts are equal.
  EXPECT_EQ(children(at(tree.get(), "W3MMD/PlayerList")).size(), s.players.size());
}

// The ladder maps flag both players winners at the start, then the loser a
// loser; they also send "FlagP N 0" and "FlagP N 1", which are no flags.
const std::vector<RealCase> kRealCases = {
    {"PBug90__w3gjs/standard_126.w3g", {{"u2.sok", "winner"}, {"Happy_", "loser"}}, {}},
    {"PBug90__w3gjs/standard_129_obs.w3g", {{"Stormhoof", "winner"}, {"S.o.K.o.L", "loser"}}, {}},
    {"PBug90__w3gphp/3.w3g", {{"skhot", "winner"}, {"FRA[Ze1Ko", "loser"}}, {}},
    {"tofik-mamishov__w3bigdata-parser/w3replayTestFile.w3g", {{"ZEIKOOO", "winner"}, {"adoveov", "loser"}}, {}},
    {"tofik-mamishov__w3bigdata-parser/long.w3g", {{"gogozfans", "winner"}, {"PeruHunteR", "loser"}}, {}},
    // An observer in the second slot is flagged a loser too.
    {"dd-ta__w3g-parser/replay_10000.w3g",
     {{"20150828", "winner"}, {"x3-DemoN", "loser"}, {"JUSTANOTHERORC", "loser"}},
     {}},
    {"PBug90__w3gjs/reforged_metadata_ghostplayer.w3g",
     {{"Tallah#2192", ""},
      {"RaNgeR#2873", ""},
      {"Banjo#12494", ""},
      {"second536#1404", ""},
      {"TrencH#11363", ""},
      {"Gravedigger#11445", ""},
      {"Ziggs#11403", ""},
      {"Enclop#21668", ""},
      {"BunsInHotDog#1757", ""},
      {"Niko#25549", ""}},
     {{"second536#1404/goals", "3"},
      {"Banjo#12494/hero", "Sir Real Punts"},
      {"Gravedigger#11445/team", "1"},
      {"TrencH#11363/observing", "1"}},
     34},
    {"Carterj3__w3g-info/11151801.w3g",
     {{"Turbilev", "loser"},
      {"420p00p69", "loser"},
      {"thewqlf", "loser"},
      {"Pancake_Policy", "loser"},
      {"supermegagood", "loser"},
      {"TNFox", "loser"},
      {"Islandofweed", "loser"},
      {"Balt", "loser"},
      {"VICE_85", "loser"},
      {"KingVas", "loser"},
      {"BeRt4eVeR", "winner"}},
     {}},
    {"Carterj3__w3g-info/11379705.w3g",
     {{"CaosGKL", "loser"},
      {"TPRComrade", "loser"},
      {"lordfrig", "loser"},
      {"grantula", "loser"},
      {"fghadfgasdgasfa", "loser"},
      {"tumeg", "loser"},
      {"Balt", "loser"},
      {"Hddie", "loser"},
      {"TheBrit", "loser"},
      {"Mcshaggin22", "loser"},
      {"HellaBoosted", "winner"}},
     {}},
    {"TheLazzoro__W3G-NET/LastReplay (1).w3g",
     {{"Chrilly#21875", ""},
      {"Cleverclark#2651", ""},
      {"DuckinFustin#11422", ""},
      {"Grosik#21419", ""},
      {"TheRealYnot#1893", ""},
      {"Cyuh#2607", ""}},
     {{"Cleverclark#2651/score", "1360"}, {"Cyuh#2607/score", "1268"}}},
    {"TheLazzoro__W3G-NET/DS MIXED 501. gogo.w3g",
     {{"GunsLee#2139", ""},
      {"Palomba#11763", ""},
      {"Rapider#2566", ""},
      {"Simplist#21229", ""},
      {"Tris0r#2112", ""},
      {"MSD9191#1634", ""}},
     {{"GunsLee#2139/score", "542"}, {"Rapider#2566/score", "660"}, {"MSD9191#1634/Game Mode Round 1", "Mixed"}}},
    {"stasrusnak__warcraft3_replay_parser/1.w3g",
     {{"D_A_R_T_H_L_O_L", "winner"},
      {"Serg__784", "winner"},
      {"Voevaka", "winner"},
      {"drakeflin", "winner"},
      {"Deceit", "loser"},
      {"HARKOMAH", "loser"},
      {"evgenelovo", "loser"},
      {"Crui", "loser"}},
     {}},
};

// Test names may hold only letters, digits and underscores, while the file names contain slashes,
// dots and spaces, so testNameFor has to turn each into a valid and distinct name.
INSTANTIATE_TEST_SUITE_P(Shared, MmdRealReplays, ::testing::ValuesIn(kRealCases),
                         [](const auto& param) { return test::testNameFor(param.param.file); });

// Has a suite name of its own because GoogleTest does not let a plain TEST share a suite with the
// fixture's TEST_P tests.
TEST(MmdRealReplaysFlags, LoserAndLeaverBothKept) {
  TESSA_REQUIRE_SHARED_REPLAYS();
  const test::ReplaySource* source = test::findReplay("stasrusnak__warcraft3_replay_parser/1.w3g");
  ASSERT_NE(source, nullptr);
  ReplayOptions options;
  options.actionDefinitions = &test::shippedActionDefinitions();
  const std::unique_ptr<TReplay> replay = TReplay::load(source->path().string(), options);
  clearlog();
  const MmdStats& s = replay->mmd();
  // Fatal, since the checks below dereference what player number 6 leads to.
  ASSERT_NE(s.player(6), nullptr);
  EXPECT_EQ(replay->mmdPlayer(6)->getName(), "evgenelovo");
  // Here the loser flag came first and the leaver flag second, the reverse of Bob's in the built
  // game, and the later flag does not displace the earlier one.
  EXPECT_EQ(s.player(6)->flags, (std::vector<MmdFlag>{MmdFlag::Loser, MmdFlag::Leaver}));
  EXPECT_EQ(s.player(5)->flags, (std::vector<MmdFlag>{MmdFlag::Loser, MmdFlag::Leaver}));
  // Each message of this replay is understood, so no flag is missing from the lists above because
  // its message was refused.
  EXPECT_EQ(s.rejected, 0U);
}

}  // namespace
}  // namespace tessa::engine
