#include "large_capture.h"

#include <unistd.h>

#include "support/capture_copies.h"
#include "support/shared_data.h"

namespace tessa::watch::bench {

namespace {
constexpr std::size_t kCopies = 64;
}  // namespace

LargeCapture::LargeCapture() {
  const std::filesystem::path source = test::sharedDir() / "data" / "pcap" / "w3l_onevsone-game.pcap";
  if (!std::filesystem::exists(source)) {
    error = "../shared/data/pcap/w3l_onevsone-game.pcap is absent";
    return;
  }
  file = std::filesystem::temp_directory_path() / ("tessa_bench_capture_" + std::to_string(::getpid()) + ".pcap");
  const test::CaptureCopies made = test::writeCaptureCopies(source, file, kCopies);
  error = made.error;
  frames = made.frames;
}

LargeCapture::~LargeCapture() {
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

const LargeCapture& largeCapture() {
  static const LargeCapture capture;
  return capture;
}

const LargeCapture* largeCaptureFor(benchmark::State& state) {
  const LargeCapture& capture = largeCapture();
  if (!capture.error.empty()) {
    state.SkipWithError(capture.error.c_str());
    return nullptr;
  }
  return &capture;
}

}  // namespace tessa::watch::bench
