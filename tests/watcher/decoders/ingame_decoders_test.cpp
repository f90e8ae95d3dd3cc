#include "watcher/decoders/ingame_decoders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/lang.h"
#include "foundation/log.h"
#include "support/shared_data.h"
#include "watcher/decoders/decoder_fixtures.h"
#include "watcher/decoders/decoder_set.h"
#include "watcher/decoders/fallback_decoders.h"

namespace tessa::watch {
namespace {

using test::Body;
using test::FakeLiveLog;
using test::FakeLiveMaker;
using test::FakeSide;
using test::RecordingPlugin;

constexpr std::uint8_t kIn = kDirectionReceived;
constexpr std::uint8_t kOut = kDirectionSent;

TDateTime at(std::int64_t ms) { return TDateTime{TDateTime::fromLocal(2024, 5, 4, 20, 0, 0).ms + ms}; }

class InGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetDiagnosticsForTesting();
    resetLanguageForTesting();
    // The whole set, as the program installs it: the in-game decoders meet
    // the Battle.net ones and the fallbacks in their real order.
    installDecoders(framework, nullptr);
  }
  void TearDown() override {
    resetDiagnosticsForTesting();
    resetLanguageForTesting();
  }

  void send(std::uint8_t id, const Body& body, std::uint8_t direction = kIn, TDateTime time = at(0)) {
    framework.analyzer().dispatch(body.packet(kW3gsClass, id, direction, side, time));
  }
  void sendRaw(const std::vector<std::uint8_t>& bytes, std::uint8_t direction) {
    TpacketData packet;
    packet.data = bytes;
    packet.direction = direction;
    packet.connection = side;
    packet.captureTime = at(0);
    framework.analyzer().dispatch(packet);
  }

  TPlayer& named(std::uint8_t id, std::string_view name) {
    TPlayer& player = env.inGamePlayers().player(id);
    player.setName(name);
    return player;
  }
  std::vector<std::string> chatLines() {
    std::vector<std::string> lines;
    for (std::int32_t i = 0; i < env.inGameChatList().count(); ++i) {
      lines.push_back(env.inGameChatList().keyAt(i));
    }
    return lines;
  }
  std::vector<std::string> events() {
    std::vector<std::string> texts;
    for (std::int32_t i = 0; i < env.eventList().count(); ++i) {
      texts.push_back(env.eventList().eventAt(i)->text);
    }
    return texts;
  }
  std::string info(std::string_view player, std::string_view name) { return env.playerInfo().get(player, name).value; }
  TPlugPacket& decoderFor(std::uint8_t id) {
    TpacketData probe = Body().packet(kW3gsClass, id, kIn, side);
    TPlugPacket* found = nullptr;
    // The analyzer names the decoder; the test reaches it by its signature.
    for (TPlugPacket* d : decoders()) {
      if (d->signature()[1] == id) {
        found = d;
        break;
      }
    }
    EXPECT_NE(found, nullptr) << framework.analyzer().nameFor(probe);
    return *found;
  }
  std::vector<TPlugPacket*> decoders() {
    TDescribedPlugins lines;
    framework.analyzer().describeAll(lines);
    std::vector<TPlugPacket*> all;
    for (const auto& line : lines) {
      auto* decoder = dynamic_cast<TPlugPacket*>(line.plugin);
      if (decoder != nullptr && decoder->signature()[0] == kW3gsClass) all.push_back(decoder);
    }
    return all;
  }

  FakeLiveLog live;
  TLoopDispatcher dispatcher;
  TWatcherFramework framework{dispatcher, std::make_unique<FakeLiveMaker>(live)};
  TMcpEnv& env = framework.env();
  std::shared_ptr<FakeSide> side = std::make_shared<FakeSide>();
};

/// A chat packet body: recipients, sender, flag, optional target word, text.
Body chat(std::vector<std::uint8_t> recipients, std::uint8_t sender, std::uint8_t flag, std::string_view text,
          int target = -1) {
  Body body;
  body.u8(static_cast<std::uint8_t>(recipients.size())).raw(recipients).u8(sender).u8(flag);
  if (target >= 0) {
    body.u32(static_cast<std::uint32_t>(target));
  }
  body.text(text);
  return body;
}

/// A slot record of 9 bytes.
std::vector<std::uint8_t> slotRecord(std::uint8_t player, std::uint8_t download, std::uint8_t status,
                                     std::uint8_t computer, std::uint8_t team, std::uint8_t colour, std::uint8_t race,
                                     std::uint8_t level, std::uint8_t handicap) {
  return {player, download, status, computer, team, colour, race, level, handicap};
}

// ---- registration --------------------------------------------------------------------------------

