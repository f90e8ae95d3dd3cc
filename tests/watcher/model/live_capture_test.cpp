// A real game's action traffic, cut by the capture chain from the shared
// 1v1 capture, fed block by block to the engine's live replay as the
// watcher does: the engine must know every action it meets, cut every
// action at its declared size, and give events in time order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "console/library_binding.h"
#include "support/shared_data.h"
#include "watcher/capture/capture_chain.h"
#include "watcher/capture/offline_source.h"
#include "watcher/framework/event_chain.h"
#include "watcher/model/live_replay.h"
#include "watcher/model/mcp_env.h"

namespace tessa::watch {
namespace {

constexpr std::uint8_t kGame = 0xF7;
constexpr std::uint8_t kActions = 0x0C;
constexpr std::uint8_t kActionsMore = 0x48;
constexpr std::uint8_t kSlotInfoJoin = 0x04;
constexpr std::uint8_t kPlayerInfo = 0x06;
constexpr std::uint8_t kSlotInfo = 0x09;
constexpr std::uint8_t kJoinRequest = 0x1E;
// Header, then two 16-bit words (send interval, checksum) before the blocks.
constexpr std::size_t kActionDataStart = 8;
constexpr std::size_t kSlotRecordSize = 9;

std::filesystem::path onevsoneCapture() { return test::sharedDir() / "data" / "pcap" / "w3l_onevsone-game.pcap"; }

/// Every protocol packet the capture chain cuts from `file`, in order.
std::vector<TpacketData> cutPackets(const std::filesystem::path& file) {
  TLoopDispatcher dispatcher;
  TWatcherFramework framework{dispatcher, nullptr};
  const TCaptureChain chain = installCaptureChain(framework);
  std::vector<TpacketData> cut;
  TOfflineSource source(file);
  const TReadResult read = source.readAll([&](const TPacketInfo& packet) {
    if (auto packets = chain.capturer.processCaptured(packet)) {
      for (TpacketData& one : *packets) {
        cut.push_back(std::move(one));
      }
    }
  });
  EXPECT_TRUE(read.ok()) << read.error;
  return cut;
}

/// A zero-terminated text at `at` of `bytes` (to the end when unterminated).
std::string textAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  std::string text;
  for (std::size_t i = at; i < bytes.size() && bytes[i] != 0; ++i) {
    text += static_cast<char>(bytes[i]);
  }
  return text;
}

/// What the lobby told before the first action block, read from the few
/// bytes needed (ids, names, the slot table) into the environment, as the
/// watcher's lobby decoders leave it.
struct Lobby {
  std::map<std::uint8_t, std::string> names;
  std::size_t slots = 0;
  std::string ownName;

  void read(const TpacketData& packet, TMcpEnv& env) {
    const std::vector<std::uint8_t>& p = packet.data;
    if (p.size() < 5 || p[0] != kGame) {
      return;
    }
    switch (p[1]) {
      case kJoinRequest:  // two dwords, a byte, a word, a dword, the name
        if (packet.direction == kDirectionSent && p.size() > 4 + 15) {
          ownName = textAt(p, 4 + 15);
        }
        break;
      case kPlayerInfo:  // a dword, the id, the name
        if (p.size() > 9) {
          name(env, p[8], textAt(p, 9));
        }
        break;
      case kSlotInfo:
      case kSlotInfoJoin: {  // a word, the count, the records
        if (p.size() < 7) {
          return;
        }
        const std::size_t count = p[6];
        const std::size_t end = 7 + count * kSlotRecordSize;
        if (p.size() < end) {
          return;
        }
        for (std::size_t i = 0; i < count; ++i) {
          const std::uint8_t* record = &p[7 + i * kSlotRecordSize];
          Tslot& slot = env.slotList().slot(static_cast<std::int32_t>(i));
          slot.playerId = record[0];
          slot.slotStatus = record[2];
          slot.team = record[4];
          slot.colour = record[5];
        }
        slots = std::max(slots, count);
        // The joiner's own id follows the seed (4 bytes) and two layout bytes.
        if (p[1] == kSlotInfoJoin && p.size() > end + 6) {
          name(env, p[end + 6], ownName);
        }
        break;
      }
      default:
        break;
    }
  }

