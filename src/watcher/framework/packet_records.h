// The records that travel down the capture chain: a captured packet as the
// capture sources hand it over, one side of a TCP connection as decoders see
// it, and the protocol packets cut from a connection's stream.
#ifndef TESSA_WATCHER_FRAMEWORK_PACKET_RECORDS_H
#define TESSA_WATCHER_FRAMEWORK_PACKET_RECORDS_H

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "watcher/model/date_time.h"

namespace tessa::watch {

/// TPacketInfo::etherType of IPv4.
inline constexpr std::uint16_t kEtherTypeIpv4 = 0x0800;

/// IP protocol numbers (TPacketInfo::protocol).
inline constexpr std::uint8_t kProtocolIcmp = 1;
inline constexpr std::uint8_t kProtocolTcp = 6;
inline constexpr std::uint8_t kProtocolUdp = 17;

/// Bits of TPacketInfo::tcpFlags.
inline constexpr std::uint16_t kTcpFin = 0x01;
inline constexpr std::uint16_t kTcpSyn = 0x02;
inline constexpr std::uint16_t kTcpRst = 0x04;
inline constexpr std::uint16_t kTcpPush = 0x08;
inline constexpr std::uint16_t kTcpAck = 0x10;

/// One captured packet (a plain value record).
struct TPacketInfo {
  std::int32_t frameLength = 0;
  std::uint16_t etherType = 0;
  std::array<std::uint8_t, 6> etherSource{};
  std::array<std::uint8_t, 6> etherDest{};
  std::uint32_t ipSource = 0;  // network byte order
  std::uint32_t ipDest = 0;    // network byte order
  std::int32_t portSource = 0;
  std::int32_t portDest = 0;
  std::uint8_t protocol = 0;
  std::uint16_t tcpFlags = 0;
  bool outgoing = false;
  std::uint8_t icmpType = 0;
  std::int32_t dataLength = 0;
  std::vector<std::uint8_t> data;
  TDateTime captureTime;
  std::array<std::uint32_t, 5> tcpHeader{};
  std::array<std::uint32_t, 5> ipHeader{};

  friend bool operator==(const TPacketInfo&, const TPacketInfo&) = default;
};

/// One side of a connection, as the decoders see it.
class TConInformation {
 public:
  virtual ~TConInformation() = default;
  [[nodiscard]] virtual std::int64_t idleTime() = 0;
  [[nodiscard]] virtual std::string getName() = 0;
  [[nodiscard]] virtual std::string getAddress() = 0;
  [[nodiscard]] virtual std::string getIp() = 0;
  [[nodiscard]] virtual std::uint16_t getPort() = 0;
  virtual void setName(const std::string& name) = 0;
  [[nodiscard]] virtual std::string getDelay() = 0;
  virtual void setPlayerId(std::int32_t id) = 0;
  [[nodiscard]] virtual std::int32_t getPlayerId() = 0;
  [[nodiscard]] virtual bool getMark() = 0;
  virtual void setPingTime(TDateTime time) = 0;
  [[nodiscard]] virtual TDateTime getPingTime() = 0;
};

/// Packets received by this machine and sent by it.
inline constexpr std::uint8_t kDirectionReceived = 1;
inline constexpr std::uint8_t kDirectionSent = 2;

/// One protocol packet, header included.
struct TpacketData {
  std::vector<std::uint8_t> data;
  std::uint8_t direction = kDirectionReceived;
  TDateTime captureTime;
  // The sending side. Shared: a packet kept in a list (the capture-file
  // loader keeps them) outlives the connection tracker forgetting its
  // connection, and the side must stay valid for as long as the packet.
  std::shared_ptr<TConInformation> connection;
  // The other side of the same connection (none when unknown): for a packet
  // this machine sends, the server or peer it goes to.
  std::shared_ptr<TConInformation> peer;
};

using TPacketDatalist = std::vector<TpacketData>;

/// The party at the other end of the packet's connection: the sender of a
/// received packet, the addressee of a sent one (none when unknown). The
/// decoders keep what they learn of a peer (its name, player id, ping time)
/// on this side, so a ping sent to a player and its reply, or a join request
/// and the slot table answering it, meet on one object.
[[nodiscard]] inline TConInformation* otherParty(const TpacketData& packet) noexcept {
  return packet.direction == kDirectionSent ? packet.peer.get() : packet.connection.get();
}

/// An IPv4 address held in network order (as in TPacketInfo) as
/// "%d.%d.%d.%d", first octet first.
[[nodiscard]] std::string dottedAddress(std::uint32_t networkOrder);

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_FRAMEWORK_PACKET_RECORDS_H
