// Actions of a replay: chat messages and player actions, and the lists that
// keep them.
#ifndef TESSA_ENGINE_W3G_ACTION_H
#define TESSA_ENGINE_W3G_ACTION_H

#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/actions/w3g_action_detectors.h"
#include "engine/interface/tessacore.h"
#include "foundation/stable_list.h"

namespace tessa::engine {

class TPlayer;
class TSwearingList;
namespace kb {
class TActionResult;
class TItemDetector;
class TItemDetectorList;
}  // namespace kb

/// A replay's object-id list: in-game object ids ("0x00003A5B") and the
/// result of the action that first named each.
using TObjectIdList = std::unordered_map<std::string, std::unique_ptr<kb::TActionResult>>;
/// The knowledge-base entry of the action that first named object `id`
/// ("0x00003A5B"), or none.
[[nodiscard]] const kb::TItemDetector* objectRecord(const TObjectIdList& objects, const std::string& id);

/// Where the texts of an action's parameters find names for the ids they
/// carry; either part may be missing, and names are then left out.
struct TObjectNames {
  const kb::TItemDetectorList* knowledge = nullptr;  // names of types and orders
  const TObjectIdList* objects = nullptr;            // the objects of the game
};

/// The four bytes of a little-endian dword in written order, as the game
/// writes type ids ("hpea") and order ids (00 0D 00 03).
[[nodiscard]] std::string dwordIdText(std::uint32_t raw);
/// A dword id as actions name objects: an in-game object handle as "0x"
/// and eight hex digits ("0x00003A5B"); type and order ids as their bytes.
[[nodiscard]] std::string itemIdText(std::uint32_t raw);

class TAction final : public TAAction {
  struct Token {};

 public:
  /// A player action that owns a copy of its bytes (id byte first).
  static std::unique_ptr<TAction> createAction(std::int32_t time, std::string_view bytes, TPlayer* player);
  /// A chat message with its chat-mode text.
  static std::unique_ptr<TAction> createChat(std::int32_t time, std::string mode, std::string text, TPlayer* player);

  /// Use the factories or TActionlist; `bytes` must outlive the action.
  TAction(Token, std::int32_t actionTime, std::string_view bytes, TPlayer* actingPlayer)
      : player(actingPlayer), time(actionTime) {
    setBytes(bytes);
  }
  TAction(const TAction&) = delete;
  TAction& operator=(const TAction&) = delete;
  virtual ~TAction() = default;

  /// The raw bytes (id byte first), or the chat text.
  [[nodiscard]] std::string_view actionDef() const noexcept { return {bytes_, size_}; }
  /// Whether this is a chat message (chats alone carry a mode and a score).
  [[nodiscard]] bool isChat() const noexcept { return extra_ != nullptr && extra_->chat; }
  /// The chat's swear score from the last filter; 0 for actions.
  [[nodiscard]] std::int32_t swearValue() const noexcept { return extra_ != nullptr ? extra_->swearValue : 0; }

  /// What the action is, as the current patches number it: its
  /// definition's kind (old versions wrote some actions under other ids),
  /// else its id byte; 0 for an empty action.
  [[nodiscard]] std::uint8_t kind() const noexcept;

  TactionDetector* actionDetector = nullptr;  // not owned; none for unknown or empty actions
  TPlayer* player = nullptr;                  // not owned
  std::int32_t time = 0;

 private:
  // The bytes as a 32-bit size (beside `time`) and a pointer, so that an
  // action takes 48 bytes: a long game keeps a million of them.
  std::uint32_t size_ = 0;
  const char* bytes_ = nullptr;

 public:
  /// The chat mode text; empty for actions.
  [[nodiscard]] std::string_view mode() const noexcept;

  /// Scores a chat message against the swear keywords; false for actions
  /// and for messages without a keyword.
  bool filter(const TSwearingList& swearing);
  /// The swear keywords found by the last filter, joined by "|".
  [[nodiscard]] std::string_view swearTrigger() const noexcept;

