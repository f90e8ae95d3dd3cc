#include "watcher/decoders/bnet_decoders.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/lang.h"
#include "foundation/log.h"
#include "watcher/decoders/decoder_fixtures.h"
#include "watcher/realms/bnet_resolver.h"

namespace tessa::watch {
namespace {

using test::Body;
using test::FakeSide;
using test::RecordingPlugin;

const TDateTime kNoon = TDateTime::fromLocal(2024, 5, 1, 12, 0, 0);

/// How often `part` occurs in `text`.
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

class BnetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetDiagnosticsForTesting();
    resetLanguageForTesting();
  }
  void TearDown() override {
    resetDiagnosticsForTesting();
    resetLanguageForTesting();
  }

  /// The seven decoders, as the program installs them.
  void installAll(TRealmLookup lookup = {}) {
    framework.install(std::make_unique<TPlugBnetChatCommand>());
    framework.install(std::make_unique<TPlugBnetJoinChannel>());
    chatEvent = &framework.install(std::make_unique<TPlugBnetChatEvent>());
    lister = &framework.install(std::make_unique<TPlugBnetGameLister>());
    identifier = &framework.install(std::make_unique<TPlugBnetIdentifier>(std::move(lookup)));
    framework.install(std::make_unique<TPlugBnetJoinGame>());
    framework.install(std::make_unique<TPlugBnetHostGame>());
  }

  void dispatch(const TpacketData& packet) {
    const auto lock = env.lockState();
    framework.analyzer().dispatch(packet);
  }

  /// A packet this machine sends to the server.
  void send(std::uint8_t id, const Body& body) {
    TpacketData packet = body.packet(0xFF, id, kDirectionSent, local, kNoon);
    packet.peer = server;
    dispatch(packet);
  }
  /// A packet the server sends to this machine.
  void receive(std::uint8_t id, const Body& body) {
    TpacketData packet = body.packet(0xFF, id, kDirectionReceived, server, kNoon);
    packet.peer = local;
    dispatch(packet);
  }

  void chat(std::uint32_t eventId, std::string_view name, std::string_view text, std::uint32_t ping = 42) {
    receive(0x0F, Body().u32(eventId).u32(0).u32(ping).u32(0).u32(0).u32(0).text(name).text(text));
  }

  std::vector<std::string> chatLines() {
    std::vector<std::string> lines;
    for (std::int32_t i = 0; i < env.chatList().count(); ++i) {
      lines.push_back(env.chatList().keyAt(i));
    }
    return lines;
  }
  std::vector<std::string> eventTexts() {
    std::vector<std::string> texts;
    for (std::int32_t i = 0; i < env.eventList().count(); ++i) {
      texts.push_back(env.eventList().eventAt(i)->text);
    }
    return texts;
  }
  std::vector<std::string> channelNames() {
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < env.channelPlayers().count(); ++i) {
      names.push_back(env.channelPlayers().playerAt(i)->keyText());
    }
    return names;
  }
  std::vector<std::string> gameNames() {
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < env.gameList().count(); ++i) {
      names.push_back(env.gameList().keyAt(i));
    }
    return names;
  }
  /// The text of a default-group element, or "<unset>" when nothing set it.
  std::string textOf(std::string_view name) {
    const TPrimaryData* element = env.findElement(TDataContainer::kDefaultGroup, name);
    return element == nullptr || element->kind() == TDataKind::None ? "<unset>" : element->textValue();
  }

  TLoopDispatcher dispatcher;
  TWatcherFramework framework{dispatcher, test::noLiveReplays()};
  TMcpEnv& env = framework.env();
  std::shared_ptr<FakeSide> local = std::make_shared<FakeSide>("192.168.1.20", 50123);
  std::shared_ptr<FakeSide> server = std::make_shared<FakeSide>("10.1.2.3", 6112);
  TPlugBnetChatEvent* chatEvent = nullptr;
  TPlugBnetGameLister* lister = nullptr;
  TPlugBnetIdentifier* identifier = nullptr;
};

// ---- what each decoder declares ---------------------------------------------------------------------

