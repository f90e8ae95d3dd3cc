// What actions do to the game: pauses and saves, what each player built,
// trained, bought, researched and learned, hero control, gold transfers,
// map trigger chat, pings, and the statistics the DotA map reports through
// its game cache. Then, once the command blocks are walked, the figures
// that need the whole game: levels, DotA heroes, APM, the player-id check,
// the time-slot histogram and the swear scores.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <functional>
#include <optional>
#include <unordered_set>

#include "engine/actions/w3g_action_detectors.h"
#include "engine/actions/w3g_raw_id_map.h"
#include "engine/interface/w3g_library_objects.h"
#include "engine/replay/w3g_replay.h"
#include "foundation/byte_reader.h"
#include "foundation/lang.h"
#include "foundation/log.h"
#include "foundation/str_util.h"

namespace tessa::engine {
namespace {

constexpr std::uint8_t kActionPause = 0x01;
constexpr std::uint8_t kActionResume = 0x02;
constexpr std::uint8_t kActionSave = 0x06;
constexpr std::uint8_t kActionOrderFirst = 0x10;
constexpr std::uint8_t kActionOrderTarget = 0x12;
constexpr std::uint8_t kActionOrderItem = 0x13;
constexpr std::uint8_t kActionOrderLast = 0x14;
constexpr std::uint8_t kActionSubgroup = 0x19;
constexpr std::uint8_t kActionTransfer = 0x51;
constexpr std::uint8_t kActionTriggerChat = 0x60;
constexpr std::uint8_t kActionMinimapPing = 0x68;
constexpr std::uint8_t kActionContinueGame = 0x6A;
constexpr std::uint8_t kActionCacheInteger = 0x6B;
constexpr std::uint8_t kActionCacheEntry = 0x70;

constexpr std::uint32_t kNoObjectRaw = 0xFFFFFFFFU;
constexpr std::int32_t kModeChatDeadline = 15000;
constexpr std::int32_t kContinueGameWindow = 120000;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// A decimal text as a number; nothing for any other text.
std::optional<std::int32_t> decimal(std::string_view text) {
  std::int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) {
    return std::nullopt;
  }
  return value;
}

// The character at 1-based position `pos`, or 0 past the end.
char charAt(std::string_view text, std::size_t pos) { return pos >= 1 && pos <= text.size() ? text[pos - 1] : '\0'; }

std::string_view fromPosition(std::string_view text, std::size_t pos) {
  return pos - 1 < text.size() ? text.substr(pos - 1) : std::string_view{};
}

const char* towerLevel(char digit) {
  switch (digit) {
    case '1':
      return "external";
    case '2':
      return "intermediate";
    case '3':
      return "base";
    case '4':
      return "final";
    default:
      return "unknown";
  }
}

const char* lane(char digit) {
  switch (digit) {
    case '0':
      return "top";
    case '1':
      return "mid";
    case '2':
      return "bottom";
    default:
      return "unknown";
  }
}

const char* alliance(char digit) {
  switch (digit) {
    case '0':
      return "sentinel";
    case '1':
      return "scourge";
    default:
      return "unknown";
  }
}

/// A game cache entry of the W3MMD file: the id byte, then "MMD.Dat" and its
/// NUL. Asked of every cache action, so it only compares bytes.
bool isMmdEntry(std::string_view bytes) noexcept {
  return bytes.size() > kMmdCacheFile.size() + 1 && bytes.compare(1, kMmdCacheFile.size(), kMmdCacheFile) == 0 &&
         bytes[kMmdCacheFile.size() + 1] == '\0';
}

// The game cache actions carry the group, key and value the DotA map reports.
bool isIgnoredGroup(std::string_view group) {
  return group == "DLL_State" || group == "DLL" || group == "bonush" || group == "bonus";
}

}  // namespace

void FixPlayerId(std::int32_t& number) noexcept {
  if (number >= 7) {
    --number;
  }
}

bool FixPlayerId(std::string& text) {
  std::optional<std::int32_t> number = decimal(text);
  if (!number) {
    return false;
  }
  FixPlayerId(*number);
  text = std::to_string(*number);
  return true;
}

