// The rules that turn the game and player records into the game and its
// players: the settings string, the code tables, the slot ids, the DotA
// rules, the names and the plain-text summary; and damaged records, which
// must end a load with a replay or a ReplayError, never any other way.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include <unistd.h>

#include "engine/actions/w3g_action.h"
#include "engine/replay/w3g_container.h"
#include "engine/replay/w3g_model.h"
#include "engine/replay/w3g_records.h"
#include "engine/replay/w3g_replay.h"
#include "foundation/byte_reader.h"
#include "foundation/log.h"
#include "foundation/simple_xml.h"
#include "support/facts.h"
#include "support/replay_builder.h"
#include "support/shared_data.h"

namespace tessa::test {
namespace {

namespace fs = std::filesystem;
using engine::ReplayError;
using engine::ReplayOptions;
using engine::TGame;
using engine::TPlayer;
using engine::TplayerList;
using engine::TReplay;

// Takes ints so that values such as 0xFF can stand in the braces without a narrowing error. The
// text is built byte by byte, so a 0 in the list becomes a character of the string and does not
// end it.
std::string bytesText(std::initializer_list<int> bytes) {
  std::string text;
  for (const int b : bytes) {
    text.push_back(static_cast<char>(b));
  }
  return text;
}

/// Replay files written into a folder of their own, loaded, and removed
/// with the folder.
class ReplayFiles {
 public:
  ReplayFiles() {
    // The counter tells apart the folders of several objects in one process, and the process id
    // those of test programs that run at the same time.
    static std::atomic<int> counter{0};
    folder_ =
        fs::temp_directory_path() / ("tessa_records_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::create_directories(folder_);
  }
  ~ReplayFiles() {
    // The overload with an error code does not throw when the folder cannot be removed. An
    // exception leaving a destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  // Two copies would name the same folder, and the first one destroyed would take the files away
  // from the other.
  ReplayFiles(const ReplayFiles&) = delete;
  ReplayFiles& operator=(const ReplayFiles&) = delete;

  /// Loads `file`; the log it writes is dropped.
  std::unique_ptr<TReplay> load(const Bytes& file) {
    // Every load of one object writes the same file name, so a load replaces the file of the load
    // before it. One object can therefore serve thousands of variants without filling the disk.
    const std::string name = (folder_ / "records.w3g").string();
    {
      // The inner block closes the stream before the load opens the file. Without it the last
      // bytes could still sit in the stream's buffer and the load would read a shorter file.
      std::ofstream out(name, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
      if (!out.good()) {
        throw std::runtime_error("cannot write " + name);
      }
    }
    clearlog();
    std::unique_ptr<TReplay> replay = TReplay::load(name, ReplayOptions{});
    clearlog();
    return replay;
  }

 private:
  fs::path folder_;
};

/// Two human players, one slot each, and the start of the game.
ReplayBuilder twoPlayers() {
  // The seed 0xCAFEF00D differs from the 0x5EED1234 that a builder gives when none is set. It is
  // stored behind the player and slot records, so a test that finds it in the game knows those
  // records were stepped over with the right sizes. Tests take the builder and change it further;
  // a second host() call takes the place of the first host and adds no player.
  ReplayBuilder b;
  b.host(1, "Alice")
      .player(2, "Bob")
      .slot({.playerId = 1, .team = 0, .colour = 0, .raceFlags = 0x41})
      .slot({.playerId = 2, .team = 1, .colour = 1, .raceFlags = 0x42})
      .randomSeed(0xCAFEF00D)
      .startBlocks()
      .timeSlot(100);
  return b;
}

// ---- encoded settings string -------------------------------------------------------

struct SettingsCase {
  const char* what;
  // Both texts are std::string because they may hold 0 bytes, which a C string could not carry:
  // one row decodes to 0x00 0x40.
  std::string stored;
  std::string decoded;
};

// A mask byte stands before each group of up to seven bytes. Bit n of the mask, counted from 1,
// belongs to the n-th byte after it: set means the byte is as it was, clear means one must be
// taken off. With mask 0xFD just bit 1 is clear among bits 1 to 7, so 05 06 07 decodes to 04 06
// 07. In the longest row the eighth data byte, 9, falls under the second mask 0x01 and becomes 8.
TEST(SettingsStringDecoding, MaskBitsTellWhichBytesWereStoredOneHigher) {
  const SettingsCase cases[] = {
      {"empty", "", ""},
      {"mask alone", bytesText({0xFF}), ""},
      // Mask 0x01: bits 1 and 2 are clear, so both bytes were stored one higher.
      {"mask 0x01", bytesText({0x01, 0x02, 0x02}), bytesText({0x01, 0x01})},
      {"all bits set", bytesText({0xFF, 0x05, 0x06, 0x07}), bytesText({0x05, 0x06, 0x07})},
      {"bit 1 clear only", bytesText({0xFD, 0x05, 0x06, 0x07}), bytesText({0x04, 0x06, 0x07})},
      {"a stored 1 with its bit clear is a 0", bytesText({0x01, 0x01, 0x41}), bytesText({0x00, 0x40})},
      {"stops at the first 0", bytesText({0xFF, 0x05, 0x00, 0x07}), bytesText({0x05})},
      {"a 0 mask ends it too", bytesText({0x00, 0x05}), ""},
      {"second group has its own mask", bytesText({0xFF, 1, 2, 3, 4, 5, 6, 7, 0x01, 9, 10}),
       bytesText({1, 2, 3, 4, 5, 6, 7, 8, 9})},
      // The mask's bit 0 belongs to the mask itself and means nothing.
      {"bit 0 of the mask", bytesText({0xFE, 0x05}), bytesText({0x05})},
  };
  for (const SettingsCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(engine::decodeSettingsString(c.stored), c.decoded);
  }
}

// What the game stores (every byte non-zero, a mask before each seven)
// decodes back to what it encoded, whatever the bytes.
TEST(SettingsStringDecoding, DecodesWhatTheGameEncodes) {
  // The samples cover the edges: no bytes, a lone 0, which must not be stored as a 0, and a lone
  // 0xFF, which would wrap to 0 if it were stored one higher.
  std::vector<Bytes> samples = {{}, {0x00}, {0xFF}, {0x01}, {0x02, 0x48, 0x06, 0x00, 0x00, 0x74, 0x00, 0x74, 0x00}};
  Bytes all;
  // The counter is an int because an eight-bit counter would wrap from 255 to 0 and the loop would
  // never end.
  for (int b = 0; b < 256; ++b) {
    all.push_back(static_cast<std::uint8_t>(b));
  }
  samples.push_back(all);
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    samples.push_back(mutate(all, seed, 100));
  }
  for (const Bytes& decoded : samples) {
    const Bytes stored = encodeSettingsString(decoded);
    // The one 0 is the end mark. A second 0 among the data or the masks would make the decoder
    // stop early, so this checks the encoder before its output is used to judge the decoder.
    ASSERT_EQ(std::count(stored.begin(), stored.end(), 0), 1);
    // The view spans the end mark as well, so the decoder has to stop at the 0 by itself. The rows
    // of the table above mostly end where the view ends.
    const std::string ours =
        engine::decodeSettingsString(std::string_view(reinterpret_cast<const char*>(stored.data()), stored.size()));
    EXPECT_EQ(ours, std::string(decoded.begin(), decoded.end()));
  }
}

// ---- code tables -----------------------------------------------------------------

TEST(CodeTables, Speed) {
  // The values are kept as int so that a failure prints the number; an eight-bit value sent to the
  // stream would print as a character. Codes without a text give an empty string, not an error.
  const std::pair<int, std::string> cases[] = {{0, "Slow"}, {1, "Normal"}, {2, "Fast"}, {3, ""}, {255, ""}};
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(engine::convert_speed(static_cast<std::uint8_t>(value)), text) << value;
  }
}

// The bits are tried in the order 0x01, 0x02, 0x04, 0x08, and the first one found gives the text.
// 0x0C has 0x04 and 0x08 set and so reads as Always Visible, while 0x48 has just 0x08 among the
// four and reads as Default.
TEST(CodeTables, VisibilityTakesTheFirstSetBitInItsOrder) {
  const std::pair<int, std::string> cases[] = {
      {0x00, ""},
      {0x01, "Hide Terrain"},
      {0x02, "Map Explored"},
      {0x04, "Always Visible"},
      {0x08, "Default"},
      {0x06, "Map Explored"},  // 0x02 wins over 0x04
      {0x0C, "Always Visible"},
      {0x0F, "Hide Terrain"},
      {0x0A, "Map Explored"},
      {0x70, ""},  // observer and team bits are not visibility
      {0x48, "Default"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(engine::convert_visibility(static_cast<std::uint8_t>(value)), text) << value;
  }
}

// Code 1 lies between valid codes and still has no text, so the table cannot be treated as an
// unbroken range from 0 to 4.
TEST(CodeTables, ObserverCodes) {
  const std::pair<int, std::string> cases[] = {{0, "No Observers"},   {1, ""},         {2, "Observers on Defeat"},
                                               {3, "Full Observers"}, {4, "Referees"}, {5, ""}};
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(engine::convert_observers(static_cast<std::uint8_t>(value)), text) << value;
  }
}

// The ladder argument matters to type 1 alone among these rows. Without ladder data type 1 gets
// the text of type 2, while types 2 and 32 read the same either way.
TEST(CodeTables, GameTypeOneNeedsTheHostsLadderData) {
  struct Case {
    int value;
    bool ladder;
    std::string text;
  };
  const Case cases[] = {
      {1, true, "Ladder 1vs1 - FFA"},
      {1, false, "Custom game - scenario"},
      {2, false, "Custom game - scenario"},
      {2, true, "Custom game - scenario"},
      {9, false, "Custom game"},
      {13, false, "Single player - Local game"},
      {32, true, "Ladder team game (AT - RT)"},
      {32, false, "Ladder team game (AT - RT)"},
      {0, false, "unknown"},
      {8, true, "unknown"},
      {255, false, "unknown"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine::convert_game_type(static_cast<std::uint8_t>(c.value), c.ladder), c.text)
        << c.value << (c.ladder ? " ladder" : "");
  }
}

// All 256 values are tried because flags are matched as whole values and not bit by bit. The five
// known codes count with and without 0x40, so 4 and 68 are the same race, while a mix such as 3 is
// no race at all. The DotA argument changes just two of the races.
TEST(CodeTables, RaceForEveryFlagValueWithAndWithoutDota) {
  for (int flags = 0; flags < 256; ++flags) {
    // An unknown flag value gives a string of one 0 character, not an empty string. The two differ
    // in length, 1 against 0, so a comparison with "" would fail; code that tests for an unknown
    // race has to allow for that.
    std::string plain(1, '\0');
    std::string dota(1, '\0');
    switch (flags) {
      case 1:
      case 65:
        plain = dota = "Human";
        break;
      case 2:
      case 66:
        plain = dota = "Orc";
        break;
      case 4:
      case 68:
        plain = "NightElf";
        dota = "Sentinel";
        break;
      case 8:
      case 72:
        plain = "Undead";
        dota = "Scourge";
        break;
      case 32:
      case 96:
        plain = dota = "Random";
        break;
      default:
        break;
    }
    const auto f = static_cast<std::uint8_t>(flags);
    EXPECT_EQ(engine::convert_race(f, false), plain) << flags;
    EXPECT_EQ(engine::convert_race(f, true), dota) << flags << " on a DotA map";
  }
}

TEST(CodeTables, AiStrength) {
  const std::pair<int, std::string> cases[] = {{0, "Easy"}, {1, "Normal"}, {2, "Insane"}, {3, ""}, {255, ""}};
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(engine::convert_ai(static_cast<std::uint8_t>(value)), text) << value;
  }
}

TEST(CodeTables, SelectMode) {
  const std::pair<int, std::string> cases[] = {{0, "Team & race selectable"},
                                               {1, "Team not selectable"},
                                               {2, ""},
                                               {3, "Team & race not selectable"},
                                               {4, "Race fixed to random"},
                                               {5, ""},
                                               {204, "Automated Match Making (ladder)"},
                                               {255, ""}};
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(engine::convert_select_mode(static_cast<std::uint8_t>(value)), text) << value;
  }
}

// Values from 3 up to 253 name a player by index: the value less 2. So 4 is index 2, and 6 is
// index 4, which lies past the last entry and falls back to the number in hex with at least four
// digits. 254 and 255 are texts of their own, and from 256 on the fallback applies again.
TEST(CodeTables, ChatTargets) {
  TplayerList players;
  // getItem creates the entries it is asked for, together with those below them.
  players.getItem(1).setName("Alice");
  players.getItem(2).setName("B&b");
  players.getItem(3).Computer = 1;
  // The entries are 0 to 3, with index 0 unused. The rows below lean on this size: it makes 5 the
  // last target that names a player and 6 the first that does not.
  ASSERT_EQ(players.size(), 4);
  const std::pair<int, std::string> cases[] = {
      {0, "All   "},
      {1, "Allies"},
      {2, "Observers"},
      {254, "The game has been paused."},
      {255, "The game has been resumed."},
      {3, "Alice"},            // player index 1
      {4, "B&amp;b"},          // the display name, escaped
      {5, "*Computer Slot*"},  // a computer player
      {6, "mode:$0006"},       // index 4 is not below the 4 entries
      {253, "mode:$00FD"},
      {256, "mode:$0100"},
      {0x1234, "mode:$1234"},
      {0xFFFF, "mode:$FFFF"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(engine::convert_chat_mode(static_cast<std::uint16_t>(value), players), text) << value;
  }
  // Looking a target up creates no player.
  EXPECT_EQ(players.size(), 4);
}

// ---- DotA game modes -------------------------------------------------------------

struct ModeCase {
  const char* mode;
  bool valid;
  const char* why;
};

// The codes are looked for at any position of the mode, not in steps of two letters. That is why
// "ardm" fails although ar and dm both stand in known modes: its second and third letters spell
// rd. A new row needs the same look at the letters across each join, or it may break another rule
// than the one it is meant for.
TEST(DotaGameMode, EveryRuleClearsAModeThatOnlyItBreaks) {
  const ModeCase cases[] = {
      {"apso", true, "ap is known, so is not a code"},
      {"aprd", false, "rule 10: rd with ap"},
      {"xx", false, "rule 15: no known code"},
      {"ardm", false, "rule 1: rd occurs across the join of ar and dm"},
      {"artr", false, "rule 1: ar with tr"},
      {"aptr", false, "rule 2: ap with tr"},
      {"trmr", false, "rule 3: tr with mr"},
      {"lmmr", false, "rule 4: lm with mr"},
      {"mmsh", false, "rule 4: mm with sh"},
      {"aaai", false, "rule 5: aa with ai"},
      {"aidm", false, "rule 5: ai with dm"},
      {"rvsh", false, "rule 6: rv with sh"},
      {"dmmm", false, "rule 7: dm with mm"},
      {"lmid", false, "rule 8: lm with id"},
      {"xlnp", false, "rule 9: xl with np"},
      {"rdaa", false, "rule 10: rd with aa"},
      {"sdaa", false, "rule 11: sd with aa"},
      {"vrmm", false, "rule 12: vr with mm"},
      {"cmaa", false, "rule 13: cm with aa"},
      {"cdtr", false, "rule 14: cd with tr"},
      {"om", false, "rule 15: om alone is no known code"},
      {"rv", false, "rule 15: rv alone is no known code"},
      {"", false, "rule 15: empty"},
      {"APSO", false, "rule 15: codes are compared as they are, in lower case"},
      // Near misses: one code of each pair alone stays.
      {"ar", true, "ar alone"},
      {"ap", true, "ap alone"},
      {"tr", true, "tr alone"},
      {"lm", true, "lm alone"},
      {"mm", true, "mm alone"},
      {"aa", true, "aa alone"},
      {"dm", true, "dm alone"},
      {"xl", true, "xl alone"},
      {"rd", true, "rd alone"},
      {"sd", true, "sd alone"},
      {"vr", true, "vr alone"},
      {"cm", true, "cm alone"},
      {"cd", true, "cd alone"},
      {"id", true, "id alone"},
      {"apmm", true, "ap with mm breaks no rule"},
      {"arsc", true, "ar with sc breaks no rule"},
      {"sdem", true, "sd with em breaks no rule"},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + ": " + c.why);
    EXPECT_EQ(engine::isValidDotaGameMode(c.mode), c.valid);
    // The same mode goes through both ways in: the plain check, which answers yes or no, and the
    // game's own method, which leaves a valid mode as it is and empties one that breaks a rule.
    TGame game;
    game.dotaGameMode = c.mode;
    game.checkDotaGameMode();
    EXPECT_EQ(game.dotaGameMode, c.valid ? c.mode : "");
  }
}

// ---- records through a whole load ---------------------------------------------------

class RecordsLoad : public ::testing::Test {
 protected:
  // googletest builds a new fixture object for each test, so each test has a folder of its own
  // that goes away when the test ends, also when an assertion cut it short.
  ReplayFiles files_;
};

// Humans keep the ids of their records, 1 and 2. The slots are then walked in order, and each slot
// with player id 0 takes the next free id: slot 2 becomes player 3, slot 4 becomes player 4 and
// slot 5 becomes player 5. The slot number, counted from 1, is kept in BanlistPlayerId, so id and
// slot differ as soon as a computer sits between two humans.
TEST_F(RecordsLoad, ComputerSlotsGetIdsAboveTheHumansInSlotOrder) {
  ReplayBuilder b;
  b.host(1, "Alice")
      .player(2, "Bob")
      .slot({.playerId = 1, .team = 0, .colour = 0})
      .slot({.playerId = 0, .computer = 1, .team = 0, .colour = 1, .raceFlags = 0x42, .aiStrength = 0})
      .slot({.playerId = 2, .team = 1, .colour = 2})
      .slot({.playerId = 0, .computer = 1, .team = 1, .colour = 3, .raceFlags = 0x44, .aiStrength = 1})
      .slot({.playerId = 0, .computer = 1, .team = 1, .colour = 4, .raceFlags = 0x48, .aiStrength = 2, .handicap = 50})
      .startBlocks()
      .timeSlot(100);
  const auto replay = files_.load(b.file());
  TplayerList& players = replay->players();
  // Five players and the unused entry 0; ids are used directly as indexes.
  ASSERT_EQ(players.size(), 6);
  struct Expected {
    int id;
    int slot;
    int computer;
    const char* race;
    const char* ai;
    const char* handicap;
  };
  // The slots of Alice and Bob set no race, AI strength, or handicap, so their rows rest on what
  // the builder fills in. Changing those values in the builder changes what is expected here.
  const Expected expected[] = {
      {1, 1, 0, "Human", "Normal", "100"},    {2, 3, 0, "Human", "Normal", "100"}, {3, 2, 1, "Orc", "Easy", "100"},
      {4, 4, 1, "NightElf", "Normal", "100"}, {5, 5, 1, "Undead", "Insane", "50"},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE("player " + std::to_string(e.id));
    const TPlayer& p = players.getItem(e.id);
    EXPECT_EQ(p.PlayerId, e.id);
    EXPECT_EQ(p.BanlistPlayerId, e.slot);
    EXPECT_EQ(p.Computer, e.computer);
    EXPECT_FALSE(p.FUndefined);
    EXPECT_EQ(p.Race, e.race);
    EXPECT_EQ(p.AIStrength, e.ai);
    EXPECT_EQ(p.handicap, e.handicap);
  }
  EXPECT_EQ(players.getItem(3).getName(), "*Computer Slot*");
  EXPECT_EQ(players.getName(4), "*Computer Slot*");
  // SlotRecord counts every slot, with or without a human, while HumanPlayerCount follows the
  // player records. That is why they are 5 and 2 here.
  EXPECT_EQ(replay->game().SlotRecord, 5);
  EXPECT_EQ(replay->game().HumanPlayerCount, 2);
  EXPECT_EQ(replay->game().seed, 0x5EED1234U);
}

// Open and closed slots are numbered like computers; their names are the
// placeholders.
TEST_F(RecordsLoad, EmptySlotsAreNumberedAndNamedLikeComputers) {
  // The lone player has id 2 on purpose. The open slot comes first and still gets id 3, and the
  // closed one gets 4: numbering goes on above the highest recorded id and does not fill the gap
  // at 1. A status of 0 means open and 1 means closed.
  ReplayBuilder b;
  b.host(2, "Alice")
      .slot({.playerId = 0, .status = 0, .colour = 0})
      .slot({.playerId = 2, .colour = 1})
      .slot({.playerId = 0, .status = 1, .colour = 2})
      .startBlocks();
  const auto replay = files_.load(b.file());
  TplayerList& players = replay->players();
  ASSERT_EQ(players.size(), 5);
  EXPECT_EQ(players.getItem(3).BanlistPlayerId, 1);
  EXPECT_EQ(players.getItem(3).getName(), "*Open Slot*");
  EXPECT_EQ(players.getItem(2).BanlistPlayerId, 2);
  EXPECT_EQ(players.getItem(4).BanlistPlayerId, 3);
  EXPECT_EQ(players.getItem(4).getName(), "*Closed Slot*");
  // Entries below the highest id exist, but only slot holders are defined.
  EXPECT_TRUE(players.getItem(0).FUndefined);
  EXPECT_TRUE(players.getItem(1).FUndefined);
}

// A slot naming a player id no record has (damaged data): every slot should
// still get a player entry of its own. The numbering moves on by only one
// when it meets such an id, so a later computer slot gets the same id and
// takes over that player's entry (the first slot's player is lost).
TEST_F(RecordsLoad, EverySlotKeepsItsOwnPlayerWhenASlotIdIsAboveTheRecords) {
  ReplayBuilder b;
  b.host(1, "Alice")
      .player(2, "Bob")
      .slot({.playerId = 1})
      .slot({.playerId = 0, .computer = 1})
      .slot({.playerId = 5})
      .slot({.playerId = 0, .computer = 1})
      .startBlocks();
  const auto replay = files_.load(b.file());
  std::vector<int> slotsSeen;
  for (std::int32_t i = 0; i < replay->players().size(); ++i) {
    if (replay->players().getItem(i).BanlistPlayerId != 0) {
      slotsSeen.push_back(replay->players().getItem(i).BanlistPlayerId);
    }
  }
  std::sort(slotsSeen.begin(), slotsSeen.end());
  EXPECT_EQ(slotsSeen, (std::vector<int>{1, 2, 3, 4}));
}

struct ExtraCase {
  const char* what;
  Bytes extra;
};

// The byte before a player record's extra data counts its bytes: 0, 1 and 2
// (later versions) are stepped over, 8 are ladder data.
TEST_F(RecordsLoad, PlayerRecordExtraDataOfEverySizeKeepsTheStreamInStep) {
  // Every pair of sizes is loaded, sixteen in all, because the host's record and the records of
  // the other players stand at different places in the stream: the host's before the settings
  // string, the others behind it. The ladder data begins with a number stored low byte first, so
  // 40 E2 01 00 is 0x0001E240, or 123456, and ends with a race text.
  const ExtraCase cases[] = {
      {"none", {}},
      {"one byte", {0x00}},
      {"two bytes", {0x00, 0x00}},
      {"ladder data", {0x40, 0xE2, 0x01, 0x00, 'h', 'u', 'm', 'n'}},
  };
  for (const ExtraCase& host : cases) {
    for (const ExtraCase& other : cases) {
      SCOPED_TRACE(std::string("host: ") + host.what + ", other player: " + other.what);
      ReplayBuilder b = twoPlayers();
      // Carol has a player record and no slot, so three humans are expected with two slots.
      b.host(1, "Alice", host.extra).player(PlayerRecord{.id = 3, .name = "Carol", .extra = other.extra});
      const auto replay = files_.load(b.file());
      TplayerList& players = replay->players();
      EXPECT_EQ(players.getItem(1).FName, "Alice");
      EXPECT_EQ(players.getItem(2).FName, "Bob");
      EXPECT_EQ(players.getItem(3).FName, "Carol");
      EXPECT_EQ(players.getItem(3).PlayerId, 3);
      EXPECT_EQ(replay->game().HumanPlayerCount, 3);
      EXPECT_EQ(replay->game().SlotRecord, 2);
      // Bob's team, the seed and the start spots are stored behind all the player records. If one
      // extra byte were skipped too many or too few, these values would be read from the wrong
      // place, even where the names still came out right.
      EXPECT_EQ(players.getItem(2).Team, 1);
      EXPECT_EQ(replay->game().seed, 0xCAFEF00DU);
      EXPECT_EQ(replay->game().StartSpots, 2);
      if (other.extra.size() == 8) {
        // Carol has no slot, so the ladder data's race text stays hers.
        EXPECT_EQ(players.getItem(3).Runtime, 123456U);
        EXPECT_EQ(players.getItem(3).Race, "humn");
      } else {
        EXPECT_EQ(players.getItem(3).Runtime, 0U);
      }
      if (host.extra.size() == 8) {
        EXPECT_EQ(players.getItem(1).Runtime, 123456U);
        // Alice's slot gives her race text after her record did.
        EXPECT_EQ(players.getItem(1).Race, "Human");
      }
    }
  }
}

TEST_F(RecordsLoad, GameTypeOneIsLadderOnlyWithTheHostsLadderData) {
  // Eight bytes is the size that marks ladder data; its content plays no part in the choice of the
  // text.
  const Bytes ladder{0x10, 0x00, 0x00, 0x00, 'o', 'r', 'c', 's'};
  struct Case {
    const char* what;
    Bytes hostExtra;
    Bytes otherExtra;
    int type;
    const char* text;
  };
  const Case cases[] = {
      {"host ladder", ladder, {0x00}, 1, "Ladder 1vs1 - FFA"},
      {"no ladder data", {0x00}, {0x00}, 1, "Custom game - scenario"},
      // The type is read after the host's record and before the others.
      {"only another player's ladder data", {0x00}, ladder, 1, "Custom game - scenario"},
      {"team ladder", ladder, ladder, 32, "Ladder team game (AT - RT)"},
      {"custom", {0x00}, {0x00}, 9, "Custom game"},
      {"local", {0x00}, {0x00}, 13, "Single player - Local game"},
      {"unknown", {0x00}, {0x00}, 7, "unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Type 1 is the case that depends on the order of reading. Ladder data in Carol's record comes
    // too late for it, so the third row reads as a custom game although ladder data is in the
    // file.
    ReplayBuilder b = twoPlayers();
    b.host(1, "Alice", c.hostExtra).player(PlayerRecord{.id = 3, .name = "Carol", .extra = c.otherExtra});
    b.gameType(static_cast<std::uint8_t>(c.type));
    const auto replay = files_.load(b.file());
    EXPECT_EQ(replay->game().Gametype, c.text);
  }
}

TEST_F(RecordsLoad, PrivateFlagSelectModeAndCounts) {
  ReplayBuilder b = twoPlayers();
  // Seven players and four start spots do not fit the two players and two slots of the fixture.
  // The mismatch shows that both numbers are taken from the records as stored and are not counted
  // from the players.
  b.privateFlag(1).selectMode(204).playerCount(7).startSpots(4);
  const auto replay = files_.load(b.file());
  EXPECT_TRUE(replay->game().isGamePrivate);
  EXPECT_EQ(replay->game().select_mode, "Automated Match Making (ladder)");
  EXPECT_EQ(replay->game().PlayerCount, 7);
  EXPECT_EQ(replay->game().StartSpots, 4);
  // Only the value 1 marks a private game.
  ReplayBuilder c = twoPlayers();
  c.privateFlag(2);
  EXPECT_FALSE(files_.load(c.file())->game().isGamePrivate);
}

struct ObserverCase {
  int options1;
  int options3;
  const char* observers;
};

// Bits 0x10 and 0x20 of the first options byte, moved down by four, form the observer code: 0x28
// gives 2 and 0x38 gives 3. Bit 0x40 of the other options byte goes before them and gives Referees
// whatever the code is.
TEST_F(RecordsLoad, ObserverBitsAndReferees) {
  const ObserverCase cases[] = {
      {0x08, 0x00, "No Observers"},
      {0x18, 0x00, ""},  // 0x10 alone: code 1 has no text
      {0x28, 0x00, "Observers on Defeat"},
      {0x38, 0x00, "Full Observers"},
      {0x08, 0x40, "Referees"},
      {0x18, 0x40, "Referees"},
      {0x38, 0x40, "Referees"},
  };
  for (const ObserverCase& c : cases) {
    SCOPED_TRACE("options " + std::to_string(c.options1) + " / " + std::to_string(c.options3));
    // 0x08 is set in every row, so the visibility must stay Default. This shows that the observer
    // bits do not reach into the visibility.
    GameSettings s;
    s.options1 = static_cast<std::uint8_t>(c.options1);
    s.options3 = static_cast<std::uint8_t>(c.options3);
    ReplayBuilder b = twoPlayers();
    b.settings(s);
    const auto replay = files_.load(b.file());
    EXPECT_EQ(replay->game().observers, c.observers);
    EXPECT_EQ(replay->game().visibility, "Default");
  }
}

// One options byte carries several settings: the low four bits are the visibility and 0x40 keeps
// teams together, so 0x42 means Map Explored with teams together. In the other options byte 0x01
// is shared control, 0x02 random hero and 0x04 random races, and 0x07 is all three. Lock teams is
// true for each non-zero value tried, 1 as well as 6.
TEST_F(RecordsLoad, SettingsFlagsAndChecksum) {
  struct Case {
    GameSettings s;
    const char* speed;
    const char* visibility;
    bool together, lock, shared, randomHero, randomRaces;
  };
  const auto settings = [](int speed, int o1, int lock, int o3) {
    GameSettings s;
    s.speed = static_cast<std::uint8_t>(speed);
    s.options1 = static_cast<std::uint8_t>(o1);
    s.lockTeams = static_cast<std::uint8_t>(lock);
    s.options3 = static_cast<std::uint8_t>(o3);
    // Four different bytes, so that a swapped order would show. Taken low byte first, 09 4D 02 E3
    // is the number 0xE3024D09 expected below.
    s.mapChecksum = {0x09, 0x4D, 0x02, 0xE3};
    return s;
  };
  const Case cases[] = {
      {settings(0, 0x01, 0, 0x00), "Slow", "Hide Terrain", false, false, false, false, false},
      {settings(1, 0x42, 6, 0x01), "Normal", "Map Explored", true, true, true, false, false},
      {settings(2, 0x04, 1, 0x02), "Fast", "Always Visible", false, true, false, true, false},
      {settings(3, 0x06, 0, 0x04), "", "Map Explored", false, false, false, false, true},
      {settings(2, 0x40, 0, 0x07), "Fast", "", true, false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.speed) + "/" + c.visibility);
    ReplayBuilder b = twoPlayers();
    b.settings(c.s);
    const auto replay = files_.load(b.file());
    const TGame& g = replay->game();
    EXPECT_EQ(g.speed, c.speed);
    EXPECT_EQ(g.visibility, c.visibility);
    EXPECT_EQ(g.isTeamsTogether, c.together);
    EXPECT_EQ(g.isLockTeams, c.lock);
    EXPECT_EQ(g.isFullSharedUnitControl, c.shared);
    EXPECT_EQ(g.isRandomHero, c.randomHero);
    EXPECT_EQ(g.isRandomRaces, c.randomRaces);
    EXPECT_TRUE(g.mapChecksumKnown);
    EXPECT_EQ(g.mapChecksum, (std::array<std::uint8_t, 4>{0x09, 0x4D, 0x02, 0xE3}));
    EXPECT_EQ(g.mapChecksumValue(), 0xE3024D09U);
  }
}

struct MapNameCase {
  const char* map;
  bool dota;
};

// The word is matched anywhere inside the name, so "alphabetagamma" counts as DotA because it
// holds "beta". A blank inside the word breaks the match, as in "Dot A".
TEST_F(RecordsLoad, DotaIsTheMapNameHoldingDotaOrBetaInAnyCase) {
  const MapNameCase cases[] = {
      {"Maps\\Download\\DotA v6.83d.w3x", true},
      {"Maps\\Download\\dota_allstars.w3x", true},
      {"Maps\\Download\\DOTA.w3x", true},
      {"Maps\\Download\\dOtA.w3x", true},
      {"Maps/Download/LOTR Conquest Beta 17.w3x", true},
      {"Maps\\Download\\bEtA.w3x", true},
      {"Maps\\Download\\alphabetagamma.w3x", true},
      {"Maps\\Download\\qcloud_20033010.w3x", false},
      {"Maps\\FrozenThrone\\(2)EchoIsles.w3x", false},
      {"Maps\\Download\\Dot A.w3x", false},
      {"Maps\\Download\\Bet a.w3x", false},
  };
  for (const MapNameCase& c : cases) {
    SCOPED_TRACE(c.map);
    ReplayBuilder b;
    b.host(1, "Alice")
        .player(2, "Bob")
        .mapPath(c.map)
        .slot({.playerId = 1, .team = 0, .raceFlags = 68})
        .slot({.playerId = 2, .team = 1, .raceFlags = 72})
        .slot({.playerId = 0, .computer = 1, .team = 1, .raceFlags = 4})
        .slot({.playerId = 0, .computer = 1, .team = 0, .raceFlags = 8})
        .startBlocks();
    const auto replay = files_.load(b.file());
    EXPECT_EQ(replay->game().map, c.map);
    EXPECT_EQ(replay->game().isDota, c.dota);
    TplayerList& players = replay->players();
    EXPECT_EQ(players.getItem(1).Race, c.dota ? "Sentinel" : "NightElf");
    EXPECT_EQ(players.getItem(2).Race, c.dota ? "Scourge" : "Undead");
    EXPECT_EQ(players.getItem(3).Race, c.dota ? "Sentinel" : "NightElf");
    EXPECT_EQ(players.getItem(4).Race, c.dota ? "Scourge" : "Undead");
  }
}

// Names that are not well-formed UTF-8 keep their text: the well-formed part
// as it is, each stray byte as the single-byte character of its value. The
// map path names a file and keeps its bytes.
TEST_F(RecordsLoad, NamesThatAreNotWellFormedUtf8KeepTheirText) {
  // D0 9C is one whole character and the last D0 lacks its second byte. Read as the character with
  // value 0xD0, it is written as C3 90, so one byte grows to two.
  const std::string cut = "\xD0\x9C\xD0";  // "М" and a cut second character
  const std::string cutKept = "\xD0\x9C\xC3\x90";
  // The letter X is no hex digit and so ends the escape before it. A letter from A to F in its
  // place would be taken into the escape. FF and FE never occur in UTF-8 and become C3 BF and C3
  // BE, while the X stays.
  const std::string stray = "\xFF\xFEX";
  const std::string strayKept = "\xC3\xBF\xC3\xBEX";
  // A Russian game name cut inside its last character.
  const std::string game = "\xD0\x98\xD0\xB3\xD1\x80\xD0\xB0 \xD0";
  const std::string gameKept = "\xD0\x98\xD0\xB3\xD1\x80\xD0\xB0 \xC3\x90";
  ReplayBuilder b;
  b.host(1, "Host" + cut)
      .player(2, stray)
      .gameName(game)
      .mapPath("Maps\\" + cut + ".w3x")
      .hostName("Host" + stray)
      .slot({.playerId = 1})
      .slot({.playerId = 2, .team = 1})
      .startBlocks();
  const auto replay = files_.load(b.file());
  const TGame& g = replay->game();
  EXPECT_EQ(g.name, gameKept);
  EXPECT_EQ(g.map, "Maps\\" + cut + ".w3x");
  EXPECT_EQ(g.host, "Host" + strayKept);
  EXPECT_EQ(replay->players().getItem(1).FName, "Host" + cutKept);
  EXPECT_EQ(replay->players().getItem(2).FName, strayKept);
  // The longest name is measured in bytes, and after the stray byte has been rewritten: four for
  // "Host", two for the whole character and two for C3 90, which makes 8. The other player's name
  // has 5.
  EXPECT_EQ(replay->players().maxLenName(), std::string("Host" + cutKept).size());
  // The map name decides DotA on its bytes as they are.
  EXPECT_FALSE(g.isDota);
}

TEST_F(RecordsLoad, ValidUtf8NamesStayAsTheyAre) {
  const std::string name = "\xE4\xB8\x89\xE9\xB9\xBF";  // 三鹿
  ReplayBuilder b;
  b.host(1, name)
      .gameName("VS " + name + "   ")
      .mapPath("Maps\\Download\\" + name + ".w3x")
      .slot({.playerId = 1})
      .startBlocks();
  const auto replay = files_.load(b.file());
  // The three blanks at the end of the game name must still be there; names are not trimmed.
  EXPECT_EQ(replay->game().name, "VS " + name + "   ");
  EXPECT_EQ(replay->game().map, "Maps\\Download\\" + name + ".w3x");
  // No host name was set on the builder, which then stores the name of the host player.
  EXPECT_EQ(replay->game().host, name);
  EXPECT_EQ(replay->players().getItem(1).FName, name);
}

TEST_F(RecordsLoad, EmptySettingsStringEndsTheLoadWithARangeError) {
  // The settings string starts after the leading bytes, the host's record,
  // the game name and one byte; make it hold nothing but its end mark.
  ReplayBuilder b = twoPlayers();
  // The host is set again without extra data and the game name is one letter, because the offset
  // below is worked out by hand from exactly this layout.
  b.host(1, "Alice", {}).gameName("G");
  Bytes content = b.content();
  // Four leading bytes; then the record id and player id, "Alice", its 0 and the count of extra
  // bytes, together 9; then "G" with its 0 and one more byte. The stored settings therefore begin
  // at offset 16. A stored settings string has no 0 before its end mark, so the first 0 from there
  // is its end.
  const std::size_t start = 4 + (2 + std::string("Alice").size() + 1 + 1) + 2 + 1;
  const auto end = std::find(content.begin() + static_cast<std::ptrdiff_t>(start), content.end(), 0);
  ASSERT_NE(end, content.end());
  // The end mark itself stays, so the string is present and empty and the records behind it are
  // still in step.
  content.erase(content.begin() + static_cast<std::ptrdiff_t>(start), end);
  try {
    (void)files_.load(ReplayBuilder{}.rawContent(content).file());
    // Reached when no error was thrown. An exception of another type passes the handler below and
    // is reported by googletest as a failure of the test.
    FAIL() << "the load went on";
  } catch (const ReplayError& e) {
    EXPECT_EQ(e.status(), W3G_E_RANGE);
  }
}

// A settings string shorter than the checksum leaves what it does not hold
// unset, and the summary then has no checksum line.
TEST_F(RecordsLoad, ShortSettingsStringSetsWhatItHolds) {
  ReplayBuilder b = twoPlayers();
  b.host(1, "Alice", {}).gameName("G");
  Bytes content = b.content();
  const std::size_t start = 4 + (2 + std::string("Alice").size() + 1 + 1) + 2 + 1;
  const auto end = std::find(content.begin() + static_cast<std::ptrdiff_t>(start), content.end(), 0);
  ASSERT_NE(end, content.end());
  // The three bytes are the speed, the first options byte and the team lock, in the order the
  // decoded settings hold them.
  const Bytes decoded{0x01, 0x02, 0x06};  // normal speed, map explored, fixed teams
  const Bytes stored = encodeSettingsString(decoded);
  // The old end mark is removed too, since encodeSettingsString puts one of its own behind the new
  // string. With two of them the next records would be read one byte off.
  content.erase(content.begin() + static_cast<std::ptrdiff_t>(start), end + 1);
  content.insert(content.begin() + static_cast<std::ptrdiff_t>(start), stored.begin(), stored.end());
  const auto replay = files_.load(ReplayBuilder{}.rawContent(content).file());
  const TGame& g = replay->game();
  EXPECT_EQ(g.speed, "Normal");
  EXPECT_EQ(g.visibility, "Map Explored");
  EXPECT_TRUE(g.isLockTeams);
  EXPECT_FALSE(g.mapChecksumKnown);
  EXPECT_EQ(g.map, "");
  EXPECT_EQ(g.host, "");
  EXPECT_EQ(g.seed, 0xCAFEF00DU);  // the rest of the records still read
  EXPECT_EQ(g.ToString().find("mapchecksum:"), std::string::npos);
}

TEST_F(RecordsLoad, ChatModesThroughAWholeLoad) {
  ReplayBuilder b = twoPlayers();
  // Target 3 is player 1 and target 4 is player 2, as in the table of chat targets. 0x7F is 127
  // and would be index 125, far above the players of this game, so the message is kept and its
  // target is shown as a number.
  b.chat(1, 0, "to all").chat(2, 1, "to allies").chat(1, 2, "to observers").chat(2, 3, "to Alice");
  b.chat(1, 4, "to Bob").chat(1, 0x7F, "out of range");
  const auto replay = files_.load(b.file());
  const std::vector<engine::TAction*>& chats = replay->chats().items();
  ASSERT_EQ(chats.size(), 6U);
  const std::pair<const char*, const char*> expected[] = {
      {"All   ", "to all"},  {"Allies", "to allies"}, {"Observers", "to observers"},
      {"Alice", "to Alice"}, {"Bob", "to Bob"},       {"mode:$007F", "out of range"},
  };
  for (std::size_t i = 0; i < chats.size(); ++i) {
    EXPECT_EQ(chats[i]->mode(), expected[i].first) << i;
    EXPECT_EQ(chats[i]->actionDef(), expected[i].second) << i;
  }
}

// ---- the plain-text summary of real replays ---------------------------------------

/// What the records hold that the facts do not, read here with a walk of
/// our own over the inflated data (the layouts only, none of the engine's
/// rules).
struct OwnReading {
  std::uint32_t playerCount = 0;
  std::uint8_t gameType = 0;
  // True when the host's record carries eight extra bytes. Type 1 is worded differently with and
  // without them.
  bool hostLadder = false;
  std::uint8_t privateFlag = 0;
  std::uint8_t selectMode = 0;
  std::size_t settingsBegin = 0;  // the stored settings string, without its end mark
  std::size_t settingsEnd = 0;
  std::size_t recordsEnd = 0;  // where the command blocks begin
  // Stays empty when the stream ends before any time block; the summary then shows a latency of
  // -1.
  std::optional<std::uint16_t> firstIncrement;
};

// Walks the inflated stream once from front to back, keeping the few values the facts lack and
// skipping the rest. Each step depends on the sizes of the ones before it, so a wrong size
// anywhere shows up as an overrun, an unknown block or odd values. An empty result means the walk
// failed, and callers must check for it.
std::optional<OwnReading> readOwn(std::span<const std::uint8_t> stream, std::uint32_t major) {
  OwnReading r;
  try {
    ByteReader in(stream, 4);
    const auto skipText = [&in] { (void)in.cstring(); };
    in.skip(2);  // record id, player id
    skipText();
    const std::uint8_t hostExtra = in.u8();
    r.hostLadder = hostExtra == 8;
    in.skip(hostExtra);
    skipText();  // game name
    in.skip(1);
    r.settingsBegin = in.position();
    skipText();
    // The position is already past the end mark, so one is taken off to leave the mark outside the
    // range.
    r.settingsEnd = in.position() - 1;
    r.playerCount = in.u32();
    r.gameType = in.u8();
    r.privateFlag = in.u8();
    in.skip(6);
    // The next byte is only looked at, because the byte that ends the loop belongs to the next
    // record. These records have four more bytes at the end, which the host's record does not
    // have.
    while (in.peek() == 0x16) {
      in.skip(2);
      skipText();
      // The count is read before the skip starts, as an argument is worked out before the call.
      // The skip therefore begins behind the count byte.
      in.skip(in.u8());
      in.skip(4);
    }
    in.skip(3);
    const std::uint8_t slots = in.u8();
    // A slot takes 7 bytes before version 3, 8 from version 3 on, and 9 from version 7 on. Twelve
    // slots are thus 84, 96 or 108 bytes; with the wrong size the select mode and all blocks
    // behind it would be misread.
    in.skip(std::size_t{slots} * (7 + (major >= 3 ? 1 : 0) + (major >= 7 ? 1 : 0)));
    in.skip(4);  // seed
    r.selectMode = in.u8();
    in.skip(1);  // start spots
    r.recordsEnd = in.position();
    // Stops at the first time block, since its increment is the last value wanted. Long games are
    // therefore not walked to their end.
    while (!in.atEnd() && !r.firstIncrement) {
      switch (in.u8()) {
        case 0x1A:
        case 0x1B:
        case 0x1C:
          in.skip(4);
          break;
        case 0x1E:
        case 0x1F:
          // The two bytes skipped are the length of the block; the increment follows them.
          in.skip(2);
          r.firstIncrement = in.u16();
          break;
        case 0x20:
          in.skip(1);
          in.skip(in.u16());
          break;
        case 0x17:
          in.skip(13);
          break;
        case 0x22:
          in.skip(in.u8());
          break;
        case 0x23:
          in.skip(10);
          break;
        case 0x2F:
          in.skip(8);
          break;
        default:
          // The length of an unknown block cannot be known, so there is no way to find the block
          // after it.
          return std::nullopt;
      }
    }
  } catch (const ReadOverrun&) {
    return std::nullopt;
  }
  return r;
}

// This table and the ones below repeat the texts instead of calling the engine. If they used its
// functions, a wrong text in the engine would be expected as well and the test could not see it.
std::string gameTypeText(std::uint8_t type, bool ladder) {
  // The condition covers the whole comparison: type 1 without ladder data is looked up as 2, and
  // every other type as itself.
  switch (type == 1 && !ladder ? 2 : type) {
    case 1:
      return "Ladder 1vs1 - FFA";
    case 2:
      return "Custom game - scenario";
    case 9:
      return "Custom game";
    case 13:
      return "Single player - Local game";
    case 32:
      return "Ladder team game (AT - RT)";
    default:
      return "unknown";
  }
}

std::string selectModeText(std::uint8_t mode) {
  switch (mode) {
    case 0:
      return "Team & race selectable";
    case 1:
      return "Team not selectable";
    case 3:
      return "Team & race not selectable";
    case 4:
      return "Race fixed to random";
    case 204:
      return "Automated Match Making (ladder)";
    default:
      return "";
  }
}

// The facts are asked in the order of the visibility bits, so hidden terrain goes before explored,
// and explored before always visible. When none of the three is set, Default is expected.
std::string visibilityText(const FactSettings& s) {
  if (s.hideTerrain) {
    return "Hide Terrain";
  }
  if (s.mapExplored) {
    return "Map Explored";
  }
  return s.alwaysVisible ? "Always Visible" : "Default";
}

// Referees go before the observer mode, as in the engine's reading of the bits. A mode that is
// neither FULL nor NONE counts as observers on defeat.
std::string observersText(const FactSettings& s) {
  if (s.referees) {
    return "Referees";
  }
  return s.observerMode == "FULL"   ? "Full Observers"
         : s.observerMode == "NONE" ? "No Observers"
                                    : "Observers on Defeat";
}

// A line ends with CR LF, so text that ends properly gives no empty line at the end. A last piece
// without it gets a mark that no expected line has, which makes the comparison fail: "a\r\nb"
// becomes "a" and "b <no CR LF>".
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t end = text.find("\r\n", from);
    if (end == std::string::npos) {
      lines.push_back(text.substr(from) + " <no CR LF>");
      break;
    }
    lines.push_back(text.substr(from, end - from));
    from = end + 2;
  }
  return lines;
}

