// Live capture through the whole chain, on the loopback device only: two
// sockets on 127.0.0.1 exchange protocol packets, the libpcap source hands
// every captured segment to the framework on its reading thread, and the
// decoders must see exactly the packets that were sent, whole, in order and
// with the side that sent them, however the sends cut them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/scratch.h"
#include "watcher/capture/capture_chain.h"
#include "watcher/capture/loopback_pair.h"
#include "watcher/capture/pcap_source.h"
#include "watcher/capture/system_sources.h"
#include "watcher/framework/event_chain.h"

namespace tessa::watch {
namespace {

using Bytes = std::vector<std::uint8_t>;

/// Takes every packet and keeps its bytes and the port of the side it is
/// handed with (the connection's other party). Runs on the reading thread;
/// the test thread waits on it.
class KeepingDecoder final : public TPlugPacket {
 public:
  KeepingDecoder() : TPlugPacket(0, 0, "BBWT", 3) {}
  [[nodiscard]] std::string_view className() const override { return "KeepingDecoder"; }
  [[nodiscard]] std::string pluginName() override { return "Keeping decoder."; }
  bool matches(const TpacketData& packet) override { return enabled() && packet.data.size() >= 4; }
  void process(TConInformation* party) override {
    const std::uint32_t length = field(2).number();
    const std::string head{static_cast<char>(field(0).number()), static_cast<char>(field(1).number()),
                           static_cast<char>(length & 0xFF), static_cast<char>(length >> 8)};
    const std::string whole = head + field(3).text();
    Bytes bytes(whole.begin(), whole.end());
    std::lock_guard lock{mutex_};
    seen_.push_back({std::move(bytes), party != nullptr ? party->getPort() : std::uint16_t{0}});
    changed_.notify_all();
  }

  struct Seen {
    Bytes bytes;
    std::uint16_t partyPort;
    friend bool operator==(const Seen&, const Seen&) = default;
  };

  bool waitForCount(std::size_t count) {
    std::unique_lock lock{mutex_};
    return changed_.wait_for(lock, std::chrono::seconds{10}, [&] { return seen_.size() >= count; });
  }
  std::vector<Seen> seen() {
    std::lock_guard lock{mutex_};
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Seen> seen_;
};

Bytes packet(std::uint8_t classByte, std::uint8_t id, std::string_view body) {
  const auto length = static_cast<std::uint16_t>(4 + body.size());
  const std::string whole = std::string{static_cast<char>(classByte), static_cast<char>(id),
                                        static_cast<char>(length & 0xFF), static_cast<char>(length >> 8)} +
                            std::string(body);
  return {whole.begin(), whole.end()};
}

std::string text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

/// Two sockets talking on 127.0.0.1 and a framework with the capture chain
/// and a decoder that keeps every packet.
class LiveCaptureChain : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pair.open()); }

  test::LoopbackPair pair;
  TLoopDispatcher dispatcher;
  TWatcherFramework framework{dispatcher, nullptr};
  TCaptureChain chain = installCaptureChain(framework);
  KeepingDecoder& decoder = framework.install(std::make_unique<KeepingDecoder>(), kRegisterAsDefault);
};

