/*
 * Keeps colours in a table found by key and turns questions about slots, displays and leaves into
 * keys for it. Entries sit in a vector in the order they were added, and a map from folded key to
 * position finds them; entries are not removed, so a position stays valid while the table grows.
 * The shared table is built from the constant arrays at the first colorList() call, and the free
 * colour lookups end there.
 */
#include "foundation/color.h"

#include <array>
#include <cstdio>

#include "foundation/lang.h"

namespace tessa {
namespace {

struct DefaultColor {
  std::string_view key;
  std::string_view label;
  std::uint32_t color;
};

// The labels are shown beside the colours in the settings; their blanks line
// them up there and are part of them.
constexpr std::array<DefaultColor, 55> kDeclaredColors{{
    {"sbPlayer1", "(1);              Red", 0x0000FF},
    {"sbPlayer2", "(2);              Blue", 0xFF622D},
    {"sbPlayer3", "(3);               teal", 0x86DD04},
    {"sbPlayer4", "(4);           purple", 0xC6008A},
    {"sbPlayer5", "(5);           yellow", 0x00FFFF},
    {"sbPlayer6", "(6);         orange", 0x0080FF},
    {"sbPlayer7", "(7);           green", 0x00FB00},
    {"sbPlayer8", "(8);             pink ", 0xC878F8},
    {"sbPlayer9", "(9);             gray", 0xB9BBB9},
    {"sbPlayer10", "(10);   light-blue", 0xE8BC78},
    {"sbPlayer11", "(11); dark-green", 0x006C00},
    {"sbPlayer12", "(12);        brown", 0x5252A3},
    {"sbPlayerDisc", "Disc      ", 0x96B0E9},
    {"sbPlayerDiscEnd", "Disc End", 0xDAE3F8},
    {"sbPlayerLeave", "Leave       ", 0xC0C0C0},
    {"sbPlayerLeaveEnd", "Leave end", 0xFFFFFF},
    {"sbPlayerAFKRed", "AFK 1", 0x2A00FF},
    {"sbPlayerAFKOrange", "AFK 2", 0x4A8AFF},
    {"sbEventsPing", "Mini Map Ping", 0x8CFFC9},
    {"sbEventsGeneral", "General  ", 0xD5F7FD},
    {"sbEventsTrigger", "Trigger     ", 0xFBFBEC},
    {"sbEventsAFKOrange", "AFK2              ", 0x4A8AFF},
    {"sbEventsDisc", "Disc        ", 0x96B0E9},
    {"sbEventsLeave", "Leave      ", 0xC0C0C0},
    {"sbEventsAFKRed", "AFK1             ", 0x2A00FF},
    {"sbLogAPMPositive", "APM+", 0x6D2E28},
    {"sbLogPing", "Mini Map Ping", 0x569E7B},
    {"sbLogAPMNull", "APMNull", 0x3B4742},
    {"sbLogAPMMinus", "APM-", 0x1E3F6D},
    {"sbLogTiming", "60:00:30", 0x000000},
    {"sbEventsLeaveEnd", "Leave End", 0xFFFFFF},
    {"sbEventsDiscEnd", "Disc End ", 0xDAE3F8},
    {"sbLogAll", "All    ", 0x000000},
    {"sbLogAllies", "Allies", 0x808080},
    {"sbLogDisc", "Disc      ", 0x0000FF},
    {"sbLogDiscEnd", "Disc End", 0x6A8EE3},
    {"sbLogLeave", "Leave       ", 0x000000},
    {"sbLogLeaveEnd", "Leave end", 0xBCBCBC},
    {"sbLogAFKRed", "AFK 1", 0x2A00FF},
    {"sbLogAFKOrange", "AFK 2", 0x4A8AFF},
    {"sbLogPlayer1", "(1);              Red", 0x0000F8},
    {"sbLogPlayer2", "(2);              Blue", 0xF84000},
    {"sbLogPlayer3", "(3);               teal", 0xB8E420},
    {"sbLogPlayer4", "(4);           purple", 0xFB00A9},
    {"sbLogPlayer5", "(5);           yellow", 0x00A2B5},
    {"sbLogPlayer6", "(6);         orange", 0x4A8AFF},
    {"sbLogPlayer7", "(7);          green", 0x00BC20},
    {"sbLogPlayer8", "(8);             pink ", 0xC878F8},
    {"sbLogPlayer9", "(9);             gray", 0x909490},
    {"sbLogPlayer10", "(10);    light-blue", 0xE8BC78},
    {"sbLogPlayer11", "(11); dark-green", 0x406010},
    {"sbLogPlayer12", "(12);        brown", 0x003084},
    // Observers draw in a dark tone close to the window's text colour.
    {"sbPlayer13", "        Observers", 0x08000008},
    {"sbLogPlayer13", "        Observers", 0x000000},
    {"sbEventsTiming", "Font color", 0x08000008},
}};

// Item events came later; their keys are only ever set, never declared.
constexpr std::array<DefaultColor, 3> kSetOnlyColors{{
    {"sbEventsItemSelling", TColorList::kAutoAddedLabel, 0xB7FB9F},
    {"sbEventsItemAttacking", TColorList::kAutoAddedLabel, 0x8F8DE2},
    {"sbEventsItemTransfer", TColorList::kAutoAddedLabel, 0xFAEC6B},
}};

// Indexed by the 0-based player colour, so the order has to follow the slots: index 0 is the
// colour of "sbPlayer1", index 11 that of "sbPlayer12".
constexpr std::array<std::string_view, 13> kHtmlColorNames{
    "red",  "blue", "teal",      "purple",    "yellow", "orange", "green",
    "pink", "gray", "lightblue", "darkgreen", "brown",  "black",
};

// Pads to two digits but does not cut longer values: 12 gives "0C", 0x1234 gives "1234". Eight
// digits and the terminator fit the buffer.
std::string hex2(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

}  // namespace

std::size_t TColorList::declareColor(std::string_view name, std::string_view desc) {
  // The size is read before anything is pushed, so a new key is mapped to exactly the position the
  // push_back below fills. For a known key nothing changes, neither its label nor its spelling.
  const auto [it, added] = index_.try_emplace(foldCase(name), entries_.size());
  if (added) {
    entries_.push_back(TColorContainer{0, std::string(name), std::string(desc)});
  }
  return it->second;
}

void TColorList::setColor(std::string_view name, std::uint32_t color) {
  // The label counts only for a new key; a declared key keeps its own label when its colour is
  // set.
  entries_[declareColor(name, kAutoAddedLabel)].color = color;
}

std::uint32_t TColorList::getColor(std::string_view name) const {
  const std::size_t index = indexOf(name);
  // Black is 0 too, so a caller that must tell a black entry from an unknown key has to ask
  // indexOf.
  return index == npos ? 0 : entries_[index].color;
}

std::size_t TColorList::indexOf(std::string_view name) const {
  const auto it = index_.find(foldCase(name));
  return it == index_.end() ? npos : it->second;
}

TColorList makeDefaultColorList() {
  TColorList list;
  // This pass alone fixes the order and the labels, giving the declared keys positions 0 to 54;
  // the next one finds them again and fills in the colours.
  for (const DefaultColor& row : kDeclaredColors) {
    list.declareColor(row.key, row.label);
  }
  for (const DefaultColor& row : kDeclaredColors) {
    list.setColor(row.key, row.color);
  }
  // These keys are still unknown here, so setColor appends them at positions 55 to 57.
  for (const DefaultColor& row : kSetOnlyColors) {
    list.setColor(row.key, row.color);
  }
  return list;
}

TColorList& colorList() {
  // Built once, on the first call. The reference is to the table itself, so a colour set through
  // it shows in later lookups.
  static TColorList list = makeDefaultColorList();
  return list;
}

std::uint32_t getColor(std::string_view name) { return colorList().getColor(name); }

std::string prepRequest(std::int32_t asIt) {
  switch (asIt) {
    case 1:
      return "sbLog";
    case 2:
      return "sbEvents";
    case 3:
      return "sbPlayer";
    default:
      return "sb";
  }
}

std::uint32_t w3gGetColor(std::int32_t asIt, std::uint8_t playerColour) {
  // The cast wraps: 12 becomes 13, the observers' key, while 255 becomes 0, and "sbPlayer0" is not
  // among the default keys.
  const auto slot = static_cast<std::uint8_t>(playerColour + 1);
  // Does not go through prepRequest because the defaults hold no "sbEventsPlayer" keys; the event
  // list shares the player list's colours.
  const std::string key = (asIt == 1 ? "sbLogPlayer" : "sbPlayer") + std::to_string(slot);
  return getColor(key);
}

std::uint32_t w3gGetColor(std::int32_t asIt, std::string_view name) { return getColor(prepRequest(asIt).append(name)); }

std::string w3gGetHtmlColor(std::int32_t colourNumber) {
  // The sign is tested first, since a negative number cast to size_t would turn into a huge index.
  if (colourNumber < 0 || static_cast<std::size_t>(colourNumber) >= kHtmlColorNames.size()) {
    return "black";
  }
  return std::string(kHtmlColorNames[static_cast<std::size_t>(colourNumber)]);
}

std::uint32_t W3GetLeavingColor(std::uint32_t LResult, std::int32_t Ltime, std::int32_t gameLength, bool didFF,
                                std::int32_t asIt, std::string& StrLeavingColor, std::string& StrReason) {
  (void)didFF;
  // Wide arithmetic: the times come from the replay and may be anything.
  const bool afterEnd = Ltime > gameLength;
  // True up to 60000 ms before the end and also after it, where the difference is negative. With a
  // length of 600000, leaving at 540000 is near the end and 539999 is not. Without the wider type,
  // extreme times could overflow the subtraction.
  const bool nearEnd = static_cast<std::int64_t>(gameLength) - Ltime < 60001;
  const std::string prefix = prepRequest(asIt);
  std::string suffix = "LeaveEnd";
  StrReason.clear();

  if (LResult == 1) {
    // Must be tested before nearEnd, which is true in this case as well.
    if (afterEnd) {
      StrReason += loadResString("Finished (Disc)");
      StrLeavingColor = "black";
    } else if (nearEnd) {
      StrReason += loadResString("Disconnected");
      StrLeavingColor = "gray";
      suffix = "DiscEnd";
    } else {
      StrReason += loadResString("Disconnected");
      StrLeavingColor = "red";
      suffix = "Disc";
    }
  } else if (LResult == 7) {
    if (nearEnd) {
      // Both cases share the colour name and the "LeaveEnd" key; only the reason tells them apart.
      StrReason += loadResString(afterEnd ? "Finished" : "Left the game");
      StrLeavingColor = "black";
    } else {
      StrReason += loadResString("Left the game");
      StrLeavingColor = "red";
      suffix = "Leave";
    }
  } else {
    StrReason += loadResString("Finished") + " (0x" + hex2(LResult) + ")";
    // For other results the caller's colour name stays as it was passed in. Result 12 gives the
    // untranslated reason "Finished (0x0C)" and sets no name.
    if (LResult >= 8 && LResult <= 11) {
      StrLeavingColor = "black";
    }
  }
  // Display 2 with suffix "Disc" looks up "sbEventsDisc".
  return getColor(prefix + suffix);
}

}  // namespace tessa
