// Finding, reading and inflating a replay file through the replay object.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/replay/w3g_container.h"
#include "engine/replay/w3g_replay.h"
#include "foundation/log.h"

namespace {

namespace fs = std::filesystem;
using tessa::engine::findReplayFile;
using tessa::engine::ReplayOptions;
using tessa::engine::sizeInKiB;
using tessa::engine::TReplay;

TEST(ReplaySize, RoundsKibibytesHalfToEven) {
  struct Case {
    std::uintmax_t bytes;
    std::int32_t kib;
  };
  const Case cases[] = {{0, 0},    {511, 0},  {512, 0},  {513, 1},  {1023, 1}, {1024, 1},      {1535, 1},
                        {1536, 2}, {2559, 2}, {2560, 2}, {2561, 3}, {3584, 4}, {1048576, 1024}};
  for (const Case& c : cases) {
    EXPECT_EQ(sizeInKiB(c.bytes), c.kib) << c.bytes;
  }
}

class ReplaySearch : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tessa_search_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "replays" / "a" / "b");
    fs::create_directories(root_ / "elsewhere" / "deep");
    fs::create_directories(root_ / "given");
    touch(root_ / "replays" / "a" / "b" / "game.w3g");
    touch(root_ / "elsewhere" / "deep" / "LastReplay.w3g");
    touch(root_ / "given" / "LastReplay.w3g");
    previous_ = fs::current_path();
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(root_);
  }
  static void touch(const fs::path& path) { std::ofstream(path) << "x"; }

  fs::path root_;
  fs::path previous_;
};

TEST_F(ReplaySearch, FindsANameBelowTheReplayFolderEvenWithAMissingFolder) {
  const std::string found = findReplayFile("/no/such/folder/game.w3g", (root_ / "replays").string() + "/");
  EXPECT_EQ(fs::path(found), root_ / "replays" / "a" / "b" / "game.w3g");
}

TEST_F(ReplaySearch, WithoutReplayFolderTheNamedFileIsUsedNotOneBelowTheCurrentFolder) {
  // Standing where another game of the same name lies below must not matter.
  fs::current_path(root_ / "elsewhere");
  const std::string given = (root_ / "given" / "LastReplay.w3g").string();
  EXPECT_EQ(findReplayFile(given, ""), given);
}

TEST_F(ReplaySearch, ReplayFolderComesBeforeTheNamesOwnFolder) {
  const std::string given = (root_ / "given" / "LastReplay.w3g").string();
  const std::string found = findReplayFile(given, (root_ / "elsewhere").string());
  EXPECT_EQ(fs::path(found), root_ / "elsewhere" / "deep" / "LastReplay.w3g");
}

TEST_F(ReplaySearch, WithoutReplayFolderABareNameIsLookedForInTheCurrentFolderOnly) {
  // "game.w3g" lies only in replays/a/b below the current folder: another
  // game of that name, not the one asked for.
  fs::current_path(root_);
  EXPECT_EQ(findReplayFile("game.w3g", ""), "game.w3g");
  try {
    (void)TReplay::load("game.w3g", ReplayOptions{});
    FAIL() << "expected an error";
  } catch (const tessa::engine::ReplayError& e) {
    EXPECT_EQ(e.status(), W3G_E_OPEN);
  }
  // In the current folder itself it is found.
  touch(root_ / "game.w3g");
  EXPECT_EQ(findReplayFile("game.w3g", ""), "game.w3g");
  EXPECT_NO_THROW((void)TReplay::load("game.w3g", ReplayOptions{}));
}

TEST_F(ReplaySearch, OnlyTheReplayFolderIsSearchedWithItsSubFolders) {
  struct Case {
    const char* what;
    std::string given;
    fs::path expected;  // empty: not found
  };
  const fs::path current = root_ / "elsewhere";
  const Case cases[] = {
      {"bare name below the replay folder", "game.w3g", root_ / "replays" / "a" / "b" / "game.w3g"},
      {"name with a folder, found below the replay folder", (root_ / "given" / "game.w3g").string(),
       root_ / "replays" / "a" / "b" / "game.w3g"},
      {"name as given when the replay folder lacks it", (root_ / "given" / "LastReplay.w3g").string(),
       root_ / "given" / "LastReplay.w3g"},
      // Below the current folder (elsewhere/deep) is no place to look.
      {"bare name only below the current folder", "LastReplay.w3g", {}},
      // Nor below the name's own folder.
      {"name only below its own folder", (root_ / "elsewhere" / "LastReplay.w3g").string(), {}},
  };
  fs::current_path(current);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string found = findReplayFile(c.given, (root_ / "replays").string() + "/");
    if (c.expected.empty()) {
      EXPECT_FALSE(fs::exists(found)) << found;
    } else {
      ASSERT_TRUE(fs::is_regular_file(found)) << found;
      EXPECT_TRUE(fs::equivalent(found, c.expected)) << found;
    }
  }
}

TEST_F(ReplaySearch, ANameWithoutAFilePartFailsAtOnce) {
  struct Case {
    std::string given;
    std::string replayPath;
    std::string message;
  };
  const std::string replays = (root_ / "replays").string() + "/";
  const Case cases[] = {
      {"", "", "the file name is empty"},
      {"", replays, "the file name is empty"},
      {(root_ / "given").string() + "/", "", "names a folder"},
      {"given\\", replays, "names a folder"},
  };
  fs::current_path(root_);
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.given + "\" under \"" + c.replayPath + "\"");
    try {
      (void)findReplayFile(c.given, c.replayPath);
      ADD_FAILURE() << "expected an error";
    } catch (const tessa::engine::ReplayError& e) {
      EXPECT_EQ(e.status(), W3G_E_OPEN);
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    ReplayOptions options;
    options.replayPath = c.replayPath;
    try {
      (void)TReplay::load(c.given, options);
      ADD_FAILURE() << "expected an error";
    } catch (const tessa::engine::ReplayError& e) {
      EXPECT_EQ(e.status(), W3G_E_OPEN);
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST_F(ReplaySearch, MissingEverywhereGivesANameThatDoesNotExist) {
  const std::string found = findReplayFile((root_ / "given" / "none.w3g").string(), (root_ / "replays").string());
  EXPECT_FALSE(fs::exists(found));
}

TEST_F(ReplaySearch, MissingFileEndsTheLoadWithAnOpenError) {
  try {
    (void)TReplay::load((root_ / "given" / "none.w3g").string(), ReplayOptions{});
    FAIL() << "expected an error";
  } catch (const tessa::engine::ReplayError& e) {
    EXPECT_EQ(e.status(), W3G_E_OPEN);
    EXPECT_NE(std::string(e.what()).find("none.w3g"), std::string::npos);
  }
}

TEST_F(ReplaySearch, NonReplayFileLoadsWithAHeaderLine) {
  tessa::clearlog();
  const auto replay = TReplay::load((root_ / "given" / "LastReplay.w3g").string(), ReplayOptions{});
  EXPECT_FALSE(replay->game().IsReplayOk());
  EXPECT_EQ(replay->players().size(), 0);
  EXPECT_NE(tessa::getLog().find("The file loaded has not a correct replay header."), std::string::npos);
  EXPECT_EQ(replay->game().replaySize, 0);
  EXPECT_FALSE(replay->game().replayDate.empty());
}

}  // namespace
