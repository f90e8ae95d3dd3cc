#include "engine/report/w3g_report.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <span>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/interface/w3g_interface_support.h"
#include "engine/replay/w3g_replay.h"
#include "foundation/color.h"
#include "foundation/file_io.h"
#include "foundation/log.h"
#include "foundation/rich_colorer.h"
#include "foundation/simple_xml.h"
#include "foundation/str_util.h"

namespace tessa::engine {
namespace {

/// The inventory id of an empty DotA inventory slot.
constexpr std::string_view kEmptySlotId = "0x00000000";
/// Grey of the team lines and gaps of the game summary.
constexpr std::uint32_t kSummaryGrey = 0x808080;

std::string_view flag(bool on) { return on ? "-1" : "0"; }

std::string decimal(std::int64_t value) { return std::to_string(value); }

/// Minutes and seconds as TimeToStrMS writes them ("07:42", "123:05"); a
/// time before the game start (only damaged data has one) shows as the
/// start rather than failing the whole report. Written here without
/// allocating: a long game's report holds a hundred thousand times.
std::string timeText(std::int32_t time) {
  const std::uint32_t seconds = time < 0 ? 0U : static_cast<std::uint32_t>(time) / 1000U;
  std::uint32_t minutes = seconds / 60U;
  char text[16];
  char* end = text + sizeof text;
  char* p = end;
  const std::uint32_t second = seconds % 60U;
  *--p = static_cast<char>('0' + second % 10U);
  *--p = static_cast<char>('0' + second / 10U);
  *--p = ':';
  int digits = 0;
  do {
    *--p = static_cast<char>('0' + minutes % 10U);
    minutes /= 10U;
    ++digits;
  } while (minutes != 0);
  if (digits < 2) {
    *--p = '0';
  }
  return std::string(p, static_cast<std::size_t>(end - p));
}

/// Upper-case hexadecimal, at least four digits.
std::string hex4(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
  return text;
}

/// The icon of an entry as the report names it; no entry or no art: empty.
std::string iconOf(const kb::TItemDetector* entry) {
  return entry == nullptr || entry->art.empty() ? std::string() : kb::convertIconPath(entry->art);
}

std::string_view nameOf(const kb::TItemDetector* entry) {
  return entry == nullptr ? std::string_view() : std::string_view(entry->Name);
}

/// The version as players name it, then the product tag in reading order
/// (W3XP for the expansion, WAR3 for the original game): files store it
/// reversed ("PX3W"); the classic header has none and stands for "WAR3"
/// already.
std::string reportVersionText(const TGame& game) {
  const THeader& header = game.header;
  const std::string tag = header.header_v == 0 ? header.ident : InverseStr(header.ident);
  return game.versionText + " " + tag;
}

/// A ban list mentions "XL" or "CM" in its mode.
bool isBanMode(const std::string& mode) {
  const std::string upper = UpperCase(mode);
  return upper.find("XL") != std::string::npos || upper.find("CM") != std::string::npos;
}

std::string_view eventTypeText(std::int32_t type) {
  switch (type) {
    case kEventGeneral:
      return "General";
    case kEventTrigger:
      return "Trigger";
    case kEventDisconnect:
      return "Disconnect";
    case kEventLeave:
      return "Leaver";
    case kEventAfk:
      return "Afk";
    case kEventKill:
      return "Kills";
    default:
      return "Unknown";
  }
}

/// Events the event list of the report leaves out: pings have their own
/// list; item sales, attacks and transfers are not reported.
bool isLeftOutOfEventList(std::int32_t type) {
  return type == kEventPing || type == kEventItemSelling || type == kEventItemAttacking || type == kEventItemTransfer;
}

// ---- the APM timeline ---------------------------------------------------------------

/// One player's actions counted for APM, per interval from the game start.
struct ApmSeries {
  const TPlayer* player = nullptr;
  std::vector<std::int32_t> counts;
};

/// The intervals needed to cover `time` ms (a part interval counts whole).
std::size_t intervalsCovering(std::int64_t time) {
  return time <= 0 ? 0U : static_cast<std::size_t>((time + kApmInterval - 1) / kApmInterval);
}

/// The APM timeline of every player who is in the game (a human in a used
/// slot, not an observer) or counted any action, in player order, from the
/// counts the walk kept (as the APM figures count them); a player's series
/// runs to the interval of his leave, or to the end of the time slots the
/// replay holds, whichever comes first, and further when actions lie
/// beyond it.
std::vector<ApmSeries> apmTimeline(TReplay& replay) {
  TplayerList& players = replay.players();
  const std::int32_t playerCount = players.size();
  const std::vector<TTimeINC>& slots = replay.timeIncList();
  // The game time the time slots reach (a paused slot adds none).
  const std::int64_t walked =
      slots.empty() ? 0 : std::int64_t{slots.back().time} + (slots.back().pause ? 0 : slots.back().inc);
  const TGame& game = replay.game();
  std::vector<ApmSeries> timeline;
  for (std::int32_t id = 1; id < playerCount; ++id) {
    const TPlayer& p = players.getItem(id);
    std::vector<std::int32_t> series = p.apmPerInterval;
    const bool inGame = p.Slot_status == 2 && p.Computer == 0 && !game.isObserverTeam(p.Team);
    if (!inGame && series.empty()) {
      continue;
    }
    const std::int64_t end = p.LeavingTime > 0 ? std::min<std::int64_t>(p.LeavingTime, walked) : walked;
    const std::size_t intervals = intervalsCovering(end);
    if (series.size() < intervals) {
      series.resize(intervals, 0);
    }
    timeline.push_back(ApmSeries{&p, std::move(series)});
  }
  return timeline;
}

// ---- where the report goes ------------------------------------------------------------

/// Receives the report element by element, in document order.
class ReportSink {
 public:
  ReportSink() = default;
  ReportSink(const ReportSink&) = delete;
  ReportSink& operator=(const ReportSink&) = delete;
  virtual ~ReportSink() = default;

