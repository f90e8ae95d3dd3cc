#include "watcher/model/lists.h"

#include <algorithm>

#include "foundation/color.h"
#include "foundation/lang.h"
#include "foundation/rich_colorer.h"
#include "foundation/str_util.h"
#include "watcher/model/mcp_env.h"

namespace tessa::watch {

// ---- items and lists ---------------------------------------------------------------------

std::string TBaseInformation::keyText() { return std::to_string(position_); }

// Compared as text: fixed-width, so that the 10th item follows the 9th.
std::string TBaseInformation::sortText() { return PadChar(std::to_string(position_), '0', 10); }

void TBaseInformation::changed() {
  if (list_ != nullptr) {
    list_->notifyChanged();
  }
}

TBaseList::~TBaseList() {
  // Items go last first, as clear() does, without a notification: nobody
  // may look at a list being destroyed.
  while (!items_.empty()) {
    items_.pop_back();
  }
}

void TBaseList::notifyChanged() {
  if (element_ != nullptr) {
    element_->notify();
  }
}

TBaseInformation& TBaseList::add(std::unique_ptr<TBaseInformation> item) {
  TBaseInformation& added = *item;
  added.list_ = this;
  added.env_ = env_;
  added.position_ = count();
  std::string key = added.keyText();
  items_.push_back(Entry{std::move(key), std::move(item)});
  notifyChanged();
  return added;
}

void TBaseList::clear() {
  while (!items_.empty()) {
    items_.pop_back();
  }
  notifyChanged();
}

void TBaseList::remove(std::int32_t position) {
  if (position < 0 || position >= count()) {
    return;
  }
  items_.erase(items_.begin() + position);
  for (std::size_t i = static_cast<std::size_t>(position); i < items_.size(); ++i) {
    items_[i].item->position_ = static_cast<std::int32_t>(i);
  }
  notifyChanged();
}

TBaseInformation* TBaseList::item(std::int32_t position) const noexcept {
  if (position < 0 || position >= count()) {
    return nullptr;
  }
  return items_[static_cast<std::size_t>(position)].item.get();
}

std::string TBaseList::keyAt(std::int32_t position) const {
  if (position < 0 || position >= count()) {
    return {};
  }
  return items_[static_cast<std::size_t>(position)].key;
}

namespace {

/// Seconds of an "h:m:s" text (fewer parts count from the right). Each part
/// takes its leading digits, at most nine, so no text can overflow.
std::int64_t clockSeconds(std::string_view text) {
  std::int64_t total = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t colon = text.find(':', start);
    const std::string_view part = text.substr(start, colon == std::string_view::npos ? text.size() - start : colon - start);
    std::int64_t value = 0;
    std::size_t digits = 0;
    const std::string_view trimmed = trimBlanks(part);
    while (digits < trimmed.size() && digits < 9 && trimmed[digits] >= '0' && trimmed[digits] <= '9') {
      value = value * 10 + (trimmed[digits] - '0');
      ++digits;
    }
    total = total * 60 + value;
    if (total > (std::int64_t{1} << 40)) {
      total = std::int64_t{1} << 40;
    }
    if (colon == std::string_view::npos) {
      break;
    }
    start = colon + 1;
  }
  return total;
}

}  // namespace

bool sortTextLess(std::string_view a, std::string_view b) {
  const bool clockA = a.find(':') != std::string_view::npos;
  const bool clockB = b.find(':') != std::string_view::npos;
  if (clockA && clockB) {
    return clockSeconds(a) < clockSeconds(b);
  }
  return a < b;
}

void TBaseList::showIn(TShownLines& target) {
  struct Sorted {
    std::string sort;
    TBaseInformation* item;
  };
  std::vector<Sorted> sorted;
  sorted.reserve(items_.size());
  for (const Entry& entry : items_) {
    sorted.push_back(Sorted{entry.item->sortText(), entry.item.get()});
  }
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Sorted& a, const Sorted& b) { return sortTextLess(a.sort, b.sort); });
  if (target.size() < sorted.size()) {
    target.resize(sorted.size());
  }
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    std::string key = sorted[i].item->keyText();
    if (target[i].text != key) {
      target[i].text = std::move(key);
      target[i].item = sorted[i].item;
    } else {
      target[i].item = sorted[i].item;
    }
  }
  for (std::size_t i = sorted.size(); i < target.size(); ++i) {
    target[i].text.clear();
    target[i].item = nullptr;
  }
}

// ---- slots -----------------------------------------------------------------------------

