// Live link-layer capture through libpcap, read on the source's own thread.
#ifndef TESSA_WATCHER_CAPTURE_PCAP_SOURCE_H
#define TESSA_WATCHER_CAPTURE_PCAP_SOURCE_H

#include <string>
#include <vector>

#include "watcher/capture/threaded_source.h"

namespace tessa::watch {

/// The machine's capture adapters, or why there are none.
struct TAdapterList {
  std::vector<TCaptureAdapter> adapters;
  /// Empty when the list was read (even when it is empty).
  std::string error;
};

class TPcapSource final : public TThreadedSource {
 public:
  /// Enough for a whole Ethernet frame.
  static constexpr int kSnapshotLength = 2000;
  /// How long the driver may hold packets back, and the longest a stop waits.
  static constexpr int kReadTimeoutMs = 100;
  static constexpr const char* kNoAdapters = "No Adaptors Found to Monitor";
  static constexpr const char* kAlreadyRunning = "PCap Driver Already Running";

  TPcapSource() = default;
  ~TPcapSource() override;

  /// Every adapter libpcap can open, with its IPv4 addresses.
  [[nodiscard]] static TAdapterList listAdapters();

  /// Opens `options.adapter` (the first listed adapter when empty). The local
  /// address is the options' one, else the adapter's first IPv4 address;
  /// the adapter's own hardware address marks outgoing Ethernet frames.
  bool start(const TCaptureOptions& options, TPacketSink sink) override;
};

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_CAPTURE_PCAP_SOURCE_H
