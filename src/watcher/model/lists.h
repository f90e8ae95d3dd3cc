// The environment's lists: lobby slots, players in the game and in the
// channel, the games Battle.net lists, chat lines, events and per-player
// information. Each list owns its items and knows its element; changing a
// list or one of its items notifies that element.
#ifndef TESSA_WATCHER_MODEL_LISTS_H
#define TESSA_WATCHER_MODEL_LISTS_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "watcher/model/primary_data.h"

namespace tessa::watch {

class TMcpEnv;
class TBaseList;

/// One line shown by a list: its text and the item it stands for.
struct TShownLine {
  std::string text;
  const void* item = nullptr;
};
using TShownLines = std::vector<TShownLine>;

/// Base of list items.
class TBaseInformation {
 public:
  virtual ~TBaseInformation() = default;
  /// The item's line; base: its position in decimal. Not const: a slot line
  /// may open a slot whose player has no name.
  [[nodiscard]] virtual std::string keyText();
  /// What the list sorts by; base: the position in decimal.
  [[nodiscard]] virtual std::string sortText();

  [[nodiscard]] std::int32_t position() const noexcept { return position_; }
  [[nodiscard]] TBaseList* list() const noexcept { return list_; }
  [[nodiscard]] TMcpEnv* env() const noexcept { return env_; }

 protected:
  /// Notifies the list's element (nothing while the item is in no list).
  void changed();

 private:
  friend class TBaseList;
  std::int32_t position_ = -1;
  TBaseList* list_ = nullptr;
  TMcpEnv* env_ = nullptr;
};

class TBaseList : public TElementObject {
 public:
  TBaseList(TMcpEnv* env, TPrimaryData* element) : env_(env), element_(element) {}
  ~TBaseList() override;
  TBaseList(const TBaseList&) = delete;
  TBaseList& operator=(const TBaseList&) = delete;

  /// Appends the item (key: its keyText) and notifies.
  TBaseInformation& add(std::unique_ptr<TBaseInformation> item);
  /// Frees every item, last first; notifies.
  void clear();
  /// Frees the item at `position`; later items move up one. Notifies.
  void remove(std::int32_t position);
  [[nodiscard]] std::int32_t count() const noexcept { return static_cast<std::int32_t>(items_.size()); }
  /// The item at `position`, or none out of range.
  [[nodiscard]] TBaseInformation* item(std::int32_t position) const noexcept;
  /// The key the item at `position` was added under ("" out of range).
  [[nodiscard]] std::string keyAt(std::int32_t position) const;
  /// Shows the items in `target`, sorted by sortText (see the unit notes).
  void showIn(TShownLines& target);

  [[nodiscard]] TPrimaryData* element() const noexcept { return element_; }
  [[nodiscard]] TMcpEnv* env() const noexcept { return env_; }
  void notifyChanged();

 private:
  struct Entry {
    std::string key;
    std::unique_ptr<TBaseInformation> item;
  };
  TMcpEnv* env_;
  TPrimaryData* element_;
  std::vector<Entry> items_;
};

/// Orders two sort texts: texts with ":" as hours:minutes:seconds in seconds,
/// all others as text.
[[nodiscard]] bool sortTextLess(std::string_view a, std::string_view b);

// ---- slots ----------------------------------------------------------------------------

class Tslot final : public TBaseInformation {
 public:
  static constexpr std::uint8_t kOpen = 0;
  static constexpr std::uint8_t kClosed = 1;
  static constexpr std::uint8_t kOccupied = 2;

  std::int32_t slotNumber = 0;  // 0-based
  std::uint8_t playerId = 0;
  std::uint8_t downloadStatus = 0;
  std::uint8_t slotStatus = kOpen;
  std::uint8_t computer = 0;  // 1 = computer
  std::uint8_t team = 0;
  std::uint8_t colour = 0;
  std::uint8_t byte7 = 0;
  std::uint8_t computerLevel = 0;
  std::uint8_t byte9 = 0;

  /// The slot line in the markup of the rich-text writers.
  [[nodiscard]] std::string keyText() override;
  /// The slot number as two hexadecimal digits.
  [[nodiscard]] std::string sortText() override;
};

/// The grey of disabled texts on a classic desktop, which the slot line uses
/// for teams without a name.
inline constexpr std::uint32_t kSystemGrayText = 0x808080;

class TSlotList final : public TBaseList {
 public:
  using TBaseList::TBaseList;
  /// The slot of that number, created when missing.
  Tslot& slot(std::int32_t number);
  /// The slot holding that player; when none, the first open slot with no
  /// player is claimed for it; none when no slot is free.
  Tslot* slotOfPlayer(std::uint8_t playerId);
  [[nodiscard]] Tslot* slotAt(std::int32_t position) const noexcept;
};

// ---- players ----------------------------------------------------------------------------

class TPlayer final : public TBaseInformation {
 public:
  [[nodiscard]] const std::string& name() const noexcept { return name_; }
  [[nodiscard]] std::uint8_t id() const noexcept { return id_; }
  [[nodiscard]] const std::string& delay() const noexcept { return delay_; }

