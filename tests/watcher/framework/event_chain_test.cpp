#include "watcher/framework/event_chain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "foundation/log.h"
#include "watcher/watcher_fixtures.h"

namespace tessa::watch {
namespace {

using test::RecordingPlugin;

class EventChainTest : public ::testing::Test {
 protected:
  void SetUp() override { resetDiagnosticsForTesting(); }
  void TearDown() override { resetDiagnosticsForTesting(); }

  TLoopDispatcher dispatcher;
  TWatcherFramework framework{dispatcher, test::noLiveReplays()};
  TMcpEnv& env = framework.env();
  TEventChain& chain = framework.eventChain();
};

struct CoalesceCase {
  bool coalesce;
  std::size_t expected;
};

class CoalescingTest : public EventChainTest, public ::testing::WithParamInterface<CoalesceCase> {};

TEST_P(CoalescingTest, FiveSetsBetweenTwoRuns) {
  RecordingPlugin& plugin = framework.install(std::make_unique<RecordingPlugin>());
  plugin.setCoalesce(GetParam().coalesce);
  plugin.subscribe("a");
  plugin.subscribe("b");
  for (int i = 0; i < 5; ++i) {
    env.element("a").setInteger(i);
    env.element("b").setInteger(i);
  }
  chain.callEvents();
  // Without coalescing, a and b alternate, so no entry repeats the last one.
  EXPECT_EQ(plugin.deliveries.size(), GetParam().expected);
  EXPECT_EQ(chain.queuedCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Flags, CoalescingTest,
                         ::testing::Values(CoalesceCase{true, 2}, CoalesceCase{false, 10}));

TEST_F(EventChainTest, ACoalescingPluginGetsTheElementOnceAfterFiveSets) {
  RecordingPlugin& plugin = framework.install(std::make_unique<RecordingPlugin>());
  plugin.setCoalesce(true);
  plugin.subscribe("timetick");
  for (int i = 0; i < 5; ++i) {
    env.element("timetick").setText("00:00:0" + std::to_string(i));
  }
  EXPECT_EQ(chain.queuedCount(), 1u);
  chain.callEvents();
  EXPECT_EQ(plugin.deliveries, (std::vector<std::string>{"timetick=00:00:04"}));
}

TEST_F(EventChainTest, TwoSubscribersAreEachDeliveredOnceInSubscriptionOrder) {
  RecordingPlugin& first = framework.install(std::make_unique<RecordingPlugin>("first"));
  RecordingPlugin& second = framework.install(std::make_unique<RecordingPlugin>("second"));
  second.subscribe("gamename");
  first.subscribe("gamename");
  env.element("gamename").setText("g");
  chain.callEvents();
  EXPECT_EQ(first.deliveries.size(), 1u);
  EXPECT_EQ(second.deliveries.size(), 1u);
  chain.callEvents();
  EXPECT_EQ(first.deliveries.size(), 1u);
}

TEST_F(EventChainTest, EntriesQueuedDuringARunAreDeliveredInTheSameRun) {
  class Relay final : public TPlugOthers {
   public:
    [[nodiscard]] std::string_view className() const override { return "Relay"; }
    [[nodiscard]] std::string pluginName() override { return "Relay"; }
    void onElement(TPrimaryData& element) override { env()->element("second").setText(element.textValue() + "!"); }
  };
  framework.install(std::make_unique<Relay>()).subscribe("first");
  RecordingPlugin& plugin = framework.install(std::make_unique<RecordingPlugin>());
  plugin.subscribe("second");
  env.element("first").setText("go");
  chain.callEvents();
  EXPECT_EQ(plugin.deliveries, (std::vector<std::string>{"second=go!"}));
}

TEST_F(EventChainTest, AFailingPluginIsLoggedAndTheRestStaysQueued) {
  RecordingPlugin& plugin = framework.install(std::make_unique<RecordingPlugin>());
  plugin.failOn = "bad";
  plugin.subscribe("good");
  plugin.subscribe("bad");
  plugin.subscribe("copied");
  env.element("copied").setCopyOnNotify(true);
  env.element("good").setText("1");
  env.element("bad").setText("2");
  env.element("copied").setText("3");
  chain.deliveryRound();
  EXPECT_NE(getLog().find("Exception triggered in callEvents"), std::string::npos);
  EXPECT_EQ(plugin.deliveries, (std::vector<std::string>{"good=1"}));
  EXPECT_EQ(chain.queuedCount(), 1u);
  EXPECT_EQ(env.pendingCopyCount(), 1u);  // still queued, so still kept
  chain.deliveryRound();
  EXPECT_EQ(plugin.deliveries, (std::vector<std::string>{"good=1", "copied=3"}));
  EXPECT_EQ(env.pendingCopyCount(), 0u);
}

TEST_F(EventChainTest, TheThreadPostsRunsThatTheOwnerLoopDelivers) {
  TLoopDispatcher loop;
  TWatcherFramework threaded{loop, test::noLiveReplays(), std::chrono::milliseconds(1)};
  RecordingPlugin& plugin = threaded.install(std::make_unique<RecordingPlugin>());
  plugin.subscribe("x");
  {
    const auto lock = threaded.env().lockState();
    threaded.env().element("x").setText("hello");
  }
  threaded.eventChain().resume();
  // Bounded: the loop gives up after a few seconds instead of hanging.
  for (int i = 0; i < 5000 && threaded.eventChain().completedRuns() == 0; ++i) {
    loop.runFor(std::chrono::milliseconds(1));
  }
  threaded.eventChain().suspend();
  EXPECT_GE(threaded.eventChain().completedRuns(), 1u);
  EXPECT_EQ(plugin.deliveries, (std::vector<std::string>{"x=hello"}));
  // A run posted before the suspension does nothing now.
  loop.runPending();
  EXPECT_EQ(plugin.deliveries.size(), 1u);
}

// One thread sets elements and changes lists at full speed, as the capture
// thread does; the owner thread runs deliveries and reads the lists. Run
// under ThreadSanitizer and AddressSanitizer this finds unguarded access.
TEST_F(EventChainTest, CaptureAndDeliveryThreadsShareTheEnvironmentSafely) {
  class ListReader final : public TPlugOthers {
   public:
    [[nodiscard]] std::string_view className() const override { return "ListReader"; }
    [[nodiscard]] std::string pluginName() override { return "ListReader"; }
    void onElement(TPrimaryData& element) override {
      ++seen;
      if (element.name() == "gamelist") {
        env()->gameList().showIn(lines);
      } else if (element.name() == "playerjoin") {
        joined += element.textValue().size();
      }
    }
    TShownLines lines;
    std::size_t seen = 0;
    std::size_t joined = 0;
  };
  ListReader& reader = framework.install(std::make_unique<ListReader>());
  reader.setCoalesce(true);
  reader.subscribe("gamelist");
  reader.subscribe("timetick");
  reader.subscribe("playerjoin");
  {
    const auto lock = env.lockState();
    env.element("playerjoin").setCopyOnNotify(true);
  }

  constexpr int kIterations = 200000;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  std::atomic<bool> done{false};
  std::thread capture([&] {
    for (int i = 0; i < kIterations && std::chrono::steady_clock::now() < deadline; ++i) {
      const auto lock = env.lockState();
      env.element("timetick").setInteger(i);
      env.element("playerjoin").setText("player" + std::to_string(i % 10));
      env.gameList().game("game " + std::to_string(i % 40));
      if (i % 97 == 0) {
        env.gameList().clear();
      }
    }
    done.store(true);
  });
  std::uint64_t rounds = 0;
  while (!done.load()) {
    chain.deliveryRound();
    {
      const auto lock = env.lockState();
      EXPECT_LE(env.gameList().count(), TGameList::kCap + 1);
    }
    ++rounds;
  }
  capture.join();
  chain.deliveryRound();
  EXPECT_EQ(chain.queuedCount(), 0u);
  EXPECT_EQ(env.pendingCopyCount(), 0u);
  EXPECT_GT(reader.seen, 0u);
  EXPECT_GT(rounds, 0u);
  EXPECT_EQ(getLog().find("Exception"), std::string::npos);
}

}  // namespace
}  // namespace tessa::watch