  /// A processing instruction ahead of the root (before the root is opened).
  virtual void instruction(std::string_view text) = 0;
  /// Starts a container; the elements up to the matching close are its
  /// children.
  virtual void open(std::string_view name) = 0;
  virtual void close() = 0;
  /// An element with a text value.
  virtual void leaf(std::string_view name, std::string_view value) = 0;
  /// The "Item" of an action result, as the knowledge base builds it.
  virtual void result(kb::TActionResult& result, const kb::TItemDetector* dotaHero) = 0;
};

/// Builds the report as a tree.
class TreeSink final : public ReportSink {
 public:
  std::unique_ptr<TSimpleXML> take() { return std::move(root_); }

  void instruction(std::string_view text) override { instructions_.emplace_back(text); }
  void open(std::string_view name) override {
    if (stack_.empty()) {
      root_ = TSimpleXML::createContainer(name);
      for (const std::string& text : instructions_) {
        root_->addProcessingInstruction(text);
      }
      stack_.push_back(root_.get());
    } else {
      stack_.push_back(&stack_.back()->addContainer(name));
    }
  }
  void close() override { stack_.pop_back(); }
  void leaf(std::string_view name, std::string_view value) override { stack_.back()->addString(name, value); }
  void result(kb::TActionResult& r, const kb::TItemDetector* dotaHero) override {
    r.AddToXMLContainer(*stack_.back(), dotaHero);
  }

 private:
  std::vector<std::string> instructions_;
  std::unique_ptr<TSimpleXML> root_;
  std::vector<TSimpleXML*> stack_;
};

/// Writes the report's bytes, exactly as the tree's toString(0) in the
/// declared encoding would be, without building the tree: a long game's
/// report has half a million elements. Markup is ASCII and passes as it is;
/// only values are converted, each as it stands in the document (right
/// after its start tag).
class TextSink final : public ReportSink {
 public:
  explicit TextSink(std::string& out) : out_(out) {}

