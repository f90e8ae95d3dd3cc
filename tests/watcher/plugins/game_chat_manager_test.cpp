#include "watcher/plugins/game_chat_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "watcher/watcher_fixtures.h"

namespace tessa::watch {
namespace {

/// Records what would have been typed into the game.
class FakeGameKeys final : public TGameKeys {
 public:
  struct Said {
    std::string text;
    bool gameStarted = false;
    bool allChat = false;
  };
  void sayInGame(std::string_view text, bool gameStarted, bool allChat) override {
    said.push_back(Said{std::string(text), gameStarted, allChat});
  }
  bool pressEscape() override {
    ++escapes;
    return true;
  }
  std::vector<Said> said;
  int escapes = 0;
};

/// The chat manager in a framework of its own; commands are typed as the
/// send box does and delivered by one run of the event chain.
class GameChatManagerTest : public ::testing::Test {
 protected:
  GameChatManagerTest() : framework(dispatcher, test::noLiveReplays()) {
    plugin = &framework.install(std::make_unique<TPlugOtherGameChatManager>(keys));
  }

  TMcpEnv& env() { return framework.env(); }
  void type(std::string_view line) {
    const auto lock = env().lockState();
    ASSERT_TRUE(env().parseCommandLine(line)) << line;
  }
  void deliver() { framework.eventChain().callEvents(); }
  std::string clipboardElement() {
    const auto lock = env().lockState();
    return env().element("clipboard").textValue();
  }
  void addPlayer(std::uint8_t id, std::string_view name, std::string_view latency) {
    const auto lock = env().lockState();
    env().inGamePlayers().player(id).setName(name);
    if (!latency.empty()) env().playerInfo().set(name, "latency", Tinfo{std::string(latency)});
  }

  TLoopDispatcher dispatcher;
  FakeGameKeys keys;
  TWatcherFramework framework;
  TPlugOtherGameChatManager* plugin = nullptr;
};

TEST_F(GameChatManagerTest, AddsItsThreeCommandsWithAliasesAndHelp) {
  EXPECT_EQ(plugin->pluginName(), "In game chat GUI manager");
  struct Case {
    std::string_view name;
    std::string_view alias;  // empty: none
    std::string_view help;
  };
  const Case cases[] = {
      {"echo", "e", "display the parameters"},
      {"say", "s", "say the parameters to wc3"},
      {"latall", "",
       "Will copy to clipboard the latency of all players of the game, will only work if you are the host"},
  };
  const auto lock = env().lockState();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TPrimaryData* command = env().findElement(TDataContainer::kCommandGroup, c.name);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->helpText(), c.help);
    ASSERT_EQ(command->subscriptions().size(), 1U);
    EXPECT_EQ(command->subscriptions()[0].plugin, plugin);
    if (!c.alias.empty()) {
      EXPECT_EQ(env().findElement(TDataContainer::kCommandGroup, c.alias), command);
    }
  }
  EXPECT_EQ(env().commands().count(), 5U) << "three commands and two aliases";
}

TEST_F(GameChatManagerTest, EchoAddsAChatLineStampedWithTheCurrentTime) {
  struct Case {
    std::string_view line;
    std::string_view shown;
  };
  const Case cases[] = {
      {"/e hello there", "hello there"},
      {"/echo second line", "second line"},
      {"/ECHO  two blanks", " two blanks"},
      {"/e", ""},
  };
  std::int32_t expectedLines = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string before = TDateTime::now().clockText();
    type(c.line);
    deliver();
    const std::string after = TDateTime::now().clockText();
    ++expectedLines;
    const auto lock = env().lockState();
    ASSERT_EQ(env().chatList().count(), expectedLines);
    const auto* line = static_cast<const TChat*>(env().chatList().item(expectedLines - 1));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->lineText, c.shown);
    EXPECT_TRUE(line->timeText == before || line->timeText == after) << line->timeText;
  }
  EXPECT_TRUE(keys.said.empty());
}

