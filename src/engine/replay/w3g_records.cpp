#include "engine/replay/w3g_records.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <initializer_list>
#include <optional>

#include "engine/replay/w3g_replay.h"
#include "foundation/byte_reader.h"
#include "foundation/lang.h"
#include "foundation/log.h"
#include "foundation/str_util.h"

namespace tessa::engine {

std::string decodeSettingsString(std::string_view stored) {
  std::string decoded;
  decoded.reserve(stored.size());
  std::uint8_t mask = 0;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(stored[i]);
    if (b == 0) {
      break;
    }
    if (i % 8 == 0) {
      mask = b;
      continue;
    }
    const bool bitSet = (mask & (1U << (i % 8))) != 0;
    decoded.push_back(static_cast<char>(bitSet ? b : static_cast<std::uint8_t>(b - 1)));
  }
  return decoded;
}

std::string convert_speed(std::uint8_t value) {
  switch (value) {
    case 0:
      return loadResString("Slow");
    case 1:
      return loadResString("Normal");
    case 2:
      return loadResString("Fast");
    default:
      return {};
  }
}

std::string convert_visibility(std::uint8_t flags) {
  if ((flags & 0x01) != 0) {
    return loadResString("Hide Terrain");
  }
  if ((flags & 0x02) != 0) {
    return loadResString("Map Explored");
  }
  if ((flags & 0x04) != 0) {
    return loadResString("Always Visible");
  }
  if ((flags & 0x08) != 0) {
    return loadResString("Default");
  }
  return {};
}

std::string convert_observers(std::uint8_t code) {
  switch (code) {
    case 0:
      return loadResString("No Observers");
    case 2:
      return loadResString("Observers on Defeat");
    case 3:
      return loadResString("Full Observers");
    case 4:
      return loadResString("Referees");
    default:
      return {};
  }
}

std::string convert_game_type(std::uint8_t value, bool ladder) {
  if (value == 1 && !ladder) {
    value = 2;
  }
  switch (value) {
    case 1:
      return loadResString("Ladder 1vs1 - FFA");
    case 2:
      return loadResString("Custom game - scenario");
    case 9:
      return loadResString("Custom game");
    case 13:
      return loadResString("Single player - Local game");
    case 32:
      return loadResString("Ladder team game (AT - RT)");
    default:
      return loadResString("unknown");
  }
}

std::string convert_race(std::uint8_t flags, bool isDota) {
  switch (flags) {
    case 1:
    case 65:
      return loadResString("Human");
    case 2:
    case 66:
      return loadResString("Orc");
    case 4:
    case 68:
      return loadResString(isDota ? "Sentinel" : "NightElf");
    case 8:
    case 72:
      return loadResString(isDota ? "Scourge" : "Undead");
    case 32:
    case 96:
      return loadResString("Random");
    default:
      return std::string(1, '\0');
  }
}

std::string convert_ai(std::uint8_t value) {
  switch (value) {
    case 0:
      return loadResString("Easy");
    case 1:
      return loadResString("Normal");
    case 2:
      return loadResString("Insane");
    default:
      return {};
  }
}

std::string convert_select_mode(std::uint8_t value) {
  switch (value) {
    case 0:
      return loadResString("Team & race selectable");
    case 1:
      return loadResString("Team not selectable");
    case 3:
      return loadResString("Team & race not selectable");
    case 4:
      return loadResString("Race fixed to random");
    case 204:
      return loadResString("Automated Match Making (ladder)");
    default:
      return {};
  }
}

std::string convert_chat_mode(std::uint16_t flags, TplayerList& players) {
  switch (flags) {
    case 0:
      return loadResString("All   ");
    case 1:
      return loadResString("Allies");
    case 2:
      return loadResString("Observers");
    case 254:
      return loadResString("The game has been paused.");
    case 255:
      return loadResString("The game has been resumed.");
    default:
      break;
  }
  const std::int32_t index = static_cast<std::int32_t>(flags) - 2;
  if (index < players.size()) {
    return players.getName(index);
  }
  char text[16];
  std::snprintf(text, sizeof text, "mode:$%04X", static_cast<unsigned>(flags));
  return text;
}

