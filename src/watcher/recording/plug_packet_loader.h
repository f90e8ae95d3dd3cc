// The packet loader and saver: the capture-chain link that records captured
// packets on request, saves them to a capture file, loads such a file again
// and feeds its packets back through the watcher, one at a time or in bulk.
//
// Threads: recording happens on the capture thread (processCaptured), while
// loading, saving, replaying and the element deliveries run on the owner
// thread. The recorded packets are guarded by a lock of their own, held
// briefly and never while waiting for the environment's state lock (the
// capture thread takes it inside that lock), so a save never holds up the
// capture thread for the time the disk takes.
// The list of cut protocol packets is filled and read on the owner thread
// only.
#ifndef TESSA_WATCHER_RECORDING_PLUG_PACKET_LOADER_H
#define TESSA_WATCHER_RECORDING_PLUG_PACKET_LOADER_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "watcher/framework/plug_base.h"

namespace tessa::watch {

/// The recorded packets as a window's list shows them; the loader fills it
/// when the element "PacketList" is delivered with it.
class TRecordItems final : public TElementObject {
 public:
  std::vector<TPacketInfo> records;
};

/// A list of cut protocol packets; published as "PacketDataList", it becomes
/// the loader's packet data list itself (see usePacketDataList).
class TPacketDataItems final : public TElementObject {
 public:
  std::vector<TpacketData> packets;
};

/// The names of the TCP flags set in `flags`, lowest bit first, joined by
/// blanks: FIN SYN RST PSH ACK URG ECH CWR.
[[nodiscard]] std::string tcpFlagNames(std::uint16_t flags);

/// What one "process next packet" step does on a list of `lineCount` lines.
struct TStepPlan {
  /// The lines to process, in order.
  std::vector<std::size_t> process;
  /// The selection afterwards, ascending.
  std::vector<std::size_t> selection;
};

/// The stepping rule: with no line selected the first one counts as
/// selected; with one selected line it is processed together with the lines
/// right after it for which `goesAlong` holds, and the line after them is
/// selected (nothing when the list ends); with several, the first selected
/// line is processed and deselected. An empty list does nothing. `selected`
/// must be ascending; indices past the list are ignored.
[[nodiscard]] TStepPlan planSingleStep(std::size_t lineCount, std::span<const std::size_t> selected,
                                       const std::function<bool(std::size_t)>& goesAlong);

class TPlugPacketLoader : public TPlugPacketCapturer {
 public:
  /// The group of the loader's elements and their names.
  static constexpr std::string_view kGroup = "W3gCPPackerLoader";
  static constexpr std::string_view kPacketList = "PacketList";
  static constexpr std::string_view kPacketDataList = "PacketDataList";
  static constexpr std::string_view kLoadFile = "LoadFile";
  static constexpr std::string_view kSaveFile = "SaveFile";
  static constexpr std::string_view kPacketMonitoring = "PacketMonitoring";
  static constexpr std::string_view kLoadPacket = "LoadPacket";
  static constexpr std::string_view kPacket = "Packet";
  static constexpr std::string_view kDisableCaptureState = "DisableCaptureState";

  /// The packet data list grows in blocks of this many entries; each block
  /// writes a timing line with the new entry count.
  static constexpr std::size_t kPacketDataBlock = 5000;

  /// The decoders whose packets a step in the packet data list takes along
  /// with the packet before them.
  static constexpr std::string_view kStepAlongNames[] = {"Packet Ignorer.", "W3GS CkDownload.",
                                                         "Default Packet Analyser.", "Host Sync."};

  TPlugPacketLoader() = default;
  ~TPlugPacketLoader() override;

  [[nodiscard]] std::string_view className() const override { return "TPlugPacketLoader"; }
  [[nodiscard]] std::string pluginName() override { return "Packet Loader/Saver"; }
  /// Attaches (coalescing), subscribes to the loader's elements and, for
  /// kind 0, joins the capture chain.
  void registerIn(TWatcherFramework& framework, std::int32_t kind) override;
  void onElement(TPrimaryData& element) override;

  /// Records a copy of the packet when enabled and recording, then passes it
  /// to the next link and answers what that link answers.
  std::optional<TPacketDatalist> processCaptured(const TPacketInfo& packet) override;

