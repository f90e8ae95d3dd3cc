// Where captured packets come from. Every source delivers each packet as one
// TPacketInfo to a sink; the live sources do so on their own reading thread,
// the offline source on its thread or, when read straight through, on the
// caller's.
#ifndef TESSA_WATCHER_CAPTURE_CAPTURE_SOURCE_H
#define TESSA_WATCHER_CAPTURE_CAPTURE_SOURCE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "watcher/framework/packet_records.h"

namespace tessa::watch {

/// Receives one captured packet. The record is only valid during the call
/// (sources reuse it); copy what must be kept.
using TPacketSink = std::function<void(const TPacketInfo&)>;

/// What a source is told before it starts.
struct TCaptureOptions {
  /// The adapter to open (a pcap device name, or the interface name for the
  /// packet socket); empty for the offline source.
  std::string adapter;
  /// The local address, dotted; packets from it count as outgoing where the
  /// link layer does not say. Empty: the source decides (see each source).
  std::string localAddress;
  std::string mask = "255.255.255.0";
  bool promiscuous = true;
  bool ignoreNonIp = false;
  /// Packets from or to these dotted addresses are dropped.
  std::vector<std::string> ignoreAddresses;
};

class TCaptureSource {
 public:
  virtual ~TCaptureSource() = default;
  TCaptureSource() = default;
  TCaptureSource(const TCaptureSource&) = delete;
  TCaptureSource& operator=(const TCaptureSource&) = delete;

  /// Opens the source and starts delivering to `sink` on the source's own
  /// thread. False, with lastError() telling why, when it cannot start.
  virtual bool start(const TCaptureOptions& options, TPacketSink sink) = 0;
  /// Stops delivering and waits for the reading thread; no call to the sink
  /// runs after it returns. Safe to call when stopped.
  virtual void stop() = 0;
  [[nodiscard]] virtual bool connected() const = 0;
  [[nodiscard]] virtual std::string lastError() const = 0;
};

/// One capture adapter as the system lists it.
struct TCaptureAdapter {
  std::string name;
  std::string description;
  std::vector<std::string> addresses;   // IPv4, dotted
  std::vector<std::string> masks;       // same order as addresses
  std::vector<std::string> broadcasts;  // same order as addresses
};

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_CAPTURE_CAPTURE_SOURCE_H
