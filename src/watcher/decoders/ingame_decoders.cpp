#include "watcher/decoders/ingame_decoders.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <span>

#include "foundation/lang.h"
#include "foundation/log.h"
#include "foundation/str_util.h"

namespace tessa::watch {

namespace {

constexpr std::uint8_t kDirectionBoth = kDirectionReceived | kDirectionSent;

/// One slot record of the slot table.
constexpr std::size_t kSlotRecordSize = 9;
/// After the slot records: random seed (4), layout (1), player slots (1).
constexpr std::size_t kSlotTableTrailer = 6;
/// An address record: family (2), port (2, network order), IPv4 (4), zeros (8).
constexpr std::size_t kAddressRecordSize = 16;

/// Chat flags: a message with a 32-bit target word before it, and the
/// lobby settings (team, colour, race, handicap) that carry one byte and no
/// text.
constexpr std::uint8_t kChatFlagTargeted = 0x20;
constexpr std::uint8_t kChatFlagFirstSetting = 0x11;
constexpr std::uint8_t kChatFlagLastSetting = 0x14;

std::span<const std::uint8_t> bytesOf(const std::string& text) noexcept {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::uint8_t byteField(const TPlugPacket& decoder, std::size_t index) {
  return static_cast<std::uint8_t>(decoder.field(index).number() & 0xFFU);
}

/// A side's player id as an in-game id; none when the side holds no id.
std::optional<std::uint8_t> playerIdOf(TConInformation* side) {
  if (side == nullptr) {
    return std::nullopt;
  }
  const std::int32_t id = side->getPlayerId();
  // Player ids start at 1; 0 is what a side holds before it learns one.
  if (id <= 0 || id > std::numeric_limits<std::uint8_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::uint8_t>(id);
}

struct Address {
  std::string ip;
  std::uint16_t port = 0;
};

Address addressOf(std::span<const std::uint8_t> record) {
  Address address;
  if (record.size() < 8) {
    return address;
  }
  address.port = static_cast<std::uint16_t>((record[2] << 8) | record[3]);
  address.ip = std::to_string(record[4]) + "." + std::to_string(record[5]) + "." + std::to_string(record[6]) + "." +
               std::to_string(record[7]);
  return address;
}

/// Rounded seconds of a span of milliseconds.
std::uint32_t roundedSeconds(std::uint32_t ms) noexcept { return (ms + 500U) / 1000U; }

/// Updates the slots from the slot table `table` (the bytes after the
/// count) and answers how many whole records it held, at most `count`.
std::size_t updateSlots(TMcpEnv& env, std::span<const std::uint8_t> table, std::uint32_t count) {
  const std::size_t present = std::min<std::size_t>(count, table.size() / kSlotRecordSize);
  if (present < count) {
    linked_log("W3GS slot table announces " + std::to_string(count) + " slots but holds " + std::to_string(present) +
               "; only those are used.");
  }
  TSlotList& slots = env.slotList();
  for (std::size_t i = 0; i < present; ++i) {
    const auto record = table.subspan(i * kSlotRecordSize, kSlotRecordSize);
    Tslot& slot = slots.slot(static_cast<std::int32_t>(i));
    // The order the lobby view was always told in: player, colour,
    // download, status, computer, handicap, level, race, team; the fields the
    // slot line reads from notify.
    slot.playerId = record[0];
    slots.notifyChanged();
    slot.colour = record[5];
    slot.downloadStatus = record[1];
    slot.slotStatus = record[2];
    slot.computer = record[3];
    slots.notifyChanged();
    slot.byte9 = record[8];
    slots.notifyChanged();
    slot.computerLevel = record[7];
    slots.notifyChanged();
    slot.byte7 = record[6];
    slot.team = record[4];
    slots.notifyChanged();
  }
  return present;
}

/// The bytes of the slot table after its count, empty when the packet has none.
std::span<const std::uint8_t> slotTable(const TPlugPacket& decoder) { return bytesOf(decoder.field(5).text()); }

}  // namespace

bool TPlugAlwaysPacket::matches(const TpacketData& packet) {
  const auto sig = signature();
  return packet.data.size() >= 4 && packet.data[0] == sig[0] && packet.data[1] == sig[1] &&
         (packet.direction & ~directionMask()) == 0;
}

// ---- join request ----------------------------------------------------------------------

TPlugInGameJoinGame::TPlugInGameJoinGame() : TPlugPacket(kW3gsClass, 0x1E, "bbwddbwdSwi", kDirectionBoth) {}

bool TPlugInGameJoinGame::matches(const TpacketData& packet) {
  direction_ = packet.direction;
  return TPlugPacket::matches(packet);
}

void TPlugInGameJoinGame::process(TConInformation* sender) {
  TMcpEnv& e = *env();
  const std::string name = valuesText();
  if (direction_ == kDirectionSent) {
    e.slotList().clear();
    e.hosting = false;
    e.ownGameName = name;
    e.gameHosted(captureTime());
    if (sender != nullptr) {
      e.ownPlayerId = sender->getPlayerId();
    }
    return;
  }
  e.addEvent(-1, name + loadResString(" joins your game"), kPlayerJoinEventType, captureTime());
  e.element("playerjoin").setText(name);
  e.playerInfo().set(name, "discReason", Tinfo{});
  e.playerInfo().set(name, "discTime", Tinfo{});
  if (sender != nullptr) {
    sender->setName(name);
  }
  e.ownPlayerId = 1;
}

// ---- map check ----------------------------------------------------------------------------

std::string lainEthBytes(std::uint32_t value) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      text += ' ';
    }
    text += std::to_string((value >> (8 * i)) & 0xFFU);
  }
  return text;
}

