// The image pool: the game's archives it opens and their order, where a
// picture is searched, the current map, the icon writer and its refusal of
// paths that leave the image folder, and the object-interface form.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/archives/w3g_image_pool.h"
#include "foundation/log.h"
#include "picture_test_support.h"
#include "support/mpq_builder.h"

namespace tessa::engine {
namespace {

namespace fs = std::filesystem;
using test::kBlue;
using test::kGreen;
using test::kRed;
using test::MpqFile;

constexpr TRgb kYellow{255, 255, 0};
constexpr TRgb kCyan{0, 255, 255};

constexpr const char* kFootman = "ReplaceableTextures\\CommandButtons\\BTNFootman.blp";

TBitmap flat(std::uint32_t width, std::uint32_t height, TRgb colour) {
  TBitmap bitmap(width, height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      bitmap.setPixel(x, y, colour);
    }
  }
  return bitmap;
}

// A game folder with three archives (and a broken one and a stray file),
// an image folder and a folder of maps, each holding the footman icon in
// its own colour.
class ImagePoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clearlog();
    test::writeMpq(game() / "War3.mpq",
                   {{kFootman, test::flatJpegBlp(32, 32, kBlue)}, {"Units\\Only.blp", test::flatJpegBlp(8, 8, kCyan)}});
    test::writeMpq(game() / "War3x.mpq", {{kFootman, test::flatJpegBlp(32, 32, kGreen)}});
    test::writeMpq(game() / "War3Patch.mpq", {{"patch.txt", "x"}});
    test::writeWhole(game() / "Broken.mpq", "not an archive");
    test::writeWhole(game() / "readme.txt", "text");
    test::writeMpq(
        game() / "Maps" / "Download" / "first.w3x",
        {{kFootman, test::flatJpegBlp(16, 16, kRed)}, {"war3mapMap.blp", test::flatJpegBlp(64, 32, kYellow)}});
    test::writeMpq(game() / "Maps" / "second.w3x", {{"war3map.w3i", "info"}});
    fs::create_directories(img());
    pool_.setW3xPath(game().string() + "/");
    pool_.setImgPath(img().string() + "/");
  }
  void TearDown() override { clearlog(); }

  [[nodiscard]] fs::path game() const { return dir_.path() / "game"; }
  [[nodiscard]] fs::path img() const { return dir_.path() / "img"; }

  TRgb pictureColour(std::string_view id) {
    TBitmap bitmap;
    EXPECT_TRUE(pool_.loadDAOPicture(id, bitmap)) << id;
    return bitmap.empty() ? TRgb{1, 2, 3} : bitmap.pixel(bitmap.width() / 2, bitmap.height() / 2);
  }

  test::TempDir dir_;
  TImagePool pool_;
};

TEST_F(ImagePoolTest, GameArchivesOpenOnceWithTheExpansionFirst) {
  EXPECT_EQ(pool_.getMpqList(), (std::vector<std::string>{"War3x.mpq", "War3.mpq", "War3Patch.mpq"}));
  // Priorities follow name order among the archives that opened.
  ASSERT_EQ(pool_.gameArchives().size(), 3u);
  EXPECT_EQ(pool_.gameArchives()[0]->priority(), 3u);
  EXPECT_EQ(pool_.gameArchives()[1]->priority(), 1u);
  EXPECT_EQ(pool_.gameArchives()[2]->priority(), 2u);

  // Later calls only change the image folder.
  test::writeMpq(game() / "Another.mpq", {{"a", "b"}});
  pool_.setImgPath((dir_.path() / "other").string() + "/");
  EXPECT_EQ(pool_.getMpqList().size(), 3u);
  EXPECT_EQ(pool_.imageFolder(), (dir_.path() / "other").string() + "/");
}

TEST_F(ImagePoolTest, PictureComesFromImageFolderThenMapThenGameArchives) {
  test::writeWhole(img() / "ReplaceableTextures" / "CommandButtons" / "BTNFootman.blp.png",
                   pngBytes(flat(4, 4, kCyan)));
  EXPECT_EQ(pool_.SetMap("first.w3x"),
            static_cast<std::int32_t>(fs::file_size(game() / "Maps" / "Download" / "first.w3x")));
  EXPECT_TRUE(test::near(pictureColour(kFootman), kCyan, 0));
  fs::remove(img() / "ReplaceableTextures" / "CommandButtons" / "BTNFootman.blp.png");
  EXPECT_TRUE(test::near(pictureColour(kFootman), kRed, 3));
  pool_.SetMap("second.w3x");
  EXPECT_TRUE(test::near(pictureColour(kFootman), kGreen, 3));         // War3x.mpq before War3.mpq
  EXPECT_TRUE(test::near(pictureColour("Units/Only.tga"), kCyan, 3));  // the extension becomes ".blp"
  TBitmap bitmap;
  EXPECT_FALSE(pool_.loadDAOPicture("Nowhere.blp", bitmap));
  EXPECT_TRUE(bitmap.empty());
}

