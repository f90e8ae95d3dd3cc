// The live replay's players when the lobby shows no slot table, as in a
// ladder game: the players the lobby named fill it in the order they came.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "watcher/model/mcp_env.h"
#include "watcher/watcher_fixtures.h"

namespace tessa::watch {
namespace {

/// Each player the engine was given as "id name slot-position team colour".
std::vector<std::string> given(const test::FakeLiveLog& live) {
  std::vector<std::string> lines;
  for (const auto& p : live.players) {
    lines.push_back(std::to_string(p.id) + " " + p.name + " " + std::to_string(p.banlistId) + " " +
                    std::to_string(p.team) + " " + std::to_string(p.colour));
  }
  return lines;
}

class LobbyPlayersTest : public ::testing::Test {
 protected:
  test::FakeLiveLog live;
  TLoopDispatcher dispatcher;
  TWatcherFramework framework{dispatcher, std::make_unique<test::FakeLiveMaker>(live)};
  TMcpEnv& env = framework.env();
};

TEST_F(LobbyPlayersTest, WithoutSlotsTheNamedPlayersFillTheReplayInArrivalOrder) {
  // The host's record comes first, then the slot table names this machine's
  // id; an entry some packet made for id 0 never held a player.
  env.inGamePlayers().player(1).setName("Sk8-derthian");
  env.inGamePlayers().player(0);
  env.inGamePlayers().player(2).setName("packet-bnetp");
  env.gameStarted(TDateTime{1000});
  ASSERT_EQ(live.made, 1);
  EXPECT_EQ(given(live), (std::vector<std::string>{"1 Sk8-derthian 1 0 0", "2 packet-bnetp 2 1 1"}));
}

TEST_F(LobbyPlayersTest, ASlotTableAloneDecides) {
  env.inGamePlayers().player(3).setName("Watcher");  // in the game list, in no slot
  Tslot& slot = env.slotList().slot(0);
  slot.playerId = 1;
  slot.team = 1;
  slot.colour = 6;
  env.inGamePlayers().player(1).setName("Host");
  env.gameStarted(TDateTime{1000});
  EXPECT_EQ(given(live), (std::vector<std::string>{"1 Host 1 1 6"}));
}

TEST_F(LobbyPlayersTest, NoPlayersAtAllFillNothing) {
  env.gameStarted(TDateTime{1000});
  EXPECT_EQ(live.made, 1);
  EXPECT_TRUE(live.players.empty());
}

}  // namespace
}  // namespace tessa::watch
