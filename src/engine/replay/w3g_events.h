// Timed events of a replay and the per-player idle-gap tracker.
#ifndef TESSA_ENGINE_W3G_EVENTS_H
#define TESSA_ENGINE_W3G_EVENTS_H

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/interface/tessacore.h"
#include "foundation/stable_list.h"

namespace tessa::engine {

class TPlayer;
class TGame;

/// Display name of an in-game object id, as the replay's object-id list
/// knows it; nullopt for an id it does not know.
using TObjectNameLookup = std::function<std::optional<std::string>(std::string_view id)>;

/// An event time as its list key "MM:SS". Times before 0 read "00:00".
[[nodiscard]] std::string eventTimeKey(std::int32_t time);

/// Kinds of events.
enum EventType : std::int32_t {
  kEventGeneral = 1,
  kEventTrigger = 2,
  kEventPing = 3,
  kEventDisconnect = 4,
  kEventLeave = 5,
  kEventAfk = 6,
  kEventItemSelling = 7,
  kEventItemAttacking = 8,
  kEventItemTransfer = 9,
  kEventKill = 10,
};

class TEventContainer final : public TAEvent {
 public:
  TEventContainer(std::int32_t time, TPlayer* player, std::int32_t type, std::uint32_t colour, std::string text,
                  std::string x = {}, std::string y = {});
  virtual ~TEventContainer() = default;

  std::string eventText;
  TPlayer* player;  // not owned; none for game-wide events
  std::uint32_t primaryColor;
  std::int32_t time;
  std::int32_t eventType;
  std::string x;
  std::string y;

  /// One event line in the coloured markup of the event list.
  [[nodiscard]] std::string ToXML() const;
  /// Replaces every "<id>" of the text by the object's name: "ground" for
  /// the id of four 0xFF bytes, else what `lookup` knows, else the id itself.
  /// An empty `lookup` knows nothing.
  void ReplaceIds(const TObjectNameLookup& lookup);

  W3gStatus W3G_CALL _getEventText(const char** value) override;
  W3gStatus W3G_CALL _getPlayer(TAPlayer** value) override;
  W3gStatus W3G_CALL _getPrimaryColor(std::uint32_t* value) override;
  W3gStatus W3G_CALL _getTime(std::int32_t* value) override;
  W3gStatus W3G_CALL _getEventType(std::int32_t* value) override;
  W3gStatus W3G_CALL _getX(const char** value) override;
  W3gStatus W3G_CALL _getY(const char** value) override;
};

/// The events of one replay, in the order they were added.
class TEventList final : public TAEventList {
 public:
  virtual ~TEventList() = default;

  /// Adds an event unless `player` is given and was never seen in the slot
  /// table. Returns the event, or nullptr when nothing was added.
  TEventContainer* addEvent(std::int32_t time, TPlayer* player, std::int32_t type, std::uint32_t colour,
                            std::string text);
  /// The same with map coordinates.
  TEventContainer* addEvent(std::int32_t time, TPlayer* player, std::int32_t type, std::string y, std::string x,
                            std::uint32_t colour, std::string text);

  /// Adds an idle event ("AFK started for " + whole seconds + "s" at the
  /// gap's start) unless the player was never seen in the slot table. Low
  /// thresholds can make them numerous, so they are kept compactly and
  /// become event objects only when asked for. Returns whether it was added.
  bool addAfkEvent(std::int32_t time, TPlayer* player, std::uint32_t colour, std::int32_t gap);

  /// Releases every event; the list is then empty.
  void clear() noexcept;

  /// Appends `event` under `key`; returns it (nullptr for no event).
  TEventContainer* AddObject(std::string key, std::unique_ptr<TEventContainer> event);
  /// ReplaceIds on every event.
  void replaceIds(const TObjectNameLookup& lookup);

  [[nodiscard]] std::int32_t size() const noexcept { return static_cast<std::int32_t>(order_.size()); }
  /// The event at `index`, or nullptr outside 0..size-1.
  [[nodiscard]] TEventContainer* getItem(std::int32_t index) const noexcept;
  /// The list key of each event: its time as "MM:SS".
  [[nodiscard]] std::string keyAt(std::int32_t index) const;

  /// The display text of a fixed English text, looked up once per list
  /// (events repeat the same few texts thousands of times).
  const std::string& displayText(std::string_view english);
  /// The colour of an events-table name ("AFKRed"), looked up once per list.
  std::uint32_t eventColour(std::string_view name);
  /// The colour of a red or orange idle event (asked for at every idle gap).
  std::uint32_t afkColour(bool red);

  W3gStatus W3G_CALL count(std::int32_t* value) override;
  W3gStatus W3G_CALL getEvent(std::int32_t pos, TAEvent** value) override;

 private:
  struct AfkRecord {
    std::int32_t time;
    std::int32_t gap;
    TPlayer* player;
    std::uint32_t colour;
  };
  // One entry per event in the order added: an index into events_, or, with
  // kCompact set, into afk_ for an idle event not yet built.
  static constexpr std::uint32_t kCompact = 0x80000000U;
  TEventContainer* materialize(std::size_t index) const;

  // Chunked storage: events never move once built.
  mutable StableList<TEventContainer> events_;
  // Chunked like the events: growing these never copies or maps fresh
  // memory for a long game's tens of thousands of entries.
  mutable StableList<std::uint32_t, 8192> order_;
  StableList<AfkRecord, 4096> afk_;
  std::string afkPrefix_;
  bool afkPrefixKnown_ = false;
  // Keys given explicitly (AddObject), by event index in ascending order;
  // every other key is the event's time and is written when asked for.
  std::vector<std::pair<std::size_t, std::string>> explicitKeys_;
  std::optional<std::uint32_t> afkRed_;
  std::optional<std::uint32_t> afkOrange_;
  std::deque<std::pair<std::string, std::string>> textCache_;  // references stay valid as it grows
  std::vector<std::pair<std::string, std::uint32_t>> colourCache_;
};

/// Idle gaps of one player: the nine longest gaps between counted actions.
class TAFKHandler {
 public:
  TAFKHandler() = default;

  /// One counted action (or the end of play) of `player` at `time`.
  /// `game` gives the DotA draft state; `events` receives AFK events.
  void submit(std::int32_t time, TPlayer& player, const TGame& game, TEventList& events, std::int32_t orangeAfk,
              std::int32_t redAfk);

  [[nodiscard]] const std::array<std::int32_t, 10>& durations() const noexcept { return AFKduration; }
  [[nodiscard]] const std::array<std::int32_t, 10>& times() const noexcept { return AFKtime; }
  [[nodiscard]] std::int32_t lastAction() const noexcept { return lastActionTime; }

  /// Idle time that counts as away (the first four gaps, by their rules).
  [[nodiscard]] std::int32_t sumAfkDuration() const noexcept;
  /// Copies the two longest gaps and sumAfkDuration into the player's
  /// summary fields (AfkDuration1/2, AfkTime1/2, SumAFkDuration).
  void fillSummary(TPlayer& player) const;

 private:
  std::array<std::int32_t, 10> AFKduration{};
  std::array<std::int32_t, 10> AFKtime{};
  std::int32_t lastActionTime = 0;
};

}  // namespace tessa::engine

#endif  // TESSA_ENGINE_W3G_EVENTS_H