TEST_F(ImagePoolTest, PngBesideTheArtNameWinsOverTheArtNameItself) {
  test::writeWhole(img() / "A.blp", pngBytes(flat(2, 2, kRed)));
  test::writeWhole(img() / "A.blp.png", pngBytes(flat(2, 2, kBlue)));
  EXPECT_EQ(pictureColour("A.blp"), kBlue);
  fs::remove(img() / "A.blp.png");
  EXPECT_EQ(pictureColour("A.blp"), kRed);
}

TEST_F(ImagePoolTest, InvalidPngInTheImageFolderRaisesAndFailsTheInterfaceCall) {
  test::writeWhole(img() / "Bad.blp.png", "not a png");
  TBitmap bitmap;
  EXPECT_THROW((void)pool_.loadDAOPicture("Bad.blp", bitmap), TPictureError);
  TImagePoolHandlerDef& handler = pool_;
  TImagePoolHandlerDef::TPicture picture{};
  std::int32_t found = 7;
  EXPECT_EQ(handler.loadDAOPicture("Bad.blp", &picture, &found), W3G_E_UNEXPECTED_INTERFACE);
}

TEST_F(ImagePoolTest, LoadPictureResizesOnRequestAndLogsWhatIsMissing) {
  TBitmap bitmap;
  ASSERT_TRUE(pool_.loadPicture(kFootman, bitmap, true));
  EXPECT_EQ(bitmap.width(), kIconSide);
  EXPECT_EQ(bitmap.height(), kIconSide);
  EXPECT_TRUE(test::near(bitmap.pixel(9, 9), kGreen, 3));
  ASSERT_TRUE(pool_.loadPicture(kFootman, bitmap, false));
  EXPECT_EQ(bitmap.width(), 32u);
  EXPECT_EQ(getLog(), "");
  EXPECT_FALSE(pool_.loadPicture("Missing\\Icon.blp", bitmap, true));
  EXPECT_TRUE(bitmap.empty());
  EXPECT_EQ(getLog(), "Missing\\Icon.blp not found\r\n");
}

TEST_F(ImagePoolTest, SetMapReportsTheSizeAndKeepsTheSameMapOpen) {
  const fs::path first = game() / "Maps" / "Download" / "first.w3x";
  const auto size = static_cast<std::int32_t>(fs::file_size(first));
  EXPECT_EQ(pool_.SetMap("Maps\\Download\\first.w3x"), size);
  const TMpqArchive* opened = pool_.mapArchive();
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(fs::equivalent(pool_.mapLocation(), first));

  // Replace the file on disk: a second SetMap of the same map must not
  // reopen it, so the picture still comes from the archive opened first.
  const fs::path replacement = dir_.path() / "replacement.w3x";
  test::writeMpq(replacement, {{kFootman, test::flatJpegBlp(16, 16, kYellow)}});
  fs::rename(replacement, first);
  EXPECT_EQ(pool_.SetMap("first.w3x"), static_cast<std::int32_t>(fs::file_size(first)));
  EXPECT_EQ(pool_.mapArchive(), opened);
  EXPECT_TRUE(test::near(pictureColour(kFootman), kRed, 3));

  // Another map closes the first; going back opens the new file.
  EXPECT_GT(pool_.SetMap("second.w3x"), 0);
  EXPECT_EQ(pool_.SetMap("first.w3x"), static_cast<std::int32_t>(fs::file_size(first)));
  EXPECT_TRUE(test::near(pictureColour(kFootman), kYellow, 3));

  // A map found nowhere: size 0, no map archive, pictures from the game.
  EXPECT_EQ(pool_.SetMap("absent.w3x"), 0);
  EXPECT_EQ(pool_.mapArchive(), nullptr);
  EXPECT_TRUE(test::near(pictureColour(kFootman), kGreen, 3));
}

TEST_F(ImagePoolTest, MiniMapOfTheCurrentMap) {
  TBitmap bitmap;
  EXPECT_FALSE(pool_.loadMiniMap(bitmap));
  pool_.SetMap("first.w3x");
  ASSERT_TRUE(pool_.loadMiniMap(bitmap));
  EXPECT_EQ(bitmap.width(), 64u);
  EXPECT_EQ(bitmap.height(), 32u);
  EXPECT_TRUE(test::near(bitmap.pixel(40, 20), kYellow, 3));
  pool_.SetMap("second.w3x");
  EXPECT_FALSE(pool_.loadMiniMap(bitmap));
}