struct Inflated {
  engine::THeader header;
  Bytes stream;
};

// The stream may be longer than the content. The header's u_size says how many of its bytes count,
// and callers that build a new file from the stream cut it there.
Inflated inflate(const std::filesystem::path& path) {
  const Bytes file = readFileBytes(path);
  Inflated r;
  r.header = engine::parseHeader(file);
  const auto inflated = engine::expandReplay(file, r.header).stream;
  r.stream.assign(inflated.begin(), inflated.end());
  return r;
}

/// The facts replays with classic block headers and a classic file header.
std::vector<const ReplayFacts*> classicFacts() {
  // The result holds pointers into the shared list of facts, so it must not be used longer than
  // that list lives. Facts without a matching source are left out, which lets callers use the
  // source without a check for null.
  std::vector<const ReplayFacts*> out;
  for (const ReplayFacts& f : sharedFacts().replays) {
    const ReplaySource* source = findReplay(f.file);
    if (f.build < kWideBlockBuild && source != nullptr && !source->isGrbn()) {
      out.push_back(&f);
    }
  }
  return out;
}

// The summary's lines from the facts and our own reading of the records,
// for every classic replay that has facts.
TEST(GameSummary, RealReplaysGiveTheLinesTheirFactsCallFor) {
  TESSA_REQUIRE_SHARED_REPLAYS();
  std::size_t checked = 0;
  for (const ReplayFacts* f : classicFacts()) {
    SCOPED_TRACE(f->file);
    const ReplaySource* source = findReplay(f->file);
    // A source without a known version counts as 0 and is walked with the shortest slot size.
    const std::uint32_t major = source->major_version.value_or(0);
    const Inflated inflated = inflate(f->path());
    const std::optional<OwnReading> own = readOwn(inflated.stream, major);
    ASSERT_TRUE(own.has_value()) << "our own walk over the records failed";

    clearlog();
    const auto replay = TReplay::load(f->path().string(), ReplayOptions{});
    clearlog();
    const TGame& g = replay->game();

    // The lines are collected in the order the summary prints them, because they are compared by
    // position. A line added to the summary has to be added here at the same place.
    std::vector<std::string> expected;
    if (g.isAnomaly) {
      // Found by the statistics over the actions, not by the records.
      expected.push_back("This replay contains an anomaly: ");
      expected.push_back(g.Anomaly);
    }
    // The four digits are a minimum: a large checksum prints all eight, as in E3024D09, and one
    // with zeros at the top prints fewer. Sixteen characters leave room for both. The highest byte
    // is made unsigned before it is shifted by 24, because in an int a value of 0x80 or more would
    // reach the sign bit.
    char checksum[16];
    std::snprintf(checksum, sizeof checksum, "%04X",
                  static_cast<unsigned>(f->map_checksum_bytes[0] | (f->map_checksum_bytes[1] << 8) |
                                        (f->map_checksum_bytes[2] << 16) |
                                        (static_cast<std::uint32_t>(f->map_checksum_bytes[3]) << 24)));
    const auto flag = [](bool b) { return std::string(b ? "True" : "False"); };
    // The facts supply most values. Game type, latency, private flag, select mode and player count
    // come from our own walk over the records. PlayerCount is the number the record states, while
    // the two lines behind it are counted from the slots and the players of the facts, so the
    // three may differ.
    expected.insert(expected.end(),
                    {
                        "Game Settings:",
                        // The facts name versions as players do, as the summary does.
                        "Replay version: " + f->game_version,
                        "Gamename:" + f->game_name,
                        "Speed:" + f->speed,
                        "SwearingIndicator:0",
                        "visibility:" + visibilityText(f->settings),
                        "observers:" + observersText(f->settings),
                        "host:" + f->host,
                        "map:" + f->map_path,
                        std::string("mapchecksum:") + checksum,
                        "Gametype:" + gameTypeText(own->gameType, own->hostLadder),
                        "Latency Synchronization:" +
                            std::to_string(own->firstIncrement ? static_cast<int>(*own->firstIncrement) : -1),
                        "isTeamsTogether:" + flag(f->settings.teamsTogether),
                        "isLockTeams:" + flag(f->settings.fixedTeams),
                        "isFullSharedUnitControl:" + flag(f->settings.fullSharedUnitControl),
                        "isRandomHero:" + flag(f->settings.randomHero),
                        "isRandomRaces:" + flag(f->settings.randomRaces),
                        "isGamePrivate:" + flag(own->privateFlag == 1),
                        "seed:" + std::to_string(static_cast<std::uint32_t>(f->random_seed)),
                        "select_mode:" + selectModeText(own->selectMode),
                        "startSpots:" + std::to_string(f->start_spots),
                        "PlayerCount:" + std::to_string(own->playerCount),
                        "SlotRecord:" + std::to_string(f->slots.size()),
                        "HumanPlayerCount:" + std::to_string(f->players.size()),
                    });
    // The saver: the player whose leave block is the last of all player
    // records; failing that, every used human slot that never left.
    std::int64_t saverId = 0;
    std::string saverName;
    // With ten players the tenth leave, at index 9, names the saver, and leaves behind it do not
    // count. The check for players comes first because with none of them the index would wrap to a
    // huge number.
    if (!f->players.empty() && f->leaves.size() >= f->players.size()) {
      saverId = f->leaves[f->players.size() - 1].player_id;
      const FactPlayer* saver = f->findPlayer(saverId);
      // A leave may name an id that no player has; the id is still printed then, with an empty
      // name. Names are compared in their escaped form, as the summary writes them.
      saverName = saver != nullptr ? xmlEnc(saver->name) : "";
    } else {
      std::vector<const FactSlot*> stayed;
      for (const FactSlot& s : f->slots) {
        const bool left = std::any_of(f->leaves.begin(), f->leaves.end(),
                                      [&s](const FactLeave& l) { return l.player_id == s.player_id; });
        // Status 2 is a used slot. Empty slots have player id 0 and computers never leave, so both
        // have to be kept out, or they would be listed as players who stayed.
        if (s.player_id != 0 && s.status == 2 && s.computer == 0 && !left) {
          stayed.push_back(&s);
        }
      }
      // The order matters twice: the names are joined in it, and the last id written is the one
      // that remains. If players 3 and 5 stayed, the id is 5 and the name holds both, each in
      // brackets with a blank after it.
      std::sort(stayed.begin(), stayed.end(),
                [](const FactSlot* a, const FactSlot* b) { return a->player_id < b->player_id; });
      for (const FactSlot* s : stayed) {
        saverId = s->player_id;
        saverName += "[ " + xmlEnc(s->name) + " ] ";
      }
    }
    expected.push_back("saver_id:" + std::to_string(saverId));
    expected.push_back("saver_name:" + saverName);

    const std::vector<std::string> lines = splitLines(g.ToString());
    // This has to end the test on failure, because the loop below reads a line for each expected
    // one.
    ASSERT_GE(lines.size(), expected.size()) << g.ToString();
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(lines[i], expected[i]) << "line " << i;
    }
    // Then one line per time increment: "<increment> ms : <count> ".
    for (std::size_t i = expected.size(); i < lines.size(); ++i) {
      // The blank at the end belongs to the line, and the whole line must match, so an unexpected
      // setting printed after the saver would fail here.
      EXPECT_TRUE(std::regex_match(lines[i], std::regex(R"([0-9]+ ms : [0-9]+ )"))) << lines[i];
    }
    ++checked;
  }
  // Guards against a pass with nothing checked, for example when the filter lets too few replays
  // through.
  EXPECT_GT(checked, 80U);
}

