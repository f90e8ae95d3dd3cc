// The archive layer: opening archives, reading files out of them within
// their declared sizes, the real maps of the shared data (the protected one
// included), damaged archives, pictures out of archives, the status entries
// and the map file lookup.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/archives/w3g_storm.h"
#include "foundation/log.h"
#include "picture_test_support.h"
#include "support/mpq_builder.h"

namespace tessa::engine {
namespace {

namespace fs = std::filesystem;
using test::MpqFile;

// ---- archives made here ------------------------------------------------------------

class MpqArchiveTest : public ::testing::Test {
 protected:
  std::unique_ptr<TMpqArchive> build(const std::vector<MpqFile>& files, bool compress = true) {
    const fs::path path = dir_.path() / ("a" + std::to_string(count_++) + ".mpq");
    test::writeMpq(path, files, compress);
    std::string error;
    auto archive = TMpqArchive::open(path.string(), 3, error);
    EXPECT_NE(archive, nullptr) << error;
    return archive;
  }

  test::TempDir dir_;
  int count_ = 0;
};

TEST_F(MpqArchiveTest, ReadsWhatWasStoredCompressedOrNot) {
  std::string big(300000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) {
    big[i] = static_cast<char>((i * 31) ^ (i >> 7));
  }
  const std::vector<MpqFile> files = {{"war3map.w3i", "info"}, {"Units\\UnitData.slk", big}, {"empty.txt", ""}};
  for (const bool compress : {true, false}) {
    SCOPED_TRACE(compress ? "compressed" : "stored");
    const auto archive = build(files, compress);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->priority(), 3u);
    EXPECT_EQ(archive->readFile("war3map.w3i"), "info");
    EXPECT_EQ(archive->readFile("Units\\UnitData.slk"), big);
    EXPECT_EQ(archive->readFile("Units/UnitData.slk"), big);   // either separator
    EXPECT_EQ(archive->readFile("units\\unitdata.slk"), big);  // names ignore case, as in the game
    EXPECT_EQ(archive->readFile("empty.txt"), "");
    EXPECT_TRUE(archive->hasFile("Units/UnitData.slk"));
    EXPECT_FALSE(archive->hasFile("missing.txt"));
    EXPECT_EQ(archive->readFile("missing.txt"), std::nullopt);
  }
}

TEST_F(MpqArchiveTest, FileLargerThanTheLimitIsNotRead) {
  const auto archive = build({{"a.bin", std::string(1000, 'x')}});
  ASSERT_NE(archive, nullptr);
  EXPECT_EQ(archive->readFile("a.bin", 999), std::nullopt);
  EXPECT_EQ(archive->readFile("a.bin", 1000)->size(), 1000u);
}

TEST_F(MpqArchiveTest, MissingOrForeignFilesDoNotOpen) {
  test::writeWhole(dir_.path() / "text.mpq", "this is not an archive at all");
  test::writeWhole(dir_.path() / "empty.mpq", "");
  fs::create_directories(dir_.path() / "folder.mpq");
  for (const char* name : {"missing.mpq", "text.mpq", "empty.mpq", "folder.mpq"}) {
    SCOPED_TRACE(name);
    std::string error;
    EXPECT_EQ(TMpqArchive::open((dir_.path() / name).string(), 0, error), nullptr);
    EXPECT_NE(error.find(name), std::string::npos) << error;
  }
}

TEST_F(MpqArchiveTest, PictureOutOfAnArchive) {
  const auto archive = build({{"war3mapMap.blp", test::flatJpegBlp(16, 16, TRgb{255, 0, 0})},
                              {"ReplaceableTextures\\CommandButtons\\BTNX.blp", "BLP2 not ours"}});
  ASSERT_NE(archive, nullptr);
  TBitmap bitmap;
  std::string errorLog;
  ASSERT_TRUE(SFileGetMinimap(*archive, bitmap, errorLog));
  EXPECT_TRUE(test::near(bitmap.pixel(8, 8), TRgb{255, 0, 0}, 3));

  errorLog = "kept";
  EXPECT_FALSE(SFileToBitmap(*archive, "absent.blp", bitmap, errorLog));
  EXPECT_EQ(errorLog, "kept");  // a missing file adds no text
  EXPECT_FALSE(SFileToBitmap(*archive, "ReplaceableTextures/CommandButtons/BTNX.blp", bitmap, errorLog));
  EXPECT_EQ(errorLog, "keptReplaceableTextures/CommandButtons/BTNX.blp file is not a blp");
}

TEST(MpqArchivePath, SlashesBecomeBackslashes) { EXPECT_EQ(toArchivePath("a/b\\c/d.blp"), "a\\b\\c\\d.blp"); }

// ---- the shared maps ----------------------------------------------------------------

class SharedMap : public ::testing::TestWithParam<std::string> {};

TEST_P(SharedMap, OpensAndItsMinimapDecodes) {
  TESSA_REQUIRE_SHARED_FOLDER(test::sharedMapsDir());
  std::string error;
  const auto archive = TMpqArchive::open((test::sharedMapsDir() / GetParam()).string(), 0, error);
  ASSERT_NE(archive, nullptr) << error;
  const auto minimap = archive->readFile(kMinimapFileName);
  TBitmap bitmap;
  std::string errorLog;
  const bool decoded = SFileGetMinimap(*archive, bitmap, errorLog);
  if (!minimap) {
    EXPECT_FALSE(decoded);
    EXPECT_EQ(errorLog, "");
  } else if (minimap->starts_with("BLP1")) {
    EXPECT_TRUE(decoded) << errorLog;
    EXPECT_GT(bitmap.width(), 0u);
  } else {
    // The oldest betas keep their minimap in an older picture format.
    EXPECT_FALSE(decoded);
    EXPECT_EQ(errorLog, "war3mapMap.blp file is not a blp");
  }
  if (GetParam().ends_with(".w3x") || GetParam().ends_with(".w3m")) {
    if (archive->hasFile("war3map.w3i")) {
      EXPECT_TRUE(archive->readFile("war3map.w3i").has_value());
    }
  }
}

std::vector<std::string> sharedMapNames() {
  std::vector<std::string> names;
  for (const auto& path : test::filesIn(test::sharedMapsDir(), {".w3x", ".w3m", ".mpq"})) {
    names.push_back(path.filename().string());
  }
  if (names.empty()) {
    names.push_back("absent.w3x");
  }
  return names;
}

std::string mapTestName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name;
  for (const char c : info.param) {
    name.push_back(std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_');
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Files, SharedMap, ::testing::ValuesIn(sharedMapNames()), mapTestName);

TEST(SharedMaps, ProtectedMapWithADecoyHeaderOpensAndReads) {
  TESSA_REQUIRE_SHARED_FOLDER(test::sharedMapsDir());
  std::string error;
  const auto archive =
      TMpqArchive::open((test::sharedMapsDir() / "Jurassic_Park_Survival_EE_v6.4.w3x").string(), 0, error);
  ASSERT_NE(archive, nullptr) << error;
  const auto blp = archive->readFile("ReplaceableTextures\\CommandButtons\\BTNClaws.blp");
  ASSERT_TRUE(blp.has_value());
  // The same picture as the one extracted into the shared picture folder.
  EXPECT_EQ(*blp, test::readWhole(test::sharedBlpDir() / "jp_btnclaws.blp"));
}

// Damaged copies of a real map: cut at many lengths, and with bytes of the
// header and tables overwritten. Each either opens and reads cleanly or is
// refused; none may crash or read past what it declares.
TEST(SharedMaps, DamagedCopiesFailCleanly) {
  TESSA_REQUIRE_SHARED_FOLDER(test::sharedMapsDir());
  test::TempDir dir;
  for (const char* name : {"ExampleMap133.w3x", "gowc3_test_tft.w3x", "smpq_test.mpq"}) {
    const std::string original = test::readWhole(test::sharedMapsDir() / name);
    std::vector<std::string> copies;
    for (std::size_t cut = 0; cut < original.size(); cut += std::max<std::size_t>(1, original.size() / 23)) {
      copies.push_back(original.substr(0, cut));
    }
    std::uint32_t seed = 12345;
    // The hash and block tables (encrypted, so any change gives wild sizes
    // and positions once decrypted).
    const std::size_t header = original.starts_with("HM3W") ? 512 : 0;
    const std::size_t tables = std::min<std::size_t>(test::u32At(original, header + 16) + header, original.size());
    for (int i = 0; i < 60; ++i) {
      std::string copy = original;
      for (int j = 0; j < 1 + i % 4; ++j) {
        seed = seed * 1103515245u + 12345u;
        copy[tables + (seed >> 8) % (original.size() - tables)] = static_cast<char>(seed >> 24);
      }
      copies.push_back(std::move(copy));
    }
    for (int i = 0; i < 40; ++i) {
      std::string copy = original;
      for (int j = 0; j < 8; ++j) {
        seed = seed * 1103515245u + 12345u;
        // Mostly the first kilobyte (headers) and the last (tables).
        const std::size_t span = std::min<std::size_t>(copy.size(), 1024);
        std::size_t at = (seed >> 8) % span;
        if (j % 2 == 1) {
          at = copy.size() - 1 - at;
        }
        copy[at] = static_cast<char>(seed >> 24);
      }
      copies.push_back(std::move(copy));
    }
    for (std::size_t i = 0; i < copies.size(); ++i) {
      const fs::path path = dir.path() / ("damaged" + std::to_string(i) + ".w3x");
      test::writeWhole(path, copies[i]);
      std::string error;
      const auto archive = TMpqArchive::open(path.string(), 0, error);
      if (!archive) {
        EXPECT_FALSE(error.empty());
        continue;
      }
      for (const char* file : {"war3map.w3i", "war3map.j", "war3mapMap.blp", "(listfile)"}) {
        const auto data = archive->readFile(file);
        if (data) {
          EXPECT_LE(data->size(), kMaxArchiveFileSize);
        }
      }
      TBitmap bitmap;
      std::string errorLog;
      (void)SFileGetMinimap(*archive, bitmap, errorLog);
    }
  }
  clearlog();
}

// Headers that declare more than the file could hold: the archive library
// would size its tables by them before reading anything.
TEST_F(MpqArchiveTest, HeadersDeclaringImpossibleTablesAreRefused) {
  const fs::path good = dir_.path() / "good.mpq";
  test::writeMpq(good, {{"a.txt", "alpha"}});
  const std::string original = test::readWhole(good);
  struct Case {
    const char* label;
    std::size_t offset;
    std::uint32_t value;
  };
  const std::vector<Case> cases = {
      {"HashEntriesBeyondTheFile", 24, 0x0FFFFFFF},
      {"HashEntriesAll", 24, 0xFFFFFFFF},
      {"BlockEntriesBeyondTheFile", 28, 0x0FFFFFFF},
      {"BlockEntriesJustTooMany", 28, static_cast<std::uint32_t>(original.size() / 16 + 1)},
      {"HugeSectors", 12, 0x00C80000},  // format 0, sector shift 200
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string bad = original;
    test::setU32(bad, c.offset, c.value);
    test::writeWhole(dir_.path() / "bad.mpq", bad);
    std::string error;
    EXPECT_EQ(TMpqArchive::open((dir_.path() / "bad.mpq").string(), 0, error), nullptr);
    EXPECT_NE(error.find("not a readable archive"), std::string::npos) << error;
  }
  // A header that is not at a multiple of 512 bytes is no header.
  test::writeWhole(dir_.path() / "shifted.mpq", std::string(100, '\0') + original);
  std::string error;
  EXPECT_EQ(TMpqArchive::open((dir_.path() / "shifted.mpq").string(), 0, error), nullptr);
  EXPECT_NE(error.find("holds no archive header"), std::string::npos) << error;
  // Behind 512 bytes of something else it is found, as the game finds it.
  test::writeWhole(dir_.path() / "behind.mpq", std::string(512, 'x') + original);
  const auto behind = TMpqArchive::open((dir_.path() / "behind.mpq").string(), 0, error);
  ASSERT_NE(behind, nullptr) << error;
  EXPECT_EQ(behind->readFile("a.txt"), "alpha");
}

// ---- status entries ---------------------------------------------------------------------

TEST(StormStatus, FirstLoadNamesItsFolderAndLaterOnesChangeNothing) {
  unLoadStormDll();
  LoadStormDLL("C:\\Games\\Warcraft III\\");
  LoadStormDLL("/elsewhere/");
  const std::string status = StatusToText();
  EXPECT_NE(status.find("storm.dll:OK: C:\\Games\\Warcraft III\\storm.dll was loaded properly\r\n"), std::string::npos)
      << status;
  EXPECT_NE(status.find("ijl15.dll:OK: C:\\Games\\Warcraft III\\ijl15.dll was loaded properly\r\n"), std::string::npos)
      << status;
  EXPECT_EQ(status.find("/elsewhere/"), std::string::npos);
  unLoadStormDll();
  LoadStormDLL("");
}

// ---- map lookup ---------------------------------------------------------------------------

// Runs in a temporary current folder and goes back afterwards.
class FindMapLocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    fs::create_directories(dir_.path() / "cwd");
    fs::current_path(dir_.path() / "cwd");
    clearlog();
  }
  void TearDown() override {
    fs::current_path(previous_);
    clearlog();
  }
  [[nodiscard]] std::string game() const { return (dir_.path() / "game").string() + "/"; }