namespace {

// The first "dr.x\0" in [begin, end), or nullptr. Looks for the dot, a
// byte rare in replay data, with the C library's vectorised memchr.
const char* findCacheFile(const char* begin, const char* end) {
  for (const char* at = begin; at < end;) {
    const void* dot = std::memchr(at, '.', static_cast<std::size_t>(end - at));
    if (dot == nullptr) {
      return nullptr;
    }
    const char* const hit = static_cast<const char*>(dot);
    if (hit - begin >= 2 && end - hit >= 3 && hit[-2] == 'd' && hit[-1] == 'r' && hit[1] == 'x' && hit[2] == '\0') {
      return hit - 2;
    }
    at = hit + 1;
  }
  return nullptr;
}

}  // namespace

bool hasDotaStatisticsStream(std::span<const std::uint8_t> data) {
  // A map data action of DotA's game cache (with a value, 0x6B, or without,
  // 0x70, as some platforms record them): "dr.x", then the group "Data" and
  // a key DotA writes from the first minutes of a game.
  static constexpr std::string_view kMarker{"dr.x\0Data\0", 10};
  static constexpr std::string_view kKeys[] = {"Mode",      "Hero", "Level", "PUI_", "DRI_", "CK",
                                               "GameStart", "CSK",  "CSD",   "NK",   "SP",   "Assist"};
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  // This runs over every replay, most of which hold no such action.
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  for (const char* hit = begin; hit < end;) {
    const char* const at = findCacheFile(hit, end);
    if (at == nullptr) {
      break;
    }
    hit = at + 1;
    if (!text.substr(static_cast<std::size_t>(at - begin)).starts_with(kMarker)) {
      continue;
    }
    const auto id = at > begin ? static_cast<std::uint8_t>(at[-1]) : 0;
    if (id != kActionCacheInteger && id != kActionCacheEntry) {
      continue;
    }
    const std::string_view key = text.substr(static_cast<std::size_t>(at - begin) + kMarker.size(), 16);
    for (const std::string_view known : kKeys) {
      if (key.starts_with(known)) {
        return true;
      }
    }
  }
  return false;
}

kb::TItemDetector* TReplay::lookUpType(std::uint32_t raw) {
  kb::TItemDetector* entry = items_->getItemRecord(dwordIdText(raw));
  typeCache_.emplace(raw, entry);
  return entry;
}

void TReplay::addEvent(std::int32_t time, TPlayer* player, std::int32_t type, std::string_view colour,
                       std::string text) {
  events_.addEvent(time, player, type, events_.eventColour(colour), std::move(text));
}

void TReplay::reportMode(std::int32_t time, TPlayer* player) {
  // While paused, the text starts with the paused time.
  const std::string prefix = pause_ != nullptr ? "[" + GameTimeToStrMS(pausedTime_) + "]" + " " : std::string{};
  addEvent(time, player, kEventGeneral, "General", prefix + events_.displayText("Mode") + " : " + game_.dotaGameMode);
}

void TReplay::filterAction(std::int32_t time, TAction& action) {
  if (action.actionDef().empty() || action.player == nullptr) {
    return;
  }
  TPlayer& player = *action.player;
  // Old versions numbered some actions differently: go by what it is.
  const std::uint8_t id = action.kind();
  try {
    switch (id) {
      case kActionPause:
        beginPause(player, time);
        break;
      case kActionResume:
        endPause(player, time);
        break;
      case kActionSave:
        addEvent(time, &player, kEventGeneral, "General", events_.displayText("Saved the game"));
        break;
      case kActionSubgroup:
        filterSubgroup(time, action, player);
        break;
      case kActionTransfer:
        filterTransfer(time, action, player);
        break;
      case kActionTriggerChat:
        filterTriggerChat(time, action, player);
        break;
      case kActionMinimapPing:
        if (!minimalist_) {
          events_.addEvent(time, &player, kEventPing, action.getParameter(2, false), action.getParameter(1, false),
                           events_.eventColour("ping"), events_.displayText("mini map signal"));
        }
        break;
      case kActionContinueGame:
        if (time < kContinueGameWindow) {
          player.continueGameA = true;
          player.continueGameATime = time;
        }
        break;
      case kActionCacheInteger:
        if (isMmdEntry(action.actionDef())) {
          filterMmdEntry(time, action.actionDef(), player);
        } else if (game_.isDota) {
          filterDotaData(time, action);
        }
        break;
      case kActionCacheEntry:
        if (game_.isDota) {
          game_.isDotaStat = true;
          if (action.getParameter(2, false) == "Winner") {
            game_.dotaWinnerTeam = static_cast<std::uint8_t>(decimal(action.getParameter(3, false)).value_or(0));
          }
        }
        break;
      default:
        if (id >= kActionOrderFirst && id <= kActionOrderLast) {
          filterOrder(time, action, player, id);
        }
        break;
    }
  } catch (const ActionRangeError&) {
    // An action too short for its parameters changes nothing.
  }
}