  void instruction(std::string_view text) override {
    out_.push_back('<');
    out_.append(text);
    out_.append(">\r\n");
  }
  void open(std::string_view name) override {
    startParent();
    open_.push_back(Open{std::string(name), false});
  }
  void close() override {
    const Open top = std::move(open_.back());
    open_.pop_back();
    indent(open_.size());
    if (top.started) {
      out_.append("</").append(top.name).append(">\r\n");
    } else {
      out_.append("<").append(top.name).append("/>\r\n");  // no children
    }
  }
  void leaf(std::string_view name, std::string_view value) override {
    startParent();
    indent(open_.size());
    out_.push_back('<');
    out_.append(name);
    if (value.empty()) {
      out_.append("/>\r\n");
      return;
    }
    out_.push_back('>');
    appendEscaped(value);
    out_.append("</").append(name).append(">\r\n");
  }
  void result(kb::TActionResult& r, const kb::TItemDetector* dotaHero) override {
    startParent();
    TSimpleXML holder;
    r.AddToXMLContainer(holder, dotaHero);
    // Starts a line: the previous line's end comes before it.
    appendReportEncoding(out_, holder.getNode(0)->toString(static_cast<int>(open_.size()) * 2), '\n');
  }

 private:
  struct Open {
    std::string name;
    bool started;  // the start tag is written: a child came
  };

  void indent(std::size_t depth) { out_.append(depth * 2, ' '); }
  void startParent() {
    if (!open_.empty() && !open_.back().started) {
      indent(open_.size() - 1);
      out_.append("<").append(open_.back().name).append(">\r\n");
      open_.back().started = true;
    }
  }
  /// The value with the tree's character references, in the declared
  /// encoding; most values are plain ASCII and need neither.
  void appendEscaped(std::string_view value) {
    const bool plain = std::all_of(value.begin(), value.end(), [](char c) {
      const auto b = static_cast<unsigned char>(c);
      return b >= 0x20 && b < 0x80 && b != '&' && b != '<' && b != '>' && b != '"' && b != '\'';
    });
    if (plain) {
      out_.append(value);
      return;
    }
    // Names and event texts come back thousands of times: short ones are
    // converted once.
    constexpr std::size_t kRemembered = 64;
    if (value.size() > kRemembered) {
      appendReportEncoding(out_, xmlEnc(value), '>');
      return;
    }
    auto [found, added] = converted_.try_emplace(std::string(value));
    if (added) {
      appendReportEncoding(found->second, xmlEnc(value), '>');
    }
    out_.append(found->second);
  }

  std::string& out_;
  std::vector<Open> open_;
  std::unordered_map<std::string, std::string> converted_;
};

// ---- the report's layout ----------------------------------------------------------------

class ReportBuilder {
 public:
  ReportBuilder(TReplay& replay, ReportContent content, ReportSink& sink)
      : replay_(replay), content_(content), sink_(sink) {}

  void build(std::int64_t genDate) {
    sink_.instruction(kReportDeclaration);
    sink_.instruction(kReportStylesheet);
    sink_.open("Game");
    addGame(genDate);
    addDota();
    addPlayers();
    addEvents();
    addApmTimeline();
    addMmd();
    if (!content_.basicInfo) {
      addPings();
    }
    if (content_.chatLog) {
      addChat();
    }
    if (!content_.basicInfo) {
      addUnknownObjects();
    }
    sink_.close();
  }

 private:
  /// A player's name and colour name, as events and chat lines give them.
  struct PlayerTexts {
    std::string name;
    std::string colour;
  };

  const PlayerTexts& textsOf(const TPlayer* player) {
    if (player == lastPlayer_ && lastTexts_ != nullptr) {
      return *lastTexts_;
    }
    auto [found, added] = playerTexts_.try_emplace(player);
    if (added) {
      found->second.name = player == nullptr ? std::string() : player->getName();
      found->second.colour = player == nullptr ? std::string("black") : w3gGetHtmlColor(player->Fcolor);
    }
    lastPlayer_ = player;
    lastTexts_ = &found->second;
    return found->second;
  }