TEST_F(InGameTest, EachDecoderHasItsSignatureLettersMaskAndName) {
  struct Row {
    std::uint8_t id;
    const char* className;
    const char* name;
    const char* letters;
  };
  const std::vector<Row> rows = {
      {0x1E, "TPlugInGameJoinGame", "W3GS Join Event.", "bbwddbwdSwi"},
      {0x3D, "TPlugInGameCheckDownload", "W3GS CkDownload.", "bbwdSDDD"},
      {0x3F, "TPlugInGameStartDownload", "W3GS StartDownload.", "bbwdb"},
      {0x04, "TPlugInGameSlotInfoJoin", "W3GS SlotInfoJoin .", "bbwwbt"},
      {0x09, "TPlugInGameSlotInfo", "W3GS SlotInfo.", "bbwwbt"},
      {0x06, "TPlugInGamePlayerInfo", "W3GS PlayerInfo.", "bbwDBSwii"},
      {0x07, "TPlugInGameLeaveGame", "W3GS Leaver .", "bbwbb"},
      {0x0A, "TPlugInGameCoutdownStart", "Coutdown start.", "bbw"},
      {0x0B, "TPlugInGameLoadGame", "Load Game.", "bbw"},
      {0x23, "TPlugInGameClientReady", "Client Ready", "bbw"},
      {0x08, "TPlugInGameClientReadyRelay", "Client Ready Relay.", "bbwb"},
      {0x21, "TPlugInGameLeaveRequest", "Leave Request.", "bbwbbbb"},
      {0x0C, "TPlugInGameHostSync", "Host Sync.", "bbwwwt"},
      {0x48, "TPlugInGameHostSync", "Host Sync.", "bbwwwt"},
      {0x28, "TPlugInGameChatEvent", "W3GS Chatlog.", "bbwbT"},
      {0x0F, "TPlugInGameChatEvent", "W3GS Chatlog.", "bbwbT"},
      {0x34, "TPlugInGameChatEvent", "W3GS Chatlog.", "bbwbT"},
      {0x01, "TPlugInGamePing", "In Game Ping.", "bbwd"},
      {0x46, "TPlugInGamePingReply", "In Game Ping Reply.", "bbwd"},
      {0x05, "TPlugInGameUnknown", "W3GS Unkown Analyser.", "bbw"},
      {0x31, "TPlugInGameUnknown", "W3GS Unkown Analyser.", "bbwddS"},
      {0x32, "TPlugInGameUnknown", "W3GS Unkown Analyser.", "bbwddd"},
      {0x33, "TPlugInGameUnknown", "W3GS Unkown Analyser.", "bbwd"},
  };
  const auto all = decoders();
  ASSERT_EQ(all.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].className);
    EXPECT_EQ(all[i]->signature()[0], kW3gsClass);
    EXPECT_EQ(all[i]->signature()[1], rows[i].id);
    EXPECT_EQ(all[i]->className(), rows[i].className);
    EXPECT_EQ(all[i]->pluginName(), rows[i].name);
    std::string letters;
    for (const TBlizzardDatatype& f : all[i]->fields()) {
      letters += f.letter();
    }
    EXPECT_EQ(letters, rows[i].letters);
    EXPECT_EQ(all[i]->directionMask(), 3);
  }
  EXPECT_EQ(static_cast<TPlugInGameUnknown&>(decoderFor(0x31)).packetDescription(), "W3GS_CREATEGAME");
}

TEST_F(InGameTest, AlwaysDecodersActWhileDisabledTheOthersDoNot) {
  for (TPlugPacket* decoder : decoders()) {
    decoder->setEnabled(false);
  }
  Body map;
  map.u32(1).text("Maps/x.w3x").u32(1).u32(2).u32(3);
  send(0x3D, map);
  send(0x0A, Body());
  send(0x0B, Body());
  named(2, "bob");
  env.ownPlayerId = 2;
  send(0x0F, chat({2}, 2, 0x10, "muted"));
  send(0x1E, Body().u32(0).u32(0).u8(0).u16(0).u32(0).text("zed").u16(0).address(6112, 1, 2, 3, 4));
  send(0x3F, Body().u32(1).u8(1));
  send(0x08, Body().u8(2));
  side->playerId = 2;
  send(0x21, Body().u8(7).u8(0).u8(0).u8(0));
  send(0x0C, Body().u16(100).u16(0).raw({2, 1, 0, 0x10}));
  send(0x07, Body().u8(2).u8(7));
  EXPECT_EQ(env.element("mapname").textValue(), "Maps/x.w3x");
  EXPECT_TRUE(env.countdownIsStarted);
  EXPECT_TRUE(env.loading);
  EXPECT_TRUE(env.downloadStarted);
  EXPECT_TRUE(env.inGamePlayers().player(2).loaded);
  EXPECT_EQ(events().at(3), "bob request leaving permission (0x07)");
  EXPECT_TRUE(env.gameIsStarted);
  EXPECT_EQ(live.blocks, 1);
  EXPECT_EQ(info("bob", "discReason"), "");  // the leaver decoder is off
  EXPECT_TRUE(chatLines().empty());
  EXPECT_EQ(env.element("playerjoin").textValue(), "");
}

// ---- join request ------------------------------------------------------------------------------------