TEST(GameSummary, InvalidHeaderGivesOneLine) {
  // No load has filled this game, so it has no valid header. The summary must then be this single
  // line, without the settings and their default values.
  TGame game;
  EXPECT_EQ(game.ToString(), "The replay header is not valid, the replay file was not loaded.\r\n");
}

// A real DotA game whose map was renamed by its platform is known by its
// statistics stream, so its slots read as the sides just as they do under a
// DotA map name. The facts' race flags decide which side each slot is on.
TEST(RealDotaGame, RenamedMapReadsAsUnderADotaName) {
  TESSA_REQUIRE_SHARED_REPLAYS();
  const char* const file = "zhangbo2008__DOTAexitingReplay/极限翻盘.w3g";
  const ReplayFacts* f = findFacts(file);
  ASSERT_NE(f, nullptr);
  const Inflated inflated = inflate(f->path());
  const std::optional<OwnReading> own = readOwn(inflated.stream, inflated.header.major_v);
  ASSERT_TRUE(own.has_value());

  // Decode the settings string, put a DotA map name in, store it again.
  const std::string_view stored(reinterpret_cast<const char*>(inflated.stream.data()) + own->settingsBegin,
                                own->settingsEnd - own->settingsBegin);
  const std::string decoded = engine::decodeSettingsString(stored);
  // Makes sure that position 13, where the map path begins, lies inside the text.
  ASSERT_GT(decoded.size(), 13U);
  // The search starts at the path and not at the front, because the 13 bytes before it are numbers
  // and flags and may hold a 0 of their own.
  const std::size_t mapEnd = decoded.find('\0', 13);
  ASSERT_NE(mapEnd, std::string::npos);
  // Confirms that 13 is the right offset for this file before anything is put there.
  ASSERT_EQ(decoded.substr(13, mapEnd - 13), f->map_path);
  const std::string dotaMap = "Maps\\Download\\DotA v6.83d.w3x";
  const std::string renamed = decoded.substr(0, 13) + dotaMap + decoded.substr(mapEnd);
  // The whole string has to be encoded again. Masks go by position, and a path of another length
  // moves every byte behind it into a different place in its group of seven.
  const Bytes restored =
      encodeSettingsString(std::span(reinterpret_cast<const std::uint8_t*>(renamed.data()), renamed.size()));
  // The new content is made of three parts: all up to the settings, the new settings with their
  // own end mark, and the rest. The one added below steps over the old end mark, which would
  // otherwise follow the new one and put the later records off by a byte.
  Bytes content(inflated.stream.begin(), inflated.stream.begin() + static_cast<std::ptrdiff_t>(own->settingsBegin));
  content.insert(content.end(), restored.begin(), restored.end());
  content.insert(content.end(), inflated.stream.begin() + static_cast<std::ptrdiff_t>(own->settingsEnd) + 1,
                 inflated.stream.begin() + static_cast<std::ptrdiff_t>(inflated.header.u_size));

  ReplayFiles files;
  const auto asRecorded = files.load(readFileBytes(f->path()));
  // Version, build and length are taken from the recorded header, so that the map path is what
  // sets the two loads apart.
  const auto asDota = files.load(ReplayBuilder{}
                                     .version(inflated.header.major_v)
                                     .build(inflated.header.build_v)
                                     .length(inflated.header.length)
                                     .rawContent(content)
                                     .file());
  EXPECT_TRUE(asRecorded->game().isDota);
  EXPECT_TRUE(asDota->game().isDota);
  EXPECT_EQ(asDota->game().map, dotaMap);
  std::size_t sides = 0;
  for (const FactSlot& s : f->slots) {
    SCOPED_TRACE("slot " + std::to_string(s.slot) + ", race flags " + std::to_string(s.race_flags));
    const TPlayer* recorded = nullptr;
    const TPlayer* dota = nullptr;
    // The player is found by slot number in the recorded game, and the same index is then used in
    // the other one. The assertion behind the loop checks that both loads numbered their players
    // alike.
    for (std::int32_t i = 0; i < asRecorded->players().size(); ++i) {
      if (asRecorded->players().getItem(i).BanlistPlayerId == s.slot) {
        recorded = &asRecorded->players().getItem(i);
        dota = &asDota->players().getItem(i);
        break;
      }
    }
    ASSERT_NE(recorded, nullptr);
    ASSERT_EQ(dota->BanlistPlayerId, s.slot);
    const bool sentinel = s.race_flags == 4 || s.race_flags == 68;
    const bool scourge = s.race_flags == 8 || s.race_flags == 72;
    // For a slot with other race flags the expected text is the recorded one itself, so this line
    // says nothing about it. The line below still checks that both loads agree.
    EXPECT_EQ(recorded->Race, sentinel ? "Sentinel" : scourge ? "Scourge" : recorded->Race);
    EXPECT_EQ(dota->Race, sentinel ? "Sentinel" : scourge ? "Scourge" : recorded->Race);
    sides += (sentinel || scourge) ? 1 : 0;
  }
  // Keeps the loop from passing on slots that belong to neither side, for which little is
  // compared.
  EXPECT_EQ(sides, 10U);
}

