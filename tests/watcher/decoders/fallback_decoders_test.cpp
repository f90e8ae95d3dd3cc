#include "watcher/decoders/fallback_decoders.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/log.h"
#include "watcher/decoders/decoder_fixtures.h"

namespace tessa::watch {
namespace {

/// A whole packet around `body`, byte by byte.
TpacketData packet(std::uint8_t classByte, std::uint8_t id, std::initializer_list<std::uint8_t> body,
                   std::uint8_t direction = kDirectionReceived) {
  TpacketData made;
  const auto length = static_cast<std::uint16_t>(body.size() + 4);
  made.data = {classByte, id, static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8)};
  for (const std::uint8_t b : body) {
    made.data.push_back(b);
  }
  made.direction = direction;
  return made;
}

class FallbackTest : public ::testing::Test {
 protected:
  void SetUp() override { resetDiagnosticsForTesting(); }
  void TearDown() override { resetDiagnosticsForTesting(); }

  TLoopDispatcher dispatcher;
  TWatcherFramework framework{dispatcher, test::noLiveReplays()};
  TPlugPacketIgnorer& ignorer = framework.install(std::make_unique<TPlugPacketIgnorer>(), kRegisterAsIgnore);
  TPlugDefault& fallback = framework.install(std::make_unique<TPlugDefault>(), kRegisterAsDefault);
};

TEST_F(FallbackTest, IgnorerTakesItsListsByDirection) {
  struct Case {
    std::uint8_t classByte;
    std::uint8_t id;
    std::uint8_t direction;
    bool taken;
  };
  const Case cases[] = {
      // Battle.net, received by this machine.
      {0xFF, 0x15, kDirectionReceived, true},
      {0xFF, 0x25, kDirectionReceived, true},
      {0xFF, 0x44, kDirectionReceived, true},
      {0xFF, 0x66, kDirectionReceived, true},
      {0xFF, 0x09, kDirectionReceived, false},
      {0xFF, 0x21, kDirectionReceived, false},
      // Battle.net, sent by it.
      {0xFF, 0x09, kDirectionSent, true},
      {0xFF, 0x15, kDirectionSent, true},
      {0xFF, 0x21, kDirectionSent, true},
      {0xFF, 0x25, kDirectionSent, true},
      {0xFF, 0x44, kDirectionSent, true},
      {0xFF, 0x66, kDirectionSent, true},
      {0xFF, 0x0F, kDirectionSent, false},
      // In-game, either way.
      {0xF7, 0x09, kDirectionReceived, true},
      {0xF7, 0x37, kDirectionSent, true},
      {0xF7, 0x3B, kDirectionReceived, true},
      {0xF7, 0x42, kDirectionSent, true},
      {0xF7, 0x43, kDirectionReceived, true},
      {0xF7, 0x44, kDirectionSent, true},
      {0xF7, 0x27, kDirectionReceived, true},
      {0xF7, 0x26, kDirectionSent, true},
      {0xF7, 0x35, kDirectionReceived, true},
      {0xF7, 0x36, kDirectionSent, true},
      {0xF7, 0x15, kDirectionReceived, false},
      {0xF7, 0x66, kDirectionSent, false},
      // Other classes never.
      {0x01, 0x15, kDirectionReceived, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.classByte) + "/" + std::to_string(c.id) + "/" + std::to_string(c.direction));
    EXPECT_EQ(ignorer.matches(packet(c.classByte, c.id, {0}, c.direction)), c.taken);
  }
  // Too short to be a packet, or switched off: not taken.
  EXPECT_FALSE(ignorer.matches(test::packetOf({0xFF, 0x15, 4})));
  ignorer.setEnabled(false);
  EXPECT_FALSE(ignorer.matches(packet(0xFF, 0x15, {0})));
}

TEST_F(FallbackTest, IgnorerTakesPacketsBeforeTheDefaultAndLogsNothing) {
  framework.analyzer().dispatch(packet(0xF7, 0x26, {1, 2, 3}));
  EXPECT_EQ(getLog(), "");
  EXPECT_EQ(framework.analyzer().nameFor(packet(0xF7, 0x26, {1})), "Packet Ignorer.");
  EXPECT_EQ(framework.analyzer().nameFor(packet(0xF7, 0x59, {1})), "Default Packet Analyser.");
}

TEST_F(FallbackTest, IgnorerDescribeLineListsItsSets) {
  EXPECT_EQ(ignorer.idListsText(),
            " S[0xFF:15-25-44-66] "
            " C:[0xFF:09-15-21-25-44-66] "
            "[0xF7:09-37-3B-42-43-44-27-26-35-36] ");
  TDescribedPlugins lines;
  ignorer.describe(lines);
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0].plugin, &ignorer);
  EXPECT_EQ(lines[0].text, "TPlugPacketIgnorer        - Packet Ignorer.               " + ignorer.idListsText());
}

TEST_F(FallbackTest, DefaultLogsSignatureAndHexDump) {
  framework.analyzer().dispatch(packet(0xF7, 0x59, {0x41, 0x00, 0x7F}));
  // The log trims the line's end; the break between signature and dump stays.
  EXPECT_EQ(getLog(), "0xF759\n\r[ F7 59 07 00 |41 00 7F    |            |            ].Y..A..\r\n");
}

TEST_F(FallbackTest, DefaultWhileDisabledLogsNothing) {
  fallback.setEnabled(false);
  framework.analyzer().dispatch(packet(0xF7, 0x59, {1}));
  EXPECT_EQ(getLog(), "");
  EXPECT_EQ(fallback.className(), "TPlugDefault");
  EXPECT_EQ(fallback.fields().size(), 4U);
}

}  // namespace
}  // namespace tessa::watch