std::string lainEthXml(std::string_view path, std::string_view size, std::string_view info, std::string_view crc) {
  std::string xml = "<?xml version=\"1.0\" standalone=\"yes\"?> \r\n<LainEthLite>\r\n  <LainEthMap>\r\n    <mappath>";
  xml += path;
  xml += "</mappath>\r\n    <mapsize>";
  xml += size;
  xml += "</mapsize>\r\n    <mapinfo>";
  xml += info;
  xml += "</mapinfo>\r\n    <mapcrc>";
  xml += crc;
  xml += "</mapcrc>\r\n  </LainEthMap>\r\n</LainEthLite>\r\n";
  return xml;
}

TPlugInGameCheckDownload::TPlugInGameCheckDownload()
    : TPlugAlwaysPacket(kW3gsClass, 0x3D, "bbwdSDDD", kDirectionBoth) {}

void TPlugInGameCheckDownload::process(TConInformation* /*sender*/) {
  TMcpEnv& e = *env();
  const std::string& path = field(4).text();
  const std::string size = lainEthBytes(field(5).number());
  const std::string info = lainEthBytes(field(6).number());
  const std::string crc = lainEthBytes(field(7).number());
  e.element("mapname").setText(path);
  e.element("laineth", "mapsize").setText(size);
  e.element("laineth", "mapinfo").setText(info);
  e.element("laineth", "mapcrc").setText(crc);
  e.element("laineth", "xml").setText(lainEthXml(path, size, info, crc));
}

// ---- download start -----------------------------------------------------------------------

TPlugInGameStartDownload::TPlugInGameStartDownload() : TPlugAlwaysPacket(kW3gsClass, 0x3F, "bbwdb", kDirectionBoth) {}

void TPlugInGameStartDownload::process(TConInformation* /*sender*/) {
  TMcpEnv& e = *env();
  if (e.hosting) {
    return;
  }
  e.downloadStarted = true;
  e.element("downloadstarted").setBoolean(true);
}

// ---- slot tables ------------------------------------------------------------------------------

TPlugInGameSlotInfoJoin::TPlugInGameSlotInfoJoin() : TPlugPacket(kW3gsClass, 0x04, "bbwwbt", kDirectionBoth) {}

void TPlugInGameSlotInfoJoin::process(TConInformation* sender) {
  TMcpEnv& e = *env();
  const auto table = slotTable(*this);
  const std::uint32_t count = field(4).number();
  const std::size_t used = updateSlots(e, table, count);
  // The joiner's part follows the whole table; a table cut short has none.
  const std::size_t joinerAt = used * kSlotRecordSize + kSlotTableTrailer;
  if (used < count || table.size() < joinerAt + 1 + kAddressRecordSize) {
    return;
  }
  const std::uint8_t joinerId = table[joinerAt];
  const Address address = addressOf(table.subspan(joinerAt + 1, kAddressRecordSize));
  TPlayer& player = e.inGamePlayers().player(joinerId);
  if (sender != nullptr) {
    sender->setPlayerId(joinerId);
  }
  if (e.hosting) {
    const std::string name = sender != nullptr ? sender->getName() : std::string();
    player.setName(name);
    e.element("hostname").setText(name);
    return;
  }
  // The table goes to the player who joins: this machine.
  e.ownPlayerId = joinerId;
  player.setName(e.ownGameName);
  player.ip = address.ip;
  player.port = address.port;
  e.playerInfo().set(e.ownGameName, "ip", Tinfo{address.ip});
  e.playerInfo().set(e.ownGameName, "port", Tinfo{std::to_string(address.port)});
}

