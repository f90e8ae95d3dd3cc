// What the capture sources that read on a thread of their own share: the
// thread, its stop request, the connected flag and the last error, all safe
// to query from another thread while the reader runs.
#ifndef TESSA_WATCHER_CAPTURE_THREADED_SOURCE_H
#define TESSA_WATCHER_CAPTURE_THREADED_SOURCE_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "watcher/capture/capture_source.h"
#include "watcher/capture/frame_decoder.h"

namespace tessa::watch {

class TThreadedSource : public TCaptureSource {
 public:
  /// Stops the reader (see stop()).
  ~TThreadedSource() override;

  /// Asks the reader to end and waits for it. Called from inside the sink
  /// (on the reading thread) it only asks: a thread cannot wait for itself.
  void stop() override;
  [[nodiscard]] bool connected() const override { return connected_.load(std::memory_order_acquire); }
  [[nodiscard]] std::string lastError() const override;

 protected:
  /// Starts `reader` on the source's thread; it runs until it returns and
  /// should look at stopRequested() at least every 100 ms.
  void launch(std::function<void()> reader);
  [[nodiscard]] bool running() const { return reader_.joinable(); }
  /// The start every source begins with: false, with `alreadyRunning` as
  /// the error, while a reader still runs; otherwise collects a reader that
  /// ended by itself (an error) and clears the error.
  bool prepareStart(const char* alreadyRunning);
  [[nodiscard]] bool stopRequested() const noexcept { return stop_.load(std::memory_order_acquire); }
  /// Forgets an earlier stop request, for work done on the caller's thread.
  void clearStopRequest() noexcept { stop_.store(false, std::memory_order_release); }
  /// Sleeps for `span` unless a stop comes first; false when it did.
  bool pause(std::chrono::steady_clock::duration span);
  void setError(std::string text);
  void setConnected(bool on) noexcept { connected_.store(on, std::memory_order_release); }

 private:
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> connected_{false};
  mutable std::mutex mutex_;  // guards error_ and the pause wake-up
  std::condition_variable wake_;
  std::string error_;
};

/// Hands one record to the sink on a reading thread. An error raised by
/// the sink must not end the capture (the next packet is processed
/// normally), and must not cross the thread's edge, so it is dropped here.
void deliver(const TPacketSink& sink, const TPacketInfo& packet) noexcept;

/// The decoder settings for `options`: local address, ignore list, non-IP
/// switch. A blank or malformed ignore line is skipped; `localAddress`
/// overrides the options' own when it is set.
[[nodiscard]] TFrameDecoderSettings decoderSettingsFor(const TCaptureOptions& options, TLinkType linkType,
                                                       std::optional<std::uint32_t> localAddress = std::nullopt);

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_CAPTURE_THREADED_SOURCE_H