bool isValidDotaGameMode(std::string_view mode) {
  const auto has = [mode](std::string_view code) { return mode.find(code) != std::string_view::npos; };
  const auto any = [&has](std::initializer_list<std::string_view> codes) {
    return std::any_of(codes.begin(), codes.end(), has);
  };
  const auto hasA = [&] { return any({"ap", "rd", "ar", "sd", "cm", "cd", "mm"}); };
  const auto hasB = [&] { return any({"tr", "dm", "mr", "aa", "ai", "as"}); };
  const auto hasC = [&] { return any({"sc", "em", "du", "sh", "rv", "om", "nb", "nm"}); };
  const auto hasP = [&] { return any({"ap", "lm", "ar"}); };
  const auto hasW = [&] { return hasB() || any({"sh", "rv"}); };

  const bool invalid =
      (has("ar") && any({"ap", "tr", "lm", "mr", "rv", "rd", "sd", "cm", "cd"})) || (has("ap") && any({"tr", "mr"})) ||
      (has("tr") && any({"lm", "mr"})) || (has("lm") && has("mr")) || (has("mm") && has("sh")) ||
      (has("aa") && any({"ai", "as", "dm"})) || (has("as") && any({"ai", "dm"})) || (has("ai") && has("dm")) ||
      (has("rv") && any({"ar", "tr", "mr", "lm", "dm", "sh"})) ||
      (has("dm") && any({"tr", "lm", "mr", "sh", "rv", "rd", "sd", "cm", "cd", "mm"})) ||
      (has("lm") && (hasA() || hasB() || hasC() || any({"id", "np", "nt", "xl"}))) ||
      (has("xl") && (hasA() || hasB() || hasC() || any({"id", "np", "nt", "lm"}))) ||
      (has("rd") && (hasP() || any({"sd", "cm", "cd", "mm"}) || hasW())) ||
      (has("sd") && (hasP() || any({"rd", "cm", "cd", "mm"}) || hasW())) ||
      (has("vr") && (any({"lm", "rd", "sd", "ar", "cm", "cd", "mm"}) || hasW())) ||
      (has("cm") && (hasP() || any({"sd", "rd", "cd", "mm"}) || hasW())) ||
      (has("cd") && (hasP() || any({"sd", "cm", "rd", "mm", "tr", "dm", "mr", "aa", "ai", "as", "sh", "rv"}))) ||
      !any({"ar", "ap", "tr", "mr", "lm", "mm", "sh", "aa", "ai", "as", "dm",
            "id", "np", "sc", "vr", "em", "du", "rd", "xl", "sd", "cm", "cd"});
  return !invalid;
}

void TGame::checkDotaGameMode() {
  if (!isValidDotaGameMode(dotaGameMode)) {
    dotaGameMode.clear();
  }
}

namespace {

bool containsUpper(std::string_view text, std::string_view upperNeedle) {
  return UpperCase(text).find(upperNeedle) != std::string::npos;
}

}  // namespace

// ---- platform data of the games from 1.32 on ---------------------------------------
//
// Between the player records and the slot table these games keep sized
// records: an id byte (0x39, or 0x38 from 2.0.2 on), a kind byte, a 32-bit
// size, then a protocol-buffer message of that size. Kind 3 describes
// players; 4 and 5 hold small numbers not read here. A 0x39 record of kind
// 3 lists every player (field 1, repeated, one embedded message each); a
// 0x38 record of kind 3 is one player's message itself. A player message:
//
//   field  wire type  content
//       1  varint     player id, as in the player records
//       2  bytes      the account name, "#number" tag included
//       3  bytes      clan
//       4  bytes      portrait ("p042")
//       5  varint     not known (9, 10, 20 seen)
//       6  bytes      race chosen, as a text ("orc", "undead"), in some
//       7  64-bit     not known
//       8  varint     not known
//
// The player records cut names at 15 bytes (even inside a UTF-8
// sequence); the account name here is whole, and is the one shown.

namespace {

constexpr std::uint8_t kRecordPlatformA = 0x38;
constexpr std::uint8_t kRecordPlatformB = 0x39;
constexpr std::uint8_t kPlatformPlayers = 3;
// Account names are short; a longer text is not one.
constexpr std::size_t kMaxAccountName = 256;

/// A bounds-checked reader of protocol-buffer fields.
class ProtoFields {
 public:
  explicit ProtoFields(std::span<const std::uint8_t> bytes) : reader_(bytes) {}

