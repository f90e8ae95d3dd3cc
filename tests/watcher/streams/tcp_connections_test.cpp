#include "watcher/streams/tcp_connections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "watcher/streams/tcp_segment_builder.h"

namespace tessa::watch {
namespace {

using test::Endpoint;
using test::Flow;
using test::ipv4;
using test::joined;
using test::kPushAck;
using Bytes = std::vector<std::uint8_t>;

Bytes bnet(std::uint8_t id, std::initializer_list<std::uint8_t> body = {}) {
  return test::protocolPacket(kBnetClass, id, body);
}
Bytes game(std::uint8_t id, std::initializer_list<std::uint8_t> body = {}) {
  return test::protocolPacket(kGameClass, id, body);
}

std::size_t logLines() {
  const std::string log = getLog();
  std::size_t lines = 0;
  for (std::size_t at = log.find("\r\n"); at != std::string::npos; at = log.find("\r\n", at + 2)) {
    ++lines;
  }
  return lines;
}

std::vector<Bytes> dataOf(const TPacketDatalist& packets) {
  std::vector<Bytes> data;
  for (const TpacketData& packet : packets) {
    data.push_back(packet.data);
  }
  return data;
}

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override { resetDiagnosticsForTesting(); }
  void TearDown() override { resetDiagnosticsForTesting(); }

  /// Feeds one segment and keeps what it cut.
  TPacketDatalist feed(const TPacketInfo& packet) {
    TPacketDatalist cut;
    list.update(packet, cut);
    all.insert(all.end(), cut.begin(), cut.end());
    return cut;
  }
  [[nodiscard]] std::shared_ptr<TTcpConnexion> connexion() const {
    return list.find(flow.local.ip, flow.local.port, flow.remote.ip, flow.remote.port);
  }

  TTcpLimits limits;
  TTcpConnexionList list{limits};
  Flow flow;
  TPacketDatalist all;
};

// ---- the plain cutting rules, in one table ------------------------------------------------------

struct Step {
  bool outgoing;
  Bytes payload;
  bool push;
};

struct CutCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<Bytes> packets;
  std::vector<std::uint8_t> directions;
  std::size_t logLines;
  std::size_t leftBuffered;  // bytes the last sender still holds
};

class CutTableTest : public StreamTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutTableTest, CutsWhatTheStreamHolds) {
  const CutCase& c = GetParam();
  std::shared_ptr<TTcpSocket> lastSender;
  for (const Step& step : c.steps) {
    TPacketDatalist cut;
    const std::uint16_t flags = step.push ? kPushAck : kTcpAck;
    lastSender = list.update(step.outgoing ? flow.send(step.payload, flags) : flow.receive(step.payload, flags), cut);
    all.insert(all.end(), cut.begin(), cut.end());
  }
  EXPECT_EQ(dataOf(all), c.packets);
  std::vector<std::uint8_t> directions;
  for (const TpacketData& packet : all) {
    directions.push_back(packet.direction);
  }
  EXPECT_EQ(directions, c.directions);
  EXPECT_EQ(logLines(), c.logLines) << getLog();
  ASSERT_NE(lastSender, nullptr);
  EXPECT_EQ(lastSender->bufferedBytes(), c.leftBuffered);
  EXPECT_EQ(list.count(), 1U);
}

const Bytes kLogon = {0xFF, 0x0E, 0x08, 0x00, 0x41, 0x42, 0x43, 0x00};

