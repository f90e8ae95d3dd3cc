#include "watcher/model/mcp_env.h"

#include <gtest/gtest.h>

#include "foundation/color.h"
#include "foundation/rich_colorer.h"
#include "foundation/str_util.h"
#include "watcher/watcher_fixtures.h"

namespace tessa::watch {
namespace {

using test::RecordingPlugin;

const TDateTime kNoon = TDateTime::fromLocal(2024, 5, 1, 12, 0, 0);

class EnvTest : public ::testing::Test {
 protected:
  test::FakeLiveLog live;
  TLoopDispatcher dispatcher;
  TWatcherFramework framework{dispatcher, std::make_unique<test::FakeLiveMaker>(live)};
  TMcpEnv& env = framework.env();
  TEventChain& chain = framework.eventChain();

  std::vector<std::string> eventTexts() {
    std::vector<std::string> texts;
    for (std::int32_t i = 0; i < env.eventList().count(); ++i) {
      texts.push_back(env.eventList().eventAt(i)->text);
    }
    return texts;
  }
};

// ---- commands and variables ------------------------------------------------------------------

struct CommandCase {
  const char* line;
  bool accepted;
  const char* command;    // checked when accepted
  const char* arguments;  // its text afterwards
};

class CommandLineTest : public EnvTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandLineTest, SetsTheCommandWithVariablesExpanded) {
  env.element("gamename").setText("DotA 6.38b -ap");
  env.element("hostname").setText("Host");
  const CommandCase& c = GetParam();
  EXPECT_EQ(env.parseCommandLine(c.line), c.accepted);
  if (c.accepted) {
    const TPrimaryData* command = env.findElement("COMMAND", c.command);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->textValue(), c.arguments);
  } else {
    EXPECT_EQ(env.commands().count(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineTest,
    ::testing::Values(CommandCase{"  /cp word $gamename  ", true, "cp", "word DotA 6.38b -ap"},
                      CommandCase{"say hello", false, "", ""}, CommandCase{"", false, "", ""},
                      CommandCase{"   ", false, "", ""}, CommandCase{"/esc", true, "esc", ""},
                      CommandCase{"/e costs $$5", true, "e", "costs $5"},
                      CommandCase{"/e $hostname joins", true, "e", "Hostjoins"},
                      CommandCase{"/e $$hostname", true, "e", "$hostname"},
                      CommandCase{"/e [$nosuchthing]", true, "e", "["},
                      CommandCase{"/e ends with $", true, "e", "ends with "}));

TEST_F(EnvTest, ExpandingAnUnknownVariableCreatesNoElement) {
  EXPECT_EQ(env.expandVariables("a $unknown b"), "a b");
  EXPECT_EQ(env.findElement("NOT_NAMED", "unknown"), nullptr);
}

// ---- the game's course -----------------------------------------------------------------------

TEST_F(EnvTest, AJoinedGameRunsThroughItsStagesOnceEach) {
  RecordingPlugin& plugin = framework.install(std::make_unique<RecordingPlugin>());
  plugin.subscribe("gamehosted");
  env.gameHosted(kNoon);
  env.announceGame("my game");
  env.countdownStarted(kNoon);
  env.countdownStarted(kNoon);
  env.gameLoading(kNoon);
  env.gameLoading(kNoon);
  env.gameStarted(TDateTime{kNoon.ms + 1000});
  env.gameStarted(TDateTime{kNoon.ms + 2000});
  env.gameEnded(TDateTime{kNoon.ms + 61000});
  EXPECT_EQ(eventTexts(), (std::vector<std::string>{"Joining: my game", "Coutdown started", "Game loading",
                                                    "Game started", "Game ended"}));
  // Before the start an event's time is its time of day; afterwards the game time.
  EXPECT_EQ(env.eventList().eventAt(0)->time, 12 * 3600 * 1000);
  EXPECT_EQ(env.eventList().eventAt(4)->time, 60000);
  EXPECT_EQ(env.eventList().eventAt(4)->type, kGameEventType);
  EXPECT_EQ(env.element("gamename").textValue(), "my game");
  EXPECT_EQ(env.element("focuselement").textValue(), "war3snooping");
  EXPECT_FALSE(env.inGame);
  EXPECT_FALSE(env.element("gamehosted").booleanValue());
  EXPECT_EQ(live.made, 1);
}

TEST_F(EnvTest, HostingAnnouncesThenRefreshesAndACanceledGameSaysSo) {
  env.hosting = true;
  env.gameHosted(kNoon);
  env.announceGame("g");
  env.announceGame("g");
  env.gameEnded(kNoon);
  EXPECT_EQ(eventTexts(), (std::vector<std::string>{"Hosting: g", "Refreshing: g", "Game canceled"}));
}

TEST_F(EnvTest, HostingANewGameResetsTheOldOneButKeepsTheInGameChat) {
  env.gameHosted(kNoon);
  env.slotList().slot(0);
  env.inGamePlayers().player(3);
  env.addInGameChatLine("gg", kNoon);
  env.gameStarted(kNoon);
  env.gameEnded(kNoon);
  RecordingPlugin& plugin = framework.install(std::make_unique<RecordingPlugin>());
  plugin.subscribe("ingamechatlist");
  env.gameHosted(kNoon);
  EXPECT_EQ(env.slotList().count(), 0);
  EXPECT_EQ(env.inGamePlayers().count(), 0);
  EXPECT_EQ(env.eventList().count(), 0);
  EXPECT_FALSE(env.gameIsStarted);
  EXPECT_TRUE(env.inGame);
  EXPECT_EQ(env.inGameChatList().count(), 1);
  // Subscribers hear of the reset and still find the list behind the element.
  chain.callEvents();
  EXPECT_EQ(plugin.deliveries.size(), 1u);
  TElementObject* list = nullptr;
  EXPECT_TRUE(env.element("ingamechatlist").getObject(list));
  EXPECT_EQ(list, &env.inGameChatList());
}

TEST_F(EnvTest, GameStartMakesTheLiveReplayAndFillsItsPlayersFromTheSlots) {
  env.element("mapname").setText("Maps\\Download\\DotA v6.83d.w3x");
  Tslot& first = env.slotList().slot(0);
  first.playerId = 1;
  first.slotStatus = Tslot::kOccupied;
  first.team = 0;
  first.colour = 1;
  Tslot& second = env.slotList().slot(1);
  second.playerId = 2;
  second.slotStatus = Tslot::kOccupied;
  second.team = 1;
  second.colour = 7;
  env.inGamePlayers().player(1).setName("Host");
  env.gameStarted(kNoon);
  EXPECT_EQ(live.mapName, "Maps\\Download\\DotA v6.83d.w3x");
  ASSERT_EQ(live.players.size(), 2u);
  EXPECT_EQ(live.players[0].name, "Host");
  EXPECT_EQ(live.players[0].banlistId, 1);
  EXPECT_EQ(live.players[1].id, 2);
  EXPECT_EQ(live.players[1].banlistId, 2);
  EXPECT_EQ(live.players[1].team, 1);
  EXPECT_EQ(live.players[1].colour, 7);
  // The missing in-game player was made for the slot.
  EXPECT_NE(env.inGamePlayers().findPlayer(2), nullptr);

  const std::vector<std::uint8_t> block{1, 1, 0, 1};
  env.feedLiveActions(block, 5000, TDateTime{kNoon.ms + 5000});
  env.feedLiveActions(block, 6000, TDateTime{kNoon.ms + 6000});
  const auto texts = eventTexts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[1], "Paused the game");
  EXPECT_EQ(env.eventList().eventAt(1)->colour, 0x123456u);
  EXPECT_EQ(env.eventList().eventAt(2)->time, 6000);
}

TEST_F(EnvTest, ClockTextIsTheTimeOfDayBeforeTheStartAndTheGameTimeAfter) {
  EXPECT_EQ(env.clockText(TDateTime::fromLocal(2024, 5, 1, 9, 5, 7)), "09:05:07");
  env.gameStarted(kNoon);
  EXPECT_EQ(env.clockText(TDateTime{kNoon.ms + 3723000}), "01:02:03");
  EXPECT_EQ(env.clockText(TDateTime{kNoon.ms - 5000}), "00:00:00");
  env.setLastPacketTime(TDateTime{kNoon.ms + 1000});
  EXPECT_EQ(env.currentClockText(), "00:00:01");
}

// ---- lists -------------------------------------------------------------------------------------

TEST_F(EnvTest, TheTwentySecondGameRemovesTheOldestAndClearingFreesTheRest) {
  for (int i = 1; i <= 22; ++i) {
    env.gameList().game("game " + std::to_string(i));
  }
  ASSERT_EQ(env.gameList().count(), 21);
  EXPECT_EQ(env.gameList().item(0)->keyText(), "game 2");
  EXPECT_EQ(env.gameList().item(20)->keyText(), "game 22");
  EXPECT_EQ(env.gameList().item(20)->position(), 20);
  // A listed game is found again, not added.
  env.gameList().game("GAME 5");
  EXPECT_EQ(env.gameList().count(), 21);
  env.gameList().clear();
  EXPECT_EQ(env.gameList().count(), 0);
}

TEST_F(EnvTest, TheChannelChatKeepsFiftyOneLinesAndTheInGameChatAll) {
  for (int i = 0; i < 60; ++i) {
    env.addChatLine("line " + std::to_string(i), kNoon);
    env.addInGameChatLine("line " + std::to_string(i), kNoon);
  }
  EXPECT_EQ(env.chatList().count(), TChatList::kCap + 1);
  EXPECT_EQ(env.chatList().item(0)->keyText(), "line 9");
  EXPECT_EQ(env.inGameChatList().count(), 60);
  EXPECT_EQ(env.element("ingamechat").textValue(), "line 59");
  EXPECT_EQ(static_cast<TChat*>(env.chatList().item(0))->timeText, "12:00:00");
}

TEST_F(EnvTest, SlotOfPlayerFindsItsSlotOrClaimsTheFirstFreeOne) {
  for (int i = 0; i < 3; ++i) {
    env.slotList().slot(i);
  }
  env.slotList().slot(0).slotStatus = Tslot::kClosed;
  Tslot* claimed = env.slotList().slotOfPlayer(4);
  ASSERT_NE(claimed, nullptr);
  EXPECT_EQ(claimed->slotNumber, 1);
  EXPECT_EQ(claimed->slotStatus, Tslot::kOccupied);
  EXPECT_EQ(env.slotList().slotOfPlayer(4), claimed);
  EXPECT_EQ(env.slotList().slotOfPlayer(5)->slotNumber, 2);
  EXPECT_EQ(env.slotList().slotOfPlayer(6), nullptr);
  EXPECT_EQ(&env.slotList().slot(2), env.slotList().slotAt(2));
}

TEST_F(EnvTest, ANamelessOccupiedSlotShowsEmptyAndBecomesOpen) {
  Tslot& slot = env.slotList().slot(0);
  slot.slotStatus = Tslot::kOccupied;
  slot.playerId = 2;
  slot.downloadStatus = 100;
  env.inGamePlayers().player(2);  // no name
  const std::string line = slot.keyText();
  EXPECT_NE(line.find("[*empty*]       "), std::string::npos);
  EXPECT_EQ(slot.slotStatus, Tslot::kOpen);
}

struct SlotLineCase {
  std::uint8_t status;
  std::uint8_t computer;
  std::uint8_t level;
  const char* name;
};

class SlotNameTest : public EnvTest, public ::testing::WithParamInterface<SlotLineCase> {};

TEST_P(SlotNameTest, TheNameColumnFollowsTheSlotStatus) {
  const SlotLineCase& c = GetParam();
  Tslot& slot = env.slotList().slot(3);
  slot.slotStatus = c.status;
  slot.computer = c.computer;
  slot.computerLevel = c.level;
  slot.playerId = 3;
  slot.downloadStatus = 255;
  env.inGamePlayers().player(3).setName("Someone");
  const std::string expected = TRichColorer::convText(tessa::LeadChar(c.name, 16, ' '), 0, 0xFFFFFF);
  EXPECT_NE(slot.keyText().find(expected), std::string::npos) << slot.keyText();
}

INSTANTIATE_TEST_SUITE_P(Statuses, SlotNameTest,
                         ::testing::Values(SlotLineCase{0, 0, 0, "[*empty*]"}, SlotLineCase{1, 0, 0, "[*closed*]"},
                                           SlotLineCase{2, 1, 0, "[*cpu-weak*]"},
                                           SlotLineCase{2, 1, 1, "[*cpu-normal*]"},
                                           SlotLineCase{2, 1, 2, "[*cpu-hard*]"},
                                           SlotLineCase{2, 0, 0, "Someone"}));

TEST_F(EnvTest, TheSlotLineIsBuiltWithTheMarkupWriters) {
  Tslot& slot = env.slotList().slot(0);
  slot.slotStatus = Tslot::kOccupied;
  slot.playerId = 1;
  slot.team = 5;
  slot.colour = 0;
  slot.downloadStatus = 42;
  env.inGamePlayers().player(1).setName("Host");
  env.playerInfo().set("Host", "ip", Tinfo{"10.0.0.1"});
  env.playerInfo().set("Host", "port", Tinfo{"6112"});
  env.playerInfo().hideInfo("port");
  const std::string expected =
      TRichColorer::convText("[ 1]", 0, w3gGetColor(3, std::uint8_t{0})) + TRichColorer::convFill(5, 0xFFFFFF) +
      TRichColorer::convText(tessa::LeadChar("Host", 16, ' '), 0xFF0000, 0xFFFFFF) + TRichColorer::convAlign("1") +
      TRichColorer::convText(" [T:5]", 0, kSystemGrayText) + TRichColorer::convAlign("ip") +
      TRichColorer::convText("10.0.0.1", 0, 0xFFFFFF) + TRichColorer::convText(" [DL:42]", 0, 0x808000) +
      TRichColorer::convText("", 0, 0xFFFFFF);
  EXPECT_EQ(slot.keyText(), expected);
  EXPECT_EQ(slot.sortText(), "00");
}

struct TeamCase {
  std::uint8_t team;
  const char* text;
  std::uint32_t background;
};

class SlotTeamTest : public EnvTest, public ::testing::WithParamInterface<TeamCase> {};

TEST_P(SlotTeamTest, TheTeamColumnNamesDotaTeamsAndObservers) {
  Tslot& slot = env.slotList().slot(0);
  slot.team = GetParam().team;
  EXPECT_NE(slot.keyText().find(TRichColorer::convText(GetParam().text, 0, GetParam().background)),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Teams, SlotTeamTest,
                         ::testing::Values(TeamCase{0, "[Sentinels]", 0x008000}, TeamCase{1, "[Scourges ]", 0x0000FF},
                                           TeamCase{12, "[Observers]", 0xFFFFFF},
                                           TeamCase{3, " [T:3]", kSystemGrayText}));

TEST_F(EnvTest, ShowInSortsByClockOrTextAndBlanksLeftoverLines) {
  env.addChatLine("late", TDateTime::fromLocal(2024, 1, 1, 10, 0, 0));
  env.addChatLine("early", TDateTime::fromLocal(2024, 1, 1, 9, 59, 59));
  TShownLines lines(4, TShownLine{"stale", &env});
  env.chatList().showIn(lines);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].text, "early");
  EXPECT_EQ(lines[0].item, env.chatList().item(1));
  EXPECT_EQ(lines[1].text, "late");
  EXPECT_EQ(lines[2].text, "");
  EXPECT_EQ(lines[3].item, nullptr);

  EXPECT_TRUE(sortTextLess("9:00:00", "10:00:00"));  // as seconds, not as text
  EXPECT_TRUE(sortTextLess("10", "9"));              // as text
  EXPECT_TRUE(sortTextLess("1:00:00", "99999999999999999999:99"));  // no overflow
}

TEST_F(EnvTest, ListsInAddingOrderKeepItPastTheNinthItem) {
  for (int i = 1; i <= 12; ++i) {
    env.gameList().game("game " + std::to_string(i));
  }
  TShownLines lines;
  env.gameList().showIn(lines);
  ASSERT_EQ(lines.size(), 12u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].text, "game " + std::to_string(i + 1));
  }
}

