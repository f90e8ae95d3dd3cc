// The shared captures run through the connection tracker: every TCP byte is
// delivered once and in order (compared with a plain reference built here
// from the segments sorted by sequence number), clean traffic needs no
// resynchronisation, and the file-transfer and chat connections of the
// account-creation capture are left uncut.
#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/log.h"
#include "support/shared_data.h"
#include "watcher/streams/tcp_connections.h"

namespace tessa::watch {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::filesystem::path captureDir() { return test::sharedDir() / "data" / "pcap"; }

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

/// The TCP segments of a capture file as capture records. This machine is
/// the side that opened the connection to a game or Battle.net port.
std::vector<TPacketInfo> readSegments(const std::filesystem::path& file) {
  std::vector<TPacketInfo> out;
  char error[PCAP_ERRBUF_SIZE] = {};
  pcap_t* handle = pcap_open_offline(file.string().c_str(), error);
  if (handle == nullptr) {
    ADD_FAILURE() << error;
    return out;
  }
  const int link = pcap_datalink(handle);
  pcap_pkthdr* header = nullptr;
  const u_char* frame = nullptr;
  while (pcap_next_ex(handle, &header, &frame) == 1) {
    std::size_t at = 0;
    if (link == DLT_EN10MB) {
      if (header->caplen < 14 || be16(frame + 12) != 0x0800) {
        continue;
      }
      at = 14;
    } else if (link == DLT_NULL) {
      at = 4;
    } else {
      ADD_FAILURE() << "link type " << link;
      break;
    }
    const std::uint8_t* ip = frame + at;
    const std::size_t left = header->caplen - at;
    if (left < 20 || (ip[0] >> 4) != 4 || ip[9] != kProtocolTcp) {
      continue;
    }
    const std::size_t ipLength = std::size_t{ip[0] & 0x0Fu} * 4;
    const std::size_t total = be16(ip + 2);
    if (left < ipLength + 20 || total > left) {
      continue;
    }
    const std::uint8_t* tcp = ip + ipLength;
    const std::size_t tcpLength = static_cast<std::size_t>(tcp[12] >> 4) * 4;
    if (total < ipLength + tcpLength) {
      continue;
    }
    TPacketInfo packet;
    packet.etherType = 0x0800;
    packet.protocol = kProtocolTcp;
    std::memcpy(&packet.ipSource, ip + 12, 4);
    std::memcpy(&packet.ipDest, ip + 16, 4);
    packet.portSource = be16(tcp);
    packet.portDest = be16(tcp + 2);
    packet.tcpFlags = be16(tcp + 12);
    std::memcpy(packet.tcpHeader.data(), tcp, 20);
    std::memcpy(packet.ipHeader.data(), ip, 20);
    packet.data.assign(tcp + tcpLength, ip + total);
    packet.dataLength = static_cast<std::int32_t>(packet.data.size());
    packet.captureTime = TDateTime{std::int64_t{header->ts.tv_sec} * 1000 + header->ts.tv_usec / 1000};
    const auto server = [](std::int32_t port) { return port >= 6112 && port <= 6119; };
    packet.outgoing = server(packet.portDest) && !server(packet.portSource);
    if (server(packet.portDest) && server(packet.portSource)) {
      packet.outgoing = packet.portSource > packet.portDest;
    }
    out.push_back(std::move(packet));
  }
  pcap_close(handle);
  return out;
}

/// One direction: sender address and port, receiver address and port.
using Direction = std::tuple<std::uint32_t, std::int32_t, std::uint32_t, std::int32_t>;

/// Each direction's bytes from its first segment on, put together by
/// sequence number; only for captures with no byte missing.
std::map<Direction, Bytes> referenceStreams(const std::vector<TPacketInfo>& segments) {
  std::map<Direction, std::map<std::uint32_t, Bytes>> pieces;  // by offset from the first segment
  std::map<Direction, std::uint32_t> origin;
  for (const TPacketInfo& packet : segments) {
    const Direction direction{packet.ipSource, packet.portSource, packet.ipDest, packet.portDest};
    std::uint32_t seq = be32(reinterpret_cast<const std::uint8_t*>(&packet.tcpHeader[1]));
    if ((packet.tcpFlags & kTcpSyn) != 0) {
      ++seq;
    }
    if (!origin.contains(direction)) {
      origin[direction] = seq;
    }
    if (!packet.data.empty()) {
      Bytes& piece = pieces[direction][seq - origin[direction]];
      if (packet.data.size() > piece.size()) {
        piece = packet.data;
      }
    }
  }
  std::map<Direction, Bytes> streams;
  for (const auto& [direction, byOffset] : pieces) {
    Bytes& stream = streams[direction];
    for (const auto& [offset, piece] : byOffset) {
      EXPECT_LE(offset, stream.size()) << "a hole in the capture";
      if (offset + piece.size() > stream.size()) {
        stream.insert(stream.end(), piece.begin() + static_cast<std::ptrdiff_t>(stream.size() - offset),
                      piece.end());
      }
    }
  }
  return streams;
}

struct CaptureCase {
  const char* file;
  bool hasUncutConnexions;
};

class SharedCaptureTest : public ::testing::TestWithParam<CaptureCase> {
 protected:
  void SetUp() override { resetDiagnosticsForTesting(); }
  void TearDown() override { resetDiagnosticsForTesting(); }
};

TEST_P(SharedCaptureTest, EveryByteOnceAndCleanPacketsOnly) {
  const std::filesystem::path file = captureDir() / GetParam().file;
  if (!std::filesystem::is_regular_file(file)) {
    GTEST_SKIP() << "shared capture not found at " << file.string() << " (skipping)";
  }
  const std::vector<TPacketInfo> segments = readSegments(file);
  ASSERT_FALSE(segments.empty());

  TTcpConnexionList list;
  std::map<Direction, Bytes> tapped;
  list.setStreamTap([&](const TTcpSocket& sender, std::span<const std::uint8_t> bytes) {
    const auto con = list.getLastTTcpConnexion();
    ASSERT_NE(con, nullptr);
    const TTcpSocket& other = con->local().get() == &sender ? *con->remote() : *con->local();
    Bytes& stream = tapped[Direction{sender.ip(), sender.port(), other.ip(), other.port()}];
    stream.insert(stream.end(), bytes.begin(), bytes.end());
  });
  std::size_t packets = 0;
  std::size_t uncut = 0;
  for (const TPacketInfo& segment : segments) {
    TPacketDatalist cut;
    const auto sender = list.update(segment, cut);
    for (const TpacketData& packet : cut) {
      ++packets;
      ASSERT_GE(packet.data.size(), 4U);
      EXPECT_TRUE(packet.data[0] == kBnetClass || packet.data[0] == kGameClass);
      EXPECT_EQ(std::size_t{packet.data[2]} | (std::size_t{packet.data[3]} << 8), packet.data.size());
      EXPECT_EQ(packet.connection, sender);
    }
    const auto con = list.getLastTTcpConnexion();
    if (con && !con->cut()) {
      ++uncut;
    }
  }
  EXPECT_GT(packets, 0U);
  EXPECT_EQ(getLog(), "") << "clean traffic needs no resynchronisation";
  EXPECT_EQ(uncut > 0, GetParam().hasUncutConnexions);

  const std::map<Direction, Bytes> reference = referenceStreams(segments);
  // The tap starts a stream where the tracker started it: the reference
  // streams with bytes must all be there, byte for byte.
  for (const auto& [direction, bytes] : reference) {
    if (bytes.empty()) {
      continue;
    }
    const auto found = tapped.find(direction);
    ASSERT_NE(found, tapped.end());
    EXPECT_EQ(found->second.size(), bytes.size());
    EXPECT_TRUE(found->second == bytes);
  }
  EXPECT_EQ(tapped.size(), reference.size());
}

INSTANTIATE_TEST_SUITE_P(Captures, SharedCaptureTest,
                         ::testing::Values(CaptureCase{"w3l_account-creation.pcap", true},
                                           CaptureCase{"w3l_onevsone-game.pcap", false},
                                           CaptureCase{"wc3samples_lobby_join.pcapng", false}),
                         [](const auto& param) { return test::testNameFor(param.param.file); });

}  // namespace
}  // namespace tessa::watch