// ---- damaged records ---------------------------------------------------------------

/// Loads every variant; each must give a replay or a ReplayError.
void loadEach(ReplayFiles& files, const std::vector<std::pair<std::string, Bytes>>& variants) {
  std::size_t loaded = 0;
  std::size_t refused = 0;
  for (const auto& [name, bytes] : variants) {
    SCOPED_TRACE(name);
    try {
      const auto replay = files.load(bytes);
      ASSERT_NE(replay, nullptr);
      // A player id is one byte, so there can be no more than 256 different players, however many
      // records the damage seems to create.
      EXPECT_LE(replay->game().HumanPlayerCount, 256);
      ++loaded;
    } catch (const ReplayError& e) {
      // An error that carries the status for success would tell its caller that the load went
      // well.
      EXPECT_NE(e.status(), W3G_OK);
      ++refused;
    } catch (const std::exception& e) {
      // Another type of exception is reported and the loop goes on, so one run shows every variant
      // that fails. Such a variant is counted on neither side, and the sum at the end falls short
      // as well.
      ADD_FAILURE() << "unexpected " << typeid(e).name() << ": " << e.what();
    }
  }
  EXPECT_EQ(loaded + refused, variants.size());
  ::testing::Test::RecordProperty("loaded", static_cast<int>(loaded));
  ::testing::Test::RecordProperty("refused", static_cast<int>(refused));
}