TEST_F(EnvTest, PlayersShowTheirDelayAndSortByTwoDigitId) {
  TPlayer& p = env.inGamePlayers().player(7);
  p.setName("Bob");
  EXPECT_EQ(p.keyText(), "Bob");
  p.setDelay("120");
  EXPECT_EQ(p.keyText(), "Bob[120ms]");
  EXPECT_EQ(p.sortText(), "07");
  EXPECT_EQ(env.inGamePlayers().playerNamed("BOB"), &p);
}

TEST_F(EnvTest, AChannelPlayerWhoLeavesIsFreedAndAnInGamePlayerStays) {
  RecordingPlugin& plugin = framework.install(std::make_unique<RecordingPlugin>());
  plugin.subscribe("channelplayerlist");
  env.channelPlayers().player("a");
  TPlayer& b = env.channelPlayers().player("b");
  env.channelPlayers().player("c");
  EXPECT_EQ(b.id(), 1);
  chain.callEvents();
  plugin.deliveries.clear();
  b.leave(true);
  ASSERT_EQ(env.channelPlayers().count(), 2);
  EXPECT_EQ(env.channelPlayers().playerAt(1)->name(), "c");
  EXPECT_EQ(env.channelPlayers().playerAt(1)->position(), 1);
  chain.callEvents();
  EXPECT_EQ(plugin.deliveries.size(), 1u);

  TPlayer& slow = env.inGamePlayers().player(1);
  slow.latency = 20000;
  TPlayer& fast = env.inGamePlayers().player(2);
  fast.latency = 80;
  fast.setName("fast");
  slow.leave(false);
  EXPECT_EQ(env.inGamePlayers().count(), 2);
  EXPECT_EQ(env.referencePlayerId, 2);
  fast.leave(true);
  EXPECT_EQ(fast.name(), "");
  EXPECT_EQ(env.referencePlayerId, 0);  // reset to id 0, still the first fast one
}

