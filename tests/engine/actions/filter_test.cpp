// What actions do to the game: DotA's statistics stream (player numbers,
// kills, towers, creep statistics, winner, bans), trigger chat (surrender,
// lag, mode), gold transfers, pauses and pings, on a live replay fed action
// blocks and on a full load of the same game.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/actions/w3g_action_detectors.h"
#include "engine/replay/w3g_events.h"
#include "engine/knowledge/w3g_item_lists.h"
#include "engine/replay/w3g_replay.h"
#include "foundation/lang.h"
#include "foundation/log.h"
#include "support/definitions.h"
#include "support/replay_builder.h"
#include "support/scratch.h"

namespace tessa::test {
namespace {

using engine::ReplayOptions;
using engine::TPlayer;
using engine::TReplay;

// ---- action bytes ----------------------------------------------------------------

void putText(Bytes& bytes, std::string_view text) {
  // The text is followed by a zero byte, which is how the reader finds its end, so an empty text
  // still takes one byte and a text with a zero inside would be cut short.
  bytes.insert(bytes.end(), text.begin(), text.end());
  bytes.push_back(0);
}

// Shifting out the low byte first gives little-endian order whatever the host's own order is:
// 0x000D000F is written as 0F 00 0D 00.
void putDword(Bytes& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

/// DotA's game cache: group, key and a value.
Bytes dotaData(std::string_view group, std::string_view key, std::uint32_t value) {
  // The order of the fields is fixed: action id 0x6B, the cache name, group and key as
  // zero-terminated texts, then the value as a dword. Group and key vary in length, so the value
  // has no fixed offset and is reached by reading the three texts before it.
  Bytes bytes{0x6B};
  putText(bytes, "dr.x");
  putText(bytes, group);
  putText(bytes, key);
  putDword(bytes, value);
  return bytes;
}

/// A value that is an object id ("I0ZF" as the map writes it).
std::uint32_t idValue(std::string_view id) {
  // The first character goes into the highest byte, so "I0ZF" becomes 0x49305A46 and putDword then
  // writes it back to front as F, Z, 0, I. The inner cast to an unsigned byte stops a character
  // above 0x7F from being sign-extended over its neighbours. The id must have at least four
  // characters, as the index is not checked.
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(id[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(id[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(id[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(id[3]));
}

// The two dwords between the action id and the text are written as zero; the tests here vary the
// text alone. Who is speaking is not part of the action but comes from the player id of the block
// around it.
Bytes triggerChat(std::string_view text) {
  Bytes bytes{0x60};
  putDword(bytes, 0);
  putDword(bytes, 0);
  putText(bytes, text);
  return bytes;
}

// The receiver is a single byte straight after the action id, with gold before lumber. The giver
// is not in the action: it is the player whose block carries it.
Bytes transfer(std::uint8_t toPlayer, std::uint32_t gold, std::uint32_t lumber) {
  Bytes bytes{0x51, toPlayer};
  putDword(bytes, gold);
  putDword(bytes, lumber);
  return bytes;
}

// Coordinates travel as the raw bits of a 32-bit float, so they are copied with memcpy; a plain
// conversion to an integer would send the rounded number instead. One zero dword closes the
// action.
Bytes ping(float x, float y) {
  Bytes bytes{0x68};
  std::uint32_t raw = 0;
  std::memcpy(&raw, &x, 4);
  putDword(bytes, raw);
  std::memcpy(&raw, &y, 4);
  putDword(bytes, raw);
  putDword(bytes, 0);
  return bytes;
}

/// One player's block of a time slot: id, length, actions.
Bytes block(std::uint8_t playerId, const Bytes& actions) {
  // Sized once and filled by index: GCC 12 at -O3 warns falsely about
  // inserting into a vector made from an initializer list.
  Bytes bytes(actions.size() + 3);
  // The length is a 16-bit number, low byte first, and counts the actions without this three-byte
  // header: 300 bytes of actions give 2C 01. More than 65535 bytes would not fit, and the upper
  // bits would be dropped.
  bytes[0] = playerId;
  bytes[1] = static_cast<std::uint8_t>(actions.size() & 0xFF);
  bytes[2] = static_cast<std::uint8_t>(actions.size() >> 8);
  std::copy(actions.begin(), actions.end(), bytes.begin() + 3);
  return bytes;
}

// ---- a DotA lobby ------------------------------------------------------------------
// Slot positions 1 and 2 are Sentinel (team 0), 6 and 7 Scourge (team 1);
// DotA numbers its players 1..5 and 7..11, so its 7 and 8 are positions 6
// and 7.
struct Seat {
  // The id a player's action blocks carry, and the index of the player in the live replay's table.
  // It is unrelated to the number DotA uses for the same player.
  std::uint8_t playerId;
  std::string name;
  // The place in the slot table, counted from 1. Statistics find their player through it once
  // DotA's number has been shifted: number 8 becomes position 7, which is Dan.
  std::int32_t position;
  std::uint8_t team;
  // In this lobby the colour equals DotA's own number, so it runs one ahead of the position on the
  // Scourge side: position 6 has colour 7.
  std::uint8_t colour;
};

// The list is built on the first call and shared from then on. Seats must stay in ascending order
// of position, because the full-load test walks them once and fills the gaps between them as it
// goes.
const std::vector<Seat>& seats() {
  static const std::vector<Seat> list = {
      {1, "Ann", 1, 0, 1}, {2, "Ben", 2, 0, 2}, {3, "Cid", 6, 1, 7}, {4, "Dan", 7, 1, 8}};
  return list;
}

/// A live replay with the lobby's players filled in as the watcher does.
std::unique_ptr<TReplay> liveReplay() {
  ReplayOptions options;
  options.actionDefinitions = &shippedActionDefinitions();
  std::unique_ptr<TReplay> replay = TReplay::createMinimalist(26, "Maps\\Download\\DotA v6.83d.w3x", options);
  for (const Seat& seat : seats()) {
    TPlayer& player = replay->players().getItem(seat.playerId);
    player.setName(seat.name);
    // A player left undefined does not count as seated: pauses from such a player make no event.
    // Clearing the flag is therefore as necessary as setting the name.
    player.FUndefined = false;
    // The position, not the player id, is what the statistics are matched against. Cid has player
    // id 3 but is found through position 6.
    player.BanlistPlayerId = seat.position;
    player.Team = seat.team;
    player.Fcolor = seat.colour;
  }
  return replay;
}

// Collects the events in the order they were recorded, as "player: text", or the bare text when an
// event belongs to no player. A negative type takes all events; otherwise the type must match
// exactly.
std::vector<std::string> eventTexts(const TReplay& replay, std::int32_t type = -1) {
  std::vector<std::string> texts;
  // The list is reached through a non-const accessor, hence the cast; the loop only reads from it.
  auto& events = const_cast<TReplay&>(replay).events();
  for (std::int32_t i = 0; i < events.size(); ++i) {
    const engine::TEventContainer* event = events.getItem(i);
    if (type < 0 || event->eventType == type) {
      texts.push_back((event->player != nullptr ? event->player->getName() + ": " : std::string{}) + event->eventText);
    }
  }
  return texts;
}

// GoogleTest builds a new fixture for each test, so every test starts with its own replay and no
// events. The log is shared by the whole process and has to be emptied separately; SetUp runs
// after replay_ is built, so anything logged while building it is cleared too.
class LiveFilter : public ::testing::Test {
 protected:
  void SetUp() override { clearlog(); }
  // Wraps the actions in one block of the sender and hands it over with the game time in
  // milliseconds. Several calls in one test add to the same replay, so earlier events and counters
  // remain.
  void feed(std::uint8_t playerId, const Bytes& actions, std::int32_t time) {
    const Bytes data = block(playerId, actions);
    replay_->parseaction(data, time);
  }
  TPlayer& player(std::uint8_t id) { return replay_->players().getItem(id); }
  std::unique_ptr<TReplay> replay_ = liveReplay();
};

// ---- player numbers -----------------------------------------------------------------

TEST(FixPlayerId, NumbersFromSevenOnLoseOne) {
  // DotA leaves out number 6, so numbers from 7 on move down by one and 7..11 become positions
  // 6..10. Both 6 and 7 end at 6, and 12, which stands for the neutral creeps, becomes 11.
  struct Case {
    std::int32_t in;
    std::int32_t out;
  };
  for (const Case c :
       {Case{0, 0}, Case{1, 1}, Case{5, 5}, Case{6, 6}, Case{7, 6}, Case{8, 7}, Case{11, 10}, Case{12, 11}}) {
    std::int32_t number = c.in;
    engine::FixPlayerId(number);
    EXPECT_EQ(number, c.out) << c.in;
  }
  // The text form reports whether it had a number to work on. A group name such as "Global" gives
  // false and is left untouched, which lets a caller tell player groups from named ones.
  std::string text = "8";
  EXPECT_TRUE(engine::FixPlayerId(text));
  EXPECT_EQ(text, "7");
  text = "Global";
  EXPECT_FALSE(engine::FixPlayerId(text));
  EXPECT_EQ(text, "Global");
}

TEST_F(LiveFilter, PlayerStatisticsLandOnTheSlotPosition) {
  struct Case {
    std::string group;
    std::string key;
    std::uint32_t value;
    std::uint8_t playerId;
    // A pointer to a member lets one table check a different field of the player in each row.
    std::int32_t TPlayer::*field;
    std::int32_t expected;
  };
  // The group is DotA's player number and the key selects the statistic. Group "8" is shifted to
  // position 7 and so reaches player id 4, while group "1" stays at position 1 and reaches player
  // id 1.
  const std::vector<Case> cases = {
      {"8", "1", 5, 4, &TPlayer::kills, 5},        {"8", "2", 3, 4, &TPlayer::deaths, 3},
      {"1", "3", 40, 1, &TPlayer::creepKills, 40}, {"1", "4", 7, 1, &TPlayer::denies, 7},
      {"7", "5", 9, 3, &TPlayer::assist, 9},       {"2", "6", 1200, 2, &TPlayer::gold, 1200},
      {"2", "7", 11, 2, &TPlayer::neutrals, 11},
  };
  for (const Case& c : cases) {
    // Every row is sent by player 1, so a value that lands on someone else proves that the group
    // decides the owner and the sender plays no part.
    feed(1, dotaData(c.group, c.key, c.value), 60000);
    EXPECT_EQ(player(c.playerId).*c.field, c.expected) << c.group << "/" << c.key;
  }
  EXPECT_TRUE(replay_->game().isDotaStat);

  // A key of the form "8_n" names inventory slot n, and the value is an object id kept as its four
  // characters. Such a key also marks the game as having extended statistics.
  feed(1, dotaData("1", "8_2", idValue("I0ZF")), 61000);
  EXPECT_EQ(player(1).items[2], "I0ZF");
  EXPECT_TRUE(replay_->game().isDotaExtendedStat);
  feed(1, dotaData("1", "8_9", idValue("I0ZG")), 61000);  // no such inventory slot
  EXPECT_EQ(player(1).items[2], "I0ZF");

  // Key "9" carries the hero. Group "7" is shifted to position 6, which is Cid with player id 3.
  feed(1, dotaData("7", "9", idValue("Hpal")), 62000);
  EXPECT_EQ(player(3).dotaHero, "Hpal");
  // The "id" key records the number a player has after a swap. It is stored as sent, without the
  // shift, and the colour is set one above it: value 8 gives colour 9.
  feed(1, dotaData("8", "id", 8), 62000);
  EXPECT_EQ(player(4).BanlistSwappedId, 8);
  EXPECT_EQ(player(4).Fcolor, 9);
  feed(1, dotaData("8", "id", 3), 62000);  // the first number stays
  EXPECT_EQ(player(4).BanlistSwappedId, 8);
}

TEST_F(LiveFilter, NumbersWithoutAPlayerGetAnEntryOutsideTheSlotTable) {
  // The size before the feed is also the index the new entry will have, since it is appended at
  // the end.
  const std::int32_t before = replay_->players().size();
  // The statistics are kept even though no seated player matches. The added entry holds position 5
  // and stays undefined, so it can be told apart from the real players.
  feed(1, dotaData("5", "1", 2), 60000);  // position 5 is empty
  ASSERT_EQ(replay_->players().size(), before + 1);
  const TPlayer& added = replay_->players().getItem(before);
  EXPECT_EQ(added.BanlistPlayerId, 5);
  EXPECT_TRUE(added.FUndefined);
  EXPECT_EQ(added.kills, 2);
}

// ---- events of the "Data" group ----------------------------------------------------------

TEST_F(LiveFilter, DataKeysBecomeEvents) {
  struct Case {
    std::string key;
    std::uint32_t value;
    std::uint8_t sender;
    std::string expected;  // last event, "player: text"
  };
  // The value is the number of the player who acted, and the key describes the target. In
  // "Tower012" the digits are side 0 (sentinel), level 1 (external) and lane 2 (bottom); in
  // "Rax101" they are side, lane and kind. Value 8 names Dan, a Scourge player, so the tower is
  // destroyed; value 2 names Ben of the Sentinel, so the same tower is denied. Digits outside the
  // known ranges read as "unknown". Tree and Throne carry a percentage instead, and their events
  // have no player.
  const std::vector<Case> cases = {
      {"Tower012", 8, 1, "Dan: Destroyed external sentinel bottom Tower"},
      {"Tower012", 2, 1, "Ben: Denied external sentinel bottom Tower"},
      {"Tower141", 1, 1, "Ann: Destroyed final scourge mid Tower"},
      {"Tower999", 1, 1, "Ann: Destroyed unknown unknown unknown Tower"},
      {"Rax101", 2, 1, "Ben: Destroyed scourge top ranged Barracks"},
      {"Rax000", 7, 1, "Cid: Destroyed sentinel top melee Barracks"},
      {"CK12D3N4", 1, 1, "Ann: Stats: 12 creep kills - 3 denies - 4 neutrals"},
      {"Tree", 75, 1, "World Tree at 75%"},
      {"Throne", 50, 1, "Frozen Throne at 50%"},
      {"Courier8", 1, 1, "Ann: Slayn Chicken ofDan"},
      {"GameStart", 1, 1, "Creep spawning"},
  };
  for (const Case& c : cases) {
    feed(c.sender, dotaData("Data", c.key, c.value), 95000);
    // All rows go into the same replay, so the list keeps growing and only its newest entry
    // belongs to the current row.
    const std::vector<std::string> texts = eventTexts(*replay_);
    ASSERT_FALSE(texts.empty()) << c.key;
    EXPECT_EQ(texts.back(), c.expected) << c.key;
  }
  // The event's own time is kept as the start of the creeps, here the 95000 ms that every row was
  // fed with.
  EXPECT_EQ(replay_->game().dotaGameStart, 95000);
}

TEST_F(LiveFilter, HeroKillsDeniesAndTheFirstKill) {
  // The key names the victim and the value the killer. The first kill of the game yields two
  // events, the announcement and the ordinary kill, which is why four feeds give five texts.
  feed(1, dotaData("Data", "Hero8", 1), 120000);   // Ann kills Dan
  feed(1, dotaData("Data", "Hero1", 8), 130000);   // Dan kills Ann
  feed(1, dotaData("Data", "Hero2", 1), 140000);   // Ann denies Ben
  // Killer 12 is shifted to 11, which belongs to no player, so the event has no "player: " prefix
  // and names the neutrals in its text. Victim 7 is shifted to position 6, which is Cid.
  feed(1, dotaData("Data", "Hero7", 12), 150000);  // the neutral creeps (12 -> 11)
  EXPECT_EQ(eventTexts(*replay_), (std::vector<std::string>{
                                      "Ann: First Kill: Killed Dan",
                                      "Ann: Killed Dan",
                                      "Dan: Killed Ann",
                                      "Ann: Denied Ben",
                                      // the language table folds case: "Neutrals" may read as
                                      // an earlier "neutrals"
                                      loadResString("Neutrals") + " Killed Cid",
                                  }));
}

TEST_F(LiveFilter, OnlyTheFirstWinnerCountsAndEndsTheGame) {
  // The first winner also fixes the game's length at its own time, 1800000 ms. The later,
  // contradicting message changes neither the team nor the length and adds no event.
  feed(1, dotaData("Global", "Winner", 2), 1800000);
  feed(1, dotaData("Global", "Winner", 1), 1900000);
  EXPECT_EQ(replay_->game().dotaWinnerTeam, 2);
  EXPECT_EQ(replay_->game().timeLength, 1800000);
  EXPECT_EQ(eventTexts(*replay_), std::vector<std::string>{"Scourge Won"});
}

TEST_F(LiveFilter, ModeFromTheDataKeyAndFromTheFirstPlayersChat) {
  // The mode is read from the key itself, as whatever follows "Mode"; the value sent with it is
  // zero. The stored mode has no dash here, unlike one taken from chat.
  feed(1, dotaData("Data", "Modeapso", 0), 5000);
  EXPECT_EQ(replay_->game().dotaGameMode, "apso");
  EXPECT_EQ(eventTexts(*replay_).back(), "Mode : apso");
}

TEST(LiveTriggerChat, ModeOnlyFromColourOneInTheFirstFifteenSeconds) {
  struct Case {
    std::uint8_t sender;  // Ann has colour 1
    std::int32_t time;
    std::string message;
    std::string mode;
  };
  // Each row but the first breaks one condition: Ben has colour 2, 20000 ms is past the time
  // limit, and "-xyz" is not a known mode. In the first row the mode is stored in lower case.
  const std::vector<Case> cases = {
      {1, 10000, "-APso", "-apso"},
      {2, 10000, "-apso", ""},
      {1, 20000, "-apso", ""},
      {1, 10000, "-xyz", ""},  // not a mode: cleared
  };
  for (const Case& c : cases) {
    // A new replay for each row is needed because a mode or an event left by one row would decide
    // the checks of the next.
    std::unique_ptr<TReplay> replay = liveReplay();
    const Bytes data = block(c.sender, triggerChat(c.message));
    replay->parseaction(data, c.time);
    EXPECT_EQ(replay->game().dotaGameMode, c.mode) << c.message;
    const std::vector<std::string> texts = eventTexts(*replay);
    ASSERT_FALSE(texts.empty());
    // The chat line itself is recorded first and keeps the sender's spelling, "-APso", although
    // the mode is folded to lower case.
    EXPECT_EQ(texts.front(), replay->players().getItem(c.sender).getName() + ": " + c.message);
    // A recognised mode adds a second event after the chat line; a refused one leaves the chat
    // line alone.
    EXPECT_EQ(texts.size(), c.mode.empty() ? 1U : 2U) << c.message;
  }
}

TEST_F(LiveFilter, TriggerChatSurrenderAndLag) {
  // Votes are counted per team and once per player. The second "-ff" from Ann raises nothing, and
  // Cid's "-FF" starts the Scourge's own count at 1. The surrender call may be in either case.
  feed(1, triggerChat("-ff"), 600000);
  feed(1, triggerChat("-ff"), 600100);  // voted already
  feed(3, triggerChat("-FF"), 600200);
  feed(2, triggerChat("-lag"), 600300);  // the lag call is upper case only
  // Text after the call does not matter. Ben's lower-case line just before it has no effect, so
  // exactly one lag event is expected.
  feed(2, triggerChat("-LAG please"), 600400);
  EXPECT_EQ(replay_->game().nbFFSent, 1);
  EXPECT_EQ(replay_->game().nbFFScourge, 1);
  EXPECT_TRUE(player(1).didFF);
  EXPECT_TRUE(replay_->game().isLag);
  EXPECT_TRUE(player(2).didLag);
  // Asking for general events leaves out the chat lines, which are recorded under another type.
  // The number in brackets is the count of the team at that vote.
  const std::vector<std::string> general = eventTexts(*replay_, engine::kEventGeneral);
  EXPECT_EQ(general, (std::vector<std::string>{"Ann: Forfeited (1)", "Cid: Forfeited (1)", "Ben: Lag"}));
}

TEST_F(LiveFilter, GoldTransfersWarnOnceAndAreEachReported) {
  feed(1, transfer(2, 100, 50), 300000);
  feed(1, transfer(2, 200, 0), 301000);
  EXPECT_TRUE(replay_->game().isGoldHack);
  const std::string log = getLog();
  // First and last position are equal when the warning occurs once, but also when it is missing,
  // as both searches then return npos. The next check rules that out.
  EXPECT_EQ(log.find("Gold transfer hack detected"), log.rfind("Gold transfer hack detected"));
  EXPECT_NE(log.find("Gold transfer hack detected"), std::string::npos);
  EXPECT_EQ(eventTexts(*replay_), (std::vector<std::string>{"Ann: Transferred Gold (Ben) 100 gold - 50 wood",
                                                            "Ann: Transferred Gold (Ben) 200 gold - 0 wood"}));
}

TEST_F(LiveFilter, BansNeedAKnownHero) {
  // A ban of a hero the lists do not know is dropped as a whole: neither the team's list of heroes
  // nor the events get an entry.
  feed(1, dotaData("Data", "Ban1", idValue("Zzzz")), 20000);  // not in the list
  EXPECT_TRUE(replay_->game().XlSentHeroes.empty());
  EXPECT_TRUE(eventTexts(*replay_).empty());
}

// ---- live replays --------------------------------------------------------------------

TEST(LiveReplay, PausesNeedAPlayerOfTheSlotTablePingsAreNotRecorded) {
  std::unique_ptr<TReplay> replay = liveReplay();
  replay->players().getItem(9).setName("Stranger");  // left undefined
  // Action 0x01 pauses and 0x02 resumes. The stranger sends both before Ann's pause, so the single
  // event at the end can come from Ann alone.
  replay->parseaction(block(9, Bytes{0x01}), 1000);
  EXPECT_TRUE(eventTexts(*replay).empty());
  replay->parseaction(block(9, Bytes{0x02}), 1500);
  replay->parseaction(block(1, Bytes{0x01}), 2000);
  replay->parseaction(block(1, ping(100.0F, -200.0F)), 2500);
  EXPECT_EQ(eventTexts(*replay), std::vector<std::string>{"Ann: Paused the game"});
  // A live replay turns actions into events as they arrive and does not store them, so the action
  // list stays empty.
  EXPECT_EQ(replay->actions().size(), 0);  // nothing is kept live
}

/// The action part of every time slot of a DotA game, as the live replay
/// receives it and as the replay file holds it.
struct Slot {
  // Milliseconds the slot adds to the game clock. The actions of a slot count as happening at its
  // end, after the increment is added.
  std::uint16_t increment;
  std::vector<ActionBlock> blocks;
};

// One script drives both loads, so any difference in the events comes from the way of loading. The
// mode chat sits at 250 ms, well inside its first fifteen seconds, and the winner comes last, at
// 65500 ms, because it ends the game.
std::vector<Slot> dotaGameSlots() {
  return {
      {250, {{1, triggerChat("-apso")}}},
      {250, {{1, Bytes{0x06, 's', 'a', 'v', 'e', 0}}}},
      {60000, {{1, dotaData("Data", "GameStart", 1)}}},
      {1000, {{2, dotaData("Data", "Hero8", 1)}, {3, dotaData("Data", "Tower012", 8)}}},
      {1000, {{3, Bytes{0x01}}}},
      {1000, {{3, Bytes{0x02}}}},
      {1000, {{4, dotaData("Data", "CK12D3N4", 8)}, {1, transfer(2, 10, 20)}}},
      {1000, {{1, dotaData("Global", "Winner", 1)}}},
  };
}

TEST(LiveReplay, SameActionEventsAsTheFullLoadOfTheGame) {
  // The full load.
  ReplayBuilder builder;
  builder.host(1, "Ann")
      .mapPath("Maps\\Download\\qcloud_20033010.w3x")
      .player(2, "Ben")
      .player(3, "Cid")
      .player(4, "Dan");
  std::uint8_t position = 1;
  for (const Seat& seat : seats()) {
    // A player's position follows from the order of the slot records, so the empty places have to
    // be written as well. Between Ben at 2 and Cid at 6 this adds records 3, 4 and 5; without them
    // Cid would land on position 3 and DotA's number 8 would not find Dan.
    while (position < seat.position) {
      builder.slot({.playerId = 0, .status = 1, .team = seat.team, .colour = position});
      ++position;
    }
    builder.slot({.playerId = seat.playerId, .team = seat.team, .colour = seat.colour, .raceFlags = 0x48});
    ++position;
  }
  builder.startBlocks();
  for (const Slot& slot : dotaGameSlots()) {
    builder.timeSlot(slot.increment, slot.blocks);
  }
  const std::filesystem::path path = perTestReplayPath("tessa_live");
  builder.save(path);
  ReplayOptions options;
  options.actionDefinitions = &shippedActionDefinitions();
  std::unique_ptr<TReplay> full = TReplay::load(path.string(), options);
  EXPECT_TRUE(full->game().isDota);  // from its statistics stream, not its name

  // The live replay, fed slot by slot with the game time at the slot's end.
  std::unique_ptr<TReplay> live = liveReplay();
  std::int32_t clock = 0;
  for (const Slot& slot : dotaGameSlots()) {
    clock += slot.increment;
    // All blocks of a slot are joined and passed in one call, so the live parser must step from
    // block to block by the length in each header.
    Bytes data;
    for (const ActionBlock& b : slot.blocks) {
      const Bytes one = block(b.playerId, b.actions);
      data.insert(data.end(), one.begin(), one.end());
    }
    live->parseaction(data, clock);
  }

  // Events of the full load that do not come from actions: the game start,
  // its end and idle times.
  std::vector<std::string> fromActions;
  // The same "player: text" form as in eventTexts, built here by hand because some events have to
  // be skipped.
  for (std::int32_t i = 0; i < full->events().size(); ++i) {
    const engine::TEventContainer* event = full->events().getItem(i);
    if (event->eventText == "Game starting" || event->eventText == "Game terminated" ||
        event->eventType == engine::kEventAfk) {
      continue;
    }
    fromActions.push_back((event->player != nullptr ? event->player->getName() + ": " : std::string{}) +
                          event->eventText);
  }
  // A live replay sees no time slots, so it cannot tell how long a pause
  // lasted; the rest is the same.
  std::vector<std::string> liveTexts = eventTexts(*live);
  // Both lists are cut right after "after", so an unpause still has to appear at the same place in
  // each, and just its duration is ignored.
  for (std::vector<std::string>* texts : {&liveTexts, &fromActions}) {
    for (std::string& text : *texts) {
      if (const auto at = text.find("Unpaused the game after"); at != std::string::npos) {
        text.erase(at + std::string_view("Unpaused the game after").size());
      }
    }
  }
  EXPECT_EQ(liveTexts, fromActions);
  EXPECT_EQ(live->game().dotaWinnerTeam, 1);
  EXPECT_EQ(full->game().dotaWinnerTeam, 1);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace tessa::test

namespace tessa::test {
namespace {

// ---- what players did, on a full load ------------------------------------------------------

Bytes order(std::uint8_t id, std::uint32_t orderId, const std::vector<std::uint32_t>& rest) {
  // The action id is followed by two fixed bytes, the order id and then as many dwords as the
  // caller gives. The caller must match the layout of the id: 0x10 gets two, 0x12 adds a position
  // and a target pair, and 0x13 adds an item pair after those.
  Bytes bytes{id, 0x40, 0x00};
  putDword(bytes, orderId);
  for (const std::uint32_t value : rest) {
    putDword(bytes, value);
  }
  return bytes;
}

// An object is identified by two dwords. The tests give both the same value, as in the orders, so
// one number is enough to name an object.
Bytes subgroup(std::string_view type, std::uint32_t object) {
  Bytes bytes{0x19};
  putDword(bytes, idValue(type));
  putDword(bytes, object);
  putDword(bytes, object);
  return bytes;
}

// All bits set stands for no object. In a target pair it means that the order points at the
// ground.
constexpr std::uint32_t kNone = 0xFFFFFFFFU;
// The low half of an order id is what the item list knows it by: 0x000D000F is found under "$000F"
// and 0x000D0021 under "$0021".
constexpr std::uint32_t kAttack = 0x000D000FU;
constexpr std::uint32_t kDropItem = 0x000D0021U;
// A power of two is exact as a float, so the coordinates come back as plain "512" and "-512" with
// no rounding to allow for.
constexpr float kX = 512.0F;

std::uint32_t floatBits(float value) {
  std::uint32_t raw = 0;
  std::memcpy(&raw, &value, 4);
  return raw;
}

// Each test gets its own folder holding a small item list for the map "Results", and can run
// Alice's actions through a saved file or a live replay. The handler is a member, so it outlives
// the replays that the tests hold as local variables.
class PlayerResults : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = perTestReplayPath("tessa_lists");
    std::filesystem::create_directories(folder_);
    engine::kb::TItemDetectorList list;
    // The type given here decides which of a player's result lists an order for that id goes to.
    // The entry is handed over to the list, which owns it afterwards.
    const auto add = [&list](std::string_view id, std::int32_t type, std::string_view name) {
      auto entry = std::make_unique<engine::kb::TItemDetector>(id, type);
      entry->Name = std::string(name);
      entry->art = "ReplaceableTextures\\CommandButtons\\BTN" + std::string(name) + ".blp";
      list.setItemByID(id, std::move(entry));
    };
    add("$000F", engine::kb::kTypeOrder, "attack");
    add("$0021", engine::kb::kTypeOrder, "dropitem");
    add("ngme", engine::kb::kTypeStructure, "Goblin Merchant");
    add("hpea", engine::kb::kTypeUnit, "Peasant");
    add("Rhme", engine::kb::kTypeUpgrade, "Iron Forged Swords");
    add("ckng", engine::kb::kTypeItem, "Crown of Kings");
    add("AHbz", engine::kb::kTypeSkill, "Blizzard");
    add("Hpal", engine::kb::kTypeHero, "Paladin");
    add("Hamg", engine::kb::kTypeHero, "Archmage");
    // The list is tied to the map by name: the replays are made with a path ending in Results.w3x,
    // and the list is saved as Results.xml in the handler's folder.
    list.commonMapName = "Results.w3x";
    list.writeXMLFile((folder_ / "Results.xml").string());
    handler_.setFolder(folder_.string() + "/");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Every action gets a time slot of its own, 100 ms long, so the order in the vector is the order
  // in the game. The file is written anew on each call, and it goes away with the folder in
  // TearDown.
  std::unique_ptr<TReplay> load(const std::vector<Bytes>& aliceActions) {
    ReplayBuilder builder;
    builder.host(1, "Alice").mapPath("Maps\\Download\\Results.w3x").player(2, "Bob");
    builder.slot({.playerId = 1, .team = 0, .colour = 0}).slot({.playerId = 2, .team = 1, .colour = 1});
    builder.startBlocks();
    for (const Bytes& action : aliceActions) {
      builder.timeSlot(100, {{1, action}});
    }
    const std::filesystem::path path = folder_ / "game.w3g";
    builder.save(path);
    ReplayOptions options;
    options.actionDefinitions = &shippedActionDefinitions();
    options.itemLists = &handler_;
    return TReplay::load(path.string(), options);
  }

  /// The same actions of Alice handed to a live replay, one action a block.
  std::unique_ptr<TReplay> live(const std::vector<Bytes>& aliceActions) {
    ReplayOptions options;
    options.actionDefinitions = &shippedActionDefinitions();
    options.itemLists = &handler_;
    std::unique_ptr<TReplay> replay = TReplay::createMinimalist(26, "Maps\\Download\\Results.w3x", options);
    TPlayer& alice = replay->players().getItem(1);
    alice.setName("Alice");
    alice.FUndefined = false;
    alice.BanlistPlayerId = 1;
    std::int32_t clock = 0;
    for (const Bytes& action : aliceActions) {
      // Advancing before the call gives each action the time at the end of its slot, the same
      // clock that load produces.
      clock += 100;
      replay->parseaction(block(1, action), clock);
    }
    return replay;
  }

  std::filesystem::path folder_;
  engine::kb::TItemDetectorListHandler handler_;
};

TEST_F(PlayerResults, OrdersFillTheListsOfTheirKind) {
  // The fixture does not clear the log itself, and the checks below count how often a message
  // appears in it.
  clearlog();
  std::unique_ptr<TReplay> replay = load({
      order(0x10, idValue("hpea"), {kNone, kNone}),
      order(0x10, idValue("Rhme"), {kNone, kNone}),
      order(0x10, idValue("ckng"), {kNone, kNone}),
      order(0x10, idValue("AHbz"), {kNone, kNone}),
      order(0x10, idValue("Xzzz"), {kNone, kNone}),
      order(0x10, idValue("Xzzz"), {kNone, kNone}),
  });
  const TPlayer& alice = replay->players().getItem(1);
  const auto names = [](const engine::TResultList& list) {
    std::vector<std::string> out;
    for (const auto& [name, result] : list) {
      out.push_back(name);
    }
    return out;
  };
  EXPECT_EQ(names(alice.unitList), std::vector<std::string>{"Peasant"});
  EXPECT_EQ(names(alice.UpgradeList), std::vector<std::string>{"Iron Forged Swords"});
  EXPECT_EQ(names(alice.itemList), std::vector<std::string>{"Crown of Kings"});
  EXPECT_EQ(names(alice.unknownList), std::vector<std::string>{"Xzzz"});  // once
  // front() on an empty list is undefined, so the test has to stop here if no skill was recorded.
  ASSERT_FALSE(alice.skillList.empty());
  EXPECT_EQ(alice.skillList.front().first, "Blizzard");
  EXPECT_EQ(replay->globalSkillList().size(), 1U);
  const std::string log = getLog();
  EXPECT_NE(log.find("Unknown ID (Object, Hero or Skill): Xzzz\tAt time: "), std::string::npos) << log;
  // The unknown id was ordered twice, but equal first and last positions show a single log entry.
  // The check before this one has already shown that there is at least one.
  EXPECT_EQ(log.find("Unknown ID"), log.rfind("Unknown ID"));
}

// Players tab through the same subgroups again and again: every change
// still counts for hero detection, the last hero unit is the one selected
// last, and each object is recorded once, with the type it was first seen as.
TEST_F(PlayerResults, SubgroupChangesFollowTheSelectedHeroUnit) {
  struct Case {
    std::vector<Bytes> actions;
    std::string hero;
    std::string heroObject;
    std::vector<std::pair<std::string, std::string>> objects;  // object text -> type id
  };
  // Selecting a peasant does not clear the last hero: in the third case object 3 stays selected
  // although object 4 follows. In the last case the two records part ways, since the hero follows
  // the newest type, "Hpal", while the object list keeps "Hamg". Expected objects are written in
  // sorted order, to match the sort below.
  const Case cases[] = {
      {{subgroup("Hpal", 1), subgroup("Hpal", 1), subgroup("Hpal", 1)}, "Hpal", "0x00000001", {{"0x00000001", "Hpal"}}},
      {{subgroup("Hpal", 1), subgroup("Hamg", 2), subgroup("Hpal", 1)},
       "Hpal",
       "0x00000001",
       {{"0x00000001", "Hpal"}, {"0x00000002", "Hamg"}}},
      {{subgroup("Hpal", 1), subgroup("Hpal", 3), subgroup("hpea", 4), subgroup("hpea", 4)},
       "Hpal",
       "0x00000003",
       {{"0x00000001", "Hpal"}, {"0x00000003", "Hpal"}, {"0x00000004", "hpea"}}},
      // The same object seen again under another type keeps its first one.
      {{subgroup("Hamg", 5), subgroup("Hpal", 5)}, "Hpal", "0x00000005", {{"0x00000005", "Hamg"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hero + " " + c.heroObject);
    std::unique_ptr<TReplay> replay = load(c.actions);
    const engine::TPlayer& alice = replay->players().getItem(1);
    EXPECT_EQ(alice.lastSelectedHero, c.hero);
    EXPECT_EQ(alice.lastSelectedHeroIdent, c.heroObject);
    std::vector<std::pair<std::string, std::string>> objects;
    for (const auto& [text, result] : replay->itemIdList()) {
      // An object without a known type shows as "?", so a missing record fails the comparison
      // instead of crashing the test.
      objects.emplace_back(text, result->recordId != nullptr ? result->recordId->Id : std::string("?"));
    }
    std::sort(objects.begin(), objects.end());
    EXPECT_EQ(objects, c.objects);
  }
}

TEST_F(PlayerResults, ItemsMovedSoldAndAttacked) {
  const std::uint32_t shop = 0x00001111;
  const std::uint32_t sold = 0x00002222;
  const std::uint32_t dropped = 0x00003333;
  const std::uint32_t hero = 0x00004444;
  const std::uint32_t x = floatBits(kX);
  const std::uint32_t y = floatBits(-kX);
  // The order of the actions matters. The two subgroups come first so that shop and hero are known
  // by type: dropping an item on the structure counts as a sale, on the hero as a transfer. The
  // attack on the dropped object is recognised because the drop before it has marked that object
  // as an item.
  std::unique_ptr<TReplay> replay = load({
      subgroup("ngme", shop),
      subgroup("Hpal", hero),
      order(0x13, kDropItem, {kNone, kNone, x, y, shop, shop, sold, sold}),
      order(0x13, kDropItem, {kNone, kNone, x, y, hero, hero, dropped, dropped}),
      order(0x12, kAttack, {kNone, kNone, x, y, dropped, dropped}),
      order(0x12, kAttack, {kNone, kNone, x, y, hero, hero}),  // not an item: no event
      order(0x12, kAttack, {kNone, kNone, x, y, kNone, kNone}),
  });
  struct Seen {
    std::int32_t type;
    std::string text;
    std::string x;
    std::string y;
  };
  std::vector<Seen> seen;
  for (std::int32_t i = 0; i < replay->events().size(); ++i) {
    const engine::TEventContainer* event = replay->events().getItem(i);
    // Item events are picked by a range of types, which relies on the attack type lying between
    // selling and transfer. A new type put inside that range would show up here as well.
    if (event->eventType >= engine::kEventItemSelling && event->eventType <= engine::kEventItemTransfer) {
      seen.push_back({event->eventType, event->eventText, event->x, event->y});
    }
  }
  // Once the game is read the bracketed ids become the names of the objects'
  // types; an object known only as a moved item has no type but its id.
  ASSERT_EQ(seen.size(), 3U);
  EXPECT_EQ(seen[0].type, engine::kEventItemSelling);
  EXPECT_EQ(seen[0].text, "sellitem 0x00002222 to Goblin Merchant");
  EXPECT_EQ(seen[1].type, engine::kEventItemTransfer);
  EXPECT_EQ(seen[1].text, "dropitem 0x00003333 to Paladin");
  EXPECT_EQ(seen[2].type, engine::kEventItemAttacking);
  EXPECT_EQ(seen[2].text, "attack 0x00003333");
  EXPECT_EQ(seen[2].x, "512  ");  // floats are padded on the right to 5
  EXPECT_EQ(seen[2].y, "-512 ");
}

// A live game records the same objects as the full load and reports the
// same items changing hands, named as far as the objects are known when it
// happens (a live game is never finished); attacks on items are left out.
TEST_F(PlayerResults, LiveGamesKeepItemsChangingHandsButNoAttacksOnThem) {
  const std::uint32_t shop = 0x00001111;
  const std::uint32_t sold = 0x00002222;
  const std::uint32_t dropped = 0x00003333;
  const std::uint32_t hero = 0x00004444;
  const std::uint32_t x = floatBits(kX);
  const std::uint32_t y = floatBits(-kX);
  // The last drop has no target, so it is reported as going to the ground. It moves the same
  // object a second time, which adds an event but no new object.
  const std::vector<Bytes> actions = {
      subgroup("ngme", shop),
      subgroup("Hpal", hero),
      order(0x13, kDropItem, {kNone, kNone, x, y, shop, shop, sold, sold}),
      order(0x13, kDropItem, {kNone, kNone, x, y, hero, hero, dropped, dropped}),
      order(0x12, kAttack, {kNone, kNone, x, y, dropped, dropped}),
      order(0x13, kDropItem, {kNone, kNone, x, y, kNone, kNone, dropped, dropped}),  // to the ground
  };
  std::unique_ptr<TReplay> full = load(actions);
  std::unique_ptr<TReplay> replay = live(actions);
  const auto objects = [](const TReplay& r) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [text, result] : r.itemIdList()) {
      out.emplace_back(text, result->recordId != nullptr ? result->recordId->Id : std::string("?"));
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(objects(*replay), objects(*full));
  // Four objects for six actions: the shop, the hero, the sold item and the dropped one. Without
  // this count, two equally empty lists would pass the check above.
  EXPECT_EQ(objects(*replay).size(), 4U);

  struct Seen {
    std::int32_t type;
    std::string player;
    std::string text;
    std::string x;
    std::string y;
    // The defaulted comparison covers every field, so whole vectors can be compared and the order
    // of the events is checked too.
    bool operator==(const Seen&) const = default;
  };
  const auto itemEvents = [](TReplay& r) {
    std::vector<Seen> out;
    for (std::int32_t i = 0; i < r.events().size(); ++i) {
      const engine::TEventContainer* event = r.events().getItem(i);
      if (event->eventType >= engine::kEventItemSelling && event->eventType <= engine::kEventItemTransfer) {
        out.push_back({event->eventType, event->player != nullptr ? event->player->getName() : std::string("?"),
                       event->eventText, event->x, event->y});
      }
    }
    return out;
  };
  // The live texts can already name the shop and the hero, because both subgroups came before the
  // drops.
  const std::vector<Seen> expected = {
      {engine::kEventItemSelling, "Alice", "sellitem 0x00002222 to Goblin Merchant", "512  ", "-512 "},
      {engine::kEventItemTransfer, "Alice", "dropitem 0x00003333 to Paladin", "512  ", "-512 "},
      {engine::kEventItemTransfer, "Alice", "dropitem 0x00003333 to ground", "512  ", "-512 "},
  };
  EXPECT_EQ(itemEvents(*replay), expected);
  std::vector<Seen> fromFile = itemEvents(*full);
  // Attacks are removed from the full load alone. The live list was compared unfiltered, which is
  // what proves that a live game reports none.
  std::erase_if(fromFile, [](const Seen& seen) { return seen.type == engine::kEventItemAttacking; });
  EXPECT_EQ(fromFile, expected) << "the same as the full load, but for the attack";
}

}  // namespace
}  // namespace tessa::test

namespace tessa::test {
namespace {

// The direct read of dword parameters agrees with the general walk, also
// inside a repeated block and past the end of the action.
TEST(DwordParameter, AgreesWithTheParameterTextsInsideRepeatedBlocks) {
  // Two units of two dwords each, all four different, so a value read from the wrong place in the
  // repeated block cannot pass by chance.
  const std::array<std::array<std::uint32_t, 2>, 2> units{{{0x00003B5B, 0x00003B61}, {0x00003B71, 0x00003B77}}};
  const Bytes select = selectAction(1, units);
  auto& definitions = shippedActionDefinitions();
  // The version has to be chosen before the action is cut, because the definitions decide which
  // layout the bytes are read with.
  definitions.selectVersion(260);
  std::span<const std::uint8_t> rest(select);
  const engine::CutAction cut = engine::cutAction(rest, 0, definitions);
  auto action = engine::TAction::createAction(
      0, std::string_view(reinterpret_cast<const char*>(cut.bytes.data()), cut.bytes.size()), nullptr);
  // The action is built directly from its bytes rather than by a replay, so the detector that
  // describes its parameters is attached by hand.
  action->actionDetector = const_cast<engine::TactionDetector*>(cut.detector);
  struct Case {
    std::int32_t pos;
    std::optional<std::uint32_t> value;
  };
  // Positions 1 to 3 hold no dword and give no value. Positions 4 to 7 run through the repeated
  // block unit by unit, so 6 is the first dword of the second unit, and 8 lies past the end.
  for (const Case c : {Case{1, std::nullopt}, Case{2, std::nullopt}, Case{3, std::nullopt}, Case{4, 0x00003B5B},
                       Case{5, 0x00003B61}, Case{6, 0x00003B71}, Case{7, 0x00003B77}, Case{8, std::nullopt}}) {
    EXPECT_EQ(action->dwordParameter(c.pos), c.value) << c.pos;
  }
}

}  // namespace
}  // namespace tessa::test

namespace tessa::test {
namespace {

TEST_F(LiveFilter, ZeroValuesAreNoHeroAndAnEmptyInventorySlot) {
  feed(1, dotaData("1", "8_0", idValue("I0ZF")), 60000);
  // A zero replaces the item in the slot and is kept as the text "0x00000000", since its bytes are
  // no readable id. The old "I0ZF" must not remain.
  feed(1, dotaData("1", "8_0", 0), 61000);
  EXPECT_EQ(player(1).items[0], "0x00000000");
  feed(1, dotaData("1", "9", 0), 62000);
  EXPECT_EQ(player(1).dotaHero, "");
  feed(1, dotaData("1", "9", idValue("Hpal")), 63000);
  // For the hero a zero is ignored instead of stored: it leaves the field empty when no hero was
  // known, and does not wipe out "Hpal" afterwards.
  feed(1, dotaData("1", "9", 0), 64000);
  EXPECT_EQ(player(1).dotaHero, "Hpal");
}

}  // namespace
}  // namespace tessa::test
