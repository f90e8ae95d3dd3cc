// Captured packets per second: a bare libpcap read of a large capture, the
// same file through the offline source's frame decoding, and through the
// whole capture chain (recorder, TCP reassembly, cutting), in one run. The
// capture is made of many copies of the shared 1v1 game's streams on ports
// of their own, interleaved so that every copy's connections are open at once.
#include <benchmark/benchmark.h>
#include <pcap/pcap.h>

#include <array>
#include <memory>
#include <string>

#include "large_capture.h"
#include "watcher/capture/capture_chain.h"
#include "watcher/capture/offline_source.h"
#include "watcher/framework/event_chain.h"

namespace tessa::watch {
namespace {

using bench::LargeCapture;

void reportRate(benchmark::State& state, std::size_t frames) {
  state.SetItemsProcessed(static_cast<std::int64_t>(frames) * state.iterations());
}

void BM_BareLibpcapRead(benchmark::State& state) {
  const LargeCapture* found = bench::largeCaptureFor(state);
  if (found == nullptr) return;
  const LargeCapture& capture = *found;
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::array<char, PCAP_ERRBUF_SIZE> error{};
    pcap_t* handle = pcap_open_offline(capture.file.c_str(), error.data());
    if (handle == nullptr) {
      state.SkipWithError(error.data());
      return;
    }
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    while (pcap_next_ex(handle, &header, &data) == 1) {
      bytes += header->caplen;
      benchmark::DoNotOptimize(data);
    }
    pcap_close(handle);
  }
  benchmark::DoNotOptimize(bytes);
  reportRate(state, capture.frames);
}
BENCHMARK(BM_BareLibpcapRead)->Unit(benchmark::kMillisecond);

void BM_OfflineSourceDecode(benchmark::State& state) {
  const LargeCapture* found = bench::largeCaptureFor(state);
  if (found == nullptr) return;
  const LargeCapture& capture = *found;
  std::size_t payload = 0;
  for (auto _ : state) {
    TOfflineSource source(capture.file);
    const TReadResult read = source.readAll([&](const TPacketInfo& packet) { payload += packet.data.size(); });
    if (!read.ok()) {
      state.SkipWithError(read.error.c_str());
      return;
    }
  }
  benchmark::DoNotOptimize(payload);
  reportRate(state, capture.frames);
}
BENCHMARK(BM_OfflineSourceDecode)->Unit(benchmark::kMillisecond);

void BM_CaptureChain(benchmark::State& state) {
  const LargeCapture* found = bench::largeCaptureFor(state);
  if (found == nullptr) return;
  const LargeCapture& capture = *found;
  std::size_t cut = 0;
  for (auto _ : state) {
    TLoopDispatcher dispatcher;
    TWatcherFramework framework{dispatcher, nullptr};
    const TCaptureChain chain = installCaptureChain(framework);
    TOfflineSource source(capture.file);
    const TReadResult read = source.readAll([&](const TPacketInfo& packet) {
      if (auto packets = chain.capturer.processCaptured(packet)) cut += packets->size();
    });
    if (!read.ok()) {
      state.SkipWithError(read.error.c_str());
      return;
    }
  }
  state.counters["cut packets/s"] = benchmark::Counter(static_cast<double>(cut), benchmark::Counter::kIsRate);
  reportRate(state, capture.frames);
}
BENCHMARK(BM_CaptureChain)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessa::watch
