// Protocol packets from strangers, straight into the decoders. The input is
// a run of packets, each one byte whose lowest bit says sent (1) or received
// (0), then the packet, cut by its own length field (a length that does not
// fit takes the rest). All of them change one environment in turn, so lobbies,
// slot tables, game starts, chat, leaves and action blocks follow each other
// in any order the fuzzer likes. No input may crash, hang or trip a
// sanitizer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "foundation/log.h"
#include "watcher/decoders/decoder_set.h"
#include "watcher/framework/event_chain.h"
#include "watcher/framework/watcher_framework.h"

namespace {

using namespace tessa::watch;

/// One side of the fuzzed connection: keeps what the decoders store on it.
class FuzzSide final : public TConInformation {
 public:
  FuzzSide(std::string ip, std::uint16_t port) : ip_(std::move(ip)), port_(port) {}
  std::int64_t idleTime() override { return 0; }
  std::string getName() override { return name_; }
  std::string getAddress() override { return ip_ + ":" + std::to_string(port_); }
  std::string getIp() override { return ip_; }
  std::uint16_t getPort() override { return port_; }
  void setName(const std::string& name) override { name_ = name; }
  std::string getDelay() override { return "42"; }
  void setPlayerId(std::int32_t id) override { playerId_ = id; }
  std::int32_t getPlayerId() override { return playerId_; }
  bool getMark() override { return false; }
  void setPingTime(TDateTime time) override { pingTime_ = time; }
  TDateTime getPingTime() override { return pingTime_; }

 private:
  std::string ip_;
  std::uint16_t port_;
  std::string name_;
  std::int32_t playerId_ = 0;
  TDateTime pingTime_;
};

/// Keeps one input's work bounded whatever it holds.
constexpr std::size_t kMaxPackets = 4'000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> rest(data, size);

  TLoopDispatcher dispatcher;
  TWatcherFramework framework{dispatcher, nullptr};
  installDecoders(framework, nullptr);
  const auto local = std::make_shared<FuzzSide>("192.168.1.2", 50000);
  const auto remote = std::make_shared<FuzzSide>("10.0.0.1", 6112);

  const TDateTime start = TDateTime::fromLocal(2009, 6, 15, 13, 45, 30, 250);
  TpacketData packet;
  std::size_t count = 0;
  while (rest.size() > 1 && count < kMaxPackets) {
    const bool sent = (rest[0] & 1) != 0;
    rest = rest.subspan(1);
    std::size_t length = rest.size();
    if (rest.size() >= 4) {
      const std::size_t claimed = rest[2] | (static_cast<std::size_t>(rest[3]) << 8);
      if (claimed >= 4 && claimed <= rest.size()) length = claimed;
    }
    packet.data.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(length));
    packet.direction = sent ? kDirectionSent : kDirectionReceived;
    packet.connection = sent ? local : remote;
    // 37 ms apart: the duplicate-chat window and load times see both sides.
    packet.captureTime = TDateTime{start.ms + static_cast<std::int64_t>(count) * 37};
    framework.analyzer().dispatch(packet);
    rest = rest.subspan(length);
    ++count;
  }
  dispatcher.runPending();
  // The memory log would otherwise grow from one input to the next.
  tessa::clearlog();
  return 0;
}
