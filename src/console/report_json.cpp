#include "console/report_json.h"

#include <charconv>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "console/json/report_text.h"
#include "foundation/simple_xml.h"

namespace tessa {
namespace {

using Json = nlohmann::ordered_json;
using Pointer = Json::json_pointer;
using report_json::decodeReportText;

constexpr std::string_view kSchemaId = "urn:tessaly:schema:replay-report:1";

// ---- values -------------------------------------------------------------------------

/// How the text of a known element becomes a JSON value.
enum class Kind {
  text,
  /// A player's name: the report references it twice (the engine's name
  /// already carries references), so it is decoded twice.
  name,
  integer,
  /// "-1" true, "0" false.
  flag,
  /// Minutes and seconds ("07:42", "123:05"): the text, and beside it the
  /// same time in milliseconds under the key + "Ms".
  time,
};

/// A known element: its name in the report and where its value goes in the
/// JSON object (a JSON pointer relative to that object, so related values
/// can be grouped).
struct Field {
  std::string_view element;
  std::string_view key;
  Kind kind;
};

std::optional<std::int64_t> integerOf(std::string_view text) {
  std::int64_t value = 0;
  const char* const last = text.data() + text.size();
  const auto [end, error] = std::from_chars(text.data(), last, value);
  if (text.empty() || error != std::errc{} || end != last) {
    return std::nullopt;
  }
  return value;
}

/// Milliseconds of a "minutes:seconds" time.
std::optional<std::int64_t> millisecondsOf(std::string_view text) {
  const std::size_t colon = text.find(':');
  // Nine digits of minutes are far beyond any game and far from overflow.
  if (colon == std::string_view::npos || colon == 0 || colon > 9 || text.size() != colon + 3) {
    return std::nullopt;
  }
  std::int64_t minutes = 0;
  for (const char d : text.substr(0, colon)) {
    if (d < '0' || d > '9') {
      return std::nullopt;
    }
    minutes = minutes * 10 + (d - '0');
  }
  const char tens = text[colon + 1];
  const char ones = text[colon + 2];
  if (tens < '0' || tens > '5' || ones < '0' || ones > '9') {
    return std::nullopt;
  }
  return (minutes * 60 + (tens - '0') * 10 + (ones - '0')) * 1000;
}

std::string nameOf(std::string_view raw) { return xmlDeEnc(decodeReportText(raw)); }

/// Undoes withAmpersandsDoubled (below) where the reader hands a text back
/// without decoding it: names and attribute values.
std::string undoubled(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    out.push_back(text[pos]);
    if (text[pos] == '&' && text.substr(pos, 5) == "&amp;") {
      pos += 4;
    }
  }
  return out;
}

/// An element the converter does not know, kept whole: its name and either
/// its text or its children (attributes among them, marked as such) in
/// document order.
Json genericOf(const TSimpleXML& node) {
  Json out = Json::object();
  out[node.expandValue() ? "element" : "attribute"] = report_json::toUtf8(undoubled(node.getName()));
  if (!node.expandValue()) {
    out["text"] = decodeReportText(undoubled(node.getString()));
    return out;
  }
  if (node.getNodeCount() == 0) {
    const std::string& value = node.getString();
    // Only the layout lies between the tags of a container written empty.
    const bool layout = value.find_first_not_of(" \t\r\n") == std::string::npos;
    out["text"] = layout ? std::string() : decodeReportText(value);
    return out;
  }
  Json children = Json::array();
  for (std::size_t i = 0; i < node.getNodeCount(); ++i) {
    children.push_back(genericOf(*node.getNode(i)));
  }
  out["children"] = std::move(children);
  return out;
}

// ---- objects ------------------------------------------------------------------------

/// Builds one JSON object from one report container: known leaves by a
/// table, known containers by handlers, and everything else - unknown
/// elements, attributes, repeats, values that do not read as their kind -
/// in "extra", whole, so that nothing of the report is lost.
class ObjectBuilder {
 public:
  /// Handles a known child container; false leaves it to "extra".
  using Section = std::function<bool(Json& object, const TSimpleXML& node)>;
  struct NamedSection {
    std::string_view element;
    Section handle;
  };

