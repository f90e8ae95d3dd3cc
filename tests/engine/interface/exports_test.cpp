// The library as callers see it: loaded at run time, reached by export name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/interface/tessacore.h"

namespace {

namespace fs = std::filesystem;

class CoreLibrary {
 public:
  CoreLibrary() {
    const std::string path = std::string(TESSA_OUT_DIR) + "/libtessacore.so";
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  ~CoreLibrary() {
    if (handle_ != nullptr) {
      dlclose(handle_);
    }
  }
  CoreLibrary(const CoreLibrary&) = delete;
  CoreLibrary& operator=(const CoreLibrary&) = delete;

  [[nodiscard]] bool loaded() const { return handle_ != nullptr; }

  template <typename Fn>
  Fn* get(const char* name) const {
    void* symbol = dlsym(handle_, name);
    return reinterpret_cast<Fn*>(symbol);
  }

 private:
  void* handle_ = nullptr;
};

// One library for the whole suite, as one program would have it.
CoreLibrary& core() {
  static CoreLibrary library;
  return library;
}

#define W3G(name) (core().get<decltype(name)>(#name))

class ExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(core().loaded()) << dlerror();
    W3G(W3gCloseReplay)();
    (void)W3G(W3gGetLog)();
  }
  static std::string log() { return W3G(W3gGetLog)(); }
};

TEST_F(ExportsTest, OnlyTheThirtyExportsAreVisible) {
  const char* names[] = {"W3gSetPaths",
                         "W3gSetAfk",
                         "W3gLoadReplay",
                         "W3gCloseReplay",
                         "W3gGetReplayGameInfo",
                         "W3gGetNbPlayer",
                         "W3gGetPlayerInfo",
                         "W3gGetNBHero",
                         "W3gGetHero",
                         "W3gGetNBSkill",
                         "W3gGetSkill",
                         "W3gGetXML",
                         "W3gGetVersion",
                         "W3gGetSVNRevision",
                         "W3gGetDataReplay",
                         "W3gGetIReplay",
                         "W3gGetActionDetectorList",
                         "W3gGetImagePoolHandler",
                         "W3gGetItemDetectorListHandler",
                         "W3gCreateItemDetectorList",
                         "W3gFreeItemDetectorList",
                         "W3gGetLog",
                         "W3gGetStatus",
                         "W3gSetCalcTiming",
                         "W3gExtractIcons",
                         "W3gCreateMinimalistReplay",
                         "W3gParseaction",
                         "W3gClearSwearList",
                         "W3gAddSwearKeyword",
                         "W3gGetActionDef"};
  EXPECT_EQ(std::size(names), 30U);
  for (const char* name : names) {
    EXPECT_NE(core().get<void>(name), nullptr) << name;
  }
  // Engine internals stay hidden.
  EXPECT_EQ(core().get<void>("_ZN5tessa10linked_logESt17basic_string_viewIcSt11char_traitsIcEE"), nullptr);
}

TEST_F(ExportsTest, VersionAndRevisionTexts) {
  const std::string first = W3G(W3gGetVersion)();
  const std::string second = W3G(W3gGetVersion)();
  EXPECT_EQ(first, "tessacore - 0.16_7 Legacy version- svn rev:1285");
  EXPECT_EQ(first, second);
  EXPECT_STREQ(W3G(W3gGetSVNRevision)(), "1285");
}