  struct Field {
    std::uint32_t number = 0;
    std::uint32_t wireType = 0;
    std::uint64_t value = 0;              // varints
    std::span<const std::uint8_t> bytes;  // length-delimited fields
  };

  /// The next field, or none at the end or on damage (a varint of more than
  /// ten bytes, a size past the end, a wire type without a known size).
  [[nodiscard]] std::optional<Field> next() {
    if (reader_.atEnd()) {
      return std::nullopt;
    }
    try {
      const std::uint64_t key = varint();
      Field field;
      field.number = static_cast<std::uint32_t>(key >> 3);
      field.wireType = static_cast<std::uint32_t>(key & 7U);
      switch (field.wireType) {
        case 0:
          field.value = varint();
          break;
        case 1:
          reader_.skip(8);
          break;
        case 2: {
          const std::uint64_t size = varint();
          if (size > reader_.remaining()) {
            return std::nullopt;
          }
          field.bytes = reader_.take(static_cast<std::size_t>(size));
          break;
        }
        case 5:
          reader_.skip(4);
          break;
        default:
          return std::nullopt;
      }
      return field;
    } catch (const ReadOverrun&) {
      return std::nullopt;
    }
  }

 private:
  std::uint64_t varint() {
    std::uint64_t result = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      const std::uint8_t b = reader_.u8();
      result |= static_cast<std::uint64_t>(b & 0x7FU) << shift;
      if ((b & 0x80U) == 0) {
        return result;
      }
    }
    throw ReadOverrun("varint too long");
  }

  ByteReader reader_;
};

}  // namespace

void TReplay::readPlatformPlayers(std::span<const std::uint8_t> body) {
  ProtoFields fields(body);
  std::optional<ProtoFields::Field> first = fields.next();
  if (!first) {
    return;
  }
  if (first->number == 1 && first->wireType == 2) {
    // A list: every field 1 is one player's message.
    for (std::optional<ProtoFields::Field> f = first; f; f = fields.next()) {
      if (f->number == 1 && f->wireType == 2) {
        readPlatformPlayer(f->bytes);
      }
    }
  } else {
    readPlatformPlayer(body);
  }
}

void TReplay::readPlatformPlayer(std::span<const std::uint8_t> message) {
  ProtoFields fields(message);
  std::optional<std::uint64_t> id;
  std::span<const std::uint8_t> account;
  while (const std::optional<ProtoFields::Field> f = fields.next()) {
    if (f->number == 1 && f->wireType == 0) {
      id = f->value;
    } else if (f->number == 2 && f->wireType == 2) {
      account = f->bytes;
    }
  }
  // Only players the records name: the platform also lists players who
  // never joined (and a record-less id would grow the player list).
  if (!id || *id >= static_cast<std::uint64_t>(players_.size()) || account.empty() ||
      account.size() > kMaxAccountName) {
    return;
  }
  TPlayer* player = players_.find(static_cast<std::int32_t>(*id));
  if (player == nullptr || player->rawName.empty()) {
    return;
  }
  std::string name = convertFromUtf8(std::string_view(reinterpret_cast<const char*>(account.data()), account.size()));
  RemoveZeroChar(name);
  if (name.empty()) {
    return;
  }
  player->accountName = name;
  const std::string_view raw(reinterpret_cast<const char*>(account.data()), account.size());
  if (raw.size() > player->rawName.size() && raw.starts_with(player->rawName)) {
    // The record kept only the start of this name.
    player->setName(name);
  }
}

