// The shipped action definition file against every shared real replay: each
// player block of each time slot must cut into known actions that end
// exactly at the block's end, with the definitions of the replay's version.
// Prints a table of the action ids seen per game version.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/actions/w3g_action_detectors.h"
#include "engine/replay/w3g_container.h"
#include "engine/replay/w3g_replay.h"
#include "engine/replay/w3g_version.h"
#include "foundation/byte_reader.h"
#include "foundation/log.h"
#include "support/definitions.h"
#include "support/replay_builder.h"
#include "support/shared_data.h"

namespace tessa::test {
namespace {

using engine::cutAction;
using engine::CutAction;
using engine::TactionDetectorList;

const std::string kDefinitionFile = TESSA_SOURCE_DIR "/data/ini/w3g_actions.txt";

/// One player's action bytes inside a time slot.
struct PlayerBlock {
  std::int32_t time = 0;
  std::uint8_t player = 0;
  std::span<const std::uint8_t> bytes;
};

void skipPlayerRecord(ByteReader& r) {
  (void)r.u8();  // record id
  (void)r.u8();  // player id
  (void)r.cstring();
  r.skip(r.u8());  // extra data, its size first
}

/// Walks the game description and the command blocks of an inflated replay
/// and hands out every player block of every time slot. Fails the test on a
/// block it does not know.
void walkPlayerBlocks(std::span<const std::uint8_t> stream, std::uint16_t major, std::vector<PlayerBlock>& blocks) {
  ByteReader r(stream, 4);
  skipPlayerRecord(r);
  (void)r.cstring();  // game name
  (void)r.cstring();  // empty, or the password of a private game (newest versions)
  (void)r.cstring();  // encoded settings
  r.skip(12);         // player count, game type, language
  while (!r.atEnd() && r.peek() == 0x16) {
    skipPlayerRecord(r);
    r.skip(4);
  }
  while (!r.atEnd() && (r.peek() == 0x38 || r.peek() == 0x39)) {
    // Records of the newest versions between the player list and the slots.
    (void)r.u8();
    (void)r.u8();
    r.skip(r.u32());
  }
  ASSERT_EQ(r.u8(), 0x19) << "slot table expected at " << r.position() - 1;
  r.skip(r.u16());

  std::int32_t clock = 0;
  std::uint8_t previousId = 0;
  while (!r.atEnd()) {
    const std::size_t at = r.position();
    const std::uint8_t id = r.u8();
    const std::uint8_t previous = previousId;
    previousId = id;
    switch (id) {
      case 0x00:
        // Zero padding up to the end of the last block.
        while (!r.atEnd()) {
          ASSERT_EQ(r.u8(), 0) << "data after the padding at " << at;
        }
        return;
      case 0x17:
        r.skip(13);
        break;
      case 0x1A:
      case 0x1B:
      case 0x1C:
        r.skip(4);
        break;
      case 0x1E:
      case 0x1F: {
        const std::uint16_t length = r.u16();
        ASSERT_GE(length, 2) << "time slot too short at " << at;
        ByteReader slot(r.take(length));
        clock += slot.u16();
        while (!slot.atEnd()) {
          PlayerBlock block;
          block.time = clock;
          block.player = slot.u8();
          block.bytes = slot.take(slot.u16());
          blocks.push_back(block);
        }
        break;
      }
      case 0x20:
        if (major < 3) {
          // Before chat was recorded this id held the checksum block.
          r.skip(r.u8());
        } else {
          (void)r.u8();
          r.skip(r.u16());
        }
        break;
      case 0x22:
        r.skip(r.u8());
        break;
      case 0x23:
        r.skip(10);
        break;
      case 0x2F:
        r.skip(8);
        break;
      default:
        FAIL() << "unknown command block 0x" << std::hex << int{id} << " after 0x" << int{previous} << " at "
               << std::dec << at;
    }
  }
}

/// A column title for a major version: "1.26"; versions stored as
/// 10000 + patch (from 1.30.2 on) get a star: "1.32*", "2.00*".
std::string versionName(std::uint16_t major) {
  char text[16];
  if (major >= 10000) {
    const unsigned patch = major - 10000U;
    std::snprintf(text, sizeof text, "%u.%02u*", 1 + patch / 100, patch % 100);
  } else {
    std::snprintf(text, sizeof text, "1.%02u", static_cast<unsigned>(major));
  }
  return text;
}

std::string hexBytes(std::span<const std::uint8_t> bytes, std::size_t limit = 48) {
  std::string text;
  char two[4];
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    std::snprintf(two, sizeof two, "%02X ", static_cast<unsigned>(bytes[i]));
    text += two;
  }
  return text;
}

/// Cuts one player block; returns what went wrong, or nothing.
std::string cutBlock(const PlayerBlock& block, const TactionDetectorList& definitions, std::map<int, long>& counts,
                     std::string& cut) {
  std::span<const std::uint8_t> rest = block.bytes;
  clearlog();
  try {
    while (!rest.empty()) {
      const CutAction action = cutAction(rest, block.time, definitions);
      if (action.bytes.empty()) {
        break;
      }
      cut += "[" + hexBytes(action.bytes, 16) + "] ";
      if (action.detector->size != engine::kVariableSize && action.bytes.size() != action.detector->size) {
        return "action cut short by the end of the block";
      }
      ++counts[action.bytes[0]];
    }
  } catch (const engine::ActionRangeError& e) {
    return std::string("range error: ") + e.what();
  }
  return getLog();
}

TEST(ActionDefinitionsRealReplays, EveryPlayerBlockCutsExactly) {
  TESSA_REQUIRE_SHARED_REPLAYS();
  TactionDetectorList definitions;
  ASSERT_NO_THROW(definitions.parseFile(kDefinitionFile));

  std::map<std::uint16_t, std::map<int, long>> table;  // counts of ids per major version
  std::map<std::uint16_t, long> replaysPerVersion;
  std::map<std::string, std::string> layoutChoices;  // replays whose header names several layouts
  std::size_t checked = 0;
  for (const ReplaySource& source : replaySources()) {
    SCOPED_TRACE(source.file);
    const std::vector<std::uint8_t> fileBytes = readFileBytes(source.path());
    const std::span<const std::uint8_t> file = engine::classicReplayOf(fileBytes);
    const engine::THeader header = engine::parseHeader(file);
    ASSERT_TRUE(engine::isReplayHeaderOk(header));
    const engine::ExpandResult expanded = engine::expandReplay(file, header);

    std::vector<PlayerBlock> blocks;
    const bool failedBefore = HasFatalFailure();
    walkPlayerBlocks(expanded.stream, header.major_v, blocks);
    if (!failedBefore && HasFatalFailure()) {
      continue;
    }
    EXPECT_FALSE(blocks.empty());

    // One of the layouts the header names must cut every block; where it
    // names several, the others may fail (that is how a load tells them
    // apart), and which ones fit is printed.
    bool oneFits = false;
    std::map<int, long> fittingCounts;
    std::string firstProblems;
    for (const std::int32_t version : engine::actionVersionCandidates(header)) {
      clearlog();
      definitions.selectVersion(0);
      definitions.selectVersion(version);
      EXPECT_EQ(getLog().find("warning: "), std::string::npos) << getLog();
      std::map<int, long> counts;
      std::size_t failures = 0;
      for (const PlayerBlock& block : blocks) {
        std::string cut;
        const std::string problem = cutBlock(block, definitions, counts, cut);
        if (!problem.empty() && ++failures <= 3) {
          firstProblems += "version " + std::to_string(version) + ": " + problem + "\nplayer " +
                           std::to_string(block.player) + " at " + std::to_string(block.time) +
                           " ms, block: " + hexBytes(block.bytes, 80) + "\ncut: " + cut + "\n";
        }
      }
      if (engine::actionVersionCandidates(header).size() > 1) {
        layoutChoices[source.file] += std::to_string(version) + (failures == 0 ? " fits, " : " does not fit, ");
      }
      if (failures == 0 && !oneFits) {
        oneFits = true;
        fittingCounts = counts;
      }
    }
    EXPECT_TRUE(oneFits) << "player blocks that do not cut into known actions ending at the block's end\n"
                         << firstProblems;
    ++replaysPerVersion[header.major_v];
    for (const auto& [id, count] : fittingCounts) {
      table[header.major_v][id] += count;
    }
    ++checked;
  }
  EXPECT_GT(checked, 100U);
  for (const auto& [file, choice] : layoutChoices) {
    std::printf("%s: %s\n", file.c_str(), choice.c_str());
  }

  // The table of ids seen, one column per major version.
  std::set<int> ids;
  for (const auto& [version, counts] : table) {
    for (const auto& [id, count] : counts) {
      ids.insert(id);
    }
  }
  std::printf("Action ids seen per game version (a star: patch recorded as 10000 + patch)\n%-5s", "id");
  for (const auto& [version, counts] : table) {
    std::printf(" %8s", versionName(version).c_str());
  }
  std::printf("\n%-5s", "files");
  for (const auto& [version, counts] : table) {
    std::printf(" %8ld", replaysPerVersion[version]);
  }
  std::printf("\n");
  for (const int id : ids) {
    std::printf("0x%02X ", id);
    for (const auto& [version, counts] : table) {
      const auto it = counts.find(id);
      std::printf(" %8ld", it == counts.end() ? 0L : it->second);
    }
    std::printf("\n");
  }
  std::fflush(stdout);
}

/// How often each kind of action warning appears in a log text.
struct ActionWarnings {
  long unknown = 0;       // "Action unknown: 0x.."
  long zeroLength = 0;    // "Action of zero length found time .."
  long zeroSized = 0;     // "WARNING: Zero sized action found... at .."
  long sizeMismatch = 0;  // "warning: $.. parameters does not match the declared size"

