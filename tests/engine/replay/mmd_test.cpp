// The W3MMD decoder: how message texts are cut into words, every message
// kind, operations on values, flags, events and their formats, messages the
// decoder refuses, the message numbering across senders, and the bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/replay/w3g_mmd.h"

namespace tessa::engine {
namespace {

/// The decoded result as one line of text, so that a table can hold it:
/// "version=MIN/CUR vars=[...] players=[pid:name{flags}(var=value,...)]
/// events=[time name 'text']".
std::string describe(const MmdStats& s) {
  std::string text;
  if (s.version) {
    text += "version=" + std::to_string(s.minimumVersion.value_or(-1)) + "/" + std::to_string(*s.version) + " ";
  }
  text += "vars=[";
  for (const MmdVariable& v : s.variables) {
    text += v.name + ":" + std::string(mmdTypeText(v.type)) + ":" + std::string(mmdGoalText(v.goal)) + ":" +
            std::string(mmdSuggestionText(v.suggestion)) + " ";
  }
  text += "] players=[";
  for (const MmdPlayer& p : s.players) {
    text += std::to_string(p.pid) + ":" + p.name + "{";
    for (const MmdFlag f : p.flags) {
      text += std::string(mmdFlagText(f)) + " ";
    }
    text += "}(";
    for (const MmdValue& v : p.values) {
      text += s.variables[v.variable].name + "=" + v.toText() + " ";
    }
    text += ") ";
  }
  text += "] events=[";
  for (const MmdEvent& e : s.events) {
    text += std::to_string(e.time) + " " + e.name + " '" + e.text + "' ";
  }
  text += "]";
  if (!s.custom.empty()) {
    text += " custom=[";
    for (const MmdCustom& c : s.custom) {
      text += c.text + "|";
    }
    text += "]";
  }
  return text;
}

MmdStats decode(const std::vector<std::string>& messages) {
  MmdDecoder decoder;
  std::int32_t time = 0;
  for (const std::string& m : messages) {
    decoder.message(time, m);
    time += 1000;
  }
  return decoder.stats();
}

// ---- words --------------------------------------------------------------------------

struct WordsCase {
  const char* name;
  std::string_view text;
  std::optional<std::vector<std::string>> words;
};

class MmdWords : public ::testing::TestWithParam<WordsCase> {};

TEST_P(MmdWords, SplitAsTheConventionEscapes) { EXPECT_EQ(splitMmdWords(GetParam().text), GetParam().words); }

INSTANTIATE_TEST_SUITE_P(
    Cases, MmdWords,
    ::testing::Values(
        WordsCase{"Plain", "FlagP 0 winner", std::vector<std::string>{"FlagP", "0", "winner"}},
        WordsCase{"SeveralBlanks", "  FlagP   0 winner ", std::vector<std::string>{"FlagP", "0", "winner"}},
        WordsCase{"EscapedBlank", R"(DefVarP Round\ 1 int)", std::vector<std::string>{"DefVarP", "Round 1", "int"}},
        WordsCase{"EscapedBackslash", R"(a\\b c)", std::vector<std::string>{"a\\b", "c"}},
        WordsCase{"EscapedQuote", R"(say \"hi\")", std::vector<std::string>{"say", "\"hi\""}},
        WordsCase{"Quoted", R"(VarP 0 hero = "Oak King")",
                  std::vector<std::string>{"VarP", "0", "hero", "=", "Oak King"}},
        WordsCase{"QuotedWithEscapes", R"(x "a\ b\"c\\")", std::vector<std::string>{"x", "a b\"c\\"}},
        WordsCase{"EmptyQuoted", R"(x "")", std::vector<std::string>{"x", ""}},
        WordsCase{"Empty", "", std::vector<std::string>{}}, WordsCase{"EscapeOfNothing", "abc\\", std::nullopt},
        WordsCase{"OpenQuote", R"(x "abc)", std::nullopt},
        WordsCase{"GluedToClosingQuote", R"(x "abc"d)", std::nullopt}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(MmdWordsBound, AtMostTheBoundOfWords) {
  std::string text;
  for (std::size_t i = 0; i < kMmdMaxWords; ++i) {
    text += "w ";
  }
  EXPECT_EQ(splitMmdWords(text)->size(), kMmdMaxWords);
  EXPECT_EQ(splitMmdWords(text + "w"), std::nullopt);
}

// ---- messages that are understood ---------------------------------------------------

struct MessagesCase {
  const char* name;
  std::vector<std::string> messages;
  std::string expected;  // describe()
};

class MmdMessages : public ::testing::TestWithParam<MessagesCase> {};

TEST_P(MmdMessages, DecodeToTheirMeaning) {
  const MmdStats stats = decode(GetParam().messages);
  EXPECT_EQ(describe(stats), GetParam().expected);
  EXPECT_EQ(stats.rejected, 0U) << (stats.problems.empty() ? "" : stats.problems.front());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MmdMessages,
    ::testing::Values(
        MessagesCase{"InitVersion", {"init version 1 2"}, "version=1/2 vars=[] players=[] events=[]"},
        MessagesCase{"InitPid",
                     {"init pid 8 u2.sok", R"(init pid 2 Big\ Bob)"},
                     "vars=[] players=[2:Big Bob{}() 8:u2.sok{}() ] events=[]"},
        MessagesCase{
            "InitPidRenames", {"init pid 3 first", "init pid 3 second"}, "vars=[] players=[3:second{}() ] events=[]"},
        MessagesCase{"DefVarP",
                     {"DefVarP score int high leaderboard", "DefVarP time real low track",
                      R"(DefVarP Game\ Mode string none none)"},
                     "vars=[score:int:high:leaderboard time:real:low:track Game Mode:string:none:none ] players=[] "
                     "events=[]"},
        MessagesCase{"IntOperationsInOrder",
                     {"DefVarP kills int high none", "VarP 0 kills += 5", "VarP 0 kills -= 2", "VarP 0 kills += 10",
                      "VarP 1 kills -= 3", "VarP 1 kills = 7"},
                     "vars=[kills:int:high:none ] players=[0:{}(kills=13 ) 1:{}(kills=7 ) ] events=[]"},
        MessagesCase{"NegativeInt",
                     {"DefVarP net int none none", "VarP 0 net = -5", "VarP 0 net -= -1"},
                     "vars=[net:int:none:none ] players=[0:{}(net=-4 ) ] events=[]"},
        MessagesCase{
            "RealOperations",
            {"DefVarP ratio real none none", "VarP 4 ratio += 1.5", "VarP 4 ratio += 0.25", "VarP 4 ratio -= 2"},
            "vars=[ratio:real:none:none ] players=[4:{}(ratio=-0.25 ) ] events=[]"},
        MessagesCase{"RealSetWithExponent",
                     {"DefVarP r real none none", "VarP 0 r = 2e3"},
                     "vars=[r:real:none:none ] players=[0:{}(r=2000 ) ] events=[]"},
        MessagesCase{
            "StringQuotedAndEscaped",
            {"DefVarP hero string none none", R"(VarP 6 hero = "Doctrinal\ Cake")", R"(VarP 7 hero = Szura\ Coh)"},
            "vars=[hero:string:none:none ] players=[6:{}(hero=Doctrinal Cake ) 7:{}(hero=Szura Coh ) ] "
            "events=[]"},
        MessagesCase{"StringReplaced",
                     {"DefVarP team string none none", "VarP 0 team = a", "VarP 0 team = b"},
                     "vars=[team:string:none:none ] players=[0:{}(team=b ) ] events=[]"},
        MessagesCase{"FlagList",
                     {"FlagP 5 leaver", "FlagP 5 loser", "FlagP 5 leaver", "FlagP 2 winner", "FlagP 3 drawer",
                      "FlagP 4 practicing"},
                     "vars=[] players=[2:{winner }() 3:{drawer }() 4:{practicing }() 5:{leaver loser }() ] events=[]"},
        MessagesCase{"EventWithFormat",
                     {"DefEvent kill 2 killer victim {0}\\ killed\\ {1}", "Event kill Alice Bob"},
                     "vars=[] players=[] events=[1000 kill 'Alice killed Bob' ]"},
        MessagesCase{"EventWithoutArguments",
                     {"DefEvent start 0 Started", "Event start"},
                     "vars=[] players=[] events=[1000 start 'Started' ]"},
        MessagesCase{"EventFormatRepeatsAndKeepsUnknownPlaceholders",
                     {R"(DefEvent x 1 who "{0}/{0} {1} {a} {")", "Event x Z"},
                     "vars=[] players=[] events=[1000 x 'Z/Z {1} {a} {' ]"},
        MessagesCase{"BlankAndCustom",
                     {"Blank", "Custom anything goes here"},
                     "vars=[] players=[] events=[] custom=[anything goes here|]"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(MmdValues, ResultIsTheLastOfWinnerLoserAndDrawer) {
  const MmdStats stats = decode(
      {"FlagP 0 winner", "FlagP 0 leaver", "FlagP 0 loser", "FlagP 1 leaver", "FlagP 2 loser", "FlagP 2 winner"});
  ASSERT_EQ(stats.players.size(), 3U);
  EXPECT_EQ(stats.player(0)->result(), MmdFlag::Loser);
  EXPECT_EQ(stats.player(1)->result(), std::nullopt);
  EXPECT_EQ(stats.player(2)->result(), MmdFlag::Winner);
  EXPECT_TRUE(stats.player(1)->hasFlag(MmdFlag::Leaver));
  EXPECT_EQ(stats.player(9), nullptr);
}

// ---- messages that are refused ------------------------------------------------------

struct RefusedCase {
  const char* name;
  std::string message;
  std::string_view reason;  // part of the problem line
};

class MmdRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(MmdRefused, CountedAndLoggedNeverApplied) {
  MmdDecoder decoder;
  decoder.message(0, "DefVarP score int high none");
  decoder.message(0, "DefVarP name string none none");
  decoder.message(0, "DefEvent kill 2 a b {0}{1}");
  decoder.message(0, GetParam().message);
  const MmdStats& stats = decoder.stats();
  EXPECT_EQ(stats.rejected, 1U);
  ASSERT_EQ(stats.problems.size(), 1U);
  EXPECT_NE(stats.problems[0].find(GetParam().reason), std::string::npos) << stats.problems[0];
  EXPECT_TRUE(stats.players.empty() || stats.players[0].values.empty());
  EXPECT_TRUE(stats.events.empty());
  EXPECT_EQ(stats.variables.size(), 2U);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MmdRefused,
    ::testing::Values(RefusedCase{"Empty", "", "empty message"},
                      RefusedCase{"UnknownKind", "Score 1 2", "unknown kind"},
                      RefusedCase{"InitAlone", "init", "init without"},
                      RefusedCase{"UnknownInit", "init colour 1 red", "unknown init"},
                      RefusedCase{"InitVersionMissingWord", "init version 1", "two numbers"},
                      RefusedCase{"InitVersionNotNumeric", "init version one 1", "two numbers"},
                      RefusedCase{"InitPidMissingName", "init pid 3", "player number and a name"},
                      RefusedCase{"NonNumericPid", "init pid x Bob", "bad player number"},
                      RefusedCase{"NegativePid", "FlagP -1 winner", "bad player number"},
                      RefusedCase{"HugePid", "FlagP 99999999999999999999 winner", "bad player number"},
                      RefusedCase{"PidOutOfRange", "FlagP 256 winner", "bad player number"},
                      RefusedCase{"UnknownFlag", "FlagP 0 1", "unknown flag"},
                      RefusedCase{"FlagMissing", "FlagP 0", "player and a flag"},
                      RefusedCase{"DefVarMissingWord", "DefVarP x int high", "DefVarP needs"},
                      RefusedCase{"DefVarUnknownType", "DefVarP x bool high none", "unknown type"},
                      RefusedCase{"DefVarTwice", "DefVarP score int low none", "defined twice"},
                      RefusedCase{"VarUndefined", "VarP 0 deaths = 1", "not defined"},
                      RefusedCase{"VarMissingValue", "VarP 0 score =", "VarP needs"},
                      RefusedCase{"VarUnknownOperation", "VarP 0 score *= 2", "unknown operation"},
                      RefusedCase{"VarNotAnInteger", "VarP 0 score = 1.5", "not an integer"},
                      RefusedCase{"VarHugeInteger", "VarP 0 score = 99999999999999999999", "not an integer"},
                      RefusedCase{"VarStringAdded", "VarP 0 name += x", "only be set"},
                      RefusedCase{"DefEventBadCount", "DefEvent e x fmt", "bad argument count"},
                      RefusedCase{"DefEventHugeCount", "DefEvent e 4294967296 fmt", "bad argument count"},
                      RefusedCase{"DefEventNamesShort", "DefEvent e 2 a fmt", "do not match"},
                      RefusedCase{"EventUndefined", "Event death Bob", "not defined"},
                      RefusedCase{"EventWrongArgumentCount", "Event kill Alice", "does not match"},
                      RefusedCase{"OpenQuote", "VarP 0 name = \"abc", "unbalanced"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(MmdValues, OverflowIsRefusedAndTheValueKept) {
  MmdDecoder decoder;
  decoder.message(0, "DefVarP big int none none");
  decoder.message(0, "VarP 0 big = 9223372036854775807");
  decoder.message(0, "VarP 0 big += 1");
  decoder.message(0, "DefVarP r real none none");
  decoder.message(0, "VarP 0 r = 1e308");
  decoder.message(0, "VarP 0 r += 1e308");
  decoder.message(0, "VarP 0 r = nan");
  const MmdStats& stats = decoder.stats();
  EXPECT_EQ(stats.rejected, 3U);
  EXPECT_EQ(stats.player(0)->values[0].integer, INT64_MAX);
  EXPECT_EQ(stats.player(0)->values[1].real, 1e308);
}

TEST(MmdValues, FormatFillsPlaceholders) {
  EXPECT_EQ(formatMmdEvent("{1} after {0}", {"a", "b"}), "b after a");
  EXPECT_EQ(formatMmdEvent("{2}{-1}{}", {"a"}), "{2}{-1}{}");
  EXPECT_EQ(formatMmdEvent(std::string(3000, 'x'), {}).size(), kMmdMaxEventText);
}

// ---- the cache entries ----------------------------------------------------------------

TEST(MmdFeed, SameMessageFromSeveralSendersIsTakenOnce) {
  MmdDecoder decoder;
  decoder.feed(100, 2, "val:0", "DefVarP gold int high none", 5);
  decoder.feed(100, 2, "val:1", "VarP 0 gold += 10", 5);
  decoder.feed(120, 3, "val:1", "VarP 0 gold += 10", 5);  // the same message from another client
  decoder.feed(130, 3, "chk:1", "1", 77);
  // Ladder maps number different messages alike.
  decoder.feed(200, 2, "val:2", "FlagP 0 winner", 1);
  decoder.feed(300, 2, "val:2", "FlagP 0 loser", 1);
  decoder.finish();
  const MmdStats& stats = decoder.stats();
  EXPECT_EQ(stats.messages, 4U);
  EXPECT_EQ(stats.duplicates, 1U);
  EXPECT_EQ(stats.checksums, 1U);
  EXPECT_EQ(describe(stats), "vars=[gold:int:high:none ] players=[0:{winner loser }(gold=10 ) ] events=[]");
  EXPECT_EQ(stats.player(0)->result(), MmdFlag::Loser);
}

TEST(MmdFeed, MessagesApplyInTheOrderOfTheirNumbers) {
  // Each client sends its share of the messages: a value may come before
  // the definition of its variable.
  MmdDecoder decoder;
  decoder.feed(900, 4, "val:3", "VarP 1 gold = 4", 0);
  decoder.feed(800, 3, "val:2", "Event hit 1", 0);
  decoder.feed(100, 2, "val:0", "DefVarP gold int none none", 0);
  decoder.feed(100, 2, "val:1", "DefEvent hit 1 who {0}!", 0);
  decoder.feed(950, 2, "val:4", "VarP 1 gold += 1", 0);
  EXPECT_TRUE(decoder.stats().players.empty()) << "nothing is applied before finish";
  EXPECT_FALSE(decoder.empty());
  decoder.finish();
  EXPECT_EQ(describe(decoder.stats()), "vars=[gold:int:none:none ] players=[1:{}(gold=5 ) ] events=[800 hit '1!' ]");
  EXPECT_EQ(decoder.stats().rejected, 0U);
}

TEST(MmdFeed, BadMissionKeysAreRefused) {
  MmdDecoder decoder;
  decoder.feed(0, 1, "val:x", "FlagP 0 winner", 0);
  decoder.feed(0, 1, "val:", "FlagP 0 winner", 0);
  decoder.feed(0, 1, "val:99999999999", "FlagP 0 winner", 0);
  decoder.feed(0, 1, "stats", "FlagP 0 winner", 0);
  decoder.feed(0, 1, "val:1", std::string(kMmdMaxMessageText + 1, 'a'), 0);
  decoder.finish();
  EXPECT_EQ(decoder.stats().rejected, 5U);
  EXPECT_TRUE(decoder.stats().players.empty());
  EXPECT_FALSE(decoder.empty());
}

TEST(MmdFeed, NoEntryLeavesItEmpty) {
  MmdDecoder decoder;
  decoder.finish();
  EXPECT_TRUE(decoder.empty());
  EXPECT_TRUE(decoder.stats().empty());
}

// ---- bounds -------------------------------------------------------------------------

TEST(MmdBounds, ProblemLinesAreBoundedAndCounted) {
  MmdDecoder decoder;
  for (int i = 0; i < 100; ++i) {
    decoder.feed(i, 1, "val:" + std::to_string(i), "Nonsense " + std::to_string(i), 0);
  }
  decoder.finish();
  EXPECT_EQ(decoder.stats().rejected, 100U);
  EXPECT_EQ(decoder.stats().problems.size(), kMmdMaxProblems);
  EXPECT_NE(decoder.stats().problems[0].find("Nonsense 0"), std::string::npos);
}

TEST(MmdBounds, DefinitionsAndEventsStopAtTheirBounds) {
  MmdDecoder decoder;
  for (std::size_t i = 0; i < kMmdMaxVariables + 5; ++i) {
    decoder.message(0, "DefVarP v" + std::to_string(i) + " int none none");
  }
  decoder.message(0, "DefEvent e 0 x");
  for (std::size_t i = 0; i < kMmdMaxEvents + 5; ++i) {
    decoder.message(0, "Event e");
  }
  const MmdStats& stats = decoder.stats();
  EXPECT_EQ(stats.variables.size(), kMmdMaxVariables);
  EXPECT_EQ(stats.events.size(), kMmdMaxEvents);
  EXPECT_EQ(stats.dropped, 10U);
  EXPECT_EQ(stats.rejected, 0U);
}

TEST(MmdBounds, ValuesStopAtTheirBound) {
  MmdDecoder decoder;
  for (std::size_t i = 0; i < 100; ++i) {
    decoder.message(0, "DefVarP v" + std::to_string(i) + " int none none");
  }
  const std::size_t wanted = kMmdMaxValues + 50;
  for (std::size_t n = 0; n < wanted; ++n) {
    decoder.message(0, "VarP " + std::to_string(n / 100) + " v" + std::to_string(n % 100) + " = 1");
  }
  std::size_t kept = 0;
  for (const MmdPlayer& p : decoder.stats().players) {
    kept += p.values.size();
  }
  EXPECT_EQ(kept, kMmdMaxValues);
  EXPECT_EQ(decoder.stats().dropped, 50U);
}

TEST(MmdBounds, LongTextsAreCutOnCharacterBoundaries) {
  // "é" is two bytes: a cut in the middle of one backs off to its start.
  std::string name;
  for (std::size_t i = 0; i < kMmdMaxText; ++i) {
    name += "\xC3\xA9";
  }
  MmdDecoder decoder;
  decoder.message(0, "init pid 1 x" + name);
  const std::string& kept = decoder.stats().player(1)->name;
  EXPECT_EQ(kept.size(), kMmdMaxText - 1);
  EXPECT_EQ(kept.substr(0, 3), "x\xC3\xA9");
  EXPECT_EQ(static_cast<unsigned char>(kept.back()), 0xA9U);
}

}  // namespace
}  // namespace tessa::engine
