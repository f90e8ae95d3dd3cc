#include "engine/actions/w3g_action.h"

#include <algorithm>
#include <cctype>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "engine/actions/w3g_action_detectors.h"
#include "engine/interface/w3g_interface_support.h"
#include "engine/knowledge/w3g_knowledge.h"
#include "engine/interface/w3g_library_objects.h"
#include "engine/replay/w3g_model.h"
#include "foundation/color.h"
#include "foundation/log.h"
#include "foundation/rich_colorer.h"
#include "foundation/str_util.h"

namespace tessa::engine {

static_assert(sizeof(TAction) <= 48, "a long game keeps a million actions");

void TAction::warnIfEmpty() const {
  if (actionDef().empty()) {
    linked_log("WARNING: Zero sized action found... at " + TimeToStrHMS(static_cast<std::uint32_t>(time)));
  }
}

void TAction::becomeChat(std::string chatMode, std::string text) {
  Extra& data = extra();
  data.chat = true;
  data.mode = std::move(chatMode);
  data.storage = std::move(text);
  setBytes(data.storage);
}

std::unique_ptr<TAction> TAction::createAction(std::int32_t time, std::string_view bytes, TPlayer* player) {
  auto action = std::make_unique<TAction>(Token{}, time, std::string_view{}, player);
  action->extra().storage.assign(bytes);
  action->setBytes(action->extra().storage);
  action->warnIfEmpty();
  return action;
}

std::unique_ptr<TAction> TAction::createChat(std::int32_t time, std::string mode, std::string text, TPlayer* player) {
  auto action = std::make_unique<TAction>(Token{}, time, std::string_view{}, player);
  action->becomeChat(std::move(mode), std::move(text));
  return action;
}

TAction::Extra& TAction::extra() {
  if (!extra_) {
    extra_ = std::make_unique<Extra>();
  }
  return *extra_;
}

std::string_view TAction::mode() const noexcept { return extra_ ? std::string_view(extra_->mode) : std::string_view{}; }

std::string_view TAction::swearTrigger() const noexcept {
  return extra_ ? std::string_view(extra_->swearTrigger) : std::string_view{};
}

bool TAction::filter(const TSwearingList& swearing) {
  if (extra_) {
    extra_->swearTrigger.clear();
  }
  if (extra_) {
    extra_->swearValue = 0;
  }
  if (!isChat()) {
    return false;
  }
  std::string message = UpperCase(actionDef());
  for (char& c : message) {
    if (c == '!' || c == '?' || c == '.' || c == '#') {
      c = ' ';
    }
  }
  bool matched = false;
  for (const auto& entry : swearing.items()) {
    // An empty keyword is a slip of the caller's list, not a word in every line.
    if (!entry->text().empty() && message.find(UpperCase(entry->text())) != std::string::npos) {
      extra().swearValue += entry->value();
      std::string& trigger = extra().swearTrigger;
      if (!trigger.empty()) {
        trigger += "|";
      }
      trigger += entry->text();
      matched = true;
    }
  }
  return matched;
}

namespace {

// How far parameter `letter` at `offset` reaches: a text runs to just past
// its zero byte (or past the end); "r" and unknown letters take nothing.
std::size_t letterWidth(char letter, std::string_view bytes, std::size_t offset) {
  if (letter == 'n') {
    const auto nul = offset < bytes.size() ? bytes.find('\0', offset) : std::string_view::npos;
    return nul == std::string_view::npos ? (bytes.size() > offset ? bytes.size() - offset : 0) + 1 : nul - offset + 1;
  }
  return static_cast<std::size_t>(std::max(formatLetterWidth(letter), 0));
}

/// A dword parameter read as a name (see getParameter).
std::string dwordName(std::uint32_t raw, const TObjectNames& names) {
  const std::string id = dwordIdText(raw);
  std::string text;
  if (names.knowledge != nullptr) {
    const std::string name = names.knowledge->getItemName(id);
    text = names.knowledge->getItemType(id) == kb::kTypeOrder ? "order: " + name : name;
  } else {
    text = kb::isPrintableId(id) ? id : kb::numericIdText(id);
  }
  if (text == "0xFFFFFFFF") {
    return "[Ground]";
  }
  if (names.objects != nullptr && text.starts_with("0x")) {
    const kb::TItemDetector* record = objectRecord(*names.objects, text);
    if (record != nullptr && record->itemType != kb::kTypeUnknown) {
      text += "[" + record->Name + "]";
    }
  }
  return text;
}

}  // namespace

const kb::TItemDetector* objectRecord(const TObjectIdList& objects, const std::string& id) {
  const auto found = objects.find(id);
  return found == objects.end() || !found->second ? nullptr : found->second->recordId;
}

std::string dwordIdText(std::uint32_t raw) {
  std::string id(4, '\0');
  for (std::size_t i = 0; i < 4; ++i) {
    id[i] = static_cast<char>((raw >> (24 - 8 * i)) & 0xFF);
  }
  return id;
}

std::string itemIdText(std::uint32_t raw) {
  if ((raw >> 24) == 0 && ((raw >> 16) & 0xFF) != 0x0D) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text = "0x00000000";
    for (std::size_t i = 0; i < 6; ++i) {
      text[9 - i] = kDigits[(raw >> (4 * i)) & 0xF];
    }
    return text;
  }
  return dwordIdText(raw);
}

