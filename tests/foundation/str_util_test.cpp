#include "foundation/str_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessa {
namespace {

namespace fs = std::filesystem;

// ---- time texts ------------------------------------------------------------------

struct TimeCase {
  std::uint32_t time;
  const char* expected;
};

TEST(TimeToStrMSTest, WritesMinutesAndSeconds) {
  const TimeCase cases[] = {
      {0, "00:00"},
      {999, "00:00"},  // milliseconds are cut, not rounded
      {65'000, "01:05"},
      {3'725'000, "62:05"},         // minutes are not limited to 59
      {6'000'000, "100:00"},        // and grow past two digits
      {3'932'159'999, "65535:59"},  // the last minute that fits
  };
  for (const TimeCase& c : cases) {
    EXPECT_EQ(TimeToStrMS(c.time), c.expected) << c.time;
  }
}

TEST(TimeToStrMSTest, RejectsTimesOfSixtyFiveThousandMinutesOrMore) {
  // 65,536 minutes, and every negative time read as unsigned.
  EXPECT_THROW((void)TimeToStrMS(3'932'160'000U), std::out_of_range);
  EXPECT_THROW((void)TimeToStrMS(static_cast<std::uint32_t>(-1)), std::out_of_range);
}

TEST(TimeToStrHMSTest, WritesHoursMinutesAndSeconds) {
  const TimeCase cases[] = {
      {0, "00:00:00"},
      {3'725'000, "01:02:05"},
      {3'599'999, "00:59:59"},
      {360'000'000, "100:00:00"},  // hours grow past two digits
      {0xFFFFFFFFU, "1193:02:47"},
  };
  for (const TimeCase& c : cases) {
    EXPECT_EQ(TimeToStrHMS(c.time), c.expected) << c.time;
  }
}

TEST(TimeToStrSTest, WritesWholeSeconds) {
  const TimeCase cases[] = {
      {0, "0s"},
      {1'999, "1s"},
      {75'000, "75s"},
      {0xFFFFFFFFU, "4294967s"},
  };
  for (const TimeCase& c : cases) {
    EXPECT_EQ(TimeToStrS(c.time), c.expected) << c.time;
  }
}

// ---- splitting and padding --------------------------------------------------------

TEST(StrCountTest, CountsSeparatorsAndKeepsEmptyPieces) {
  struct Case {
    const char* text;
    std::int32_t count;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"a,,b", 2, {"a", "", "b"}}, {"", 0, {""}}, {",", 1, {"", ""}}, {"abc", 0, {"abc"}}, {"a,b,", 2, {"a", "b", ""}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> pieces;
    EXPECT_EQ(StrCount(c.text, ',', &pieces), c.count) << c.text;
    EXPECT_EQ(pieces, c.pieces) << c.text;
    EXPECT_EQ(StrCount(c.text, ','), c.count) << c.text;  // without a list
  }
}

TEST(StrCountTest, AppendsToWhatTheListAlreadyHolds) {
  std::vector<std::string> pieces{"kept"};
  EXPECT_EQ(StrCount("x;y", ';', &pieces), 1);
  EXPECT_EQ(pieces, (std::vector<std::string>{"kept", "x", "y"}));
}

TEST(PadTest, PadCharPutsBytesInFront) {
  EXPECT_EQ(PadChar("7", '0', 2), "07");
  EXPECT_EQ(PadChar("", '0', 3), "000");
  EXPECT_EQ(PadChar("123", '0', 2), "123");  // never shortened
  EXPECT_EQ(PadChar("12", '0', 2), "12");
  EXPECT_EQ(PadChar("x", '0', 0), "x");
}

TEST(PadTest, LeadCharAppendsBytes) {
  EXPECT_EQ(LeadChar("ab", 4, ' '), "ab  ");
  EXPECT_EQ(LeadChar("", 2, '.'), "..");
  EXPECT_EQ(LeadChar("abcde", 4, ' '), "abcde");
}

TEST(InverseStrTest, ReversesBytes) {
  EXPECT_EQ(InverseStr("PX3W"), "W3XP");
  EXPECT_EQ(InverseStr(""), "");
  EXPECT_EQ(InverseStr("a"), "a");
  EXPECT_EQ(InverseStr(std::string("a\0b", 3)), std::string("b\0a", 3));
}

TEST(TrimBlanksTest, DropsBlanksAndControlBytesAtBothEnds) {
  EXPECT_EQ(trimBlanks(" \t\r\n a b \x01"), "a b");
  EXPECT_EQ(trimBlanks("   "), "");
  EXPECT_EQ(trimBlanks(""), "");
  EXPECT_EQ(trimBlanks("\xE9t\xE9"), "\xE9t\xE9");  // ANSI letters are not blanks
}

// ---- names from replays ------------------------------------------------------------------

TEST(Utf8Test, AcceptsWellFormedTextOnly) {
  struct Case {
    const char* what;
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"empty", "", true},
      {"ascii", "Player 1", true},
      {"two bytes", "caf\xC3\xA9", true},
      {"three bytes", "\xE2\x82\xAC", true},
      {"four bytes", "\xF0\x9F\x98\x80", true},
      {"highest code point", "\xF4\x8F\xBF\xBF", true},
      {"embedded zero", std::string("a\0b", 3), true},
      {"latin-1 byte", "caf\xE9", false},
      {"overlong two bytes", "\xC0\x80", false},
      {"overlong C1", "\xC1\xBF", false},
      {"overlong three bytes", "\xE0\x80\x80", false},
      {"overlong four bytes", "\xF0\x80\x80\x80", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"lead byte F5", "\xF5\x80\x80\x80", false},
      {"lone continuation", "\x80", false},
      {"cut at the end", "ab\xC3", false},
      {"cut three bytes", "\xE2\x82", false},
      {"continuation missing",
       "\xC3"
       "A",
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.what;
    if (c.valid) {
      EXPECT_EQ(convertFromUtf8(c.text), c.text) << c.what;
    }
  }
}

// Text that is not well-formed keeps every byte: the well-formed part as it
// is, each other byte as the single-byte character of its value.
TEST(Utf8Test, ConversionKeepsTheTextOfBadSequences) {
  struct Case {
    const char* what;
    std::string text;
    std::string converted;
  };
  const Case cases[] = {
      // "Мерз" cut inside its last character.
      {"Cyrillic cut inside a character", "\xD0\x9C\xD0\xB5\xD1\x80\xD0", "\xD0\x9C\xD0\xB5\xD1\x80\xC3\x90"},
      {"latin-1 byte", "caf\xE9", "caf\xC3\xA9"},
      {"cp1251 text", "\xC8\xE3\xF0\xE0", "\xC3\x88\xC3\xA3\xC3\xB0\xC3\xA0"},
      {"lone continuation", "\x80", "\xC2\x80"},
      {"overlong two bytes", "\xC0\x80", "\xC3\x80\xC2\x80"},
      {"surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
      {"continuation missing",
       "\xC3"
       "A",
       "\xC3\x83"
       "A"},
      {"good sequence after a bad byte", "\xFF\xE2\x82\xAC!", "\xC3\xBF\xE2\x82\xAC!"},
      {"cut three bytes then text", "\xE2\x82x", "\xC3\xA2\xC2\x82x"},
  };
  for (const Case& c : cases) {
    const std::string converted = convertFromUtf8(c.text);
    EXPECT_EQ(converted, c.converted) << c.what;
    EXPECT_TRUE(isValidUtf8(converted)) << c.what;
  }
}

// ---- TStringParser ---------------------------------------------------------------------

TEST(StringParserTest, SplitsFieldByFieldThenGivesEmptyTexts) {
  TStringParser parser;
  parser.init("C;Y2;K5;");
  EXPECT_EQ(parser.copyKey(";"), "C");
  EXPECT_EQ(parser.copyKey(";"), "Y2");
  EXPECT_EQ(parser.copyKey(";"), "K5");
  EXPECT_EQ(parser.copyKey(";"), "");
  EXPECT_EQ(parser.copyKey(";"), "");
  EXPECT_EQ(parser.rest(), "");
}

TEST(StringParserTest, TrimsFieldsAndKeepsTheRestWhenNoSeparatorIsLeft) {
  TStringParser parser;
  parser.init(" a ;\tb\t;;tail");
  EXPECT_EQ(parser.copyKey(";"), "a");
  EXPECT_EQ(parser.copyKey(";"), "b");
  EXPECT_EQ(parser.copyKey(";"), "");  // an empty field between two separators
  EXPECT_EQ(parser.copyKey(";"), "");  // no separator left
  EXPECT_EQ(parser.rest(), "tail");    // the rest is left untouched
  EXPECT_EQ(parser.endPosition(), 0);
}

TEST(StringParserTest, HandlesSeparatorsLongerThanOneByte) {
  TStringParser parser;
  parser.init("ab::cd::ef");
  EXPECT_EQ(parser.copyKey("::"), "ab");
  EXPECT_EQ(parser.copyKey("::"), "cd");
  EXPECT_EQ(parser.copyKey("::"), "");
  EXPECT_EQ(parser.rest(), "ef");
}

TEST(StringParserTest, EmptyTextGivesEmptyKeys) {
  TStringParser parser;
  parser.init("");
  EXPECT_EQ(parser.copyKey(";"), "");
  EXPECT_EQ(parser.rest(), "");
}

// ---- folders and file search -------------------------------------------------------------

class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = fs::temp_directory_path() /
            (std::string("tessa_str_util_") + info->name() + "_" + std::to_string(std::random_device{}()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  [[nodiscard]] std::string folder() const { return root_.string() + "/"; }
  static void touch(const fs::path& file) { std::ofstream(file) << "x"; }

  fs::path root_;
};

TEST_F(FolderTest, MkDirMultiCreatesThreeMissingLevels) {
  MkDirMulti(folder() + "one/two/three/");
  EXPECT_TRUE(fs::is_directory(root_ / "one" / "two" / "three"));
}

TEST_F(FolderTest, MkDirMultiAcceptsBackslashesAndExistingFolders) {
  fs::create_directories(root_ / "a");
  MkDirMulti(folder() + "a/b\\");
  // "\" separates folders in names taken from data files; here it must not
  // end up inside a folder name.
  EXPECT_TRUE(fs::is_directory(root_ / "a" / "b"));
  MkDirMulti(folder() + "a/b/");  // already there: nothing to do, no error
  EXPECT_TRUE(fs::is_directory(root_ / "a" / "b"));
}

TEST_F(FolderTest, MkDirMultiTakesBackslashesInsideThePathAsSeparators) {
  MkDirMulti(folder() + "p\\q/r\\");
  EXPECT_TRUE(fs::is_directory(root_ / "p" / "q" / "r"));
}

TEST_F(FolderTest, MkDirMultiIgnoresFailures) {
  touch(root_ / "file");
  MkDirMulti(folder() + "file/sub/");  // a file stands in the way
  EXPECT_FALSE(fs::exists(root_ / "file" / "sub"));
  MkDirMulti("");
}

TEST_F(FolderTest, FindFilenamePrefersTheFolderItself) {
  fs::create_directories(root_ / "sub");
  touch(root_ / "target.txt");
  touch(root_ / "sub" / "target.txt");
  EXPECT_EQ(FindFilename("target.txt", folder()), folder() + "target.txt");
}

TEST_F(FolderTest, FindFilenameFindsAFileTwoFoldersBelow) {
  fs::create_directories(root_ / "x" / "y");
  fs::create_directories(root_ / "z");
  touch(root_ / "x" / "y" / "deep.txt");
  const std::string found = FindFilename("deep.txt", folder());
  EXPECT_TRUE(fs::is_regular_file(found)) << found;
  EXPECT_TRUE(fs::equivalent(found, root_ / "x" / "y" / "deep.txt")) << found;
}

TEST_F(FolderTest, FindFilenameAcceptsBackslashSeparatedFolders) {
  // Folders such as "map\\" come from data files written for Windows.
  fs::create_directories(root_ / "map" / "sub");
  touch(root_ / "map" / "sub" / "list.xml");
  const std::string found = FindFilename("list.xml", folder() + "map\\");
  EXPECT_TRUE(fs::is_regular_file(found)) << found;
}

TEST_F(FolderTest, FindFilenameForAMissingFileNamesAMissingFile) {
  fs::create_directories(root_ / "x" / "y");
  const std::string found = FindFilename("nowhere.txt", folder());
  EXPECT_FALSE(fs::exists(found)) << found;
  EXPECT_FALSE(found.empty());
}

TEST_F(FolderTest, FindFilenameDoesNotTakeAFolderForTheFile) {
  fs::create_directories(root_ / "name.txt");
  fs::create_directories(root_ / "b");
  touch(root_ / "b" / "name.txt");
  const std::string found = FindFilename("name.txt", folder());
  EXPECT_TRUE(fs::is_regular_file(found)) << found;
}

TEST_F(FolderTest, FindFilenameSurvivesALinkCycle) {
  fs::create_directories(root_ / "loop");
  std::error_code ec;
  fs::create_directory_symlink(root_, root_ / "loop" / "back", ec);
  if (ec) {
    GTEST_SKIP() << "cannot create a folder link here: " << ec.message();
  }
  EXPECT_FALSE(fs::exists(FindFilename("absent.txt", folder())));
}

// ---- paths ---------------------------------------------------------------------------------

TEST(PathPartsTest, SplitOnEitherSeparator) {
  EXPECT_EQ(fileNamePart("map\\dota.xml"), "dota.xml");
  EXPECT_EQ(fileNamePart("a/b\\c"), "c");
  EXPECT_EQ(fileNamePart("plain"), "plain");
  EXPECT_EQ(folderPart("a/b\\c"), "a/b\\");
  EXPECT_EQ(folderPart("plain"), "");
  EXPECT_EQ(withTrailingSeparator("a"), "a/");
  EXPECT_EQ(withTrailingSeparator("a\\"), "a\\");
  EXPECT_EQ(withTrailingSeparator(""), "");
}

}  // namespace
}  // namespace tessa