INSTANTIATE_TEST_SUITE_P(
    PlainStreams, CutTableTest,
    ::testing::Values(
        CutCase{"FirstPushedOutgoingSegment", {{true, kLogon, true}}, {kLogon}, {kDirectionSent}, 0, 0},
        CutCase{"TwoUnpushedThenPushed",
                {{true, {0xFF, 0x25}, false}, {true, {0x08, 0x00, 1, 2}, false}, {true, {3, 4, 0xF7, 0x01, 4, 0}, true}},
                {{0xFF, 0x25, 0x08, 0x00, 1, 2, 3, 4}, {0xF7, 0x01, 4, 0}},
                {kDirectionSent, kDirectionSent},
                0,
                0},
        CutCase{"TwoPacketsBackToBack",
                {{false, joined({game(0x01, {1, 2, 3, 4}), bnet(0x25, {5, 6, 7, 8})}), true}},
                {game(0x01, {1, 2, 3, 4}), bnet(0x25, {5, 6, 7, 8})},
                {kDirectionReceived, kDirectionReceived},
                0,
                0},
        CutCase{"LengthBelowFourYieldsNothing", {{true, {0xFF, 0x0E, 0x02, 0x00}, true}}, {}, {}, 1, 0},
        CutCase{"LengthZeroEndsAtOnce", {{true, joined({{0xF7, 0x01, 0, 0}, kLogon}), true}}, {}, {}, 1, 0},
        CutCase{"ExtraClassByteWaitsForItsPacket", {{true, joined({kLogon, {0xFF}}), true}}, {kLogon},
                {kDirectionSent}, 0, 1},
        CutCase{"ExtraForeignByteIsDropped", {{true, joined({kLogon, {0x00}}), true}}, {kLogon}, {kDirectionSent},
                1, 0},
        CutCase{"BothDirectionsShareOneConnexion",
                {{true, kLogon, true}, {false, bnet(0x0E, {9, 9, 9, 9}), true}},
                {kLogon, bnet(0x0E, {9, 9, 9, 9})},
                {kDirectionSent, kDirectionReceived},
                0,
                0},
        CutCase{"UnpushedBytesWait", {{false, kLogon, false}}, {}, {}, 0, 8},
        CutCase{"PacketContinuesAfterPush",
                {{false, joined({kLogon, {0xF7, 0x09, 0x06}}), true}, {false, {0x00, 0xAA, 0xBB}, true}},
                {kLogon, {0xF7, 0x09, 0x06, 0x00, 0xAA, 0xBB}},
                {kDirectionReceived, kDirectionReceived},
                0,
                0}),
    [](const auto& param) { return std::string(param.param.name); });

// ---- order, repeats and gaps --------------------------------------------------------------------

TEST_F(StreamTest, RetransmissionsAndOverlapsAreDeliveredOnce) {
  const Bytes first = bnet(0x01, {1, 2, 3, 4});
  const Bytes second = bnet(0x02, {5, 6});
  const std::uint32_t start = flow.localSeq;
  feed(flow.send(first));
  feed(flow.at(true, start, kPushAck, first));  // the same segment again
  // A resend of the first packet's tail together with new bytes.
  const Bytes overlap = joined({Bytes(first.begin() + 5, first.end()), second});
  feed(flow.at(true, start + 5, kPushAck, overlap));
  EXPECT_EQ(dataOf(all), (std::vector<Bytes>{first, second}));
  EXPECT_EQ(logLines(), 0U) << getLog();
}