void TReplay::loadplayer(ByteReader& stream) {
  // Reads past the end of the data deliver nothing: fields keep their values.
  try {
    (void)stream.u8();  // record id
    const std::uint8_t id = stream.u8();
    TPlayer& player = players_.getItem(id);
    player.PlayerId = id;
    ++game_.HumanPlayerCount;
    const std::string_view raw = stream.cstringOrRest();
    player.rawName = std::string(raw);
    // The bytes as read count for the longest name too.
    player.setName(std::string(raw));
    std::string converted = convertFromUtf8(raw);
    RemoveZeroChar(converted);
    player.setName(converted);
    if (game_.header.build_v == 0) {
      player.Team = static_cast<std::uint8_t>((static_cast<int>(id) - 1) % 2);
    }
    isLadder_ = false;
    const std::uint8_t extra = stream.u8();
    if (extra == 1) {
      stream.skip(1);
    } else if (extra == 8) {
      isLadder_ = true;
      player.Runtime = stream.u32();
      const auto race = stream.take(4);
      player.Race.assign(reinterpret_cast<const char*>(race.data()), race.size());
    } else {
      // The byte is the size of the data that follows: later game versions
      // write 2 bytes here, and reading on without them would lose the
      // whole game record.
      stream.skip(extra);
    }
  } catch (const ReadOverrun&) {
    stream.seek(stream.size());
  }
}

void TReplay::loadgame(ByteReader& stream) {
  try {
    std::string name = convertFromUtf8(stream.cstringOrRest());
    RemoveZeroChar(name);
    game_.name = name;
    // Usually a single empty byte; newer games keep a private game's
    // password here as a text, and stepping over one byte would misread
    // everything after it.
    (void)stream.cstringOrRest();

    const std::string settings = decodeSettingsString(stream.cstringOrRest());
    if (settings.empty()) {
      throw ReplayError(W3G_E_RANGE, "Range check error: the game settings are empty");
    }
    applySettings(settings);

    game_.PlayerCount = stream.i32();
    const std::uint8_t gameType = stream.u8();
    game_.Gametype = convert_game_type(gameType, isLadder_);
    game_.isGamePrivate = stream.u8() == 1;
    stream.skip(6);
    while (!stream.atEnd() && stream.peek() == 0x16) {
      loadplayer(stream);
      stream.skip(4);
    }
    // Games from 1.32 on put sized records of platform data between the
    // players and the slot table.
    while (!stream.atEnd() && (stream.peek() == kRecordPlatformA || stream.peek() == kRecordPlatformB)) {
      (void)stream.u8();
      const std::uint8_t kind = stream.u8();
      const auto body = stream.take(stream.u32());
      if (kind == kPlatformPlayers) {
        readPlatformPlayers(body);
      }
    }
    (void)stream.u8();  // record id of the slot table
    stream.skip(2);
    game_.SlotRecord = stream.u8();
    loadSlots(stream);
    game_.seed = stream.u32();
    game_.select_mode = convert_select_mode(stream.u8());
    game_.StartSpots = stream.u8();
  } catch (const ReadOverrun&) {
    stream.seek(stream.size());
  }
}

void TReplay::applySettings(const std::string& settings) {
  const auto byteAt = [&settings](std::size_t i) -> std::uint8_t {
    return i < settings.size() ? static_cast<std::uint8_t>(settings[i]) : 0;
  };
  game_.speed = convert_speed(byteAt(0));
  if (settings.size() > 1) {
    const std::uint8_t b1 = byteAt(1);
    game_.visibility = convert_visibility(b1);
    std::uint8_t observerCode = 0;
    if ((b1 & 0x10) != 0) {
      observerCode = static_cast<std::uint8_t>(observerCode + 1);
    }
    if ((b1 & 0x20) != 0) {
      observerCode = static_cast<std::uint8_t>(observerCode + 2);
    }
    game_.isTeamsTogether = (b1 & 0x40) != 0;
    if (settings.size() > 3 && (byteAt(3) & 0x40) != 0) {
      observerCode = 4;
    }
    game_.observers = convert_observers(observerCode);
  }
  if (settings.size() > 2) {
    game_.isLockTeams = byteAt(2) != 0;
  }
  if (settings.size() > 3) {
    const std::uint8_t b3 = byteAt(3);
    game_.isFullSharedUnitControl = (b3 & 0x01) != 0;
    game_.isRandomHero = (b3 & 0x02) != 0;
    game_.isRandomRaces = (b3 & 0x04) != 0;
  }
  if (settings.size() > 9) {
    game_.mapChecksumKnown = true;
    for (std::size_t i = 0; i < 4; ++i) {
      game_.mapChecksum[i] = byteAt(9 + i);
    }
  }
  if (settings.size() > 13) {
    const std::string_view rest = std::string_view(settings).substr(13);
    const auto mapEnd = rest.find('\0');
    const std::string_view mapRaw = rest.substr(0, mapEnd);
    std::string_view hostRaw;
    if (mapEnd != std::string_view::npos) {
      hostRaw = rest.substr(mapEnd + 1);
      hostRaw = hostRaw.substr(0, hostRaw.find('\0'));
    }
    // The map path names a file: its bytes stay as they are (a well-formed
    // path converts to itself anyway), so a path in an old code page still
    // finds its file.
    std::string map(mapRaw);
    RemoveZeroChar(map);
    game_.map = map;
    std::string host = convertFromUtf8(hostRaw);
    RemoveZeroChar(host);
    game_.host = host;
  }
  game_.isDota = containsUpper(game_.map, "DOTA") || containsUpper(game_.map, "BETA");
  // Platforms that rename map files hide DotA's name; its statistics
  // stream still gives it away. Decided here, before races and the walk.
  if (!game_.isDota && hasDotaStatisticsStream(stream_)) {
    game_.isDota = true;
  }
}