  void addGame(std::int64_t genDate) {
    const TGame& g = replay_.game();
    sink_.leaf("ParserClient", kReportParserClient);
    sink_.leaf("GenDate", decimal(genDate));
    sink_.leaf("ReplayDate", g.replayDate);
    sink_.leaf("isAnomaly", flag(g.isAnomaly));
    sink_.leaf("Anomaly", g.Anomaly);
    sink_.leaf("GameName", g.name);
    sink_.leaf("MapName", g.map);
    sink_.leaf("RandomSeed", hex4(g.seed));
    sink_.leaf("CreatorName", g.host);
    sink_.leaf("SaverName", g.saver_name);
    sink_.leaf("GameLength", timeText(g.timeLength));
    sink_.leaf("GameType", g.Gametype);
    sink_.leaf("LatencySetting", decimal(g.FirstInc));
    sink_.leaf("GameSpeed", g.speed);
    sink_.leaf("LockTeam", flag(g.isLockTeams));
    sink_.leaf("TeamsTogether", flag(g.isTeamsTogether));
    sink_.leaf("FullSharedUnitControl", flag(g.isFullSharedUnitControl));
    sink_.leaf("RandomRaces", flag(g.isRandomRaces));
    sink_.leaf("RandomHero", flag(g.isRandomHero));
    sink_.leaf("ObserverSettings", g.observers);
    sink_.leaf("VisibilitySettings", g.visibility);
    sink_.leaf("GameVersion", reportVersionText(g));
    sink_.leaf("Observers", decimal(std::int64_t{g.PlayerCount} - g.HumanPlayerCount));
    sink_.leaf("PlayersCount", decimal(g.HumanPlayerCount));
    sink_.leaf("ReplayName", fileNamePart(g.replayName));
    sink_.leaf("ReplaySize", decimal(g.replaySize));
    sink_.leaf("MiniMapName", replay_.itemDetectorList().imgMapName);
    sink_.leaf("SwearingIndicator", decimal(g.swearingScore));
  }

  void addDota() {
    const TGame& g = replay_.game();
    sink_.open("Dota");
    sink_.leaf("IsDota", flag(g.isDota));
    sink_.leaf("Mode", g.dotaGameMode);
    sink_.leaf("IsBan", flag(isBanMode(g.dotaGameMode)));
    sink_.leaf("WinnerSide", decimal(g.dotaWinnerTeam));
    sink_.open("Bans");
    addBans("Sentinel", g.XlSentHeroes);
    addBans("Scourge", g.XlScourgeHeroes);
    sink_.close();
    sink_.close();
  }

  void addBans(std::string_view side, const std::vector<std::pair<std::string, kb::TItemDetector*>>& heroes) {
    sink_.open(side);
    for (const auto& [name, entry] : heroes) {
      sink_.open("Hero");
      sink_.leaf("Hero", name);
      sink_.leaf("IconID", iconOf(entry));
      sink_.close();
    }
    sink_.close();
  }

  void addPlayers() {
    TplayerList& players = replay_.players();
    sink_.open("PlayerList");
    for (std::int32_t i = 1; i < players.size(); ++i) {
      addPlayer(players.getItem(i));
    }
    sink_.close();
  }

