// The bundled demo capture, built by tests/support/demo_capture and read by
// the built program (--offline FILE --json --no-dns): every tab of the
// window has something to show, and every TCP packet of it is cut once.
#include "support/demo_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "support/json_reader.h"
#include "support/run_program.h"
#include "support/scratch.h"
#include "watcher/headless/headless_test_support.h"

namespace tessa::watch {
namespace {

namespace json = ::tessa::test::json;
using test::decodersInstalled;
using test::strings;
using test::texts;

/// The program's document for the demo capture, made once per test run.
const json::Value& demoReport() {
  static const json::Value report = [] {
    const test::ScratchFolder folder;
    const std::filesystem::path file = folder.path() / "demo.pcap";
    test::saveDemoCapture(file);
    return test::watchOffline(file);
  }();
  return report;
}

class DemoCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!decodersInstalled()) {
      GTEST_SKIP() << "this build installs no packet decoders: the demo's facts need them";
    }
    ASSERT_TRUE(std::filesystem::exists(test::kTessawatch)) << test::kTessawatch << " is not built";
  }
};

TEST_F(DemoCapture, ChannelChatUsersAndGameList) {
  const json::Value& doc = demoReport();
  EXPECT_EQ(doc.at("local_address").asString(), test::kDemoLocalAddress);
  EXPECT_EQ(doc.at("read_error").asString(), "");
  // In the channel before the game, and back in it afterwards (which starts
  // its user list anew).
  EXPECT_EQ(texts(doc.at("chat"), "line"),
            (std::vector<std::string>{"Joined channel: Frozen Throne USA-1", "Thrall [55] joins the channel.PX3W",
                                      "Arthas [48] : 2v2 on Twisted Meadows, anyone?", "Jaina [62] : count me in",
                                      "Jaina [62] leaves the channel.", "Joined channel: Frozen Throne USA-1",
                                      "Rexxar [80] : gg? who won"}));
  EXPECT_EQ(strings(doc.at("channel_players")), (std::vector<std::string>{"DemoWatcher", "Rexxar"}));
  // Both names match the default wanted expression ("-ar", "dota").
  EXPECT_EQ(strings(doc.at("listed_games")), (std::vector<std::string>{"TM 2v2 -ar", "dota 6.83 -ap"}));
}

TEST_F(DemoCapture, JoinedLobbyWithItsSlotsAndPlayers) {
  const json::Value& doc = demoReport();
  const json::Elements& games = doc.at("games").asArray();
  ASSERT_EQ(games.size(), 1U);
  EXPECT_EQ(games[0].at("name").asString(), "TM 2v2 -ar");
  EXPECT_EQ(games[0].at("role").asString(), "joined");
  EXPECT_EQ(doc.at("gamename").asString(), "TM 2v2 -ar");
  EXPECT_EQ(doc.at("mapname").asString(), "Maps\\FrozenThrone\\(4)TwistedMeadows.w3x");
  EXPECT_EQ(doc.at("hostname").asString(), "Arthas");
  EXPECT_FALSE(doc.at("hosting").asBool());
  EXPECT_TRUE(doc.at("game_started").asBool());

  // number, player id, name, team, colour (the last F7 09: Thrall's map in).
  using SlotFact = std::tuple<std::int64_t, std::int64_t, std::string, std::int64_t, std::int64_t>;
  const std::vector<SlotFact> expected{
      {0, 1, "Arthas", 0, 0}, {1, 2, "Jaina", 1, 1}, {2, 3, "DemoWatcher", 0, 2}, {3, 4, "Thrall", 1, 3}};
  std::vector<SlotFact> seen;
  for (const json::Value& slot : doc.at("slots").asArray()) {
    EXPECT_EQ(slot.at("status_text").asString(), "occupied");
    EXPECT_EQ(slot.at("download_status").asInt(), 100);
    EXPECT_FALSE(slot.at("computer").asBool());
    seen.emplace_back(slot.at("number").asInt(), slot.at("player_id").asInt(), slot.at("player_name").asString(),
                      slot.at("team").asInt(), slot.at("colour").asInt());
  }
  EXPECT_EQ(seen, expected);

  // id, name, address, port, load time. The host's address is the
  // connection's; this machine's is the one the lobby told it.
  using PlayerFact = std::tuple<std::int64_t, std::string, std::string, std::int64_t, std::string>;
  const std::vector<PlayerFact> players{{1, "Arthas", "192.168.1.20", 6112, "6"},
                                        {2, "Jaina", "10.44.0.12", 6112, "8"},
                                        {3, "DemoWatcher", "192.168.1.10", 50312, "9"},
                                        {4, "Thrall", "192.168.7.33", 6112, "11"}};
  std::vector<PlayerFact> seenPlayers;
  for (const json::Value& player : doc.at("players").asArray()) {
    EXPECT_TRUE(player.at("loaded").asBool());
    seenPlayers.emplace_back(player.at("id").asInt(), player.at("name").asString(), player.at("ip").asString(),
                             player.at("port").asInt(), player.at("load_time").asString());
  }
  EXPECT_EQ(seenPlayers, players);
}