  /// The text of parameter `pos` (1-based) as the definition's format lays
  /// it out; the whole action text for chat messages and for parameters the
  /// format does not describe. With `asItemID`, object ids read as numbers
  /// ("0x0000626B") where the game uses numeric ids. Without it an id reads
  /// as its name in `names`: "order: " and the name for an order, the name
  /// for any other type, else the id itself (or its "0x" form); an in-game
  /// object known from the game's object-id list gets the name of its type
  /// in brackets ("0x00003A5B[Footman]"), and the id of four 0xFF bytes is
  /// "[Ground]". Names are only looked up here, when a text is asked for.
  /// Throws ActionRangeError when a byte, word or text parameter starts
  /// beyond the action.
  [[nodiscard]] std::string getParameter(std::int32_t pos, bool asItemID, const TObjectNames& names = {}) const;
  /// The raw little-endian value of a dword parameter, without building any
  /// text; none when the format places no dword there or the action is too
  /// short.
  [[nodiscard]] std::optional<std::uint32_t> dwordParameter(std::int32_t pos) const {
    std::uint32_t value = 0;
    return readDword(pos, value) ? std::optional<std::uint32_t>(value) : std::nullopt;
  }
  /// The same for the statistics pass, which asks on most actions: true and
  /// `value` set when there is such a dword (no optional built in memory).
  [[nodiscard]] bool readDword(std::int32_t pos, std::uint32_t& value) const {
    // Most parameters the statistics read sit at a fixed offset.
    if (actionDetector != nullptr && !isChat()) {
      const std::int32_t fixed = actionDetector->fixedDwordOffset(pos);
      if (fixed >= 0) {
        return dwordAt(static_cast<std::size_t>(fixed), value);
      }
    }
    const std::optional<std::uint32_t> located = locatedDword(pos);
    value = located.value_or(0);
    return located.has_value();
  }

  W3gStatus W3G_CALL _getActionDef(const char** value) override;
  W3gStatus W3G_CALL _getIsChat(std::int32_t* value) override;
  W3gStatus W3G_CALL _getMode(const char** value) override;
  W3gStatus W3G_CALL _getPlayer(TAPlayer** value) override;
  W3gStatus W3G_CALL _getTime(std::int32_t* value) override;
  void W3G_CALL release() override;

  /// The text form: a chat message's text; for an action the parameters its
  /// definition's display mask marks, each followed by a blank (empty when
  /// the mask does not match the format, which is the case for every
  /// definition read from the file).
  [[nodiscard]] std::string toString(const TObjectNames& names = {}) const;
  /// The action's coloured line of the action log: time, the player's
  /// markup, the chat mode or the action's number and description, the swear
  /// keywords found and the text form. Empty when the definition or the
  /// player is not selected for the log; "Error: undefined action" without a
  /// definition or a player.
  [[nodiscard]] std::string toXML(const TObjectNames& names = {}) const;