TEST_F(InGameTest, JoinRequestSentMeansThisMachineJoins) {
  env.hosting = true;
  env.slotList().slot(0);
  side->playerId = 3;
  send(0x1E, Body().u32(1).u32(2).u8(0).u16(6112).u32(5).text("me").u16(0).address(6112, 1, 2, 3, 4), kOut, at(1000));
  EXPECT_EQ(env.slotList().count(), 0);
  EXPECT_FALSE(env.hosting);
  EXPECT_EQ(env.ownGameName, "me");
  EXPECT_TRUE(env.inGame);
  EXPECT_EQ(env.lobbyTime, at(1000));
  EXPECT_EQ(env.ownPlayerId, 3);
}

TEST_F(InGameTest, JoinRequestReceivedMeansAPlayerJoinsOurGame) {
  env.playerInfo().set("zed", "discReason", Tinfo{"Left"});
  send(0x1E, Body().u32(1).u32(2).u8(0).u16(6112).u32(5).text("zed").u16(0).address(6112, 1, 2, 3, 4), kIn);
  EXPECT_EQ(events(), std::vector<std::string>{"zed joins your game"});
  EXPECT_EQ(env.eventList().eventAt(0)->type, 1);
  EXPECT_EQ(env.element("playerjoin").textValue(), "zed");
  EXPECT_EQ(info("zed", "discReason"), "");
  EXPECT_EQ(side->name, "zed");
  EXPECT_EQ(env.ownPlayerId, 1);
}

// ---- map check and download --------------------------------------------------------------------------

TEST_F(InGameTest, MapCheckSetsTheLainEthRecord) {
  Body body;
  body.u32(1).text("Maps\\Download\\DotA.w3x").u32(0x12345678).u32(0x01020304).u32(0xFFFFFF00);
  send(0x3D, body);
  EXPECT_EQ(env.element("mapname").textValue(), "Maps\\Download\\DotA.w3x");
  EXPECT_EQ(env.element("laineth", "mapsize").textValue(), "120 86 52 18");
  EXPECT_EQ(env.element("laineth", "mapinfo").textValue(), "4 3 2 1");
  EXPECT_EQ(env.element("laineth", "mapcrc").textValue(), "0 255 255 255");
  EXPECT_EQ(env.element("laineth", "xml").textValue(),
            "<?xml version=\"1.0\" standalone=\"yes\"?> \r\n"
            "<LainEthLite>\r\n"
            "  <LainEthMap>\r\n"
            "    <mappath>Maps\\Download\\DotA.w3x</mappath>\r\n"
            "    <mapsize>120 86 52 18</mapsize>\r\n"
            "    <mapinfo>4 3 2 1</mapinfo>\r\n"
            "    <mapcrc>0 255 255 255</mapcrc>\r\n"
            "  </LainEthMap>\r\n"
            "</LainEthLite>\r\n");
}

TEST_F(InGameTest, DownloadStartCountsOnlyWhenNotHosting) {
  env.hosting = true;
  send(0x3F, Body().u32(1).u8(1));
  EXPECT_FALSE(env.downloadStarted);
  env.hosting = false;
  send(0x3F, Body().u32(1).u8(1));
  EXPECT_TRUE(env.downloadStarted);
  EXPECT_TRUE(env.element("downloadstarted").booleanValue());
}

// ---- slots ------------------------------------------------------------------------------------------------

Body slotTable(const std::vector<std::vector<std::uint8_t>>& records, std::uint8_t announced) {
  Body body;
  body.u16(0).u8(announced);
  for (const auto& r : records) {
    body.raw(r);
  }
  body.u32(0x5AA37364).u8(0).u8(2);
  return body;
}

TEST_F(InGameTest, SlotInfoUpdatesEverySlotField) {
  auto& recorder = framework.install(std::make_unique<RecordingPlugin>());
  recorder.subscribe("slotlist");
  side->playerId = 2;
  side->delay = "42";
  send(0x09, slotTable({slotRecord(1, 100, 2, 0, 0, 3, 0x60, 1, 100), slotRecord(0, 255, 0, 1, 1, 5, 0x41, 2, 90)}, 2));
  ASSERT_EQ(env.slotList().count(), 2);
  const Tslot& first = *env.slotList().slotAt(0);
  EXPECT_EQ(first.playerId, 1);
  EXPECT_EQ(first.downloadStatus, 100);
  EXPECT_EQ(first.slotStatus, Tslot::kOccupied);
  EXPECT_EQ(first.colour, 3);
  const Tslot& second = *env.slotList().slotAt(1);
  EXPECT_EQ(second.slotNumber, 1);
  EXPECT_EQ(second.computer, 1);
  EXPECT_EQ(second.team, 1);
  EXPECT_EQ(second.colour, 5);
  EXPECT_EQ(second.byte7, 0x41);
  EXPECT_EQ(second.computerLevel, 2);
  EXPECT_EQ(second.byte9, 90);
  EXPECT_EQ(env.inGamePlayers().player(2).delay(), "42");
  EXPECT_GT(framework.eventChain().queuedCount(), 0U);
  framework.eventChain().callEvents();
  EXPECT_FALSE(recorder.deliveries.empty());
}