 private:
  void name(TMcpEnv& env, std::uint8_t id, const std::string& text) {
    names[id] = text;
    env.inGamePlayers().player(id).setName(text);
  }
};

struct EngineEvent {
  std::string text;
  std::int32_t time;
  std::int32_t playerId;  // -1: none
};

struct LiveRun {
  std::size_t blocks = 0;
  std::int32_t lastTime = 0;
  std::vector<EngineEvent> events;
  std::map<std::uint8_t, std::int32_t> actions;  // counted by the engine, per player id
  std::int32_t watcherEvents = 0;
  std::string log;
  Lobby lobby;
};

std::int32_t playerIdOf(TAEvent& event) {
  TAPlayer* player = nullptr;
  std::uint16_t id = 0;
  if (event._getPlayer(&player) != W3G_OK || player == nullptr || player->_getPlayerId(&id) != W3G_OK) {
    return -1;
  }
  return id;
}

/// Feeds the capture's received action blocks, through the environment, to
/// a live replay of `version`.
LiveRun runLive(const std::vector<TpacketData>& packets, std::uint8_t version) {
  LiveRun run;
  (void)tessacore().W3gGetLog();  // what earlier tests left
  TLoopDispatcher dispatcher;
  TWatcherFramework framework{dispatcher};
  TMcpEnv& env = framework.env();
  env.gameVersion = version;
  env.element("mapname").setText("Maps\\FrozenThrone\\(2)EchoIsles.w3x");
  for (const TpacketData& packet : packets) {
    const std::vector<std::uint8_t>& p = packet.data;
    const bool actions = p.size() >= 4 && p[0] == kGame && (p[1] == kActions || p[1] == kActionsMore);
    if (!actions) {
      if (!env.gameIsStarted) {
        run.lobby.read(packet, env);
      }
      continue;
    }
    if (packet.direction != kDirectionReceived) {
      continue;
    }
    env.gameStarted(packet.captureTime);
    if (p.size() <= kActionDataStart + 3) {
      continue;  // a time slot nobody acted in
    }
    const std::span<const std::uint8_t> data(p.data() + kActionDataStart, p.size() - kActionDataStart);
    const auto time = static_cast<std::int32_t>(elapsedMs(env.startTime, packet.captureTime));
    env.feedLiveActions(data, time, packet.captureTime);
    ++run.blocks;
    run.lastTime = time;
  }
  TLiveReplay* live = env.liveReplay();
  if (live == nullptr) {
    ADD_FAILURE() << "no live replay";
    return run;
  }
  for (std::int32_t i = 0; i < live->eventCount(); ++i) {
    TAEvent* event = live->event(i);
    if (event == nullptr) {
      ADD_FAILURE() << "event " << i << " missing";
      break;
    }
    const char* text = nullptr;
    std::int32_t time = -1;
    (void)event->_getEventText(&text);
    (void)event->_getTime(&time);
    run.events.push_back(EngineEvent{text != nullptr ? text : "", time, playerIdOf(*event)});
  }
  // The watcher's list holds "Game started" and every event of the engine.
  run.watcherEvents = env.eventList().count();
  TAReplay* replay = nullptr;
  TAPlayerList* players = nullptr;
  if (tessacore().W3gGetIReplay(&replay) == W3G_OK && replay->_getPlayerList(&players) == W3G_OK) {
    for (const auto& [id, name] : run.lobby.names) {
      TAPlayer* player = nullptr;
      std::int32_t count = 0;
      if (players->getPlayer(id, &player) == W3G_OK && player != nullptr && player->_getActions(&count) == W3G_OK) {
        run.actions[id] = count;
      }
    }
  }
  run.log = tessacore().W3gGetLog();
  return run;
}

std::vector<std::string> logLinesWith(const std::string& log, std::string_view part) {
  std::vector<std::string> found;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find(part) != std::string::npos) {
      found.push_back(line);
    }
  }
  return found;
}