std::string Tslot::keyText() {
  std::string name;
  TPlayer* player = nullptr;
  if (slotStatus == kOpen) {
    name = "[*empty*]";
  } else if (slotStatus == kClosed) {
    name = "[*closed*]";
  } else if (computer == 1) {
    name = "[*cpu-";
    name += computerLevel == 0 ? "weak*]" : computerLevel == 1 ? "normal*]" : "hard*]";
  } else {
    if (env() != nullptr) {
      player = env()->inGamePlayers().findPlayer(playerId);
    }
    name = player == nullptr ? std::string() : player->name();
    if (name.empty()) {
      // An occupied slot whose player has no name is shown, and kept, open.
      slotStatus = kOpen;
      name = "[*empty*]";
      player = nullptr;
    }
  }
  name = LeadChar(name, 16, ' ');

  constexpr std::uint32_t black = 0x000000;
  constexpr std::uint32_t white = 0xFFFFFF;
  std::string line = TRichColorer::convText("[" + PadChar(std::to_string(slotNumber + 1), ' ', 2) + "]", black,
                                            w3gGetColor(3, colour));
  line += TRichColorer::convFill(5, white);
  line += TRichColorer::convText(name, playerId == 1 ? 0xFF0000 : black, white);
  line += TRichColorer::convAlign("1");
  if (team == 0) {
    line += TRichColorer::convText("[Sentinels]", black, 0x008000);
  } else if (team == 1) {
    line += TRichColorer::convText("[Scourges ]", black, 0x0000FF);
  } else if (team == 12) {
    line += TRichColorer::convText("[Observers]", black, white);
  } else {
    line += TRichColorer::convText(" [T:" + std::to_string(team) + "]", black, kSystemGrayText);
  }
  if (player != nullptr && env() != nullptr) {
    TPlayerInfo& info = env()->playerInfo();
    // By index: reading a value records nothing new, but stays safe if it did.
    for (std::size_t i = 0; i < info.infoNames().size(); ++i) {
      const TInfoInformation shown = info.infoNames()[i];
      if (!shown.visible) {
        continue;
      }
      line += TRichColorer::convAlign(shown.name);
      line += TRichColorer::convText(info.get(player->name(), shown.name).value, black, white);
    }
  }
  if (downloadStatus != 255 && downloadStatus != 100) {
    line += TRichColorer::convText(" [DL:" + std::to_string(downloadStatus) + "]", black, 0x808000);
  }
  line += TRichColorer::convText("", black, white);
  return line;
}

std::string Tslot::sortText() { return HexByte(static_cast<std::uint8_t>(slotNumber)); }

Tslot& TSlotList::slot(std::int32_t number) {
  for (std::int32_t i = 0; i < count(); ++i) {
    Tslot* existing = slotAt(i);
    if (existing->slotNumber == number) {
      return *existing;
    }
  }
  auto made = std::make_unique<Tslot>();
  made->slotNumber = number;
  return static_cast<Tslot&>(add(std::move(made)));
}

Tslot* TSlotList::slotOfPlayer(std::uint8_t playerId) {
  for (std::int32_t i = 0; i < count(); ++i) {
    Tslot* existing = slotAt(i);
    if (existing->playerId == playerId) {
      return existing;
    }
  }
  for (std::int32_t i = 0; i < count(); ++i) {
    Tslot* existing = slotAt(i);
    if (existing->slotStatus == Tslot::kOpen && existing->playerId == 0) {
      existing->slotStatus = Tslot::kOccupied;
      existing->playerId = playerId;
      return existing;
    }
  }
  return nullptr;
}

Tslot* TSlotList::slotAt(std::int32_t position) const noexcept { return static_cast<Tslot*>(item(position)); }

// ---- players ----------------------------------------------------------------------------

void TPlayer::setName(std::string_view name) {
  name_.assign(name);
  changed();
}

void TPlayer::setId(std::uint8_t id) {
  id_ = id;
  changed();
}

void TPlayer::setDelay(std::string_view delay) {
  delay_.assign(delay);
  changed();
}

void TPlayer::reset() {
  name_.clear();
  ip.clear();
  id_ = 0;
  port = 0;
}

void TPlayer::leave(bool resetFirst) {
  if (resetFirst) {
    reset();
  }
  TBaseList* owner = list();
  TMcpEnv* environment = env();
  if (owner == nullptr) {
    return;
  }
  if (dynamic_cast<TChannelPlayerList*>(owner) != nullptr) {
    owner->remove(position());  // frees this player and notifies
    return;
  }
  if (environment != nullptr) {
    environment->findReferencePlayer();
  }
  owner->notifyChanged();
}

std::string TPlayer::keyText() {
  if (delay_.empty()) {
    return name_;
  }
  return name_ + "[" + delay_ + "ms]";
}

std::string TPlayer::sortText() { return PadChar(std::to_string(id_), '0', 2); }

TPlayer& TInGamePlayerList::player(std::uint8_t id) {
  if (TPlayer* found = findPlayer(id)) {
    return *found;
  }
  auto made = std::make_unique<TPlayer>();
  TPlayer& added = static_cast<TPlayer&>(add(std::move(made)));
  added.setId(id);
  return added;
}