TEST_F(InGameTest, SlotCountBeyondTheBytesTakesOnlyWholeRecords) {
  struct Case {
    const char* name;
    std::uint8_t announced;
    std::size_t recordBytes;  // bytes of records actually present
    std::int32_t slots;
  };
  const Case cases[] = {
      {"two announced, one and a half there", 2, 13, 1},
      {"twelve announced, two there", 12, 18, 2},
      {"255 announced, none there", 255, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env.slotList().clear();
    Body body;
    body.u16(0).u8(c.announced);
    for (std::size_t i = 0; i < c.recordBytes; ++i) {
      body.u8(static_cast<std::uint8_t>(i % 9 == 0 ? 7 : 1));
    }
    send(0x09, body);
    send(0x04, body);
    EXPECT_EQ(env.slotList().count(), c.slots);
    for (std::int32_t i = 0; i < env.slotList().count(); ++i) {
      EXPECT_EQ(env.slotList().slotAt(i)->playerId, 7);
    }
  }
  // No joiner part was read out of a table cut short.
  EXPECT_EQ(side->playerId, 0);
}

TEST_F(InGameTest, SlotInfoJoinTellsAJoinerItsIdAndAddress) {
  env.ownGameName = "me";
  Body body =
      slotTable({slotRecord(1, 100, 2, 0, 0, 0, 0x60, 1, 100), slotRecord(2, 100, 2, 0, 1, 1, 0x60, 1, 100)}, 2);
  body.u8(2).address(6113, 192, 168, 1, 6);
  send(0x04, body);
  EXPECT_EQ(env.slotList().count(), 2);
  EXPECT_EQ(side->playerId, 2);
  EXPECT_EQ(env.ownPlayerId, 2);
  const TPlayer& me = env.inGamePlayers().player(2);
  EXPECT_EQ(me.name(), "me");
  EXPECT_EQ(me.ip, "192.168.1.6");
  EXPECT_EQ(me.port, 6113);
  EXPECT_EQ(info("me", "ip"), "192.168.1.6");
  EXPECT_EQ(info("me", "port"), "6113");
}

TEST_F(InGameTest, SlotInfoJoinWhileHostingNamesTheJoinerFromTheSide) {
  env.hosting = true;
  side->name = "zed";
  Body body = slotTable({slotRecord(1, 100, 2, 0, 0, 0, 0x60, 1, 100)}, 1);
  body.u8(3).address(6113, 10, 0, 0, 9);
  send(0x04, body, kOut);
  EXPECT_EQ(env.inGamePlayers().player(3).name(), "zed");
  EXPECT_EQ(env.element("hostname").textValue(), "zed");
  EXPECT_EQ(side->playerId, 3);
  EXPECT_EQ(env.ownPlayerId, 0);
}

// ---- player information --------------------------------------------------------------------------

Body playerInfo(std::uint8_t id, std::string_view name, std::uint16_t port = 6112) {
  Body body;
  body.u32(1).u8(id).text(name).u16(0).address(port, 10, 1, 2, 3).address(0, 0, 0, 0, 0);
  return body;
}

TEST_F(InGameTest, PlayerInfoOfANewPlayerIsAJoin) {
  send(0x06, playerInfo(3, "alice", 6200));
  EXPECT_EQ(events(), std::vector<std::string>{"alice joins the game"});
  EXPECT_EQ(env.eventList().eventAt(0)->playerId, 3);
  const TPlayer& alice = env.inGamePlayers().player(3);
  EXPECT_EQ(alice.name(), "alice");
  EXPECT_EQ(alice.ip, "10.1.2.3");
  EXPECT_EQ(alice.port, 6200);
  EXPECT_EQ(info("alice", "ip"), "10.1.2.3");
  EXPECT_EQ(info("alice", "port"), "6200");
  EXPECT_EQ(env.element("playerjoin").textValue(), "alice");
  // The same record again is no new join.
  send(0x06, playerInfo(3, "alice", 6200));
  EXPECT_EQ(env.eventList().count(), 1);
}

TEST_F(InGameTest, PlayerInfoOfTheRefresherOrWhileHostingIsNoJoin) {
  const std::string refresher = std::string("|CFFFFF200") + "\xEF\x80\x80" + "|R";
  send(0x06, playerInfo(4, refresher));
  EXPECT_EQ(env.inGamePlayers().player(4).name(), "[*Refresher*]");
  EXPECT_EQ(info("[*Refresher*]", "ip"), "10.1.2.3");
  env.hosting = true;
  send(0x06, playerInfo(5, "bob"));
  EXPECT_EQ(env.inGamePlayers().player(5).name(), "bob");
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(env.element("playerjoin").textValue(), "");
}

TEST_F(InGameTest, PlayerInfoOfTheHostTakesTheConnectionsAddress) {
  auto host = std::make_shared<FakeSide>("81.2.3.4", 6119);
  side = host;
  send(0x06, playerInfo(1, "hoster"));
  const TPlayer& player = env.inGamePlayers().player(1);
  EXPECT_EQ(player.ip, "81.2.3.4");
  EXPECT_EQ(player.port, 6119);
  EXPECT_EQ(info("hoster", "ip"), "81.2.3.4");
  EXPECT_EQ(info("hoster", "port"), "6119");
  EXPECT_EQ(env.element("hostname").textValue(), "hoster");
}

// ---- leaving --------------------------------------------------------------------------------------------

TEST_F(InGameTest, PlayerLeftByReason) {
  struct Case {
    std::uint8_t reason;
    const char* event;
    const char* discReason;
  };
  const Case cases[] = {
      {1, "bob Disconnects.", "Disconnect"},
      {13, "bob Kicked. ", "Kicked"},
      {7, "bob Leaves. ", "Left"},
      {9, "bob Leaves. ", "Left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    env.eventList().clear();
    env.playerInfo().set("bob", "discReason", Tinfo{});
    named(2, "bob");
    send(0x07, Body().u8(2).u8(c.reason), kIn, at(3000));
    ASSERT_EQ(events(), std::vector<std::string>{c.event});
    EXPECT_EQ(env.eventList().eventAt(0)->type, 4);
    EXPECT_EQ(info("bob", "discReason"), c.discReason);
    EXPECT_EQ(info("bob", "discTime"), "20:00:03");
    // In the lobby a leaver's record is cleared for the next player.
    EXPECT_EQ(env.inGamePlayers().findPlayer(0)->name(), "");
    env.inGamePlayers().clear();
  }
}

TEST_F(InGameTest, PlayerLeftWithoutNameOrAsRefresherAddsNoEvent) {
  send(0x07, Body().u8(6).u8(13));
  named(4, "[*Refresher*]");
  send(0x07, Body().u8(4).u8(1));
  EXPECT_TRUE(events().empty());
}

TEST_F(InGameTest, PlayerLeftInARunningGameKeepsTheRecord) {
  named(2, "bob");
  env.gameStarted(at(0));
  send(0x07, Body().u8(2).u8(7), kIn, at(65'000));
  EXPECT_EQ(env.inGamePlayers().player(2).name(), "bob");
  EXPECT_EQ(info("bob", "discTime"), "00:01:05");
}

// ---- countdown, loading, leave request ---------------------------------------------------------------

TEST_F(InGameTest, CountdownAndLoadingAreGameEvents) {
  send(0x0A, Body(), kIn, at(0));
  send(0x0B, Body(), kIn, at(5000));
  EXPECT_EQ(events(), (std::vector<std::string>{"Coutdown started", "Game loading"}));
  EXPECT_EQ(env.loadingTime, at(5000));
}

TEST_F(InGameTest, PlayerLoadedTimeInRoundedSeconds) {
  struct Case {
    std::uint8_t id;
    std::int64_t after;
    const char* loadTime;
  };
  const Case cases[] = {{2, 2499, "2"}, {3, 2500, "3"}, {4, 61'700, "62"}};
  send(0x0B, Body(), kIn, at(10'000));
  for (const Case& c : cases) {
    named(c.id, "p" + std::to_string(c.id));
    send(0x08, Body().u8(c.id), kIn, at(10'000 + c.after));
    EXPECT_EQ(env.inGamePlayers().player(c.id).loadTime, c.loadTime);
    EXPECT_TRUE(env.inGamePlayers().player(c.id).loaded);
    EXPECT_EQ(events().back(), "p" + std::to_string(c.id) + " has loaded the game in " + c.loadTime + "s");
  }
  // Loaded once only.
  const auto count = env.eventList().count();
  send(0x08, Body().u8(2), kIn, at(90'000));
  EXPECT_EQ(env.eventList().count(), count);
  EXPECT_EQ(env.inGamePlayers().player(2).loadTime, "2");
}

TEST_F(InGameTest, LeaveRequestNamesTheReasonAndEndsTheGameOfAJoiner) {
  env.gameHosted(at(0));
  named(3, "carl");
  side->playerId = 3;
  send(0x21, Body().u8(0x0C).u8(0).u8(0).u8(0), kOut, at(1000));
  EXPECT_EQ(events().at(0), "carl request leaving permission (0x0C)");
  EXPECT_EQ(env.eventList().eventAt(0)->type, 4);
  EXPECT_FALSE(env.inGame);
  EXPECT_EQ(events().at(1), "Game canceled");
}

TEST_F(InGameTest, ASentLeaveRequestOnAConnectionWithoutPlayerIdIsOwnPlayers) {
  env.gameHosted(at(0));
  named(2, "me");
  env.ownPlayerId = 2;
  side->playerId = 0;
  send(0x21, Body().u8(0x08).u8(0).u8(0).u8(0), kOut, at(1000));
  EXPECT_EQ(events().at(0), "me request leaving permission (0x08)");
  EXPECT_EQ(env.eventList().eventAt(0)->playerId, 2);
}

TEST_F(InGameTest, LeaveRequestWhileHostingKeepsTheGame) {
  env.hosting = true;
  env.gameHosted(at(0));
  send(0x21, Body().u8(0x07).u8(0).u8(0).u8(0), kIn, at(1000));
  EXPECT_EQ(events(), std::vector<std::string>{" request leaving permission (0x07)"});
  EXPECT_TRUE(env.inGame);
}

// ---- actions ---------------------------------------------------------------------------------------------

/// Records the game time of each block handed to the live replay.
class TimedLiveReplay final : public TLiveReplay {
 public:
  explicit TimedLiveReplay(std::vector<std::pair<std::int32_t, std::size_t>>& blocks) : blocks_(blocks) {}
  void setPlayer(std::uint8_t, std::string_view, std::uint16_t, std::uint8_t, std::uint8_t) override {}
  void parseAction(std::span<const std::uint8_t> data, std::int32_t time) override {
    blocks_.emplace_back(time, data.size());
  }
  std::int32_t eventCount() override { return 0; }
  TAEvent* event(std::int32_t) override { return nullptr; }

 private:
  std::vector<std::pair<std::int32_t, std::size_t>>& blocks_;
};

class TimedLiveMaker final : public TLiveReplayMaker {
 public:
  explicit TimedLiveMaker(std::vector<std::pair<std::int32_t, std::size_t>>& blocks) : blocks_(blocks) {}
  std::unique_ptr<TLiveReplay> make(std::uint8_t, std::string_view) override {
    return std::make_unique<TimedLiveReplay>(blocks_);
  }

 private:
  std::vector<std::pair<std::int32_t, std::size_t>>& blocks_;
};

Body actions(std::vector<std::uint8_t> data) {
  Body body;
  body.u16(100).u16(0xBEEF).raw(data);
  return body;
}

TEST_F(InGameTest, ActionsStartTheGameAndFeedTheLiveReplay) {
  send(0x0C, actions({2, 4, 0, 0x10, 0x20}), kIn, at(1000));
  EXPECT_TRUE(env.gameIsStarted);
  EXPECT_EQ(env.startTime, at(1000));
  EXPECT_EQ(live.made, 1);
  EXPECT_EQ(live.blocks, 1);
  send(0x48, actions({2, 4, 0, 0x10, 0x20}), kIn, at(3000));
  EXPECT_EQ(live.blocks, 2);
  // The engine's events join the watcher's.
  EXPECT_EQ(events(), (std::vector<std::string>{"Game started", "Paused the game", "Paused the game"}));
  EXPECT_EQ(env.eventList().eventAt(2)->time, 2000);
}

TEST_F(InGameTest, ActionsWhoFeedsTheLiveReplay) {
  struct Case {
    const char* name;
    bool hosting;
    std::int32_t reference;
    std::vector<std::uint8_t> data;
    bool fed;
  };
  const Case cases[] = {
      {"joiner, any player", false, 5, {2, 4, 0, 1}, true},
      {"host, reference player", true, 2, {2, 4, 0, 1}, true},
      {"host, another player", true, 3, {2, 4, 0, 1}, false},
      {"three bytes only", false, 2, {2, 0, 0}, false},
      {"empty block", false, 2, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::int32_t, std::size_t>> blocks;
    TLoopDispatcher ownDispatcher;
    TWatcherFramework own(ownDispatcher, std::make_unique<TimedLiveMaker>(blocks));
    installDecoders(own, nullptr);
    own.env().hosting = c.hosting;
    own.env().referencePlayerId = c.reference;
    own.analyzer().dispatch(actions(c.data).packet(kW3gsClass, 0x0C, kIn, side, at(500)));
    own.analyzer().dispatch(actions(c.data).packet(kW3gsClass, 0x0C, kIn, side, at(1750)));
    EXPECT_TRUE(own.env().gameIsStarted);
    if (c.fed) {
      ASSERT_EQ(blocks.size(), 2U);
      EXPECT_EQ(blocks[0], std::make_pair(0, c.data.size()));
      EXPECT_EQ(blocks[1], std::make_pair(1250, c.data.size()));
    } else {
      EXPECT_TRUE(blocks.empty());
    }
  }
}

// ---- chat -------------------------------------------------------------------------------------------------

TEST_F(InGameTest, SameLineWithinHalfASecondIsAddedOnce) {
  env.ownPlayerId = 2;
  named(3, "bob");
  struct Step {
    std::uint8_t id;
    std::int64_t time;
    const char* text;
    std::size_t lines;
  };
  // The host relays a line: the same line may come through any of the three.
  const Step steps[] = {
      {0x28, 0, "gl hf", 1},   {0x0F, 100, "gl hf", 1}, {0x34, 700, "gl hf", 2},
      {0x0F, 800, "other", 3}, {0x0F, 900, "gl hf", 4},
  };
  for (const Step& s : steps) {
    send(s.id, chat({2}, 3, 0x10, s.text), kIn, at(s.time));
    EXPECT_EQ(chatLines().size(), s.lines) << s.time;
  }
  EXPECT_EQ(chatLines().front(), "bob : gl hf");
  EXPECT_EQ(env.element("ingamechat").textValue(), "bob : gl hf");
}

TEST_F(InGameTest, ChatReachesThisMachineOnlyAsRecipientOrSender) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> recipients;
    std::uint8_t sender;
    bool added;
  };
  const Case cases[] = {
      {"to others", {3, 4}, 5, false},
      {"to nobody", {}, 5, false},
      {"to us among others", {3, 2, 4}, 5, true},
      {"from us", {3}, 2, true},
  };
  env.ownPlayerId = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env.inGameChatList().clear();
    send(0x0F, chat(c.recipients, c.sender, 0x10, c.name), kIn, at(0));
    EXPECT_EQ(chatLines().size(), c.added ? 1U : 0U);
  }
}

TEST_F(InGameTest, ChatTargets) {
  struct Case {
    int target;
    const char* line;
  };
  const Case cases[] = {
      {0, "bob : [All   ] : hi 0"},
      {1, "bob : [Allies] : hi 1"},
      {2, "bob : [Observers] : hi 2"},
      {254, "bob : [The game has been paused.] : hi 254"},
      {255, "bob : [The game has been resumed.] : hi 255"},
      {5, "bob : hi 5"},
  };
  env.ownPlayerId = 2;
  named(3, "bob");
  for (const Case& c : cases) {
    send(0x0F, chat({2}, 3, 0x20, "hi " + std::to_string(c.target), c.target));
    EXPECT_EQ(chatLines().back(), c.line);
  }
  setResString("Allies", "Verbündete");
  send(0x0F, chat({2}, 3, 0x20, "translated", 1));
  EXPECT_EQ(chatLines().back(), "bob : [Verbündete] : translated");
}

TEST_F(InGameTest, ChatThatCarriesNoLineAddsNothing) {
  env.ownPlayerId = 2;
  named(3, "bob");
  send(0x0F, chat({2}, 3, 0x10, ""));                    // empty message
  send(0x0F, Body().u8(1).u8(2).u8(3).u8(0x11).u8(1));   // team change: one byte
  send(0x0F, Body().u8(1).u8(2).u8(3).u8(0x20).u16(0));  // target cut short
  send(0x0F, Body().u8(200).u8(2).u8(3));                // count beyond the bytes
  EXPECT_TRUE(chatLines().empty());
  // A sender not seen before is made, without a name.
  send(0x0F, chat({2}, 9, 0x10, "who"));
  EXPECT_EQ(chatLines(), std::vector<std::string>{" : who"});
}

// ---- pings -------------------------------------------------------------------------------------------------

TEST_F(InGameTest, PingAndReplyGiveTheLatencyOfAHostsPlayer) {
  side->name = "bob";
  send(0x01, Body().u32(7), kOut, at(1000));
  EXPECT_EQ(side->pingTime, TDateTime{});  // not hosting: no ping kept
  send(0x46, Body().u32(7), kIn, at(1100));
  EXPECT_EQ(env.playerInfo().get("bob", "latency").value, "");
  env.hosting = true;
  send(0x01, Body().u32(7), kOut, at(1000));
  EXPECT_EQ(side->pingTime, at(1000));
  send(0x46, Body().u32(7), kIn, at(1123));
  EXPECT_EQ(info("bob", "latency"), "123");
}

// ---- unknown packets ---------------------------------------------------------------------------------------

TEST_F(InGameTest, UnknownPacketsAreLogged) {
  auto& recorder = framework.install(std::make_unique<RecordingPlugin>());
  recorder.subscribe("ActionOnChatlog");
  send(0x31, Body().u32(1).u32(2).text("Lobby of zed"));
  EXPECT_NE(getLog().find("Lobby of zed"), std::string::npos);
  framework.eventChain().callEvents();
  EXPECT_EQ(recorder.deliveries, std::vector<std::string>{"ActionOnChatlog="});
}

// ---- malformed packets -------------------------------------------------------------------------------

TEST_F(InGameTest, ArbitraryBodiesNeverReadPastThePacket) {
  // Every in-game id with random bodies of every small length, both ways,
  // with the player ids the bodies name meeting this machine's now and then.
  // Under the sanitizers any read past a packet fails the test.
  std::mt19937 random(20241215);
  std::uniform_int_distribution<int> byte(0, 255);
  const std::uint8_t ids[] = {0x1E, 0x3D, 0x3F, 0x04, 0x09, 0x06, 0x07, 0x0A, 0x0B, 0x23, 0x08, 0x21,
                              0x0C, 0x48, 0x28, 0x0F, 0x34, 0x01, 0x46, 0x05, 0x31, 0x32, 0x33, 0x26};
  std::size_t sent = 0;
  for (int round = 0; round < 40; ++round) {
    env.ownPlayerId = round % 3;
    env.hosting = round % 2 == 0;
    side->playerId = round % 4;
    for (const std::uint8_t id : ids) {
      for (std::size_t length = 0; length < 48; ++length) {
        std::vector<std::uint8_t> body(length);
        for (auto& b : body) {
          b = static_cast<std::uint8_t>(byte(random) % (round % 5 == 0 ? 4 : 256));
        }
        send(id, Body().raw(body), round % 2 == 0 ? kIn : kOut, at(round * 100));
        ++sent;
      }
    }
  }
  EXPECT_EQ(sent, 40U * 24U * 48U);
}

// ---- shared packet files -----------------------------------------------------------------------------------

std::filesystem::path packetsDir() { return tessa::test::sharedDir() / "data" / "w3gs_packets"; }

/// Cuts a file into packets by their length fields.
std::vector<std::vector<std::uint8_t>> cutPackets(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::vector<std::uint8_t>> packets;
  std::size_t at = 0;
  while (at + 4 <= bytes.size()) {
    const std::size_t length = bytes[at + 2] | (bytes[at + 3] << 8);
    const std::size_t take = length < 4 || at + length > bytes.size() ? bytes.size() - at : length;
    packets.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + take));
    at += take;
  }
  return packets;
}

TEST_F(InGameTest, SharedPacketFilesDecodeBothWays) {
  if (!std::filesystem::is_directory(packetsDir())) {
    GTEST_SKIP() << "shared packet files not found at " << packetsDir().string() << "; skipping";
  }
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(packetsDir())) {
    SCOPED_TRACE(entry.path().filename().string());
    const auto packets = cutPackets(tessa::test::readFileBytes(entry.path()));
    EXPECT_FALSE(packets.empty());
    for (const std::uint8_t direction : {kIn, kOut}) {
      env.ownPlayerId = 1;
      for (const auto& packet : packets) {
        sendRaw(packet, direction);
      }
    }
    ++files;
  }
  EXPECT_EQ(files, 24U);
}

class SharedPacketTest : public InGameTest {
 protected:
  void SetUp() override {
    InGameTest::SetUp();
    if (!std::filesystem::is_directory(packetsDir())) {
      GTEST_SKIP() << "shared packet files not found at " << packetsDir().string() << "; skipping";
    }
  }
  void sendFile(std::string_view file, std::uint8_t direction = kIn) {
    for (const auto& packet : cutPackets(tessa::test::readFileBytes(packetsDir() / file))) {
      sendRaw(packet, direction);
    }
  }
};

TEST_F(SharedPacketTest, SlotInfoJoin) {
  env.ownGameName = "me";
  sendFile("slot_info_join.bin");
  ASSERT_EQ(env.slotList().count(), 2);
  const Tslot& host = *env.slotList().slotAt(0);
  EXPECT_EQ(host.playerId, 1);
  EXPECT_EQ(host.downloadStatus, 100);
  EXPECT_EQ(host.slotStatus, Tslot::kOccupied);
  EXPECT_EQ(host.byte7, 0x60);
  EXPECT_EQ(host.byte9, 100);
  const Tslot& open = *env.slotList().slotAt(1);
  EXPECT_EQ(open.slotStatus, Tslot::kOpen);
  EXPECT_EQ(open.team, 1);
  EXPECT_EQ(env.ownPlayerId, 2);
  const TPlayer& me = env.inGamePlayers().player(2);
  EXPECT_EQ(me.name(), "me");
  EXPECT_EQ(me.ip, "192.168.1.6");
  EXPECT_EQ(me.port, 0xD31C);
}

TEST_F(SharedPacketTest, SlotInfoSeries) {
  sendFile("slot_info_1.bin");
  ASSERT_EQ(env.slotList().count(), 2);
  const Tslot& second = *env.slotList().slotAt(1);
  EXPECT_EQ(second.playerId, 2);
  EXPECT_EQ(second.downloadStatus, 255);
  EXPECT_EQ(second.team, 1);
  EXPECT_EQ(second.colour, 1);
  sendFile("slot_info_2.bin");
  EXPECT_EQ(second.downloadStatus, 100);
  sendFile("slot_info_3.bin");
  EXPECT_EQ(second.byte7, 0x41);
}

TEST_F(SharedPacketTest, PlayerInfoAndMapCheck) {
  sendFile("player_info.bin");
  EXPECT_EQ(env.inGamePlayers().player(1).name(), "fluxxu#1815");
  EXPECT_EQ(env.element("hostname").textValue(), "fluxxu#1815");
  sendFile("map_check.bin");
  EXPECT_EQ(env.element("mapname").textValue(), "Maps/(2)bootybay.w3m");
  EXPECT_EQ(env.element("laineth", "mapsize").textValue(), "196 240 1 0");
  EXPECT_EQ(env.element("laineth", "mapinfo").textValue(), "7 244 22 86");
  EXPECT_EQ(env.element("laineth", "mapcrc").textValue(), "86 49 139 121");
  sendFile("dual.bin");
  EXPECT_EQ(env.inGamePlayers().player(1).name(), "test");
}

TEST_F(SharedPacketTest, JoinRequest) {
  sendFile("req_join.bin");
  EXPECT_EQ(env.element("playerjoin").textValue(), "1111");
  EXPECT_EQ(side->name, "1111");
}

TEST_F(SharedPacketTest, LoadedAndActions) {
  named(2, "bob");
  sendFile("player_loaded.bin");
  EXPECT_TRUE(env.inGamePlayers().player(2).loaded);
  sendFile("incoming_action.bin");
  EXPECT_TRUE(env.gameIsStarted);
  EXPECT_EQ(live.blocks, 1);
}

}  // namespace
}  // namespace tessa::watch
