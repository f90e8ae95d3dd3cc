// What the watcher learns from the shared captures, read by the built
// program (--offline FILE --json --no-dns). The expected facts were worked
// out from the captures' bytes: each TCP direction reassembled, the
// protocol packets cut, and the fields of the packets below read by hand.
//
// w3l_onevsone-game.pcap, a 1v1 on a PvPGN server joined by "packet-bnetp":
//   FF 22 (sent) game "BNet"; F7 04 gives this machine player id 2 and its
//   address 201.252.31.190:7172, with a slot table of no slots (a ladder
//   game); F7 06 announces the host, id 1 "Sk8-derthian"; F7 0A and F7 0B
//   arrive together at 310.193 s; F7 08 for id 1 at 316.774 s (6.6 s: "7")
//   and for id 2 at 318.898 s (8.7 s: "9"); the first F7 0C at 323.208 s;
//   F7 0F from 1 to 2, flag 0x20, target 0: "claxon p" and "gl gl"; F7 07
//   id 1 reason 9 (a plain leave); F7 21 sent, reason 8.
// w3l_account-creation.pcap: FF 0F chat events, among them id 7 "W3 ARG-1"
//   and later id 7 "Lala" (channels joined), id 2 "Rada]Mantis[" ping 155,
//   id 5 "l_ShiNigAmi_l" ping 54 "se mall", id 3 "SkArBuS" ping 37, id 5
//   "TedyMaster" ping 19419 "por eso 3vs3", id 18 "No one hears you."; FF 22
//   (sent) game "Dota Noob Arg", then three FF 1C (sent) hosting "lalala".
// wc3samples_lobby_join.pcapng, a LAN lobby joined by "PLAYER": F7 3D map
//   "Maps/(2)bootybay.w3m"; F7 06 id 1 "HOST"; the last F7 09 has two
//   occupied slots: id 1 team 0 colour 0 and id 2 team 1 colour 1, both
//   with the map downloaded (100).
//
// These facts need the packet decoders; a build without them skips.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/json_reader.h"
#include "support/run_program.h"
#include "support/shared_data.h"
#include "watcher/headless/headless_test_support.h"

namespace tessa::watch {
namespace {

namespace json = ::tessa::test::json;
using test::decodersInstalled;
using test::texts;

/// The program's document for a shared capture, read once per test run.
const json::Value& reportOf(const char* capture) {
  static std::map<std::string, json::Value> reports;
  auto found = reports.find(capture);
  if (found == reports.end()) {
    found = reports.emplace(capture, test::watchOffline(test::sharedDir() / "data" / "pcap" / capture)).first;
  }
  return found->second;
}

/// Whether `wanted` appear in `all` in this order (others may come between).
::testing::AssertionResult inOrder(const std::vector<std::string>& all, const std::vector<std::string>& wanted) {
  std::size_t next = 0;
  for (const std::string& text : all) {
    if (next < wanted.size() && text == wanted[next]) ++next;
  }
  if (next == wanted.size()) return ::testing::AssertionSuccess();
  std::string seen;
  for (const std::string& text : all) seen += "\n  [" + text + "]";
  return ::testing::AssertionFailure() << "missing or out of order: [" << wanted[next] << "]; the list:" << seen;
}

const json::Value* eventWithText(const json::Value& doc, std::string_view text) {
  for (const json::Value& event : doc.at("events").asArray()) {
    if (event.at("text").asString() == text) return &event;
  }
  return nullptr;
}

class OfflineFacts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::is_directory(test::sharedDir() / "data" / "pcap")) {
      GTEST_SKIP() << "../shared/data/pcap is absent: the shared captures are not here";
    }
    if (!decodersInstalled()) {
      GTEST_SKIP() << "this build installs no packet decoders: the facts need them";
    }
    ASSERT_TRUE(std::filesystem::exists(test::kTessawatch)) << test::kTessawatch << " is not built";
  }
};

