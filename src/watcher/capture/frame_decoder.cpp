#include "watcher/capture/frame_decoder.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ctime>

namespace tessa::watch {

namespace {

constexpr std::uint16_t kEtherIpv6 = 0x86DD;
constexpr std::uint16_t kEtherVlan = 0x8100;
constexpr std::uint16_t kEtherQinQ = 0x88A8;
constexpr std::uint16_t kEtherQinQOld = 0x9100;
// More stacked tags than this are not a frame anyone sends.
constexpr int kMaxVlanTags = 2;

constexpr std::size_t kSllHeader = 16;
constexpr std::size_t kSll2Header = 20;
constexpr std::uint16_t kSllOutgoing = 4;

constexpr std::size_t kIpMinHeader = 20;
constexpr std::size_t kTcpMinHeader = 20;
constexpr std::size_t kUdpHeader = 8;

// Address families a BSD loopback header names for IPv4 and IPv6 (IPv6's
// number differs between the BSDs).
constexpr std::uint32_t kFamilyInet = 2;
constexpr std::uint32_t kFamilyInet6[] = {10, 24, 28, 30};

std::uint16_t be16(const std::uint8_t* p) noexcept {
  return static_cast<std::uint16_t>((static_cast<unsigned>(p[0]) << 8) | p[1]);
}

std::uint32_t be32(const std::uint8_t* p) noexcept {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

std::uint32_t le32(const std::uint8_t* p) noexcept {
  return (static_cast<std::uint32_t>(p[3]) << 24) | (static_cast<std::uint32_t>(p[2]) << 16) |
         (static_cast<std::uint32_t>(p[1]) << 8) | p[0];
}

// An address kept as the wire has it, whatever the host's byte order.
std::uint32_t wireWord(const std::uint8_t* p) noexcept {
  std::uint32_t word = 0;
  std::memcpy(&word, p, sizeof word);
  return word;
}

std::uint16_t familyToEtherType(std::uint32_t family) noexcept {
  if (family == kFamilyInet) {
    return kEtherTypeIpv4;
  }
  for (const std::uint32_t inet6 : kFamilyInet6) {
    if (family == inet6) {
      return kEtherIpv6;
    }
  }
  return 0;
}

// The link layer, once read: where the network datagram starts and what it is.
struct LinkLayer {
  std::size_t headerLength = 0;
  std::uint16_t etherType = 0;
  // Set when the link layer itself says which way the frame went.
  std::optional<bool> outgoing;
};

void resetRecord(TPacketInfo& out) {
  out.frameLength = 0;
  out.etherType = 0;
  out.etherSource.fill(0);
  out.etherDest.fill(0);
  out.ipSource = 0;
  out.ipDest = 0;
  out.portSource = 0;
  out.portDest = 0;
  out.protocol = 0;
  out.tcpFlags = 0;
  out.outgoing = false;
  out.icmpType = 0;
  out.dataLength = 0;
  out.data.clear();
  out.tcpHeader.fill(0);
  out.ipHeader.fill(0);
}

void copySllAddress(const std::uint8_t* address, std::size_t length, TPacketInfo& out) {
  if (length == out.etherSource.size()) {
    std::memcpy(out.etherSource.data(), address, length);
  }
}

// Reads the link header; none when the frame is too short to hold it.
std::optional<LinkLayer> readLinkLayer(TLinkType type, std::span<const std::uint8_t> frame, TPacketInfo& out) {
  LinkLayer link;
  const std::uint8_t* p = frame.data();
  const std::size_t size = frame.size();
  switch (type) {
    case TLinkType::Ethernet: {
      if (size < 14) {
        return std::nullopt;
      }
      std::memcpy(out.etherDest.data(), p, 6);
      std::memcpy(out.etherSource.data(), p + 6, 6);
      std::size_t offset = 12;
      std::uint16_t etherType = be16(p + offset);
      for (int tags = 0; tags < kMaxVlanTags &&
                         (etherType == kEtherVlan || etherType == kEtherQinQ || etherType == kEtherQinQOld);
           ++tags) {
        if (size < offset + 6) {
          return std::nullopt;
        }
        offset += 4;
        etherType = be16(p + offset);
      }
      link.headerLength = offset + 2;
      // A length field (802.3 with LLC) names no protocol.
      link.etherType = etherType;
      return link;
    }
    case TLinkType::LinuxSll: {
      if (size < kSllHeader) {
        return std::nullopt;
      }
      link.headerLength = kSllHeader;
      link.outgoing = be16(p) == kSllOutgoing;
      copySllAddress(p + 6, std::min<std::size_t>(be16(p + 4), 8), out);
      link.etherType = be16(p + 14);
      return link;
    }
    case TLinkType::LinuxSll2: {
      if (size < kSll2Header) {
        return std::nullopt;
      }
      link.headerLength = kSll2Header;
      link.etherType = be16(p);
      link.outgoing = p[10] == kSllOutgoing;
      copySllAddress(p + 12, std::min<std::size_t>(p[11], 8), out);
      return link;
    }
    case TLinkType::Null:
    case TLinkType::Loop: {
      if (size < 4) {
        return std::nullopt;
      }
      link.headerLength = 4;
      // The null header is in the capturing host's order, which need not be
      // ours: a family in either order is accepted.
      if (type == TLinkType::Loop) {
        link.etherType = familyToEtherType(be32(p));
      } else {
        link.etherType = familyToEtherType(le32(p));
        if (link.etherType == 0) {
          link.etherType = familyToEtherType(be32(p));
        }
      }
      return link;
    }
    case TLinkType::Raw:
    case TLinkType::RawAlt:
    case TLinkType::Ipv4: {
      link.headerLength = 0;
      if (size >= 1) {
        const unsigned version = p[0] >> 4;
        link.etherType = version == 4 ? kEtherTypeIpv4 : (version == 6 ? kEtherIpv6 : 0);
      }
      if (type == TLinkType::Ipv4 && link.etherType != kEtherTypeIpv4) {
        return std::nullopt;
      }
      return link;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<TLinkType> linkTypeFromPcap(std::int32_t dlt) noexcept {
  switch (dlt) {
    case static_cast<std::int32_t>(TLinkType::Null):
    case static_cast<std::int32_t>(TLinkType::Ethernet):
    case static_cast<std::int32_t>(TLinkType::Raw):
    case static_cast<std::int32_t>(TLinkType::RawAlt):
    case static_cast<std::int32_t>(TLinkType::Loop):
    case static_cast<std::int32_t>(TLinkType::LinuxSll):
    case static_cast<std::int32_t>(TLinkType::Ipv4):
    case static_cast<std::int32_t>(TLinkType::LinuxSll2):
      return static_cast<TLinkType>(dlt);
    default:
      return std::nullopt;
  }
}

TFrameDecoder::TFrameDecoder(TFrameDecoderSettings settings) : settings_(std::move(settings)) {
  macKnown_ = settings_.ownMac.has_value() &&
              std::any_of(settings_.ownMac->begin(), settings_.ownMac->end(), [](std::uint8_t b) { return b != 0; });
}

bool TFrameDecoder::ignored(std::uint32_t address) const noexcept {
  return std::find(settings_.ignoreAddresses.begin(), settings_.ignoreAddresses.end(), address) !=
         settings_.ignoreAddresses.end();
}

bool TFrameDecoder::decode(std::span<const std::uint8_t> frame, std::uint32_t wireLength, TDateTime captureTime,
                           TPacketInfo& out) const {
  resetRecord(out);
  out.captureTime = captureTime;
  const std::optional<LinkLayer> link = readLinkLayer(settings_.linkType, frame, out);
  if (!link) {
    return false;
  }
  out.etherType = link->etherType;
  // An Ethernet frame counts as it was on the wire; any other link layer is
  // counted as if behind an Ethernet header, as the socket source does. A
  // wire length below the captured one is not believed.
  const std::uint64_t wire = std::max<std::uint64_t>(wireLength, frame.size());
  const std::uint64_t asEthernet = settings_.linkType == TLinkType::Ethernet
                                       ? wire
                                       : wire - std::min<std::uint64_t>(wire, link->headerLength) + kEthernetHeaderLength;
  out.frameLength = static_cast<std::int32_t>(std::min<std::uint64_t>(asEthernet, 0x7FFFFFFF));

  const std::span<const std::uint8_t> network = frame.subspan(link->headerLength);
  bool fromLocal = false;

  if (link->etherType != kEtherTypeIpv4) {
    if (settings_.ignoreNonIp) {
      return false;
    }
    out.data.assign(network.begin(), network.end());
    out.dataLength = static_cast<std::int32_t>(out.data.size());
  } else {
    const std::uint8_t* ip = network.data();
    if (network.size() < kIpMinHeader || (ip[0] >> 4) != 4) {
      return false;
    }
    const std::size_t ipHeaderLength = static_cast<std::size_t>(ip[0] & 0x0F) * 4;
    if (ipHeaderLength < kIpMinHeader || ipHeaderLength > network.size()) {
      return false;
    }
    const std::size_t totalLength = be16(ip + 2);
    std::size_t ipEnd = network.size();
    if (totalLength != 0) {
      if (totalLength < ipHeaderLength) {
        return false;
      }
      // Shorter: link padding follows. Longer: the frame was cut short.
      ipEnd = std::min(ipEnd, totalLength);
    }
    // A length of 0 is what segmentation offload leaves in a captured
    // outgoing datagram: what was captured is all there is to go by.

    out.protocol = ip[9];
    out.ipSource = wireWord(ip + 12);
    out.ipDest = wireWord(ip + 16);
    if (ignored(out.ipSource) || ignored(out.ipDest)) {
      return false;
    }
    std::memcpy(out.ipHeader.data(), ip, kIpMinHeader);
    fromLocal = settings_.localAddress.has_value() && out.ipSource == *settings_.localAddress;

    const std::uint8_t* transport = ip + ipHeaderLength;
    const std::size_t transportSize = ipEnd - ipHeaderLength;
    // Only the first fragment carries the transport header.
    const bool firstFragment = (be16(ip + 6) & 0x1FFF) == 0;
    std::size_t payloadOffset = 0;
    bool payloadKnown = true;
    if (firstFragment && out.protocol == kProtocolTcp) {
      if (transportSize >= 4) {
        out.portSource = be16(transport);
        out.portDest = be16(transport + 2);
      }
      if (transportSize >= 14) {
        out.tcpFlags = be16(transport + 12);
      }
      std::memcpy(out.tcpHeader.data(), transport, std::min(transportSize, kTcpMinHeader));
      const std::size_t tcpHeaderLength = transportSize >= 13 ? static_cast<std::size_t>(transport[12] >> 4) * 4 : 0;
      if (transportSize >= 13 && tcpHeaderLength < kTcpMinHeader) {
        return false;  // a data offset below the fixed header is no TCP segment
      }
      payloadKnown = tcpHeaderLength != 0 && tcpHeaderLength <= transportSize;
      payloadOffset = tcpHeaderLength;
    } else if (firstFragment && out.protocol == kProtocolUdp) {
      if (transportSize >= 4) {
        out.portSource = be16(transport);
        out.portDest = be16(transport + 2);
      }
      payloadKnown = transportSize >= kUdpHeader;
      payloadOffset = kUdpHeader;
    } else if (firstFragment && out.protocol == kProtocolIcmp && transportSize >= 1) {
      out.icmpType = transport[0];
    }
    if (payloadKnown) {
      out.data.assign(transport + payloadOffset, transport + transportSize);
    }
    out.dataLength = static_cast<std::int32_t>(out.data.size());
  }

  if (link->outgoing) {
    out.outgoing = *link->outgoing;
  } else if (macKnown_ && settings_.linkType == TLinkType::Ethernet) {
    out.outgoing = out.etherSource == *settings_.ownMac;
  } else {
    out.outgoing = fromLocal;
  }
  return true;
}

std::optional<std::uint32_t> parseIpv4(std::string_view dotted) noexcept {
  std::array<std::uint8_t, 4> octets{};
  const char* p = dotted.data();
  const char* const end = p + dotted.size();
  for (std::size_t i = 0; i < octets.size(); ++i) {
    if (i > 0) {
      if (p == end || *p != '.') {
        return std::nullopt;
      }
      ++p;
    }
    // Digits only: from_chars would also take a sign.
    if (p == end || *p < '0' || *p > '9' || (end - p > 1 && p[0] == '0' && p[1] >= '0' && p[1] <= '9')) {
      return std::nullopt;
    }
    unsigned value = 0;
    const auto [next, error] = std::from_chars(p, end, value);
    if (error != std::errc{} || value > 255 || next - p > 3) {
      return std::nullopt;
    }
    octets[i] = static_cast<std::uint8_t>(value);
    p = next;
  }
  if (p != end) {
    return std::nullopt;
  }
  std::uint32_t word = 0;
  std::memcpy(&word, octets.data(), sizeof word);
  return word;
}

TDateTime TLocalClock::fromEpoch(std::int64_t seconds, std::int64_t microseconds) {
  const std::int64_t millis = std::clamp<std::int64_t>(microseconds, 0, 999'999) / 1000;
  if (!cached_ || seconds != cachedSecond_) {
    constexpr std::int64_t kFarSeconds = 1LL << 40;
    // The clock as UTC when the calendar cannot place it.
    std::int64_t localMs = std::clamp(seconds, -kFarSeconds, kFarSeconds) * 1000;
    const auto stamp = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (seconds > -kFarSeconds && seconds < kFarSeconds && localtime_r(&stamp, &local) != nullptr &&
        local.tm_year >= -1899 && local.tm_year <= 8099) {
      localMs = TDateTime::fromLocal(local.tm_year + 1900, static_cast<std::uint32_t>(local.tm_mon + 1),
                                     static_cast<std::uint32_t>(local.tm_mday), static_cast<std::uint32_t>(local.tm_hour),
                                     static_cast<std::uint32_t>(local.tm_min), static_cast<std::uint32_t>(local.tm_sec))
                    .ms;
    }
    cachedSecond_ = seconds;
    cachedLocalMs_ = localMs;
    cached_ = true;
  }
  return TDateTime{cachedLocalMs_ + millis};
}

}  // namespace tessa::watch
