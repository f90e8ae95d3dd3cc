// A connection side the decoder tests hand with a packet, and a packet
// builder for the bodies the decoders read.
#ifndef TESSA_TESTS_WATCHER_DECODERS_DECODER_FIXTURES_H
#define TESSA_TESTS_WATCHER_DECODERS_DECODER_FIXTURES_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "watcher/framework/packet_records.h"
#include "watcher/watcher_fixtures.h"

namespace tessa::watch::test {

/// A sending side whose every value a test can set and read back.
class FakeSide final : public TConInformation {
 public:
  FakeSide(std::string ip = "10.0.0.2", std::uint16_t port = 6112) : ip_(std::move(ip)), port_(port) {}
  std::int64_t idleTime() override { return 0; }
  std::string getName() override { return name; }
  std::string getAddress() override { return ip_ + ":" + std::to_string(port_); }
  std::string getIp() override { return ip_; }
  std::uint16_t getPort() override { return port_; }
  void setName(const std::string& value) override { name = value; }
  std::string getDelay() override { return delay; }
  void setPlayerId(std::int32_t id) override { playerId = id; }
  std::int32_t getPlayerId() override { return playerId; }
  bool getMark() override { return false; }
  void setPingTime(TDateTime time) override { pingTime = time; }
  TDateTime getPingTime() override { return pingTime; }

  std::string name;
  std::string delay;
  std::int32_t playerId = 0;
  TDateTime pingTime;

 private:
  std::string ip_;
  std::uint16_t port_;
};

/// Builds a packet body field by field.
class Body {
 public:
  Body& u8(std::uint8_t v) { bytes_.push_back(v); return *this; }
  Body& u16(std::uint16_t v) { appendU16(bytes_, v); return *this; }
  Body& u32(std::uint32_t v) { appendU32(bytes_, v); return *this; }
  /// A zero-terminated text.
  Body& text(std::string_view v) { appendText(bytes_, v); return *this; }
  Body& raw(const std::vector<std::uint8_t>& v) { bytes_.insert(bytes_.end(), v.begin(), v.end()); return *this; }
  /// An address record: family 2, port in network order, IPv4, 8 zero bytes.
  Body& address(std::uint16_t port, std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    u16(2);
    bytes_.push_back(static_cast<std::uint8_t>(port >> 8));
    bytes_.push_back(static_cast<std::uint8_t>(port & 0xFF));
    bytes_.insert(bytes_.end(), {a, b, c, d, 0, 0, 0, 0, 0, 0, 0, 0});
    return *this;
  }
  [[nodiscard]] const std::vector<std::uint8_t>& bytes() const noexcept { return bytes_; }

  /// The whole packet, header included, sent by `side`.
  [[nodiscard]] TpacketData packet(std::uint8_t classByte, std::uint8_t id, std::uint8_t direction,
                                   std::shared_ptr<TConInformation> side, TDateTime time = {}) const {
    TpacketData made = framed(classByte, id, bytes_, direction);
    made.connection = std::move(side);
    made.captureTime = time;
    return made;
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace tessa::watch::test

#endif  // TESSA_TESTS_WATCHER_DECODERS_DECODER_FIXTURES_H
