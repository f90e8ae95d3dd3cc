// Actions of a replay: chat messages and player actions, and the lists that
// keep them.
#ifndef TESSA_ENGINE_W3G_ACTION_H
#define TESSA_ENGINE_W3G_ACTION_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/tessacore.h"

namespace tessa::engine {

class TPlayer;
class TSwearingList;
class TactionDetector;

class TAction final : public TAAction {
 public:
  /// A player action: its raw bytes, id byte first.
  static std::unique_ptr<TAction> createAction(std::int32_t time, std::string actionDef, TPlayer* player);
  /// A chat message with its chat-mode text.
  static std::unique_ptr<TAction> createChat(std::int32_t time, std::string mode, std::string text, TPlayer* player);

  virtual ~TAction() = default;

  std::string actionDef;     // raw bytes, or the chat text
  std::string swearTrigger;  // keywords found, joined by "|"
  std::int32_t swearvalue = 0;
  TactionDetector* actionDetector = nullptr;  // not owned; none for unknown or empty actions
  bool isChat = false;
  std::string mode;
  TPlayer* player = nullptr;  // not owned
  std::int32_t time = 0;

  /// Scores a chat message against the swear keywords; false for actions
  /// and for messages without a keyword.
  bool filter(const TSwearingList& swearing);

  /// The text of parameter `pos` (1-based) as the definition's format lays
  /// it out; the whole action text for chat messages and for parameters the
  /// format does not describe. With `asItemID`, object ids read as numbers
  /// ("0x0000626B") where the game uses numeric ids. Throws ActionRangeError
  /// when a byte, word or text parameter starts beyond the action.
  [[nodiscard]] std::string getParameter(std::int32_t pos, bool asItemID) const;

  W3gStatus W3G_CALL _getActionDef(const char** value) override;
  W3gStatus W3G_CALL _getIsChat(std::int32_t* value) override;
  W3gStatus W3G_CALL _getMode(const char** value) override;
  W3gStatus W3G_CALL _getPlayer(TAPlayer** value) override;
  W3gStatus W3G_CALL _getTime(std::int32_t* value) override;
  void W3G_CALL release() override;

 private:
  TAction() = default;
};

/// Every action and chat message of a replay, in time order; owns them.
class TActionlist final : public TAActionList {
 public:
  virtual ~TActionlist() = default;
  TAction& Add(std::unique_ptr<TAction> action);
  [[nodiscard]] std::int32_t size() const noexcept { return static_cast<std::int32_t>(list_.size()); }
  [[nodiscard]] TAction* getItem(std::int32_t pos) const noexcept;

  W3gStatus W3G_CALL count(std::int32_t* value) override;
  W3gStatus W3G_CALL getAction(std::int32_t pos, TAAction** value) override;

 private:
  std::vector<std::unique_ptr<TAction>> list_;
};

/// The chat messages among the actions (not owned).
class TChatList final : public TAChatList {
 public:
  virtual ~TChatList() = default;
  void Add(TAction& chat) { list_.push_back(&chat); }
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
