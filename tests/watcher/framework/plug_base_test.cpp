#include "watcher/framework/plug_base.h"

#include <gtest/gtest.h>

#include "watcher/watcher_fixtures.h"

namespace tessa::watch {
namespace {

/// Passes records on, counting them.
class PassingCapturer final : public TPlugPacketCapturer {
 public:
  [[nodiscard]] std::string_view className() const override { return "PassingCapturer"; }
  std::optional<TPacketDatalist> processCaptured(const TPacketInfo& packet) override {
    ++seen;
    return TPlugPacketCapturer::processCaptured(packet);
  }
  int seen = 0;
};

/// The last link: cuts the record's payload into one protocol packet.
class CuttingCapturer final : public TPlugPacketCapturer {
 public:
  [[nodiscard]] std::string_view className() const override { return "CuttingCapturer"; }
  [[nodiscard]] std::string pluginName() override { return "Connexion Handler"; }
  std::optional<TPacketDatalist> processCaptured(const TPacketInfo& packet) override {
    if (packet.data.empty()) {
      return std::nullopt;
    }
    TPacketDatalist list;
    TpacketData cut;
    cut.data = packet.data;
    cut.direction = packet.outgoing ? kDirectionSent : kDirectionReceived;
    cut.captureTime = packet.captureTime;
    list.push_back(cut);
    return list;
  }
};

TEST(CaptureChainTest, ARecordRunsDownTheChainAndItsPacketsAreDecoded) {
  TLoopDispatcher dispatcher;
  TWatcherFramework framework{dispatcher, test::noLiveReplays()};
  PassingCapturer& first = framework.install(std::make_unique<PassingCapturer>());
  framework.install(std::make_unique<CuttingCapturer>());
  auto& decoder = framework.install(std::make_unique<test::RecordingDecoder>(0xF7, 0x01, "bbwD", 3));
  TPacketInfo record;
  record.data = {0xF7, 0x01, 0x08, 0x00, 0x2A, 0, 0, 0};
  record.captureTime = TDateTime::fromLocal(2024, 1, 1, 1, 2, 3);
  framework.processCaptured(record);
  EXPECT_EQ(first.seen, 1);
  EXPECT_EQ(decoder.processed, 1);
  EXPECT_EQ(decoder.lastValues, "42");
  EXPECT_EQ(framework.env().lastPacketTime, record.captureTime);

  TPacketInfo empty;
  framework.processCaptured(empty);
  EXPECT_EQ(first.seen, 2);
  EXPECT_EQ(decoder.processed, 1);

  TDescribedPlugins lines;
  framework.captureChain().first()->describe(lines);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "PassingCapturer           - TPlugPacketCapturer           ");
  EXPECT_EQ(lines[1].text, "CuttingCapturer           - Connexion Handler             ");
}

TEST(PluginBaseTest, AttachingEnablesAndClearsCoalescing) {
  TLoopDispatcher dispatcher;
  TWatcherFramework framework{dispatcher, test::noLiveReplays()};
  auto plugin = std::make_unique<test::RecordingPlugin>();
  plugin->setCoalesce(true);
  EXPECT_FALSE(plugin->enabled());
  EXPECT_EQ(plugin->env(), nullptr);
  test::RecordingPlugin& installed = framework.install(std::move(plugin));
  EXPECT_TRUE(installed.enabled());
  EXPECT_FALSE(installed.coalesce());
  EXPECT_EQ(installed.env(), &framework.env());
  EXPECT_TRUE(installed.isAvailable());
  EXPECT_EQ(installed.valuesText(), "");
  // Installing kinds other than 0 attaches without linking.
  test::RecordingPlugin& loose = framework.install(std::make_unique<test::RecordingPlugin>(), 5);
  EXPECT_TRUE(loose.enabled());
  EXPECT_EQ(framework.othersChain().first(), &installed);
  EXPECT_EQ(installed.next(), nullptr);
}

}  // namespace
}  // namespace tessa::watch