TEST_F(ExportsTest, QueriesWithoutReplayAnswerAsDocumented) {
  TRGame game{};
  game.PlayerCount = 1234;
  EXPECT_EQ(W3G(W3gGetReplayGameInfo)(&game), -1);
  EXPECT_EQ(game.PlayerCount, 1234) << "record must stay untouched";
  std::int32_t count = 77;
  EXPECT_EQ(W3G(W3gGetNbPlayer)(&count), -1);
  EXPECT_EQ(count, 77);
  TRPlayer player{};
  EXPECT_EQ(W3G(W3gGetPlayerInfo)(0, &player), -1);
  TAReplay* replay = reinterpret_cast<TAReplay*>(0x1);
  EXPECT_EQ(W3G(W3gGetIReplay)(&replay), -1);
  EXPECT_EQ(replay, reinterpret_cast<TAReplay*>(0x1));
  EXPECT_EQ(W3G(W3gGetXML)(1, 1, nullptr), -1);
  EXPECT_EQ(W3G(W3gGetDataReplay)(), nullptr);
  EXPECT_EQ(W3G(W3gGetNBHero)(0), -1);
  EXPECT_EQ(W3G(W3gGetNBSkill)(0), -1);
  W3G(W3gParseaction)(nullptr, 0, 0);  // does nothing
  W3G(W3gCloseReplay)();               // does nothing
  // Library-wide objects are always there.
  EXPECT_NE(W3G(W3gGetActionDetectorList)(), nullptr);
  EXPECT_NE(W3G(W3gGetImagePoolHandler)(), nullptr);
  EXPECT_NE(W3G(W3gGetItemDetectorListHandler)(), nullptr);
}

TEST_F(ExportsTest, LogIsHandedOutOnceThenEmpty) {
  EXPECT_EQ(W3G(W3gLoadReplay)("/nonexistent/folder/none.w3g", 0, 0), W3G_E_OPEN);
  const std::string first = log();
  EXPECT_NE(first.find("none.w3g"), std::string::npos) << first;
  EXPECT_EQ(first.substr(first.size() - 2), "\r\n");
  EXPECT_EQ(log(), "");
  EXPECT_EQ(W3G(W3gGetDataReplay)(), nullptr) << "a failed load leaves no replay";
}

TEST_F(ExportsTest, FileWithoutReplayHeaderLoadsAnEmptyGame) {
  const fs::path file = fs::temp_directory_path() / "tessa_exports_not_a_replay.w3g";
  {
    std::ofstream out(file, std::ios::binary);
    out << std::string(1536, 'x');  // 1.5 KiB rounds to the even 2
  }
  ASSERT_EQ(W3G(W3gLoadReplay)(file.c_str(), 0, 0), W3G_OK);
  EXPECT_NE(log().find("The file loaded has not a correct replay header."), std::string::npos);
  std::int32_t count = -5;
  EXPECT_EQ(W3G(W3gGetNbPlayer)(&count), 0);
  EXPECT_EQ(count, 0);
  TRGame game{};
  ASSERT_EQ(W3G(W3gGetReplayGameInfo)(&game), 0);
  EXPECT_STREQ(game.replayName, file.c_str());
  EXPECT_EQ(game.replaySize, 2);
  EXPECT_EQ(game.header.major_v, 0);

  // Reading a player at the end of the list creates it.
  TRPlayer player{};
  ASSERT_EQ(W3G(W3gGetPlayerInfo)(0, &player), 0);
  EXPECT_STREQ(player.FName, "*Open Slot*");
  EXPECT_EQ(W3G(W3gGetNbPlayer)(&count), 0);
  EXPECT_EQ(count, 1);
  // A position no replay can have is refused rather than allocated.
  EXPECT_NE(W3G(W3gGetPlayerInfo)(1 << 30, &player), 0);
  EXPECT_NE(W3G(W3gGetPlayerInfo)(-1, &player), 0);

  // The XML protocol: a buffer call before any build copies an empty text.
  char buffer[4] = {'z', 'z', 'z', 'z'};
  EXPECT_EQ(W3G(W3gGetXML)(1, 1, buffer), 0);
  EXPECT_EQ(buffer[0], '\0');

  W3G(W3gCloseReplay)();
  EXPECT_EQ(W3G(W3gGetNbPlayer)(&count), -1);
  fs::remove(file);
}