void TReplay::loadSlots(ByteReader& stream) {
  std::int32_t next = 0;
  for (std::int32_t i = 0; i < players_.size(); ++i) {
    next = std::max<std::int32_t>(next, players_.getItem(i).PlayerId);
  }
  ++next;
  for (std::int32_t slot = 0; slot < game_.SlotRecord; ++slot) {
    std::int32_t id = stream.u8();
    if (id >= next) {
      // Ids handed to later empty slots must stay above every id seen, or
      // two slots would share (and overwrite) one player.
      next = id + 1;
    }
    if (id == 0) {
      id = next++;
    }
    TPlayer& player = players_.getItem(id);
    player.PlayerId = static_cast<std::uint16_t>(id);
    player.FUndefined = false;
    player.dotaHero.clear();
    player.BanlistPlayerId = slot + 1;
    stream.skip(1);  // map download percentage
    player.Slot_status = stream.u8();
    player.Computer = stream.u8();
    player.Team = stream.u8();
    player.Fcolor = stream.u8();
    player.Race = convert_race(stream.u8(), game_.isDota);
    if (game_.header.major_v >= 3) {
      player.AIStrength = convert_ai(stream.u8());
    }
    if (game_.header.major_v >= 7) {
      player.handicap = std::to_string(stream.u8());
    }
  }
}

std::string TGame::ToString() const {
  std::string text;
  const auto line = [&text](const std::string& content) { text.append(content).append("\r\n"); };
  const auto flag = [](bool value) { return std::string(value ? "True" : "False"); };
  if (!IsReplayOk()) {
    line("The replay header is not valid, the replay file was not loaded.");
    return text;
  }
  if (isAnomaly) {
    line("This replay contains an anomaly: ");
    line(Anomaly);
  }
  line("Game Settings:");
  line("Replay version: " + versionText);
  line("Gamename:" + name);
  line("Speed:" + speed);
  line("SwearingIndicator:" + std::to_string(swearingScore));
  line("visibility:" + visibility);
  line("observers:" + observers);
  line("host:" + host);
  line("map:" + map);
  if (mapChecksumKnown) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(mapChecksumValue()));
    line(std::string("mapchecksum:") + hex);
  }
  line("Gametype:" + Gametype);
  line("Latency Synchronization:" + std::to_string(FirstInc));
  line("isTeamsTogether:" + flag(isTeamsTogether));
  line("isLockTeams:" + flag(isLockTeams));
  line("isFullSharedUnitControl:" + flag(isFullSharedUnitControl));
  line("isRandomHero:" + flag(isRandomHero));
  line("isRandomRaces:" + flag(isRandomRaces));
  line("isGamePrivate:" + flag(isGamePrivate));
  line("seed:" + std::to_string(seed));
  line("select_mode:" + select_mode);
  line("startSpots:" + std::to_string(StartSpots));
  line("PlayerCount:" + std::to_string(PlayerCount));
  line("SlotRecord:" + std::to_string(SlotRecord));
  line("HumanPlayerCount:" + std::to_string(HumanPlayerCount));
  line("saver_id:" + std::to_string(saver_id));
  line("saver_name:" + saver_name);
  for (const auto& [increment, count] : TimeIncStat) {
    line(increment + " ms : " + std::to_string(count) + " ");
  }
  return text;
}

}  // namespace tessa::engine