TPlugInGameSlotInfo::TPlugInGameSlotInfo() : TPlugPacket(kW3gsClass, 0x09, "bbwwbt", kDirectionBoth) {}

void TPlugInGameSlotInfo::process(TConInformation* sender) {
  TMcpEnv& e = *env();
  (void)updateSlots(e, slotTable(*this), field(4).number());
  e.element("slotlist").notify();
  if (const auto id = playerIdOf(sender)) {
    e.inGamePlayers().player(*id).setDelay(sender->getDelay());
  }
}

// ---- player record --------------------------------------------------------------------------

TPlugInGamePlayerInfo::TPlugInGamePlayerInfo() : TPlugPacket(kW3gsClass, 0x06, "bbwDBSwii", kDirectionBoth) {}

void TPlugInGamePlayerInfo::process(TConInformation* sender) {
  TMcpEnv& e = *env();
  const std::uint8_t id = byteField(*this, 4);
  std::string name = field(5).text();
  if (name == kRefresherRawName) {
    name = kRefresherName;
  }
  Address address = addressOf(field(7).raw());
  TPlayer& player = e.inGamePlayers().player(id);
  const bool newJoin = name != kRefresherName && name != player.name() && !e.hosting;
  if (newJoin) {
    e.addEvent(id, name + loadResString(" joins the game"), kPlayerJoinEventType, captureTime());
  }
  player.setName(name);
  player.ip = address.ip;
  player.port = address.port;
  if (id == 1) {
    // The host's record carries no address of its own: the connection to it
    // is the address.
    if (sender != nullptr) {
      address.ip = sender->getIp();
      address.port = sender->getPort();
      player.ip = address.ip;
      player.port = address.port;
    }
    e.element("hostname").setText(name);
  }
  e.playerInfo().set(name, "ip", Tinfo{address.ip});
  e.playerInfo().set(name, "port", Tinfo{std::to_string(address.port)});
  if (newJoin) {
    e.playerInfo().set(name, "discReason", Tinfo{});
    e.playerInfo().set(name, "discTime", Tinfo{});
    e.element("playerjoin").setText(name);
    e.findReferencePlayer();
  }
  if (const auto own = playerIdOf(sender)) {
    e.inGamePlayers().player(*own).setDelay(sender->getDelay());
  }
}

// ---- player left ----------------------------------------------------------------------------

TPlugInGameLeaveGame::TPlugInGameLeaveGame() : TPlugPacket(kW3gsClass, 0x07, "bbwbb", kDirectionBoth) {}

void TPlugInGameLeaveGame::process(TConInformation* /*sender*/) {
  TMcpEnv& e = *env();
  const std::uint8_t id = byteField(*this, 3);
  const std::uint8_t reason = byteField(*this, 4);
  TPlayer& player = e.inGamePlayers().player(id);
  const std::string name = player.name();
  auto record = [&](std::string_view eventText, std::string_view why) {
    e.addEvent(id, name + loadResString(eventText), kPlayerLeaveEventType, captureTime());
    e.playerInfo().set(name, "discReason", Tinfo{std::string(why)});
    e.playerInfo().set(name, "discTime", Tinfo{e.clockText(captureTime())});
    e.findReferencePlayer();
  };
  if (!name.empty()) {
    if (reason == kLeaveDisconnect) {
      if (name != kRefresherName) {
        record(" Disconnects.", "Disconnect");
      }
    } else if (reason == kLeaveKicked) {
      record(" Kicked. ", "Kicked");
    } else {
      record(" Leaves. ", "Left");
    }
  }
  // A player who leaves the lobby frees the slot for somebody else, so the
  // record goes; in a running game it stays for the game's history.
  player.leave(!e.gameIsStarted);
  e.slotList().notifyChanged();
}

