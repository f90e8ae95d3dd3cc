#include "watcher/league/plug_dl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "watcher/league/fake_league_site.h"
#include "watcher/watcher_fixtures.h"

namespace tessa::watch {
namespace {

using namespace std::chrono_literals;
using test::FakeLeagueSite;

/// Records what would be typed into the game.
class FakeKeys final : public TGameKeys {
 public:
  void sayInGame(std::string_view text, bool gameStarted, bool allChat) override {
    said.emplace_back(text);
    started.push_back(gameStarted);
    all.push_back(allChat);
  }
  bool pressEscape() override { return false; }
  std::vector<std::string> said;
  std::vector<bool> started;
  std::vector<bool> all;
};

constexpr TDialerLimits kShort{500ms, 2000ms, 4u * 1024u * 1024u};

class PlugDLTest : public ::testing::Test {
 protected:
  void SetUp() override { resetDiagnosticsForTesting(); }
  void TearDown() override { resetDiagnosticsForTesting(); }

  /// Runs the event chain as the owner thread does.
  void deliver() { chain.callEvents(); }
  void command(std::string_view line) {
    ASSERT_TRUE(env.parseCommandLine(line));
    deliver();
  }
  void logIn(std::string_view password = test::kSitePassword) {
    env.element("DLAccountLogin").setText(test::kSiteUser);
    env.element("DLAccountPass").setText(password);
    deliver();
  }
  /// Players A (team 0), D (team 0) and E in a league game.
  void joinExampleGame() {
    env.inGame = true;
    env.ownPlayerId = 2;
    env.element("gamename").setText("DL.Single.7 -ap");
    const std::pair<const char*, std::uint8_t> players[] = {{"A", 0}, {"D", 0}, {"E", 1}};
    std::uint8_t id = 1;
    for (const auto& [name, team] : players) {
      env.inGamePlayers().player(id).setName(name);
      Tslot& slot = env.slotList().slot(id - 1);
      slot.playerId = id;
      slot.team = team;
      slot.colour = static_cast<std::uint8_t>(id);
      slot.slotStatus = Tslot::kOccupied;
      ++id;
    }
    // E is in a team of its own: no side is wrong there.
    env.slotList().slot(2).team = 2;
  }
  [[nodiscard]] std::string lastNote() {
    const TChatList& chat = env.inGameChatList();
    return chat.count() == 0 ? std::string() : static_cast<const TChat*>(chat.item(chat.count() - 1))->lineText;
  }
  [[nodiscard]] std::string clipboard() { return env.element("clipboard").textValue(); }
  [[nodiscard]] std::string infoOf(std::string_view player) { return env.playerInfo().get(player, "infoDL").value; }