  /// Writes the recorded packets, in order, as a capture file (created or
  /// replaced). False, with a log line, when the file cannot be written.
  bool saveFile(const std::filesystem::path& path);
  /// Replaces the recorded packets with those of the file, handing each to
  /// the next link and keeping the protocol packets it cuts. False, with a
  /// log line, when the file cannot be opened (nothing is replaced then) or
  /// when a record's data length stops the reading (the records before it
  /// stay loaded).
  bool loadFile(const std::filesystem::path& path);
  /// Forgets every recorded packet and every cut protocol packet.
  void clearPackets();
  /// Forgets the recorded packets at `indices` (ascending; indices past
  /// the end are ignored); the later ones move up.
  void removeRecords(std::span<const std::size_t> indices);
  /// Stops recording and runs a copy of recorded packet `number` through the
  /// whole capture chain and the decoders. Nothing for a number outside the
  /// recorded packets.
  void replayRecord(std::int32_t number);
  /// Hands cut protocol packet `number` to the packet analyzer. Nothing for a
  /// number outside the list.
  void replayPacket(std::int32_t number);

  [[nodiscard]] bool recording() const noexcept { return recording_.load(); }
  void setRecording(bool on) noexcept { recording_.store(on); }
  /// Flips recording; answers the new state.
  bool toggleRecording() noexcept;
  /// The capture-state flag the window shows.
  [[nodiscard]] bool captureState() const noexcept { return captureState_.load(); }
  /// Flips the capture-state flag; answers the new state.
  bool toggleCaptureState() noexcept;

  /// The number of recorded packets.
  [[nodiscard]] std::size_t packetCount() const;
  /// A copy of recorded packet `index`, none past the end.
  [[nodiscard]] std::optional<TPacketInfo> record(std::size_t index) const;
  /// A copy of every recorded packet.
  [[nodiscard]] std::vector<TPacketInfo> records() const;

  /// The cut protocol packets (owner thread only).
  [[nodiscard]] std::vector<TpacketData>& packetData() noexcept { return packetData_->packets; }
  [[nodiscard]] const std::vector<TpacketData>& packetData() const noexcept { return packetData_->packets; }
  /// Makes `list` the packet data list, moving the packets there; none goes
  /// back to the loader's own list. The list must stay alive until another
  /// one (or none) is set.
  void usePacketDataList(TPacketDataItems* list);

  /// The line the window shows for recorded packet `index`: number, frame
  /// length, addresses and ports, TCP flags and the decoder of its data.
  /// Empty past the end.
  [[nodiscard]] std::string recordLine(std::size_t index) const;
  /// The line for cut protocol packet `index`: number, decoder name and the
  /// hex dump of its first 20 bytes. Empty past the end.
  [[nodiscard]] std::string packetLine(std::size_t index) const;

  /// Whether a step takes line `index` along with the line before it: in the
  /// packet data list a packet of one of kStepAlongNames' decoders, in the
  /// recorded packets one without payload.
  [[nodiscard]] bool goesAlongInStep(bool packetDataList, std::size_t index) const;
  /// Processes one line: replayPacket for the packet data list, replayRecord
  /// for the recorded packets.
  void processLine(bool packetDataList, std::size_t index);
  /// One "process next packet" step on the given list and selection
  /// (planSingleStep, then each line processed); answers the new selection.
  std::vector<std::size_t> step(bool packetDataList, std::span<const std::size_t> selected);

 private:
  /// The decoder name the analyzer gives for these bytes.
  [[nodiscard]] std::string decoderNameFor(const TpacketData& packet) const;
  void addPacketData(TpacketData packet);
  /// Subscribes to one element of the loader's group.
  void subscribeInGroup(std::string_view name);

  TWatcherFramework* framework_ = nullptr;
  std::atomic<bool> recording_{false};
  std::atomic<bool> captureState_{false};

  mutable std::mutex recordsMutex_;
  std::vector<TPacketInfo> records_;  // guarded by recordsMutex_

  TPacketDataItems ownPacketData_;
  TPacketDataItems* packetData_ = &ownPacketData_;
};

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_RECORDING_PLUG_PACKET_LOADER_H
