#include "watcher/model/primary_data.h"

#include <gtest/gtest.h>

#include "watcher/watcher_fixtures.h"

namespace tessa::watch {
namespace {

using test::RecordingPlugin;

class ElementTest : public ::testing::Test {
 protected:
  TLoopDispatcher dispatcher;
  TWatcherFramework framework{dispatcher, test::noLiveReplays()};
  TMcpEnv& env = framework.env();
  TEventChain& chain = framework.eventChain();
};

TEST_F(ElementTest, NamesAndGroupsIgnoreLetterCaseAndAreMadeOnFirstUse) {
  TPrimaryData& cp = env.element("COMMAND", "cp");
  EXPECT_EQ(&env.element("command", "CP"), &cp);
  EXPECT_EQ(&env.element("NotNamed"), &env.element("NOT_NAMED", "notnamed"));
  EXPECT_EQ(env.findElement("COMMAND", "nothing"), nullptr);
  EXPECT_EQ(cp.kind(), TDataKind::None);
}

TEST_F(ElementTest, GettersAnswerWhetherTheKindMatches) {
  TPrimaryData& e = env.element("x");
  e.setInteger(7);
  std::int32_t i = 0;
  bool b = true;
  std::string t = "left";
  EXPECT_TRUE(e.getInteger(i));
  EXPECT_EQ(i, 7);
  EXPECT_FALSE(e.getBoolean(b));
  EXPECT_FALSE(b);
  EXPECT_FALSE(e.getText(t));
  EXPECT_EQ(t, "");
  e.setText("abc");
  EXPECT_TRUE(e.getText(t));
  EXPECT_EQ(t, "abc");
  EXPECT_FALSE(e.getInteger(i));
  EXPECT_EQ(e.kind(), TDataKind::Text);
}

TEST_F(ElementTest, AnAliasReachesTheSameElementAndIsOwnedOnce) {
  RecordingPlugin& plugin = framework.install(std::make_unique<RecordingPlugin>());
  TPrimaryData& clip = plugin.addCommand("clipboard", "Copies to the clipboard");
  clip.addAlias("cp");
  EXPECT_EQ(env.findElement("COMMAND", "CP"), &clip);
  EXPECT_EQ(clip.helpText(), "Copies to the clipboard");
  ASSERT_EQ(env.commands().count(), 2u);
  EXPECT_EQ(env.commands().entries()[1].name, "cp");
  EXPECT_TRUE(env.parseCommandLine("/CP hello"));
  chain.callEvents();
  EXPECT_EQ(plugin.deliveries, (std::vector<std::string>{"clipboard=hello"}));
}

TEST_F(ElementTest, AnElementSetTwiceToTheSameTextNotifiesTwice) {
  RecordingPlugin& plugin = framework.install(std::make_unique<RecordingPlugin>());
  plugin.subscribe("gamename");
  env.element("gamename").setText("same");
  env.element("gamename").setText("same");
  EXPECT_EQ(chain.queuedCount(), 2u);
  chain.callEvents();
  // The two entries are equal and follow each other: one delivery.
  EXPECT_EQ(plugin.deliveries.size(), 1u);
  env.element("gamename").setText("same");
  chain.callEvents();
  EXPECT_EQ(plugin.deliveries.size(), 2u);
}

TEST_F(ElementTest, CopyOnNotifyHandsEachNotificationItsOwnCopyUntilTheRunEnds) {
  RecordingPlugin& plugin = framework.install(std::make_unique<RecordingPlugin>());
  plugin.subscribe("playerjoin");
  TPrimaryData& join = env.element("playerjoin");
  join.setCopyOnNotify(true);
  join.setText("alice");
  join.setText("bob");
  EXPECT_EQ(env.pendingCopyCount(), 2u);
  chain.callEvents();
  EXPECT_EQ(plugin.deliveries, (std::vector<std::string>{"playerjoin=alice", "playerjoin=bob"}));
  ASSERT_EQ(plugin.delivered.size(), 2u);
  EXPECT_NE(plugin.delivered[0], &join);
  EXPECT_NE(plugin.delivered[0], plugin.delivered[1]);
  EXPECT_FALSE(plugin.owned[0]);
  EXPECT_EQ(plugin.groups[0], "NOT_NAMED");
  EXPECT_EQ(env.pendingCopyCount(), 0u);
}

TEST_F(ElementTest, ASubscriberAddedDuringNotificationIsCalledInTheSameNotification) {
  static int directCalls = 0;
  directCalls = 0;
  RecordingPlugin& plugin = framework.install(std::make_unique<RecordingPlugin>());
  TPrimaryData& e = env.element("grow");
  e.subscribe(
      [](TPlugBase& p, TPrimaryData& element) {
        ++directCalls;
        if (element.subscriptions().size() < 4) {
          element.subscribe(+[](TPlugBase&, TPrimaryData&) { ++directCalls; }, p);
        }
      },
      plugin);
  e.setInteger(1);
  EXPECT_EQ(directCalls, 2);
}

}  // namespace
}  // namespace tessa::watch