TEST_F(StreamTest, EarlySegmentsWaitForTheGapToFill) {
  feed(flow.send(kLogon));  // the stream is known from here
  const Bytes packet = bnet(0x0F, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  const std::uint32_t start = flow.localSeq;
  const auto part = [&](std::size_t from, std::size_t to) {
    return Bytes(packet.begin() + static_cast<std::ptrdiff_t>(from), packet.begin() + static_cast<std::ptrdiff_t>(to));
  };
  // Three segments, the push only on the last, arriving last, first, middle.
  EXPECT_TRUE(feed(flow.at(true, start + 9, kPushAck, part(9, 13))).empty());
  EXPECT_TRUE(feed(flow.at(true, start, kTcpAck, part(0, 4))).empty());
  EXPECT_EQ(connexion()->local()->heldSegments(), 1U);
  flow.now += 20;
  const TPacketDatalist cut = feed(flow.at(true, start + 4, kTcpAck, part(4, 9)));
  ASSERT_EQ(cut.size(), 1U);
  EXPECT_EQ(cut[0].data, packet);
  EXPECT_EQ(cut[0].captureTime, TDateTime{flow.now});  // completed by the segment that filled the gap
  EXPECT_EQ(connexion()->local()->heldSegments(), 0U);
  EXPECT_EQ(all.size(), 2U);
  EXPECT_EQ(logLines(), 0U);
}

TEST_F(StreamTest, ResentEarlySegmentsTakeOnePlace) {
  limits.maxHeldSegments = 2;
  TTcpConnexionList bounded{limits};
  TPacketDatalist cut;
  bounded.update(flow.send(kLogon), cut);
  const std::uint32_t gap = flow.localSeq;
  flow.send(kLogon);  // late
  const TPacketInfo early = flow.send(game(0x01, {1}));
  for (int i = 0; i < 5; ++i) {
    bounded.update(early, cut);
  }
  bounded.update(flow.at(true, gap, kPushAck, kLogon), cut);
  EXPECT_EQ(dataOf(cut), (std::vector<Bytes>{kLogon, kLogon, game(0x01, {1})}));
  EXPECT_EQ(logLines(), 0U) << getLog();
}

TEST_F(StreamTest, SequenceNumbersWrapRound) {
  flow.localSeq = 0xFFFFFFFAU;
  feed(flow.send({}, kTcpAck | kTcpSyn));
  const Bytes a = bnet(0x01, {1, 2, 3, 4});
  const Bytes b = bnet(0x02, {5, 6, 7, 8});
  const std::uint32_t aSeq = flow.localSeq;  // 0xFFFFFFFB: a crosses zero
  const std::uint32_t bSeq = aSeq + static_cast<std::uint32_t>(a.size());
  feed(flow.at(true, bSeq, kPushAck, b));
  feed(flow.at(true, aSeq, kPushAck, a));
  feed(flow.at(true, aSeq, kPushAck, a));  // a resend after the wrap is old
  EXPECT_EQ(dataOf(all), (std::vector<Bytes>{a, b}));
  EXPECT_EQ(logLines(), 0U) << getLog();
}

TEST_F(StreamTest, GapReachingTheHoldBoundResynchronisesOnce) {
  limits.maxHeldSegments = 4;
  TTcpConnexionList bounded{limits};
  Bytes tapped;
  bounded.setStreamTap([&](const TTcpSocket&, std::span<const std::uint8_t> bytes) {
    tapped.insert(tapped.end(), bytes.begin(), bytes.end());
  });
  TPacketDatalist cut;
  bounded.update(flow.send(bnet(0x01, {1})), cut);
  flow.send(bnet(0x02, {2}));  // lost: never captured
  // A packet split over two segments, then whole packets: the first
  // segments after the gap are held, the fifth runs past the bound.
  const Bytes split = bnet(0x03, {3, 3, 3, 3});
  bounded.update(flow.send(Bytes(split.begin(), split.begin() + 3), kTcpAck), cut);
  bounded.update(flow.send(Bytes(split.begin() + 3, split.end())), cut);
  for (std::uint8_t id = 4; id <= 6; ++id) {
    bounded.update(flow.send(bnet(id, {id})), cut);
  }
  EXPECT_EQ(logLines(), 1U) << getLog();
  EXPECT_NE(getLog().find("5 bytes never arrived"), std::string::npos) << getLog();
  // The bytes after the gap up to the next push are dropped; whole packets
  // follow from there.
  EXPECT_EQ(dataOf(cut), (std::vector<Bytes>{bnet(0x01, {1}), bnet(0x04, {4}), bnet(0x05, {5}), bnet(0x06, {6})}));
  bounded.update(flow.send(bnet(0x07, {7})), cut);
  EXPECT_EQ(cut.back().data, bnet(0x07, {7}));
  EXPECT_EQ(logLines(), 1U);
  // The tap has every byte that arrived, in order, and none of the lost ones.
  EXPECT_EQ(tapped, joined({bnet(0x01, {1}), split, bnet(4, {4}), bnet(5, {5}), bnet(6, {6}), bnet(7, {7})}));
}

TEST_F(StreamTest, GapLeftOpenTooLongResynchronisesOnce) {
  feed(flow.receive(bnet(0x01, {1})));
  flow.receive(game(0x02, {2}));  // lost
  feed(flow.receive(game(0x03, {3})));
  flow.now += limits.maxHoldMs;
  feed(flow.receive(game(0x04, {4})));
  EXPECT_EQ(logLines(), 0U) << "not yet: the gap may still fill";
  flow.now += 1;
  feed(flow.receive(game(0x05, {5})));
  EXPECT_EQ(logLines(), 1U) << getLog();
  // The segment right after the gap is dropped (no packet start is known
  // there); everything after its push is whole again.
  EXPECT_EQ(dataOf(all), (std::vector<Bytes>{bnet(0x01, {1}), game(0x04, {4}), game(0x05, {5})}));
  feed(flow.receive(game(0x06, {6})));
  EXPECT_EQ(all.back().data, game(0x06, {6}));
  EXPECT_EQ(logLines(), 1U);
}

TEST_F(StreamTest, BadStreamLogsOnceUntilPacketsComeAgain) {
  feed(flow.send({0x41, 0x42, 0x43, 0x44, 0x45}));
  feed(flow.send({0x46, 0x47}));
  feed(flow.send({0xFF, 0x01, 0x01, 0x00}));
  EXPECT_EQ(logLines(), 1U) << getLog();
  EXPECT_NE(getLog().find("packet class 0x41 is unknown"), std::string::npos) << getLog();
  feed(flow.send(kLogon));
  feed(flow.send({0x00}));
  EXPECT_EQ(dataOf(all), std::vector<Bytes>{kLogon});
  EXPECT_EQ(logLines(), 2U) << "a new trouble after packets were cut is told again";
}

TEST_F(StreamTest, BufferPastItsLimitStartsOver) {
  limits.maxBuffer = 64;
  TTcpConnexionList bounded{limits};
  TPacketDatalist cut;
  // A packet that says it is 200 bytes long, sent with pushes.
  Bytes big = {0xF7, 0x44, 200, 0};
  big.resize(40, 0xAA);
  bounded.update(flow.receive(big), cut);
  bounded.update(flow.receive(Bytes(30, 0xBB)), cut);
  EXPECT_EQ(logLines(), 1U) << getLog();
  EXPECT_NE(getLog().find("more than 64 bytes make no packet"), std::string::npos) << getLog();
  const auto side = bounded.find(flow.local.ip, flow.local.port, flow.remote.ip, flow.remote.port)->remote();
  EXPECT_EQ(side->bufferedBytes(), 0U);
  bounded.update(flow.receive(game(0x01, {1, 2})), cut);
  EXPECT_EQ(dataOf(cut), std::vector<Bytes>{game(0x01, {1, 2})});
}

TEST_F(StreamTest, RandomisedArrivalGivesTheSentStream) {
  // Many packets sent in segments of random size, captured out of order
  // within a small window and partly twice: the tap and the packets match
  // what was sent, and nothing is logged.
  std::mt19937 random(20240611);
  Bytes sent;
  std::vector<Bytes> packets;
  for (int i = 0; i < 400; ++i) {
    Bytes packet = i % 3 == 0 ? bnet(static_cast<std::uint8_t>(i)) : game(static_cast<std::uint8_t>(i));
    packet.resize(4 + random() % 60, static_cast<std::uint8_t>(i));
    packet[2] = static_cast<std::uint8_t>(packet.size());
    packets.push_back(packet);
    sent.insert(sent.end(), packet.begin(), packet.end());
  }
  std::vector<TPacketInfo> segments;
  std::size_t packetEnd = 0;
  std::size_t nextPacket = 0;
  for (std::size_t at = 0; at < sent.size();) {
    const std::size_t size = std::min<std::size_t>(1 + random() % 90, sent.size() - at);
    while (nextPacket < packets.size() && packetEnd + packets[nextPacket].size() <= at + size) {
      packetEnd += packets[nextPacket++].size();
    }
    // Push where a packet ends, as a sender that writes whole packets does.
    const bool push = packetEnd == at + size;
    segments.push_back(flow.receive(std::span<const std::uint8_t>(sent).subspan(at, size), push ? kPushAck : kTcpAck));
    at += size;
  }
  for (std::size_t i = 1; i + 6 < segments.size(); i += 6) {  // the first one opens the stream
    std::shuffle(segments.begin() + static_cast<std::ptrdiff_t>(i),
                 segments.begin() + static_cast<std::ptrdiff_t>(i + 6), random);
  }
  Bytes tapped;
  list.setStreamTap([&](const TTcpSocket& sender, std::span<const std::uint8_t> bytes) {
    EXPECT_EQ(sender.port(), flow.remote.port);
    tapped.insert(tapped.end(), bytes.begin(), bytes.end());
  });
  for (std::size_t i = 0; i < segments.size(); ++i) {
    feed(segments[i]);
    if (random() % 5 == 0) {
      feed(segments[random() % (i + 1)]);
    }
  }
  EXPECT_EQ(tapped, sent);
  EXPECT_EQ(dataOf(all), packets);
  EXPECT_EQ(logLines(), 0U) << getLog();
}

// ---- the stream's first byte ------------------------------------------------------------------------

TEST_F(StreamTest, GameProtocolSelectorIsSkipped) {
  feed(flow.send({}, kTcpSyn));
  feed(flow.receive({}, kTcpSyn | kTcpAck));
  feed(flow.send({0x01}));
  feed(flow.send(kLogon));
  feed(flow.receive(bnet(0x25, {1, 2, 3, 4})));
  EXPECT_EQ(dataOf(all), (std::vector<Bytes>{kLogon, bnet(0x25, {1, 2, 3, 4})}));
  EXPECT_EQ(logLines(), 0U) << getLog();
}

TEST_F(StreamTest, SelectorAndPacketInOneSegment) {
  feed(flow.send({}, kTcpSyn));
  feed(flow.send(joined({{0x01}, kLogon})));
  EXPECT_EQ(dataOf(all), std::vector<Bytes>{kLogon});
  EXPECT_EQ(logLines(), 0U) << getLog();
}

TEST_F(StreamTest, FileTransferAndChatConnexionsAreNotCut) {
  for (const std::uint8_t selector : {std::uint8_t{0x02}, std::uint8_t{0x03}}) {
    SCOPED_TRACE(static_cast<int>(selector));
    resetDiagnosticsForTesting();
    TTcpConnexionList fresh;
    Flow other;
    other.local.port = static_cast<std::uint16_t>(40000 + selector);
    Bytes tapped;
    fresh.setStreamTap([&](const TTcpSocket&, std::span<const std::uint8_t> bytes) {
      tapped.insert(tapped.end(), bytes.begin(), bytes.end());
    });
    TPacketDatalist cut;
    fresh.update(other.send({}, kTcpSyn), cut);
    fresh.update(other.receive({}, kTcpSyn | kTcpAck), cut);
    fresh.update(other.send({selector}), cut);
    fresh.update(other.send({'f', 'i', 'l', 'e'}), cut);
    fresh.update(other.receive(kLogon), cut);  // even what looks like a packet
    fresh.update(other.receive({'x'}), cut);
    EXPECT_TRUE(cut.empty());
    EXPECT_EQ(logLines(), 0U) << getLog();
    EXPECT_EQ(tapped, joined({{selector, 'f', 'i', 'l', 'e'}, kLogon, {'x'}}));
    EXPECT_FALSE(fresh.getLastTTcpConnexion()->cut());
  }
}

TEST_F(StreamTest, SelectorIsOnlyKnownFromTheOpening) {
  // Seen from the middle, a first byte 0x01 is no packet start.
  feed(flow.send(joined({{0x01}, kLogon})));
  EXPECT_TRUE(all.empty());
  EXPECT_EQ(logLines(), 1U);
}

// ---- what comes with a cut packet -------------------------------------------------------------------

TEST_F(StreamTest, PacketsCarryTheirSenderDirectionAndTime) {
  flow.now = 1000;
  feed(flow.send(kLogon));
  flow.now = 1500;
  feed(flow.receive(bnet(0x0E, {1, 2, 3, 4}), kTcpAck));
  flow.now = 1700;
  feed(flow.receive({}, kPushAck));  // a push on no data still ends what came before
  flow.now = 1800;
  feed(flow.receive(game(0x01, {9})));
  ASSERT_EQ(all.size(), 3U);
  const auto con = connexion();
  ASSERT_NE(con, nullptr);
  EXPECT_EQ(all[0].connection, con->local());
  EXPECT_EQ(all[0].peer, con->remote());  // a sent packet names the server it goes to
  EXPECT_EQ(all[0].direction, kDirectionSent);
  EXPECT_EQ(all[0].captureTime, TDateTime{1000});
  EXPECT_EQ(all[0].connection->getAddress(), "192.168.1.20:50123");
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(all[i].connection, con->remote());
    EXPECT_EQ(all[i].peer, con->local());
    EXPECT_EQ(all[i].direction, kDirectionReceived);
  }
  EXPECT_EQ(all[1].data, bnet(0x0E, {1, 2, 3, 4}));
  EXPECT_EQ(all[1].captureTime, TDateTime{1700});
  EXPECT_EQ(all[2].captureTime, TDateTime{1800});
  EXPECT_EQ(all[1].connection->getIp(), "10.1.2.3");
  EXPECT_EQ(all[1].connection->getPort(), 6112);
  EXPECT_EQ(con->connectionKey(), "192.168.1.20:50123-10.1.2.3:6112");
  EXPECT_EQ(list.getLastTTcpConnexion(), con);
}