/// The content cut at every length up to `cutsUpTo`, and seeded changes of
/// the first `recordsEnd` bytes with the rest (up to `keep` bytes) intact.
std::vector<std::pair<std::string, Bytes>> damagedContents(const Bytes& content, std::size_t recordsEnd,
                                                           std::size_t cutsUpTo, std::size_t keep, std::uint64_t seeds,
                                                           const ReplayBuilder& container) {
  std::vector<std::pair<std::string, Bytes>> out;
  // The full length is included when the limit allows it, so the last cut can be the content
  // without any damage.
  for (std::size_t n = 0; n <= std::min(cutsUpTo, content.size()); ++n) {
    // Each variant starts from a copy of the container, which stays unchanged for the next one.
    // The cut is made in the content before it is packed, so the file around it is built to match
    // and the damage reaches the code that reads the records.
    out.emplace_back("cut " + std::to_string(n), ReplayBuilder(container).rawContent(truncate(content, n)).file());
  }
  const std::size_t head = std::min(recordsEnd, content.size());
  const std::size_t tail = std::min(keep, content.size());
  for (std::uint64_t seed = 1; seed <= seeds; ++seed) {
    // The last argument runs through 2, 3, 4, 1 as the seed goes up, so both light and heavier
    // changes occur. The name of a variant holds its seed, which is enough to build the same one
    // again.
    Bytes changed = mutate(std::span(content).first(head), seed, 1 + seed % 4);
    // When less is to be kept than the records take up, the larger of the two ends makes this
    // range empty. With the smaller one the end would lie before the beginning.
    changed.insert(changed.end(), content.begin() + static_cast<std::ptrdiff_t>(head),
                   content.begin() + static_cast<std::ptrdiff_t>(std::max(head, tail)));
    out.emplace_back("seed " + std::to_string(seed), ReplayBuilder(container).rawContent(changed).file());
  }
  return out;
}