TEST_F(ImagePoolTest, WriteImagePutsAPngBesideTheArtPath) {
  pool_.WriteImage(std::string_view(kFootman));
  const fs::path written = img() / "ReplaceableTextures" / "CommandButtons" / "BTNFootman.png";
  ASSERT_TRUE(fs::is_regular_file(written));
  const TBitmap back = readPng(written.string());
  EXPECT_EQ(back.width(), 32u);
  EXPECT_TRUE(test::near(back.pixel(5, 5), kGreen, 3));
  // An existing icon is replaced.
  test::writeMpq(game() / "Maps" / "third.w3x", {{kFootman, test::flatJpegBlp(8, 8, kRed)}});
  pool_.SetMap("third.w3x");
  pool_.WriteImage(std::string_view(kFootman));
  EXPECT_TRUE(test::near(readPng(written.string()).pixel(4, 4), kRed, 3));
  EXPECT_EQ(std::distance(fs::directory_iterator(written.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(ImagePoolTest, WriteImageOfNothingDoesNothing) {
  pool_.WriteImage(std::string_view(""));
  pool_.WriteImage(std::string_view("Missing.blp"));
  EXPECT_EQ(std::distance(fs::directory_iterator(img()), fs::directory_iterator()), 0);
  EXPECT_EQ(getLog(), "Missing.blp not found\r\n");
}

TEST_F(ImagePoolTest, WriteImageRefusesPathsThatLeaveTheImageFolder) {
  // Each escaping name is also a file in the map, so only the refusal keeps
  // it from being written.
  const std::vector<std::string> escaping = {
      "..\\escape.blp", "a\\..\\..\\escape.blp", "../escape.blp",           "\\escape.blp", "/tmp/escape.blp",
      "C:\\escape.blp", "C:escape.blp",          "a/b/../../../escape.blp", "..",           "x\\..\\",
  };
  std::vector<MpqFile> files;
  for (const auto& name : escaping) {
    files.push_back({name, test::flatJpegBlp(4, 4, kRed)});
  }
  test::writeMpq(game() / "Maps" / "evil.w3x", files);
  pool_.SetMap("evil.w3x");
  for (const auto& name : escaping) {
    SCOPED_TRACE(name);
    clearlog();
    pool_.WriteImage(name);
    EXPECT_NE(getLog().find("icon path refused"), std::string::npos) << getLog();
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "escape.png"));
  EXPECT_FALSE(fs::exists("/tmp/escape.png"));
  EXPECT_FALSE(fs::exists(dir_.path() / "game" / "escape.png"));
}

TEST_F(ImagePoolTest, WriteImageDoesNotFollowLinksOutOfTheImageFolder) {
  const fs::path outside = dir_.path() / "outside";
  fs::create_directories(outside);
  // A folder link inside the image folder pointing out of it.
  fs::create_directory_symlink(outside, img() / "ReplaceableTextures");
  clearlog();
  pool_.WriteImage(std::string_view(kFootman));
  EXPECT_NE(getLog().find("icon path refused"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(outside));

  // A file link at the icon's own name is replaced, its target untouched.
  fs::remove(img() / "ReplaceableTextures");
  fs::create_directories(img() / "ReplaceableTextures" / "CommandButtons");
  test::writeWhole(outside / "victim.txt", "keep me");
  fs::create_symlink(outside / "victim.txt", img() / "ReplaceableTextures" / "CommandButtons" / "BTNFootman.png");
  pool_.WriteImage(std::string_view(kFootman));
  EXPECT_EQ(test::readWhole(outside / "victim.txt"), "keep me");
  EXPECT_FALSE(fs::is_symlink(img() / "ReplaceableTextures" / "CommandButtons" / "BTNFootman.png"));
  EXPECT_TRUE(test::near(
      readPng((img() / "ReplaceableTextures" / "CommandButtons" / "BTNFootman.png").string()).pixel(1, 1), kGreen, 3));
}

TEST_F(ImagePoolTest, ArtNamesThatCouldEscapeAreNotLookedUpOnDisk) {
  test::writeWhole(dir_.path() / "secret.png", pngBytes(flat(2, 2, kRed)));
  TBitmap bitmap;
  EXPECT_FALSE(pool_.loadDAOPicture("..\\secret", bitmap));
  EXPECT_FALSE(pool_.loadDAOPicture("../secret.png", bitmap));
}

TEST(ArtPaths, SafeAndUnsafe) {
  for (const char* safe : {"a.blp", "A\\B\\c.blp", "a/b/c.blp", "a..b.blp", ".\\a.blp", "...blp"}) {
    EXPECT_TRUE(isSafeArtPath(safe)) << safe;
  }
  for (const char* unsafe : {"", "..", "..\\a", "a\\..", "a/../b", "\\a", "/a", "C:a", "a:b"}) {
    EXPECT_FALSE(isSafeArtPath(unsafe)) << unsafe;
  }
  EXPECT_EQ(replaceExtension("Art\\x.blp", ".png"), "Art\\x.png");
  EXPECT_EQ(replaceExtension("abc", ".blp"), ".blp");
}

// ---- object-interface form ----------------------------------------------------------------

TEST_F(ImagePoolTest, InterfaceFormDeliversPicturesTheCallerOwns) {
  TImagePoolHandlerDef& handler = pool_;
  std::int32_t size = 0;
  EXPECT_EQ(handler.SetMap("first.w3x", &size), W3G_OK);
  EXPECT_GT(size, 0);

  TImagePoolHandlerDef::TPicture picture{};
  std::int32_t found = 0;
  ASSERT_EQ(handler.loadPicture(kFootman, &picture, 1, &found), W3G_OK);
  EXPECT_EQ(found, 1);
  ASSERT_NE(picture.pixels, nullptr);
  EXPECT_EQ(picture.width, 19);
  EXPECT_EQ(picture.height, 19);
  EXPECT_TRUE(test::near(TRgb{picture.pixels[0], picture.pixels[1], picture.pixels[2]}, kRed, 3));
  std::free(picture.pixels);

  ASSERT_EQ(handler.loadMiniMap(&picture, &found), W3G_OK);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(picture.width, 64);
  std::free(picture.pixels);

  ASSERT_EQ(handler.loadDAOPicture("Nowhere.blp", &picture, &found), W3G_OK);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(picture.pixels, nullptr);

  const char* list = nullptr;
  ASSERT_EQ(handler.getMpqList(&list), W3G_OK);
  EXPECT_STREQ(list, "War3x.mpq\r\nWar3.mpq\r\nWar3Patch.mpq\r\n");

  EXPECT_EQ(handler.WriteImage(kFootman), W3G_OK);
  EXPECT_TRUE(fs::is_regular_file(img() / "ReplaceableTextures" / "CommandButtons" / "BTNFootman.png"));
  EXPECT_EQ(handler.WriteImage(nullptr), W3G_OK);
  EXPECT_EQ(handler.loadPicture(kFootman, nullptr, 0, &found), W3G_E_UNEXPECTED_INTERFACE);
  EXPECT_EQ(handler.SetMap("first.w3x", nullptr), W3G_E_UNEXPECTED_INTERFACE);
}

TEST(ImagePoolhandler, DiskOnlyPoolHasNoMapSupport) {
  TImagePoolhandler handler;
  EXPECT_EQ(handler.SetMap("any.w3x"), -1);
  TBitmap bitmap;
  EXPECT_FALSE(handler.loadMiniMap(bitmap));
  EXPECT_TRUE(handler.getMpqList().empty());
}

// ---- through the library ------------------------------------------------------------------

TEST(ImagePoolExports, PathsReachThePoolAndTheArchiveLayerIsReported) {
  void* library = dlopen((std::string(TESSA_OUT_DIR) + "/libtessacore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const auto setPaths = reinterpret_cast<decltype(&W3gSetPaths)>(dlsym(library, "W3gSetPaths"));
  const auto getPool = reinterpret_cast<decltype(&W3gGetImagePoolHandler)>(dlsym(library, "W3gGetImagePoolHandler"));
  const auto getStatus = reinterpret_cast<decltype(&W3gGetStatus)>(dlsym(library, "W3gGetStatus"));
  ASSERT_TRUE(setPaths != nullptr && getPool != nullptr && getStatus != nullptr);

  const std::string status = getStatus();
  EXPECT_NE(status.find("storm.dll:OK: storm.dll was loaded properly\r\n"), std::string::npos) << status;
  EXPECT_NE(status.find("ijl15.dll:OK: ijl15.dll was loaded properly\r\n"), std::string::npos) << status;

  test::TempDir dir;
  test::writeWhole(dir.path() / "exe" / "img" / "Icon.blp.png", pngBytes(flat(3, 3, kBlue)));
  fs::create_directories(dir.path() / "game");
  setPaths("", (dir.path() / "game").string().append("/").c_str(), (dir.path() / "exe").string().append("/").c_str());
  TImagePoolHandlerDef* pool = getPool();
  ASSERT_NE(pool, nullptr);
  TImagePoolHandlerDef::TPicture picture{};
  std::int32_t found = 0;
  ASSERT_EQ(pool->loadPicture("Icon.blp", &picture, 0, &found), W3G_OK);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(picture.width, 3);
  std::free(picture.pixels);
  setPaths("", "", "");
  dlclose(library);
}

}  // namespace
}  // namespace tessa::engine