TEST_F(DemoCapture, EventsFromTheLobbyToTheGamesEnd) {
  const json::Value& doc = demoReport();
  const std::vector<std::string> all = texts(doc.at("events"), "text");
  const std::vector<std::string> lobby{"Joining: TM 2v2 -ar",
                                       "Arthas joins the game",
                                       "Jaina joins the game",
                                       "Thrall joins the game",
                                       "Coutdown started",
                                       "Game loading",
                                       "Arthas has loaded the game in 6s",
                                       "Jaina has loaded the game in 8s",
                                       "DemoWatcher has loaded the game in 9s",
                                       "Thrall has loaded the game in 11s",
                                       "Game started"};
  ASSERT_GE(all.size(), lobby.size());
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(lobby.size())), lobby);

  // After the start: text, player id, game time. The live replay names the
  // shop and the hero by the types they were chosen as.
  struct InGame {
    const char* text;
    std::int64_t playerId;
    std::int64_t time;
    const char* timeText;
  };
  const InGame expected[] = {
      {"sellitem 0x0000B201 to Goblin Merchant", 3, 35'000, "00:00:35"},
      {"dropitem 0x0000B305 to Archmage", 2, 70'000, "00:01:10"},
      {"Paused the game", 1, 95'000, "00:01:35"},
      {"Unpaused the game after 6s", 1, 101'000, "00:01:41"},
      {"Thrall Leaves. ", 4, 170'130, "00:02:50"},
      {"DemoWatcher request leaving permission (0x09)", 3, 214'000, "00:03:34"},
      {"Game ended", -1, 214'000, "00:03:34"},
  };
  const json::Elements& events = doc.at("events").asArray();
  ASSERT_EQ(events.size(), lobby.size() + std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const json::Value& event = events[lobby.size() + i];
    SCOPED_TRACE(event.at("text").asString());
    EXPECT_EQ(event.at("text").asString(), expected[i].text);
    EXPECT_EQ(event.at("player_id").asInt(), expected[i].playerId);
    EXPECT_EQ(event.at("time").asInt(), expected[i].time);
    EXPECT_EQ(event.at("time_text").asString(), expected[i].timeText);
  }
  EXPECT_EQ(events[lobby.size() + 4].at("player_name").asString(), "Thrall");
}

TEST_F(DemoCapture, InGameChatToAllAndToAllies) {
  const json::Value& doc = demoReport();
  // Lines this machine sent (F7 28) and lines the host relayed (F7 0F);
  // the lobby line has no target.
  EXPECT_EQ(
      texts(doc.at("ingame_chat"), "line"),
      (std::vector<std::string>{"Arthas : glhf, TM rules", "DemoWatcher : [All   ] : gl hf", "Jaina : [All   ] : hf",
                                "Arthas : [Allies] : push mid with me", "DemoWatcher : [Allies] : on my way",
                                "Thrall : [All   ] : gg", "Arthas : [Allies] : gg, let's go"}));
}

TEST_F(DemoCapture, EveryProtocolPacketIsCutOnce) {
  const json::Value& doc = demoReport();
  // 214 s of play at one action block every 250 ms, each answered by a
  // keep-alive.
  const std::map<std::string, std::int64_t> expected{
      {"F7 01", 4},   {"F7 04", 1},   {"F7 06", 3}, {"F7 07", 1}, {"F7 08", 4}, {"F7 09", 2}, {"F7 0A", 1},
      {"F7 0B", 1},   {"F7 0C", 856}, {"F7 0F", 5}, {"F7 1E", 1}, {"F7 21", 1}, {"F7 23", 1}, {"F7 26", 1},
      {"F7 27", 856}, {"F7 28", 2},   {"F7 3D", 1}, {"F7 42", 1}, {"F7 46", 4}, {"FF 09", 2}, {"FF 0A", 2},
      {"FF 0C", 2},   {"FF 0F", 12},  {"FF 22", 1}, {"FF 25", 2}, {"FF 50", 1}};
  std::map<std::string, std::int64_t> seen;
  std::int64_t total = 0;
  for (const auto& [signature, count] : doc.at("packets_by_signature").asObject()) {
    seen[signature] = count.asInt();
    total += count.asInt();
  }
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(doc.at("packets").asInt(), total);
  // No stream was resynchronised: the log holds only the hex dumps of the
  // two packets no decoder reads (FF 0A both ways).
  for (const std::string& line : strings(doc.at("log"))) {
    EXPECT_EQ(line.find("resynchronised"), std::string::npos) << line;
  }
  const std::vector<std::string> log = strings(doc.at("log"));
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& line) { return line.starts_with("0xFF0A"); }),
            2);
}

// The file itself, read as any capture tool would: a classic pcap of
// Ethernet frames whose time never runs back, lobby seconds then minutes of
// play; per direction of each connection one SYN first, sequence numbers
// that follow on without gap or overlap, every data segment pushed, and a
// FIN at the end.
TEST(DemoCaptureFile, IsProperTcpInTimeOrder) {
  const std::vector<std::uint8_t> file = test::demoCaptureFile();
  EXPECT_EQ(file, test::demoCaptureFile()) << "the same bytes every time";
  const auto le32 = [&](std::size_t at) {
    return std::uint32_t{file[at]} | std::uint32_t{file[at + 1]} << 8 | std::uint32_t{file[at + 2]} << 16 |
           std::uint32_t{file[at + 3]} << 24;
  };
  const auto be16 = [&](std::size_t at) { return static_cast<std::uint32_t>(file[at] << 8 | file[at + 1]); };
  const auto be32 = [&](std::size_t at) { return be16(at) << 16 | be16(at + 2); };
  ASSERT_GE(file.size(), 24U);
  EXPECT_EQ(le32(0), 0xA1B2C3D4U);
  EXPECT_EQ(le32(20), 1U);  // Ethernet

  struct Direction {
    std::uint32_t next = 0;
    bool opened = false;
    bool closed = false;
  };
  std::map<std::uint64_t, Direction> directions;  // by source and destination port
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::size_t frames = 0;
  std::size_t at = 24;
  while (at < file.size()) {
    ASSERT_LE(at + 16, file.size());
    const std::uint64_t micros = std::uint64_t{le32(at)} * 1'000'000 + le32(at + 4);
    const std::uint32_t length = le32(at + 8);
    ASSERT_EQ(length, le32(at + 12)) << "frame " << frames << " is cut short";
    ASSERT_LE(at + 16 + length, file.size());
    EXPECT_GE(micros, last) << "frame " << frames << " goes back in time";
    if (frames++ == 0) first = micros;
    last = micros;
    const std::size_t ip = at + 16 + 14;
    ASSERT_EQ(be16(ip - 2), 0x0800U);
    ASSERT_EQ(file[ip + 9], 6) << "TCP only";
    const std::size_t tcp = ip + (file[ip] & 0x0FU) * 4U;
    const std::size_t payload = tcp + (file[tcp + 12] >> 4) * 4U;
    const std::size_t end = ip + be16(ip + 2);
    ASSERT_EQ(end, at + 16 + length);
    const std::uint8_t flags = file[tcp + 13];
    const std::uint32_t seq = be32(tcp + 4);
    Direction& direction = directions[std::uint64_t{be16(tcp)} << 16 | be16(tcp + 2)];
    SCOPED_TRACE(::testing::Message() << "frame " << frames << ", port " << be16(tcp));
    if ((flags & 0x02) != 0) {
      EXPECT_FALSE(direction.opened);
      direction.opened = true;
      direction.next = seq + 1;
    } else {
      EXPECT_TRUE(direction.opened);
      // After its FIN a side sends no more than the ACK of the other's.
      EXPECT_FALSE(direction.closed && (end > payload || (flags & 0x01) != 0));
      EXPECT_EQ(seq, direction.next);
      direction.next = seq + static_cast<std::uint32_t>(end - payload) + ((flags & 0x01) != 0 ? 1U : 0U);
      direction.closed = direction.closed || (flags & 0x01) != 0;
    }
    EXPECT_EQ((flags & 0x08) != 0, end > payload) << "data is pushed, nothing else";
    at += 16 + length;
  }
  EXPECT_EQ(directions.size(), 4U);
  for (const auto& [ports, direction] : directions) {
    EXPECT_TRUE(direction.opened && direction.closed) << (ports >> 16);
  }
  // Lobby and channel a little under a minute, the game nearly four.
  EXPECT_GT(last - first, 4ULL * 60 * 1'000'000);
  EXPECT_LT(last - first, 6ULL * 60 * 1'000'000);
}

}  // namespace
}  // namespace tessa::watch