 private:
  friend class TActionlist;
  struct Located {
    char letter;         // format letter of the parameter, or 0
    std::size_t offset;  // zero-based byte offset in the action
  };
  [[nodiscard]] Located locate(std::int32_t pos) const;
  /// dwordParameter for a dword behind parameters of variable width.
  [[nodiscard]] std::optional<std::uint32_t> locatedDword(std::int32_t pos) const;
  /// The little-endian dword at `offset` into `value`; false when the
  /// action is shorter.
  [[nodiscard]] bool dwordAt(std::size_t offset, std::uint32_t& value) const noexcept {
    if (offset > size_ || size_ - offset < 4) {
      return false;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(bytes_ + offset);
    value = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
            (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    return true;
  }
  // What only some actions need, kept apart so that the million plain
  // actions of a long game stay small.
  struct Extra {
    std::string storage;       // the bytes or text when the action owns them
    std::string mode;          // a chat's mode text
    std::string swearTrigger;  // keywords found, joined by "|"
    std::string textHolder;    // NUL-terminated copy handed to callers
    std::int32_t swearValue = 0;
    bool chat = false;
  };
  Extra& extra();
  /// Points the action at `bytes` (which must outlive it).
  void setBytes(std::string_view bytes) {
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
      throw std::length_error("action text too long");
    }
    bytes_ = bytes.data();
    size_ = static_cast<std::uint32_t>(bytes.size());
  }
  /// Logs an action without bytes, as the game never writes one.
  void warnIfEmpty() const;
  void becomeChat(std::string chatMode, std::string text);
  std::unique_ptr<Extra> extra_;
};

/// The width of one interval of the APM timeline: a minute of game time.
inline constexpr std::int32_t kApmInterval = 60000;

/// What one action that counts for APM (its definition's APM is 1) adds to
/// its player's count: 1 for any action but a selection (0x16); a selection
/// adds 1 only when it removes units (mode 2) and the player's previous
/// selection did not, so that a run of deselections counts once and adding
/// units never does. `lastDeselected` is the player's state from one
/// selection to the next; a selection of one byte leaves it alone. The APM
/// figures and the report's timeline both count with it.
[[nodiscard]] inline std::int32_t apmCount(std::uint8_t kind, std::span<const std::uint8_t> bytes,
                                           bool& lastDeselected) noexcept {
  constexpr std::uint8_t kSelection = 0x16;
  constexpr std::uint8_t kRemoveFromSelection = 2;
  if (kind != kSelection) {
    return 1;
  }
  if (bytes.size() < 2) {
    return 0;
  }
  const bool deselect = bytes[1] == kRemoveFromSelection;
  const bool counts = deselect && !lastDeselected;
  lastDeselected = deselect;
  return counts ? 1 : 0;
}

/// Every action and chat message of a replay, in time order; owns them.
/// Actions are kept in chunks and refer to their bytes in the replay's
/// inflated data, so a game of a million actions costs no allocation each.
inline std::uint8_t TAction::kind() const noexcept {
  if (actionDetector != nullptr) {
    return actionDetector->kind;
  }
  return size_ == 0 ? std::uint8_t{0} : static_cast<std::uint8_t>(bytes_[0]);
}

class TActionlist final : public TAActionList {
 public:
  TActionlist() = default;
  TActionlist(const TActionlist&) = delete;
  TActionlist& operator=(const TActionlist&) = delete;
  virtual ~TActionlist();
  /// Releases every action; the list is then empty.
  void clear() noexcept;
  /// A player action whose bytes live as long as the list.
  TAction& addAction(std::int32_t time, std::string_view bytes, TPlayer* player) {
    if (player == nullptr) {
      roomForOneMoreOwner();
    }
    TAction& action = list_.emplace_back(TAction::Token{}, time, bytes, player);
    if (player == nullptr) {
      mayHoldExtra_.push_back(list_.size() - 1);
    }
    if (bytes.empty()) {
      action.warnIfEmpty();
    }
    return action;
  }
  /// A chat message (the list keeps its text).
  TAction& addChat(std::int32_t time, std::string mode, std::string text, TPlayer* player);
  [[nodiscard]] std::int32_t size() const noexcept { return static_cast<std::int32_t>(list_.size()); }
  [[nodiscard]] TAction* getItem(std::int32_t pos) noexcept;

  W3gStatus W3G_CALL count(std::int32_t* value) override;
  W3gStatus W3G_CALL getAction(std::int32_t pos, TAAction** value) override;

 private:
  StableList<TAction> list_;
  // Positions of the actions that may own extra data: chats and actions
  // without a player.
  std::vector<std::size_t> mayHoldExtra_;
  /// Makes room for one more position before its action is added, so that
  /// recording it cannot fail once the action is in the list.
  void roomForOneMoreOwner() {
    if (mayHoldExtra_.size() == mayHoldExtra_.capacity()) {
      mayHoldExtra_.reserve(mayHoldExtra_.capacity() < 16 ? 16 : 2 * mayHoldExtra_.capacity());
    }
  }
};

/// The chat messages among the actions (not owned).
class TChatList final : public TAChatList {
 public:
  virtual ~TChatList() = default;
  void Add(TAction& chat) { list_.push_back(&chat); }
  void clear() noexcept { std::vector<TAction*>().swap(list_); }
  [[nodiscard]] std::int32_t size() const noexcept { return static_cast<std::int32_t>(list_.size()); }
  [[nodiscard]] TAction* getItem(std::int32_t pos) const noexcept;
  [[nodiscard]] const std::vector<TAction*>& items() const noexcept { return list_; }

  W3gStatus W3G_CALL getList(void** value) override;
  W3gStatus W3G_CALL count(std::int32_t* value) override;
  W3gStatus W3G_CALL getChat(std::int32_t pos, TAAction** value) override;

 private:
  std::vector<TAction*> list_;
};

}  // namespace tessa::engine

#endif  // TESSA_ENGINE_W3G_ACTION_H