TEST_F(StreamTest, DelayTextsAndIdleTime) {
  flow.now = 10'000;
  feed(flow.send(kLogon));  // first sight: pushed, so the local side's data time is set
  flow.now = 10'250;
  feed(flow.receive(kLogon));
  const auto con = connexion();
  EXPECT_EQ(con->remote()->getDelay(), "") << "the remote side had no data time before";
  flow.now = 10'300;
  feed(flow.send({}, kTcpAck));
  EXPECT_EQ(con->local()->getDelay(), "50") << "sent 50 ms after the last data received";
  flow.now = 11'000;
  feed(flow.receive(kLogon));
  EXPECT_EQ(con->remote()->getDelay(), "750") << "the gap since the remote side's previous data";
  // Idle time: from a side's last sight to the newest packet of the list.
  EXPECT_EQ(con->local()->idleTime(), 0);
  Flow other;
  other.local.port = 50999;
  other.now = 13'500;
  TPacketDatalist cut;
  list.update(other.send(kLogon), cut);
  EXPECT_EQ(con->local()->idleTime(), 2500);
  EXPECT_EQ(con->remote()->idleTime(), 2500);
  EXPECT_EQ(list.lastAlive(), TDateTime{13'500});
  // The decoders' values start empty.
  EXPECT_EQ(con->remote()->getPlayerId(), 0);
  EXPECT_FALSE(con->remote()->getMark());
  EXPECT_EQ(con->remote()->getName(), "");
  con->remote()->setName("peer");
  con->remote()->setPlayerId(3);
  con->remote()->setPingTime(TDateTime{77});
  EXPECT_EQ(con->remote()->getName(), "peer");
  EXPECT_EQ(con->remote()->getPlayerId(), 3);
  EXPECT_EQ(con->remote()->getPingTime(), TDateTime{77});
}

// ---- forgetting ---------------------------------------------------------------------------------

TEST_F(StreamTest, ResetForgetsAfterItsDataIsCut) {
  feed(flow.send(kLogon));
  const TPacketDatalist cut = feed(flow.receive(bnet(0x01, {1}), kPushAck | kTcpRst));
  ASSERT_EQ(cut.size(), 1U);
  EXPECT_EQ(list.count(), 0U);
  // The cut packet's side outlives the forgotten connection.
  EXPECT_EQ(cut[0].connection->getAddress(), "10.1.2.3:6112");
  EXPECT_EQ(cut[0].connection->idleTime(), 0);
  ASSERT_NE(list.getLastTTcpConnexion(), nullptr);
  // A bare acknowledgement afterwards does not bring it back.
  feed(flow.send({}, kTcpAck));
  EXPECT_EQ(list.count(), 0U);
  EXPECT_EQ(list.getLastTTcpConnexion(), nullptr);
}

TEST_F(StreamTest, FinishingBothWaysForgets) {
  feed(flow.send(kLogon));
  feed(flow.send(kLogon, kPushAck | kTcpFin));
  EXPECT_EQ(list.count(), 1U) << "the other direction may still send";
  feed(flow.receive(kLogon));
  feed(flow.receive({}, kTcpAck | kTcpFin));
  EXPECT_EQ(list.count(), 0U);
  feed(flow.send({}, kTcpAck));
  EXPECT_EQ(list.count(), 0U);
  EXPECT_EQ(all.size(), 3U);
}

TEST_F(StreamTest, ARetransmissionAfterTheResetIsNoNewConnexion) {
  // A client's last packet goes out, the server resets, and the client's
  // stack sends the packet again with its FIN: the bytes were delivered once.
  feed(flow.send(kLogon));
  const std::uint32_t lastSeq = flow.localSeq;
  feed(flow.send(game(0x21, {8, 0, 0, 0})));
  feed(flow.receive({}, kTcpRst));
  ASSERT_EQ(list.count(), 0U);
  feed(flow.at(true, lastSeq, kPushAck | kTcpFin, game(0x21, {8, 0, 0, 0})));
  EXPECT_EQ(list.count(), 0U);
  EXPECT_EQ(dataOf(all), (std::vector<Bytes>{kLogon, game(0x21, {8, 0, 0, 0})}));
  // New bytes on the same endpoints start a connection again, and once the
  // closed one has been given up, so does anything.
  feed(flow.send(kLogon));
  EXPECT_EQ(list.count(), 1U);
  feed(flow.receive({}, kTcpRst));
  flow.now += limits.closedMs + limits.sweepMs;
  feed(flow.at(true, lastSeq, kPushAck, kLogon));
  EXPECT_EQ(list.count(), 1U);
  EXPECT_EQ(all.size(), 4U);
}

TEST_F(StreamTest, HeldDataIsHandedOnWhenTheConnexionEnds) {
  feed(flow.receive(kLogon));
  flow.receive(kLogon);  // lost
  feed(flow.receive(game(0x01, {1}), kPushAck | kTcpFin));
  EXPECT_EQ(connexion()->remote()->heldSegments(), 1U);
  feed(flow.send({}, kTcpAck | kTcpFin));
  EXPECT_EQ(list.count(), 0U);
  EXPECT_EQ(logLines(), 1U) << getLog();
  EXPECT_EQ(all.size(), 1U) << "the held segment follows a gap: no packet start is known in it";
}

TEST_F(StreamTest, NewOpeningOnRememberedEndpointsStartsAfresh) {
  feed(flow.send({}, kTcpSyn));
  feed(flow.send({0x01, 0xFF, 0x01}, kTcpAck));  // a packet begun, never finished
  const auto before = connexion();
  flow.localSeq += 100000;
  feed(flow.send({}, kTcpSyn));
  feed(flow.send(joined({{0x01}, kLogon})));
  EXPECT_NE(connexion(), before);
  EXPECT_EQ(dataOf(all), std::vector<Bytes>{kLogon});
  EXPECT_EQ(logLines(), 0U) << getLog();
}

TEST_F(StreamTest, IdleConnexionsAreForgotten) {
  flow.now = 0;
  feed(flow.send(kLogon));
  Flow other;
  other.local.port = 50999;
  TPacketDatalist cut;
  other.now = limits.idleMs - 1;
  list.update(other.send(kLogon), cut);
  EXPECT_EQ(list.count(), 2U);
  other.now = limits.idleMs + limits.sweepMs;
  list.update(other.send(kLogon), cut);
  EXPECT_EQ(list.count(), 1U);
  EXPECT_EQ(connexion(), nullptr);
  EXPECT_NE(list.find(other.local.ip, other.local.port, other.remote.ip, other.remote.port), nullptr);
}

// ---- what the list keeps and looks up ---------------------------------------------------------------

TEST_F(StreamTest, ManyConnexionsAreFoundByTheirEndpoints) {
  constexpr int kCount = 20000;
  TPacketDatalist cut;
  for (int i = 0; i < kCount; ++i) {
    Flow peer;
    peer.local.port = static_cast<std::uint16_t>(1024 + i % 40000);
    peer.remote.ip = ipv4(10, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i), 1);
    list.update(i % 2 == 0 ? peer.send(kLogon) : peer.receive(kLogon), cut);
  }
  EXPECT_EQ(list.count(), static_cast<std::size_t>(kCount));
  ASSERT_EQ(cut.size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; i += 997) {
    const std::uint16_t port = static_cast<std::uint16_t>(1024 + i % 40000);
    const std::uint32_t remote = ipv4(10, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i), 1);
    const auto con = list.find(ipv4(192, 168, 1, 20), port, remote, 6112);
    ASSERT_NE(con, nullptr) << i;
    EXPECT_EQ(con->local()->port(), port);
    const auto& expectedSender = i % 2 == 0 ? con->local() : con->remote();
    EXPECT_EQ(cut[static_cast<std::size_t>(i)].connection, expectedSender);
  }
  EXPECT_EQ(list.find(ipv4(192, 168, 1, 20), 1024, ipv4(10, 0, 0, 1), 6113), nullptr);
}