class LiveCaptureTest : public ::testing::TestWithParam<std::uint8_t> {
 protected:
  static void SetUpTestSuite() {
    if (std::filesystem::is_regular_file(onevsoneCapture())) {
      packets_ = std::make_unique<std::vector<TpacketData>>(cutPackets(onevsoneCapture()));
    }
  }
  static void TearDownTestSuite() { packets_.reset(); }
  void SetUp() override {
    if (packets_ == nullptr) {
      GTEST_SKIP() << "shared capture not found at " << onevsoneCapture().string()
                   << " (the folder 'shared' beside the repository holds it; skipping)";
    }
    const std::string folder = std::string(TESSA_OUT_DIR) + "/";
    if (!std::filesystem::exists(folder + std::string(kTessacoreFileName))) {
      GTEST_SKIP() << "tessacore not built at " << folder << " (skipping)";
    }
    LoadLibraryDll(folder);
    ASSERT_TRUE(isLibraryLoaded()) << libraryLoadErrorText();
  }
  void TearDown() override { UnloadLibraryDll(); }

  static inline std::unique_ptr<std::vector<TpacketData>> packets_;
};

TEST_P(LiveCaptureTest, EveryActionKnownAndEventsInTimeOrder) {
  const LiveRun run = runLive(*packets_, GetParam());
  // The lobby of this ladder game names both players and shows no slots.
  ASSERT_EQ(run.lobby.names.size(), 2U);
  EXPECT_EQ(run.lobby.slots, 0U);
  ASSERT_GT(run.blocks, 500U);

  std::size_t faults = 0;
  for (const char* part : {"Action unknown", "does not match the declared size", "Action of zero length",
                           "could not be decoded", "Zero sized action"}) {
    const auto lines = logLinesWith(run.log, part);
    faults += lines.size();
    EXPECT_TRUE(lines.empty()) << lines.size() << " line(s) with \"" << part << "\", the first: " << lines.front();
  }
  RecordProperty("log_faults", static_cast<int>(faults));
  RecordProperty("engine_events", static_cast<int>(run.events.size()));

  // Every block reached its player: both counted actions.
  for (const auto& [id, name] : run.lobby.names) {
    const auto actions = run.actions.find(id);
    ASSERT_NE(actions, run.actions.end()) << static_cast<int>(id);
    EXPECT_GT(actions->second, 100) << "player " << static_cast<int>(id) << " " << name;
    RecordProperty("actions_of_player_" + std::to_string(id), actions->second);
  }

  // A live melee game shows how items change hands; every event belongs to
  // a lobby player or to the whole game, and time never runs backwards.
  ASSERT_FALSE(run.events.empty());
  EXPECT_EQ(run.watcherEvents, 1 + static_cast<std::int32_t>(run.events.size()));
  for (std::size_t i = 0; i < run.events.size(); ++i) {
    const EngineEvent& event = run.events[i];
    EXPECT_FALSE(event.text.empty()) << i;
    EXPECT_GE(event.time, 0) << i;
    EXPECT_LE(event.time, run.lastTime) << i;
    if (i > 0) {
      EXPECT_GE(event.time, run.events[i - 1].time) << i << ": " << event.text;
    }
    EXPECT_TRUE(event.playerId == -1 || run.lobby.names.contains(static_cast<std::uint8_t>(event.playerId)))
        << i << ": " << event.text;
  }
  EXPECT_TRUE(std::any_of(run.events.begin(), run.events.end(), [](const EngineEvent& event) {
    return event.text.starts_with("dropitem") || event.text.starts_with("sellitem");
  }));
}

INSTANTIATE_TEST_SUITE_P(GameVersions, LiveCaptureTest,
                         ::testing::Values(std::uint8_t{21}, std::uint8_t{24}, std::uint8_t{26}),
                         [](const auto& param) { return "v" + std::to_string(param.param); });

}  // namespace
}  // namespace tessa::watch
