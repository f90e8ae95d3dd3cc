// Capture sources for tests: they record what the capture logic asks of
// them and deliver on the caller's thread, so no test touches the
// machine's adapters.
#ifndef TESSA_TESTS_WATCHER_CAPTURE_FAKE_CAPTURE_SOURCES_H
#define TESSA_TESTS_WATCHER_CAPTURE_FAKE_CAPTURE_SOURCES_H

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "watcher/capture/capture_controller.h"
#include "watcher/capture/capture_source.h"

namespace tessa::watch::test {

/// An IPv4 address in network byte order, as the sources fill records.
inline std::uint32_t addressOf(std::string_view dotted) {
  std::array<std::uint8_t, 4> octets{};
  std::size_t at = 0;
  for (const char c : dotted) {
    if (c == '.') {
      ++at;
    } else if (at < octets.size()) {
      octets[at] = static_cast<std::uint8_t>(octets[at] * 10 + (c - '0'));
    }
  }
  std::uint32_t value = 0;
  std::memcpy(&value, octets.data(), sizeof value);
  return value;
}

/// What one fake source was told and did; kept by the test, since the
/// controller owns the source itself.
struct FakeSourceState {
  int starts = 0;
  int stops = 0;
  bool running = false;
  TCaptureOptions options;
  TPacketSink sink;
  bool refuse = false;         // start answers false
  bool notConnected = false;   // start answers true but does not connect
  bool throwOnStart = false;
  std::string error = "PCap Driver Already Running";
};

/// Delivers on the caller's thread and drops ignored addresses, as the real
/// sources do before a packet reaches the program.
class FakeSource final : public TCaptureSource {
 public:
  explicit FakeSource(FakeSourceState& state) : state_(state) {}
  bool start(const TCaptureOptions& options, TPacketSink sink) override {
    ++state_.starts;
    state_.options = options;
    if (state_.throwOnStart) {
      throw std::runtime_error("cannot open the device");
    }
    if (state_.refuse) {
      return false;
    }
    state_.sink = std::move(sink);
    state_.running = true;
    return true;
  }
  void stop() override {
    ++state_.stops;
    state_.running = false;
    state_.sink = nullptr;
  }
  [[nodiscard]] bool connected() const override { return state_.running && !state_.notConnected; }
  [[nodiscard]] std::string lastError() const override { return state_.error; }

 private:
  FakeSourceState& state_;
};

/// Hands `packet` to a running fake source's sink unless its options ignore
/// one of the packet's addresses.
inline void deliver(FakeSourceState& state, const TPacketInfo& packet) {
  if (!state.running || !state.sink) {
    return;
  }
  for (const std::string& ignored : state.options.ignoreAddresses) {
    if (addressOf(ignored) == packet.ipSource || addressOf(ignored) == packet.ipDest) {
      return;
    }
  }
  state.sink(packet);
}

class FakeSources final : public TCaptureSourceFactory {
 public:
  std::unique_ptr<TCaptureSource> makePcapSource() override {
    return hasPcap ? std::make_unique<FakeSource>(pcap) : nullptr;
  }
  std::unique_ptr<TCaptureSource> makeSocketSource() override { return std::make_unique<FakeSource>(socket); }
  std::vector<TCaptureAdapter> listAdapters() override { return adapters; }
  std::vector<std::string> localAddresses() override { return locals; }

  bool hasPcap = true;
  FakeSourceState pcap;
  FakeSourceState socket;
  std::vector<TCaptureAdapter> adapters{
      {"\\Device\\NPF_{A}", "Realtek PCIe GbE", {"10.0.0.5"}, {"255.0.0.0"}, {"10.255.255.255"}},
      {"\\Device\\NPF_{B}", " Intel(R) &PRO/1000 ", {"192.168.2.7", "192.168.3.7"}, {"255.255.0.0", "255.255.255.0"},
       {"192.168.255.255", "192.168.3.255"}},
      {"\\Device\\NPF_{C}", "WAN Miniport", {}, {}, {}},
  };
  std::vector<std::string> locals{"192.168.1.20", "127.0.0.1"};
};

}  // namespace tessa::watch::test

#endif  // TESSA_TESTS_WATCHER_CAPTURE_FAKE_CAPTURE_SOURCES_H