  void addPlayer(TPlayer& p) {
    sink_.open("Player");
    sink_.leaf("Slot", decimal(p.BanlistPlayerId));
    sink_.leaf("PlayerName", p.getName());
    if (!p.accountName.empty()) {
      sink_.leaf("AccountName", p.accountName);
    }
    sink_.leaf("Color", w3gGetHtmlColor(p.Fcolor));
    sink_.leaf("BgColor", p.Team == 0 ? "#000000" : "#3A3A3A");
    sink_.leaf("Team", decimal(p.Team));
    sink_.leaf("Race", p.Race);
    sink_.leaf("LeavingTime", timeText(p.LeavingTime));
    sink_.leaf("LeavingReason", p.StrLeavingReason);
    sink_.leaf("LeavingColor", p.StrLeavingColor);
    sink_.leaf("AfkTime1", timeText(p.AfkTime1));
    sink_.leaf("AfkTime2", timeText(p.AfkTime2));
    sink_.leaf("AfkDuration1", timeText(p.AfkDuration1));
    sink_.leaf("AfkDuration2", timeText(p.AfkDuration2));
    sink_.leaf("SwearingIndicator", decimal(p.swearingScore));
    sink_.leaf("APM", decimal(p.APM));
    sink_.leaf("CorrectedAPM", decimal(p.correctedAPM));

    const kb::TItemDetector* firstHero = p.heroList.empty() ? nullptr : p.heroList.front();
    sink_.leaf("Hero", nameOf(firstHero));
    sink_.leaf("HeroName", firstHero == nullptr ? std::string_view() : std::string_view(firstHero->ProperNames));
    sink_.leaf("IconID", iconOf(firstHero));
    std::string otherHeroes;
    for (std::size_t h = 1; h < p.heroList.size(); ++h) {
      otherHeroes += nameOf(p.heroList[h]);
    }
    sink_.leaf("OtherHeroes", otherHeroes);

    sink_.open("DotaStats");
    sink_.leaf("HeroKills", decimal(p.kills));
    sink_.leaf("HeroDeaths", decimal(p.deaths));
    sink_.leaf("CreepKills", decimal(p.creepKills));
    sink_.leaf("CreepDenies", decimal(p.denies));
    sink_.leaf("Assists", decimal(p.assist));
    sink_.leaf("Gold", decimal(p.gold));
    sink_.leaf("Neutrals", decimal(p.neutrals));
    addInventory(p);
    sink_.close();

    // A skill's related icon is that of the player's own hero when the map
    // named the player's hero.
    const kb::TItemDetector* dotaHero = p.dotaHero.empty() ? nullptr : firstHero;
    sink_.open("ItemList");
    // The last skill entry is the player's leave, not a skill.
    for (std::size_t k = 0; k + 1 < p.skillList.size(); ++k) {
      addResult(p.skillList[k].second.get(), dotaHero);
    }
    addResults(p.itemList, dotaHero);
    if (!content_.basicInfo) {
      addResults(p.StructureList, dotaHero);
      addResults(p.unitList, dotaHero);
      addResults(p.UpgradeList, dotaHero);
    }
    sink_.close();

    std::int32_t heroLevel = 0;
    if (p.skillList.size() >= 2 && p.skillList[p.skillList.size() - 2].second != nullptr) {
      heroLevel = p.skillList[p.skillList.size() - 2].second->getLevel();
    }
    sink_.leaf("HeroLevel", decimal(heroLevel));
    sink_.close();
  }

  void addInventory(const TPlayer& p) {
    const kb::TItemDetectorList& list = replay_.itemDetectorList();
    sink_.open("FinalItem");
    for (std::size_t pos = 0; pos < p.items.size(); ++pos) {
      sink_.open("Item");
      const kb::TItemDetector* entry = p.items[pos].empty() ? nullptr : list.getItemByID(p.items[pos]);
      if (entry != nullptr) {
        sink_.leaf("Pos", decimal(static_cast<std::int64_t>(pos)));
        const bool emptySlot = kb::sameText(entry->Id, kEmptySlotId);
        sink_.leaf("ItemID", emptySlot ? std::string_view() : std::string_view(entry->Id));
        sink_.leaf("Name", emptySlot ? std::string_view() : std::string_view(entry->Name));
        sink_.leaf("IconID", emptySlot ? std::string() : iconOf(entry));
        sink_.leaf("Cost", emptySlot ? std::string_view() : std::string_view(entry->cost));
      }
      sink_.close();
    }
    sink_.close();
  }

  void addResults(const TResultList& results, const kb::TItemDetector* dotaHero) {
    for (const auto& entry : results) {
      addResult(entry.second.get(), dotaHero);
    }
  }

  void addResult(kb::TActionResult* result, const kb::TItemDetector* dotaHero) {
    if (result == nullptr) {
      sink_.open("Item");
      sink_.close();
      return;
    }
    sink_.result(*result, dotaHero);
  }