  void count(const std::string& log) {
    std::size_t start = 0;
    while (start < log.size()) {
      std::size_t end = log.find('\n', start);
      if (end == std::string::npos) {
        end = log.size();
      }
      const std::string_view line(log.data() + start, end - start);
      unknown += line.starts_with("Action unknown: ") ? 1 : 0;
      zeroLength += line.starts_with("Action of zero length found") ? 1 : 0;
      zeroSized += line.starts_with("WARNING: Zero sized action found") ? 1 : 0;
      sizeMismatch += line.find("parameters does not match the declared size") != std::string_view::npos ? 1 : 0;
      start = end + 1;
    }
  }
  [[nodiscard]] long total() const { return unknown + zeroLength + zeroSized + sizeMismatch; }
};

// A whole load of every shared replay, whatever its version or container,
// must succeed and cut every player block into known actions: no unknown
// action, no action of zero length, no declared size that disagrees with
// its parameters.
TEST(ActionDefinitionsRealReplays, EveryReplayLoadsWithoutActionWarnings) {
  TESSA_REQUIRE_SHARED_REPLAYS();
  engine::ReplayOptions options;
  options.actionDefinitions = &shippedActionDefinitions();
  std::size_t loaded = 0;
  long actions = 0;
  long padded = 0;
  ActionWarnings all;
  std::vector<std::string> idle;
  for (const ReplaySource& source : replaySources()) {
    SCOPED_TRACE(source.file);
    clearlog();
    // Selecting another version first makes the size check run for this one.
    shippedActionDefinitions().selectVersion(0);
    std::unique_ptr<engine::TReplay> replay;
    ASSERT_NO_THROW(replay = engine::TReplay::load(source.path().string(), options));
    ASSERT_NE(replay, nullptr);
    const std::string log = getLog();
    ActionWarnings warnings;
    warnings.count(log);
    EXPECT_EQ(warnings.total(), 0) << log.substr(0, 2000);
    all.unknown += warnings.unknown;
    all.zeroLength += warnings.zeroLength;
    all.zeroSized += warnings.zeroSized;
    all.sizeMismatch += warnings.sizeMismatch;
    long counted = 0;
    for (std::int32_t i = 0; i < replay->players().size(); ++i) {
      if (const engine::TPlayer* player = replay->players().find(i)) {
        counted += player->Actions;
      }
    }
    if (counted == 0) {
      idle.push_back(source.file + " (" + std::to_string(replay->actions().size()) + " actions, " +
                     std::to_string(replay->game().timeLength) + " ms)");
    }
    actions += replay->actions().size();
    padded += replay->paddedBlocks();
    ++loaded;
  }
  EXPECT_GT(loaded, 140U);
  std::printf("replays loaded: %zu, actions: %ld, padded player blocks: %ld\n", loaded, actions, padded);
  std::printf("log lines: unknown %ld, zero length %ld, zero sized %ld, size mismatch %ld\n", all.unknown,
              all.zeroLength, all.zeroSized, all.sizeMismatch);
  std::printf("replays without a counted action: %zu\n", idle.size());
  for (const std::string& line : idle) {
    std::printf("  %s\n", line.c_str());
  }
  std::fflush(stdout);
}

// Up to 1.06 the actions from 0x65 on were written one lower. In the 1.01
// replay the players open the hero skill menu (0x66 today) and the building
// menu (0x67 today) as 0x65 and 0x66; nobody pings or continues the game, so
// there is no ping event and no continue flag.
TEST(ActionDefinitionsRealReplays, Version101ActionsAreTakenForWhatTheyAre) {
  TESSA_REQUIRE_SHARED_REPLAYS();
  const ReplaySource* source = findReplay("efskap__warcrumb/1.01-LeoLaporte_vs_Ghostridah_crazy.w3g");
  if (source == nullptr) {
    GTEST_SKIP() << "the 1.01 replay is not in the shared list";
  }
  engine::ReplayOptions options;
  options.actionDefinitions = &shippedActionDefinitions();
  clearlog();
  const std::unique_ptr<engine::TReplay> replay = engine::TReplay::load(source->path().string(), options);
  ASSERT_EQ(replay->game().header.major_v, 1);
  std::map<std::pair<int, int>, long> renumbered;  // (byte, kind) -> count
  for (std::int32_t i = 0; i < replay->actions().size(); ++i) {
    const engine::TAction* action = replay->actions().getItem(i);
    if (action->actionDetector != nullptr && !action->isChat() &&
        action->actionDetector->kind != static_cast<std::uint8_t>(action->actionDef()[0])) {
      ++renumbered[{static_cast<std::uint8_t>(action->actionDef()[0]), action->actionDetector->kind}];
    }
  }
  for (const auto& [pair, count] : renumbered) {
    std::printf("byte 0x%02X stands for 0x%02X: %ld\n", pair.first, pair.second, count);
  }
  ASSERT_EQ(renumbered.size(), 3U);
  EXPECT_GE((renumbered[{0x65, 0x66}]), 16);
  EXPECT_GE((renumbered[{0x66, 0x67}]), 32);
  // Before 1.14b the actions from 0x1A on were one lower too: taking a
  // unit out of a queue was 0x1D.
  EXPECT_GE((renumbered[{0x1D, 0x1E}]), 2);
  for (std::int32_t i = 0; i < replay->events().size(); ++i) {
    EXPECT_NE(replay->events().getItem(i)->eventType, engine::kEventPing) << replay->events().getItem(i)->eventText;
  }
  for (std::int32_t i = 0; i < replay->players().size(); ++i) {
    if (const engine::TPlayer* player = replay->players().find(i)) {
      EXPECT_FALSE(player->continueGameA) << player->getName();
    }
  }
  ActionWarnings warnings;
  warnings.count(getLog());
  EXPECT_EQ(warnings.total(), 0);
}

}  // namespace
}  // namespace tessa::test
