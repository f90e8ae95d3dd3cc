/*
 * Builds the entries of a replay, player actions and chat lines alike, and answers callers'
 * queries about them. Both kinds share one type: isChat tells them apart, and actionDef holds raw
 * bytes for one and the message for the other. TActionlist owns its entries while TChatList keeps
 * bare pointers, so an entry must outlive its use through the chat list.
 */
#include "engine/w3g_action.h"

#include <algorithm>
#include <cctype>

#include "engine/w3g_interface_support.h"
#include "engine/w3g_library_objects.h"
#include "engine/w3g_model.h"
#include "foundation/log.h"
#include "foundation/str_util.h"

namespace tessa::engine {

std::unique_ptr<TAction> TAction::createAction(std::int32_t time, std::string actionDef, TPlayer* player) {
  std::unique_ptr<TAction> action(new TAction());
  action->isChat = false;
  action->time = time;
  action->player = player;
  action->actionDef = std::move(actionDef);
  // Tests the member because the parameter has been moved from. An empty action is logged but
  // still returned, so callers get an object either way.
  if (action->actionDef.empty()) {
    linked_log("WARNING: Zero sized action found... at " + TimeToStrHMS(static_cast<std::uint32_t>(time)));
  }
  return action;
}

std::unique_ptr<TAction> TAction::createChat(std::int32_t time, std::string mode, std::string text, TPlayer* player) {
  std::unique_ptr<TAction> action(new TAction());
  action->isChat = true;
  action->time = time;
  action->player = player;
  action->mode = std::move(mode);
  action->actionDef = std::move(text);
  return action;
}

// Old results are cleared first, so filtering again with a changed list does not add to the last
// score. With keywords "noob" (5) and "lol" (2), the chat "LOL noob!" becomes "LOL NOOB ", scores
// 7 and gives the trigger "noob|lol", in list order.
bool TAction::filter(const TSwearingList& swearing) {
  swearTrigger.clear();
  swearvalue = 0;
  if (!isChat) {
    return false;
  }
  // Works on a copy, so actionDef keeps the message as it was typed.
  std::string message = actionDef;
  for (char& c : message) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (c == '!' || c == '?' || c == '.' || c == '#') {
      c = ' ';
    }
  }
  bool matched = false;
  for (const auto& entry : swearing.items()) {
    std::string keyword = entry->text();
    std::transform(keyword.begin(), keyword.end(), keyword.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // Matches anywhere, also inside a longer word, and counts a keyword once however often the
    // message repeats it.
    if (message.find(keyword) != std::string::npos) {
      swearvalue += entry->value();
      if (!swearTrigger.empty()) {
        swearTrigger += "|";
      }
      swearTrigger += entry->text();
      matched = true;
    }
  }
  return matched;
}

W3gStatus W3G_CALL TAction::_getActionDef(const char** v) { return deliverView(v, actionDef); }
W3gStatus W3G_CALL TAction::_getIsChat(std::int32_t* v) { return deliver(v, isChat); }
W3gStatus W3G_CALL TAction::_getMode(const char** v) { return deliverView(v, mode); }
W3gStatus W3G_CALL TAction::_getPlayer(TAPlayer** v) { return deliver(v, static_cast<TAPlayer*>(player)); }
W3gStatus W3G_CALL TAction::_getTime(std::int32_t* v) { return deliver(v, time); }
// Deletes the object itself, so no pointer to it may be used afterwards.
void W3G_CALL TAction::release() { std::unique_ptr<TAction> owned(this); }

TAction& TActionlist::Add(std::unique_ptr<TAction> action) {
  list_.push_back(std::move(action));
  // The reference survives later growth of the vector, since only the unique_ptr moves, not the
  // action.
  return *list_.back();
}

TAction* TActionlist::getItem(std::int32_t pos) const noexcept {
  return (pos >= 0 && pos < size()) ? list_[static_cast<std::size_t>(pos)].get() : nullptr;
}

W3gStatus W3G_CALL TActionlist::count(std::int32_t* v) { return deliver(v, size()); }
W3gStatus W3G_CALL TActionlist::getAction(std::int32_t pos, TAAction** v) {
  return deliver(v, static_cast<TAAction*>(getItem(pos)));
}

TAction* TChatList::getItem(std::int32_t pos) const noexcept {
  return (pos >= 0 && pos < size()) ? list_[static_cast<std::size_t>(pos)] : nullptr;
}

// Hands out the address of the vector itself, so the caller must know its exact type, and the list
// must still exist when it is read.
W3gStatus W3G_CALL TChatList::getList(void** v) { return deliver(v, static_cast<void*>(&list_)); }
W3gStatus W3G_CALL TChatList::count(std::int32_t* v) { return deliver(v, size()); }
W3gStatus W3G_CALL TChatList::getChat(std::int32_t pos, TAAction** v) {
  return deliver(v, static_cast<TAAction*>(getItem(pos)));
}

}  // namespace tessa::engine