  void addEvents() {
    TEventList& events = replay_.events();
    sink_.open("EventList");
    for (std::int32_t i = 0; i < events.size(); ++i) {
      const TEventContainer* e = events.getItem(i);
      if (e == nullptr || isLeftOutOfEventList(e->eventType)) {
        continue;
      }
      const PlayerTexts& player = textsOf(e->player);
      sink_.open("Event");
      sink_.leaf("Time", timeText(e->time));
      sink_.leaf("Type", eventTypeText(e->eventType));
      sink_.leaf("Text", e->eventText);
      sink_.leaf("Player", player.name);
      sink_.leaf("Color", player.colour);
      sink_.close();
    }
    sink_.close();
  }

  /// What the map reported through W3MMD messages; nothing for a replay
  /// without them.
  void addMmd() {
    const MmdStats& mmd = replay_.mmd();
    if (mmd.empty()) {
      return;
    }
    sink_.open("W3MMD");
    sink_.leaf("Version", mmd.version ? decimal(*mmd.version) : std::string());
    sink_.leaf("MinVersion", mmd.minimumVersion ? decimal(*mmd.minimumVersion) : std::string());
    sink_.leaf("Messages", decimal(mmd.messages));
    sink_.leaf("NotUnderstood", decimal(mmd.rejected));
    sink_.open("VariableList");
    for (const MmdVariable& v : mmd.variables) {
      sink_.open("Variable");
      sink_.leaf("Name", v.name);
      sink_.leaf("Type", mmdTypeText(v.type));
      sink_.leaf("Goal", mmdGoalText(v.goal));
      sink_.leaf("Suggestion", mmdSuggestionText(v.suggestion));
      sink_.close();
    }
    sink_.close();
    sink_.open("PlayerList");
    for (const MmdPlayer& p : mmd.players) {
      const TPlayer* player = replay_.mmdPlayer(p.pid);
      const std::optional<MmdFlag> result = p.result();
      sink_.open("Player");
      sink_.leaf("Pid", decimal(p.pid));
      sink_.leaf("PlayerId", player == nullptr ? std::string() : decimal(player->PlayerId));
      sink_.leaf("PlayerName", player == nullptr ? std::string() : player->getName());
      sink_.leaf("MapPlayerName", p.name);
      sink_.leaf("Result", result ? mmdFlagText(*result) : std::string_view());
      sink_.open("FlagList");
      for (const MmdFlag flag : p.flags) {
        sink_.leaf("Flag", mmdFlagText(flag));
      }
      sink_.close();
      sink_.open("VariableList");
      for (const MmdValue& value : p.values) {
        sink_.open("Variable");
        sink_.leaf("Name", mmd.variables[value.variable].name);
        sink_.leaf("Value", value.toText());
        sink_.close();
      }
      sink_.close();
      sink_.close();
    }
    sink_.close();
    sink_.open("EventList");
    for (const MmdEvent& e : mmd.events) {
      sink_.open("Event");
      sink_.leaf("Time", timeText(e.time));
      sink_.leaf("Name", e.name);
      sink_.leaf("Text", e.text);
      sink_.open("ArgumentList");
      for (const std::string& argument : e.arguments) {
        sink_.leaf("Argument", argument);
      }
      sink_.close();
      sink_.close();
    }
    sink_.close();
    sink_.open("CustomList");
    for (const MmdCustom& c : mmd.custom) {
      sink_.open("Custom");
      sink_.leaf("Time", timeText(c.time));
      sink_.leaf("Text", c.text);
      sink_.close();
    }
    sink_.close();
    sink_.close();
  }

