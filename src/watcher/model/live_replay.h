// The engine's replay of the game being watched. The environment makes one
// when a game starts, fills its players from the lobby and reads back the
// events the engine derives from the live action stream.
#ifndef TESSA_WATCHER_MODEL_LIVE_REPLAY_H
#define TESSA_WATCHER_MODEL_LIVE_REPLAY_H

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "engine/interface/tessacore.h"

namespace tessa::watch {

class TLiveReplay {
 public:
  virtual ~TLiveReplay() = default;
  /// Marks the entry of player `playerId` as a lobby player: its name, its
  /// 1-based slot position, team and colour.
  virtual void setPlayer(std::uint8_t playerId, std::string_view name, std::uint16_t banlistId, std::uint8_t team,
                         std::uint8_t colour) = 0;
  /// One block of action data at game time `time` (ms).
  virtual void parseAction(std::span<const std::uint8_t> data, std::int32_t time) = 0;
  [[nodiscard]] virtual std::int32_t eventCount() = 0;
  /// The event at `position`, or none.
  [[nodiscard]] virtual TAEvent* event(std::int32_t position) = 0;
};

/// Makes live replays (the library in the program, a fake in tests).
class TLiveReplayMaker {
 public:
  virtual ~TLiveReplayMaker() = default;
  /// A minimal replay of game version `majorVersion` for the map, or none
  /// when the engine cannot give one.
  [[nodiscard]] virtual std::unique_ptr<TLiveReplay> make(std::uint8_t majorVersion, std::string_view mapName) = 0;
};

/// Live replays made by tessacore through the program's library binding.
[[nodiscard]] std::unique_ptr<TLiveReplayMaker> makeTessacoreLiveReplayMaker();

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_MODEL_LIVE_REPLAY_H
