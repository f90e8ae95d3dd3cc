// Battle.net packets from strangers, through the seven Battle.net decoders,
// with the settings' expressions taken from the input as well: no packet and
// no expression may crash, hang or trip a sanitizer, and the lists the
// packets fill stay within their bounds.
//
// Input: a flag byte (bit 0 the mode switch, bit 1 expressions follow), then
// when told three expressions each as a length byte and its bytes, then
// packets, each a selector byte (low bits: which decoder's id; bit 7: the
// packet is received), a 16-bit little-endian body length and the body.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "watcher/decoders/bnet_decoders.h"
#include "watcher/decoders/decoder_fixtures.h"

namespace {

using namespace tessa::watch;

constexpr std::array<std::uint8_t, 7> kIds{0x0E, 0x0C, 0x0F, 0x09, 0x15, 0x22, 0x1C};
/// Keeps one input's work bounded whatever it claims.
constexpr std::size_t kMaxPackets = 2'000;

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  [[nodiscard]] bool empty() const noexcept { return at_ >= size_; }
  std::uint8_t byte() noexcept { return at_ < size_ ? data_[at_++] : 0; }
  std::string_view bytes(std::size_t wanted) noexcept {
    const std::size_t take = wanted < size_ - at_ ? wanted : size_ - at_;
    const std::string_view out(reinterpret_cast<const char*>(data_ + at_), take);
    at_ += take;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input(data, size);
  TLoopDispatcher dispatcher;
  TWatcherFramework framework{dispatcher, nullptr};
  TMcpEnv& env = framework.env();
  framework.install(std::make_unique<TPlugBnetChatCommand>());
  framework.install(std::make_unique<TPlugBnetJoinChannel>());
  framework.install(std::make_unique<TPlugBnetChatEvent>());
  framework.install(std::make_unique<TPlugBnetGameLister>());
  framework.install(std::make_unique<TPlugBnetIdentifier>(
      TRealmLookup([](std::string_view address) { return std::string(address.substr(0, 3)); })));
  framework.install(std::make_unique<TPlugBnetJoinGame>());
  framework.install(std::make_unique<TPlugBnetHostGame>());

  const std::uint8_t flags = input.byte();
  env.modeActivated = (flags & 1) != 0;
  env.usersList.lines = {"HostBot", ""};
  if ((flags & 2) != 0) {
    for (const auto& [group, name] :
         {std::pair{"mcpsChatEvent", "RegExprGn"}, std::pair{"mcpsGameEvent", "RegExprGnPos"},
          std::pair{"mcpsGameEvent", "RegExprGnNeg"}}) {
      const std::size_t length = input.byte();
      env.element(group, name).setText(input.bytes(length));
    }
  }

  const auto local = std::make_shared<tessa::watch::test::FakeSide>("192.168.1.2", 50000);
  const auto server = std::make_shared<tessa::watch::test::FakeSide>("10.0.0.1", 6112);
  std::size_t packets = 0;
  while (!input.empty() && packets++ < kMaxPackets) {
    const std::uint8_t selector = input.byte();
    std::size_t length = input.byte();
    length |= std::size_t{input.byte()} << 8;
    const std::string_view body = input.bytes(length);
    TpacketData packet;
    const auto total = static_cast<std::uint16_t>((body.size() + 4) & 0xFFFF);
    packet.data = {0xFF, kIds[selector % kIds.size()], static_cast<std::uint8_t>(total & 0xFF),
                   static_cast<std::uint8_t>(total >> 8)};
    packet.data.insert(packet.data.end(), body.begin(), body.end());
    const bool received = (selector & 0x80) != 0;
    packet.direction = received ? kDirectionReceived : kDirectionSent;
    packet.connection = received ? server : local;
    // Some packets come without a known connection, as from a loader.
    if ((selector & 0x40) == 0) {
      packet.peer = received ? local : server;
    }
    const auto lock = env.lockState();
    framework.analyzer().dispatch(packet);
  }
  if (env.friendList.lines.size() > TTextLines::kMaxLines || env.gameList().count() > TGameList::kCap + 1) {
    std::abort();
  }
  return 0;
}
