#include "watcher/gui/main/display_plugin.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QVariant>

#include "foundation/log.h"
#include "watcher/framework/event_chain.h"
#include "watcher/framework/watcher_framework.h"
#include "watcher/model/mcp_env.h"

namespace tessa::watch::gui {
namespace {

QStringList lines(const QListWidget& box) {
  QStringList out;
  for (int i = 0; i < box.count(); ++i) out << box.item(i)->text();
  return out;
}

QStringList lines(const QPlainTextEdit& memo) {
  return memo.toPlainText().isEmpty() ? QStringList{} : memo.toPlainText().split(QLatin1Char('\n'));
}

/// The display plug-in over a small environment, its controls standing
/// alone, deliveries run by hand.
class DisplayPluginTest : public ::testing::Test {
 protected:
  DisplayPluginTest() : framework(dispatcher, nullptr) {
    TDisplayControls controls;
    controls.playerBox = &playerBox;
    controls.eventBox = &eventBox;
    controls.gameListBox = &gameListBox;
    controls.channelPlayerbox = &channelPlayerbox;
    controls.memoChatLog = &memoChatLog;
    controls.memoInGameChat = &memoInGameChat;
    controls.edMap = &edMap;
    controls.edRealm = &edRealm;
    controls.edGameName = &edGameName;
    controls.edHost = &edHost;
    plugin = &framework.install(std::make_unique<TPLugOthersHandlingPlayerList>(controls, guiLock));
    for (int i = 0; i < 13; ++i) playerBox.addItem(QString());
  }

  TMcpEnv& env() { return framework.env(); }
  void deliver() { framework.eventChain().callEvents(); }