TEST_F(GameChatManagerTest, SayTypesIntoTheGameWithAllChatOnceStarted) {
  struct Case {
    std::string_view line;
    bool started;
    std::string_view typed;
  };
  const Case cases[] = {
      {"/say gl hf", false, "gl hf"},
      {"/s gl hf", true, "gl hf"},
      {"/s", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    keys.said.clear();
    {
      const auto lock = env().lockState();
      env().gameIsStarted = c.started;
    }
    type(c.line);
    deliver();
    ASSERT_EQ(keys.said.size(), 1U);
    EXPECT_EQ(keys.said[0].text, c.typed);
    EXPECT_EQ(keys.said[0].gameStarted, c.started);
    EXPECT_TRUE(keys.said[0].allChat);
  }
  EXPECT_EQ(keys.escapes, 0);
  const auto lock = env().lockState();
  EXPECT_EQ(env().chatList().count(), 0);
}

TEST_F(GameChatManagerTest, LatallWhileHostingListsEveryPlayerInListOrder) {
  addPlayer(3, "A", "80");
  addPlayer(1, "B", "120");
  {
    const auto lock = env().lockState();
    env().hosting = true;
    env().inGame = true;
  }
  type("/latall");
  deliver();
  EXPECT_EQ(clipboardElement(), "A: 80ms B: 120ms ");
}

TEST_F(GameChatManagerTest, LatallCases) {
  struct Case {
    const char* what;
    bool hosting;
    bool withPlayers;
    std::string_view expect;
  };
  const Case cases[] = {
      {"joined to someone else's game", false, true, TPlugOtherGameChatManager::kNotHostText},
      {"hosting a game nobody joined", true, false, ""},
      {"not in any game", false, false, TPlugOtherGameChatManager::kNotHostText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      const auto lock = env().lockState();
      env().inGamePlayers().clear();
      env().hosting = c.hosting;
      env().inGame = c.withPlayers;
      env().element("clipboard").setText("before");
    }
    if (c.withPlayers) {
      addPlayer(1, "host", "0");
      addPlayer(2, "guest", "95");
    }
    type("/latall");
    deliver();
    EXPECT_EQ(clipboardElement(), c.expect);
  }
}

TEST_F(GameChatManagerTest, LatallGivesAnEmptyLatencyForAPlayerNotPingedYet) {
  addPlayer(1, "A", "42");
  addPlayer(2, "late", "");
  {
    const auto lock = env().lockState();
    env().hosting = true;
  }
  type("/latall");
  deliver();
  EXPECT_EQ(clipboardElement(), "A: 42ms late: ms ");
}

TEST_F(GameChatManagerTest, LatallReachesThePlugInsThatFollowTheClipboard) {
  auto& follower = framework.install(std::make_unique<test::RecordingPlugin>());
  {
    const auto lock = env().lockState();
    follower.subscribe("clipboard");
  }
  type("/latall");
  deliver();
  EXPECT_EQ(follower.deliveries,
            (std::vector<std::string>{"clipboard=" + std::string(TPlugOtherGameChatManager::kNotHostText)}));
}

TEST_F(GameChatManagerTest, ADisabledManagerDoesNothing) {
  plugin->setEnabled(false);
  type("/e hello");
  type("/s hello");
  type("/latall");
  deliver();
  EXPECT_TRUE(keys.said.empty());
  EXPECT_EQ(clipboardElement(), "");
  const auto lock = env().lockState();
  EXPECT_EQ(env().chatList().count(), 0);
}

TEST_F(GameChatManagerTest, IgnoresADefaultGroupElementOfACommandsName) {
  {
    const auto lock = env().lockState();
    env().element("say").subscribe(&TPlugBase::queueRoutine, *plugin);
    env().element("say").setText("not a command");
  }
  deliver();
  EXPECT_TRUE(keys.said.empty());
}

}  // namespace
}  // namespace tessa::watch
