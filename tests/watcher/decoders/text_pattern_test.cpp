#include "watcher/decoders/text_pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tessa::watch {
namespace {

constexpr const char* kWanted = "(dota)|(6\\.38b)|(\\-ar)|(\\-ap)|(\\x20ap)|(\\x20ar)";
constexpr const char* kGameName = "(gn\\:)(.*)";

struct MatchCase {
  const char* name;
  const char* expression;
  const char* text;
  bool matches;
  std::size_t group;
  const char* groupText;
};

class TextPatternMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(TextPatternMatchTest, MatchesAnywhereIgnoringCase) {
  const MatchCase& c = GetParam();
  TTextPattern pattern(c.expression);
  ASSERT_TRUE(pattern.compiled()) << pattern.error();
  EXPECT_EQ(pattern.matches(c.text), c.matches);
  EXPECT_EQ(pattern.group(c.group), c.groupText);
}

INSTANTIATE_TEST_SUITE_P(
    Expressions, TextPatternMatchTest,
    ::testing::Values(MatchCase{"EscapedColonSecondGroup", kGameName, "next up GN: dota -ap 5v5", true, 2,
                                " dota -ap 5v5"},
                      MatchCase{"WholeMatch", kGameName, "xx gn:abc", true, 0, "gn:abc"},
                      MatchCase{"FirstGroup", kGameName, "gn:abc", true, 1, "gn:"},
                      MatchCase{"NoMatchNoGroup", kGameName, "game name: abc", false, 2, ""},
                      MatchCase{"GroupBeyondTheExpression", kGameName, "gn:abc", true, 7, ""},
                      MatchCase{"AlternationFindsTheDash", kWanted, "Pro games -AP only", true, 4, "-AP"},
                      MatchCase{"GroupsNotTakingPartAreEmpty", kWanted, "Pro games -AP only", true, 1, ""},
                      MatchCase{"HexEscapeIsABlank", kWanted, "all ar", true, 6, " ar"},
                      MatchCase{"DotIsEscaped", kWanted, "6x38b", false, 0, ""},
                      MatchCase{"CaseIgnored", kWanted, "DOTA", true, 1, "DOTA"},
                      MatchCase{"EmptyTextMatchesNothingWanted", kWanted, "", false, 0, ""}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(TextPatternTest, AnExpressionThatDoesNotCompileMatchesNothingAndSaysWhy) {
  for (const char* bad : {"(gn:", "[a-", "a{2,1}", "*x"}) {
    TTextPattern pattern(bad);
    EXPECT_FALSE(pattern.compiled()) << bad;
    EXPECT_FALSE(pattern.error().empty()) << bad;
    EXPECT_NE(pattern.error().find("offset"), std::string::npos) << pattern.error();
    EXPECT_EQ(pattern.expression(), bad);
    EXPECT_FALSE(pattern.matches(bad));
    EXPECT_EQ(pattern.group(0), "");
  }
}

TEST(TextPatternTest, NoExpressionAndAnEmptyOneMatchNothing) {
  TTextPattern none;
  EXPECT_TRUE(none.compiled());
  EXPECT_FALSE(none.matches("anything"));
  TTextPattern empty("");
  EXPECT_TRUE(empty.compiled());
  EXPECT_FALSE(empty.matches("anything"));
}

TEST(TextPatternTest, GroupsAreOfTheLastMatchOnly) {
  TTextPattern pattern(kGameName);
  ASSERT_TRUE(pattern.matches("gn:first"));
  std::string text = "gn:second";
  ASSERT_TRUE(pattern.matches(text));
  text = "overwritten";  // the groups do not point into the caller's text
  EXPECT_EQ(pattern.group(2), "second");
  EXPECT_FALSE(pattern.matches("nothing here"));
  EXPECT_EQ(pattern.group(2), "");
}

TEST(TextPatternTest, AMovedPatternKeepsItsExpressionAndGroups) {
  TTextPattern pattern(kGameName);
  ASSERT_TRUE(pattern.matches("gn:moved"));
  TTextPattern moved(std::move(pattern));
  EXPECT_EQ(moved.group(2), "moved");
  // What is left behind answers safely.
  EXPECT_EQ(pattern.group(2), "");        // NOLINT(bugprone-use-after-move)
  EXPECT_FALSE(pattern.matches("gn:x"));  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(moved.matches("GN:again"));
  EXPECT_EQ(moved.group(2), "again");
  TTextPattern assigned;
  assigned = std::move(moved);
  EXPECT_EQ(assigned.expression(), kGameName);
  EXPECT_TRUE(assigned.matches("gn:x"));
}

TEST(TextPatternTest, ACatastrophicExpressionGivesUpAsNoMatch) {
  // Nested repeats on a text that almost matches: exponential backtracking
  // without the limit.
  TTextPattern pattern("^(a+)+$");
  ASSERT_TRUE(pattern.compiled());
  const std::string text = std::string(40, 'a') + "!";
  EXPECT_FALSE(pattern.matches(text));
  EXPECT_EQ(pattern.group(1), "");
  // The pattern is still usable afterwards.
  EXPECT_TRUE(pattern.matches("aaaa"));
  EXPECT_EQ(pattern.group(1), "aaaa");
}

}  // namespace
}  // namespace tessa::watch
