// Capture without a link-layer driver: a raw socket that receives the IPv4
// datagrams to and from one local address. Used when no pcap adapter can be
// opened.
#ifndef TESSA_WATCHER_CAPTURE_PACKET_SOCKET_SOURCE_H
#define TESSA_WATCHER_CAPTURE_PACKET_SOCKET_SOURCE_H

#include <cstddef>

#include "watcher/capture/threaded_source.h"

namespace tessa::watch {

class TPacketSocketSource final : public TThreadedSource {
 public:
  /// The longest datagram taken whole; longer ones are cut to this.
  static constexpr std::size_t kMaxDatagram = 8004;
  /// The longest a stop waits for the reader.
  static constexpr int kWaitMs = 100;
  static constexpr const char* kAlreadyRunning = "Socket Monitor Already Running";

  TPacketSocketSource() = default;
  ~TPacketSocketSource() override;

  /// Needs `options.localAddress`. Listens on `options.adapter` when named,
  /// else on the interface that holds the local address, and delivers the
  /// datagrams from or to that address, time-stamped on arrival.
  bool start(const TCaptureOptions& options, TPacketSink sink) override;
};

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_CAPTURE_PACKET_SOCKET_SOURCE_H