  TLoopDispatcher dispatcher;
  TWatcherFramework framework;
  std::mutex guiLock;
  QListWidget playerBox, eventBox, gameListBox, channelPlayerbox;
  QPlainTextEdit memoChatLog, memoInGameChat;
  QLineEdit edMap, edRealm, edGameName, edHost;
  TPLugOthersHandlingPlayerList* plugin = nullptr;
};

TEST_F(DisplayPluginTest, SubscribesToItsTenElementsAndCoalesces) {
  EXPECT_EQ(plugin->pluginName(), "Player/Event list Manager.");
  EXPECT_TRUE(plugin->coalesce());
  const auto lock = env().lockState();
  for (const std::string_view name : TPLugOthersHandlingPlayerList::kSubscriptions) {
    const TPrimaryData* element = env().findElement(TDataContainer::kDefaultGroup, name);
    ASSERT_NE(element, nullptr) << name;
    bool found = false;
    for (const auto& subscription : element->subscriptions()) found = found || subscription.plugin == plugin;
    EXPECT_TRUE(found) << name;
  }
}

TEST_F(DisplayPluginTest, ListsFillTheirControls) {
  const TDateTime noon = TDateTime::fromLocal(2024, 5, 1, 12, 0, 0);
  {
    const auto lock = env().lockState();
    env().gameList().game("dota -ap");
    env().gameList().game("footmen");
    env().channelPlayers().player("alice");
    Tslot& slot = env().slotList().slot(0);
    slot.slotStatus = Tslot::kOpen;
    env().slotList().notifyChanged();
    env().addChatLine("first", noon);
    env().addChatLine("second", TDateTime{noon.ms + 1000});
    env().addEvent(-1, "game hosted", kGameEventType, noon);
    env().addEvent(-1, "countdown", kGameEventType, TDateTime{noon.ms + 2000});
    env().addInGameChatLine("gl", noon);
    env().element("mapname").setText("Maps\\DotA.w3x");
    env().element("realm").setText("Northrend");
    env().element("gamename").setText("dota -ap");
    env().element("hostname").setText("host");
  }
  deliver();
  EXPECT_EQ(lines(gameListBox), (QStringList{QStringLiteral("dota -ap"), QStringLiteral("footmen")}));
  EXPECT_EQ(lines(channelPlayerbox).size(), 1);
  EXPECT_EQ(playerBox.count(), 13) << "the empty lines beyond the slots stay";
  EXPECT_FALSE(playerBox.item(0)->text().isEmpty());
  EXPECT_TRUE(playerBox.item(1)->text().isEmpty());
  EXPECT_EQ(lines(memoChatLog).size(), 2);
  EXPECT_TRUE(lines(memoChatLog).back().contains(QStringLiteral("second")));
  ASSERT_EQ(eventBox.count(), 2);
  EXPECT_EQ(eventBox.item(0)->text(), QStringLiteral("game hosted"));
  EXPECT_EQ(eventBox.item(1)->data(kEventTypeRole).toInt(), kGameEventType);
  EXPECT_EQ(eventBox.item(1)->data(kEventPlayerRole).toInt(), -1);
  EXPECT_EQ(lines(memoInGameChat).size(), 1);
  EXPECT_EQ(edMap.text(), QStringLiteral("Maps\\DotA.w3x"));
  EXPECT_EQ(edRealm.text(), QStringLiteral("Northrend"));
  EXPECT_EQ(edGameName.text(), QStringLiteral("dota -ap"));
  EXPECT_EQ(edHost.text(), QStringLiteral("host"));

  // Only new events are appended; the lines already shown stay.
  {
    const auto lock = env().lockState();
    env().addEvent(-1, "third", kGameEventType, noon);
  }
  deliver();
  ASSERT_EQ(eventBox.count(), 3);
  EXPECT_EQ(eventBox.item(2)->text(), QStringLiteral("third"));

  // A shorter list blanks the lines beyond it.
  {
    const auto lock = env().lockState();
    env().gameList().clear();
  }
  deliver();
  EXPECT_EQ(lines(gameListBox), (QStringList{QString(), QString()}));
}

TEST_F(DisplayPluginTest, EventsOfTheNextGameReplaceThoseOfAResetOne) {
  const TDateTime noon = TDateTime::fromLocal(2024, 5, 1, 12, 0, 0);
  const auto addEvents = [&](std::initializer_list<const char*> texts) {
    const auto lock = env().lockState();
    for (const char* text : texts) env().addEvent(-1, text, kGameEventType, noon);
  };
  const auto resetGame = [&] {
    const auto lock = env().lockState();
    env().resetGame();
  };
  addEvents({"one", "two", "three"});
  deliver();
  ASSERT_EQ(lines(eventBox), (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));

  struct Case {
    const char* what;
    std::initializer_list<const char*> next;
    QStringList expect;
  };
  const Case cases[] = {
      {"fewer", {"new"}, {QStringLiteral("new")}},
      {"as many", {"a", "b", "c"}, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
      {"more", {"w", "x", "y", "z"}, {QStringLiteral("w"), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")}},
      {"none", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetGame();
    addEvents(c.next);
    deliver();
    EXPECT_EQ(lines(eventBox), c.expect);
  }
}

TEST_F(DisplayPluginTest, InGameChatStartsOverWhenTheListShrinks) {
  const TDateTime noon = TDateTime::fromLocal(2024, 5, 1, 12, 0, 0);
  {
    const auto lock = env().lockState();
    env().addInGameChatLine("a", noon);
    env().addInGameChatLine("b", noon);
  }
  deliver();
  ASSERT_EQ(lines(memoInGameChat).size(), 2);
  {
    const auto lock = env().lockState();
    env().inGameChatList().clear();
    env().addInGameChatLine("c", noon);
  }
  const std::string before = getLog();
  deliver();
  ASSERT_EQ(lines(memoInGameChat).size(), 1);
  EXPECT_TRUE(lines(memoInGameChat).front().contains(QStringLiteral("c")));
  EXPECT_NE(getLog().find("clearing ingamechatlist"), std::string::npos);
  (void)before;
}

TEST_F(DisplayPluginTest, EmptyOrNonTextNamesLeaveTheEditsAlone) {
  edMap.setText(QStringLiteral("kept"));
  {
    const auto lock = env().lockState();
    env().element("mapname").setInteger(5);
  }
  deliver();
  EXPECT_EQ(edMap.text(), QStringLiteral("kept"));
}

}  // namespace
}  // namespace tessa::watch::gui
