// Records and a stand-in connection tracker for the capture-file tests.
#ifndef TESSA_TESTS_WATCHER_RECORDING_RECORDING_FIXTURES_H
#define TESSA_TESTS_WATCHER_RECORDING_RECORDING_FIXTURES_H

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "watcher/framework/plug_base.h"

namespace tessa::watch::test {

inline constexpr std::uint16_t kPush = 0x08;
inline constexpr std::uint16_t kTcpAck = 0x10;

/// A TCP record between 10.0.0.1:6112 and 192.168.0.7:50000 carrying
/// `payload` (dataLength matches it).
inline TPacketInfo tcpRecord(std::vector<std::uint8_t> payload, std::uint16_t flags = kPush | kTcpAck,
                             bool outgoing = false) {
  TPacketInfo record;
  record.frameLength = static_cast<std::int32_t>(54 + payload.size());
  record.etherType = 0x0800;
  record.etherSource = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  record.etherDest = {0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB};
  record.ipSource = 0x0100000A;  // 10.0.0.1
  record.ipDest = 0x0700A8C0;    // 192.168.0.7
  record.portSource = outgoing ? 50000 : 6112;
  record.portDest = outgoing ? 6112 : 50000;
  record.protocol = 6;
  record.tcpFlags = flags;
  record.outgoing = outgoing;
  record.dataLength = static_cast<std::int32_t>(payload.size());
  record.data = std::move(payload);
  record.captureTime = TDateTime::fromLocal(2009, 6, 15, 13, 45, 30, 250);
  record.tcpHeader = {0xE0171318, 0x01000000, 0x02000000, 0x00401850, 0};
  record.ipHeader = {0x28000045, 0x00400000, 0x00000680, 0x0100000A, 0x0700A8C0};
  return record;
}

/// A protocol packet: class byte, id, 16-bit length counting the header,
/// then `body`.
inline std::vector<std::uint8_t> protocolPacket(std::uint8_t classByte, std::uint8_t id,
                                                const std::vector<std::uint8_t>& body = {}) {
  const auto length = static_cast<std::uint16_t>(body.size() + 4);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(length);
  bytes.push_back(classByte);
  bytes.push_back(id);
  bytes.push_back(static_cast<std::uint8_t>(length & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(length >> 8));
  // One by one: GCC 12 mistakes a block copy of an empty body for a write
  // past the header.
  for (const std::uint8_t byte : body) {
    bytes.push_back(byte);
  }
  return bytes;
}

inline std::vector<std::uint8_t> joined(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> all;
  for (const auto& part : parts) {
    for (const std::uint8_t byte : part) {
      all.push_back(byte);
    }
  }
  return all;
}

/// Every field of a record in one text, for comparisons that show what
/// differs.
inline std::string describeRecord(const TPacketInfo& r) {
  std::ostringstream out;
  auto bytes = [&](const auto& container) {
    out << '[';
    for (const auto b : container) {
      out << ' ' << static_cast<unsigned>(b);
    }
    out << " ]";
  };
  out << "frame=" << r.frameLength << " type=" << r.etherType << " src=";
  bytes(r.etherSource);
  out << " dst=";
  bytes(r.etherDest);
  out << " ip=" << r.ipSource << "->" << r.ipDest << " ports=" << r.portSource << "->" << r.portDest
      << " proto=" << unsigned{r.protocol} << " flags=" << r.tcpFlags << " out=" << r.outgoing
      << " icmp=" << unsigned{r.icmpType} << " len=" << r.dataLength << " data=";
  bytes(r.data);
  out << " time=" << r.captureTime.ms << " tcp=";
  bytes(r.tcpHeader);
  out << " ip=";
  bytes(r.ipHeader);
  return out.str();
}

/// Stands in for the connection tracker: keeps the payloads it is given and,
/// at a push flag, cuts the whole protocol packets (class byte 0xF7 or 0xFF,
/// 16-bit length) from the front of what it kept.
class CuttingLink final : public TPlugPacketCapturer {
 public:
  [[nodiscard]] std::string_view className() const override { return "CuttingLink"; }
  [[nodiscard]] std::string pluginName() override { return "Cutter"; }

  std::optional<TPacketDatalist> processCaptured(const TPacketInfo& packet) override {
    ++seen;
    kept_.insert(kept_.end(), packet.data.begin(), packet.data.end());
    TPacketDatalist cut;
    if ((packet.tcpFlags & kPush) == 0) {
      return cut;
    }
    std::size_t at = 0;
    while (kept_.size() - at >= 4 && (kept_[at] == 0xF7 || kept_[at] == 0xFF)) {
      const std::size_t length = kept_[at + 2] | (static_cast<std::size_t>(kept_[at + 3]) << 8);
      if (length < 4 || length > kept_.size() - at) {
        break;
      }
      TpacketData one;
      one.data.assign(kept_.begin() + static_cast<std::ptrdiff_t>(at),
                      kept_.begin() + static_cast<std::ptrdiff_t>(at + length));
      one.direction = packet.outgoing ? kDirectionSent : kDirectionReceived;
      one.captureTime = packet.captureTime;
      cut.push_back(std::move(one));
      at += length;
    }
    kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(at));
    return cut;
  }

  int seen = 0;

 private:
  std::vector<std::uint8_t> kept_;
};

}  // namespace tessa::watch::test

#endif  // TESSA_TESTS_WATCHER_RECORDING_RECORDING_FIXTURES_H
