// The frame decoder: every link type, well-formed and broken frames.
#include "watcher/capture/frame_decoder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <string>

#include "watcher/capture/frame_builder.h"

namespace tessa::watch {
namespace {

using test::Bytes;

const std::uint32_t kLocal = *parseIpv4("192.168.1.2");
const std::uint32_t kRemote = *parseIpv4("10.0.0.1");

test::IpHeaderFields fromLocal(std::uint8_t protocol = 6) {
  test::IpHeaderFields fields;
  fields.protocol = protocol;
  return fields;
}

test::IpHeaderFields toLocal(std::uint8_t protocol = 6) {
  test::IpHeaderFields fields;
  fields.protocol = protocol;
  fields.source = {10, 0, 0, 1};
  fields.dest = {192, 168, 1, 2};
  return fields;
}

Bytes tcpPacket(const test::TcpHeaderFields& tcp = {}, const Bytes& payload = test::text("abc"),
                const test::IpHeaderFields& ip = fromLocal()) {
  return test::ipv4(ip, test::tcp(tcp, payload));
}

struct Expect {
  std::int32_t frameLength = -1;  // -1: not checked
  std::uint16_t etherType = 0x0800;
  std::uint8_t protocol = 6;
  std::int32_t portSource = 50000;
  std::int32_t portDest = 6112;
  std::uint16_t tcpFlags = 0x5018;
  std::uint8_t icmpType = 0;
  bool outgoing = false;
  Bytes data = test::text("abc");
};

struct FrameCase {
  std::string name;
  TLinkType link;
  Bytes frame;
  std::optional<Expect> expect;  // none: the frame is dropped
  std::function<void(TFrameDecoderSettings&)> tune = {};
  std::uint32_t wireLength = 0;  // 0: the captured length
};

Expect with(std::function<void(Expect&)> change) {
  Expect e;
  change(e);
  return e;
}

std::vector<FrameCase> frameCases() {
  using namespace test;
  const Bytes plain = tcpPacket();
  Bytes padded = ethernet(tcpPacket({}, {}));
  padded.resize(60, 0);
  TcpHeaderFields withOptions;
  withOptions.offsetWords = 8;
  TcpHeaderFields offsetPastEnd;
  offsetPastEnd.offsetWords = 15;
  offsetPastEnd.optionBytes = 4;
  TcpHeaderFields offsetTooSmall;
  offsetTooSmall.offsetWords = 4;
  IpHeaderFields ipOptions = fromLocal();
  ipOptions.headerWords = 6;
  IpHeaderFields ihlTooSmall = fromLocal();
  ihlTooSmall.headerWords = 4;
  IpHeaderFields ihlPastEnd = fromLocal();
  ihlPastEnd.headerWords = 15;
  ihlPastEnd.optionBytes = 0;
  IpHeaderFields longerThanCaptured = fromLocal();
  longerThanCaptured.totalLength = 1500;
  IpHeaderFields totalBelowHeader = fromLocal();
  totalBelowHeader.totalLength = 19;
  IpHeaderFields totalZero = fromLocal();
  totalZero.totalLength = 0;
  IpHeaderFields version6 = fromLocal();
  version6.version = 6;
  IpHeaderFields laterFragment = fromLocal(17);
  laterFragment.fragment = 0x0010;  // offset 128 bytes

  const auto payloadOnly = [](Bytes data, std::uint8_t protocol) {
    return with([&](Expect& e) {
      e.protocol = protocol;
      e.portSource = 0;
      e.portDest = 0;
      e.tcpFlags = 0;
      e.data = data;
    });
  };
  const auto nonIp = [](std::uint16_t etherType, Bytes data) {
    return with([&](Expect& e) {
      e.etherType = etherType;
      e.protocol = 0;
      e.portSource = 0;
      e.portDest = 0;
      e.tcpFlags = 0;
      e.data = data;
    });
  };
  const Bytes arp(28, 0x42);
  Bytes cutTag = ethernet({}, 0x0800, kMacA, kMacB, {7});
  cutTag.resize(16);  // the tag without the type after it

  std::vector<FrameCase> cases = {
      {"ethernet_tcp", TLinkType::Ethernet, ethernet(plain), with([](Expect& e) { e.frameLength = 57; })},
      {"ethernet_padding_not_payload", TLinkType::Ethernet, padded,
       with([](Expect& e) {
         e.frameLength = 60;
         e.data = {};
       })},
      {"ethernet_cut_short", TLinkType::Ethernet, ethernet(tcpPacket({}, Bytes(10, 7), longerThanCaptured)),
       with([](Expect& e) {
         e.frameLength = 1514;
         e.data = Bytes(10, 7);
       }),
       {}, 1514},
      {"ethernet_vlan", TLinkType::Ethernet, ethernet(plain, 0x0800, kMacA, kMacB, {7}),
       with([](Expect& e) { e.frameLength = 61; })},
      {"ethernet_two_vlan_tags", TLinkType::Ethernet, ethernet(plain, 0x0800, kMacA, kMacB, {7, 8}), Expect{}},
      {"ethernet_three_vlan_tags_not_ip", TLinkType::Ethernet, ethernet(plain, 0x0800, kMacA, kMacB, {7, 8, 9}),
       nonIp(0x8100, join({0x00, 0x09, 0x08, 0x00}, plain))},
      {"ethernet_vlan_tag_cut", TLinkType::Ethernet, cutTag, std::nullopt},
      {"ethernet_header_cut", TLinkType::Ethernet, Bytes(13, 0), std::nullopt},
      {"ethernet_arp_delivered", TLinkType::Ethernet, ethernet(arp, 0x0806), nonIp(0x0806, arp)},
      {"ethernet_arp_ignored", TLinkType::Ethernet, ethernet(arp, 0x0806), std::nullopt,
       [](TFrameDecoderSettings& s) { s.ignoreNonIp = true; }},
      {"ip_options_skipped", TLinkType::Ethernet, ethernet(tcpPacket({}, text("abc"), ipOptions)), Expect{}},
      {"tcp_options_skipped", TLinkType::Ethernet, ethernet(tcpPacket(withOptions)),
       with([](Expect& e) { e.tcpFlags = 0x8018; })},
      {"tcp_offset_past_end", TLinkType::Ethernet, ethernet(tcpPacket(offsetPastEnd, {})),
       with([](Expect& e) {
         e.tcpFlags = 0xF018;
         e.data = {};
       })},
      {"tcp_offset_below_header", TLinkType::Ethernet, ethernet(tcpPacket(offsetTooSmall)), std::nullopt},
      {"tcp_header_cut", TLinkType::Ethernet, ethernet(ipv4(fromLocal(), Bytes{0xC3, 0x50, 0x17, 0xE0, 0, 0})),
       with([](Expect& e) {
         e.tcpFlags = 0;
         e.data = {};
       })},
      {"ihl_below_five", TLinkType::Ethernet, ethernet(tcpPacket({}, text("abc"), ihlTooSmall)), std::nullopt},
      {"ihl_past_end", TLinkType::Ethernet, ethernet(ipv4(ihlPastEnd, {})), std::nullopt},
      {"total_length_below_header", TLinkType::Ethernet, ethernet(tcpPacket({}, text("abc"), totalBelowHeader)),
       std::nullopt},
      {"total_length_zero_uses_capture", TLinkType::Ethernet, ethernet(tcpPacket({}, text("abc"), totalZero)),
       Expect{}},
      {"ip_header_cut", TLinkType::Ethernet, ethernet(Bytes(plain.begin(), plain.begin() + 19)), std::nullopt},
      {"ip_version_not_four", TLinkType::Ethernet, ethernet(tcpPacket({}, text("abc"), version6)), std::nullopt},
      {"udp", TLinkType::Ethernet, ethernet(ipv4(fromLocal(17), udp(6112, 6113, text("xyz")))),
       with([](Expect& e) {
         e.protocol = 17;
         e.portSource = 6112;
         e.portDest = 6113;
         e.tcpFlags = 0;
         e.data = text("xyz");
       })},
      {"udp_header_cut", TLinkType::Ethernet, ethernet(ipv4(fromLocal(17), Bytes{0x17, 0xE0, 0x17, 0xE1, 0})),
       with([](Expect& e) {
         e.protocol = 17;
         e.portSource = 6112;
         e.portDest = 6113;
         e.tcpFlags = 0;
         e.data = {};
       })},
      {"icmp", TLinkType::Ethernet, ethernet(ipv4(fromLocal(1), Bytes{8, 0, 0, 0, 0, 1, 0, 1})),
       with([&](Expect& e) {
         e = payloadOnly(Bytes{8, 0, 0, 0, 0, 1, 0, 1}, 1);
         e.icmpType = 8;
       })},
      {"later_fragment_has_no_ports", TLinkType::Ethernet, ethernet(ipv4(laterFragment, text("frag"))),
       payloadOnly(text("frag"), 17)},
      {"ignored_source", TLinkType::Ethernet, ethernet(plain), std::nullopt,
       [](TFrameDecoderSettings& s) { s.ignoreAddresses = {kLocal}; }},
      {"ignored_destination", TLinkType::Ethernet, ethernet(plain), std::nullopt,
       [](TFrameDecoderSettings& s) { s.ignoreAddresses = {*parseIpv4("1.2.3.4"), kRemote}; }},
      {"own_mac_sent", TLinkType::Ethernet, ethernet(plain), with([](Expect& e) { e.outgoing = true; }),
       [](TFrameDecoderSettings& s) { s.ownMac = kMacA; }},
      {"own_mac_wins_over_address", TLinkType::Ethernet, ethernet(plain), Expect{},
       [](TFrameDecoderSettings& s) {
         s.ownMac = kMacB;
         s.localAddress = kLocal;
       }},
      {"zero_mac_falls_back_to_address", TLinkType::Ethernet,
       ethernet(plain, 0x0800, Mac{}, Mac{}), with([](Expect& e) { e.outgoing = true; }),
       [](TFrameDecoderSettings& s) {
         s.ownMac = Mac{};
         s.localAddress = kLocal;
       }},
      {"address_marks_received", TLinkType::Ethernet, ethernet(tcpPacket({}, text("abc"), toLocal())),
       with([](Expect& e) { e.outgoing = false; }), [](TFrameDecoderSettings& s) { s.localAddress = kLocal; }},
      {"sll_outgoing", TLinkType::LinuxSll, sll(plain, 4),
       with([](Expect& e) {
         e.outgoing = true;
         e.frameLength = 57;
       })},
      {"sll_incoming_despite_address", TLinkType::LinuxSll, sll(plain, 0), Expect{},
       [](TFrameDecoderSettings& s) { s.localAddress = kLocal; }},
      {"sll_header_cut", TLinkType::LinuxSll, Bytes(15, 0), std::nullopt},
      {"sll_non_ip", TLinkType::LinuxSll, sll(arp, 0, 0x0806), nonIp(0x0806, arp)},
      {"sll2_outgoing", TLinkType::LinuxSll2, sll2(plain, 4), with([](Expect& e) { e.outgoing = true; })},
      {"sll2_incoming", TLinkType::LinuxSll2, sll2(plain, 0), Expect{}},
      {"sll2_header_cut", TLinkType::LinuxSll2, Bytes(19, 0), std::nullopt},
      {"null_little_endian", TLinkType::Null, nullLink(plain, 2, false), with([](Expect& e) { e.frameLength = 57; })},
      {"null_big_endian", TLinkType::Null, nullLink(plain, 2, true), Expect{}},
      {"null_ipv6_not_ip", TLinkType::Null, nullLink(text("six"), 30, false), nonIp(0x86DD, text("six"))},
      {"null_header_cut", TLinkType::Null, Bytes(3, 2), std::nullopt},
      {"loop_big_endian", TLinkType::Loop, nullLink(plain, 2, true), Expect{}},
      {"raw_sent_from_local_address", TLinkType::Raw, plain,
       with([](Expect& e) {
         e.frameLength = 57;
         e.outgoing = true;
       }),
       [](TFrameDecoderSettings& s) { s.localAddress = kLocal; }},
      {"raw_empty", TLinkType::Raw, Bytes{}, nonIp(0, {})},
      {"ipv4_link", TLinkType::Ipv4, plain, Expect{}},
      {"ipv4_link_not_four", TLinkType::Ipv4, Bytes{0x60, 0, 0, 0}, std::nullopt},
  };
  return cases;
}

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class FrameDecoderCases : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameDecoderCases, DecodesOrDrops) {
  const FrameCase& c = GetParam();
  TFrameDecoderSettings settings;
  settings.linkType = c.link;
  if (c.tune) {
    c.tune(settings);
  }
  const TFrameDecoder decoder{settings};
  TPacketInfo record;
  record.portSource = 99;  // leftovers of an earlier packet must not survive
  record.icmpType = 99;
  const std::uint32_t wire = c.wireLength != 0 ? c.wireLength : static_cast<std::uint32_t>(c.frame.size());
  const TDateTime stamp{123456};
  const bool delivered = decoder.decode(c.frame, wire, stamp, record);
  ASSERT_EQ(delivered, c.expect.has_value());
  if (!c.expect) {
    return;
  }
  const Expect& e = *c.expect;
  if (e.frameLength >= 0) {
    EXPECT_EQ(record.frameLength, e.frameLength);
  }
  EXPECT_EQ(record.etherType, e.etherType);
  EXPECT_EQ(record.protocol, e.protocol);
  EXPECT_EQ(record.portSource, e.portSource);
  EXPECT_EQ(record.portDest, e.portDest);
  EXPECT_EQ(record.tcpFlags, e.tcpFlags);
  EXPECT_EQ(record.icmpType, e.icmpType);
  EXPECT_EQ(record.outgoing, e.outgoing);
  EXPECT_EQ(record.data, e.data);
  EXPECT_EQ(record.dataLength, static_cast<std::int32_t>(e.data.size()));
  EXPECT_EQ(record.captureTime, stamp);
  if (e.etherType == 0x0800) {
    EXPECT_TRUE(record.ipSource == kLocal || record.ipSource == kRemote) << dottedAddress(record.ipSource);
  }
}

INSTANTIATE_TEST_SUITE_P(Frames, FrameDecoderCases, ::testing::ValuesIn(frameCases()),
                         [](const auto& param) { return param.param.name; });

TEST(FrameDecoder, HeadersAreCopiedAsOnTheWire) {
  test::TcpHeaderFields tcp;
  tcp.seq = 0xA1B2C3D4;
  tcp.ack = 0x11223344;
  const Bytes packet = tcpPacket(tcp);
  const TFrameDecoder decoder{};
  TPacketInfo record;
  ASSERT_TRUE(decoder.decode(test::ethernet(packet), 57, TDateTime{}, record));
  EXPECT_EQ(std::memcmp(record.ipHeader.data(), packet.data(), 20), 0);
  EXPECT_EQ(std::memcmp(record.tcpHeader.data(), packet.data() + 20, 20), 0);
  EXPECT_EQ(ntohl(record.tcpHeader[1]), 0xA1B2C3D4U);
  EXPECT_EQ(ntohl(record.tcpHeader[2]), 0x11223344U);
  EXPECT_EQ(dottedAddress(record.ipSource), "192.168.1.2");
  EXPECT_EQ(dottedAddress(record.ipDest), "10.0.0.1");
  EXPECT_EQ(record.etherSource, test::kMacA);
  EXPECT_EQ(record.etherDest, test::kMacB);

  // A UDP packet after it leaves no TCP header behind.
  ASSERT_TRUE(decoder.decode(test::ethernet(test::ipv4(fromLocal(17), test::udp(1, 2, {}))), 42, TDateTime{}, record));
  EXPECT_EQ(record.tcpHeader, (std::array<std::uint32_t, 5>{}));
}

TEST(FrameDecoder, ReusesTheRecordsBuffer) {
  const TFrameDecoder decoder{};
  TPacketInfo record;
  ASSERT_TRUE(decoder.decode(test::ethernet(tcpPacket({}, Bytes(1400, 1))), 1474, TDateTime{}, record));
  const std::uint8_t* const buffer = record.data.data();
  const std::size_t capacity = record.data.capacity();
  ASSERT_TRUE(decoder.decode(test::ethernet(tcpPacket({}, Bytes(10, 2))), 84, TDateTime{}, record));
  EXPECT_EQ(record.data, Bytes(10, 2));
  EXPECT_EQ(record.data.data(), buffer);
  EXPECT_EQ(record.data.capacity(), capacity);
}

// Every prefix of every well-formed frame: never a read past the end, and
// whatever is delivered holds no more than the frame did.
TEST(FrameDecoder, EveryCutOfAFrameIsSafe) {
  const Bytes packet = tcpPacket({}, test::text("payload bytes"));
  const struct {
    TLinkType link;
    Bytes frame;
  } frames[] = {
      {TLinkType::Ethernet, test::ethernet(packet, 0x0800, test::kMacA, test::kMacB, {3, 4})},
      {TLinkType::LinuxSll, test::sll(packet, 4)},
      {TLinkType::LinuxSll2, test::sll2(packet, 0)},
      {TLinkType::Null, test::nullLink(packet, 2, false)},
      {TLinkType::Loop, test::nullLink(packet, 2, true)},
      {TLinkType::Raw, packet},
      {TLinkType::Ipv4, test::ipv4(fromLocal(17), test::udp(5, 6, test::text("udp payload")))},
  };
  for (const auto& [link, frame] : frames) {
    TFrameDecoderSettings settings;
    settings.linkType = link;
    const TFrameDecoder decoder{settings};
    TPacketInfo record;
    for (std::size_t cut = 0; cut <= frame.size(); ++cut) {
      // An exact-size copy, so that a sanitizer sees any read past the cut.
      const Bytes prefix(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(cut));
      if (decoder.decode(prefix, static_cast<std::uint32_t>(frame.size()), TDateTime{}, record)) {
        EXPECT_LE(record.data.size(), cut);
        EXPECT_EQ(record.dataLength, static_cast<std::int32_t>(record.data.size()));
      }
    }
    // The whole frame always comes through.
    EXPECT_TRUE(decoder.decode(frame, static_cast<std::uint32_t>(frame.size()), TDateTime{}, record))
        << static_cast<int>(link);
  }
}

TEST(FrameDecoder, LinkTypesByLibpcapNumber) {
  for (const std::int32_t known : {0, 1, 12, 101, 108, 113, 228, 276}) {
    ASSERT_TRUE(linkTypeFromPcap(known).has_value()) << known;
    EXPECT_EQ(static_cast<std::int32_t>(*linkTypeFromPcap(known)), known);
  }
  for (const std::int32_t unknown : {-1, 6, 105, 127, 229, 275}) {
    EXPECT_FALSE(linkTypeFromPcap(unknown).has_value()) << unknown;
  }
}

TEST(Ipv4Text, ParsesOnlyDottedQuads) {
  const struct {
    const char* text;
    const char* back;  // nullptr: refused
  } cases[] = {
      {"192.168.1.2", "192.168.1.2"}, {"0.0.0.0", "0.0.0.0"},       {"255.255.255.255", "255.255.255.255"},
      {"127.0.0.1", "127.0.0.1"},     {"256.1.1.1", nullptr},       {"1.2.3", nullptr},
      {"1.2.3.4.5", nullptr},         {"1.2.3.", nullptr},          {"", nullptr},
      {"a.b.c.d", nullptr},           {"-1.2.3.4", nullptr},        {"+1.2.3.4", nullptr},
      {"01.2.3.4", nullptr},          {"1..3.4", nullptr},          {" 1.2.3.4", nullptr},
      {"1.2.3.4 ", nullptr},          {"1000.2.3.4", nullptr},      {"99999999999.1.1.1", nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<std::uint32_t> parsed = parseIpv4(c.text);
    if (c.back == nullptr) {
      EXPECT_FALSE(parsed.has_value()) << c.text;
    } else {
      ASSERT_TRUE(parsed.has_value()) << c.text;
      EXPECT_EQ(dottedAddress(*parsed), c.back);
    }
  }
  // Network order: the first octet is the first byte in memory.
  const std::uint32_t word = *parseIpv4("1.2.3.4");
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&word)[0], 1);
}