void TReplay::filterOrder(std::int32_t time, TAction& action, TPlayer& player, std::uint8_t id) {
  std::uint32_t raw = 0;
  if (!action.readDword(2, raw)) {
    return;
  }
  kb::TItemDetector* entry = typeEntry(raw);
  if (entry == nullptr) {
    return;
  }
  const std::string& name = entry->Name;
  const auto result = [&](std::string heroIdent = {}) {
    return std::make_unique<kb::TActionResult>(time, std::move(heroIdent), &player, entry->Id, entry);
  };
  switch (entry->itemType) {
    case kb::kTypeUnknown:
      if (player.unknownNames.insert(entry).second) {
        player.unknownList.emplace_back(name, result());
        if (!name.empty() && name[0] != '$') {
          linked_log("Unknown ID (Object, Hero or Skill): " + name + "\t" + "At time: " + GameTimeToStrMS(time) + "\t" +
                     "By Player " + player.getName());
        }
      }
      break;
    case kb::kTypeHero:
      break;  // heroes are recognised from control and skills
    case kb::kTypeItem:
      player.itemList.emplace_back(name, result());
      break;
    case kb::kTypeUnit:
      player.unitList.emplace_back(name, result());
      break;
    case kb::kTypeStructure:
      player.StructureList.emplace_back(name, result());
      break;
    case kb::kTypeUpgrade:
      player.UpgradeList.emplace_back(name, result());
      break;
    case kb::kTypeStat:
    case kb::kTypeSkill:
    case kb::kTypeUltimate: {
      auto skill = result(player.lastSelectedHeroIdent);
      heroDetectorList_->submitSkill(entry->Id, player);
      GlobalSkillList_.push_back(skill.get());
      player.skillList.emplace_back(name, std::move(skill));
      break;
    }
    case kb::kTypeOrder:
      // Orders are most of a game's actions and nothing reads them back one
      // by one, so they are not kept as results.
      filterItemOrder(time, action, player, id, *entry);
      break;
    default:
      player.unknownList.emplace_back(name, result());
      linked_log("Event that should not happend " + name + "\t" + "At time: " + GameTimeToStrMS(time) + "\t" +
                 "By Player " + player.getName());
      break;
  }
}