TAction::Located TAction::locate(std::int32_t pos) const {
  const std::string& format = actionDetector->format;
  const std::string_view bytes(actionDef());
  std::size_t offset = 1;  // zero-based: the byte after the id
  bool blockMode = false;
  std::string_view block;
  std::int32_t marker = 0;
  const auto letterOf = [&](std::int32_t i) -> char {
    if (blockMode) {
      return block.empty()
                 ? '\0'
                 : block[static_cast<std::size_t>((i - marker - 1) % static_cast<std::int32_t>(block.size()))];
    }
    return static_cast<std::size_t>(i) <= format.size() ? format[static_cast<std::size_t>(i - 1)] : '\0';
  };
  for (std::int32_t i = 1; i < pos; ++i) {
    const char letter = letterOf(i);
    if (letter == 'r' && !blockMode) {
      blockMode = true;
      block = std::string_view(format).substr(static_cast<std::size_t>(i));
      marker = i;
      continue;
    }
    offset += letterWidth(letter, bytes, offset);
  }
  return Located{letterOf(pos), offset};
}

std::optional<std::uint32_t> TAction::locatedDword(std::int32_t pos) const {
  if (isChat() || actionDetector == nullptr || pos < 1) {
    return std::nullopt;
  }
  const Located at = locate(pos);
  std::uint32_t value = 0;
  return at.letter == 'd' && dwordAt(at.offset, value) ? std::optional<std::uint32_t>(value) : std::nullopt;
}

std::string TAction::getParameter(std::int32_t pos, bool asItemID, const TObjectNames& names) const {
  if (isChat() || actionDetector == nullptr || pos < 1) {
    return std::string(actionDef());
  }
  const std::string_view bytes(actionDef());
  const Located place = locate(pos);
  const std::size_t offset = place.offset;
  const char letter = place.letter;
  const auto byteAt = [&bytes](std::size_t at) -> std::uint8_t {
    return at < bytes.size() ? static_cast<std::uint8_t>(bytes[at]) : 0;
  };
  const auto requireStart = [&] {
    if (offset >= bytes.size()) {
      throw ActionRangeError("parameter " + std::to_string(pos) + " starts beyond the action");
    }
  };
  switch (letter) {
    case 'b':
      requireStart();
      return "$" + HexByte(byteAt(offset));
    case 'w':
      requireStart();
      return "$" + HexByte(byteAt(offset)) + HexByte(byteAt(offset + 1));
    case 'n': {
      requireStart();
      const auto nul = bytes.find('\0', offset);
      return std::string(bytes.substr(offset, nul == std::string_view::npos ? std::string_view::npos : nul - offset));
    }
    case 'f': {
      const std::uint32_t raw = static_cast<std::uint32_t>(byteAt(offset)) |
                                (static_cast<std::uint32_t>(byteAt(offset + 1)) << 8) |
                                (static_cast<std::uint32_t>(byteAt(offset + 2)) << 16) |
                                (static_cast<std::uint32_t>(byteAt(offset + 3)) << 24);
      float value = 0;
      std::memcpy(&value, &raw, sizeof value);
      double number = value;
      if (std::isnan(value)) {
        linked_log("NaN value encountered into Float conversion");
        number = 0;
      } else if (std::isinf(value)) {
        number = value > 0 ? 3.4e38 : static_cast<double>(std::numeric_limits<float>::denorm_min());
      }
      char text[64];
      std::snprintf(text, sizeof text, "%.0f", std::nearbyint(number));
      return LeadChar(text, 5, ' ');
    }
    case 'd': {
      std::uint32_t raw = 0;
      for (std::size_t i = 0; i < 4; ++i) {
        raw |= static_cast<std::uint32_t>(byteAt(offset + i)) << (8 * i);
      }
      return asItemID ? itemIdText(raw) : dwordName(raw, names);
    }
    default:
      return std::string(actionDef());
  }
}

std::string TAction::toString(const TObjectNames& names) const {
  if (isChat()) {
    return std::string(actionDef());
  }
  if (actionDetector == nullptr) {
    return {};
  }
  const std::string& display = actionDetector->display;
  const std::string& format = actionDetector->format;
  const auto sameLetter = [](char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
  };
  if (display.size() != format.size() || !std::equal(display.begin(), display.end(), format.begin(), sameLetter)) {
    return {};
  }
  std::string text;
  for (std::size_t i = 0; i < display.size(); ++i) {
    const auto mark = static_cast<unsigned char>(display[i]);
    if ((std::isupper(mark) != 0 || std::isalpha(mark) == 0) && format[i] != 'r') {
      text += getParameter(static_cast<std::int32_t>(i + 1), false, names);
      text += ' ';
    }
  }
  return text;
}

