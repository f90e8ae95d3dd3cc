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
