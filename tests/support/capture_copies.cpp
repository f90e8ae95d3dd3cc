#include "support/capture_copies.h"

#include <pcap/pcap.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace tessa::test {
namespace {

struct Frame {
  pcap_pkthdr header{};
  std::vector<std::uint8_t> bytes;
};

struct PcapCloser {
  void operator()(pcap_t* handle) const noexcept { pcap_close(handle); }
};
struct DumperCloser {
  void operator()(pcap_dumper_t* dumper) const noexcept { pcap_dump_close(dumper); }
};

constexpr std::size_t kEthernetLength = 14;

bool isGamePort(std::uint16_t port) noexcept { return port >= 6112 && port <= 6200; }

/// Offset of the TCP or UDP ports in an Ethernet IPv4 frame; 0 when the
/// frame carries none.
std::size_t portOffset(const std::vector<std::uint8_t>& frame) {
  if (frame.size() < kEthernetLength + 20 || frame[12] != 0x08 || frame[13] != 0x00) return 0;
  const std::size_t ipLength = static_cast<std::size_t>(frame[kEthernetLength] & 0x0F) * 4;
  const std::uint8_t protocol = frame[kEthernetLength + 9];
  if (ipLength < 20 || (protocol != 6 && protocol != 17)) return 0;
  const std::size_t at = kEthernetLength + ipLength;
  return at + 4 <= frame.size() ? at : 0;
}

std::uint16_t readPort(const std::vector<std::uint8_t>& frame, std::size_t at) {
  return static_cast<std::uint16_t>((frame[at] << 8) | frame[at + 1]);
}

void writePort(std::vector<std::uint8_t>& frame, std::size_t at, std::uint16_t port) {
  frame[at] = static_cast<std::uint8_t>(port >> 8);
  frame[at + 1] = static_cast<std::uint8_t>(port);
}

}  // namespace

CaptureCopies writeCaptureCopies(const std::filesystem::path& source, const std::filesystem::path& target,
                                 std::size_t copies) {
  CaptureCopies result;
  std::array<char, PCAP_ERRBUF_SIZE> error{};
  std::unique_ptr<pcap_t, PcapCloser> in(pcap_open_offline(source.string().c_str(), error.data()));
  if (!in) {
    result.error = error.data();
    return result;
  }
  std::vector<Frame> frames;
  std::map<std::uint16_t, std::uint16_t> portIndex;  // client port -> its index
  pcap_pkthdr* header = nullptr;
  const u_char* bytes = nullptr;
  while (pcap_next_ex(in.get(), &header, &bytes) == 1) {
    Frame frame{*header, std::vector<std::uint8_t>(bytes, bytes + header->caplen)};
    if (const std::size_t at = portOffset(frame.bytes); at != 0) {
      for (const std::size_t side : {at, at + 2}) {
        const std::uint16_t port = readPort(frame.bytes, side);
        if (!isGamePort(port)) portIndex.emplace(port, static_cast<std::uint16_t>(portIndex.size()));
      }
    }
    frames.push_back(std::move(frame));
  }
  const std::size_t portsPerCopy = portIndex.size();
  if (10000 + copies * portsPerCopy > 65535) {
    result.error = "too many copies for the port range";
    return result;
  }
  std::unique_ptr<pcap_t, PcapCloser> dead(pcap_open_dead(pcap_datalink(in.get()), 65535));
  std::unique_ptr<pcap_dumper_t, DumperCloser> out(pcap_dump_open(dead.get(), target.string().c_str()));
  if (!out) {
    result.error = pcap_geterr(dead.get());
    return result;
  }
  std::vector<std::uint8_t> copy;
  for (const Frame& frame : frames) {
    const std::size_t at = portOffset(frame.bytes);
    for (std::size_t k = 0; k < copies; ++k) {
      copy = frame.bytes;
      if (at != 0) {
        for (const std::size_t side : {at, at + 2}) {
          const std::uint16_t port = readPort(copy, side);
          if (!isGamePort(port)) {
            writePort(copy, side, static_cast<std::uint16_t>(10000 + k * portsPerCopy + portIndex.at(port)));
          }
        }
      }
      pcap_dump(reinterpret_cast<u_char*>(out.get()), &frame.header, copy.data());
      ++result.frames;
    }
  }
  return result;
}

}  // namespace tessa::test