TEST_F(OfflineFacts, OneVersusOneJoinedOnBattleNet) {
  const json::Value& doc = reportOf("w3l_onevsone-game.pcap");
  ASSERT_EQ(doc.at("games").asArray().size(), 1U);
  EXPECT_EQ(doc.at("games").asArray()[0].at("name").asString(), "BNet");
  EXPECT_EQ(doc.at("games").asArray()[0].at("role").asString(), "joined");
  EXPECT_EQ(doc.at("gamename").asString(), "BNet");
  EXPECT_EQ(doc.at("hostname").asString(), "Sk8-derthian");
  EXPECT_TRUE(doc.at("game_started").asBool());
  // The ladder lobby's slot table holds no slots.
  EXPECT_TRUE(doc.at("slots").asArray().empty());

  std::map<std::int64_t, const json::Value*> players;
  for (const json::Value& player : doc.at("players").asArray()) players[player.at("id").asInt()] = &player;
  ASSERT_EQ(players.size(), 2U);
  ASSERT_TRUE(players.count(1) && players.count(2));
  EXPECT_EQ(players[1]->at("name").asString(), "Sk8-derthian");
  EXPECT_EQ(players[1]->at("load_time").asString(), "7");
  EXPECT_EQ(players[2]->at("name").asString(), "packet-bnetp");
  EXPECT_EQ(players[2]->at("load_time").asString(), "9");
  EXPECT_EQ(players[2]->at("ip").asString(), "201.252.31.190");
  EXPECT_EQ(players[2]->at("port").asInt(), 7172);

  EXPECT_TRUE(inOrder(texts(doc.at("events"), "text"),
                      {"Joining: BNet", "Sk8-derthian joins the game", "Coutdown started", "Game loading",
                       "Sk8-derthian has loaded the game in 7s", "packet-bnetp has loaded the game in 9s",
                       "Game started", "Sk8-derthian Leaves. ", "Game ended"}));
  const json::Value* leave = eventWithText(doc, "Sk8-derthian Leaves. ");
  ASSERT_NE(leave, nullptr);
  EXPECT_EQ(leave->at("player_id").asInt(), 1);
  EXPECT_EQ(leave->at("player_name").asString(), "Sk8-derthian");
  EXPECT_EQ(leave->at("type").asInt(), 4);
  EXPECT_FALSE(leave->at("time_text").asString().empty());
  const json::Value* started = eventWithText(doc, "Game started");
  ASSERT_NE(started, nullptr);
  EXPECT_EQ(started->at("type").asInt(), 2);

  EXPECT_EQ(texts(doc.at("ingame_chat"), "line"),
            (std::vector<std::string>{"Sk8-derthian : [All   ] : claxon p", "Sk8-derthian : [All   ] : gl gl"}));

  // The live replay's own events, from the action blocks: the lobby named no
  // map, so the standard objects alone name them. After the start, game
  // times never run backwards; both leave requests are this machine's.
  EXPECT_TRUE(inOrder(texts(doc.at("events"), "text"),
                      {"Game started", "dropitem 0x0000666D to 0x00007259", "sellitem 0x00006F53 to Goblin Merchant",
                       "Sk8-derthian Leaves. "}));
  const json::Value* sold = eventWithText(doc, "sellitem 0x00006F53 to Goblin Merchant");
  ASSERT_NE(sold, nullptr);
  EXPECT_EQ(sold->at("player_name").asString(), "Sk8-derthian");
  EXPECT_EQ(sold->at("time_text").asString(), "00:05:49");
  bool afterStart = false;
  std::int64_t last = 0;
  int requests = 0;
  for (const json::Value& event : doc.at("events").asArray()) {
    const std::string& text = event.at("text").asString();
    if (text == "Game started") afterStart = true;
    if (afterStart) {
      EXPECT_GE(event.at("time").asInt(), last) << text;
      last = event.at("time").asInt();
    }
    if (text.find("request leaving permission") != std::string::npos) {
      ++requests;
      EXPECT_EQ(text, "packet-bnetp request leaving permission (0x08)");
    }
  }
  EXPECT_EQ(requests, 2);
}