struct DeclarationCase {
  const char* className;
  std::function<std::unique_ptr<TPlugPacket>()> make;
  std::uint8_t id;
  const char* format;
  std::uint8_t mask;
  const char* name;
};

class DeclarationTest : public BnetTest, public ::testing::WithParamInterface<DeclarationCase> {};

TEST_P(DeclarationTest, SignatureFieldsDirectionAndName) {
  const DeclarationCase& c = GetParam();
  TPlugPacket& decoder = framework.install(c.make());
  EXPECT_EQ(decoder.className(), c.className);
  EXPECT_EQ(decoder.pluginName(), c.name);
  EXPECT_EQ(decoder.signature()[0], 0xFF);
  EXPECT_EQ(decoder.signature()[1], c.id);
  EXPECT_EQ(decoder.directionMask(), c.mask);
  std::string letters;
  for (const TBlizzardDatatype& f : decoder.fields()) {
    letters += f.letter();
  }
  EXPECT_EQ(letters + decoder.repeatLetters(), c.format);
  EXPECT_TRUE(decoder.enabled());
  // Registered under its signature: the analyzer names it for its packets.
  TpacketData packet = Body().u32(0).packet(0xFF, c.id, c.mask == 1 ? kDirectionReceived : kDirectionSent, local);
  EXPECT_EQ(framework.analyzer().nameFor(packet), c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeclarationTest,
    ::testing::Values(DeclarationCase{"TPlugBnetChatCommand", [] { return std::make_unique<TPlugBnetChatCommand>(); },
                                      0x0E, "bbws", 2, "Bnet Command."},
                      DeclarationCase{"TPlugBnetJoinChannel", [] { return std::make_unique<TPlugBnetJoinChannel>(); },
                                      0x0C, "bbwds", 2, "Bnet Join Channel."},
                      DeclarationCase{"TPlugBnetChatEvent", [] { return std::make_unique<TPlugBnetChatEvent>(); }, 0x0F,
                                      "bbwddddddss", 1, "Bnet Message . "},
                      DeclarationCase{"TPlugBnetGameLister", [] { return std::make_unique<TPlugBnetGameLister>(); },
                                      0x09, "bbwdrwwdwwdddddsss", 1, "Bnet Game Lister."},
                      DeclarationCase{"TPlugBnetIdentifier",
                                      [] {
                                        return std::make_unique<TPlugBnetIdentifier>(
                                            static_cast<const TBnetResolver*>(nullptr));
                                      },
                                      0x15, "bbw", 2, "Bnet Identifier."},
                      DeclarationCase{"TPlugBnetJoinGame", [] { return std::make_unique<TPlugBnetJoinGame>(); }, 0x22,
                                      "bbwddSs", 2, "Bnet JoinGame."},
                      DeclarationCase{"TPlugBnetHostGame", [] { return std::make_unique<TPlugBnetHostGame>(); }, 0x1C,
                                      "bbwdddddSbt", 2, "Bnet Host game."}),
    [](const auto& param) { return std::string(param.param.className); });

// ---- hosting, joining, leaving --------------------------------------------------------------------------

Body hostGame(std::string_view name) {
  return Body().u32(0).u32(0).u32(0).u32(0).u32(0).text(name).u8(0).raw({1, 2, 3});
}

TEST_F(BnetTest, HostGamePacketsAnnounceTheFirstAndThenEverySecondOne) {
  installAll();
  send(0x1C, hostGame("dota -ap eu"));
  EXPECT_TRUE(env.hosting);
  EXPECT_TRUE(env.inGame);
  EXPECT_EQ(eventTexts(), (std::vector<std::string>{"Hosting: dota -ap eu"}));
  EXPECT_EQ(textOf("gamename"), "dota -ap eu");
  send(0x1C, hostGame("dota -ap eu"));
  EXPECT_EQ(eventTexts(), (std::vector<std::string>{"Hosting: dota -ap eu"}));
  send(0x1C, hostGame("dota -ap eu"));
  EXPECT_EQ(eventTexts(), (std::vector<std::string>{"Hosting: dota -ap eu", "Refreshing: dota -ap eu"}));
  send(0x1C, hostGame("dota -ap eu"));
  EXPECT_EQ(env.eventList().count(), 2);
  EXPECT_EQ(getLog(), "");
}

TEST_F(BnetTest, AReceivedHostGamePacketIsNeitherDecodedNorLogged) {
  installAll();
  receive(0x1C, hostGame("someone else's"));
  EXPECT_FALSE(env.hosting);
  EXPECT_FALSE(env.inGame);
  EXPECT_EQ(env.eventList().count(), 0);
  EXPECT_EQ(getLog(), "");
  // It did not flip the toggle either: the first sent one is announced.
  send(0x1C, hostGame("mine"));
  EXPECT_EQ(eventTexts(), (std::vector<std::string>{"Hosting: mine"}));
}

TEST_F(BnetTest, JoiningAGameAnnouncesItAndJoiningAChannelEndsIt) {
  installAll();
  send(0x22, Body().u32(0).u32(0).text("pro -ar").text("password"));
  EXPECT_TRUE(env.inGame);
  EXPECT_FALSE(env.hosting);
  EXPECT_EQ(eventTexts(), (std::vector<std::string>{"Joining: pro -ar"}));
  EXPECT_EQ(textOf("gamename"), "pro -ar");
  EXPECT_EQ(textOf("focuselement"), "war3snooping");
  send(0x0C, Body().u32(1).text("The Void"));
  EXPECT_FALSE(env.inGame);
  EXPECT_EQ(eventTexts(), (std::vector<std::string>{"Joining: pro -ar", "Game canceled"}));
  EXPECT_EQ(env.element("gamehosted").booleanValue(), false);
}

// ---- chat commands and own name ----------------------------------------------------------------------------

TEST_F(BnetTest, OwnNameFromAw3LineAndCommandLinesShownWithIt) {
  installAll();
  send(0x0E, Body().text("/cp hello"));
  EXPECT_EQ(chatLines(), (std::vector<std::string>{"????? [???ms]/cp hello"}));
  chat(5, "w#Me", "hi all", 77);
  EXPECT_EQ(env.ownBnetName, "Me");
  EXPECT_EQ(env.ownBnetLatency, "77");
  EXPECT_EQ(chatLines().back(), "Me [77] : hi all");
  send(0x0E, Body().text("/cp  next game"));
  EXPECT_EQ(chatLines().back(), "Me [77]/cp  next game");
  EXPECT_EQ(env.element(TDataContainer::kCommandGroup, "cp").textValue(), " next game");
  // Talk that is no command is not shown (the channel echoes it).
  const auto before = chatLines().size();
  send(0x0E, Body().text("just talking"));
  EXPECT_EQ(chatLines().size(), before);
  // A name that only contains "w#" is someone else.
  chat(5, "aw#b", "x", 5);
  EXPECT_EQ(env.ownBnetName, "Me");
}

// ---- chat events -----------------------------------------------------------------------------------------

struct ChatLineCase {
  const char* name;
  std::uint32_t eventId;
  const char* line;  // "" for none
};

class ChatLineTest : public BnetTest, public ::testing::WithParamInterface<ChatLineCase> {};

TEST_P(ChatLineTest, EachEventGivesItsLine) {
  installAll();
  RecordingPlugin& watcher = framework.install(std::make_unique<RecordingPlugin>());
  watcher.subscribe("ActionOnChatlog");
  chat(GetParam().eventId, "Bob", "hello there", 42);
  const std::string expected = GetParam().line;
  EXPECT_EQ(chatLines(), expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{expected});
  EXPECT_EQ(env.chatList().count() == 0 ? "" : env.chatList().item(0)->sortText(), expected.empty() ? "" : "12:00:00");
  framework.eventChain().callEvents();
  EXPECT_EQ(watcher.deliveries.size(), 1u);  // every event is told on
}

INSTANTIATE_TEST_SUITE_P(
    EventIds, ChatLineTest,
    ::testing::Values(ChatLineCase{"UserInChannel", 1, ""},
                      ChatLineCase{"UserJoins", 2, "Bob [42] joins the channel.hello there"},
                      ChatLineCase{"UserLeaves", 3, "Bob [42] leaves the channel."},
                      ChatLineCase{"WhisperIn", 4, "Bob [42] whispers to you : hello there"},
                      ChatLineCase{"Talk", 5, "Bob [42] : hello there"},
                      ChatLineCase{"ChannelJoined", 7, "Joined channel: hello there"},
                      ChatLineCase{"WhisperOut", 10, "You whisper to Bob : hello there"},
                      ChatLineCase{"ServerInfo", 18, "hello there"}, ChatLineCase{"Emote", 23, "Bob [42] hello there"},
                      ChatLineCase{"Other", 19, "Bob [42] EID: 19 hello there"},
                      ChatLineCase{"OtherLarge", 0xFFFFFFFF, "Bob [42] EID: 4294967295 hello there"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(BnetTest, ChannelEventsKeepTheChannelPlayersAndTheirPing) {
  installAll();
  chat(1, "Ann", "", 10);
  EXPECT_EQ(channelNames(), (std::vector<std::string>{"Ann"}));
  chat(2, "Bob", "", 20);
  chat(5, "Cid", "hi", 30);
  chat(23, "Ann", "waves", 11);
  EXPECT_EQ(channelNames(), (std::vector<std::string>{"Ann[11ms]", "Bob[20ms]", "Cid[30ms]"}));
  chat(4, "Dan", "psst", 40);  // whispers do not make channel players
  chat(10, "Eve", "psst", 50);
  EXPECT_EQ(env.channelPlayers().count(), 3);
  chat(3, "Bob", "", 21);
  EXPECT_EQ(channelNames(), (std::vector<std::string>{"Ann[11ms]", "Cid[30ms]"}));
  chat(3, "Zed", "", 1);  // leaving unseen: made and gone at once
  EXPECT_EQ(env.channelPlayers().count(), 2);
  chat(7, "", "Frozen Throne USA-1", 0);
  EXPECT_EQ(env.channelPlayers().count(), 0);
}

TEST_F(BnetTest, NamesAndTextsAreDecodedFromUtf8) {
  installAll();
  chat(5, "J\xC3\xB6rg", "gr\xFC\xDF");  // a valid name, a text in a single-byte code page
  EXPECT_EQ(chatLines(), (std::vector<std::string>{"J\xC3\xB6rg [42] : gr\xC3\xBC\xC3\x9F"}));
}

// ---- the friend list -------------------------------------------------------------------------------------

struct FriendCase {
  const char* name;
  const char* text;
  std::vector<std::string> lines;
};

class FriendLineTest : public BnetTest, public ::testing::WithParamInterface<FriendCase> {};

TEST_P(FriendLineTest, NumberedLinesGoToTheFriendList) {
  installAll();
  chat(18, "", GetParam().text, 0);
  EXPECT_EQ(chatLines(), (std::vector<std::string>{GetParam().text}));
  EXPECT_EQ(env.friendList.lines, GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FriendLineTest,
    ::testing::Values(FriendCase{"First", "1: x", {}},  // no " : "
                      FriendCase{"Numbered", "1 : alice, offline", {"alice"}},
                      FriendCase{"GapsFilledWithEmptyLines", "3 : bob, in channel Clan Foo", {"", "", "bob"}},
                      FriendCase{"BlanksTrimmed", "  2  :   carol , away", {"", "carol "}},
                      FriendCase{"NoCommaGivesAnEmptyLine", "2 : dave", {"", ""}},
                      FriendCase{"NotDigits", "1a : eve, offline", {}}, FriendCase{"Signed", "-1 : eve, offline", {}},
                      FriendCase{"NoNumber", " : eve, offline", {}}, FriendCase{"LineZero", "0 : eve, offline", {}},
                      FriendCase{"LastLineAllowed", "1000 : far, offline",
                                 [] {
                                   std::vector<std::string> lines(1000);
                                   lines.back() = "far";
                                   return lines;
                                 }()},
                      FriendCase{"BeyondTheCap", "1001 : too far, offline", {}},
                      FriendCase{"HugeNumber", "99999999999999999999999 : huge, offline", {}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(BnetTest, AFriendLineReplacesTheLineOfItsNumber) {
  installAll();
  chat(18, "", "2 : bob, offline", 0);
  chat(18, "", "1 : alice, offline", 0);
  chat(18, "", "2 : carl, online", 0);
  EXPECT_EQ(env.friendList.lines, (std::vector<std::string>{"alice", "carl"}));
}

// ---- the clipboard rule ----------------------------------------------------------------------------------

struct ClipboardCase {
  const char* name;
  bool mode;
  const char* user;
  const char* text;
  const char* clipboard;  // "<unset>" when it must stay untouched
};

class ClipboardTest : public BnetTest, public ::testing::WithParamInterface<ClipboardCase> {};

TEST_P(ClipboardTest, AWatchedUserNamingAGameFillsTheClipboard) {
  const ClipboardCase& c = GetParam();
  installAll();
  env.modeActivated = c.mode;
  env.usersList.lines = {"Someone", "", "HostBot"};
  chat(5, c.user, c.text);
  EXPECT_EQ(textOf("clipboard"), c.clipboard);
  if (std::string(c.clipboard) != "<unset>") {
    EXPECT_EQ(chatEvent->lastGameName(), c.clipboard);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rule, ClipboardTest,
    ::testing::Values(
        ClipboardCase{"SecondGroupTrimmed", true, "HostBot", "next gn:  dota -ap eu  ", "dota -ap eu"},
        ClipboardCase{"ModeOff", false, "HostBot", "gn: dota", "<unset>"},
        ClipboardCase{"UserNotListed", true, "Stranger", "gn: dota", "<unset>"},
        ClipboardCase{"NoNameIsNoListedUser", true, "", "gn: dota", "<unset>"},
        ClipboardCase{"UserCaseIgnored", true, "hostbot", "gn: dota", "dota"},
        ClipboardCase{"OwnW3NameListed", true, "w#HostBot", "gn: mine", "mine"},
        ClipboardCase{"NoMatch", true, "HostBot", "game name: dota", "<unset>"},
        ClipboardCase{"ExpressionCaseIgnored", true, "HostBot", "GN:Dota", "Dota"},
        ClipboardCase{"CutTo15", true, "HostBot", "gn: abcdefghijklmnopqrstuvwxyz", "abcdefghijklmno"},
        ClipboardCase{"CutAfterTrim", true, "HostBot", "gn:     123456789012345678", "123456789012345"},
        ClipboardCase{"CutKeepsCharactersWhole", true, "HostBot",
                      "gn:\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                      "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
                      "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                      "\xC3\xA9\xC3\xA9\xC3\xA9"},
        ClipboardCase{"SlashEmptiesIt", true, "HostBot", "gn: /w someone", ""},
        ClipboardCase{"SlashAfterTheCutStillEmptiesIt", true, "HostBot", "gn: dota/ap", ""},
        ClipboardCase{"EmptyGroup", true, "HostBot", "gn:", ""}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(BnetTest, ClipboardRuleWorksForEveryEventKind) {
  installAll();
  env.modeActivated = true;
  env.usersList.lines = {"HostBot"};
  chat(4, "HostBot", "gn:whispered");
  EXPECT_EQ(textOf("clipboard"), "whispered");
}

// ---- the game list ---------------------------------------------------------------------------------------

Body& addGame(Body& body, std::string_view name) {
  body.u16(9).u16(0).u32(1).u16(2).u16(6112);
  for (std::uint32_t i = 0; i < 5; ++i) {
    body.u32(i);
  }
  return body.text(name).text("").text("stats");
}

Body gameList(std::uint32_t count, const std::vector<std::string>& names) {
  Body body;
  body.u32(count);
  for (const std::string& name : names) {
    addGame(body, name);
  }
  return body;
}

TEST_F(BnetTest, OnlyWantedGamesAreListedAndFocused) {
  installAll();
  receive(0x09, gameList(3, {"castle fight", "pro -ap only", "island defense"}));
  EXPECT_EQ(gameNames(), (std::vector<std::string>{"pro -ap only"}));
  EXPECT_EQ(textOf("focuselement"), "gamelisting");
  EXPECT_EQ(getLog(), "");
}

struct ListingCase {
  const char* name;
  std::vector<std::string> games;
  std::vector<std::string> listed;
};

class ListingTest : public BnetTest, public ::testing::WithParamInterface<ListingCase> {};

TEST_P(ListingTest, WantedAndNotUnwanted) {
  installAll();
  receive(0x09, gameList(static_cast<std::uint32_t>(GetParam().games.size()), GetParam().games));
  EXPECT_EQ(gameNames(), GetParam().listed);
  EXPECT_EQ(textOf("focuselement"), GetParam().listed.empty() ? "<unset>" : "gamelisting");
}

INSTANTIATE_TEST_SUITE_P(
    DefaultExpressions, ListingTest,
    ::testing::Values(ListingCase{"EveryWantedWord",
                                  {"DotA 6.83", "v6.38b fun", "all -ar", "x -AP", "dota ap", "go ar"},
                                  {"DotA 6.83", "v6.38b fun", "all -ar", "x -AP", "dota ap", "go ar"}},
                      ListingCase{"UnwantedWinsOverWanted",
                                  {"dota footmen", "dota 6.37", "dota arem", "dota apem", "dota -em", "dota em"},
                                  {}},
                      ListingCase{"BlankNeededBeforeAp", {"map", "trap", "solar"}, {}},
                      ListingCase{"RepeatedNameListedOnce", {"dota 1", "dota 1"}, {"dota 1"}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(BnetTest, AShortRepeatCountListsTheGamesThereAre) {
  installAll();
  receive(0x09, gameList(3, {"dota allpick"}));
  EXPECT_EQ(gameNames(), (std::vector<std::string>{"dota allpick"}));
  EXPECT_EQ(occurrences(getLog(), "TPlugBnetGameLister : Errounous data in repeat structure"), 1u) << getLog();
  // Data ending inside the second game: that game has no name yet.
  Body cut = gameList(3, {"dota second"});
  cut.u16(9).u16(0).u32(1);
  receive(0x09, cut);
  EXPECT_EQ(gameNames(), (std::vector<std::string>{"dota allpick", "dota second"}));
  EXPECT_EQ(occurrences(getLog(), "Errounous data in repeat structure"), 2u);
}

TEST_F(BnetTest, AnEmptyOrTruncatedGameListAddsNothing) {
  installAll();
  receive(0x09, gameList(0, {}));
  receive(0x09, Body().u32(2));
  receive(0x09, Body().u8(1));
  EXPECT_EQ(env.gameList().count(), 0);
  EXPECT_EQ(textOf("focuselement"), "<unset>");
}

// ---- expressions from the settings -----------------------------------------------------------------------

TEST_F(BnetTest, NewExpressionsReplaceTheOldOnesAtOnce) {
  installAll();
  env.element("mcpsGameEvent", "RegExprGnPos").setText("castle");
  env.element("mcpsGameEvent", "RegExprGnNeg").setText("(noob)");
  // No delivery run in between: the decoder was called when they were set.
  receive(0x09, gameList(3, {"castle fight", "dota -ap", "castle noob"}));
  EXPECT_EQ(gameNames(), (std::vector<std::string>{"castle fight"}));
  env.element("mcpsChatEvent", "RegExprGn").setText("(game=)(\\w+)");
  env.modeActivated = true;
  env.usersList.lines = {"HostBot"};
  chat(5, "HostBot", "gn: old / game=newone here");
  EXPECT_EQ(textOf("clipboard"), "newone");
  EXPECT_EQ(getLog(), "");
}

TEST_F(BnetTest, AnExpressionThatDoesNotCompileKeepsThePreviousOneAndIsLoggedOnce) {
  installAll();
  env.element("mcpsGameEvent", "RegExprGnPos").setText("(dota");
  const std::string log = getLog();
  EXPECT_EQ(occurrences(log, "Regular expression not used, it does not compile: (dota ("), 1u) << log;
  EXPECT_EQ(occurrences(log, "\r\n"), 1u) << log;
  EXPECT_EQ(lister->wanted().expression(), TPlugBnetGameLister::kDefaultWanted);
  receive(0x09, gameList(2, {"dota x", "castle"}));
  EXPECT_EQ(gameNames(), (std::vector<std::string>{"dota x"}));

  env.element("mcpsChatEvent", "RegExprGn").setText("[gn");
  EXPECT_EQ(occurrences(getLog(), "it does not compile: [gn ("), 1u) << getLog();
  EXPECT_EQ(chatEvent->gameNamePattern().expression(), TPlugBnetChatEvent::kDefaultExpression);
  env.modeActivated = true;
  env.usersList.lines = {"HostBot"};
  chat(5, "HostBot", "gn:still works");
  EXPECT_EQ(textOf("clipboard"), "still works");
}

TEST_F(BnetTest, ExpressionsSetBeforeTheDecodersCameAreTaken) {
  env.element("mcpsGameEvent", "RegExprGnPos").setText("castle");
  env.element("mcpsGameEvent", "RegExprGnNeg").setText("(dota");  // bad: the default stays
  installAll();
  EXPECT_EQ(lister->wanted().expression(), "castle");
  EXPECT_EQ(lister->unwanted().expression(), TPlugBnetGameLister::kDefaultUnwanted);
  EXPECT_EQ(occurrences(getLog(), "does not compile"), 1u);
}

TEST_F(BnetTest, ACatastrophicExpressionFromTheSettingsDoesNotHang) {
  installAll();
  env.element("mcpsGameEvent", "RegExprGnPos").setText("^(a+)+$");
  receive(0x09, gameList(2, {std::string(40, 'a') + "!", "aaaa"}));
  EXPECT_EQ(gameNames(), (std::vector<std::string>{"aaaa"}));
}

// ---- the Battle.net identifier ---------------------------------------------------------------------------

TEST_F(BnetTest, EachNewServerAddressIsPublishedWithItsRealm) {
  std::vector<std::string> asked;
  const std::map<std::string, std::string, std::less<>> realms{{"10.1.2.3", "Northrend"}, {"10.4.5.6", "Azeroth"}};
  installAll([&](std::string_view address) {
    asked.emplace_back(address);
    const auto found = realms.find(address);
    return found == realms.end() ? std::string(kUnknownRealm) : found->second;
  });
  RecordingPlugin& watcher = framework.install(std::make_unique<RecordingPlugin>());
  watcher.subscribe("realm");
  watcher.subscribe("battle.net ip");

  send(0x15, Body());
  EXPECT_EQ(textOf("battle.net ip"), "10.1.2.3");  // the server's, not this machine's
  EXPECT_EQ(textOf("realm"), "Northrend");
  framework.eventChain().callEvents();
  EXPECT_EQ(watcher.deliveries, (std::vector<std::string>{"battle.net ip=10.1.2.3", "realm=Northrend"}));

  send(0x15, Body());  // the same server again: nothing new
  framework.eventChain().callEvents();
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(watcher.deliveries.size(), 2u);

  server = std::make_shared<FakeSide>("10.9.9.9", 6112);
  send(0x15, Body());
  EXPECT_EQ(textOf("battle.net ip"), "10.9.9.9");
  EXPECT_EQ(textOf("realm"), "Unknown Realm");
  server = std::make_shared<FakeSide>("10.4.5.6", 6112);
  send(0x15, Body());
  EXPECT_EQ(textOf("realm"), "Azeroth");
  EXPECT_EQ(asked, (std::vector<std::string>{"10.1.2.3", "10.9.9.9", "10.4.5.6"}));
  EXPECT_EQ(identifier->lastAddress(), "10.4.5.6");
}

TEST_F(BnetTest, WithoutAServerSideOrAResolverTheRealmIsUnknownOrLeftAlone) {
  TBnetResolverOptions options;
  options.resolvConf = "/nonexistent/resolv.conf";
  const TBnetResolver resolver(options);  // no DNS server: an empty table
  framework.install(std::make_unique<TPlugBnetIdentifier>(&resolver));
  // A packet whose connection is not known names no server.
  dispatch(Body().packet(0xFF, 0x15, kDirectionSent, local, kNoon));
  EXPECT_EQ(textOf("battle.net ip"), "<unset>");
  send(0x15, Body());
  EXPECT_EQ(textOf("battle.net ip"), "10.1.2.3");
  EXPECT_EQ(textOf("realm"), "Unknown Realm");
}

TEST_F(BnetTest, AnIdentifierWithoutAResolverAnswersUnknownRealm) {
  framework.install(std::make_unique<TPlugBnetIdentifier>(static_cast<const TBnetResolver*>(nullptr)));
  send(0x15, Body());
  EXPECT_EQ(textOf("realm"), "Unknown Realm");
}

// ---- damaged packets ---------------------------------------------------------------------------------------

struct DamagedCase {
  const char* name;
  std::uint8_t id;
  std::uint8_t direction;
  std::vector<std::uint8_t> body;
};

class DamagedPacketTest : public BnetTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedPacketTest, IsReadWithinItsBytes) {
  installAll();
  const DamagedCase& c = GetParam();
  TpacketData packet =
      Body().raw(c.body).packet(0xFF, c.id, c.direction, c.direction == kDirectionSent ? local : server);
  packet.peer = c.direction == kDirectionSent ? server : local;
  dispatch(packet);
  // A length field that claims more than the bytes there are stops the
  // packet before its decoder sees it.
  TpacketData claimsMore = packet;
  claimsMore.data[2] = 0xFF;
  claimsMore.data[3] = 0x7F;
  const auto lines = chatLines().size();
  const auto games = env.gameList().count();
  dispatch(claimsMore);
  EXPECT_EQ(chatLines().size(), lines);
  EXPECT_EQ(env.gameList().count(), games);
  EXPECT_NE(getLog().find("Warning packet length of 0xFF"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Packets, DamagedPacketTest,
    ::testing::Values(DamagedCase{"CommandHeaderOnly", 0x0E, kDirectionSent, {}},
                      DamagedCase{"CommandUnterminated", 0x0E, kDirectionSent, {'/', 'c', 'p'}},
                      DamagedCase{"JoinChannelShort", 0x0C, kDirectionSent, {1, 2}},
                      DamagedCase{"ChatEventHeaderOnly", 0x0F, kDirectionReceived, {}},
                      DamagedCase{"ChatEventCutInThePing", 0x0F, kDirectionReceived, {5, 0, 0, 0, 0, 0, 0, 0, 9}},
                      DamagedCase{"ChatEventNameUnterminated", 0x0F, kDirectionReceived, {18, 0, 0, 0, 0, 0, 0,  0, 1,
                                                                                          0,  0, 0, 0, 0, 0, 0,  0, 0,
                                                                                          0,  0, 0, 0, 0, 0, 'a'}},
                      DamagedCase{"GameListCountOnly", 0x09, kDirectionReceived, {0xFF, 0xFF, 0xFF, 0xFF}},
                      DamagedCase{"IdentifierWithExtraBytes", 0x15, kDirectionSent, {1, 2, 3}},
                      DamagedCase{"JoinGameShort", 0x22, kDirectionSent, {1, 0, 0}},
                      DamagedCase{"HostGameShort", 0x1C, kDirectionSent, {1, 0, 0, 0, 2}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(BnetTest, DisabledDecodersDropTheirPacketsSilently) {
  installAll();
  chatEvent->setEnabled(false);
  chat(5, "Bob", "hi");
  EXPECT_TRUE(chatLines().empty());
  EXPECT_EQ(getLog(), "");
}

}  // namespace
}  // namespace tessa::watch
