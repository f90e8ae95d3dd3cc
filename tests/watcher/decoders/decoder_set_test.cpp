#include "watcher/decoders/decoder_set.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "watcher/framework/event_chain.h"
#include "watcher/watcher_fixtures.h"

namespace tessa::watch {
namespace {

TEST(DecoderSet, EveryDecoderIsRegisteredInItsOrderWithTheFallbacksApart) {
  resetDiagnosticsForTesting();
  TLoopDispatcher dispatcher;
  TWatcherFramework framework{dispatcher, test::noLiveReplays()};
  installDecoders(framework, nullptr);

  TDescribedPlugins lines;
  framework.analyzer().describeAll(lines);
  std::vector<std::string> signatures;
  for (const TDescribedPlugin& line : lines) {
    const auto* decoder = dynamic_cast<const TPlugPacket*>(line.plugin);
    ASSERT_NE(decoder, nullptr) << line.text;
    char text[8];
    std::snprintf(text, sizeof text, "%02X %02X", decoder->signature()[0], decoder->signature()[1]);
    signatures.emplace_back(text);
  }
  // The first decoder registered for a signature takes its packets, so the
  // order is behaviour; the log-on decoder comes after the classic set.
  const std::vector<std::string> expected = {
      "FF 0E", "FF 0C", "FF 0F", "FF 09", "FF 15", "FF 22", "F7 1E", "F7 3D", "F7 3F", "F7 04", "F7 09",
      "FF 1C", "F7 06", "F7 07", "F7 0A", "F7 0B", "F7 23", "F7 08", "F7 21", "F7 0C", "F7 48", "F7 28",
      "F7 0F", "F7 34", "F7 01", "F7 46", "F7 05", "F7 31", "F7 32", "F7 33", "FF 50"};
  EXPECT_EQ(signatures, expected);

  // Packets nobody registered for: the ignore decoder's sets, else the default.
  EXPECT_EQ(framework.analyzer().nameFor(test::packetOf({0xF7, 0x27, 0x05, 0x00, 0x01})), "Packet Ignorer.");
  EXPECT_EQ(framework.analyzer().nameFor(test::packetOf({0xF7, 0x99, 0x05, 0x00, 0x01})), "Default Packet Analyser.");
  resetDiagnosticsForTesting();
}

}  // namespace
}  // namespace tessa::watch