TEST_F(LiveCaptureChain, CutsExactlyThePacketsSentOnTheLoopbackDevice) {

  TPcapSource source;
  TCaptureOptions options;
  options.adapter = "lo";
  options.localAddress = "127.0.0.1";
  const bool started = source.start(options, [&](const TPacketInfo& record) {
    const bool ours = (record.portSource == pair.clientPort && record.portDest == pair.serverPort) ||
                      (record.portSource == pair.serverPort && record.portDest == pair.clientPort);
    if (ours) framework.processCaptured(record);
  });
  if (!started) GTEST_SKIP() << "cannot capture on the loopback device here: " << source.lastError();

  const Bytes join = packet(0xF7, 0x1E, "join request");
  const Bytes chat = packet(0xF7, 0x28, "chat text");
  const Bytes action = packet(0xF7, 0x26, "an action block");
  const Bytes ping = packet(0xFF, 0x25, "ping");
  const Bytes info = packet(0xF7, 0x06, "player info from the host");
  // One send, one packet; two packets in one send; one packet cut over two
  // sends (each pushed), whose second half the tracker must wait for.
  ASSERT_TRUE(test::sendAll(pair.client.get(), text(join)));
  ASSERT_EQ(test::receiveSome(pair.server->get(), join.size()).size(), join.size());
  ASSERT_TRUE(test::sendAll(pair.client.get(), text(chat) + text(action)));
  ASSERT_EQ(test::receiveSome(pair.server->get(), chat.size() + action.size()).size(), chat.size() + action.size());
  ASSERT_TRUE(decoder.waitForCount(3));
  ASSERT_TRUE(test::sendAll(pair.server->get(), text(info).substr(0, 7)));
  ASSERT_EQ(test::receiveSome(pair.client.get(), 7).size(), 7U);
  ASSERT_TRUE(test::sendAll(pair.server->get(), text(info).substr(7)));
  ASSERT_EQ(test::receiveSome(pair.client.get(), info.size() - 7).size(), info.size() - 7);
  ASSERT_TRUE(test::sendAll(pair.server->get(), text(ping)));
  ASSERT_EQ(test::receiveSome(pair.client.get(), ping.size()).size(), ping.size());
  ASSERT_TRUE(decoder.waitForCount(5)) << "only " << decoder.seen().size() << " packets decoded";
  source.stop();

  // Both ends are this machine's, so every packet counts as sent and is
  // handed with the side it goes to.
  using Seen = KeepingDecoder::Seen;
  const std::vector<Seen> expected = {{join, pair.serverPort},
                                      {chat, pair.serverPort},
                                      {action, pair.serverPort},
                                      {info, pair.clientPort},
                                      {ping, pair.clientPort}};
  EXPECT_EQ(decoder.seen(), expected);
}

TEST_F(LiveCaptureChain, TheCaptureWindowsStartRunsTheMachinesSource) {
  // The capture window's logic with this machine's sources: the loopback
  // adapter chosen, its address taken, started and stopped by the button.
  const tessa::test::ScratchFolder program("live_capture_window");
  TSystemCaptureSources sources;
  TCaptureController capture(&framework, sources, program.path());
  capture.formCreate();
  const auto& adapters = capture.adapters();
  const auto lo = std::find_if(adapters.begin(), adapters.end(), [](const TCaptureAdapter& a) { return a.name == "lo"; });
  if (!capture.hasPcapSource() || lo == adapters.end()) GTEST_SKIP() << "libpcap lists no loopback adapter here";
  capture.selectAdapter(static_cast<int>(lo - adapters.begin()));
  capture.useWinPCapClick(true);
  ASSERT_FALSE(capture.monIpList().empty());
  EXPECT_EQ(capture.monIpList()[static_cast<std::size_t>(capture.monIpIndex())], "127.0.0.1");
  capture.doMonitorClick();
  if (!capture.running()) GTEST_SKIP() << "cannot capture on the loopback device here";
  EXPECT_EQ(capture.buttonCaption(), "Stop Capture");

  const Bytes ping = packet(0xFF, 0x25, "ping");
  ASSERT_TRUE(test::sendAll(pair.client.get(), text(ping)));
  ASSERT_EQ(test::receiveSome(pair.server->get(), ping.size()).size(), ping.size());
  ASSERT_TRUE(decoder.waitForCount(1));
  capture.doMonitorClick();
  EXPECT_FALSE(capture.running());
  EXPECT_EQ(capture.buttonCaption(), "Start Capture");
  // Other tests may talk on the loopback device meanwhile: only this pair's
  // packet is looked for.
  const std::vector<KeepingDecoder::Seen> seen = decoder.seen();
  EXPECT_NE(std::find(seen.begin(), seen.end(), KeepingDecoder::Seen{ping, pair.serverPort}), seen.end());
}

}  // namespace
}  // namespace tessa::watch
