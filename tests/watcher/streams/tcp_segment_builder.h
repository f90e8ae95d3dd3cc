// Captured TCP segments for the stream tests and the stream benchmark: one
// connection between this machine and a peer, each direction with its own
// sequence numbers and a capture clock.
#ifndef TESSA_TESTS_WATCHER_STREAMS_TCP_SEGMENT_BUILDER_H
#define TESSA_TESTS_WATCHER_STREAMS_TCP_SEGMENT_BUILDER_H

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <vector>

#include "watcher/framework/packet_records.h"
#include "watcher/streams/tcp_connections.h"

namespace tessa::watch::test {

inline constexpr std::uint16_t kPushAck = kTcpPush | kTcpAck;

/// An IPv4 address as a capture record holds it (wire order).
inline std::uint32_t ipv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  const std::uint8_t bytes[4] = {a, b, c, d};
  std::uint32_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

/// A number as its four wire bytes stored in a word.
inline std::uint32_t wireWord(std::uint32_t value) {
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                                 static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  std::uint32_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

/// A protocol packet: class, id, the 16-bit length of the whole, the body.
inline std::vector<std::uint8_t> protocolPacket(std::uint8_t classByte, std::uint8_t id,
                                                std::initializer_list<std::uint8_t> body = {}) {
  const auto length = static_cast<std::uint16_t>(body.size() + 4);
  std::vector<std::uint8_t> bytes = {classByte, id, static_cast<std::uint8_t>(length & 0xFF),
                                     static_cast<std::uint8_t>(length >> 8)};
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

inline std::vector<std::uint8_t> joined(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> all;
  for (const auto& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

struct Endpoint {
  std::uint32_t ip = 0;
  std::uint16_t port = 0;
};

/// One TCP segment as a capture source records it.
inline TPacketInfo tcpSegment(bool outgoing, Endpoint from, Endpoint to, std::uint32_t seq, std::uint16_t flags,
                              std::span<const std::uint8_t> payload, std::int64_t timeMs) {
  TPacketInfo packet;
  packet.etherType = 0x0800;
  packet.protocol = kProtocolTcp;
  packet.ipSource = from.ip;
  packet.ipDest = to.ip;
  packet.portSource = from.port;
  packet.portDest = to.port;
  packet.outgoing = outgoing;
  packet.tcpFlags = static_cast<std::uint16_t>(0x5000 | flags);  // header length 20 in the high bits
  packet.data.assign(payload.begin(), payload.end());
  packet.dataLength = static_cast<std::int32_t>(payload.size());
  packet.frameLength = static_cast<std::int32_t>(54 + payload.size());
  packet.captureTime = TDateTime{timeMs};
  packet.tcpHeader[0] = wireWord((std::uint32_t{from.port} << 16) | to.port);
  packet.tcpHeader[1] = wireWord(seq);
  return packet;
}

/// One connection; send() and receive() go on from where each direction
/// stopped, at() builds any segment without moving anything.
struct Flow {
  Endpoint local{ipv4(192, 168, 1, 20), 50123};
  Endpoint remote{ipv4(10, 1, 2, 3), 6112};
  std::uint32_t localSeq = 1000;
  std::uint32_t remoteSeq = 900000;
  std::int64_t now = 1'700'000'000'000;

  TPacketInfo send(std::span<const std::uint8_t> payload, std::uint16_t flags = kPushAck) {
    return next(true, payload, flags);
  }
  TPacketInfo receive(std::span<const std::uint8_t> payload, std::uint16_t flags = kPushAck) {
    return next(false, payload, flags);
  }
  TPacketInfo send(std::initializer_list<std::uint8_t> payload, std::uint16_t flags = kPushAck) {
    const std::vector<std::uint8_t> bytes(payload);
    return next(true, bytes, flags);
  }
  TPacketInfo receive(std::initializer_list<std::uint8_t> payload, std::uint16_t flags = kPushAck) {
    const std::vector<std::uint8_t> bytes(payload);
    return next(false, bytes, flags);
  }
  /// A segment of either direction at an explicit sequence number.
  [[nodiscard]] TPacketInfo at(bool outgoing, std::uint32_t seq, std::uint16_t flags,
                               std::span<const std::uint8_t> payload) const {
    return outgoing ? tcpSegment(true, local, remote, seq, flags, payload, now)
                    : tcpSegment(false, remote, local, seq, flags, payload, now);
  }

 private:
  TPacketInfo next(bool outgoing, std::span<const std::uint8_t> payload, std::uint16_t flags) {
    std::uint32_t& seq = outgoing ? localSeq : remoteSeq;
    TPacketInfo packet = at(outgoing, seq, flags, payload);
    seq += static_cast<std::uint32_t>(payload.size());
    if ((flags & (kTcpSyn | kTcpFin)) != 0) {
      ++seq;
    }
    return packet;
  }
};

}  // namespace tessa::watch::test

#endif  // TESSA_TESTS_WATCHER_STREAMS_TCP_SEGMENT_BUILDER_H
