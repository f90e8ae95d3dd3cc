// Captured segments per second through the connection handler: a synthetic
// capture of many connections, each sending whole game packets, some split
// over two segments, optionally with neighbouring segments swapped.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "watcher/streams/plug_handler.h"
#include "watcher/streams/tcp_segment_builder.h"

namespace tessa::watch {
namespace {

constexpr std::size_t kSegments = 32768;

std::vector<TPacketInfo> syntheticCapture(std::size_t connexions, bool swapSome) {
  std::vector<test::Flow> flows(connexions);
  for (std::size_t i = 0; i < connexions; ++i) {
    flows[i].local.port = static_cast<std::uint16_t>(20000 + i);
    flows[i].remote.ip = test::ipv4(10, 0, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i));
    flows[i].now = 0;
  }
  std::vector<TPacketInfo> segments;
  segments.reserve(kSegments + 1);
  std::uint8_t id = 0;
  for (std::size_t n = 0; segments.size() < kSegments; ++n) {
    test::Flow& flow = flows[n % connexions];
    flow.now = static_cast<std::int64_t>(n);
    std::vector<std::uint8_t> packet = test::protocolPacket(0xF7, 0x0C, {1, 0, 0, 0, 0x10, 0, 0, 0});
    packet.resize(12 + (n % 40), ++id);
    packet[2] = static_cast<std::uint8_t>(packet.size());
    const bool received = n % 3 != 0;
    if (n % 7 == 0) {
      const std::span<const std::uint8_t> whole(packet);
      segments.push_back(received ? flow.receive(whole.first(5), kTcpAck) : flow.send(whole.first(5), kTcpAck));
      segments.push_back(received ? flow.receive(whole.subspan(5)) : flow.send(whole.subspan(5)));
    } else {
      segments.push_back(received ? flow.receive(packet) : flow.send(packet));
    }
  }
  if (swapSome) {
    // Where the two swapped segments belong to one connection, the later
    // one waits for the earlier.
    for (std::size_t i = connexions * 4; i + connexions < segments.size(); i += connexions * 16) {
      std::swap(segments[i], segments[i + connexions]);
    }
  }
  return segments;
}

void runCapture(benchmark::State& state, bool swapSome) {
  const auto connexions = static_cast<std::size_t>(state.range(0));
  const std::vector<TPacketInfo> segments = syntheticCapture(connexions, swapSome);
  std::int64_t handled = 0;
  std::int64_t packets = 0;
  for (auto _ : state) {
    TPlugHandler handler;
    handler.setEnabled(true);
    for (const TPacketInfo& segment : segments) {
      const auto cut = handler.processCaptured(segment);
      packets += static_cast<std::int64_t>(cut->size());
    }
    handled += static_cast<std::int64_t>(segments.size());
  }
  state.counters["segments/s"] = benchmark::Counter(static_cast<double>(handled), benchmark::Counter::kIsRate);
  state.counters["packets/s"] = benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kIsRate);
}

void BM_HandlerInOrder(benchmark::State& state) { runCapture(state, false); }
BENCHMARK(BM_HandlerInOrder)->Arg(4)->Arg(256)->Arg(4096)->Unit(benchmark::kMillisecond);

void BM_HandlerSomeReordered(benchmark::State& state) { runCapture(state, true); }
BENCHMARK(BM_HandlerSomeReordered)->Arg(4)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessa::watch
