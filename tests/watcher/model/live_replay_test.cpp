// The live replay made by the real tessacore through the programs' library
// binding.
#include "watcher/model/live_replay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "console/library_binding.h"
#include "watcher/watcher_fixtures.h"

namespace tessa::watch {
namespace {

class LibraryLiveReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string folder = std::string(TESSA_OUT_DIR) + "/";
    if (!std::filesystem::exists(folder + std::string(kTessacoreFileName))) {
      GTEST_SKIP() << "tessacore not built at " << folder << " (skipping)";
    }
    LoadLibraryDll(folder);
    ASSERT_TRUE(isLibraryLoaded()) << libraryLoadErrorText();
  }
  // The library goes only after every object it handed out.
  void TearDown() override { UnloadLibraryDll(); }
};

TEST_F(LibraryLiveReplayTest, AGameStartMakesTheEnginesReplayAndTakesItsEvents) {
  const TDateTime start = TDateTime::fromLocal(2024, 5, 1, 20, 0, 0);
  TLoopDispatcher dispatcher;
  TWatcherFramework framework{dispatcher};
  TMcpEnv& env = framework.env();
  env.element("mapname").setText("Maps\\Download\\DotA v6.83d.w3x");
  for (std::uint8_t i = 0; i < 2; ++i) {
    Tslot& slot = env.slotList().slot(i);
    slot.playerId = static_cast<std::uint8_t>(i + 1);
    slot.slotStatus = Tslot::kOccupied;
    slot.team = i;
    slot.colour = i;
    env.inGamePlayers().player(slot.playerId).setName(i == 0 ? "Host" : "Guest");
  }
  env.gameStarted(start);
  TLiveReplay* live = env.liveReplay();
  ASSERT_NE(live, nullptr);
  // A pause (action 0x01) of player 1, then a damaged block that claims more
  // bytes than it has: the engine takes both without harm.
  const std::vector<std::uint8_t> pause{1, 1, 0, 0x01};
  const std::vector<std::uint8_t> damaged{2, 0xFF, 0xFF, 0x01};
  env.feedLiveActions(pause, 1000, TDateTime{start.ms + 1000});
  env.feedLiveActions(damaged, 2000, TDateTime{start.ms + 2000});
  // Every event the engine made is in the watcher's list, after "Game started".
  RecordProperty("engine_events", live->eventCount());
  EXPECT_EQ(env.eventList().count(), 1 + live->eventCount());
  EXPECT_EQ(live->event(live->eventCount()), nullptr);
  // The lobby filled the host's entry, so the engine keeps its pause.
  ASSERT_GE(live->eventCount(), 1);
  TWatchEvent* paused = env.eventList().eventAt(1);
  ASSERT_NE(paused, nullptr);
  EXPECT_EQ(paused->text, "Paused the game");
  EXPECT_EQ(paused->playerId, 1);
  EXPECT_EQ(paused->time, 1000);
  // Each lobby slot filled the entry of its player id: name, 1-based slot
  // position, team and colour.
  TAReplay* replay = nullptr;
  TAPlayerList* players = nullptr;
  ASSERT_EQ(tessacore().W3gGetIReplay(&replay), W3G_OK);
  ASSERT_EQ(replay->_getPlayerList(&players), W3G_OK);
  for (std::uint8_t id = 1; id <= 2; ++id) {
    SCOPED_TRACE(static_cast<int>(id));
    TAPlayer* player = nullptr;
    ASSERT_EQ(players->getPlayer(id, &player), W3G_OK);
    char* name = nullptr;
    std::uint16_t slotPosition = 0;
    std::uint8_t team = 0xFF;
    std::uint8_t colour = 0xFF;
    ASSERT_EQ(player->_getName(&name), W3G_OK);
    EXPECT_STREQ(name, id == 1 ? "Host" : "Guest");
    std::free(name);  // the caller's copy
    ASSERT_EQ(player->_getBanlistPlayerId(&slotPosition), W3G_OK);
    ASSERT_EQ(player->_getTeam(&team), W3G_OK);
    ASSERT_EQ(player->_getColor(&colour), W3G_OK);
    EXPECT_EQ(slotPosition, id);
    EXPECT_EQ(team, id - 1);
    EXPECT_EQ(colour, id - 1);
  }
}

}  // namespace
}  // namespace tessa::watch
