// Turns one captured link-layer frame into the watcher's packet record.
//
// Frames come from the network, a capture file or a raw socket and are
// never trusted: every field is read only after the bytes holding it are
// known to be there. A frame that cannot be made sense of is dropped; one
// cut short is delivered with what it holds.
#ifndef TESSA_WATCHER_CAPTURE_FRAME_DECODER_H
#define TESSA_WATCHER_CAPTURE_FRAME_DECODER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "watcher/framework/packet_records.h"

namespace tessa::watch {

/// Link-layer kinds, by libpcap's numbers for them on Linux.
enum class TLinkType : std::int32_t {
  Null = 0,        // BSD loopback: 4-byte address family in the capturing host's order
  Ethernet = 1,    // Ethernet II, with optional 802.1Q / 802.1ad tags
  Raw = 12,        // the bare IP datagram
  RawAlt = 101,    // the file format's own number for the bare IP datagram
  Loop = 108,      // OpenBSD loopback: the family in network order
  LinuxSll = 113,  // Linux cooked capture ("any" device)
  Ipv4 = 228,      // the bare IPv4 datagram
  LinuxSll2 = 276, // Linux cooked capture, second version
};

/// The link type for a libpcap number, or none when the decoder cannot read it.
[[nodiscard]] std::optional<TLinkType> linkTypeFromPcap(std::int32_t dlt) noexcept;

/// What the decoder needs to know besides the frame.
struct TFrameDecoderSettings {
  TLinkType linkType = TLinkType::Ethernet;
  /// The capturing adapter's hardware address; an Ethernet frame it sent is
  /// outgoing. None (or all zero, as on the loopback device): unknown.
  std::optional<std::array<std::uint8_t, 6>> ownMac;
  /// The local IPv4 address in network order: where the link layer cannot
  /// tell, a packet from it is outgoing.
  std::optional<std::uint32_t> localAddress;
  /// Frames from or to these addresses (network order) are dropped.
  std::vector<std::uint32_t> ignoreAddresses;
  bool ignoreNonIp = false;
};

/// A record's frame length counts an Ethernet header of this size in place
/// of whatever link header a non-Ethernet frame had.
inline constexpr std::int32_t kEthernetHeaderLength = 14;

class TFrameDecoder {
 public:
  TFrameDecoder() = default;
  explicit TFrameDecoder(TFrameDecoderSettings settings);

  /// Fills `out` (every field, reusing its data buffer) from one frame of
  /// `frame.size()` captured bytes that was `wireLength` bytes long on the
  /// link. False when the frame is dropped (ignored address, ignored
  /// non-IP frame, unreadable link or IP header); `out` is then undefined.
  bool decode(std::span<const std::uint8_t> frame, std::uint32_t wireLength, TDateTime captureTime,
              TPacketInfo& out) const;

  [[nodiscard]] const TFrameDecoderSettings& settings() const noexcept { return settings_; }

 private:
  [[nodiscard]] bool ignored(std::uint32_t address) const noexcept;

  TFrameDecoderSettings settings_;
  bool macKnown_ = false;
};

/// A dotted IPv4 address ("a.b.c.d", each part 0-255) in network order.
[[nodiscard]] std::optional<std::uint32_t> parseIpv4(std::string_view dotted) noexcept;

/// Converts capture time stamps (seconds and microseconds since the epoch)
/// to local wall-clock moments. It remembers the last whole second's offset
/// so that a packet stream costs one calendar conversion a second, not one a
/// packet. One per reading thread.
class TLocalClock {
 public:
  [[nodiscard]] TDateTime fromEpoch(std::int64_t seconds, std::int64_t microseconds);

 private:
  std::int64_t cachedSecond_ = 0;
  std::int64_t cachedLocalMs_ = 0;
  bool cached_ = false;
};

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_CAPTURE_FRAME_DECODER_H