TEST_F(ExportsTest, ObjectInterfacesReportFailureInsteadOfThrowing) {
  const fs::path file = fs::temp_directory_path() / "tessa_exports_iface.w3g";
  {
    std::ofstream out(file, std::ios::binary);
    out << "not a replay";
  }
  ASSERT_EQ(W3G(W3gLoadReplay)(file.c_str(), 0, 0), W3G_OK);
  TAReplay* replay = nullptr;
  ASSERT_EQ(W3G(W3gGetIReplay)(&replay), 0);
  ASSERT_NE(replay, nullptr);
  TAGame* game = nullptr;
  ASSERT_EQ(replay->_getGame(&game), 0);
  char* name = nullptr;
  ASSERT_EQ(game->_getReplayName(&name), 0);
  EXPECT_STREQ(name, file.c_str());
  std::free(name);  // caller-owned copy
  EXPECT_EQ(game->_getReplayName(nullptr), W3G_E_UNEXPECTED_INTERFACE);

  TAPlayerList* players = nullptr;
  ASSERT_EQ(replay->_getPlayerList(&players), 0);
  TAPlayer* player = nullptr;
  EXPECT_EQ(players->getPlayer(-3, &player), W3G_E_UNEXPECTED_INTERFACE);
  ASSERT_EQ(players->getPlayer(2, &player), 0);
  std::uint16_t swapped = 0;
  EXPECT_EQ(player->_getBanlistSwappedId(&swapped), W3G_E_UNEXPECTED_INTERFACE) << "-1 is outside 0..65535";
  W3G(W3gCloseReplay)();
  fs::remove(file);
}

TEST_F(ExportsTest, SwearKeywordsKeepDuplicates) {
  W3G(W3gClearSwearList)();
  W3G(W3gAddSwearKeyword)("noob", 2);
  W3G(W3gAddSwearKeyword)("noob", 2);
  W3G(W3gAddSwearKeyword)(nullptr, 1);
  W3G(W3gClearSwearList)();
}

TEST_F(ExportsTest, ItemDetectorListsAreCallerOwned) {
  TItemDetectorListDef* list = W3G(W3gCreateItemDetectorList)();
  ASSERT_NE(list, nullptr);
  std::int32_t count = -1;
  EXPECT_EQ(list->count(&count), 0);
  EXPECT_EQ(count, 0);
  W3G(W3gFreeItemDetectorList)(&list);
  W3G(W3gFreeItemDetectorList)(nullptr);
}

TEST_F(ExportsTest, MinimalistReplayReplacesTheCurrentOne) {
  W3G(W3gCreateMinimalistReplay)(26, "Maps\\Download\\DotA.w3x");
  TDataReplayDef* replay = W3G(W3gGetDataReplay)();
  ASSERT_NE(replay, nullptr);
  TRGame game{};
  ASSERT_EQ(W3G(W3gGetReplayGameInfo)(&game), 0);
  EXPECT_EQ(game.header.major_v, 26);
  EXPECT_STREQ(game.map, "Maps\\Download\\DotA.w3x");
  const std::uint8_t actions[] = {0x01, 0x02};
  W3G(W3gParseaction)(actions, 2, 100);
  W3G(W3gCloseReplay)();
  EXPECT_EQ(W3G(W3gGetDataReplay)(), nullptr);
}

TEST_F(ExportsTest, TimingLinesFollowTheSwitch) {
  const fs::path file = fs::temp_directory_path() / "tessa_exports_timing.w3g";
  {
    std::ofstream out(file, std::ios::binary);
    out << "not a replay";
  }
  W3G(W3gSetCalcTiming)(1);
  ASSERT_EQ(W3G(W3gLoadReplay)(file.c_str(), 0, 0), W3G_OK);
  const std::string timed = log();
  EXPECT_NE(timed.find("Time: "), std::string::npos) << timed;
  EXPECT_NE(timed.find("TFileStream.Create()"), std::string::npos);
  W3G(W3gSetCalcTiming)(0);
  ASSERT_EQ(W3G(W3gLoadReplay)(file.c_str(), 0, 0), W3G_OK);
  EXPECT_EQ(log().find("Time: "), std::string::npos);
  W3G(W3gCloseReplay)();
  fs::remove(file);
}

}  // namespace