TEST_F(EnvTest, PlayerInformationRecordsNamesInFirstUseOrder) {
  TPlayerInfo& info = env.playerInfo();
  info.set("A", "latency", Tinfo{"80"});
  info.set("B", "ip", Tinfo{"1.2.3.4"});
  info.set("a", "LATENCY", Tinfo{"90"});
  EXPECT_EQ(info.get("A", "latency").value, "90");
  EXPECT_EQ(info.get("C", "ip").value, "");
  ASSERT_EQ(info.infoNames().size(), 2u);
  EXPECT_EQ(info.infoNames()[0].name, "latency");
  info.hideInfo("ip");
  EXPECT_FALSE(info.infoNames()[1].visible);
  info.showInfo("IP");
  EXPECT_TRUE(info.infoNames()[1].visible);
  EXPECT_EQ(info.playerCount(), 3u);
}

TEST_F(EnvTest, InformationHiddenBeforeAnyPlayerHasItStaysHidden) {
  TPlayerInfo& info = env.playerInfo();
  info.hideInfo("ip");
  info.hideInfo("port");
  info.set("Host", "latency", Tinfo{"80"});
  info.set("Host", "ip", Tinfo{"10.0.0.1"});
  info.set("Host", "PORT", Tinfo{"6112"});
  ASSERT_EQ(info.infoNames().size(), 3u);
  for (const TInfoInformation& name : info.infoNames()) {
    EXPECT_EQ(name.visible, name.name == "latency") << name.name;
  }

  Tslot& slot = env.slotList().slot(0);
  slot.slotStatus = Tslot::kOccupied;
  slot.playerId = 1;
  env.inGamePlayers().player(1).setName("Host");
  const std::string line = slot.keyText();
  EXPECT_NE(line.find("80"), std::string::npos);
  EXPECT_EQ(line.find("10.0.0.1"), std::string::npos);
  EXPECT_EQ(line.find("6112"), std::string::npos);
}