  ObjectBuilder(std::span<const Field> fields, std::span<const NamedSection> sections = {})
      : fields_(fields), sections_(sections) {}

  [[nodiscard]] Json build(const TSimpleXML& node) const {
    Json object = Json::object();
    Json extra = Json::array();
    for (std::size_t i = 0; i < node.getNodeCount(); ++i) {
      const TSimpleXML& child = *node.getNode(i);
      if (!take(object, child)) {
        extra.push_back(genericOf(child));
      }
    }
    if (!extra.empty()) {
      object["extra"] = std::move(extra);
    }
    return object;
  }

 private:
  bool take(Json& object, const TSimpleXML& child) const {
    if (!child.expandValue()) {
      return false;
    }
    for (const Field& field : fields_) {
      if (child.getName() == field.element) {
        return child.getNodeCount() == 0 && put(object, field, child.getString());
      }
    }
    for (const NamedSection& section : sections_) {
      if (child.getName() == section.element) {
        return section.handle(object, child);
      }
    }
    return false;
  }

  static bool put(Json& object, const Field& field, const std::string& raw) {
    const Pointer key{std::string(field.key)};
    if (object.contains(key)) {
      return false;  // a repeat: the first one is the typed value
    }
    switch (field.kind) {
      case Kind::text:
        object[key] = decodeReportText(raw);
        return true;
      case Kind::name:
        object[key] = nameOf(raw);
        return true;
      case Kind::integer:
        if (raw.empty()) {
          object[key] = nullptr;
          return true;
        }
        if (const auto value = integerOf(raw)) {
          object[key] = *value;
          return true;
        }
        return false;
      case Kind::flag:
        if (raw == "-1" || raw == "1") {
          object[key] = true;
          return true;
        }
        if (raw == "0") {
          object[key] = false;
          return true;
        }
        return false;
      case Kind::time:
        if (const auto ms = millisecondsOf(raw)) {
          const Pointer msKey{std::string(field.key) + "Ms"};
          if (object.contains(msKey)) {
            return false;
          }
          object[key] = raw;
          object[msKey] = *ms;
          return true;
        }
        return false;
    }
    return false;
  }