  test::TempDir dir_;
  fs::path previous_;
};

TEST_F(FindMapLocationTest, SixPlacesInOrder) {
  // Places from last to first: each new copy must win over the ones before.
  const std::vector<fs::path> places = {
      dir_.path() / "game" / "Maps" / "Scenario" / "x.w3x",
      dir_.path() / "game" / "Maps" / "Download" / "x.w3x",
      dir_.path() / "game" / "Maps" / "x.w3x",
      dir_.path() / "game" / "map" / "x.w3x",
      dir_.path() / "game" / "x.w3x",
      fs::path("x.w3x"),
  };
  for (const fs::path& place : places) {
    test::writeWhole(place, "map");
    const std::string found = FindMapLocation(game(), "Maps\\Download\\x.w3x");
    EXPECT_TRUE(fs::equivalent(found, place)) << found << " instead of " << place;
  }
  EXPECT_EQ(getLog(), "");
}

TEST_F(FindMapLocationTest, DeeperFolderIsSearchedLast) {
  const fs::path deep = dir_.path() / "game" / "Maps" / "Mine" / "Old" / "y.w3m";
  test::writeWhole(deep, "map");
  EXPECT_TRUE(fs::equivalent(FindMapLocation(game(), "y.w3m"), deep));
  // A backslash-separated game folder works too.
  std::string backslashed = game();
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  EXPECT_TRUE(fs::equivalent(FindMapLocation(backslashed, "Maps\\y.w3m"), deep));
}

TEST_F(FindMapLocationTest, MissingOrEscapingNamesAreLoggedAndNotFound) {
  test::writeWhole(dir_.path() / "secret.w3x", "outside");
  fs::create_directories(dir_.path() / "game");
  for (const char* name : {"nowhere.w3x", "..", "Maps\\..", "C:", "", "Maps\\"}) {
    SCOPED_TRACE(name);
    clearlog();
    const std::string found = FindMapLocation(game(), name);
    EXPECT_FALSE(fs::exists(found)) << found;
    EXPECT_EQ(getLog(), "map not found - image displaying will be partially disabled.\r\n");
  }
  // Only the file name counts, so a path cannot climb out of the game folder.
  const std::string found = FindMapLocation(game(), "..\\secret.w3x");
  EXPECT_FALSE(fs::exists(found)) << found;
}

}  // namespace
}  // namespace tessa::engine
