#include "support/demo_capture.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "support/frame_builder.h"
#include "support/replay_builder.h"

namespace tessa::test {

namespace {

using watch::test::Bytes;
using Ipv4 = std::array<std::uint8_t, 4>;

// ---- the people and places ------------------------------------------------------------------------

constexpr Ipv4 kThisMachine{192, 168, 1, 10};
constexpr Ipv4 kBattleNet{10, 20, 30, 40};
constexpr Ipv4 kGameHost{192, 168, 1, 20};
constexpr Ipv4 kJainaAddress{10, 44, 0, 12};
constexpr Ipv4 kThrallAddress{192, 168, 7, 33};
constexpr std::uint16_t kServerPort = 6112;
constexpr std::uint16_t kBnetClientPort = 50311;
constexpr std::uint16_t kGameClientPort = 50312;
// The Ethernet side: this machine and its router (every peer is behind it
// as far as the frames tell).
constexpr watch::test::Mac kOwnMac{0x02, 0x00, 0x5E, 0x10, 0x00, 0x0A};
constexpr watch::test::Mac kRouterMac{0x02, 0x00, 0x5E, 0x10, 0x00, 0x01};

constexpr const char* kOwnName = "DemoWatcher";
constexpr const char* kChannel = "Frozen Throne USA-1";
constexpr const char* kGameName = "TM 2v2 -ar";
constexpr const char* kMapPath = "Maps\\FrozenThrone\\(4)TwistedMeadows.w3x";

// Player ids in the game: the host, the player who joined before this
// machine, this machine, the player who joins last.
constexpr std::uint8_t kArthas = 1;
constexpr std::uint8_t kJaina = 2;
constexpr std::uint8_t kOwnId = 3;
constexpr std::uint8_t kThrall = 4;

// 2023-11-14 22:13:20 UTC.
constexpr std::int64_t kFirstSecond = 1'700'000'000;
// The first action block, in ms from the capture's start; the game then
// runs for a little under four minutes.
constexpr std::uint32_t kGameStart = 53'000;
constexpr std::uint32_t kTick = 250;  // the host's action interval
constexpr std::uint32_t kOwnLeave = 214'000;

// ---- protocol packets: class, id, 16-bit length, then little-endian fields ------------------------

class Packet {
 public:
  Packet(std::uint8_t classByte, std::uint8_t id) : bytes_{classByte, id, 0, 0} {}
  Packet& u8(std::uint8_t value) {
    bytes_.push_back(value);
    return *this;
  }
  Packet& u16(std::uint16_t value) {
    return u8(static_cast<std::uint8_t>(value)).u8(static_cast<std::uint8_t>(value >> 8));
  }
  Packet& u32(std::uint32_t value) {
    return u16(static_cast<std::uint16_t>(value)).u16(static_cast<std::uint16_t>(value >> 16));
  }
  /// A four-character tag as the game writes it: its characters reversed.
  Packet& tag(std::string_view four) {
    for (std::size_t i = four.size(); i > 0; --i) u8(static_cast<std::uint8_t>(four[i - 1]));
    return *this;
  }
  /// A NUL-ended string.
  Packet& text(std::string_view value) {
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    return u8(0);
  }
  Packet& raw(std::span<const std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  /// A socket address as the game sends one: family 2, port and address in
  /// network order, eight zeros.
  Packet& address(const Ipv4& ip, std::uint16_t port) {
    u16(2).u8(static_cast<std::uint8_t>(port >> 8)).u8(static_cast<std::uint8_t>(port));
    raw(ip);
    bytes_.insert(bytes_.end(), 8, 0);
    return *this;
  }
  [[nodiscard]] Bytes bytes() const {
    Bytes out = bytes_;
    out[2] = static_cast<std::uint8_t>(out.size());
    out[3] = static_cast<std::uint8_t>(out.size() >> 8);
    return out;
  }

 private:
  Bytes bytes_;
};

std::uint32_t ipValue(const Ipv4& ip) {
  return std::uint32_t{ip[0]} | std::uint32_t{ip[1]} << 8 | std::uint32_t{ip[2]} << 16 | std::uint32_t{ip[3]} << 24;
}

// Battle.net (class 0xFF).

Bytes authInfo() {
  return Packet(0xFF, 0x50)
      .u32(0)       // protocol
      .tag("IX86")  // platform
      .tag("W3XP")  // The Frozen Throne
      .u32(26)      // version byte: 1.26
      .tag("enUS")  // product language
      .u32(ipValue(kThisMachine))
      .u32(0)       // time zone bias
      .u32(0x0409)  // locale
      .u32(0x0409)  // language
      .text("USA")
      .text("United States")
      .bytes();
}
Bytes bnetPing(std::uint32_t cookie) { return Packet(0xFF, 0x25).u32(cookie).bytes(); }
Bytes enterChatRequest() { return Packet(0xFF, 0x0A).text(kOwnName).text("").bytes(); }
Bytes enterChatAnswer() { return Packet(0xFF, 0x0A).text(kOwnName).text("PX3W 0 0").text(kOwnName).bytes(); }
Bytes joinChannel(std::uint32_t flags) { return Packet(0xFF, 0x0C).u32(flags).text(kChannel).bytes(); }

enum ChatEvent : std::uint32_t { kShowUser = 1, kUserJoins = 2, kUserLeaves = 3, kTalk = 5, kChannelInfo = 7 };

Bytes chatEvent(ChatEvent event, std::uint32_t ping, std::string_view name, std::string_view text) {
  return Packet(0xFF, 0x0F)
      .u32(event)
      .u32(event == kChannelInfo ? 0x00 : 0x10)  // the channel's flags, or the user's (0x10: no UDP)
      .u32(ping)
      .u32(0)           // address (no longer told)
      .u32(0xBAADF00D)  // account number
      .u32(0xBAADF00D)  // registration authority
      .text(name)
      .text(text)
      .bytes();
}

Bytes gameListRequest() {
  return Packet(0xFF, 0x09).u16(0).u16(0).u32(0xFF80).u32(0).u32(20).text("").text("").text("").bytes();
}

struct ListedGame {
  const char* name;
  Ipv4 host;
  std::uint32_t elapsedSeconds;
};

Bytes gameList(std::span<const ListedGame> games) {
  Packet packet(0xFF, 0x09);
  packet.u32(static_cast<std::uint32_t>(games.size()));
  for (const ListedGame& game : games) {
    packet
        .u16(0x0009)  // custom game
        .u16(0x0001)
        .u32(0x0409)  // language
        .u16(2)
        .u8(static_cast<std::uint8_t>(kServerPort >> 8))
        .u8(static_cast<std::uint8_t>(kServerPort))
        .u32(ipValue(game.host))
        .u32(0)
        .u32(0)
        .u32(0x10)  // open
        .u32(game.elapsedSeconds)
        .text(game.name)
        .text("")
        .text("statstring");
  }
  return packet.bytes();
}

Bytes notifyJoin() { return Packet(0xFF, 0x22).tag("W3XP").u32(26).text(kGameName).text("").bytes(); }

// The game (class 0xF7).

Bytes joinRequest() {
  return Packet(0xF7, 0x1E)
      .u32(2)           // host counter
      .u32(0x1A2B3C4D)  // entry key
      .u8(0)
      .u16(kServerPort)  // listen port
      .u32(0x5EED0003)   // peer key
      .text(kOwnName)
      .u16(0)
      .address(kThisMachine, kGameClientPort)
      .bytes();
}

struct Slot {
  std::uint8_t playerId;
  std::uint8_t download;  // percent of the map; 255 when it is not asked
  std::uint8_t status;    // 0 open, 2 occupied
  std::uint8_t team;
  std::uint8_t colour;
  std::uint8_t race;  // 0x01 human, 0x02 orc, 0x04 night elf, 0x08 undead; 0x40 selectable
};
using SlotTable = std::array<Slot, 4>;

/// The slot table: its size, the count, the records, then the random seed,
/// the layout (custom forces) and the number of player slots.
void putSlotTable(Packet& packet, const SlotTable& slots) {
  packet.u16(static_cast<std::uint16_t>(1 + slots.size() * 9 + 6)).u8(static_cast<std::uint8_t>(slots.size()));
  for (const Slot& slot : slots) {
    packet.u8(slot.playerId).u8(slot.download).u8(slot.status).u8(0).u8(slot.team).u8(slot.colour).u8(slot.race);
    packet.u8(1).u8(100);  // computer level, handicap
  }
  packet.u32(0x5EED1234).u8(3).u8(static_cast<std::uint8_t>(slots.size()));
}

Bytes slotInfoJoin(const SlotTable& slots) {
  Packet packet(0xF7, 0x04);
  putSlotTable(packet, slots);
  packet.u8(kOwnId).address(kThisMachine, kGameClientPort);
  return packet.bytes();
}

Bytes slotInfo(const SlotTable& slots) {
  Packet packet(0xF7, 0x09);
  putSlotTable(packet, slots);
  return packet.bytes();
}

Bytes playerInfo(std::uint8_t id, std::string_view name, const Ipv4& ip) {
  return Packet(0xF7, 0x06)
      .u32(0x5EED0000U + id)  // peer key
      .u8(id)
      .text(name)
      .u8(1)
      .u8(0)
      .address(ip, kServerPort)
      .address(ip, kServerPort)
      .bytes();
}

Bytes mapCheck() {
  return Packet(0xF7, 0x3D).u32(1).text(kMapPath).u32(0x00049A12).u32(0x7C3E5A91).u32(0x2D6F4B08).bytes();
}
Bytes mapSize() { return Packet(0xF7, 0x42).u32(1).u8(1).u32(0x00049A12).bytes(); }
Bytes gamePing(std::uint32_t tick) { return Packet(0xF7, 0x01).u32(tick).bytes(); }
Bytes gamePong(std::uint32_t tick) { return Packet(0xF7, 0x46).u32(tick).bytes(); }
Bytes countdownStart() { return Packet(0xF7, 0x0A).bytes(); }
Bytes countdownEnd() { return Packet(0xF7, 0x0B).bytes(); }
Bytes ownLoaded() { return Packet(0xF7, 0x23).bytes(); }
Bytes playerLoaded(std::uint8_t id) { return Packet(0xF7, 0x08).u8(id).bytes(); }

/// Chat among players: 0x0F from the host, 0x28 from this machine to the
/// host. Lobby lines (flag 0x10) carry no target; in-game lines (flag 0x20)
/// go to all (0) or to the allies (1).
enum ChatTarget : std::uint32_t { kAll = 0, kAllies = 1, kLobby = 0xFFFFFFFF };

Bytes chat(std::uint8_t id, std::span<const std::uint8_t> to, std::uint8_t from, ChatTarget target,
           std::string_view message) {
  Packet packet(0xF7, id);
  packet.u8(static_cast<std::uint8_t>(to.size())).raw(to).u8(from);
  if (target == kLobby) {
    packet.u8(0x10);
  } else {
    packet.u8(0x20).u32(target);
  }
  return packet.text(message).bytes();
}

/// One action block of the host: each player's actions in turn.
Bytes actionBlock(const std::vector<std::pair<std::uint8_t, Bytes>>& players) {
  Packet packet(0xF7, 0x0C);
  packet.u16(static_cast<std::uint16_t>(kTick));
  if (players.empty()) {
    return packet.bytes();
  }
  packet.u16(0x3C5A);  // the host's checksum of the block
  for (const auto& [id, actions] : players) {
    packet.u8(id).u16(static_cast<std::uint16_t>(actions.size())).raw(actions);
  }
  return packet.bytes();
}
Bytes ownActions(const Bytes& actions) { return Packet(0xF7, 0x26).u32(0x1F2E3D4C).raw(actions).bytes(); }
Bytes keepAlive(std::uint32_t checksum) { return Packet(0xF7, 0x27).u8(1).u32(checksum).bytes(); }
Bytes playerLeft(std::uint8_t id, std::uint32_t reason) { return Packet(0xF7, 0x07).u8(id).u32(reason).bytes(); }
Bytes leaveRequest(std::uint32_t reason) { return Packet(0xF7, 0x21).u32(reason).bytes(); }

// ---- actions (version 1.26 layouts) ----------------------------------------------------------------------

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

void putDword(Bytes& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

/// Chooses the unit of a type (given by its four-character id) within the
/// selection: the game names the unit's type and object here.
Bytes subgroupAction(std::string_view type, std::uint32_t object) {
  Bytes out{0x19};
  putDword(out, objectIdValue(type));
  putDword(out, object);
  putDword(out, object);
  return out;
}

/// "dropitem" (0x000D0021) with a target and an item: handing `item` to
/// `target` - a shop buys it, a unit takes it.
Bytes giveItemAction(std::uint32_t target, std::uint32_t item) {
  Bytes out{0x13, 0x40, 0x00};
  for (const std::uint32_t value :
       {0x000D0021U, 0xFFFFFFFFU, 0xFFFFFFFFU, 0xC5A00000U, 0x45200000U, target, target, item, item}) {
    putDword(out, value);
  }
  return out;
}

Bytes selectUnits(std::uint32_t object) {
  const std::array<std::array<std::uint32_t, 2>, 1> units{{{object, object}}};
  return selectAction(1, units);
}

// ---- the frames ----------------------------------------------------------------------------------------

struct Endpoint {
  Ipv4 ip;
  std::uint16_t port;
  std::uint32_t next;  // the next sequence number it sends
  std::uint16_t ipId = 0x2000;
  bool owesAck = false;
  std::uint32_t ackDue = 0;
};

struct Connection {
  Endpoint local;
  Endpoint remote;
};

constexpr std::uint8_t kFin = 0x01;
constexpr std::uint8_t kSyn = 0x02;
constexpr std::uint8_t kPush = 0x08;
constexpr std::uint8_t kAck = 0x10;
constexpr std::uint32_t kDelayedAck = 40;  // ms

std::uint16_t checksum(std::span<const std::uint8_t> bytes, std::uint32_t sum = 0) {
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    sum += std::uint32_t{bytes[i]} << 8 | (i + 1 < bytes.size() ? bytes[i + 1] : 0U);
  }
  while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

/// Collects the frames in time order and lays them out as a pcap file.
class Recorder {
 public:
  void connect(Connection& c, std::uint32_t ms) {
    connections_.push_back(&c);
    segment(c, true, ms, kSyn, {});
    segment(c, false, ms + 38, kSyn | kAck, {});
    segment(c, true, ms + 38, kAck, {});
  }
  /// Data from this machine (`outgoing`) or to it, pushed at once.
  void data(Connection& c, bool outgoing, std::uint32_t ms, const Bytes& payload) {
    segment(c, outgoing, ms, kPush | kAck, payload);
  }
  /// This machine closes; the peer answers at once.
  void close(Connection& c, std::uint32_t ms) {
    segment(c, true, ms, kFin | kAck, {});
    segment(c, false, ms + 36, kFin | kAck, {});
    segment(c, true, ms + 36, kAck, {});
  }
  /// The ACKs still owed go out.
  void finish() { flushAcks(std::numeric_limits<std::uint32_t>::max()); }

  [[nodiscard]] Bytes file() const {
    Bytes out;
    const auto le32 = [&out](std::uint32_t value) { putDword(out, value); };
    le32(0xA1B2C3D4);
    out.insert(out.end(), {2, 0, 4, 0});  // version 2.4
    le32(0);                              // time zone
    le32(0);                              // accuracy
    le32(65535);                          // snapshot length
    le32(1);                              // Ethernet
    for (const auto& [ms, frame] : frames_) {
      le32(static_cast<std::uint32_t>(kFirstSecond + ms / 1000));
      le32((ms % 1000) * 1000 + 117);  // a few microseconds past the millisecond, as clocks do
      le32(static_cast<std::uint32_t>(frame.size()));
      le32(static_cast<std::uint32_t>(frame.size()));
      out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
  }

 private:
  void segment(Connection& c, bool outgoing, std::uint32_t ms, std::uint8_t flags, const Bytes& payload) {
    Endpoint& from = outgoing ? c.local : c.remote;
    Endpoint& to = outgoing ? c.remote : c.local;
    // The other side acks data and a FIN a little later, unless it
    // answers first (an answer carries the ACK).
    if ((flags & kAck) != 0) {
      from.owesAck = false;
    }
    flushAcks(ms);
    write(from, to, outgoing, ms, flags, payload);
    if (!payload.empty() || (flags & kFin) != 0) {
      to.owesAck = true;
      to.ackDue = ms + kDelayedAck;
    }
  }

  void write(Endpoint& from, const Endpoint& to, bool outgoing, std::uint32_t ms, std::uint8_t flags,
             const Bytes& payload) {
    if (!frames_.empty() && ms < frames_.back().first) {
      throw std::logic_error("demo capture: a step goes back in time at " + std::to_string(ms) + " ms");
    }
    watch::test::TcpHeaderFields tcp;
    tcp.sourcePort = from.port;
    tcp.destPort = to.port;
    tcp.seq = from.next;
    tcp.ack = (flags & kAck) != 0 ? to.next : 0;
    tcp.flags = flags;
    Bytes segmentBytes = watch::test::tcp(tcp, payload);
    // The TCP checksum over the pseudo header and the segment.
    Bytes pseudo(from.ip.begin(), from.ip.end());
    pseudo.insert(pseudo.end(), to.ip.begin(), to.ip.end());
    pseudo.insert(pseudo.end(), {0, 6});
    watch::test::put16(pseudo, static_cast<std::uint32_t>(segmentBytes.size()));
    pseudo.insert(pseudo.end(), segmentBytes.begin(), segmentBytes.end());
    const std::uint16_t tcpSum = checksum(pseudo);
    segmentBytes[16] = static_cast<std::uint8_t>(tcpSum >> 8);
    segmentBytes[17] = static_cast<std::uint8_t>(tcpSum);

    watch::test::IpHeaderFields ip;
    ip.source = from.ip;
    ip.dest = to.ip;
    ip.id = from.ipId++;
    Bytes packet = watch::test::ipv4(ip, segmentBytes);
    const std::uint16_t ipSum = checksum(std::span<const std::uint8_t>(packet).first(20));
    packet[10] = static_cast<std::uint8_t>(ipSum >> 8);
    packet[11] = static_cast<std::uint8_t>(ipSum);

    frames_.emplace_back(
        ms, watch::test::ethernet(packet, 0x0800, outgoing ? kOwnMac : kRouterMac, outgoing ? kRouterMac : kOwnMac));
    from.next += static_cast<std::uint32_t>(payload.size()) + ((flags & (kSyn | kFin)) != 0 ? 1U : 0U);
  }

  /// Writes the delayed ACKs due by `ms`, earliest first.
  void flushAcks(std::uint32_t ms) {
    for (;;) {
      Connection* owing = nullptr;
      bool local = false;
      std::uint32_t due = ms;
      for (Connection* c : connections_) {
        for (const bool side : {true, false}) {
          const Endpoint& e = side ? c->local : c->remote;
          if (e.owesAck && e.ackDue <= due && (owing == nullptr || e.ackDue < due)) {
            owing = c;
            local = side;
            due = e.ackDue;
          }
        }
      }
      if (owing == nullptr) return;
      Endpoint& from = local ? owing->local : owing->remote;
      from.owesAck = false;
      const std::uint32_t at = frames_.empty() ? due : std::max(due, frames_.back().first);
      write(from, local ? owing->remote : owing->local, local, at, kAck, {});
    }
  }

  std::vector<std::pair<std::uint32_t, Bytes>> frames_;
  std::vector<Connection*> connections_;
};

// ---- the evening, step by step ----------------------------------------------------------------------

/// The steps, each at its time in ms from the capture's start; run in time
/// order (steps of the same time in the order they were added).
class Timeline {
 public:
  void at(std::uint32_t ms, std::function<void(std::uint32_t)> step) { steps_.emplace(ms, std::move(step)); }
  void run() {
    for (auto& [ms, step] : steps_) step(ms);
  }

 private:
  std::multimap<std::uint32_t, std::function<void(std::uint32_t)>> steps_;
};

}  // namespace

std::vector<std::uint8_t> demoCaptureFile() {
  Recorder rec;
  Connection bnet{{kThisMachine, kBnetClientPort, 0x3A1C0000}, {kBattleNet, kServerPort, 0x91E40000}};
  Connection game{{kThisMachine, kGameClientPort, 0x3A2D0000}, {kGameHost, kServerPort, 0x7B550000}};
  Timeline steps;
  const auto sent = [&](Connection& c, std::uint32_t ms, Bytes payload) {
    steps.at(ms, [&rec, &c, payload = std::move(payload)](std::uint32_t t) { rec.data(c, true, t, payload); });
  };
  const auto received = [&](Connection& c, std::uint32_t ms, Bytes payload) {
    steps.at(ms, [&rec, &c, payload = std::move(payload)](std::uint32_t t) { rec.data(c, false, t, payload); });
  };

  // Battle.net: log-on, the channel, its chat and the game list.
  steps.at(0, [&](std::uint32_t t) { rec.connect(bnet, t); });
  sent(bnet, 40, {0x01});  // the protocol selector: Battle.net packets follow
  sent(bnet, 41, authInfo());
  received(bnet, 130, bnetPing(0x6A3F1C07));
  sent(bnet, 160, bnetPing(0x6A3F1C07));
  sent(bnet, 900, enterChatRequest());
  received(bnet, 960, enterChatAnswer());
  sent(bnet, 1000, joinChannel(0x01));
  received(bnet, 1070,
           concat({chatEvent(kChannelInfo, 0, kOwnName, kChannel), chatEvent(kShowUser, 31, kOwnName, "PX3W 0 0"),
                   chatEvent(kShowUser, 48, "Arthas", "PX3W 3 0"), chatEvent(kShowUser, 62, "Jaina", "3RAW 1 0")}));
  received(bnet, 4200, chatEvent(kUserJoins, 55, "Thrall", "PX3W"));
  received(bnet, 7800, chatEvent(kTalk, 48, "Arthas", "2v2 on Twisted Meadows, anyone?"));
  received(bnet, 11300, chatEvent(kTalk, 62, "Jaina", "count me in"));
  sent(bnet, 13000, gameListRequest());
  const std::array<ListedGame, 2> listed{{{kGameName, kGameHost, 40}, {"dota 6.83 -ap", Ipv4{10, 77, 3, 9}, 95}}};
  received(bnet, 13090, gameList(listed));
  received(bnet, 15400, chatEvent(kUserLeaves, 62, "Jaina", ""));

  // The game's lobby: this machine joins as player 3; Thrall comes last.
  SlotTable slots{{{kArthas, 100, 2, 0, 0, 0x41},
                   {kJaina, 100, 2, 1, 1, 0x41},
                   {kOwnId, 100, 2, 0, 2, 0x48},
                   {0, 255, 0, 1, 3, 0x60}}};
  const std::array<std::uint8_t, 2> lobbyOthers{kJaina, kOwnId};
  steps.at(17000, [&](std::uint32_t t) { rec.connect(game, t); });
  sent(game, 17050, joinRequest());
  sent(bnet, 17060, notifyJoin());
  received(game, 17140, slotInfoJoin(slots));
  received(game, 17141, playerInfo(kArthas, "Arthas", Ipv4{0, 0, 0, 0}));
  received(game, 17142, playerInfo(kJaina, "Jaina", kJainaAddress));
  received(game, 17143, mapCheck());
  sent(game, 17300, mapSize());
  for (const std::uint32_t ping : {19000U, 24000U, 29000U, 34000U}) {
    received(game, ping, gamePing(ping));
    sent(game, ping + 42, gamePong(ping));
  }
  received(game, 21000, chat(0x0F, lobbyOthers, kArthas, kLobby, "glhf, TM rules"));
  received(game, 26500, playerInfo(kThrall, "Thrall", kThrallAddress));
  slots[3] = {kThrall, 0, 2, 1, 3, 0x42};
  received(game, 26501, slotInfo(slots));
  slots[3].download = 100;
  received(game, 30200, slotInfo(slots));
  received(game, 36000, countdownStart());
  received(game, 41000, countdownEnd());
  received(game, 47200, playerLoaded(kArthas));
  received(game, 48800, playerLoaded(kJaina));
  sent(game, 50050, ownLoaded());
  received(game, 50100, playerLoaded(kOwnId));
  received(game, 52400, playerLoaded(kThrall));

  // The game: the host's action blocks every 250 ms, each answered by a
  // keep-alive; the blocks that carry actions are listed here by game time.
  constexpr std::uint32_t kShop = 0x0000A101;
  constexpr std::uint32_t kArchmage = 0x0000C301;
  constexpr std::uint32_t kTownHall = 0x0000E011;
  const std::map<std::uint32_t, std::vector<std::pair<std::uint8_t, Bytes>>> actions{
      {20000, {{kArthas, concat({selectUnits(kTownHall), abilityAction(0x0040, "hpea")})}}},
      {35000, {{kOwnId, concat({subgroupAction("ngme", kShop), giveItemAction(kShop, 0x0000B201)})}}},
      {70000, {{kJaina, concat({subgroupAction("Hamg", kArchmage), giveItemAction(kArchmage, 0x0000B305)})}}},
      {95000, {{kArthas, {0x01}}}},   // pause
      {101000, {{kArthas, {0x02}}}},  // resume
      {150000, {{kThrall, rightClickAction(-1024.0F, 2048.0F)}, {kArthas, rightClickAction(512.0F, -512.0F)}}},
  };
  for (std::uint32_t tick = 0; tick < kOwnLeave; tick += kTick) {
    const auto found = actions.find(tick);
    const auto block = found != actions.end() ? found->second : std::vector<std::pair<std::uint8_t, Bytes>>{};
    for (const auto& [id, bytes] : block) {
      if (id == kOwnId) sent(game, kGameStart + tick - 110, ownActions(bytes));
    }
    received(game, kGameStart + tick, actionBlock(block));
    sent(game, kGameStart + tick + 20, keepAlive(0x0A0B0C00U + tick));
  }
  const std::array<std::uint8_t, 3> othersOfMe{kArthas, kJaina, kThrall};
  const std::array<std::uint8_t, 3> othersOfJaina{kArthas, kOwnId, kThrall};
  const std::array<std::uint8_t, 3> othersOfThrall{kArthas, kJaina, kOwnId};
  const std::array<std::uint8_t, 1> myAlly{kArthas};
  const std::array<std::uint8_t, 1> me{kOwnId};
  sent(game, kGameStart + 4010, chat(0x28, othersOfMe, kOwnId, kAll, "gl hf"));
  received(game, kGameStart + 5130, chat(0x0F, othersOfJaina, kJaina, kAll, "hf"));
  received(game, kGameStart + 42130, chat(0x0F, me, kArthas, kAllies, "push mid with me"));
  sent(game, kGameStart + 48010, chat(0x28, myAlly, kOwnId, kAllies, "on my way"));
  received(game, kGameStart + 168130, chat(0x0F, othersOfThrall, kThrall, kAll, "gg"));
  received(game, kGameStart + 170130, playerLeft(kThrall, 0x07));  // lost
  received(game, kGameStart + 200130, chat(0x0F, me, kArthas, kAllies, "gg, let's go"));
  sent(game, kGameStart + kOwnLeave, leaveRequest(0x09));  // won
  steps.at(kGameStart + kOwnLeave + 300, [&](std::uint32_t t) { rec.close(game, t); });

  // Back in the channel.
  constexpr std::uint32_t kBack = kGameStart + kOwnLeave + 2000;
  sent(bnet, kBack, joinChannel(0x00));
  received(bnet, kBack + 70,
           concat({chatEvent(kChannelInfo, 0, kOwnName, kChannel), chatEvent(kShowUser, 31, kOwnName, "PX3W 0 0"),
                   chatEvent(kShowUser, 80, "Rexxar", "PX3W 5 0")}));
  received(bnet, kBack + 6400, chatEvent(kTalk, 80, "Rexxar", "gg? who won"));
  steps.at(kBack + 20000, [&](std::uint32_t t) { rec.close(bnet, t); });

  steps.run();
  rec.finish();
  return rec.file();
}

void saveDemoCapture(const std::filesystem::path& file) {
  const Bytes bytes = demoCaptureFile();
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    throw std::runtime_error("cannot write " + file.string());
  }
}

}  // namespace tessa::test
