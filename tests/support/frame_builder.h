// Hand-built link-layer frames for the capture tests and the demo capture:
// each layer is made on its own and wrapped by the one below, so that a test
// can break exactly one field.
#ifndef TESSA_TESTS_SUPPORT_FRAME_BUILDER_H
#define TESSA_TESTS_SUPPORT_FRAME_BUILDER_H

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tessa::watch::test {

using Bytes = std::vector<std::uint8_t>;
using Mac = std::array<std::uint8_t, 6>;

inline constexpr Mac kMacA{0x02, 0x00, 0x00, 0x00, 0x00, 0x0A};
inline constexpr Mac kMacB{0x02, 0x00, 0x00, 0x00, 0x00, 0x0B};

inline Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline void put16(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

inline void put32(Bytes& out, std::uint32_t value) {
  put16(out, value >> 16);
  put16(out, value & 0xFFFF);
}

inline Bytes join(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

struct TcpHeaderFields {
  std::uint16_t sourcePort = 50000;
  std::uint16_t destPort = 6112;
  std::uint32_t seq = 0x01020304;
  std::uint32_t ack = 0x05060708;
  std::uint8_t flags = 0x18;  // PSH ACK
  std::uint8_t offsetWords = 5;
  /// Option bytes actually written (NOPs); by default what the offset says.
  std::optional<std::size_t> optionBytes;
};

inline Bytes tcp(const TcpHeaderFields& fields, const Bytes& payload) {
  Bytes out;
  put16(out, fields.sourcePort);
  put16(out, fields.destPort);
  put32(out, fields.seq);
  put32(out, fields.ack);
  out.push_back(static_cast<std::uint8_t>(fields.offsetWords << 4));
  out.push_back(fields.flags);
  put16(out, 0xFFFF);  // window
  put16(out, 0);       // checksum
  put16(out, 0);       // urgent
  const std::size_t options =
      fields.optionBytes.value_or(fields.offsetWords > 5 ? (fields.offsetWords - 5u) * 4u : 0u);
  out.insert(out.end(), options, 0x01);
  return join(out, payload);
}

inline Bytes udp(std::uint16_t sourcePort, std::uint16_t destPort, const Bytes& payload) {
  Bytes out;
  put16(out, sourcePort);
  put16(out, destPort);
  put16(out, static_cast<std::uint32_t>(8 + payload.size()));
  put16(out, 0);
  return join(out, payload);
}

struct IpHeaderFields {
  std::array<std::uint8_t, 4> source{192, 168, 1, 2};
  std::array<std::uint8_t, 4> dest{10, 0, 0, 1};
  std::uint8_t protocol = 6;
  std::uint8_t version = 4;
  std::uint8_t headerWords = 5;
  /// Option bytes actually written; by default what the header length says.
  std::optional<std::size_t> optionBytes;
  /// The total length field; by default the true length.
  std::optional<std::uint16_t> totalLength;
  std::uint16_t fragment = 0x4000;  // don't fragment, offset 0
  std::uint16_t id = 0x1234;
};

inline Bytes ipv4(const IpHeaderFields& fields, const Bytes& transport) {
  const std::size_t options =
      fields.optionBytes.value_or(fields.headerWords > 5 ? (fields.headerWords - 5u) * 4u : 0u);
  Bytes out;
  out.push_back(static_cast<std::uint8_t>((fields.version << 4) | (fields.headerWords & 0x0F)));
  out.push_back(0);
  put16(out, fields.totalLength.value_or(static_cast<std::uint16_t>(20 + options + transport.size())));
  put16(out, fields.id);
  put16(out, fields.fragment);
  out.push_back(64);  // time to live
  out.push_back(fields.protocol);
  put16(out, 0);  // checksum
  out.insert(out.end(), fields.source.begin(), fields.source.end());
  out.insert(out.end(), fields.dest.begin(), fields.dest.end());
  out.insert(out.end(), options, 0x01);
  return join(out, transport);
}

/// Ethernet II; each entry of `vlanTags` adds one 802.1Q tag of that id.
inline Bytes ethernet(const Bytes& payload, std::uint16_t etherType = 0x0800, const Mac& source = kMacA,
                      const Mac& dest = kMacB, const std::vector<std::uint16_t>& vlanTags = {}) {
  Bytes out(dest.begin(), dest.end());
  out.insert(out.end(), source.begin(), source.end());
  for (const std::uint16_t tag : vlanTags) {
    put16(out, 0x8100);
    put16(out, tag);
  }
  put16(out, etherType);
  return join(out, payload);
}

/// Linux cooked header: packet type (4 = sent by this machine).
inline Bytes sll(const Bytes& payload, std::uint16_t packetType, std::uint16_t etherType = 0x0800,
                 const Mac& source = kMacA) {
  Bytes out;
  put16(out, packetType);
  put16(out, 1);  // ARPHRD_ETHER
  put16(out, 6);
  out.insert(out.end(), source.begin(), source.end());
  out.insert(out.end(), 2, 0);
  put16(out, etherType);
  return join(out, payload);
}

inline Bytes sll2(const Bytes& payload, std::uint8_t packetType, std::uint16_t etherType = 0x0800,
                  const Mac& source = kMacA) {
  Bytes out;
  put16(out, etherType);
  put16(out, 0);  // reserved
  put32(out, 2);  // interface index
  put16(out, 1);  // ARPHRD_ETHER
  out.push_back(packetType);
  out.push_back(6);
  out.insert(out.end(), source.begin(), source.end());
  out.insert(out.end(), 2, 0);
  return join(out, payload);
}

/// BSD loopback header: the address family in little- or big-endian order.
inline Bytes nullLink(const Bytes& payload, std::uint32_t family, bool bigEndian) {
  Bytes out;
  if (bigEndian) {
    put32(out, family);
  } else {
    for (int i = 0; i < 4; ++i) {
      out.push_back(static_cast<std::uint8_t>(family >> (8 * i)));
    }
  }
  return join(out, payload);
}

}  // namespace tessa::watch::test

#endif  // TESSA_TESTS_SUPPORT_FRAME_BUILDER_H
