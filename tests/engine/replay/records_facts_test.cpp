// The game and player records, chat lines and leaves the engine reads from
// the shared real replays, held against the facts an independent reader
// recorded about the same files. Every replay with the classic block
// headers (builds below 6089) that has facts is checked field by field;
// a mismatch names the file, the field, the expected and the actual value.
//
// Where our rules differ on purpose from those facts, the expected value is
// derived from the fact by that rule, in the open:
// - computer and empty slots carry player id 0 in the facts; we give them
//   ids above every human id, in slot order;
// - race texts come from our race table (in a DotA game, known by its map's
//   name, DotA or Beta, or by its statistics stream where a platform renamed
//   the map, the night elf and undead flags read "Sentinel" and "Scourge");
// - our game clock leaves paused time slots out, the facts count them;
// - a chat line sent during a pause carries the paused time in front;
// - chat modes are our texts ("All   ", "Allies", "Observers", a player's
//   name for a private message).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/actions/w3g_action.h"
#include "engine/replay/w3g_events.h"
#include "engine/replay/w3g_replay.h"
#include "foundation/log.h"
#include "support/facts.h"
#include "support/replay_builder.h"
#include "support/shared_data.h"

namespace tessa::test {
namespace {

using engine::ReplayOptions;
using engine::TPlayer;
using engine::TReplay;

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// ---- which replays ------------------------------------------------------------------

/// The facts lines this suite checks: classic block headers, whether the
/// classic replay is the file itself or carried in a "GRBN" container.
std::vector<std::string> checkedFiles() {
  std::vector<std::string> files;
  for (const ReplayFacts& f : sharedFacts().replays) {
    const ReplaySource* source = findReplay(f.file);
    if (source != nullptr) {
      files.push_back(f.file);
    }
  }
  return files;
}

TEST(SharedFacts, FileReadsWholeAndNamesListedReplays) {
  TESSA_REQUIRE_SHARED_REPLAYS();
  const FactsFile& facts = sharedFacts();
  EXPECT_EQ(facts.error, "");
  EXPECT_GT(facts.replays.size(), 100U);
  for (const ReplayFacts& f : facts.replays) {
    EXPECT_NE(findReplay(f.file), nullptr) << f.file << " has facts but is not in the replay list";
  }
  EXPECT_GT(checkedFiles().size(), 80U);
}

// A file in the newest container ("GRBN") is read through the classic
// replay it carries: its game and players are those of the facts.
TEST(SharedFacts, NewestContainerIsReadThroughTheReplayItCarries) {
  TESSA_REQUIRE_SHARED_REPLAYS();
  std::int32_t checked = 0;
  for (const ReplayFacts& f : sharedFacts().replays) {
    const ReplaySource* source = findReplay(f.file);
    if (source == nullptr || !source->isGrbn()) {
      continue;
    }
    SCOPED_TRACE(f.file);
    clearlog();
    const std::unique_ptr<TReplay> replay = TReplay::load(f.path().string(), ReplayOptions{});
    EXPECT_EQ(getLog().find("The file loaded has not a correct replay header."), std::string::npos);
    clearlog();
    const engine::TGame& g = replay->game();
    ASSERT_TRUE(g.IsReplayOk());
    EXPECT_EQ(g.name, f.game_name);
    EXPECT_EQ(g.map, f.map_path);
    EXPECT_EQ(g.host, f.host);
    EXPECT_EQ(g.timeLength, f.length_ms);
    ASSERT_EQ(g.HumanPlayerCount, static_cast<std::int32_t>(f.players.size()));
    for (const FactPlayer& p : f.players) {
      ASSERT_LT(p.id, replay->players().size());
      EXPECT_EQ(replay->players().getItem(static_cast<std::int32_t>(p.id)).FName, p.name) << "player " << p.id;
    }
    ++checked;
  }
  // The shared replays hold one such file with facts.
  EXPECT_GT(checked, 0);
}

// ---- rules applied to the facts -----------------------------------------------------

std::string upper(std::string_view text) {
  std::string u(text);
  std::transform(u.begin(), u.end(), u.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return u;
}

/// DotA by its map's name, or (the shared DotA set, whose platform renames
/// map files) by the statistics stream the engine finds in it.
bool dotaGame(const ReplayFacts& f);

bool dotaMapName(std::string_view map) {
  const std::string u = upper(map);
  return u.find("DOTA") != std::string::npos || u.find("BETA") != std::string::npos;
}

bool dotaGame(const ReplayFacts& f) { return dotaMapName(f.map_path) || f.file.starts_with("zhangbo2008__"); }

std::string expectedRace(std::int64_t flags, bool dota) {
  switch (flags) {
    case 1:
    case 65:
      return "Human";
    case 2:
    case 66:
      return "Orc";
    case 4:
    case 68:
      return dota ? "Sentinel" : "NightElf";
    case 8:
    case 72:
      return dota ? "Scourge" : "Undead";
    case 32:
    case 96:
      return "Random";
    default:
      return std::string(1, '\0');
  }
}

std::string expectedAi(std::int64_t level) {
  switch (level) {
    case 0:
      return "Easy";
    case 1:
      return "Normal";
    case 2:
      return "Insane";
    default:
      return "";
  }
}

std::string expectedVisibility(const FactSettings& s) {
  if (s.hideTerrain) {
    return "Hide Terrain";
  }
  if (s.mapExplored) {
    return "Map Explored";
  }
  if (s.alwaysVisible) {
    return "Always Visible";
  }
  return "Default";
}

std::string expectedObservers(const FactSettings& s) {
  if (s.referees) {
    return "Referees";
  }
  if (s.observerMode == "FULL") {
    return "Full Observers";
  }
  if (s.observerMode == "NONE") {
    return "No Observers";
  }
  return "Observers on Defeat";
}

/// The player id each slot gets: the fact's id for humans; computer and
/// empty slots (0 in the facts) get the next id above every player record,
/// in slot order, the count moving on past any slot id it meets.
std::vector<std::int64_t> expectedSlotIds(const ReplayFacts& f) {
  std::int64_t next = 0;
  for (const FactPlayer& p : f.players) {
    next = std::max(next, p.id);
  }
  ++next;
  std::vector<std::int64_t> ids;
  for (const FactSlot& s : f.slots) {
    std::int64_t id = s.player_id;
    if (id >= next) {
      ++next;
    }
    if (id == 0) {
      id = next++;
    }
    ids.push_back(id);
  }
  return ids;
}

/// A name as the engine keeps it: valid UTF-8 unchanged. The facts show an
/// invalid sequence as U+FFFD; we keep its bytes as single-byte characters,
/// so such a fact only fixes the text around it.
::testing::AssertionResult sameText(std::string_view field, const std::string& expected, const std::string& actual);

/// A player's name: the fact's, or, where the record cut the name at 15
/// bytes and the game's platform data hold it whole, the whole account
/// name, which we show on purpose (that reader shows the record's bytes).
::testing::AssertionResult sameName(const std::string& expected, const TPlayer& player) {
  if (!player.accountName.empty() && player.FName == player.accountName && player.rawName.size() == 15 &&
      player.accountName.size() > player.rawName.size()) {
    return sameText("name (as the record cut it)", expected, player.rawName);
  }
  return sameText("name", expected, player.FName);
}

::testing::AssertionResult sameText(std::string_view field, const std::string& expected, const std::string& actual) {
  if (expected.find(kReplacementCharacter) == std::string::npos) {
    if (expected == actual) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << field << ": expected \"" << expected << "\", actual \"" << actual << "\"";
  }
  // Every piece between replacement characters, in order, with at least one
  // byte between them.
  std::size_t at = 0;
  std::size_t from = 0;
  bool first = true;
  for (;;) {
    const std::size_t mark = expected.find(kReplacementCharacter, from);
    const std::string piece = expected.substr(from, mark == std::string::npos ? std::string::npos : mark - from);
    const std::size_t found = first ? (actual.starts_with(piece) ? 0 : std::string::npos) : actual.find(piece, at + 1);
    if (found == std::string::npos) {
      return ::testing::AssertionFailure()
             << field << ": expected the raw bytes around \"" << expected << "\", actual \"" << actual << "\"";
    }
    at = found + piece.size();
    first = false;
    if (mark == std::string::npos) {
      break;
    }
    from = mark + kReplacementCharacter.size();
  }
  return ::testing::AssertionSuccess();
}

// ---- the engine's side --------------------------------------------------------------

std::unique_ptr<TReplay> loadReplay(const ReplayFacts& f) {
  clearlog();
  std::unique_ptr<TReplay> replay = TReplay::load(f.path().string(), ReplayOptions{});
  clearlog();
  return replay;
}

/// The first player whose slot position is `slot`, or none.
TPlayer* playerInSlot(TReplay& replay, std::int64_t slot) {
  for (std::int32_t i = 0; i < replay.players().size(); ++i) {
    TPlayer& p = replay.players().getItem(i);
    if (p.BanlistPlayerId == slot) {
      return &p;
    }
  }
  return nullptr;
}

std::uint32_t majorVersionOf(const ReplayFacts& f) {
  const ReplaySource* source = findReplay(f.file);
  if (source != nullptr && source->major_version) {
    return *source->major_version;
  }
  // The list has no classic header fields for a "GRBN" file; the facts give
  // its version as "1.NN".
  const std::string_view v = f.game_version;
  std::uint32_t major = 0;
  if (v.starts_with("1.")) {
    for (const char c : v.substr(2)) {
      if (c < '0' || c > '9') {
        break;
      }
      major = major * 10 + static_cast<std::uint32_t>(c - '0');
    }
  }
  return major;
}

/// Game time without paused slots for a time the facts give with them: the
/// facts count the increments of every slot before a block; we leave out
/// those of slots that ran while a pause was in effect.
struct SlotClock {
  std::vector<std::int64_t> all{0};     // sum of the first k increments
  std::vector<std::int64_t> paused{0};  // the part of it paused

  explicit SlotClock(const std::vector<engine::TTimeINC>& slots) {
    for (const engine::TTimeINC& s : slots) {
      all.push_back(all.back() + s.inc);
      paused.push_back(paused.back() + (s.pause ? s.inc : 0));
    }
  }
  /// Our time for a fact time; none when no slot boundary has that time.
  [[nodiscard]] std::optional<std::int64_t> ours(std::int64_t factTime) const {
    const auto it = std::lower_bound(all.begin(), all.end(), factTime);
    if (it == all.end() || *it != factTime) {
      return std::nullopt;
    }
    return factTime - paused[static_cast<std::size_t>(it - all.begin())];
  }
};

// ---- the checks -----------------------------------------------------------------------

class FactsReplay : public ::testing::TestWithParam<std::string> {};

void checkGameRecord(TReplay& replay, const ReplayFacts& f) {
  SCOPED_TRACE("game record");
  const engine::TGame& g = replay.game();
  ASSERT_TRUE(g.IsReplayOk()) << "header not accepted";
  // Names that are not well-formed UTF-8 keep their text around the bad bytes.
  EXPECT_TRUE(sameText("game name", f.game_name, g.name));
  EXPECT_TRUE(sameText("map path", f.map_path, g.map));
  EXPECT_TRUE(sameText("host name", f.host, g.host));
  EXPECT_EQ(g.speed, f.speed) << "field: speed";
  EXPECT_TRUE(g.mapChecksumKnown) << "field: map checksum";
  EXPECT_EQ(g.mapChecksum, f.map_checksum_bytes) << "field: map checksum (expected " << f.map_checksum << ")";
  EXPECT_EQ(g.seed, static_cast<std::uint32_t>(f.random_seed)) << "field: random seed";
  EXPECT_EQ(g.StartSpots, f.start_spots) << "field: start spots";
  EXPECT_EQ(g.SlotRecord, f.slots.size()) << "field: slot count";
  EXPECT_EQ(g.HumanPlayerCount, static_cast<std::int32_t>(f.players.size())) << "field: player records";
  EXPECT_EQ(g.timeLength, f.length_ms) << "field: game length";
  EXPECT_EQ(g.visibility, expectedVisibility(f.settings)) << "field: visibility";
  if (f.file == "PBug90__w3gjs/benjiii_vs_Scars_Concealed_Hill.w3g") {
    // Its settings set only the first observer bit (0x10): observer code 1,
    // which names no observer setting by our rule; that reader calls it none.
    EXPECT_EQ(g.observers, "") << "field: observers (code 1)";
  } else {
    EXPECT_EQ(g.observers, expectedObservers(f.settings)) << "field: observers";
  }
  EXPECT_EQ(g.isLockTeams, f.settings.fixedTeams) << "field: fixed teams";
  EXPECT_EQ(g.isTeamsTogether, f.settings.teamsTogether) << "field: teams together";
  EXPECT_EQ(g.isFullSharedUnitControl, f.settings.fullSharedUnitControl) << "field: shared unit control";
  EXPECT_EQ(g.isRandomHero, f.settings.randomHero) << "field: random hero";
  EXPECT_EQ(g.isRandomRaces, f.settings.randomRaces) << "field: random races";
  EXPECT_EQ(g.isDota, dotaGame(f)) << "field: DotA map (by its name or its statistics stream)";
}

void checkPlayerRecords(TReplay& replay, const ReplayFacts& f) {
  SCOPED_TRACE("player records");
  for (const FactPlayer& p : f.players) {
    SCOPED_TRACE("player id " + std::to_string(p.id));
    ASSERT_LT(p.id, replay.players().size()) << "field: player list size";
    const TPlayer& ours = replay.players().getItem(static_cast<std::int32_t>(p.id));
    EXPECT_EQ(ours.PlayerId, p.id) << "field: player id";
    EXPECT_TRUE(sameName(p.name, ours));
  }
}

void checkSlots(TReplay& replay, const ReplayFacts& f) {
  SCOPED_TRACE("slot table");
  const std::uint32_t major = majorVersionOf(f);
  const bool dota = dotaGame(f);
  const std::vector<std::int64_t> ids = expectedSlotIds(f);
  std::int32_t withSlot = 0;
  for (std::int32_t i = 0; i < replay.players().size(); ++i) {
    withSlot += replay.players().getItem(i).BanlistPlayerId != 0 ? 1 : 0;
  }
  EXPECT_EQ(withSlot, static_cast<std::int32_t>(f.slots.size())) << "field: players with a slot";

  for (std::size_t i = 0; i < f.slots.size(); ++i) {
    const FactSlot& s = f.slots[i];
    SCOPED_TRACE("slot " + std::to_string(s.slot));
    const TPlayer* p = playerInSlot(replay, s.slot);
    ASSERT_NE(p, nullptr) << "no player has this slot";
    EXPECT_FALSE(p->FUndefined) << "field: undefined";
    EXPECT_EQ(p->Team, s.team) << "field: team";
    EXPECT_EQ(p->Fcolor, s.colour) << "field: colour";
    EXPECT_EQ(p->Slot_status, s.status) << "field: slot status";
    EXPECT_EQ(p->Computer, s.computer) << "field: computer";
    if (s.player_id != 0) {
      EXPECT_EQ(p->PlayerId, s.player_id) << "field: player id";
      EXPECT_TRUE(sameName(s.name, *p));
    } else {
      // The facts give 0; we number computer and empty slots on from the
      // highest human id, in slot order.
      EXPECT_EQ(p->PlayerId, ids[i]) << "field: player id of a computer or empty slot (the facts give 0)";
      EXPECT_EQ(p->FName, "") << "field: name of a computer or empty slot";
    }
    EXPECT_EQ(p->Race, expectedRace(s.race_flags, dota))
        << "field: race (flags " << s.race_flags << (dota ? ", DotA map" : "") << ")";
    if (major >= 3) {
      EXPECT_EQ(p->AIStrength, expectedAi(s.ai_strength)) << "field: AI strength (" << s.ai_strength << ")";
    } else {
      EXPECT_EQ(p->AIStrength, "") << "field: AI strength (not in this version)";
    }
    if (major >= 7) {
      EXPECT_EQ(p->handicap, std::to_string(s.handicap)) << "field: handicap";
    } else {
      EXPECT_EQ(p->handicap, "") << "field: handicap (not in this version)";
    }
  }
}

std::string expectedChatMode(const std::string& factMode) {
  if (factMode == "All") {
    return "All   ";
  }
  if (factMode == "Team") {
    return "Allies";
  }
  if (factMode == "Obervers" || factMode == "Observers") {
    return "Observers";
  }
  return {};  // a private message: the target's name
}

/// "[MM:SS]  " in front of a message sent during a pause.
const std::regex& pausePrefix() {
  static const std::regex prefix(R"(^\[[0-9]+:[0-9]{2}\]  )");
  return prefix;
}

void checkChat(TReplay& replay, const ReplayFacts& f, std::int32_t& pausedLines, std::int32_t& shiftedTimes) {
  SCOPED_TRACE("chat");
  const SlotClock clock(replay.timeIncList());
  const std::vector<engine::TAction*>& chats = replay.chats().items();
  ASSERT_EQ(chats.size(), f.chat.size()) << "field: number of chat messages";
  for (std::size_t i = 0; i < chats.size(); ++i) {
    const FactChat& fact = f.chat[i];
    const engine::TAction& ours = *chats[i];
    SCOPED_TRACE("chat message " + std::to_string(i) + " \"" + fact.message + "\"");
    ASSERT_NE(ours.player, nullptr) << "field: player";
    EXPECT_EQ(ours.player->PlayerId, fact.player_id) << "field: player";
    std::string text(ours.actionDef());
    std::smatch prefix;
    if (std::regex_search(text, prefix, pausePrefix())) {
      ++pausedLines;
      text = prefix.suffix();
    }
    EXPECT_TRUE(sameText("message", fact.message, text));
    const std::string mode = expectedChatMode(fact.mode);
    if (!mode.empty()) {
      EXPECT_EQ(ours.mode(), mode) << "field: mode (fact " << fact.mode << ")";
    } else {
      for (const char* fixed : {"All   ", "Allies", "Observers"}) {
        EXPECT_NE(ours.mode(), fixed) << "field: mode (fact " << fact.mode << ")";
      }
    }
    const std::optional<std::int64_t> expected = clock.ours(fact.time_ms);
    ASSERT_TRUE(expected.has_value()) << "field: time: " << fact.time_ms << " is not the end of a time slot";
    EXPECT_EQ(ours.time, *expected) << "field: time (fact " << fact.time_ms << " with paused slots)";
    shiftedTimes += *expected != fact.time_ms ? 1 : 0;
  }
}

void checkLeaves(TReplay& replay, const ReplayFacts& f, std::int32_t& shiftedTimes) {
  SCOPED_TRACE("leaves");
  const SlotClock clock(replay.timeIncList());
  // Every leave block of a player who has a slot makes one event, in order.
  std::vector<const engine::TEventContainer*> events;
  for (std::int32_t i = 0; i < replay.events().size(); ++i) {
    const engine::TEventContainer* e = replay.events().getItem(i);
    if (e->eventType == engine::kEventDisconnect || e->eventType == engine::kEventLeave) {
      events.push_back(e);
    }
  }
  // Events of players never seen in the slot table are not recorded.
  std::vector<const FactLeave*> slotted;
  for (const FactLeave& l : f.leaves) {
    const bool hasSlot =
        std::any_of(f.slots.begin(), f.slots.end(), [&l](const FactSlot& s) { return s.player_id == l.player_id; });
    if (hasSlot) {
      slotted.push_back(&l);
    }
  }
  ASSERT_EQ(events.size(), slotted.size()) << "field: number of leave events";
  for (std::size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE("leave event " + std::to_string(i));
    ASSERT_NE(events[i]->player, nullptr);
    EXPECT_EQ(events[i]->player->PlayerId, slotted[i]->player_id) << "field: player";
    EXPECT_EQ(events[i]->eventType, slotted[i]->result == 1 ? engine::kEventDisconnect : engine::kEventLeave)
        << "field: event type (result " << slotted[i]->result << ")";
  }

  for (std::size_t i = 0; i < f.leaves.size(); ++i) {
    const FactLeave& l = f.leaves[i];
    SCOPED_TRACE("leave " + std::to_string(i + 1) + " of player " + std::to_string(l.player_id));
    const bool lastOfPlayer = std::none_of(f.leaves.begin() + static_cast<std::ptrdiff_t>(i) + 1, f.leaves.end(),
                                           [&l](const FactLeave& later) { return later.player_id == l.player_id; });
    if (!lastOfPlayer) {
      continue;  // a later leave block of the same player overwrites these fields
    }
    const TPlayer& p = replay.players().getItem(static_cast<std::int32_t>(l.player_id));
    EXPECT_EQ(p.LeavingOrder, static_cast<std::int32_t>(i + 1)) << "field: leaving order";
    EXPECT_EQ(p.LeavingReason, static_cast<std::uint32_t>(l.reason)) << "field: reason";
    EXPECT_EQ(p.LeavingResult, static_cast<std::uint32_t>(l.result)) << "field: result";
    const std::optional<std::int64_t> expected = clock.ours(l.slot_time_ms);
    ASSERT_TRUE(expected.has_value()) << "field: time: " << l.slot_time_ms << " is not the end of a time slot";
    EXPECT_EQ(p.LeavingTime, *expected) << "field: leaving time (fact " << l.slot_time_ms << " with paused slots)";
    shiftedTimes += *expected != l.slot_time_ms ? 1 : 0;
  }

  // The player whose leave block is the last of all player records saved
  // the replay.
  const auto humans = static_cast<std::size_t>(replay.game().HumanPlayerCount);
  if (humans > 0 && f.leaves.size() >= humans) {
    EXPECT_EQ(replay.game().saver_id, f.leaves[humans - 1].player_id) << "field: saver id";
  }
}

TEST_P(FactsReplay, AgreesWithTheFacts) {
  TESSA_REQUIRE_SHARED_REPLAYS();
  const ReplayFacts* f = findFacts(GetParam());
  ASSERT_NE(f, nullptr);
  SCOPED_TRACE(f->file);
  std::unique_ptr<TReplay> replay;
  try {
    replay = loadReplay(*f);
  } catch (const std::exception& e) {
    FAIL() << "load failed: " << e.what();
  }
  checkGameRecord(*replay, *f);
  checkPlayerRecords(*replay, *f);
  checkSlots(*replay, *f);
  std::int32_t pausedLines = 0;
  std::int32_t shiftedTimes = 0;
  checkChat(*replay, *f, pausedLines, shiftedTimes);
  checkLeaves(*replay, *f, shiftedTimes);
  RecordProperty("chat_lines_sent_in_a_pause", pausedLines);
  RecordProperty("times_shifted_by_pauses", shiftedTimes);
}

INSTANTIATE_TEST_SUITE_P(Shared, FactsReplay, ::testing::ValuesIn(checkedFiles()),
                         [](const ::testing::TestParamInfo<std::string>& p) {
                           return std::to_string(p.index) + "_" + testNameFor(p.param);
                         });
// Without the shared folder there are no facts; SharedFacts reports the skip.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FactsReplay);

// ---- rules shown on the real data as a whole -------------------------------------------

// The facts list computer and empty slots with player id 0; in our model
// they get ids above every human id, in slot order, so that every slot has
// a player entry of its own.
TEST(FactsSlotIds, ComputerAndEmptySlotsGetIdsAboveEveryHumanId) {
  TESSA_REQUIRE_SHARED_REPLAYS();
  std::int32_t computers = 0;
  std::int32_t empty = 0;
  for (const std::string& file : checkedFiles()) {
    const ReplayFacts& f = *findFacts(file);
    SCOPED_TRACE(f.file);
    const std::unique_ptr<TReplay> replay = loadReplay(f);
    std::int64_t highestHuman = 0;
    for (const FactPlayer& p : f.players) {
      highestHuman = std::max(highestHuman, p.id);
    }
    std::int64_t previous = highestHuman;
    for (const FactSlot& s : f.slots) {
      if (s.player_id != 0) {
        continue;
      }
      const TPlayer* p = playerInSlot(*replay, s.slot);
      ASSERT_NE(p, nullptr) << "slot " << s.slot;
      EXPECT_GT(p->PlayerId, previous) << "slot " << s.slot << ": ids rise in slot order above the human ids";
      previous = p->PlayerId;
      (s.computer != 0 ? computers : empty) += 1;
    }
  }
  // The shared replays hold both kinds.
  EXPECT_GT(computers, 0);
  EXPECT_GT(empty, 0);
}

// Names that are not valid UTF-8 keep their text: in this replay the host's
// name is cut inside a two-byte sequence, which the facts show as U+FFFD and
// we keep as the single-byte character of its lone lead byte 0xD0 (U+00D0).
TEST(FactsNames, InvalidUtf8NameKeepsItsText) {
  TESSA_REQUIRE_SHARED_REPLAYS();
  const ReplayFacts* f = findFacts("iggyfisk__w3gjs/Cyrillic.w3g");
  ASSERT_NE(f, nullptr);
  const FactPlayer* fact = f->findPlayer(3);
  ASSERT_NE(fact, nullptr);
  ASSERT_TRUE(fact->name.ends_with(kReplacementCharacter)) << fact->name;
  const std::string prefix = fact->name.substr(0, fact->name.size() - kReplacementCharacter.size());
  const std::unique_ptr<TReplay> replay = loadReplay(*f);
  const TPlayer& host = replay->players().getItem(3);
  EXPECT_EQ(host.PlayerId, 3);
  // The record cut the name inside a character; its bytes are kept as read,
  // and the platform data give the whole name, which is shown.
  EXPECT_EQ(host.rawName, prefix + "\xD0");
  EXPECT_EQ(host.accountName, "\xD0\x9C\xD0\xB5\xD1\x80\xD0\xB7\xD0\xBB\xD0\xBE\xD0\xBD\xD0\xBE\xD0\xB3#220287");
  EXPECT_EQ(host.FName, host.accountName);
  EXPECT_TRUE(sameName(fact->name, host));
  EXPECT_EQ(replay->game().name, f->game_name);
  EXPECT_GE(replay->players().maxLenName(), prefix.size() + 2);
}

}  // namespace
}  // namespace tessa::test