void TReplay::filterItemOrder(std::int32_t time, TAction& action, TPlayer& player, std::uint8_t id,
                              const kb::TItemDetector& order) {
  const auto entryOf = [this](const std::string& object) -> const kb::TItemDetector* {
    const auto found = ItemIDList_.find(object);
    return found != ItemIDList_.end() && found->second ? found->second->recordId : nullptr;
  };
  if (id == kActionOrderTarget && order.Name == std::string_view("attack")) {
    if (minimalist_) {
      return;  // a live game shows no attacks on items, only how items change hands
    }
    std::uint32_t target = 0;
    // Most attacks aim at units: only objects known as items go further.
    if (!action.readDword(7, target) || target == kNoObjectRaw || target == 0 || !itemObjects_.contains(target)) {
      return;
    }
    const std::string targetText = itemIdText(target);
    const kb::TItemDetector* entry = entryOf(targetText);
    if (entry != nullptr && entry->itemType == kb::kTypeItem) {
      events_.addEvent(time, &player, kEventItemAttacking, action.getParameter(6, false), action.getParameter(5, false),
                       events_.eventColour("ItemAttacking"), order.Name + " " + "<" + targetText + ">");
    }
  } else if (id == kActionOrderItem && order.Name == std::string_view("dropitem")) {
    const std::optional<std::uint32_t> item = action.dwordParameter(9);
    const std::optional<std::uint32_t> target = action.dwordParameter(7);
    if (!item || !target) {
      return;
    }
    const std::string itemText = itemIdText(*item);
    const std::string targetText = itemIdText(*target);
    if (!ItemIDList_.contains(itemText)) {
      // An object first seen as a moved item is an item from now on.
      kb::TItemDetector* entry = items_->getItemRecord(itemText);
      if (entry != nullptr && entry->itemType == kb::kTypeUnknown) {
        entry->itemType = kb::kTypeItem;
      }
      ItemIDList_.emplace(itemText, std::make_unique<kb::TActionResult>(time, std::string{}, &player, itemText, entry));
      if (entry != nullptr && entry->itemType == kb::kTypeItem && *item != 0) {
        itemObjects_.emplace(*item, Seen{});
      }
    }
    const kb::TItemDetector* targetEntry = entryOf(targetText);
    const bool selling = targetEntry != nullptr && targetEntry->itemType == kb::kTypeStructure;
    const std::string orderName = selling ? "sellitem" : "dropitem";
    TEventContainer* event =
        events_.addEvent(time, &player, selling ? kEventItemSelling : kEventItemTransfer, action.getParameter(6, false),
                         action.getParameter(5, false), events_.eventColour(selling ? "ItemSelling" : "ItemTransfer"),
                         orderName + " " + "<" + itemText + ">" + " to " + "<" + targetText + ">");
    if (minimalist_ && event != nullptr) {
      // A live game is never finished, so its events are read as they come:
      // name the objects now, as far as they are known, rather than show
      // raw ids (the ground's id is not even text).
      event->ReplaceIds([&entryOf](std::string_view object) -> std::optional<std::string> {
        const kb::TItemDetector* entry = entryOf(std::string(object));
        return entry == nullptr ? std::nullopt : std::optional<std::string>(entry->Name);
      });
    }
  }
}

void TReplay::filterSubgroup(std::int32_t time, TAction& action, TPlayer& player) {
  // From 1.14b on the action is three dwords; older versions name no unit.
  std::uint32_t type = 0;
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  if (!action.readDword(1, type) || !action.readDword(2, first) || !action.readDword(3, second)) {
    return;  // the subgroup action of old versions names no unit
  }
  kb::TItemDetector* entry = typeEntry(type);
  if (entry == nullptr) {
    return;
  }
  if (entry->itemType == kb::kTypeHero) {
    if (player.lastSelectedHeroIdent.empty() || player.lastSelectedHeroObject != first) {
      player.lastSelectedHeroIdent = itemIdText(first);
      player.lastSelectedHeroObject = first;
    }
    if (player.lastSelectedHero != entry->Id) {
      player.lastSelectedHero = entry->Id;
    }
    heroDetectorList_->submitControl(first, player.lastSelectedHeroIdent, *entry, player);
  }
  // Live games record the objects too: a sold item is told from a dropped
  // one by the shop it goes to, known from the shop's selection.
  for (const std::uint32_t raw : {first, second}) {
    // Most subgroup changes name objects already known; their texts are
    // only built for new ones.
    if (raw == 0 || !seenObjects_.emplace(raw, Seen{})) {
      continue;
    }
    std::string text = itemIdText(raw);
    if (text.find("0x") != std::string::npos && !ItemIDList_.contains(text)) {
      auto result = std::make_unique<kb::TActionResult>(time, std::string{}, &player, entry->Id, entry);
      ItemIDList_.emplace(std::move(text), std::move(result));
      if (entry->itemType == kb::kTypeItem) {
        itemObjects_.emplace(raw, Seen{});
      }
    }
  }
}

