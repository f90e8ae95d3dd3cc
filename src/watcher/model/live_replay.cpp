#include "watcher/model/live_replay.h"

#include <string>

#include "console/library_binding.h"

namespace tessa::watch {

namespace {

/// The library's current replay after W3gCreateMinimalistReplay. It stays
/// valid until the library's next replay is made, loaded or closed, which
/// only the environment does, and only after dropping this object.
class TTessacoreLiveReplay final : public TLiveReplay {
 public:
  explicit TTessacoreLiveReplay(TDataReplayDef& replay) : replay_(replay) {}

  void setPlayer(std::uint8_t playerId, std::string_view name, std::uint16_t banlistId, std::uint8_t team,
                 std::uint8_t colour) override {
    // The entry is indexed by the player id (getPlayer creates it); once it
    // holds its slot the engine keeps the events of its actions.
    TAPlayerList* players = nullptr;
    if (replay_._getPlayerList(&players) != W3G_OK || players == nullptr) {
      return;
    }
    TAPlayer* player = nullptr;
    if (players->getPlayer(playerId, &player) != W3G_OK || player == nullptr) {
      return;
    }
    const std::string text(name);
    (void)player->_setName(text.c_str());
    (void)player->_setSlot(banlistId, team, colour);
  }

  void parseAction(std::span<const std::uint8_t> data, std::int32_t time) override {
    tessacore().W3gParseaction(data.data(), static_cast<std::int32_t>(data.size()), time);
  }

  std::int32_t eventCount() override {
    TAEventList* events = eventList();
    std::int32_t count = 0;
    if (events == nullptr || events->count(&count) != W3G_OK) {
      return 0;
    }
    return count;
  }

  TAEvent* event(std::int32_t position) override {
    TAEventList* events = eventList();
    TAEvent* found = nullptr;
    if (events == nullptr || events->getEvent(position, &found) != W3G_OK) {
      return nullptr;
    }
    return found;
  }

 private:
  TAEventList* eventList() {
    TAEventList* events = nullptr;
    return replay_._getEvents(&events) == W3G_OK ? events : nullptr;
  }

  TDataReplayDef& replay_;
};

class TTessacoreLiveReplayMaker final : public TLiveReplayMaker {
 public:
  std::unique_ptr<TLiveReplay> make(std::uint8_t majorVersion, std::string_view mapName) override {
    const std::string map(mapName);
    tessacore().W3gCreateMinimalistReplay(majorVersion, map.c_str());
    TDataReplayDef* replay = tessacore().W3gGetDataReplay();
    if (replay == nullptr) {
      return nullptr;
    }
    return std::make_unique<TTessacoreLiveReplay>(*replay);
  }
};

}  // namespace

std::unique_ptr<TLiveReplayMaker> makeTessacoreLiveReplayMaker() {
  return std::make_unique<TTessacoreLiveReplayMaker>();
}

}  // namespace tessa::watch