  std::span<const Field> fields_;
  std::span<const NamedSection> sections_;
};

/// A list container whose children named `item` each become an element of
/// a JSON array; an empty child (a result the report writes without data)
/// becomes null when `emptyIsNull`.
Json listOf(const TSimpleXML& node, std::string_view item, const ObjectBuilder& builder, bool emptyIsNull,
            Json& extra) {
  Json list = Json::array();
  for (std::size_t i = 0; i < node.getNodeCount(); ++i) {
    const TSimpleXML& child = *node.getNode(i);
    if (!child.expandValue() || child.getName() != item) {
      extra.push_back(genericOf(child));
    } else if (emptyIsNull && child.getNodeCount() == 0) {
      list.push_back(nullptr);
    } else {
      list.push_back(builder.build(child));
    }
  }
  return list;
}

/// A section handler that files a list under `key` (once).
ObjectBuilder::Section listSection(std::string_view key, std::string_view item, const ObjectBuilder& builder,
                                   bool emptyIsNull = false) {
  return [key, item, &builder, emptyIsNull](Json& object, const TSimpleXML& node) {
    const Pointer pointer{std::string(key)};
    if (object.contains(pointer)) {
      return false;
    }
    Json extra = Json::array();
    object[pointer] = listOf(node, item, builder, emptyIsNull, extra);
    if (!extra.empty()) {
      Json& all = object["extra"];
      for (Json& e : extra) {
        all.push_back(std::move(e));
      }
    }
    return true;
  };
}

/// A list container whose children named `item` are plain values: a JSON
/// array of texts, or of numbers (`numbers`; a child that is no number is
/// kept in "extra"), under `key` (once).
ObjectBuilder::Section valueListSection(std::string_view key, std::string_view item, bool numbers = false) {
  return [key, item, numbers](Json& object, const TSimpleXML& node) {
    const Pointer pointer{std::string(key)};
    if (object.contains(pointer)) {
      return false;
    }
    Json list = Json::array();
    Json extra = Json::array();
    for (std::size_t i = 0; i < node.getNodeCount(); ++i) {
      const TSimpleXML& child = *node.getNode(i);
      const bool value = child.expandValue() && child.getName() == item && child.getNodeCount() == 0;
      if (value && !numbers) {
        list.push_back(decodeReportText(child.getString()));
      } else if (const std::optional<std::int64_t> n = value ? integerOf(child.getString()) : std::nullopt) {
        list.push_back(*n);
      } else {
        extra.push_back(genericOf(child));
      }
    }
    object[pointer] = std::move(list);
    if (!extra.empty()) {
      Json& all = object["extra"];
      for (Json& e : extra) {
        all.push_back(std::move(e));
      }
    }
    return true;
  };
}

// ---- the report's layout ------------------------------------------------------------

constexpr Field kBanFields[] = {
    {"Hero", "/hero", Kind::text},
    {"IconID", "/icon", Kind::text},
};
const ObjectBuilder kBan{kBanFields};

const ObjectBuilder::NamedSection kBansSections[] = {
    {"Sentinel", listSection("/sentinel", "Hero", kBan)},
    {"Scourge", listSection("/scourge", "Hero", kBan)},
};
const ObjectBuilder kBans{{}, kBansSections};

constexpr Field kDotaFields[] = {
    {"IsDota", "/isDota", Kind::flag},
    {"Mode", "/mode", Kind::text},
    {"IsBan", "/isBanMode", Kind::flag},
    {"WinnerSide", "/winnerSide", Kind::integer},
};
bool dotaBans(Json& object, const TSimpleXML& node) {
  if (object.contains("bans")) {
    return false;
  }
  object["bans"] = kBans.build(node);
  return true;
}
const ObjectBuilder::NamedSection kDotaSections[] = {{"Bans", dotaBans}};
const ObjectBuilder kDota{kDotaFields, kDotaSections};

constexpr Field kFinalItemFields[] = {
    {"Pos", "/pos", Kind::integer},  {"ItemID", "/id", Kind::text},    {"Name", "/name", Kind::text},
    {"IconID", "/icon", Kind::text}, {"Cost", "/cost", Kind::integer},
};
const ObjectBuilder kFinalItem{kFinalItemFields};

constexpr Field kDotaStatsFields[] = {
    {"HeroKills", "/heroKills", Kind::integer},   {"HeroDeaths", "/heroDeaths", Kind::integer},
    {"CreepKills", "/creepKills", Kind::integer}, {"CreepDenies", "/creepDenies", Kind::integer},
    {"Assists", "/assists", Kind::integer},       {"Gold", "/gold", Kind::integer},
    {"Neutrals", "/neutrals", Kind::integer},
};
const ObjectBuilder::NamedSection kDotaStatsSections[] = {
    {"FinalItem", listSection("/finalItems", "Item", kFinalItem, true)},
};
const ObjectBuilder kDotaStats{kDotaStatsFields, kDotaStatsSections};

constexpr Field kResultFields[] = {
    {"Type", "/type", Kind::text},           {"Name", "/name", Kind::text},
    {"IconID", "/icon", Kind::text},         {"RelatedIconID", "/relatedIcon", Kind::text},
    {"Level", "/heroLevel", Kind::integer},  {"SkillLevel", "/skillLevel", Kind::integer},
    {"User", "/user", Kind::name},           {"Cost", "/cost", Kind::integer},
    {"Duplicate", "/duplicate", Kind::flag}, {"Time", "/time", Kind::time},
};
const ObjectBuilder kResult{kResultFields};

constexpr Field kPlayerFields[] = {
    {"Slot", "/slot", Kind::integer},
    {"PlayerName", "/name", Kind::name},
    {"AccountName", "/account", Kind::text},
    {"Color", "/colour", Kind::text},
    {"BgColor", "/backgroundColour", Kind::text},
    {"Team", "/team", Kind::integer},
    {"Race", "/race", Kind::text},
    {"APM", "/apm", Kind::integer},
    {"CorrectedAPM", "/correctedApm", Kind::integer},
    {"LeavingTime", "/leave/time", Kind::time},
    {"LeavingReason", "/leave/reason", Kind::text},
    {"LeavingColor", "/leave/colour", Kind::text},
    {"AfkTime1", "/idle/0/time", Kind::time},
    {"AfkDuration1", "/idle/0/duration", Kind::time},
    {"AfkTime2", "/idle/1/time", Kind::time},
    {"AfkDuration2", "/idle/1/duration", Kind::time},
    {"SwearingIndicator", "/swearing", Kind::integer},
    {"Hero", "/hero/name", Kind::text},
    {"HeroName", "/hero/properName", Kind::text},
    {"IconID", "/hero/icon", Kind::text},
    {"OtherHeroes", "/otherHeroes", Kind::text},
    {"HeroLevel", "/heroLevel", Kind::integer},
};
bool playerDotaStats(Json& object, const TSimpleXML& node) {
  if (object.contains("dotaStats")) {
    return false;
  }
  object["dotaStats"] = kDotaStats.build(node);
  return true;
}
const ObjectBuilder::NamedSection kPlayerSections[] = {
    {"DotaStats", playerDotaStats},
    {"ItemList", listSection("/items", "Item", kResult, true)},
};
const ObjectBuilder kPlayer{kPlayerFields, kPlayerSections};

constexpr Field kEventFields[] = {
    {"Time", "/time", Kind::time},     {"Type", "/type", Kind::text},    {"Text", "/text", Kind::text},
    {"Player", "/player", Kind::name}, {"Color", "/colour", Kind::text},
};
const ObjectBuilder kEvent{kEventFields};

constexpr Field kPingFields[] = {
    {"Time", "/time", Kind::time},
    {"Player", "/player", Kind::name},
    // The coordinates as the action definitions format them: not always a
    // plain number, so kept as text.
    {"X", "/x", Kind::text},
    {"Y", "/y", Kind::text},
};
const ObjectBuilder kPing{kPingFields};

constexpr Field kChatFields[] = {
    {"Time", "/time", Kind::time},     {"Mode", "/mode", Kind::text}, {"Color", "/colour", Kind::text},
    {"Player", "/player", Kind::name}, {"Text", "/text", Kind::text},
};
const ObjectBuilder kChat{kChatFields};

constexpr Field kUnknownObjectFields[] = {
    {"Name", "/name", Kind::text},
    {"Time", "/time", Kind::time},
    {"Player", "/player", Kind::name},
};
const ObjectBuilder kUnknownObject{kUnknownObjectFields};

// The W3MMD statistics a map reported.
constexpr Field kMmdVariableFields[] = {
    {"Name", "/name", Kind::text},
    {"Type", "/type", Kind::text},
    {"Goal", "/goal", Kind::text},
    {"Suggestion", "/suggestion", Kind::text},
};
const ObjectBuilder kMmdVariable{kMmdVariableFields};

constexpr Field kMmdValueFields[] = {
    {"Name", "/name", Kind::text},
    {"Value", "/value", Kind::text},
};
const ObjectBuilder kMmdValue{kMmdValueFields};

constexpr Field kMmdPlayerFields[] = {
    {"Pid", "/pid", Kind::integer},      {"PlayerId", "/playerId", Kind::integer},
    {"PlayerName", "/name", Kind::name}, {"MapPlayerName", "/mapName", Kind::text},
    {"Result", "/result", Kind::text},
};
const ObjectBuilder::NamedSection kMmdPlayerSections[] = {
    {"FlagList", valueListSection("/flags", "Flag")},
    {"VariableList", listSection("/values", "Variable", kMmdValue)},
};
const ObjectBuilder kMmdPlayer{kMmdPlayerFields, kMmdPlayerSections};

constexpr Field kMmdEventFields[] = {
    {"Time", "/time", Kind::time},
    {"Name", "/name", Kind::text},
    {"Text", "/text", Kind::text},
};
const ObjectBuilder::NamedSection kMmdEventSections[] = {
    {"ArgumentList", valueListSection("/arguments", "Argument")},
};
const ObjectBuilder kMmdEvent{kMmdEventFields, kMmdEventSections};

constexpr Field kMmdCustomFields[] = {
    {"Time", "/time", Kind::time},
    {"Text", "/text", Kind::text},
};
const ObjectBuilder kMmdCustom{kMmdCustomFields};

constexpr Field kMmdFields[] = {
    {"Version", "/version", Kind::integer},
    {"MinVersion", "/minimumVersion", Kind::integer},
    {"Messages", "/messages", Kind::integer},
    {"NotUnderstood", "/notUnderstood", Kind::integer},
};
const ObjectBuilder::NamedSection kMmdSections[] = {
    {"VariableList", listSection("/variables", "Variable", kMmdVariable)},
    {"PlayerList", listSection("/players", "Player", kMmdPlayer)},
    {"EventList", listSection("/events", "Event", kMmdEvent)},
    {"CustomList", listSection("/custom", "Custom", kMmdCustom)},
};
const ObjectBuilder kMmd{kMmdFields, kMmdSections};

// The actions each player counted for APM, minute by minute.
constexpr Field kApmSeriesFields[] = {
    {"PlayerId", "/playerId", Kind::integer},
    {"PlayerName", "/name", Kind::name},
    {"Color", "/colour", Kind::text},
};
const ObjectBuilder::NamedSection kApmSeriesSections[] = {
    {"Minute",
     [](Json& object, const TSimpleXML& node) {
       // Each "Minute" is one element of the list, in order.
       const std::optional<std::int64_t> count = node.getNodeCount() == 0 ? integerOf(node.getString()) : std::nullopt;
       if (!count) {
         return false;
       }
       object["minutes"].push_back(*count);
       return true;
     }},
};
const ObjectBuilder kApmSeries{kApmSeriesFields, kApmSeriesSections};
bool rootApmTimeline(Json& object, const TSimpleXML& node) {
  const Pointer key{"/apmTimeline"};
  if (object.contains(key)) {
    return false;
  }
  Json timeline = Json::object();
  Json extra = Json::array();
  timeline["players"] = Json::array();
  for (std::size_t i = 0; i < node.getNodeCount(); ++i) {
    const TSimpleXML& child = *node.getNode(i);
    if (!child.expandValue()) {
      extra.push_back(genericOf(child));
    } else if (child.getName() == "Interval" && child.getNodeCount() == 0 && integerOf(child.getString()) &&
               !timeline.contains("intervalMs")) {
      timeline["intervalMs"] = *integerOf(child.getString());
    } else if (child.getName() == "Player") {
      Json series = kApmSeries.build(child);
      if (!series.contains("minutes")) {
        series["minutes"] = Json::array();
      }
      timeline["players"].push_back(std::move(series));
    } else {
      extra.push_back(genericOf(child));
    }
  }
  if (!extra.empty()) {
    timeline["extra"] = std::move(extra);
  }
  object[key] = std::move(timeline);
  return true;
}

bool rootMmd(Json& object, const TSimpleXML& node) {
  const Pointer key{"/w3mmd"};
  if (object.contains(key)) {
    return false;
  }
  object[key] = kMmd.build(node);
  return true;
}

// The children of the root: the report's own data go to the top level, the
// game's to "game", the lists to their own keys.
constexpr Field kRootFields[] = {
    {"ParserClient", "/generator", Kind::text},
    {"GenDate", "/generatedAt", Kind::integer},
    {"ReplayDate", "/game/replayDate", Kind::text},
    {"isAnomaly", "/game/anomaly/detected", Kind::flag},
    {"Anomaly", "/game/anomaly/text", Kind::text},
    {"GameName", "/game/name", Kind::text},
    {"MapName", "/game/map", Kind::text},
    {"RandomSeed", "/game/randomSeed", Kind::text},
    {"CreatorName", "/game/creator", Kind::text},
    {"SaverName", "/game/saver", Kind::text},
    {"GameLength", "/game/length", Kind::time},
    {"GameType", "/game/type", Kind::text},
    {"LatencySetting", "/game/latency", Kind::integer},
    {"GameSpeed", "/game/speed", Kind::text},
    {"LockTeam", "/game/settings/lockTeams", Kind::flag},
    {"TeamsTogether", "/game/settings/teamsTogether", Kind::flag},
    {"FullSharedUnitControl", "/game/settings/fullSharedUnitControl", Kind::flag},
    {"RandomRaces", "/game/settings/randomRaces", Kind::flag},
    {"RandomHero", "/game/settings/randomHero", Kind::flag},
    {"ObserverSettings", "/game/settings/observers", Kind::text},
    {"VisibilitySettings", "/game/settings/visibility", Kind::text},
    {"GameVersion", "/game/version", Kind::text},
    {"Observers", "/game/observerCount", Kind::integer},
    {"PlayersCount", "/game/playerCount", Kind::integer},
    {"ReplayName", "/game/replayFile/name", Kind::text},
    {"ReplaySize", "/game/replayFile/size", Kind::integer},
    {"MiniMapName", "/game/miniMap", Kind::text},
    {"SwearingIndicator", "/game/swearing", Kind::integer},
};
bool rootDota(Json& object, const TSimpleXML& node) {
  const Pointer key{"/game/dota"};
  if (object.contains(key)) {
    return false;
  }
  object[key] = kDota.build(node);
  return true;
}
const ObjectBuilder::NamedSection kRootSections[] = {
    {"Dota", rootDota},
    {"PlayerList", listSection("/players", "Player", kPlayer)},
    {"EventList", listSection("/events", "Event", kEvent)},
    {"MiniPingList", listSection("/pings", "Ping", kPing)},
    {"ChatLog", listSection("/chat", "Chat", kChat)},
    {"UnknownList", listSection("/unknownObjects", "Item", kUnknownObject)},
    {"APMTimeline", rootApmTimeline},
    {"W3MMD", rootMmd},
};
const ObjectBuilder kRoot{kRootFields, kRootSections};

/// The reader decodes only some references, and "&amp;" last, so it cannot
/// tell the text "&#60;" (written "&amp;#60;") from "<" (written "&#60;").
/// With every "&" of the document doubled, each value comes back from it
/// exactly as written, and decodeReportText reads its references once.
std::string withAmpersandsDoubled(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (const char c : text) {
    if (c == '&') {
      out.append("&amp;");
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::string reportToJson(std::string_view reportXml, std::string_view replayName) {
  TSimpleXML root;
  try {
    root.parseXML(withAmpersandsDoubled(reportXml));
  } catch (const XmlError& error) {
    throw std::runtime_error(std::string("The XML report could not be read: ") + error.what() + " (at byte " +
                             std::to_string(error.offset()) + ")");
  }
  if (root.getName() != "Game") {
    throw std::runtime_error("The text is not a replay report: its root element is not <Game>");
  }

  Json document = Json::object();
  document["schema"] = kSchemaId;
  document["schemaVersion"] = kReportJsonSchemaVersion;
  document["replay"] = report_json::toUtf8(replayName);
  Json body = kRoot.build(root);
  for (auto& entry : body.items()) {
    document[entry.key()] = std::move(entry.value());
  }
  // Every report has a game and players, however little it says of them.
  if (!document.contains("game")) {
    document["game"] = Json::object();
  }
  if (!document.contains("players")) {
    document["players"] = Json::array();
  }
  return document.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tessa