  /// The actions each player counted for APM, minute by minute: one
  /// "Minute" per interval from the game start, in order, holding the count.
  void addApmTimeline() {
    const std::vector<ApmSeries> timeline = apmTimeline(replay_);
    sink_.open("APMTimeline");
    sink_.leaf("Interval", decimal(kApmInterval));
    for (const ApmSeries& series : timeline) {
      const PlayerTexts& player = textsOf(series.player);
      sink_.open("Player");
      sink_.leaf("PlayerId", decimal(series.player->PlayerId));
      sink_.leaf("PlayerName", player.name);
      sink_.leaf("Color", player.colour);
      for (const std::int32_t count : series.counts) {
        sink_.leaf("Minute", decimal(count));
      }
      sink_.close();
    }
    sink_.close();
  }

  void addPings() {
    TEventList& events = replay_.events();
    sink_.open("MiniPingList");
    for (std::int32_t i = 0; i < events.size(); ++i) {
      const TEventContainer* e = events.getItem(i);
      if (e == nullptr || e->eventType != kEventPing) {
        continue;
      }
      sink_.open("Ping");
      sink_.leaf("Time", timeText(e->time));
      sink_.leaf("Player", textsOf(e->player).name);
      sink_.leaf("X", e->x);
      sink_.leaf("Y", e->y);
      sink_.close();
    }
    sink_.close();
  }

  void addChat() {
    sink_.open("ChatLog");
    for (const TAction* chat : replay_.chats().items()) {
      if (chat == nullptr || !chat->isChat()) {
        continue;
      }
      const PlayerTexts& player = textsOf(chat->player);
      sink_.open("Chat");
      sink_.leaf("Time", timeText(chat->time));
      sink_.leaf("Mode", chat->mode());
      sink_.leaf("Color", player.colour);
      sink_.leaf("Player", player.name);
      sink_.leaf("Text", chat->actionDef());
      sink_.close();
    }
    sink_.close();
  }

  void addUnknownObjects() {
    TplayerList& players = replay_.players();
    sink_.open("UnknownList");
    for (std::int32_t i = 1; i < players.size(); ++i) {
      const TPlayer& p = players.getItem(i);
      for (const auto& [object, result] : p.unknownList) {
        sink_.open("Item");
        sink_.leaf("Name", object);
        sink_.leaf("Time", timeText(result == nullptr ? 0 : result->getTime()));
        sink_.leaf("Player", textsOf(&p).name);
        sink_.close();
      }
    }
    sink_.close();
  }

  TReplay& replay_;
  ReportContent content_;
  ReportSink& sink_;
  std::unordered_map<const TPlayer*, PlayerTexts> playerTexts_;
  const TPlayer* lastPlayer_ = nullptr;
  const PlayerTexts* lastTexts_ = nullptr;
};

/// The first player the DotA map reports under number `id`, or, among the
/// players it gives no number, the first in slot position `id`.
TPlayer* banlistItem(TplayerList& players, std::int32_t id) {
  for (std::int32_t i = 0; i < players.size(); ++i) {
    TPlayer& p = players.getItem(i);
    if (p.BanlistSwappedId == id || (p.BanlistSwappedId == -1 && p.BanlistPlayerId == id)) {
      return &p;
    }
  }
  return nullptr;
}

/// Logs why a report could not be made and passes the error on.
[[noreturn]] void reportFailure(std::string_view what) {
  try {
    throw;
  } catch (const std::exception& e) {
    linked_log(std::string(what) + ": " + e.what());
  } catch (...) {
    linked_log(std::string(what));
  }
  throw;
}

}  // namespace

std::unique_ptr<TSimpleXML> buildXMLReport(TReplay& replay, ReportContent content, std::int64_t genDate) {
  TreeSink tree;
  ReportBuilder(replay, content, tree).build(genDate);
  return tree.take();
}

std::string buildXMLReportText(TReplay& replay, ReportContent content, std::int64_t genDate) {
  std::string text;
  // About two hundred bytes per event, which make up most of a long game's
  // report.
  text.reserve(65536 + static_cast<std::size_t>(replay.events().size()) * 200);
  TextSink sink(text);
  ReportBuilder(replay, content, sink).build(genDate);
  return text;
}

std::int64_t reportGenDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#if defined(_WIN32)
  if (localtime_s(&local, &now) != 0) {
    return static_cast<std::int64_t>(now);
  }
#else
  if (localtime_r(&now, &local) == nullptr) {
    return static_cast<std::int64_t>(now);
  }
#endif
  using namespace std::chrono;
  const sys_days day = year{local.tm_year + 1900} / month{static_cast<unsigned>(local.tm_mon + 1)} /
                       std::chrono::day{static_cast<unsigned>(local.tm_mday)};
  return static_cast<std::int64_t>(day.time_since_epoch().count()) * 86400 + local.tm_hour * 3600 + local.tm_min * 60 +
         local.tm_sec;
}

