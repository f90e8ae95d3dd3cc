#include "watcher/platform/wine_registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "support/scratch.h"

namespace tessa::watch {
namespace {

namespace fs = std::filesystem;

/// A registry file as Wine writes it, with the game's key holding `programX`
/// (already escaped as the file keeps it).
std::string userReg(const std::string& programX) {
  return "WINE REGISTRY Version 2\n"
         ";; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
         "#arch=win64\n\n"
         "[Software\\\\Blizzard Entertainment\\\\Warcraft III\\\\Shell] 1700000000\n"
         "\"ProgramX\"=\"C:\\\\Wrong\\\\\"\n\n"
         "[Software\\\\Blizzard Entertainment\\\\Warcraft III] 1700000000\n"
         "#time=1da0000000000000\n"
         "\"InstallPath\"=\"C:\\\\Other\"\n"
         "\"Program\"=\"C:\\\\Wrong\\\\war3.exe\"\n"
         "\"ProgramX\"=" +
         programX + "\n\n[Software\\\\Wine] 1700000000\n";
}

void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(WineRegistry, FindsAndUnescapesStringValues) {
  struct Case {
    const char* what;
    std::string stored;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"plain", "\"C:\\\\Program Files\\\\Warcraft III\\\\\"", "C:\\Program Files\\Warcraft III\\"},
      {"expandable string", "str(2):\"C:\\\\Games\"", "C:\\Games"},
      {"quote and hex escape", "\"C:\\\\a\\\"b\\xe9\"", "C:\\a\"b\xC3\xA9"},
      {"four hex digits", "\"\\x20ac\"", "\xE2\x82\xAC"},
      {"surrogate pair", "\"\\xd83d\\xde00\"", "\xF0\x9F\x98\x80"},
      {"octal escape", "\"a\\101\"", "aA"},
      {"lone surrogate", "\"\\xd83d\"", std::nullopt},
      {"NUL inside", "\"C:\\0x\"", std::nullopt},
      {"unterminated", "\"C:\\\\Games", std::nullopt},
      {"ends in a backslash", "\"C:\\", std::nullopt},
      {"not a string", "dword:00000001", std::nullopt},
      {"hex data", "hex:43,00", std::nullopt},
      {"text after the string", "\"C:\\\\x\" junk", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findRegistryString(userReg(c.stored), kW3xRegistryKey, kW3xRegistryValue), c.expected) << c.what;
  }
}

TEST(WineRegistry, KeyAndValueNamesCompareWithoutCaseAndNeedTheExactKey) {
  const std::string text = userReg("\"C:\\\\x\"");
  EXPECT_EQ(findRegistryString(text, "software\\blizzard entertainment\\warcraft iii", "programx"), "C:\\x");
  EXPECT_EQ(findRegistryString(text, "Software\\Blizzard Entertainment", "ProgramX"), std::nullopt);
  EXPECT_EQ(findRegistryString(text, kW3xRegistryKey, "Missing"), std::nullopt);
  EXPECT_EQ(findRegistryString("", kW3xRegistryKey, kW3xRegistryValue), std::nullopt);
  EXPECT_EQ(findRegistryString("[Software\\\\Blizzard Entertainment\\\\Warcraft III", kW3xRegistryKey,
                               kW3xRegistryValue),
            std::nullopt);
  // CR LF line ends and the default value.
  EXPECT_EQ(findRegistryString("[A]\r\n@=\"d\"\r\n", "A", ""), "d");
}

TEST(WineRegistry, CutOrScrambledFilesNeverReadPastTheirEnd) {
  // Every prefix of a real file, and files of the characters that matter to
  // the reader in any order: each read stops at the text's end.
  const std::string whole = userReg("\"C:\\\\Program Files\\\\\\x20ac\\101\"");
  EXPECT_EQ(findRegistryString(whole, kW3xRegistryKey, kW3xRegistryValue), "C:\\Program Files\\\xE2\x82\xAC" "A");
  for (std::size_t length = 0; length <= whole.size(); ++length) {
    (void)findRegistryString(std::string_view(whole).substr(0, length), kW3xRegistryKey, kW3xRegistryValue);
  }
  std::mt19937 random(1234);
  const std::string alphabet = "[]\\\"=@x0d7:\n\r #;strASProgamX";
  for (int round = 0; round < 2000; ++round) {
    std::string text = "[Software\\\\Blizzard Entertainment\\\\Warcraft III]\n\"ProgramX\"=";
    const std::size_t extra = random() % 40;
    for (std::size_t i = 0; i < extra; ++i) text.push_back(alphabet[random() % alphabet.size()]);
    (void)findRegistryString(text, kW3xRegistryKey, kW3xRegistryValue);
  }
}

class WinePrefix : public ::testing::Test {
 protected:
  tessa::test::ScratchFolder scratch{"wine_prefix"};
  fs::path prefix = scratch.path() / "prefix";
  fs::path program = scratch.path() / "program";
  void SetUp() override {
    fs::create_directories(prefix / "drive_c" / "Program Files" / "Warcraft III");
    fs::create_directories(prefix / "dosdevices");
    fs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
    fs::create_directories(scratch.path() / "elsewhere" / "Games");
    fs::create_directory_symlink(scratch.path() / "elsewhere", prefix / "dosdevices" / "d:");
    writeFile(prefix / "drive_c" / "Program Files" / "Warcraft III" / "Frozen Throne.exe", "MZ");
    fs::create_directories(program);
  }
};

TEST_F(WinePrefix, MapsWindowsPathsIntoTheDrives) {
  const fs::path c = prefix / "dosdevices" / "c:";
  struct Case {
    const char* what;
    std::string windows;
    std::optional<fs::path> expected;
  };
  const Case cases[] = {
      {"folder", "C:\\Program Files\\Warcraft III\\", c / "Program Files" / "Warcraft III" / ""},
      {"file", "c:\\Program Files\\Warcraft III\\Frozen Throne.exe",
       c / "Program Files" / "Warcraft III" / "Frozen Throne.exe"},
      {"other case", "C:\\PROGRAM FILES\\warcraft iii", c / "Program Files" / "Warcraft III"},
      {"forward slashes", "C:/Program Files//Warcraft III", c / "Program Files" / "Warcraft III"},
      {"device prefix", "\\??\\C:\\Program Files", c / "Program Files"},
      {"other drive", "D:\\Games", prefix / "dosdevices" / "d:" / "Games"},
      {"dot dot inside", "C:\\Program Files\\..\\Program Files", c / "Program Files"},
      {"climbs out", "C:\\..\\..\\etc\\passwd", std::nullopt},
      {"climbs out later", "C:\\a\\..\\..\\etc", std::nullopt},
      {"drive without a link", "E:\\Games", std::nullopt},
      {"no drive", "\\Program Files", std::nullopt},
      {"unc", "\\\\server\\share", std::nullopt},
      {"relative to the drive", "C:Games", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c2 : cases) {
    EXPECT_EQ(mapWindowsPath(prefix, c2.windows), c2.expected) << c2.what;
  }
}

TEST_F(WinePrefix, DriveCWithoutItsLinkIsTheDriveFolder) {
  fs::remove(prefix / "dosdevices" / "c:");
  EXPECT_EQ(mapWindowsPath(prefix, "C:\\Program Files"), prefix / "drive_c" / "Program Files");
}

TEST_F(WinePrefix, LoadW3xPathSaysWhatItFound) {
  writeFile(prefix / "user.reg", userReg("\"C:\\\\Program Files\\\\Warcraft III\\\\Frozen Throne.exe\""));
  const fs::path expected = prefix / "dosdevices" / "c:" / "Program Files" / "Warcraft III" / "Frozen Throne.exe";
  const TW3xPathResult found = loadW3xPath(prefix, program, true);
  EXPECT_TRUE(found.found);
  EXPECT_EQ(found.gamePath, expected.string());
  ASSERT_EQ(found.messages.size(), 1u);
  EXPECT_EQ(found.messages[0], "The w3x path was sets to " + expected.string());

  const TW3xPathResult quiet = loadW3xPath(prefix, program, false);
  EXPECT_EQ(quiet.gamePath, expected.string());
  EXPECT_TRUE(quiet.messages.empty());
}

TEST_F(WinePrefix, LoadW3xPathFallsBackToTheProgramFolder) {
  struct Case {
    const char* what;
    std::optional<std::string> reg;  // none: no user.reg at all
    std::vector<std::string> messages;
  };
  const std::string keyMissing(kW3xKeyMissingText);
  const std::string pathMissing(kW3xPathMissingText);
  const Case cases[] = {
      {"no registry file", std::nullopt, {keyMissing, pathMissing}},
      {"no value", "WINE REGISTRY Version 2\n[Software\\\\Wine] 1\n", {keyMissing, pathMissing}},
      {"missing file", userReg("\"C:\\\\Program Files\\\\Warcraft III\\\\war3.exe\""), {pathMissing}},
      {"leaves the prefix", userReg("\"C:\\\\..\\\\..\\\\..\\\\\""), {pathMissing}},
  };
  for (const Case& c : cases) {
    fs::remove(prefix / "user.reg");
    if (c.reg) writeFile(prefix / "user.reg", *c.reg);
    const TW3xPathResult result = loadW3xPath(prefix, program, true);
    EXPECT_FALSE(result.found) << c.what;
    EXPECT_EQ(result.gamePath, program.string()) << c.what;
    EXPECT_EQ(result.messages, c.messages) << c.what;
    EXPECT_TRUE(loadW3xPath(prefix, program, false).messages.empty()) << c.what;
  }
}

TEST(WineRegistryPrefix, ComesFromTheEnvironment) {
  const char* saved = std::getenv("WINEPREFIX");
  const std::optional<std::string> keep = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("WINEPREFIX", "/tmp/some prefix", 1);
  EXPECT_EQ(winePrefix(), fs::path("/tmp/some prefix"));
  ::setenv("WINEPREFIX", "", 1);
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    EXPECT_EQ(winePrefix(), fs::path(home) / ".wine");
  }
  if (keep) {
    ::setenv("WINEPREFIX", keep->c_str(), 1);
  } else {
    ::unsetenv("WINEPREFIX");
  }
}

}  // namespace
}  // namespace tessa::watch