TEST(LocalClock, StampsAreLocalWallClock) {
  const std::int64_t seconds = 1267575145;
  const std::time_t stamp = seconds;
  std::tm local{};
  ASSERT_NE(localtime_r(&stamp, &local), nullptr);
  const TDateTime expected =
      TDateTime::fromLocal(local.tm_year + 1900, static_cast<std::uint32_t>(local.tm_mon + 1),
                           static_cast<std::uint32_t>(local.tm_mday), static_cast<std::uint32_t>(local.tm_hour),
                           static_cast<std::uint32_t>(local.tm_min), static_cast<std::uint32_t>(local.tm_sec), 295);
  TLocalClock clock;
  EXPECT_EQ(clock.fromEpoch(seconds, 295481), expected);
  // The same second again (from the cache), the next one, and odd microseconds.
  EXPECT_EQ(clock.fromEpoch(seconds, 295999).ms, expected.ms);
  EXPECT_EQ(clock.fromEpoch(seconds + 1, 0).ms, expected.ms - 295 + 1000);
  EXPECT_EQ(clock.fromEpoch(seconds, -5).ms, expected.ms - 295);
  EXPECT_EQ(clock.fromEpoch(seconds, 5'000'000).ms, expected.ms - 295 + 999);
  // Absurd stamps from a broken file still give a moment.
  (void)clock.fromEpoch(std::numeric_limits<std::int64_t>::max(), 0);
  (void)clock.fromEpoch(std::numeric_limits<std::int64_t>::min(), 0);
}

}  // namespace
}  // namespace tessa::watch
