// The live replay made by the real tessacore through the programs' library
// binding.
#include "watcher/model/live_replay.h"

#include <gtest/gtest.h>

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
}

}  // namespace
}  // namespace tessa::watch