void TReplay::filterTransfer(std::int32_t time, TAction& action, TPlayer& player) {
  if (game_.isDota && !game_.isGoldHack) {
    game_.isGoldHack = true;
    warn(loadResString("Gold transfer hack detected"));
  }
  // The receiver's player id, written "$" and two hex digits.
  const std::string receiver = action.getParameter(1, false);
  std::int32_t receiverId = -1;
  if (receiver.size() == 3) {
    (void)std::from_chars(receiver.data() + 1, receiver.data() + 3, receiverId, 16);
  }
  const TPlayer* to = players_.find(receiverId);
  const std::int32_t gold = static_cast<std::int32_t>(action.dwordParameter(2).value_or(0));
  const std::int32_t lumber = static_cast<std::int32_t>(action.dwordParameter(3).value_or(0));
  addEvent(time, &player, kEventGeneral, "General",
           events_.displayText("Transferred Gold") + " " + "(" + (to != nullptr ? to->getName() : std::string{}) + ")" +
               " " + std::to_string(gold) + " " + events_.displayText("gold") + " - " + std::to_string(lumber) + " " +
               events_.displayText("wood"));
}

void TReplay::filterTriggerChat(std::int32_t time, TAction& action, TPlayer& player) {
  const std::string message = action.getParameter(3, false);
  addEvent(time, &player, kEventTrigger, "Trigger", message);
  if (!player.didFF && UpperCase(message) == "-FF") {
    voteSurrender(player, time);
  }
  if (message.starts_with("-LAG")) {
    game_.isLag = true;
    player.didLag = true;
    addEvent(time, &player, kEventGeneral, "General", events_.displayText("Lag"));
  }
  if (game_.isDota && time < kModeChatDeadline && player.Fcolor == 1 && game_.dotaGameMode.empty()) {
    game_.dotaGameMode = message;
    std::transform(game_.dotaGameMode.begin(), game_.dotaGameMode.end(), game_.dotaGameMode.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    game_.checkDotaGameMode();
    if (!game_.dotaGameMode.empty()) {
      reportMode(time, &player);
    }
  }
}

void TReplay::filterMmdEntry(std::int32_t time, std::string_view bytes, const TPlayer& player) {
  ByteReader entry({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, kMmdCacheFile.size() + 2);
  try {
    const std::string_view missionKey = entry.cstring();
    const std::string_view key = entry.cstring();
    mmd_.feed(time, player.PlayerId, missionKey, key, entry.i32());
  } catch (const ReadOverrun&) {
    // Cut short: not an entry the map sent.
  }
}

void TReplay::finishMmd() {
  if (mmd_.empty()) {
    return;
  }
  mmd_.finish();
  const MmdStats& stats = mmd_.stats();
  for (const std::string& line : stats.problems) {
    linked_log(line);
  }
  if (stats.rejected > stats.problems.size()) {
    linked_log("W3MMD: " + std::to_string(stats.rejected - stats.problems.size()) + " more messages not understood");
  }
  // The map numbers players by their 0-based slot position; taken now,
  // before the anomaly check may renumber slot positions.
  mmdPlayers_.clear();
  for (const MmdPlayer& p : stats.players) {
    mmdPlayers_.push_back(players_.getRealBanlistItem(p.pid + 1));
  }
}

void TReplay::filterDotaData(std::int32_t time, TAction& action) {
  const std::string group = action.getParameter(2, false);
  const std::string key = action.getParameter(3, false);
  const std::optional<std::uint32_t> raw = action.dwordParameter(4);
  if (!raw) {
    return;
  }
  // The value is an object id for inventory slots and heroes, a number for
  // everything else.
  const std::string valueText = itemIdText(*raw);
  const std::int32_t value = static_cast<std::int32_t>(*raw);

  if (isIgnoredGroup(group)) {
    return;
  }
  if (group == "Data") {
    filterDotaDataKey(time, key, value, valueText);
    return;
  }
  TPlayer* player = nullptr;
  if (group != "Global") {
    std::optional<std::int32_t> number = decimal(group);
    if (number) {
      FixPlayerId(*number);
      player = players_.getRealBanlistItem(*number);
      if (player == nullptr && players_.size() < kMaxPlayerEntries) {
        // Reported by the map but never in the slot table: kept apart, its
        // events are dropped.
        player = &players_.getItem(players_.size());
        player->BanlistPlayerId = *number;
      }
    }
  }
  if (key == "Winner") {
    if (game_.dotaWinnerTeam == 0) {
      game_.dotaWinnerTeam = static_cast<std::uint8_t>(value);
      game_.timeLength = time;
      const char* text = value == 1 ? "Sentinel Won" : value == 2 ? "Scourge Won" : nullptr;
      if (text != nullptr) {
        addEvent(time, nullptr, kEventGeneral, "General", events_.displayText(text));
      }
    }
    return;
  }
  if (player == nullptr) {
    return;
  }
  if (key == "1") {
    player->kills = value;
  } else if (key == "2") {
    player->deaths = value;
  } else if (key == "3") {
    player->creepKills = value;
  } else if (key == "4") {
    player->denies = value;
    game_.isDotaStat = true;
  } else if (key == "5") {
    player->assist = value;
  } else if (key == "6") {
    player->gold = value;
  } else if (key == "7") {
    player->neutrals = value;
  } else if (contains(key, "8")) {
    const char slot = charAt(key, 3);
    if (slot >= '0' && slot <= '5') {
      // An empty slot reads "0x00000000", which the report shows as such.
      player->items[static_cast<std::size_t>(slot - '0')] = valueText;
      game_.isDotaExtendedStat = true;
    }
  } else if (key == "9") {
    if (*raw != 0) {  // 0 before a hero is picked
      player->dotaHero = valueText;
    }
  } else if (key == "id") {
    if (player->BanlistSwappedId == -1) {
      player->BanlistSwappedId = value;
      player->Fcolor = static_cast<std::uint8_t>(value + (value >= 6 ? 1 : 0));
    }
  }
}

void TReplay::filterDotaDataKey(std::int32_t time, const std::string& key, std::int32_t value,
                                const std::string& valueText) {
  if (contains(key, "Mode")) {
    game_.dotaGameMode = std::string(fromPosition(key, 5));
    reportMode(time, nullptr);
  } else if (contains(key, "Hero")) {
    std::int32_t victim = decimal(fromPosition(key, 5)).value_or(-1);
    reportKill(time, victim, value);
  } else if (contains(key, "Courier")) {
    std::int32_t owner = decimal(fromPosition(key, 8)).value_or(-1);
    std::int32_t killer = value;
    FixPlayerId(owner);
    FixPlayerId(killer);
    const TPlayer* ownerPlayer = players_.getRealBanlistItem(owner);
    addEvent(time, players_.getRealBanlistItem(killer), kEventKill, "ping",
             events_.displayText("Slayn Chicken of") + (ownerPlayer != nullptr ? ownerPlayer->getName() : ""));
  } else if (contains(key, "Tower")) {
    const std::string_view digits = fromPosition(key, key.find("Tower") + 6);
    reportStructure(time, value, charAt(digits, 1),
                    std::string(towerLevel(charAt(digits, 2))) + " " + alliance(charAt(digits, 1)) + " " +
                        lane(charAt(digits, 3)) + " " + "Tower");
  } else if (contains(key, "Rax")) {
    const std::string_view digits = fromPosition(key, key.find("Rax") + 4);
    const char kind = charAt(digits, 3);
    reportStructure(time, value, charAt(digits, 1),
                    std::string(alliance(charAt(digits, 1))) + " " + lane(charAt(digits, 2)) + " " +
                        (kind == '0'   ? "melee"
                         : kind == '1' ? "ranged"
                                       : "unknown") +
                        " " + "Barracks");
  } else if (contains(key, "Tree")) {
    addEvent(time, nullptr, kEventGeneral, "General",
             events_.displayText("World Tree at ") + std::to_string(value) + "%");
  } else if (contains(key, "Throne")) {
    addEvent(time, nullptr, kEventGeneral, "General",
             events_.displayText("Frozen Throne at ") + std::to_string(value) + "%");
  } else if (contains(key, "CK")) {
    handleCKData(time, key, value);
  }
  if (key == "GameStart") {
    addEvent(time, nullptr, kEventGeneral, "General", events_.displayText("Creep spawning"));
    game_.dotaGameStart = time;
  }
  if (contains(key, "Ban")) {
    std::int32_t side = charAt(key, 4) >= '0' && charAt(key, 4) <= '9' ? charAt(key, 4) - '0' : -1;
    FixPlayerId(side);
    kb::TItemDetector* hero = items_->getItemByID(valueText);
    if (hero == nullptr) {
      return;
    }
    (side == 1 ? game_.XlSentHeroes : game_.XlScourgeHeroes).emplace_back(hero->Name, hero);
    addEvent(time, players_.find(side), kEventGeneral, "General", events_.displayText("Banned") + " : " + hero->Name);
  }
}

void TReplay::reportKill(std::int32_t time, std::int32_t victimNumber, std::int32_t killerNumber) {
  FixPlayerId(victimNumber);
  FixPlayerId(killerNumber);
  TPlayer* victim = players_.getRealBanlistItem(victimNumber);
  TPlayer* killer = players_.getRealBanlistItem(killerNumber);
  std::string text = events_.displayText("Killed") + " ";
  if (killer != nullptr && victim != nullptr && killer->Team == victim->Team) {
    text = events_.displayText("Denied") + " ";
  }
  text += victim != nullptr ? victim->getName() : std::string{};
  if (killer == nullptr) {
    if (killerNumber == 1) {
      text = events_.displayText("Sentinels") + " " + text;
    } else if (killerNumber == 6) {
      text = events_.displayText("Scourges") + " " + text;
    } else if (killerNumber == 11) {
      text = events_.displayText("Neutrals") + " " + text;
    }
  }
  if (!game_.firstKill && (killer != nullptr || killerNumber != 11)) {
    addEvent(time, killer, kEventGeneral, "ping", events_.displayText("First Kill:") + " " + text);
    game_.firstKill = true;
  }
  addEvent(time, killer, kEventKill, "ping", std::move(text));
}

void TReplay::reportStructure(std::int32_t time, std::int32_t killerNumber, char allianceDigit,
                              const std::string& what) {
  FixPlayerId(killerNumber);
  TPlayer* killer = players_.getRealBanlistItem(killerNumber);
  if (killer == nullptr) {
    linked_log("empty player id detected id=" + std::to_string(killerNumber));
  }
  const bool denied = killer != nullptr && allianceDigit >= '0' && allianceDigit <= '9' &&
                      killer->Team == static_cast<std::uint8_t>(allianceDigit - '0');
  addEvent(time, killer, kEventGeneral, "General", events_.displayText(denied ? "Denied" : "Destroyed") + " " + what);
}

void TReplay::handleCKData(std::int32_t time, const std::string& key, std::int32_t playerNumber) {
  // "CK" creep kills "D" denies "N" neutrals
  const std::size_t ck = key.find("CK");
  const std::size_t d = key.find('D', ck + 2);
  const std::size_t n = d == std::string::npos ? std::string::npos : key.find('N', d + 1);
  if (d == std::string::npos || n == std::string::npos) {
    return;
  }
  const std::string kills = key.substr(ck + 2, d - ck - 2);
  const std::string denies = key.substr(d + 1, n - d - 1);
  const std::string neutrals = key.substr(n + 1);
  FixPlayerId(playerNumber);
  addEvent(time, players_.getRealBanlistItem(playerNumber), kEventGeneral, "General",
           events_.displayText("Stats: ") + kills + " " + events_.displayText("creep kills") + " - " + denies + " " +
               events_.displayText("denies") + " - " + neutrals + " " + events_.displayText("neutrals"));
}

void TReplay::handlingActionResult() {
  finishMmd();
  calcTimings("before game.heroDetectorList.check()");
  const kb::THeroListOf heroListOf = [](TPlayer& player) -> std::vector<kb::TItemDetector*>& {
    return player.heroList;
  };
  heroDetectorList_->check(heroListOf);

  calcTimings("before for i:=0 to game.GlobalSkllList.Count-1");
  try {
    kb::countLevels(GlobalSkillList_, *items_, *heroDetectorList_, heroListOf);
  } catch (const std::invalid_argument&) {
    linked_log("The item list gives a maximum level that is not a number; levels are not counted");
  }

  // The hero the DotA map reported comes first.
  for (std::int32_t i = 0; i < players_.size(); ++i) {
    TPlayer* player = players_.find(i);
    if (player == nullptr || player->dotaHero.empty()) {
      continue;
    }
    kb::TItemDetector* hero = items_->getItemRecord(player->dotaHero);
    if (hero == nullptr) {
      continue;
    }
    player->dotaHero = hero->Name;
    auto& heroes = player->heroList;
    heroes.erase(std::remove(heroes.begin(), heroes.end(), hero), heroes.end());
    heroes.insert(heroes.begin(), hero);
  }

  calcTimings("before APM correction");
  computeApm();
  for (std::int32_t i = 0; i < players_.size(); ++i) {
    if (TPlayer* player = players_.find(i)) {
      player->CheckMaxLengthFirstHero();
    }
  }

  calcTimings("before Anomaly correction");
  std::string anomaly;
  bool isAnomaly = false;
  for (std::int32_t i = 0; i < players_.size(); ++i) {
    const TPlayer* player = players_.find(i);
    if (player != nullptr && player->PlayerId != 0) {
      anomaly += std::to_string(player->PlayerId) + " ";
      isAnomaly = isAnomaly || player->PlayerId > game_.SlotRecord;
    }
  }
  if (isAnomaly) {
    game_.isAnomaly = true;
    game_.Anomaly = anomaly;
    for (std::int32_t i = players_.size() - 1; i >= 1; --i) {
      const TPlayer* player = players_.find(i);
      if (player != nullptr && player->FUndefined && player->BanlistPlayerId != 0) {
        players_.unlink(i);
      }
    }
  }

  // Time-slot histogram: increments in the order they first appear.
  // Slots are counted per increment, entries made in the order increments
  // first appear. Increments below 1024 (nearly all) count in a direct
  // table: a long game has tens of thousands of slots.
  constexpr std::size_t kDirect = 1024;
  std::array<std::int32_t, kDirect> direct{};
  RawIdMap<std::size_t> incIndex;  // larger increments -> entry
  std::vector<std::int32_t> firstSeen;
  std::vector<std::int32_t> largeCounts;
  for (const TTimeINC& slot : TimeIncList_) {
    const auto key = static_cast<std::uint32_t>(slot.inc);
    if (key < kDirect) {
      if (direct[key]++ == 0) {
        firstSeen.push_back(slot.inc);
      }
    } else if (const std::size_t* known = incIndex.find(key)) {
      ++largeCounts[*known];
    } else {
      incIndex.emplace(key, largeCounts.size());
      largeCounts.push_back(1);
      firstSeen.push_back(slot.inc);
    }
  }
  game_.TimeIncStat.reserve(firstSeen.size());
  for (const std::int32_t inc : firstSeen) {
    const auto key = static_cast<std::uint32_t>(inc);
    const std::int32_t count = key < kDirect ? direct[key] : largeCounts[*incIndex.find(key)];
    game_.TimeIncStat.emplace_back(std::to_string(inc), count);
  }

  // The item events name objects by their ids ("<0x00003A5B>"): now that
  // the game's objects are known, they read as the names of their types.
  events_.replaceIds([this](std::string_view id) -> std::optional<std::string> {
    const kb::TItemDetector* record = objectRecord(ItemIDList_, std::string(id));
    return record == nullptr ? std::nullopt : std::optional<std::string>(record->Name);
  });

  // Chat swear scores, per game and per player.
  if (options_.swearing != nullptr) {
    for (TAction* chat : Listchat_.items()) {
      if (chat->filter(*options_.swearing)) {
        game_.swearingScore += chat->swearValue();
        if (chat->player != nullptr) {
          chat->player->swearingScore += chat->swearValue();
        }
      }
    }
  }
}

}  // namespace tessa::engine