TPlayer* TInGamePlayerList::findPlayer(std::uint8_t id) const noexcept {
  for (std::int32_t i = 0; i < count(); ++i) {
    auto* existing = static_cast<TPlayer*>(item(i));
    if (existing->id() == id) {
      return existing;
    }
  }
  return nullptr;
}

TPlayer* TInGamePlayerList::playerNamed(std::string_view name) const noexcept {
  for (std::int32_t i = 0; i < count(); ++i) {
    auto* existing = static_cast<TPlayer*>(item(i));
    if (sameTextIgnoringCase(existing->name(), name)) {
      return existing;
    }
  }
  return nullptr;
}

TPlayer* TInGamePlayerList::playerAt(std::int32_t position) const noexcept {
  return static_cast<TPlayer*>(item(position));
}

TPlayer& TChannelPlayerList::player(std::string_view name) {
  for (std::int32_t i = 0; i < count(); ++i) {
    auto* existing = static_cast<TPlayer*>(item(i));
    if (sameTextIgnoringCase(existing->name(), name)) {
      return *existing;
    }
  }
  const auto id = static_cast<std::uint8_t>(count());
  TPlayer& added = static_cast<TPlayer&>(add(std::make_unique<TPlayer>()));
  added.setName(name);
  added.setId(id);
  return added;
}

TPlayer* TChannelPlayerList::playerAt(std::int32_t position) const noexcept {
  return static_cast<TPlayer*>(item(position));
}

// ---- chat, games, events ------------------------------------------------------------------

TChat& TChatList::add(std::string_view timeText, std::string_view line) {
  if (capped_ && count() > kCap) {
    remove(0);
  }
  return static_cast<TChat&>(TBaseList::add(std::make_unique<TChat>(std::string(timeText), std::string(line))));
}

TGame& TGameList::game(std::string_view name) {
  for (std::int32_t i = 0; i < count(); ++i) {
    auto* existing = static_cast<TGame*>(item(i));
    if (sameTextIgnoringCase(existing->gameName, name)) {
      return *existing;
    }
  }
  if (count() > kCap) {
    remove(0);
  }
  return static_cast<TGame&>(add(std::make_unique<TGame>(std::string(name))));
}

TWatchEvent& TEventList::add(std::int32_t playerId, std::string_view text, std::int32_t type, std::uint32_t colour,
                             std::int32_t time) {
  auto made = std::make_unique<TWatchEvent>();
  made->playerId = playerId;
  made->text.assign(text);
  made->type = type;
  made->colour = colour;
  made->time = time;
  return static_cast<TWatchEvent&>(TBaseList::add(std::move(made)));
}

TWatchEvent* TEventList::eventAt(std::int32_t position) const noexcept {
  return static_cast<TWatchEvent*>(item(position));
}

// ---- player information ----------------------------------------------------------------

Tinfo* TPlayerInfoList::find(std::string_view name) {
  for (auto& [key, info] : entries_) {
    if (sameTextIgnoringCase(key, name)) {
      return &info;
    }
  }
  return nullptr;
}

Tinfo& TPlayerInfoList::get(std::string_view name) {
  if (Tinfo* found = find(name)) {
    return *found;
  }
  entries_.emplace_back(std::string(name), Tinfo{});
  return entries_.back().second;
}

void TPlayerInfoList::set(std::string_view name, Tinfo info) { get(name) = std::move(info); }

TInfoInformation* TPlayerInfo::findName(std::string_view info) {
  for (TInfoInformation& entry : names_) {
    if (sameTextIgnoringCase(entry.name, info)) {
      return &entry;
    }
  }
  return nullptr;
}

TPlayerInfoList& TPlayerInfo::listOf(std::string_view player) {
  for (auto& [key, list] : players_) {
    if (sameTextIgnoringCase(key, player)) {
      return *list;
    }
  }
  players_.emplace_back(std::string(player), std::make_unique<TPlayerInfoList>());
  return *players_.back().second;
}

void TPlayerInfo::set(std::string_view player, std::string_view info, Tinfo value) {
  if (findName(info) == nullptr) {
    names_.push_back(TInfoInformation{std::string(info), true});
  }
  listOf(player).set(info, std::move(value));
}

Tinfo& TPlayerInfo::get(std::string_view player, std::string_view info) { return listOf(player).get(info); }

void TPlayerInfo::hideInfo(std::string_view info) {
  if (TInfoInformation* found = findName(info)) {
    found->visible = false;
    return;
  }
  // Hidden before any player has it (the window hides addresses at start):
  // recorded now, so the first value set later stays hidden.
  names_.push_back(TInfoInformation{std::string(info), false});
}

void TPlayerInfo::showInfo(std::string_view info) {
  if (TInfoInformation* found = findName(info)) {
    found->visible = true;
  }
}

}  // namespace tessa::watch
