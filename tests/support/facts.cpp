/*
 * Turns a file of one JSON object per line into ReplayFacts structs and looks them up by name.
 * parseFactsLine copies each member out of the parsed tree, and a missing member or one of the
 * wrong kind throws. loadFactsFile catches that line by line, so good lines survive bad ones and
 * the first error is kept as text. sharedFacts holds one loaded set for the whole run, and
 * findFacts returns pointers into it.
 */
#include "support/facts.h"

#include <fstream>

#include "support/json_reader.h"
#include "support/shared_data.h"

namespace tessa::test {
namespace {

using json::JsonError;
using json::Value;

// These helpers join lookup and kind check: at() throws when the name is absent and asString()
// when the kind differs, so no field silently keeps its struct default.
std::string text(const Value& object, std::string_view name) { return object.at(name).asString(); }
std::int64_t integer(const Value& object, std::string_view name) { return object.at(name).asInt(); }
bool flag(const Value& object, std::string_view name) { return object.at(name).asBool(); }

// The bytes come out in the order written, with no endian swap: "0a1B2c3D" gives 0x0A, 0x1B, 0x2C,
// 0x3D.
std::array<std::uint8_t, 4> checksumBytes(const std::string& hex) {
  // This has to come first, because the loop below indexes hex[0] to hex[7] without a bounds
  // check.
  if (hex.size() != 8) {
    throw JsonError("map_checksum \"" + hex + "\" is not eight hexadecimal digits");
  }
  const auto digit = [&hex](char c) -> std::uint8_t {
    if (c >= '0' && c <= '9') {
      return static_cast<std::uint8_t>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
      return static_cast<std::uint8_t>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
      return static_cast<std::uint8_t>(c - 'A' + 10);
    }
    throw JsonError("map_checksum \"" + hex + "\" is not eight hexadecimal digits");
  };
  std::array<std::uint8_t, 4> bytes{};
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[i] = static_cast<std::uint8_t>(digit(hex[2 * i]) * 16 + digit(hex[2 * i + 1]));
  }
  return bytes;
}

FactSettings settingsFrom(const Value& v) {
  FactSettings s;
  s.referees = flag(v, "referees");
  s.observerMode = text(v, "observerMode");
  s.fixedTeams = flag(v, "fixedTeams");
  s.fullSharedUnitControl = flag(v, "fullSharedUnitControl");
  s.alwaysVisible = flag(v, "alwaysVisible");
  s.hideTerrain = flag(v, "hideTerrain");
  s.mapExplored = flag(v, "mapExplored");
  s.teamsTogether = flag(v, "teamsTogether");
  s.randomHero = flag(v, "randomHero");
  s.randomRaces = flag(v, "randomRaces");
  s.speed = integer(v, "speed");
  return s;
}

FactSlot slotFrom(const Value& v) {
  FactSlot s;
  s.slot = integer(v, "slot");
  s.player_id = integer(v, "player_id");
  s.status = integer(v, "status");
  s.computer = integer(v, "computer");
  s.team = integer(v, "team");
  s.colour = integer(v, "colour");
  s.race_flags = integer(v, "race_flags");
  s.ai_strength = integer(v, "ai_strength");
  s.handicap = integer(v, "handicap");
  s.name = text(v, "name");
  // The member must be present even for a slot without a hero: null leaves first_hero empty, while
  // leaving it out throws. A hero may also have a null id, but its level is still required.
  const Value& hero = v.at("first_hero");
  if (!hero.isNull()) {
    FactHero h;
    const Value& id = hero.at("id");
    if (!id.isNull()) {
      h.id = id.asString();
    }
    h.level = integer(hero, "level");
    s.first_hero = h;
  }
  return s;
}

}  // namespace

std::filesystem::path ReplayFacts::path() const { return replaysDir() / std::filesystem::path(file); }

// Compares the stored slot number, not the vector index, and the first match wins. The pointer
// refers into slots, so it dies with this object or when the vector changes.
const FactSlot* ReplayFacts::findSlot(std::int64_t slot) const {
  for (const FactSlot& s : slots) {
    if (s.slot == slot) {
      return &s;
    }
  }
  return nullptr;
}

const FactPlayer* ReplayFacts::findPlayer(std::int64_t id) const {
  for (const FactPlayer& p : players) {
    if (p.id == id) {
      return &p;
    }
  }
  return nullptr;
}

ReplayFacts parseFactsLine(std::string_view line) {
  const Value v = json::parse(line);
  ReplayFacts f;
  f.file = text(v, "file");
  f.game_version = text(v, "game_version");
  f.build = integer(v, "build");
  f.game_name = text(v, "game_name");
  f.map_path = text(v, "map_path");
  f.map_checksum = text(v, "map_checksum");
  // Must follow the line above, since it decodes the text just stored there.
  f.map_checksum_bytes = checksumBytes(f.map_checksum);
  f.host = text(v, "host");
  f.speed = text(v, "speed");
  f.settings = settingsFrom(v.at("settings"));
  f.random_seed = integer(v, "random_seed");
  f.start_spots = integer(v, "start_spots");
  f.length_ms = integer(v, "length_ms");
  // asArray() gives a reference into v, so v has to stay alive through these loops.
  for (const Value& p : v.at("players").asArray()) {
    f.players.push_back({integer(p, "id"), text(p, "name")});
  }
  for (const Value& s : v.at("slots").asArray()) {
    f.slots.push_back(slotFrom(s));
  }
  for (const Value& l : v.at("leaves").asArray()) {
    f.leaves.push_back(
        {integer(l, "player_id"), integer(l, "reason"), integer(l, "result"), integer(l, "slot_time_ms")});
  }
  f.reader_warnings = integer(v, "reader_warnings");
  for (const Value& c : v.at("chat").asArray()) {
    f.chat.push_back({integer(c, "player_id"), text(c, "mode"), integer(c, "time_ms"), text(c, "message")});
  }
  return f;
}

FactsFile loadFactsFile(const std::filesystem::path& path) {
  FactsFile result;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    result.error = "cannot open " + path.string();
    return result;
  }
  std::string line;
  std::size_t number = 0;
  while (std::getline(in, line)) {
    // Counted before blank lines are skipped, so the number in an error matches the line in the
    // file, starting at 1.
    ++number;
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (line.find_first_not_of(" \t") == std::string::npos) {
      continue;
    }
    try {
      result.replays.push_back(parseFactsLine(line));
    } catch (const std::exception& e) {
      // Later failures are dropped but reading goes on, so error and replays can both be
      // non-empty.
      if (result.error.empty()) {
        result.error = path.string() + " line " + std::to_string(number) + ": " + e.what();
      }
    }
  }
  // A normal end of file sets eofbit and failbit but not badbit, so this reports only a real read
  // error.
  if (in.bad() && result.error.empty()) {
    result.error = "cannot read " + path.string();
  }
  return result;
}

const FactsFile& sharedFacts() {
  // Initialised on the first call, even with several threads. A failed load is kept too and not
  // tried again.
  static const FactsFile facts = loadFactsFile(replaysDir() / "FACTS.jsonl");
  return facts;
}

// An exact, case-sensitive match. Null also results when the facts file could not be opened.
const ReplayFacts* findFacts(std::string_view file) {
  for (const ReplayFacts& f : sharedFacts().replays) {
    if (f.file == file) {
      return &f;
    }
  }
  return nullptr;
}

}  // namespace tessa::test
