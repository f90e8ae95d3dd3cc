// Reads a capture file (pcap or pcapng) as if it were being captured: on the
// source's own thread, paced by the file's time stamps or as fast as it
// goes, or straight through on the caller's thread.
#ifndef TESSA_WATCHER_CAPTURE_OFFLINE_SOURCE_H
#define TESSA_WATCHER_CAPTURE_OFFLINE_SOURCE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "watcher/capture/threaded_source.h"

namespace tessa::watch {

/// How a straight read ended.
struct TReadResult {
  /// Records handed to the sink (those dropped by the options not counted).
  std::size_t delivered = 0;
  /// Empty when the whole file was read.
  std::string error;
  [[nodiscard]] bool ok() const noexcept { return error.empty(); }
};

class TOfflineSource final : public TThreadedSource {
 public:
  static constexpr const char* kAlreadyRunning = "The capture file is already being read";

  /// `paced`: records are delivered as far apart as the file's time stamps
  /// say; otherwise as fast as the sink takes them.
  explicit TOfflineSource(std::filesystem::path file, bool paced = false);
  ~TOfflineSource() override;

  /// Opens the file and reads it on the source's thread; the reader ends at
  /// the end of the file (connected() turns false) or at stop(). A file
  /// that cannot be read is refused here; one broken further on ends the
  /// reading with lastError() set.
  bool start(const TCaptureOptions& options, TPacketSink sink) override;

  /// Reads the whole file on the caller's thread (paced when so made; a
  /// stop() from another thread ends it early).
  TReadResult readAll(const TCaptureOptions& options, const TPacketSink& sink);
  TReadResult readAll(const TPacketSink& sink) { return readAll(TCaptureOptions{}, sink); }

  /// The local address the last start or read used, dotted (empty when the
  /// file held no IPv4 packet). Valid once start() or readAll() returned.
  [[nodiscard]] std::string localAddress() const;
  /// Records delivered so far by the running or last reading.
  [[nodiscard]] std::size_t delivered() const noexcept { return delivered_.load(std::memory_order_acquire); }

  /// The local address a file suggests: the sender of its first TCP SYN
  /// (without ACK), else the source of its first IPv4 packet.
  [[nodiscard]] static std::optional<std::uint32_t> findLocalAddress(const std::filesystem::path& file);

 private:
  std::filesystem::path file_;
  bool paced_ = false;
  std::optional<std::uint32_t> localAddress_;
  std::atomic<std::size_t> delivered_{0};
};

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_CAPTURE_OFFLINE_SOURCE_H