  FakeLeagueSite site;
  FakeKeys keys;
  TLoopDispatcher dispatcher;
  TWatcherFramework framework{dispatcher, test::noLiveReplays()};
  TMcpEnv& env = framework.env();
  TEventChain& chain = framework.eventChain();
  TPlugDL& plugin = installLeaguePlugin(framework, keys, TLeagueSite{"127.0.0.1", site.port(), kShort});
};

TEST_F(PlugDLTest, RegistersItsNameSubscriptionsAndCommands) {
  EXPECT_EQ(plugin.pluginName(), "Dota League Plugin");
  EXPECT_EQ(plugin.referencePlayerId(), 255);
  EXPECT_EQ(plugin.hostCommentTime(), "");
  EXPECT_EQ(TLeagueSite{}.host, "");
  EXPECT_EQ(TLeagueSite{}.port, 80);
  EXPECT_TRUE(env.element("ingamechat").copyOnNotify());
  EXPECT_TRUE(env.element("playerjoin").copyOnNotify());
  struct Command {
    const char* name;
    const char* alias;
    const char* help;
  };
  const Command commands[] = {
      {"dlcheck", "dlc", "To check the players of a DL SIG/VIP Game"},
      {"dlcheckpaste", "dlcp", "To write the players of a DL SIG/VIP Game"},
      {"dlcomment", "dlco", "to write the parameter as a game comment to the DL site."},
      {"dltime", "dlt", "Copy the dota-league time to clipboard."},
      {"dltimepaste", "dltp", "Paste the dota-league time."},
  };
  for (const Command& c : commands) {
    TPrimaryData* element = env.findElement(TDataContainer::kCommandGroup, c.name);
    ASSERT_NE(element, nullptr) << c.name;
    EXPECT_EQ(element->helpText(), c.help);
    EXPECT_EQ(env.findElement(TDataContainer::kCommandGroup, c.alias), element) << c.alias;
  }
  for (const std::string_view name : TPlugDL::kSubscriptions) {
    bool found = false;
    for (const TCallBackContainer& s : env.element(name).subscriptions()) found = found || s.plugin == &plugin;
    EXPECT_TRUE(found) << name;
  }
}

TEST_F(PlugDLTest, TheAccountSettingsLogInAndSetTheId) {
  logIn();
  EXPECT_EQ(plugin.dialer().id, "42");
  env.element("DLAccountId").setText("77");
  deliver();
  EXPECT_EQ(plugin.dialer().id, "77");
}

TEST_F(PlugDLTest, TheExampleListGivesGameIdModeSectionAndFourRecords) {
  logIn();
  ASSERT_TRUE(plugin.retrieveVipList()) << plugin.failure();
  EXPECT_EQ(plugin.vipGameId(), "dl.single.7");
  EXPECT_EQ(plugin.vipMode(), "-ap");
  EXPECT_EQ(plugin.sectionId(), "7");
  ASSERT_EQ(plugin.vipList().size(), 4u);
  const char* expected[][3] = {
      {"A", "Sentinel", "1"}, {"B", "Scourge", "2"}, {"C", "Sentinel", "3"}, {"D", "Scourge", "4"}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(plugin.vipList()[i].record.name, expected[i][0]);
    EXPECT_EQ(plugin.vipList()[i].record.side, expected[i][1]);
    EXPECT_EQ(plugin.vipList()[i].record.info, expected[i][2]);
  }
}

TEST_F(PlugDLTest, TheCheckReportsMissingWrongSidedAndUnknownPlayers) {
  logIn();
  joinExampleGame();
  command("/dlc");
  const std::string expected = "# dl.single.7 [-ap] B(Miss) C(Miss) D(Scourge)E(NOT IN GAME) ";
  EXPECT_EQ(lastNote(), expected);
  EXPECT_EQ(clipboard(), expected);
  EXPECT_TRUE(keys.said.empty());
  EXPECT_EQ(infoOf("A"), "Sentinel");
  EXPECT_EQ(infoOf("D"), "Scourge");
  EXPECT_EQ(infoOf("E"), "NOT IN GAME");
  // The paste form types it into the game too, to all players.
  command("/dlcp");
  ASSERT_EQ(keys.said, std::vector<std::string>{expected});
  EXPECT_TRUE(keys.all[0]);
}

TEST_F(PlugDLTest, TheGameListingAndAHostedLeagueGameStartTheCheck) {
  logIn();
  joinExampleGame();
  env.element("focuselement").setText("war3snooping");
  deliver();
  EXPECT_EQ(lastNote(), "");
  env.element("focuselement").setText("gamelisting");
  deliver();
  EXPECT_EQ(lastNote(), "# dl.single.7 [-ap] B(Miss) C(Miss) D(Scourge)E(NOT IN GAME) ");
}

TEST_F(PlugDLTest, OutsideAGameTheCheckShowsTheGameId) {
  logIn();
  command("/dlcheck");
  EXPECT_EQ(lastNote(), "dl.single.7");
  EXPECT_EQ(clipboard(), "dl.single.7");
}

struct FailedListCase {
  const char* label;
  std::string list;
  std::string expected;
};

class PlugDLFailedListTest : public PlugDLTest, public ::testing::WithParamInterface<FailedListCase> {};

TEST_P(PlugDLFailedListTest, TheCheckReportsTheFailureAndAJoinStaysSilent) {
  logIn();
  joinExampleGame();
  site.setList(GetParam().list);
  command("/dlc");
  EXPECT_EQ(lastNote(), GetParam().expected);
  EXPECT_EQ(clipboard(), GetParam().expected);
  env.element("playerjoin").setText("B");
  deliver();
  EXPECT_TRUE(keys.said.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Lists, PlugDLFailedListTest,
    ::testing::Values(FailedListCase{"FourLines", "xdl.single.7 ap\r\nA Sentinel x: 1\nB Scourge x: 2\r\nC\r\n",
                                     "Retrieving of VIP list failed - xdl.single.7 ap\r\nA Sentinel x: 1\r\nB "
                                     "Scourge x: 2\r\nC"},
                      FailedListCase{"Empty", "", "Retrieving of VIP list failed - "},
                      // A long answer is shown cut, not whole.
                      FailedListCase{"Long", std::string(3000, 'x'),
                                     "Retrieving of VIP list failed - " + std::string(1000, 'x') + "..."}),
    [](const auto& param) { return std::string(param.param.label); });

TEST_F(PlugDLTest, WithoutASessionTheCheckSaysWhyTheListFailed) {
  joinExampleGame();
  logIn("not the password");
  EXPECT_EQ(plugin.dialer().id, "");
  command("/dlc");
  EXPECT_EQ(lastNote(), "Retrieving of VIP list failed - HTTP status 403");
  EXPECT_EQ(getLog().find("not the password"), std::string::npos) << getLog();
}

TEST(PlugDLSilentSiteTest, ASiteThatNeverAnswersIsReportedAndTheWatcherGoesOn) {
  resetDiagnosticsForTesting();
  test::SilentPort silent;
  ASSERT_NE(silent.port(), 0);
  FakeKeys keys;
  TLoopDispatcher dispatcher;
  TWatcherFramework framework{dispatcher, test::noLiveReplays()};
  TMcpEnv& env = framework.env();
  installLeaguePlugin(framework, keys, TLeagueSite{"127.0.0.1", silent.port(), TDialerLimits{500ms, 500ms, 4096}});
  env.element("DLAccountId").setText("42");
  ASSERT_TRUE(env.parseCommandLine("/dlc"));
  framework.eventChain().callEvents();
  const TChatList& chat = env.inGameChatList();
  ASSERT_EQ(chat.count(), 1);
  const std::string line = static_cast<const TChat*>(chat.item(0))->lineText;
  const std::string prefix = "Retrieving of VIP list failed - ";
  EXPECT_EQ(line.substr(0, prefix.size()), prefix);
  EXPECT_GT(line.size(), prefix.size()) << "the reason is missing";
  EXPECT_EQ(env.element("clipboard").textValue(), line);
  EXPECT_EQ(getLog().find("Exception"), std::string::npos) << getLog();
  resetDiagnosticsForTesting();
}

TEST(PlugDLWithoutSite, NoSiteAsksNothingAndSaysWhy) {
  FakeKeys keys;
  TLoopDispatcher dispatcher;
  TWatcherFramework framework{dispatcher, test::noLiveReplays()};
  TMcpEnv& env = framework.env();
  installLeaguePlugin(framework, keys, TLeagueSite{});
  env.element("DLAccountId").setText("42");
  ASSERT_TRUE(env.parseCommandLine("/dlc"));
  framework.eventChain().callEvents();
  const TChatList& chat = env.inGameChatList();
  ASSERT_EQ(chat.count(), 1);
  EXPECT_EQ(static_cast<const TChat*>(chat.item(0))->lineText, "Retrieving of VIP list failed - no league site is set");
  resetDiagnosticsForTesting();
}

TEST_F(PlugDLTest, ACommentNeedsALeagueGame) {
  logIn();
  command("/dlco gg");
  EXPECT_EQ(lastNote(), "You are not in an sig game; you cannot post comments");
  EXPECT_EQ(clipboard(), "You are not in an sig game; you cannot post comments");
  EXPECT_TRUE(site.comments().empty());
}

TEST_F(PlugDLTest, ACommentReachesTheSiteUnchangedAndIsNoted) {
  logIn();
  ASSERT_TRUE(plugin.retrieveVipList());
  const TFormClock clock = [] { return TDateTime::fromLocal(2026, 12, 15, 9, 5, 7, 42); };
  plugin.dialer().setFormClock(clock);
  command("/dlco 100% fair+square");
  ASSERT_EQ(site.comments().size(), 1u);
  const test::SiteComment got = site.comments()[0];
  EXPECT_EQ(got.comment, "100% fair+square");
  EXPECT_EQ(got.sectionId, "7");
  EXPECT_EQ(got.contentType, commentForm("7", "100% fair+square", clock).contentType());
  EXPECT_EQ(got.contentLength, commentForm("7", "100% fair+square", clock).data().size());
  EXPECT_EQ(lastNote(), "comment posted 100% fair+square");
  // Not confirmed: no note.
  site.setCommentAnswer("Database busy");
  command("/dlco again");
  EXPECT_EQ(lastNote(), "comment posted 100% fair+square");
  EXPECT_NE(getLog().find("Database busy"), std::string::npos);
}

struct TimeCase {
  const char* label;
  bool hosting;
  bool hostedFirst;
  const char* command;
  std::string expected;
};

class PlugDLTimeTest : public PlugDLTest, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(PlugDLTimeTest, TheSiteTimeIsCopiedOrTyped) {
  logIn();
  joinExampleGame();
  env.hosting = GetParam().hosting;
  if (GetParam().hostedFirst) {
    env.element("gamehosted").setBoolean(true);
    deliver();
    EXPECT_EQ(plugin.hostCommentTime(), test::kSiteTime);
    ASSERT_FALSE(site.comments().empty());
    EXPECT_EQ(site.comments().back().comment, "#Hosted: DL.Single.7 -ap");
    keys.said.clear();
  }
  env.element("clipboard").setText("");
  command(GetParam().command);
  if (std::string_view(GetParam().command) == "/dlt") {
    EXPECT_EQ(clipboard(), GetParam().expected);
    EXPECT_TRUE(keys.said.empty());
  } else {
    EXPECT_EQ(clipboard(), "");
    EXPECT_EQ(keys.said, std::vector<std::string>{GetParam().expected});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlugDLTimeTest,
    ::testing::Values(TimeCase{"Joined", false, false, "/dlt", test::kSiteTime},
                      TimeCase{"HostingNoComment", true, false, "/dlt",
                               std::string(test::kSiteTime) + " Host Comment Posted at "},
                      TimeCase{"HostingAfterComment", true, true, "/dlt",
                               std::string(test::kSiteTime) + " Host Comment Posted at " + test::kSiteTime},
                      TimeCase{"PastedWhileHosting", true, true, "/dltp",
                               std::string(test::kSiteTime) + " Host Comment Posted at " + test::kSiteTime}),
    [](const auto& param) { return std::string(param.param.label); });

TEST_F(PlugDLTest, AHostedLeagueGamePostsTheHostCommentAndTypesTheCheck) {
  logIn();
  joinExampleGame();
  env.hosting = true;
  env.element("gamehosted").setBoolean(true);
  deliver();
  const std::string check = "# dl.single.7 [-ap] B(Miss) C(Miss) D(Scourge)E(NOT IN GAME) ";
  EXPECT_EQ(lastNote(), check);
  EXPECT_EQ(keys.said, std::vector<std::string>{check});
  bool noted = false;
  for (std::int32_t i = 0; i < env.inGameChatList().count(); ++i) {
    noted = noted || static_cast<const TChat*>(env.inGameChatList().item(i))->lineText == "#Hosted: DL.Single.7 -ap";
  }
  EXPECT_TRUE(noted);
}

TEST_F(PlugDLTest, AHostedGameOutsideTheLeagueIsLeftAlone) {
  logIn();
  joinExampleGame();
  env.element("gamename").setText("dota -ap");
  env.element("gamehosted").setBoolean(true);
  deliver();
  EXPECT_EQ(env.inGameChatList().count(), 0);
  EXPECT_TRUE(site.comments().empty());
}

struct JoinCase {
  const char* label;
  const char* name;
  std::int32_t ownId;
  std::vector<std::string> said;
  const char* info;  // "" when the player is not in the game list
};

class PlugDLJoinTest : public PlugDLTest, public ::testing::WithParamInterface<JoinCase> {};

TEST_P(PlugDLJoinTest, AJoiningPlayerIsAnnouncedWithItsSide) {
  logIn();
  joinExampleGame();
  env.inGamePlayers().player(4).setName("b");
  env.ownPlayerId = GetParam().ownId;
  // Player A (id 1) wrote a line of a league watcher: only watchers with
  // ids up to 1 go on speaking.
  env.addInGameChatLine("A : [All   ] : # dl.single.7 [-ap] ", TDateTime::now());
  deliver();
  ASSERT_EQ(plugin.referencePlayerId(), 1);
  env.element("playerjoin").setText(GetParam().name);
  deliver();
  EXPECT_EQ(keys.said, GetParam().said);
  if (*GetParam().info != '\0') {
    EXPECT_EQ(infoOf(GetParam().name), GetParam().info);
  }
}

INSTANTIATE_TEST_SUITE_P(Joins, PlugDLJoinTest,
                         ::testing::Values(JoinCase{"Booked", "b", 1, {"# b is Scourge"}, "Scourge"},
                                           JoinCase{
                                               "Unbooked", "E", 1, {"# E is not in this game list."}, "NOT IN GAME"},
                                           JoinCase{"AnotherWatcherSpeaks", "b", 2, {}, "Scourge"}),
                         [](const auto& param) { return std::string(param.param.label); });

TEST_F(PlugDLTest, AJoinOutsideALeagueGameFetchesNothing) {
  logIn();
  joinExampleGame();
  env.element("gamename").setText("dota -ap");
  env.element("playerjoin").setText("B");
  deliver();
  EXPECT_TRUE(keys.said.empty());
  EXPECT_TRUE(site.listCookieHeaders().empty());
}

TEST_F(PlugDLTest, TheListIsFetchedOnceWhileTheGameNameHoldsItsId) {
  logIn();
  joinExampleGame();
  env.element("gamename").setText("dl.single.7 -ap");
  command("/dlc");
  command("/dlc");
  env.element("playerjoin").setText("B");
  deliver();
  EXPECT_EQ(site.listCookieHeaders().size(), 1u);
}

TEST_F(PlugDLTest, AnAccountWithoutALoginNameCallsNoSite) {
  env.element("DLAccountPass").setText("secret");
  deliver();
  EXPECT_TRUE(site.loginBodies().empty());
  EXPECT_EQ(plugin.dialer().id, "");
}

TEST_F(PlugDLTest, AFailedFetchIsNotTakenForTheHeldList) {
  logIn();
  joinExampleGame();
  command("/dlc");
  // Another game, whose list fails...
  env.element("gamename").setText("other");
  site.setList("xdl.single.8 rd\r\n");
  command("/dlc");
  EXPECT_EQ(lastNote(), "Retrieving of VIP list failed - xdl.single.8 rd");
  // ...and back in the first game the list is fetched again, not the failed answer reused.
  env.element("gamename").setText("DL.Single.7 -ap");
  site.setList(test::kExampleList);
  command("/dlc");
  EXPECT_EQ(lastNote(), "# dl.single.7 [-ap] B(Miss) C(Miss) D(Scourge)E(NOT IN GAME) ");
  EXPECT_EQ(site.listCookieHeaders().size(), 3u);
}

struct ChatCase {
  const char* line;
  std::int32_t reference;
};

class PlugDLChatTest : public PlugDLTest, public ::testing::WithParamInterface<ChatCase> {};

TEST_P(PlugDLChatTest, ALeagueLineOfAPlayerMakesItTheReference) {
  joinExampleGame();
  env.addInGameChatLine(GetParam().line, TDateTime::now());
  deliver();
  EXPECT_EQ(plugin.referencePlayerId(), GetParam().reference);
}

INSTANTIATE_TEST_SUITE_P(Lines, PlugDLChatTest,
                         ::testing::Values(ChatCase{"D : # dl.single.7", 2}, ChatCase{"d : [All   ] : # x", 2},
                                           ChatCase{"D : [Allies] : # x", 2}, ChatCase{"D : hello # x", 255},
                                           ChatCase{"D : #x", 255}, ChatCase{"Z : # x", 255},
                                           ChatCase{"no colon here", 255}, ChatCase{"D :", 255}));

TEST_F(PlugDLTest, TheThirdColourSaysTheModeWhenTheGameStarts) {
  logIn();
  joinExampleGame();
  ASSERT_TRUE(plugin.retrieveVipList());
  env.gameIsStarted = true;
  env.element("gamestarted").setBoolean(true);
  deliver();
  EXPECT_EQ(keys.said, std::vector<std::string>{"-ap"});
  ASSERT_EQ(keys.started.size(), 1u);
  EXPECT_TRUE(keys.started[0]);
  env.ownPlayerId = 1;
  env.element("gamestarted").setBoolean(true);
  deliver();
  EXPECT_EQ(keys.said.size(), 1u);
}

}  // namespace
}  // namespace tessa::watch