TEST_F(EnvTest, EngineEventsKeepTheirTypeColourAndText) {
  test::FakeEngineEvent event("Hero killed", 5, 0xABCDEF);
  env.addEngineEvent(event, kNoon);
  TWatchEvent* added = env.eventList().eventAt(0);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->text, "Hero killed");
  EXPECT_EQ(added->type, 5);
  EXPECT_EQ(added->colour, 0xABCDEFu);
  EXPECT_EQ(added->playerId, -1);
}

}  // namespace
}  // namespace tessa::watch

namespace tessa::watch {
namespace {

TEST(LiveReplayThroughTheBindingTest, WithoutTheLibraryAGameStartsWithNoLiveReplay) {
  // The library is not loaded here: every entry point answers 0.
  TLoopDispatcher dispatcher;
  TWatcherFramework framework{dispatcher};
  TMcpEnv& env = framework.env();
  env.slotList().slot(0).playerId = 1;
  env.gameStarted(kNoon);
  EXPECT_TRUE(env.gameIsStarted);
  EXPECT_EQ(env.liveReplay(), nullptr);
  const std::vector<std::uint8_t> block{1, 1, 0, 1};
  env.feedLiveActions(block, 100, kNoon);
  EXPECT_EQ(env.eventList().count(), 1);  // "Game started" only
}

}  // namespace
}  // namespace tessa::watch
