// Live capture on the loopback device only: two sockets on 127.0.0.1
// exchange payloads while a source watches. Other traffic on the device (other
// tests) is told apart by the kernel-chosen ports.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "watcher/capture/frame_builder.h"
#include "watcher/capture/loopback_pair.h"
#include "watcher/capture/packet_socket_source.h"
#include "watcher/capture/pcap_source.h"

namespace tessa::watch {
namespace {

using test::Bytes;
using test::LoopbackPair;
using test::receiveSome;
using test::sendAll;

// Keeps copies of the records of one connection, from the reading thread.
class Collector {
 public:
  explicit Collector(const LoopbackPair& pair) : pair_(pair) {}

  TPacketSink sink() {
    return [this](const TPacketInfo& record) {
      const bool ours = (record.portSource == pair_.clientPort && record.portDest == pair_.serverPort) ||
                        (record.portSource == pair_.serverPort && record.portDest == pair_.clientPort);
      if (record.protocol != 6 || !ours) {
        return;
      }
      std::lock_guard lock{mutex_};
      records_.push_back(record);
      changed_.notify_all();
    };
  }

  /// Waits until a record carrying `payload` arrived; at most 10 seconds.
  bool waitFor(const std::string& payload) {
    std::unique_lock lock{mutex_};
    return changed_.wait_for(lock, std::chrono::seconds{10}, [&] { return find(payload) != nullptr; });
  }

  [[nodiscard]] std::vector<TPacketInfo> records() const {
    std::lock_guard lock{mutex_};
    return records_;
  }

  const TPacketInfo* find(const std::string& payload) const {
    for (const TPacketInfo& record : records_) {
      if (std::string(record.data.begin(), record.data.end()) == payload) {
        return &record;
      }
    }
    return nullptr;
  }

 private:
  const LoopbackPair& pair_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<TPacketInfo> records_;
};

// Exchanges payloads over the pair and checks what the source delivered.
void exchangeAndCheck(TCaptureSource& source, const LoopbackPair& pair, Collector& collector) {
  const std::vector<std::string> fromClient = {"first payload", "second payload"};
  const std::string fromServer = "the answer";
  for (const std::string& payload : fromClient) {
    ASSERT_TRUE(sendAll(pair.client.get(), payload));
    ASSERT_EQ(receiveSome(pair.server->get(), payload.size()), payload);
    ASSERT_TRUE(collector.waitFor(payload)) << "not captured: " << payload;
  }
  ASSERT_TRUE(sendAll(pair.server->get(), fromServer));
  ASSERT_EQ(receiveSome(pair.client.get(), fromServer.size()), fromServer);
  ASSERT_TRUE(collector.waitFor(fromServer)) << "not captured: " << fromServer;
  source.stop();
  EXPECT_FALSE(source.connected());

  const std::vector<TPacketInfo> records = collector.records();
  const std::uint32_t loopback = *parseIpv4("127.0.0.1");
  for (const std::string& payload : fromClient) {
    const auto found = std::find_if(records.begin(), records.end(), [&](const TPacketInfo& r) {
      return std::string(r.data.begin(), r.data.end()) == payload;
    });
    ASSERT_NE(found, records.end());
    EXPECT_EQ(found->portSource, pair.clientPort);
    EXPECT_EQ(found->portDest, pair.serverPort);
    EXPECT_EQ(found->etherType, 0x0800);
    EXPECT_EQ(found->ipSource, loopback);
    EXPECT_EQ(found->ipDest, loopback);
    EXPECT_EQ(found->dataLength, static_cast<std::int32_t>(payload.size()));
    EXPECT_NE(found->tcpFlags & 0x08, 0) << "push";
    EXPECT_NE(found->tcpFlags & 0x10, 0) << "ack";
    EXPECT_EQ(found->frameLength, static_cast<std::int32_t>(14 + 20 + (found->tcpFlags >> 12) * 4 + payload.size()));
    EXPECT_TRUE(found->outgoing);  // the machine talks to itself
    EXPECT_GT(found->captureTime.ms, 0);
  }
  const auto answer = std::find_if(records.begin(), records.end(), [&](const TPacketInfo& r) {
    return std::string(r.data.begin(), r.data.end()) == fromServer;
  });
  ASSERT_NE(answer, records.end());
  EXPECT_EQ(answer->portSource, pair.serverPort);
  EXPECT_EQ(answer->portDest, pair.clientPort);
  // Each payload is seen once, not once sent and once received.
  EXPECT_EQ(std::count_if(records.begin(), records.end(), [&](const TPacketInfo& r) {
              return std::string(r.data.begin(), r.data.end()) == fromServer;
            }),
            1);
}

TEST(PcapSource, ListsTheLoopbackAdapter) {
  const TAdapterList list = TPcapSource::listAdapters();
  if (!list.error.empty()) {
    GTEST_SKIP() << "libpcap lists no adapters here: " << list.error;
  }
  const auto lo = std::find_if(list.adapters.begin(), list.adapters.end(),
                               [](const TCaptureAdapter& a) { return a.name == "lo"; });
  if (lo == list.adapters.end()) {
    GTEST_SKIP() << "no loopback adapter named \"lo\" on this machine";
  }
  EXPECT_FALSE(lo->description.empty());
  EXPECT_EQ(lo->addresses.size(), lo->masks.size());
  EXPECT_EQ(lo->addresses.size(), lo->broadcasts.size());
  EXPECT_NE(std::find(lo->addresses.begin(), lo->addresses.end(), "127.0.0.1"), lo->addresses.end());
}

TEST(PcapSource, CapturesALoopbackConnection) {
  LoopbackPair pair;
  ASSERT_TRUE(pair.open());
  Collector collector{pair};
  TPcapSource source;
  TCaptureOptions options;
  options.adapter = "lo";  // never any other device
  options.promiscuous = false;
  if (!source.start(options, collector.sink())) {
    GTEST_SKIP() << "cannot capture on \"lo\" (needs root or CAP_NET_RAW): " << source.lastError();
  }
  EXPECT_TRUE(source.connected());
  EXPECT_FALSE(source.start(options, collector.sink()));
  EXPECT_EQ(source.lastError(), TPcapSource::kAlreadyRunning);
  exchangeAndCheck(source, pair, collector);
}

TEST(PcapSource, UnknownDeviceIsRefusedWithLibpcapsText) {
  TPcapSource source;
  TCaptureOptions options;
  options.adapter = "tessa-no-such-device";
  EXPECT_FALSE(source.start(options, [](const TPacketInfo&) {}));
  EXPECT_FALSE(source.lastError().empty());
  EXPECT_FALSE(source.connected());
  source.stop();
}

TEST(PacketSocketSource, CapturesALoopbackConnection) {
  LoopbackPair pair;
  ASSERT_TRUE(pair.open());
  Collector collector{pair};
  TPacketSocketSource source;
  TCaptureOptions options;
  options.localAddress = "127.0.0.1";
  if (!source.start(options, collector.sink())) {
    GTEST_SKIP() << "cannot open a packet socket on 127.0.0.1 (needs root or CAP_NET_RAW): " << source.lastError();
  }
  exchangeAndCheck(source, pair, collector);
}

TEST(PacketSocketSource, NeedsALocalAddressItCanFind) {
  TPacketSocketSource source;
  TCaptureOptions options;
  for (const char* address : {"", "not an address", "192.0.2.77"}) {
    options.localAddress = address;
    EXPECT_FALSE(source.start(options, [](const TPacketInfo&) {})) << address;
    EXPECT_FALSE(source.lastError().empty()) << address;
  }
}

}  // namespace
}  // namespace tessa::watch