std::string TAction::toXML(const TObjectNames& names) const {
  if (actionDetector == nullptr || player == nullptr) {
    return "Error: undefined action";
  }
  if (!actionDetector->Selected || !player->isSelected) {
    return {};
  }
  constexpr std::int32_t kLogTable = 1;
  constexpr std::uint32_t kGrey = 0x808080;
  constexpr std::uint32_t kSwearColour = 255;
  std::uint32_t descColour = 0;
  if (isChat()) {
    descColour = mode() == "All   " ? 0 : kGrey;
  } else if (actionDetector->APM == -1) {
    descColour = w3gGetColor(kLogTable, "APMMinus");
  } else if (actionDetector->APM == 0) {
    descColour = w3gGetColor(kLogTable, "APMNull");
  } else if (actionDetector->APM == 1) {
    descColour = w3gGetColor(kLogTable, "APMPositive");
  }
  const std::uint32_t clock = time < 0 ? 0U : static_cast<std::uint32_t>(time);
  std::string line = TRichColorer::convText(TimeToStrMS(clock) + "  ", w3gGetColor(kLogTable, "Timing"));
  line += TRichColorer::convAlign("afterTiming");
  line += player->toXML();
  line += TRichColorer::convAlign("afterPlayerXML");
  if (isChat()) {
    line += TRichColorer::convText(std::string(mode()) + "  ", descColour);
  } else {
    line += TRichColorer::convText(actionDetector->actionText() + ": " + actionDetector->descText() + "  ", descColour);
  }
  line += TRichColorer::convAlign("afterModeDesc");
  if (!swearTrigger().empty()) {
    line += TRichColorer::convText("[" + std::string(swearTrigger()) + "-" + std::to_string(swearValue()) + "] - ",
                                   kSwearColour);
  }
  line += TRichColorer::convText(toString(names), descColour);
  return line;
}

W3gStatus W3G_CALL TAction::_getActionDef(const char** v) {
  return guarded([&] {
    requireOutput(v);
    // A plain action of the list keeps no extra data of its own: its copy is
    // held by its player (see ~TActionlist).
    std::string& holder =
        (extra_ == nullptr && !isChat() && player != nullptr) ? player->actionTexts[this] : extra().textHolder;
    holder.assign(actionDef());
    *v = holder.c_str();
  });
}
W3gStatus W3G_CALL TAction::_getIsChat(std::int32_t* v) { return deliver(v, isChat()); }
W3gStatus W3G_CALL TAction::_getMode(const char** v) {
  static const std::string kNoMode;
  return deliverView(v, extra_ ? extra_->mode : kNoMode);
}
W3gStatus W3G_CALL TAction::_getPlayer(TAPlayer** v) { return deliver(v, static_cast<TAPlayer*>(player)); }
W3gStatus W3G_CALL TAction::_getTime(std::int32_t* v) { return deliver(v, time); }
void W3G_CALL TAction::release() { std::unique_ptr<TAction> owned(this); }

TActionlist::~TActionlist() { clear(); }

void TActionlist::clear() noexcept {
  // Only chats and actions without a player can hold extra data (a plain
  // action's handed-out text is held by its player); a long game's million
  // plain actions are dropped with their storage, never walked.
  list_.clearDestroyingOnly(mayHoldExtra_);
  std::vector<std::size_t>().swap(mayHoldExtra_);
}

TAction& TActionlist::addChat(std::int32_t time, std::string mode, std::string text, TPlayer* player) {
  roomForOneMoreOwner();
  TAction& chat = list_.emplace_back(TAction::Token{}, time, std::string_view{}, player);
  mayHoldExtra_.push_back(list_.size() - 1);
  chat.becomeChat(std::move(mode), std::move(text));
  return chat;
}

TAction* TActionlist::getItem(std::int32_t pos) noexcept {
  return (pos >= 0 && pos < size()) ? &list_[static_cast<std::size_t>(pos)] : nullptr;
}

W3gStatus W3G_CALL TActionlist::count(std::int32_t* v) { return deliver(v, size()); }
W3gStatus W3G_CALL TActionlist::getAction(std::int32_t pos, TAAction** v) {
  return deliver(v, static_cast<TAAction*>(getItem(pos)));
}

TAction* TChatList::getItem(std::int32_t pos) const noexcept {
  return (pos >= 0 && pos < size()) ? list_[static_cast<std::size_t>(pos)] : nullptr;
}

W3gStatus W3G_CALL TChatList::getList(void** v) { return deliver(v, static_cast<void*>(&list_)); }
W3gStatus W3G_CALL TChatList::count(std::int32_t* v) { return deliver(v, size()); }
W3gStatus W3G_CALL TChatList::getChat(std::int32_t pos, TAAction** v) {
  return deliver(v, static_cast<TAAction*>(getItem(pos)));
}

}  // namespace tessa::engine
