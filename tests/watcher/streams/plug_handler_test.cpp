#include "watcher/streams/plug_handler.h"

#include <gtest/gtest.h>

#include <memory>

#include "foundation/log.h"
#include "watcher/streams/tcp_segment_builder.h"
#include "watcher/watcher_fixtures.h"

namespace tessa::watch {
namespace {

using test::Flow;
using test::protocolPacket;
using Bytes = std::vector<std::uint8_t>;

class HandlerTest : public ::testing::Test {
 protected:
  void SetUp() override { resetDiagnosticsForTesting(); }
  void TearDown() override { resetDiagnosticsForTesting(); }

  TLoopDispatcher dispatcher;
  TWatcherFramework framework{dispatcher, test::noLiveReplays()};
  TPlugHandler& handler = framework.install(std::make_unique<TPlugHandler>());
  TPrimaryData& found = framework.env().element("bnetconfound");
  Flow flow;
};

TEST_F(HandlerTest, NamesItself) {
  EXPECT_EQ(handler.pluginName(), "Connexion Handler");
  EXPECT_EQ(framework.captureChain().first(), &handler);
}

TEST_F(HandlerTest, DisabledHandlerAnswersNothingAndKeepsNothing) {
  handler.setEnabled(false);
  EXPECT_FALSE(handler.processCaptured(flow.send(protocolPacket(0xFF, 0x25, {1, 2, 3, 4}))).has_value());
  EXPECT_EQ(handler.connexions().count(), 0U);
  handler.setEnabled(true);
  const auto packets = handler.processCaptured(flow.send(protocolPacket(0xFF, 0x25, {1, 2, 3, 4})));
  ASSERT_TRUE(packets.has_value());
  ASSERT_EQ(packets->size(), 1U);
  EXPECT_EQ(packets->front().direction, kDirectionSent);
}

TEST_F(HandlerTest, BattleNetIsFoundByTheFirstPacketAServerSends) {
  EXPECT_EQ(found.kind(), TDataKind::None);
  // Nothing cut: the element is left alone.
  ASSERT_TRUE(handler.processCaptured(flow.send({0xFF, 0x50}, kTcpAck)).has_value());
  EXPECT_EQ(found.kind(), TDataKind::None);
  // What this machine sends, and in-game packets it receives, find nothing;
  // the element now holds the flag.
  handler.processCaptured(flow.send({0x06, 0x00, 1, 2}));
  EXPECT_FALSE(handler.bnetConnectionFound());
  EXPECT_EQ(found.kind(), TDataKind::Boolean);
  EXPECT_FALSE(found.booleanValue());
  handler.processCaptured(flow.receive(protocolPacket(0xF7, 0x01, {1, 2, 3, 4})));
  EXPECT_FALSE(found.booleanValue());
  // A Battle.net packet from the server.
  handler.processCaptured(flow.receive(protocolPacket(0xFF, 0x25, {1, 2, 3, 4})));
  EXPECT_TRUE(handler.bnetConnectionFound());
  EXPECT_TRUE(found.booleanValue());
  // Something else setting the element back is corrected by the next packet.
  found.setBoolean(false);
  handler.processCaptured(flow.send(protocolPacket(0xFF, 0x25, {1, 2, 3, 4})));
  EXPECT_TRUE(found.booleanValue());
}

TEST_F(HandlerTest, FoundIsNotifiedOnlyWhenItChanges) {
  test::RecordingPlugin& watcher = framework.install(std::make_unique<test::RecordingPlugin>());
  watcher.subscribe("bnetconfound");
  for (int i = 0; i < 5; ++i) {
    handler.processCaptured(flow.receive(protocolPacket(0xFF, 0x25, {1, 2, 3, 4})));
  }
  framework.eventChain().callEvents();
  EXPECT_EQ(watcher.deliveries.size(), 1U);
}

TEST_F(HandlerTest, PacketsReachTheirDecoderThroughTheFramework) {
  auto& decoder = framework.install(std::make_unique<test::RecordingDecoder>(0xF7, 0x0F, "bbwBB", 1));
  const Bytes packet = protocolPacket(0xF7, 0x0F, {7, 9});
  framework.processCaptured(flow.receive(Bytes(packet.begin(), packet.begin() + 3), kTcpAck));
  EXPECT_EQ(decoder.processed, 0);
  framework.processCaptured(flow.receive(Bytes(packet.begin() + 3, packet.end())));
  EXPECT_EQ(decoder.processed, 1);
  EXPECT_EQ(decoder.lastValues, "79");
  framework.processCaptured(flow.send(packet));  // sent: the decoder takes received packets only
  EXPECT_EQ(decoder.processed, 1);
}

TEST_F(HandlerTest, StreamTapSeesEveryByte) {
  Bytes tapped;
  handler.setStreamTap([&](const TTcpSocket&, std::span<const std::uint8_t> bytes) {
    tapped.insert(tapped.end(), bytes.begin(), bytes.end());
  });
  handler.processCaptured(flow.receive({1, 2, 3}, kTcpAck));
  handler.processCaptured(flow.receive({4}));
  EXPECT_EQ(tapped, (Bytes{1, 2, 3, 4}));
}

}  // namespace
}  // namespace tessa::watch
