// Frames per second through the frame decoder, for the frame shapes a game
// connection carries: small pushed segments, bare acknowledgements and
// full-size segments, behind Ethernet and behind the "any" device's header.
#include <benchmark/benchmark.h>

#include <vector>

#include "watcher/capture/frame_builder.h"
#include "watcher/capture/frame_decoder.h"

namespace tessa::watch {
namespace {

std::vector<test::Bytes> gameFrames(TLinkType link) {
  std::vector<test::Bytes> frames;
  for (const std::size_t payload : {8U, 0U, 23U, 1452U, 0U, 64U}) {
    const test::Bytes packet = test::ipv4(test::IpHeaderFields{}, test::tcp({}, test::Bytes(payload, 0xF7)));
    frames.push_back(link == TLinkType::LinuxSll ? test::sll(packet, 0) : test::ethernet(packet));
  }
  return frames;
}

void BM_DecodeFrames(benchmark::State& state) {
  const auto link = static_cast<TLinkType>(state.range(0));
  const std::vector<test::Bytes> frames = gameFrames(link);
  TFrameDecoderSettings settings;
  settings.linkType = link;
  settings.localAddress = parseIpv4("192.168.1.2");
  settings.ignoreAddresses = {*parseIpv4("192.168.1.4"), *parseIpv4("192.168.1.255")};
  const TFrameDecoder decoder{settings};
  TPacketInfo record;
  std::int64_t decoded = 0;
  for (auto _ : state) {
    for (const test::Bytes& frame : frames) {
      benchmark::DoNotOptimize(decoder.decode(frame, static_cast<std::uint32_t>(frame.size()), TDateTime{}, record));
    }
    decoded += static_cast<std::int64_t>(frames.size());
  }
  benchmark::DoNotOptimize(record.dataLength);
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(decoded), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeFrames)
    ->Arg(static_cast<int>(TLinkType::Ethernet))
    ->Arg(static_cast<int>(TLinkType::LinuxSll));

}  // namespace
}  // namespace tessa::watch