TEST(DamagedRecords, FixtureCutAtEveryLengthAndChanged) {
  // One small game that touches many rules at once: ladder data, a name cut inside a character,
  // two extra bytes, a computer, an open slot, a team number of 12, a chat to a single player, and
  // leaves. Changes to its bytes can therefore reach each of those branches.
  ReplayBuilder b;
  b.host(1, "Alice", {0x10, 0x00, 0x00, 0x00, 'h', 'u', 'm', 'n'})
      .player(2, "\xD0\x9C\xD0")
      .player(PlayerRecord{.id = 3, .name = "Carol", .extra = {0x00, 0x00}})
      .gameType(1)
      .slot({.playerId = 1})
      .slot({.playerId = 0, .computer = 1, .colour = 1})
      .slot({.playerId = 2, .team = 1, .colour = 2})
      .slot({.playerId = 0, .status = 0, .colour = 3})
      .slot({.playerId = 3, .team = 12, .colour = 4})
      .startBlocks()
      .timeSlot(100)
      .chat(1, 0, "gl")
      .chat(2, 4, "hf")
      .timeSlot(250)
      .leave(1, 2, 7, 1)
      .leave(1, 1, 7, 1);
  const Bytes content = b.content();
  ReplayFiles files;
  loadEach(files,
           damagedContents(content, b.commandBlocksOffset(), content.size(), content.size(), 1500, ReplayBuilder{}));
}

