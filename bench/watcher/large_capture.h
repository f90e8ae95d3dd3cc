// The large capture the watcher's benchmarks share: many copies of the
// shared 1v1 game's streams on ports of their own, interleaved so that every
// copy's connections are open at once. Made once per run in a temporary
// file, removed when the run ends.
#ifndef TESSA_BENCH_WATCHER_LARGE_CAPTURE_H
#define TESSA_BENCH_WATCHER_LARGE_CAPTURE_H

#include <benchmark/benchmark.h>

#include <cstddef>
#include <filesystem>
#include <string>

namespace tessa::watch::bench {

struct LargeCapture {
  std::filesystem::path file;
  std::size_t frames = 0;
  std::string error;  // why there is no file; empty when there is one

  LargeCapture();
  ~LargeCapture();
  LargeCapture(const LargeCapture&) = delete;
  LargeCapture& operator=(const LargeCapture&) = delete;
};

/// The run's large capture, made on first use.
const LargeCapture& largeCapture();

/// The large capture, or none after telling `state` why it is missing.
const LargeCapture* largeCaptureFor(benchmark::State& state);

}  // namespace tessa::watch::bench

#endif  // TESSA_BENCH_WATCHER_LARGE_CAPTURE_H