  void setName(std::string_view name);
  void setId(std::uint8_t id);
  void setDelay(std::string_view delay);
  /// Name and address empty, id and port 0.
  void reset();
  /// The player left. With `resetFirst` the player is reset first; a
  /// channel player is then freed (this object with it); otherwise the
  /// reference player is looked for again. The list is notified.
  void leave(bool resetFirst);

  /// The name, with "[" delay "ms]" when a delay is known.
  [[nodiscard]] std::string keyText() override;
  /// The id in decimal, two digits.
  [[nodiscard]] std::string sortText() override;

  std::string loadTime;
  bool loaded = false;
  std::string ip;
  std::uint16_t port = 0;
  std::int32_t latency = -1;

 private:
  std::string name_;
  std::uint8_t id_ = 0;
  std::string delay_;
};

class TInGamePlayerList final : public TBaseList {
 public:
  using TBaseList::TBaseList;
  /// The player of that id, created when missing.
  TPlayer& player(std::uint8_t id);
  [[nodiscard]] TPlayer* findPlayer(std::uint8_t id) const noexcept;
  [[nodiscard]] TPlayer* playerNamed(std::string_view name) const noexcept;
  [[nodiscard]] TPlayer* playerAt(std::int32_t position) const noexcept;
};

class TChannelPlayerList final : public TBaseList {
 public:
  using TBaseList::TBaseList;
  /// The player of that name, created when missing with the list's count
  /// before adding as its id.
  TPlayer& player(std::string_view name);
  [[nodiscard]] TPlayer* playerAt(std::int32_t position) const noexcept;
};

// ---- chat, games, events ------------------------------------------------------------------

class TChat final : public TBaseInformation {
 public:
  TChat(std::string time, std::string line) : timeText(std::move(time)), lineText(std::move(line)) {}
  [[nodiscard]] std::string keyText() override { return lineText; }
  [[nodiscard]] std::string sortText() override { return timeText; }
  std::string timeText;
  std::string lineText;
};

class TChatList final : public TBaseList {
 public:
  static constexpr std::int32_t kCap = 50;
  TChatList(TMcpEnv* env, TPrimaryData* element, bool capped) : TBaseList(env, element), capped_(capped) {}
  /// Adds a line; a capped list of more than kCap lines loses its oldest first.
  TChat& add(std::string_view timeText, std::string_view line);
  [[nodiscard]] bool capped() const noexcept { return capped_; }

 private:
  bool capped_;
};

class TGame final : public TBaseInformation {
 public:
  explicit TGame(std::string name) : gameName(std::move(name)) {}
  [[nodiscard]] std::string keyText() override { return gameName; }
  std::string gameName;
};

class TGameList final : public TBaseList {
 public:
  static constexpr std::int32_t kCap = 20;
  using TBaseList::TBaseList;
  /// The game of that name, created when missing; a list of more than kCap
  /// games loses its oldest first.
  TGame& game(std::string_view name);
};

/// One line of the watcher's event list.
class TWatchEvent final : public TBaseInformation {
 public:
  std::int32_t playerId = -1;  // -1: no player
  std::string text;
  std::int32_t type = 0;
  std::uint32_t colour = 0xFFFFFF;
  std::int32_t time = 0;  // ms of game time, or of the day before the start
  [[nodiscard]] std::string keyText() override { return text; }
};

class TEventList final : public TBaseList {
 public:
  using TBaseList::TBaseList;
  TWatchEvent& add(std::int32_t playerId, std::string_view text, std::int32_t type, std::uint32_t colour,
                   std::int32_t time);
  [[nodiscard]] TWatchEvent* eventAt(std::int32_t position) const noexcept;
};

// ---- player information ----------------------------------------------------------------

struct Tinfo {
  std::string value;
};

struct TInfoInformation {
  std::string name;
  bool visible = true;
};

/// Information name to value, for one player.
class TPlayerInfoList {
 public:
  [[nodiscard]] Tinfo* find(std::string_view name);
  Tinfo& get(std::string_view name);
  void set(std::string_view name, Tinfo info);
  [[nodiscard]] std::size_t count() const noexcept { return entries_.size(); }

 private:
  std::vector<std::pair<std::string, Tinfo>> entries_;
};

/// Player name to information list, with the record of every information
/// name ever used and whether it is shown.
class TPlayerInfo final : public TElementObject {
 public:
  /// Sets one value; a new information name is recorded as shown.
  void set(std::string_view player, std::string_view info, Tinfo value);
  /// The value, an empty entry being made when missing.
  Tinfo& get(std::string_view player, std::string_view info);
  /// Hides a name from the slot lines, also one no player has yet.
  void hideInfo(std::string_view info);
  void showInfo(std::string_view info);
  /// Every information name, in first-use order.
  [[nodiscard]] const std::vector<TInfoInformation>& infoNames() const noexcept { return names_; }
  [[nodiscard]] std::size_t playerCount() const noexcept { return players_.size(); }

 private:
  TInfoInformation* findName(std::string_view info);
  TPlayerInfoList& listOf(std::string_view player);

  std::vector<std::pair<std::string, std::unique_ptr<TPlayerInfoList>>> players_;
  std::vector<TInfoInformation> names_;
};

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_MODEL_LISTS_H