TEST(DamagedRecords, RealRecordsCutAtEveryLengthAndChanged) {
  TESSA_REQUIRE_SHARED_REPLAYS();
  // Versions with and without the AI and handicap bytes, many slots, and a
  // ladder game.
  const char* const victims[] = {
      "ForNeVeR__w3gparser/1.18-ladder.w3g",
      "zhangbo2008__DOTAexitingReplay/极限翻盘.w3g",
      "PBug90__w3gjs/standard_130.w3g",
  };
  for (const char* file : victims) {
    SCOPED_TRACE(file);
    const ReplaySource* source = findReplay(file);
    ASSERT_NE(source, nullptr);
    const Inflated inflated = inflate(source->path());
    const std::optional<OwnReading> own = readOwn(inflated.stream, inflated.header.major_v);
    ASSERT_TRUE(own.has_value());
    // Bytes behind the stated size are dropped, so the cuts and changes work on the content alone.
    const Bytes content(inflated.stream.begin(),
                        inflated.stream.begin() + static_cast<std::ptrdiff_t>(inflated.header.u_size));
    ReplayBuilder container;
    // The version decides the size of a slot entry. With the builder's own version the records of
    // an older replay would be read out of step even where they are undamaged.
    container.version(inflated.header.major_v).build(inflated.header.build_v);
    ReplayFiles files;
    // The cuts go 64 bytes past the records, into the first blocks. The changed variants keep the
    // stream up to 4096 bytes behind the records; carrying the whole game in each of the 400 would
    // cost time and memory and add nothing to a test of the records.
    loadEach(files,
             damagedContents(content, own->recordsEnd, own->recordsEnd + 64, own->recordsEnd + 4096, 400, container));
  }
}

}  // namespace
}  // namespace tessa::test