std::string reportText(TReplay& replay, ReportContent content) {
  return buildXMLReportText(replay, content, reportGenDate());
}

std::string timeSyncText(TReplay& replay) {
  std::string text;
  for (const TTimeINC& slot : replay.timeIncList()) {
    text.append(decimal(slot.orig_time)).push_back(' ');
    text.append(decimal(slot.time)).push_back(' ');
    text.append(decimal(slot.inc)).push_back(' ');
    text.append(decimal(slot.shift)).push_back(' ');
    text.append(replay.ownerText(slot)).append("\r\n");
  }
  return text;
}

std::string gameSummaryText(TReplay& replay) {
  std::string summary;
  if (!replay.game().isDota) {
    return summary;
  }
  TplayerList& players = replay.players();
  std::int32_t team = -1;
  for (std::int32_t id = 1; id < players.size(); ++id) {
    const TPlayer* p = banlistItem(players, id);
    if (p == nullptr) {
      continue;
    }
    if (p->Team != team) {
      team = p->Team;
      summary += TRichColorer::convLine(p->Race, kSummaryGrey);
    }
    summary += p->toXML();
    summary += TRichColorer::convLine("", kSummaryGrey);
  }
  return summary;
}

// ---- the report members of the replay ---------------------------------------------

W3gStatus W3G_CALL TReplay::_getXMLReportbasicInfo(std::int32_t basicInfo, std::int32_t chatlog, char* buffer,
                                                   std::int32_t* length) {
  return guarded([&] {
    requireOutput(length);
    if (buffer == nullptr) {
      tmpXmlReport_.clear();
      try {
        tmpXmlReport_ = reportText(*this, ReportContent{basicInfo != 0, chatlog != 0});
      } catch (...) {
        reportFailure("The XML report could not be built");
      }
    } else {
      std::memcpy(buffer, tmpXmlReport_.c_str(), tmpXmlReport_.size() + 1);
    }
    *length = static_cast<std::int32_t>(tmpXmlReport_.size());
  });
}

const char* W3G_CALL TReplay::ConvertXMLGameSummary() {
  try {
    gameSummary_ = gameSummaryText(*this);
  } catch (const std::exception& e) {
    gameSummary_.clear();
    linked_log(std::string("The game summary could not be built: ") + e.what());
  } catch (...) {
    gameSummary_.clear();
    linked_log("The game summary could not be built");
  }
  return gameSummary_.c_str();
}

TSimpleXML* W3G_CALL TReplay::generateXMLReport(std::int32_t basicInfo, std::int32_t chatlog) {
  try {
    return buildXMLReport(*this, ReportContent{basicInfo != 0, chatlog != 0}, reportGenDate()).release();
  } catch (...) {
    try {
      reportFailure("The XML report could not be built");
    } catch (...) {
    }
    return nullptr;
  }
}

W3gStatus W3G_CALL TReplay::writeTimeSyncFile(const char* filename) {
  return guarded([&] {
    const std::string name = filename == nullptr ? std::string() : std::string(filename);
    try {
      const std::string text = timeSyncText(*this);
      writeWholeFile(std::filesystem::path(name), text);
    } catch (...) {
      reportFailure("The time-synchronisation list could not be written");
    }
  });
}

W3gStatus W3G_CALL TReplay::getTRGame(TRGame* record) {
  return guarded([&] {
    requireOutput(record);
    game_.fillRecord(*record);
  });
}

}  // namespace tessa::engine
