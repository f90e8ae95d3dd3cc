// Heroes, levels and DotA statistics the engine derives from the shared real
// replays: first heroes and their levels held against the facts an
// independent reader recorded, and the DotA games of a platform that renames
// map files recognised and analysed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/knowledge/w3g_item_lists.h"
#include "engine/replay/w3g_replay.h"
#include "foundation/log.h"
#include "support/definitions.h"
#include "support/facts.h"
#include "support/replay_builder.h"
#include "support/shared_data.h"

namespace tessa::test {
namespace {

using engine::ReplayOptions;
using engine::TPlayer;
using engine::TReplay;

/// A handler over the item lists of this source tree (ladder.xml).
engine::kb::TItemDetectorListHandler& shippedItemLists() {
  static engine::kb::TItemDetectorListHandler handler;
  static const bool pointed = (handler.setFolder(TESSA_SOURCE_DIR "/data/map/"), true);
  (void)pointed;
  return handler;
}

std::unique_ptr<TReplay> loadWithKnowledge(const std::filesystem::path& path) {
  ReplayOptions options;
  options.actionDefinitions = &shippedActionDefinitions();
  options.itemLists = &shippedItemLists();
  return TReplay::load(path.string(), options);
}

/// The level the engine gives `hero` of `player`: the hero level its last
/// learned skill reached.
std::int32_t heroLevel(const TPlayer& player, const engine::kb::TItemDetector* hero) {
  std::int32_t level = 0;
  for (const auto& [name, result] : player.skillList) {
    if (!result) {
      continue;
    }
    for (const auto& [heroName, entry] : result->AssociatedHeroList) {
      if (entry == hero) {
        level = std::max(level, result->Level);
      }
    }
  }
  return level;
}

struct HeroDifference {
  std::string file;
  std::string player;
  std::string expected;
  std::string actual;
};

TEST(HeroFacts, FirstHeroesAndLevelsOfMeleeReplays) {
  TESSA_REQUIRE_SHARED_REPLAYS();
  std::vector<HeroDifference> differences;
  std::size_t compared = 0;
  for (const ReplayFacts& f : sharedFacts().replays) {
    const ReplaySource* source = findReplay(f.file);
    // Melee and custom games; the DotA set's heroes are map objects the
    // standard list does not describe.
    if (f.build >= kWideBlockBuild || source == nullptr || source->isGrbn() || f.file.starts_with("zhangbo2008__")) {
      continue;
    }
    std::unique_ptr<TReplay> replay = loadWithKnowledge(f.path());
    (void)getLog();
    clearlog();
    for (const FactSlot& slot : f.slots) {
      if (slot.player_id == 0 || slot.status != 2) {
        continue;
      }
      const TPlayer* player = replay->players().find(static_cast<std::int32_t>(slot.player_id));
      ASSERT_NE(player, nullptr) << f.file;
      const engine::kb::TItemDetector* first = player->heroList.empty() ? nullptr : player->heroList.front();
      const std::string expected = slot.first_hero && slot.first_hero->id
                                       ? *slot.first_hero->id + " " + std::to_string(slot.first_hero->level)
                                       : "none";
      const std::string actual =
          first != nullptr ? first->Id + " " + std::to_string(heroLevel(*player, first)) : "none";
      ++compared;
      if (expected != actual) {
        differences.push_back({f.file, slot.name, expected, actual});
      }
    }
  }
  // The known differences come from rules that differ on purpose (see the
  // file comment of the knowledge base: the main hero is the one selected
  // most, a hero level counts every skill point up to the cap, retraining
  // is not undone); each is printed so that a new one is seen at once.
  for (const HeroDifference& d : differences) {
    std::cout << d.file << "\t" << d.player << "\texpected " << d.expected << "\tactual " << d.actual << "\n";
  }
  EXPECT_GT(compared, 100U);
  EXPECT_LE(differences.size(), 13U) << compared << " players compared";
}

}  // namespace
}  // namespace tessa::test

namespace tessa::test {
namespace {

// The DotA games of the shared set come from a platform that renames map
// files and records DotA's game cache as keys without values (action 0x70):
// the map is recognised from that stream, and it marks the game as one with
// statistics, but kills, heroes and the winner are not in these files.
TEST(DotaReplays, RenamedMapsAreRecognisedByTheirStatisticsStream) {
  TESSA_REQUIRE_SHARED_REPLAYS();
  std::size_t dota = 0;
  std::size_t legion = 0;
  for (const ReplaySource& source : replaySources()) {
    const bool isDotaSet = source.file.starts_with("zhangbo2008__");
    const bool isLegionSet = source.file.starts_with("stasrusnak__");
    if (!isDotaSet && !isLegionSet) {
      continue;
    }
    std::unique_ptr<TReplay> replay = loadWithKnowledge(replaysDir() / source.file);
    clearlog();
    EXPECT_EQ(replay->game().isDota, isDotaSet) << source.file;
    if (isDotaSet) {
      ++dota;
      EXPECT_TRUE(replay->game().isDotaStat) << source.file;
      // Sentinel and Scourge race texts, as on a map named DotA.
      bool sides = false;
      for (std::int32_t i = 0; i < replay->players().size(); ++i) {
        const TPlayer* player = replay->players().find(i);
        sides = sides || (player != nullptr && (player->Race == "Sentinel" || player->Race == "Scourge"));
      }
      EXPECT_TRUE(sides) << source.file;
    } else {
      ++legion;
    }
  }
  EXPECT_GT(dota, 40U);
  EXPECT_GT(legion, 2U);
}

}  // namespace
}  // namespace tessa::test
