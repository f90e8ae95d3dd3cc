#include "engine/replay/w3g_events.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

#include "engine/interface/w3g_interface_support.h"
#include "engine/replay/w3g_model.h"
#include "foundation/color.h"
#include "foundation/lang.h"
#include "foundation/rich_colorer.h"
#include "foundation/str_util.h"

namespace tessa::engine {

namespace {

/// The id a map target without an object carries: four 0xFF bytes.
constexpr std::string_view kGroundId = "\xFF\xFF\xFF\xFF";

/// Gaps longer than this are left out of the corrected APM time.
constexpr std::int32_t kCorrectedApmGap = 15000;

/// Times before the game start have no clock text of their own; they are
/// shown as the start rather than wrapping round to a huge unsigned time.
std::uint32_t displayTime(std::int32_t time) noexcept { return time < 0 ? 0U : static_cast<std::uint32_t>(time); }

std::int32_t saturate(std::int64_t value) noexcept {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

/// Captain's draft and captain's mode spend their first phase picking
/// heroes; until the creeps spawn that time is not idle.
bool inDraftPhase(const TGame& game) {
  if (game.dotaGameStart != -1) {
    return false;
  }
  // Asked for every counted action until the creeps spawn: plain ASCII
  // case folding, no locale calls.
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  const std::string& mode = game.dotaGameMode;
  for (std::size_t i = 0; i + 1 < mode.size(); ++i) {
    if (upper(mode[i]) == 'C') {
      const char next = upper(mode[i + 1]);
      if (next == 'M' || next == 'D') {
        return true;
      }
    }
  }
  return false;
}

/// Whether an idle gap counts as time away: long gaps always, medium ones
/// only in the first 50 minutes.
bool countsAsAway(std::int32_t duration, std::int32_t start, std::int32_t alwaysOver) noexcept {
  constexpr std::int32_t kMediumGap = 50000;
  constexpr std::int32_t kEarlyGameEnd = 3000000;
  return duration > alwaysOver || (duration > kMediumGap && start < kEarlyGameEnd);
}

}  // namespace

std::string eventTimeKey(std::int32_t time) { return GameTimeToStrMS(time); }

// ---- TEventContainer ----------------------------------------------------------

TEventContainer::TEventContainer(std::int32_t time_, TPlayer* player_, std::int32_t type, std::uint32_t colour,
                                 std::string text, std::string x_, std::string y_)
    : eventText(std::move(text)),
      player(player_),
      primaryColor(colour),
      time(time_),
      eventType(type),
      x(std::move(x_)),
      y(std::move(y_)) {}

std::string TEventContainer::ToXML() const {
  constexpr std::uint32_t kBlack = 0x000000;
  constexpr std::int32_t kLeadWidth = 13;
  std::string line = TRichColorer::convText(TimeToStrHMS(displayTime(time)) + " ", kBlack);
  line += TRichColorer::convAlign("0");
  if (player != nullptr) {
    line += TRichColorer::convFill(kLeadWidth, w3gGetColor(2, player->Fcolor));
    line += TRichColorer::convAlign("1");
    line += TRichColorer::convText(player->getLeadName() + " ", kBlack, primaryColor);
    line += TRichColorer::convAlign("2");
  } else {
    line += TRichColorer::convFill(kLeadWidth, primaryColor);
    line += TRichColorer::convAlign("1");
  }
  line += TRichColorer::convText(eventText, kBlack, primaryColor);
  line += TRichColorer::convLine("", kBlack);
  return line;
}

void TEventContainer::ReplaceIds(const TObjectNameLookup& lookup) {
  if (eventText.find('<') == std::string::npos) {
    return;  // most events name no object: nothing to rebuild
  }
  std::string out;
  out.reserve(eventText.size());
  std::size_t pos = 0;
  while (pos < eventText.size()) {
    const std::size_t open = eventText.find('<', pos);
    const std::size_t close = open == std::string::npos ? std::string::npos : eventText.find('>', open + 1);
    if (close == std::string::npos) {
      // No complete bracket pair is left: the rest is plain text.
      out.append(eventText, pos, std::string::npos);
      break;
    }
    out.append(eventText, pos, open - pos);
    const std::string_view id = std::string_view(eventText).substr(open + 1, close - open - 1);
    if (id == kGroundId) {
      out += loadResString("ground");
    } else if (std::optional<std::string> name = lookup ? lookup(id) : std::nullopt; name.has_value()) {
      out += *name;
    } else {
      out += id;
    }
    pos = close + 1;
  }
  eventText = std::move(out);
}

W3gStatus W3G_CALL TEventContainer::_getEventText(const char** value) { return deliverView(value, eventText); }
W3gStatus W3G_CALL TEventContainer::_getPlayer(TAPlayer** value) {
  return guarded([&] {
    requireOutput(value);
    *value = player;
  });
}
W3gStatus W3G_CALL TEventContainer::_getPrimaryColor(std::uint32_t* value) { return deliver(value, primaryColor); }
W3gStatus W3G_CALL TEventContainer::_getTime(std::int32_t* value) { return deliver(value, time); }
W3gStatus W3G_CALL TEventContainer::_getEventType(std::int32_t* value) { return deliver(value, eventType); }
W3gStatus W3G_CALL TEventContainer::_getX(const char** value) { return deliverView(value, x); }
W3gStatus W3G_CALL TEventContainer::_getY(const char** value) { return deliverView(value, y); }

// ---- TEventList -----------------------------------------------------------------

TEventContainer* TEventList::addEvent(std::int32_t time, TPlayer* player, std::int32_t type, std::uint32_t colour,
                                      std::string text) {
  return addEvent(time, player, type, std::string{}, std::string{}, colour, std::move(text));
}

TEventContainer* TEventList::addEvent(std::int32_t time, TPlayer* player, std::int32_t type, std::string y,
                                      std::string x, std::uint32_t colour, std::string text) {
  if (player != nullptr && player->FUndefined) {
    return nullptr;
  }
  TEventContainer& added =
      events_.emplace_back(time, player, type, colour, std::move(text), std::move(x), std::move(y));
  try {
    order_.emplace_back(static_cast<std::uint32_t>(events_.size() - 1));
  } catch (...) {
    events_.pop_back();
    throw;
  }
  return &added;
}

bool TEventList::addAfkEvent(std::int32_t time, TPlayer* player, std::uint32_t colour, std::int32_t gap) {
  if (player != nullptr && player->FUndefined) {
    return false;
  }
  if (!afkPrefixKnown_) {
    afkPrefix_ = displayText("AFK started for ");
    afkPrefixKnown_ = true;
  }
  afk_.emplace_back(AfkRecord{time, gap, player, colour});
  try {
    order_.emplace_back(static_cast<std::uint32_t>(afk_.size() - 1) | kCompact);
  } catch (...) {
    afk_.pop_back();
    throw;
  }
  return true;
}

TEventContainer* TEventList::materialize(std::size_t index) const {
  std::uint32_t& entry = order_[index];
  if ((entry & kCompact) != 0) {
    const AfkRecord& afk = afk_[entry & ~kCompact];
    std::string text = afkPrefix_;
    text.append(std::to_string(afk.gap / 1000)).append("s");
    events_.emplace_back(afk.time, afk.player, kEventAfk, afk.colour, std::move(text));
    entry = static_cast<std::uint32_t>(events_.size() - 1);
  }
  return &events_[entry];
}

void TEventList::clear() noexcept {
  events_.clear();
  order_.clear();
  afk_.clear();
  std::vector<std::pair<std::size_t, std::string>>().swap(explicitKeys_);
}

TEventContainer* TEventList::AddObject(std::string key, std::unique_ptr<TEventContainer> event) {
  if (!event) {
    return nullptr;
  }
  const std::size_t index = order_.size();
  explicitKeys_.emplace_back(index, std::move(key));
  try {
    TEventContainer& added = events_.emplace_back(std::move(*event));
    try {
      order_.emplace_back(static_cast<std::uint32_t>(events_.size() - 1));
    } catch (...) {
      events_.pop_back();
      throw;
    }
    return &added;
  } catch (...) {
    explicitKeys_.pop_back();
    throw;
  }
}

std::string TEventList::keyAt(std::int32_t index) const {
  const std::size_t at = static_cast<std::size_t>(index);
  if (index < 0 || at >= order_.size()) {
    throw std::out_of_range("event index out of range");
  }
  const auto found = std::lower_bound(explicitKeys_.begin(), explicitKeys_.end(), at,
                                      [](const auto& entry, std::size_t wanted) { return entry.first < wanted; });
  if (found != explicitKeys_.end() && found->first == at) {
    return found->second;
  }
  const std::uint32_t entry = order_[at];
  return eventTimeKey((entry & kCompact) != 0 ? afk_[entry & ~kCompact].time : events_[entry].time);
}

const std::string& TEventList::displayText(std::string_view english) {
  for (const auto& [key, text] : textCache_) {
    if (key == english) {
      return text;
    }
  }
  textCache_.emplace_back(std::string(english), loadResString(english));
  return textCache_.back().second;
}

std::uint32_t TEventList::afkColour(bool red) {
  std::optional<std::uint32_t>& colour = red ? afkRed_ : afkOrange_;
  if (!colour) {
    colour = eventColour(red ? "AFKRed" : "AFKOrange");
  }
  return *colour;
}

std::uint32_t TEventList::eventColour(std::string_view name) {
  for (const auto& [key, colour] : colourCache_) {
    if (key == name) {
      return colour;
    }
  }
  const std::uint32_t colour = w3gGetColor(2, name);
  colourCache_.emplace_back(std::string(name), colour);
  return colour;
}

void TEventList::replaceIds(const TObjectNameLookup& lookup) {
  events_.forEach([&lookup](TEventContainer& event) { event.ReplaceIds(lookup); });
}

TEventContainer* TEventList::getItem(std::int32_t index) const noexcept {
  if (index < 0 || index >= size()) {
    return nullptr;
  }
  try {
    return materialize(static_cast<std::size_t>(index));
  } catch (...) {
    return nullptr;  // out of memory while building an idle event
  }
}

W3gStatus W3G_CALL TEventList::count(std::int32_t* value) { return deliver(value, size()); }

W3gStatus W3G_CALL TEventList::getEvent(std::int32_t pos, TAEvent** value) {
  return guarded([&] {
    requireOutput(value);
    TEventContainer* event = getItem(pos);
    if (event == nullptr) {
      throw std::out_of_range("event index " + std::to_string(pos) + " out of range");
    }
    *value = event;
  });
}

// ---- TAFKHandler ----------------------------------------------------------------

void TAFKHandler::submit(std::int32_t time, TPlayer& player, const TGame& game, TEventList& events,
                         std::int32_t orangeAfk, std::int32_t redAfk) {
  constexpr std::size_t kWork = 9;
  if (inDraftPhase(game)) {
    lastActionTime = time;
    return;
  }

  const std::int32_t start = lastActionTime;
  const std::int32_t gap = saturate(static_cast<std::int64_t>(time) - lastActionTime);
  lastActionTime = time;

  if (gap > kCorrectedApmGap) {
    player.CorrectedAPMtime = saturate(static_cast<std::int64_t>(player.CorrectedAPMtime) + gap);
  }

  // A threshold of 0 or below is one the caller never set: that mark is off.
  // Otherwise a host that sets no thresholds (the console) would get every
  // pause between two clicks reported as idle time.
  const bool red = redAfk > 0 && gap > redAfk;
  if (red || (orangeAfk > 0 && gap > orangeAfk)) {
    events.addAfkEvent(start, &player, events.afkColour(red), gap);
  }

  // The new gap enters as the work entry and moves up: entries 0..8 stay the
  // longest gaps, longest first; a gap only passes a strictly shorter one,
  // so equal gaps stay in the order they happened. (Shifting the shorter
  // entries down, rather than swapping through the work entry, never reads
  // back a value just stored.)
  std::size_t at = kWork;
  for (; at > 0 && AFKduration[at - 1] < gap; --at) {
    AFKduration[at] = AFKduration[at - 1];
    AFKtime[at] = AFKtime[at - 1];
  }
  AFKduration[at] = gap;
  AFKtime[at] = start;
}

std::int32_t TAFKHandler::sumAfkDuration() const noexcept {
  constexpr std::int32_t kLongestAlwaysOver = 100000;
  constexpr std::int32_t kNextAlwaysOver = 90000;
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::int32_t alwaysOver = i < 2 ? kLongestAlwaysOver : kNextAlwaysOver;
    if (countsAsAway(AFKduration[i], AFKtime[i], alwaysOver)) {
      sum += AFKduration[i];
    }
  }
  return saturate(sum);
}

void TAFKHandler::fillSummary(TPlayer& player) const {
  player.AfkDuration1 = AFKduration[0];
  player.AfkTime1 = AFKtime[0];
  player.AfkDuration2 = AFKduration[1];
  player.AfkTime2 = AFKtime[1];
  player.SumAFkDuration = sumAfkDuration();
}

}  // namespace tessa::engine