// ---- countdown, loading, ready ---------------------------------------------------------------

TPlugInGameCoutdownStart::TPlugInGameCoutdownStart() : TPlugAlwaysPacket(kW3gsClass, 0x0A, "bbw", kDirectionBoth) {}

void TPlugInGameCoutdownStart::process(TConInformation* /*sender*/) { env()->countdownStarted(captureTime()); }

TPlugInGameLoadGame::TPlugInGameLoadGame() : TPlugAlwaysPacket(kW3gsClass, 0x0B, "bbw", kDirectionBoth) {}

void TPlugInGameLoadGame::process(TConInformation* /*sender*/) { env()->gameLoading(captureTime()); }

TPlugInGameClientReady::TPlugInGameClientReady() : TPlugPacket(kW3gsClass, 0x23, "bbw", kDirectionBoth) {}

void TPlugInGameClientReady::process(TConInformation* /*sender*/) {}

TPlugInGameClientReadyRelay::TPlugInGameClientReadyRelay()
    : TPlugAlwaysPacket(kW3gsClass, 0x08, "bbwb", kDirectionBoth) {}

void TPlugInGameClientReadyRelay::process(TConInformation* /*sender*/) {
  TMcpEnv& e = *env();
  const std::uint8_t id = byteField(*this, 3);
  TPlayer& player = e.inGamePlayers().player(id);
  if (player.loaded) {
    return;
  }
  player.loadTime = std::to_string(roundedSeconds(elapsedMs(e.loadingTime, captureTime())));
  player.loaded = true;
  e.addEvent(id, player.name() + loadResString(" has loaded the game in ") + player.loadTime + "s",
             kPlayerJoinEventType, captureTime());
}

// ---- leave request ----------------------------------------------------------------------------

TPlugInGameLeaveRequest::TPlugInGameLeaveRequest() : TPlugAlwaysPacket(kW3gsClass, 0x21, "bbwbbbb", kDirectionBoth) {}

bool TPlugInGameLeaveRequest::matches(const TpacketData& packet) {
  direction_ = packet.direction;
  return TPlugAlwaysPacket::matches(packet);
}

void TPlugInGameLeaveRequest::process(TConInformation* sender) {
  TMcpEnv& e = *env();
  auto id = playerIdOf(sender);
  // A request this machine sends is its own player's, also on a connection
  // that never learnt a player id (a second link of the same game).
  if (!id && direction_ == kDirectionSent && e.ownPlayerId > 0 && e.ownPlayerId <= 0xFF) {
    id = static_cast<std::uint8_t>(e.ownPlayerId);
  }
  std::string text = id ? e.inGamePlayers().player(*id).name() : std::string();
  text += loadResString(" request leaving permission (0x");
  appendHexByte(text, byteField(*this, 3));
  text += ")";
  e.addEvent(id ? *id : -1, text, kPlayerLeaveEventType, captureTime());
  if (!e.hosting) {
    e.gameEnded(captureTime());
  }
}

// ---- actions -------------------------------------------------------------------------------------

TPlugInGameHostSync::TPlugInGameHostSync(std::uint8_t id)
    : TPlugAlwaysPacket(kW3gsClass, id, "bbwwwt", kDirectionBoth) {}

void TPlugInGameHostSync::process(TConInformation* /*sender*/) {
  TMcpEnv& e = *env();
  if (!e.gameIsStarted) {
    e.gameStarted(captureTime());
  }
  const auto data = bytesOf(field(5).text());
  if (data.size() <= 3) {
    return;
  }
  // A host sees every action twice (received, then relayed): only the
  // reference player's blocks count once.
  if (e.hosting && data[0] != e.referencePlayerId) {
    return;
  }
  const std::uint32_t since = elapsedMs(e.startTime, captureTime());
  const auto t = static_cast<std::int32_t>(std::min<std::uint32_t>(since, std::numeric_limits<std::int32_t>::max()));
  e.feedLiveActions(data, t, captureTime());
}

// ---- chat ----------------------------------------------------------------------------------------