TEST_F(StreamTest, OnlyTcpIsTracked) {
  TPacketInfo udp = flow.send(kLogon);
  udp.protocol = 17;
  for (int i = 0; i < 10; ++i) {
    feed(udp);
  }
  EXPECT_EQ(list.count(), 0U);
  EXPECT_TRUE(all.empty());
  EXPECT_EQ(list.lastAlive(), udp.captureTime);
}

TEST_F(StreamTest, PayloadFollowsTheLengthTheHeadersGive) {
  // Frame padding after the payload is not stream data.
  TPacketInfo padded = flow.send(kLogon);
  padded.data.insert(padded.data.end(), {0, 0, 0, 0, 0, 0});
  feed(padded);
  feed(flow.send(kLogon));
  EXPECT_EQ(dataOf(all), (std::vector<Bytes>{kLogon, kLogon}));
  // A segment the capture cut short loses its packet, not the stream.
  TPacketInfo shortened = flow.send(joined({kLogon, kLogon}));
  shortened.data.resize(10);
  feed(shortened);
  feed(flow.send(game(0x01, {1})));
  EXPECT_EQ(dataOf(all), (std::vector<Bytes>{kLogon, kLogon, kLogon, game(0x01, {1})}));
  EXPECT_EQ(logLines(), 1U) << getLog();
  EXPECT_NE(getLog().find("6 bytes were not captured"), std::string::npos) << getLog();
}

}  // namespace
}  // namespace tessa::watch