TEST_F(OfflineFacts, AccountCreationJoinsChannelsAndSeesTheirChat) {
  const json::Value& doc = reportOf("w3l_account-creation.pcap");
  EXPECT_TRUE(inOrder(texts(doc.at("chat"), "line"),
                      {"Joined channel: W3 ARG-1", "Rada]Mantis[ [155] joins the channel.PX3W",
                       "l_ShiNigAmi_l [54] : se mall", "SkArBuS [37] leaves the channel.",
                       "TedyMaster [19419] : por eso 3vs3", "Joined channel: Lala", "No one hears you.",
                       "Added loco to your friends list."}));
  // FF 22 joins "Dota Noob Arg"; of the three FF 1C hosting "lalala" the
  // first announces, the second is skipped, the third refreshes.
  const json::Elements& games = doc.at("games").asArray();
  ASSERT_EQ(games.size(), 2U);
  EXPECT_EQ(games[0].at("name").asString(), "Dota Noob Arg");
  EXPECT_EQ(games[0].at("role").asString(), "joined");
  EXPECT_EQ(games[1].at("name").asString(), "lalala");
  EXPECT_EQ(games[1].at("role").asString(), "hosting");
  EXPECT_EQ(doc.at("gamename").asString(), "lalala");
  EXPECT_TRUE(doc.at("hosting").asBool());
  EXPECT_TRUE(inOrder(texts(doc.at("events"), "text"),
                      {"Joining: Dota Noob Arg", "Game canceled", "Hosting: lalala", "Refreshing: lalala"}));
  const std::vector<std::string> events = texts(doc.at("events"), "text");
  EXPECT_EQ(std::count(events.begin(), events.end(), "Refreshing: lalala"), 1);
}

TEST_F(OfflineFacts, LanLobbyMapPlayersAndSlots) {
  const json::Value& doc = reportOf("wc3samples_lobby_join.pcapng");
  EXPECT_EQ(doc.at("mapname").asString(), "Maps/(2)bootybay.w3m");
  std::map<std::int64_t, std::string> players;
  for (const json::Value& player : doc.at("players").asArray()) {
    players[player.at("id").asInt()] = player.at("name").asString();
  }
  EXPECT_EQ(players, (std::map<std::int64_t, std::string>{{1, "HOST"}, {2, "PLAYER"}}));
  EXPECT_NE(eventWithText(doc, "HOST joins the game"), nullptr);
  // This machine leaves the lobby before the game starts.
  EXPECT_EQ(texts(doc.at("events"), "text").back(), "Game canceled");

  struct SlotFact {
    std::int64_t number, playerId;
    const char* name;
    std::int64_t team, colour;
  };
  const SlotFact expected[] = {{0, 1, "HOST", 0, 0}, {1, 2, "PLAYER", 1, 1}};
  const json::Elements& slots = doc.at("slots").asArray();
  ASSERT_EQ(slots.size(), 2U);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const json::Value& slot = slots[i];
    EXPECT_EQ(slot.at("number").asInt(), expected[i].number);
    EXPECT_EQ(slot.at("status_text").asString(), "occupied");
    EXPECT_EQ(slot.at("player_id").asInt(), expected[i].playerId);
    EXPECT_EQ(slot.at("player_name").asString(), expected[i].name);
    EXPECT_EQ(slot.at("team").asInt(), expected[i].team);
    EXPECT_EQ(slot.at("colour").asInt(), expected[i].colour);
    EXPECT_FALSE(slot.at("computer").asBool());
    EXPECT_EQ(slot.at("download_status").asInt(), 100);
  }
}

}  // namespace
}  // namespace tessa::watch