TPlugInGameChatEvent::TPlugInGameChatEvent(std::uint8_t id, std::shared_ptr<TPlugDuplicateInfo> duplicates)
    : TPlugPacket(kW3gsClass, id, "bbwbT", kDirectionBoth),
      duplicates_(duplicates != nullptr ? std::move(duplicates) : std::make_shared<TPlugDuplicateInfo>()) {}

void TPlugInGameChatEvent::process(TConInformation* /*sender*/) {
  TMcpEnv& e = *env();
  const std::uint32_t count = field(3).number();
  const auto rest = bytesOf(field(4).text());
  // Recipients, sender and flag must all be there.
  if (rest.size() < static_cast<std::size_t>(count) + 2) {
    return;
  }
  const auto recipients = rest.first(count);
  const std::uint8_t senderId = rest[count];
  const std::uint8_t flag = rest[count + 1];
  const bool forUs = senderId == e.ownPlayerId || std::any_of(recipients.begin(), recipients.end(),
                                                              [&](std::uint8_t id) { return id == e.ownPlayerId; });
  if (!forUs) {
    return;
  }
  if (flag >= kChatFlagFirstSetting && flag <= kChatFlagLastSetting) {
    return;  // a lobby setting, not a line of text
  }
  std::size_t position = static_cast<std::size_t>(count) + 2;
  std::string target;
  if (flag == kChatFlagTargeted) {
    if (rest.size() < position + 4) {
      return;
    }
    const auto to = static_cast<std::uint16_t>(rest[position] | (rest[position + 1] << 8));
    switch (to) {
      case 0:
        target = loadResString("All   ");
        break;
      case 1:
        target = loadResString("Allies");
        break;
      case 2:
        target = loadResString("Observers");
        break;
      case 254:
        target = loadResString("The game has been paused.");
        break;
      case 255:
        target = loadResString("The game has been resumed.");
        break;
      default:
        break;
    }
    position += 4;
  }
  const auto tail = rest.subspan(position);
  const auto end = std::find(tail.begin(), tail.end(), std::uint8_t{0});
  const std::string message = convertFromUtf8(
      std::string_view(reinterpret_cast<const char*>(tail.data()), static_cast<std::size_t>(end - tail.begin())));
  if (message.empty()) {
    return;
  }
  line_ = e.inGamePlayers().player(senderId).name();
  line_ += " : ";
  if (!target.empty()) {
    line_ += "[";
    line_ += target;
    line_ += "] : ";
  }
  line_ += message;
  TPlugDuplicateInfo& last = *duplicates_;
  if (line_ != last.line || elapsedMs(last.time, captureTime()) > kDuplicateChatWindowMs) {
    e.addInGameChatLine(line_, captureTime());
  }
  last.line = line_;
  last.time = captureTime();
}

// ---- pings ------------------------------------------------------------------------------------------

TPlugInGamePing::TPlugInGamePing() : TPlugPacket(kW3gsClass, 0x01, "bbwd", kDirectionBoth) {}

void TPlugInGamePing::process(TConInformation* sender) {
  if (env()->hosting && sender != nullptr) {
    sender->setPingTime(captureTime());
  }
}

TPlugInGamePingReply::TPlugInGamePingReply() : TPlugPacket(kW3gsClass, 0x46, "bbwd", kDirectionBoth) {}

void TPlugInGamePingReply::process(TConInformation* sender) {
  TMcpEnv& e = *env();
  // A reply to no ping seen has no latency.
  if (!e.hosting || sender == nullptr || sender->getPingTime() == TDateTime{}) {
    return;
  }
  const std::uint32_t latency = elapsedMs(sender->getPingTime(), captureTime());
  e.playerInfo().set(sender->getName(), "latency", Tinfo{std::to_string(latency)});
}

// ---- unknown packets ------------------------------------------------------------------------------

TPlugInGameUnknown::TPlugInGameUnknown(std::uint8_t id, std::string_view format, std::string_view description)
    : TPlugPacket(kW3gsClass, id, format, kDirectionBoth), packetDescription_(description) {
  description_ = packetDescription_;
}

void TPlugInGameUnknown::describe(TDescribedPlugins& lines) {
  TPlugPacket::describe(lines);
  description_ = packetDescription_;
}

void TPlugInGameUnknown::process(TConInformation* /*sender*/) {
  linked_log(valuesText() + "\r\n");
  env()->element("ActionOnChatlog").notify();
}

}  // namespace tessa::watch
