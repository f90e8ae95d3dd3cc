// The common object list shipped in data/map/ladder.xml: every replay's
// knowledge base starts from it, so a broken entry there mislabels objects in
// every report. These checks read it with the same XML reader the library
// uses and look at its shape and its internal consistency.
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/w3g_item_lists.h"
#include "engine/knowledge/w3g_knowledge.h"
#include "engine/replay/w3g_replay.h"
#include "engine/report/w3g_report.h"
#include "foundation/log.h"
#include "foundation/simple_xml.h"
#include "support/definitions.h"
#include "support/facts.h"
#include "support/scratch.h"
#include "support/shared_data.h"

namespace tessa::test {
namespace {

const std::filesystem::path kLadderFile = TESSA_SOURCE_DIR "/data/map/ladder.xml";
/// What the game reports for an inventory slot that holds nothing.
constexpr std::string_view kEmptySlotId = "0x00000000";

struct LadderEntry {
  std::string type;
  std::string id;
  std::string name;
  std::string properNames;
  std::string cost;
  std::string art;
  std::vector<std::string> related;
};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

std::vector<std::string> splitComma(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) {
      return parts;
    }
    start = comma + 1;
  }
}

bool isUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

bool isIdChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool isNumber(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Types whose entries stand for something a player pays gold for.
bool hasGoldCost(std::string_view type) {
  return type == "ITEM" || type == "UNIT" || type == "STRUCTURE" || type == "UPGRADE";
}

class LadderData : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kLadderFile)) << "missing " << kLadderFile;
    doc_.parseXMLFile(kLadderFile);
    TSimpleXML* list = doc_.getNode("ItemList", 0);
    ASSERT_NE(list, nullptr);
    for (std::size_t i = 0; i < list->getNodeCount(); ++i) {
      TSimpleXML* item = list->getNode(i);
      ASSERT_EQ(item->getName(), "Item");
      LadderEntry entry;
      entry.type = item->getNodeString("Type");
      entry.id = item->getNodeString("Id");
      entry.name = item->getNodeString("Name");
      entry.properNames = item->getNodeString("ProperNames");
      entry.cost = item->getNodeString("Cost");
      entry.art = item->getNodeString("Art");
      entry.related = splitComma(item->getNodeString("RelatedTo"));
      entries_.push_back(entry);
    }
    for (const LadderEntry& entry : entries_) {
      byId_.emplace(lower(entry.id), &entry);
    }
  }

  [[nodiscard]] const LadderEntry* find(std::string_view id) const {
    const auto it = byId_.find(lower(id));
    return it == byId_.end() ? nullptr : it->second;
  }

  TSimpleXML doc_;
  std::vector<LadderEntry> entries_;
  std::map<std::string, const LadderEntry*> byId_;
};

TEST_F(LadderData, HeaderIsTheOneTheListLoaderExpects) {
  EXPECT_EQ(doc_.getName(), "C3G_XML_FILE");
  struct HeaderCase {
    std::string_view element;
    std::string_view value;
  };
  const HeaderCase cases[] = {
      {"FormatVersion", "1"}, {"MapName", "ladder.xml"}, {"MaxLevelSkill", "3"},  {"MaxLevelUltimate", "1"},
      {"MaxLevelStats", "0"}, {"MaxLevelHero", "10"},    {"UseCustomUnits", "0"}, {"MapCrc", ""},
  };
  for (const HeaderCase& c : cases) {
    EXPECT_EQ(doc_.getNodeString(c.element), c.value) << c.element;
  }
  EXPECT_NE(doc_.getNode("AltMapNameList", 0), nullptr);
}

TEST_F(LadderData, FileIsPlainAscii) {
  std::ifstream in(kLadderFile, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    ASSERT_TRUE(b == '\r' || b == '\n' || (b >= 0x20 && b < 0x7F)) << "byte " << int{b} << " at " << i;
  }
}

TEST_F(LadderData, EveryEntryIsWellFormed) {
  const std::set<std::string, std::less<>> types = {"HERO", "STAT",      "SKILL",   "ULTAMATE", "ITEM",
                                                    "UNIT", "STRUCTURE", "UPGRADE", "AID"};
  ASSERT_FALSE(entries_.empty());
  for (const LadderEntry& e : entries_) {
    SCOPED_TRACE(e.id);
    EXPECT_TRUE(types.contains(e.type)) << e.type;
    if (e.id == kEmptySlotId) {
      EXPECT_EQ(e.type, "ITEM");
    } else if (e.type == "AID") {
      ASSERT_EQ(e.id.size(), 5U);
      EXPECT_EQ(e.id[0], '$');
      for (std::size_t i = 1; i < 5; ++i) {
        EXPECT_TRUE(isUpperHex(e.id[i]));
      }
    } else {
      ASSERT_EQ(e.id.size(), 4U);
      for (const char c : e.id) {
        EXPECT_TRUE(isIdChar(c));
      }
    }
    EXPECT_FALSE(e.name.empty());
    EXPECT_NE(e.name, XML_UNDEFINED_NODE);
    EXPECT_EQ(e.art.rfind("ReplaceableTextures\\CommandButtons\\BTN", 0), 0U) << e.art;
    EXPECT_TRUE(endsWith(e.art, ".blp")) << e.art;
    for (const char c : e.cost) {
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c))) << e.cost;
    }
  }
}

// The inventory of a DotA player lists empty slots under this id; without
// an entry the report shows them as slots it knows nothing about.
TEST_F(LadderData, AnEmptyInventorySlotIsKnown) {
  engine::kb::TItemDetectorList list;
  list.LoadXMLFile(kLadderFile.string(), true, true);
  const engine::kb::TItemDetector* empty = list.getItemByID(std::string(kEmptySlotId));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->itemType, 5);
  EXPECT_NE(list.getItemByID("0X00000000"), nullptr);
}

// The Tinker's skills change ids with his Engineering Upgrade; every id must
// still count for him and for the skill of the same name.
TEST_F(LadderData, SkillVariantsShareTheirHeroAndName) {
  struct Variant {
    std::string_view id;
    std::string_view base;
  };
  const Variant cases[] = {{"ANs1", "ANsy"}, {"ANs3", "ANsy"}, {"ANc1", "ANcs"}, {"ANc3", "ANcs"},
                           {"ANg1", "ANrg"}, {"ANg3", "ANrg"}, {"ANia", "ANic"}};
  for (const Variant& c : cases) {
    const LadderEntry* variant = find(c.id);
    const LadderEntry* base = find(c.base);
    ASSERT_NE(variant, nullptr) << c.id;
    ASSERT_NE(base, nullptr) << c.base;
    EXPECT_EQ(variant->name, base->name) << c.id;
    EXPECT_EQ(variant->type, base->type) << c.id;
    EXPECT_EQ(variant->related, base->related) << c.id;
  }
}

TEST_F(LadderData, IdsAreUniqueIgnoringCase) { EXPECT_EQ(byId_.size(), entries_.size()); }

TEST_F(LadderData, HeroesAndSkillsPointAtEachOther) {
  for (const LadderEntry& e : entries_) {
    SCOPED_TRACE(e.id);
    if (e.type == "HERO") {
      // A hero may have one ultimate under several ids (the Tinker's changes
      // with his Engineering Upgrade), but only one ultimate by name.
      std::set<std::string> ultimates;
      for (const std::string& skillId : e.related) {
        const LadderEntry* skill = find(skillId);
        ASSERT_NE(skill, nullptr) << skillId;
        EXPECT_TRUE(skill->type == "SKILL" || skill->type == "ULTAMATE") << skillId;
        if (skill->type == "ULTAMATE") {
          ultimates.insert(skill->name);
        }
        ASSERT_EQ(skill->related.size(), 1U);
        EXPECT_EQ(lower(skill->related[0]), lower(e.id));
      }
      EXPECT_GE(e.related.size(), 4U);
      EXPECT_EQ(ultimates.size(), 1U);
    } else if (e.type == "SKILL" || e.type == "ULTAMATE") {
      ASSERT_EQ(e.related.size(), 1U);
      const LadderEntry* hero = find(e.related[0]);
      ASSERT_NE(hero, nullptr) << e.related[0];
      EXPECT_EQ(hero->type, "HERO");
      bool listed = false;
      for (const std::string& id : hero->related) {
        listed = listed || lower(id) == lower(e.id);
      }
      EXPECT_TRUE(listed);
    }
  }
}

TEST_F(LadderData, HoldsEveryMeleeHeroAndTheOrdersTheStatisticsNeed) {
  struct Expected {
    std::string_view id;
    std::string_view type;
    std::string_view name;
  };
  const Expected cases[] = {
      {"Hamg", "HERO", "Archmage"},
      {"Hmkg", "HERO", "Mountain King"},
      {"Hpal", "HERO", "Paladin"},
      {"Hblm", "HERO", "Blood Mage"},
      {"Obla", "HERO", "Blademaster"},
      {"Ofar", "HERO", "Far Seer"},
      {"Otch", "HERO", "Tauren Chieftain"},
      {"Oshd", "HERO", "Shadow Hunter"},
      {"Udea", "HERO", "Death Knight"},
      {"Ulic", "HERO", "Lich"},
      {"Udre", "HERO", "Dreadlord"},
      {"Ucrl", "HERO", "Crypt Lord"},
      {"Ekee", "HERO", "Keeper of the Grove"},
      {"Emoo", "HERO", "Priestess of the Moon"},
      {"Edem", "HERO", "Demon Hunter"},
      {"Ewar", "HERO", "Warden"},
      {"Nngs", "HERO", "Naga Sea Witch"},
      {"Nbrn", "HERO", "Dark Ranger"},
      {"Npbm", "HERO", "Pandaren Brewmaster"},
      {"Nbst", "HERO", "Beastmaster"},
      {"Nplh", "HERO", "Pit Lord"},
      {"Ntin", "HERO", "Goblin Tinker"},
      {"Nfir", "HERO", "Firelord"},
      {"Nalc", "HERO", "Goblin Alchemist"},
      {"AHmt", "ULTAMATE", "Mass Teleport"},
      {"ANef", "ULTAMATE", "Storm, Earth, and Fire"},
      {"edob", "STRUCTURE", "Hunter's Hall"},
      {"phea", "ITEM", "Potion of Healing"},
      {"$000F", "AID", "attack"},
      {"$0021", "AID", "dropitem"},
  };
  for (const Expected& c : cases) {
    const LadderEntry* e = find(c.id);
    ASSERT_NE(e, nullptr) << c.id;
    EXPECT_EQ(e->type, c.type) << c.id;
    EXPECT_EQ(e->name, c.name) << c.id;
  }
  // A reference in a text comes back as the byte it stands for.
  EXPECT_EQ(find("ANef")->art, "ReplaceableTextures\\CommandButtons\\BTNStormEarth&Fire.blp");
}

TEST_F(LadderData, TheListLoaderTakesEveryEntry) {
  engine::kb::TItemDetectorList list;
  list.LoadXMLFile(kLadderFile.string(), true, true);
  EXPECT_EQ(list.size(), entries_.size());
  const engine::kb::TItemDetector* paladin = list.getItemByID("hPAL");
  ASSERT_NE(paladin, nullptr);
  EXPECT_TRUE(paladin->notSaved);
  EXPECT_EQ(list.getItemType("AHre"), 4);
  // Orders arrive as 00 0D x y and are looked up under their "$" form.
  EXPECT_EQ(list.getItemName(std::string("\x00\x0D\x00\x0F", 4)), "attack");
  EXPECT_EQ(list.getItemType(std::string("\x00\x0D\x00\x21", 4)), 9);
  const engine::kb::TMaxLevelInfo levels = list.getMaxLevelInfo();
  EXPECT_EQ(levels.Hero, 10);
  EXPECT_EQ(levels.Skill, 3);
  EXPECT_EQ(levels.Ultimate, 1);
  EXPECT_EQ(levels.Stats, 0);
}

TEST_F(LadderData, EverySkillBelongsToExactlyOneHero) {
  std::map<std::string, int> owners;
  for (const LadderEntry& e : entries_) {
    if (e.type == "HERO") {
      for (const std::string& skillId : e.related) {
        ++owners[lower(skillId)];
      }
    }
  }
  for (const LadderEntry& e : entries_) {
    if (e.type == "SKILL" || e.type == "ULTAMATE" || e.type == "STAT") {
      EXPECT_EQ(owners[lower(e.id)], 1) << e.id;
    }
  }
}

TEST_F(LadderData, EverythingBoughtHasAGoldCost) {
  for (const LadderEntry& e : entries_) {
    if (hasGoldCost(e.type)) {
      EXPECT_TRUE(isNumber(e.cost)) << e.id << " cost \"" << e.cost << "\"";
    }
  }
}

TEST_F(LadderData, HeroesCarryTheirProperNames) {
  int heroes = 0;
  for (const LadderEntry& e : entries_) {
    if (e.type != "HERO") {
      continue;
    }
    ++heroes;
    SCOPED_TRACE(e.id);
    const std::vector<std::string> names = splitComma(e.properNames);
    // Every hero type of the melee game has a list of several names.
    EXPECT_GE(names.size(), 5U) << e.properNames;
    for (const std::string& name : names) {
      EXPECT_FALSE(name.empty()) << e.properNames;
      EXPECT_FALSE(name.front() == ' ' || name.back() == ' ') << '"' << name << '"';
    }
  }
  EXPECT_EQ(heroes, 24);
}

TEST_F(LadderData, KnownObjectsHaveTheGamesFacts) {
  struct Expected {
    std::string_view id;
    std::string_view type;
    std::string_view name;
    std::string_view cost;  // empty: not checked
  };
  const Expected cases[] = {
      // units and workers of the four races
      {"hpea", "UNIT", "Peasant", "75"},
      {"hfoo", "UNIT", "Footman", "135"},
      {"hkni", "UNIT", "Knight", "245"},
      {"opeo", "UNIT", "Peon", "75"},
      {"ogru", "UNIT", "Grunt", "200"},
      {"otbk", "UNIT", "Troll Berserker", ""},
      {"uaco", "UNIT", "Acolyte", "75"},
      {"ufro", "UNIT", "Frost Wyrm", "385"},
      {"ewsp", "UNIT", "Wisp", "60"},
      {"emtg", "UNIT", "Mountain Giant", "350"},
      // summoned and hired units
      {"hwat", "UNIT", "Water Elemental", "0"},
      {"osw1", "UNIT", "Spirit Wolf", "0"},
      {"ngsp", "UNIT", "Goblin Sapper", "215"},
      {"ngir", "UNIT", "Goblin Shredder", "375"},
      {"nzep", "UNIT", "Goblin Zeppelin", "240"},
      // structures, including neutral ones players select
      {"htow", "STRUCTURE", "Town Hall", "385"},
      {"ugol", "STRUCTURE", "Haunted Gold Mine", ""},
      {"ntav", "STRUCTURE", "Tavern", "0"},
      {"ngme", "STRUCTURE", "Goblin Merchant", ""},
      {"nmer", "STRUCTURE", "Mercenary Camp", ""},
      // upgrades: the first level's cost
      {"Rhme", "UPGRADE", "Iron Forged Swords", "100"},
      {"Rhpm", "UPGRADE", "Backpack", "50"},
      {"Resi", "UPGRADE", "Abolish Magic", ""},
      {"Reeb", "UPGRADE", "Mark of the Claw", ""},
      // items of shops, drops and runes
      {"ckng", "ITEM", "Crown of Kings +5", "1000"},
      {"bspd", "ITEM", "Boots of Speed", "250"},
      {"tgrh", "ITEM", "Tiny Great Hall", ""},
      {"skul", "ITEM", "Sacrificial Skull", ""},
      {"pams", "ITEM", "Anti-magic Potion", ""},
      {"oli2", "ITEM", "Orb of Lightning", ""},
      {"rreb", "ITEM", "Rune of Rebirth", ""},
      {"tret", "ITEM", "Tome of Retraining", "300"},
      // orders
      {"$0003", "AID", "smart", ""},
      {"$0004", "AID", "stop", ""},
      {"$0012", "AID", "move", ""},
      {"$0016", "AID", "patrol", ""},
      {"$0019", "AID", "holdposition", ""},
      {"$0032", "AID", "harvest", ""},
      {"$0034", "AID", "returnresources", ""},
      {"$0028", "AID", "useslot1", ""},
  };
  for (const Expected& c : cases) {
    const LadderEntry* e = find(c.id);
    ASSERT_NE(e, nullptr) << c.id;
    EXPECT_EQ(e->type, c.type) << c.id;
    EXPECT_EQ(e->name, c.name) << c.id;
    if (!c.cost.empty()) {
      EXPECT_EQ(e->cost, c.cost) << c.id;
    }
  }
  // Names as the game's hero profile lists them, in its order.
  const std::vector<std::string> archmage = splitComma(find("Hamg")->properNames);
  ASSERT_FALSE(archmage.empty());
  EXPECT_EQ(archmage.front(), "Tenn Flamecaster");
  EXPECT_EQ(archmage.back(), "Kelen the Seeker");
  EXPECT_EQ(find("Obla")->properNames.rfind("Tojara,", 0), 0U);
  // Icon paths as the game's item data gives them.
  EXPECT_EQ(find("shea")->art, "ReplaceableTextures\\CommandButtons\\BTNScrollOfTownPortal.blp");
}

TEST_F(LadderData, EveryFirstHeroOfTheSharedReplaysIsKnown) {
  const FactsFile& facts = sharedFacts();
  if (facts.replays.empty()) {
    GTEST_SKIP() << "shared replay facts not found at " << replaysDir().string();
  }
  int checked = 0;
  for (const ReplayFacts& replay : facts.replays) {
    for (const FactSlot& slot : replay.slots) {
      if (!slot.first_hero || !slot.first_hero->id) {
        continue;
      }
      const LadderEntry* hero = find(*slot.first_hero->id);
      ASSERT_NE(hero, nullptr) << *slot.first_hero->id << " in " << replay.file;
      EXPECT_EQ(hero->type, "HERO") << *slot.first_hero->id << " in " << replay.file;
      ++checked;
    }
  }
  EXPECT_GT(checked, 0);
}

// The list must survive the library's own writer: an entry the writer
// cannot express (a stray '&', a lost relation) would change on the way.
TEST_F(LadderData, WritingAndReadingBackKeepsEveryEntry) {
  engine::kb::TItemDetectorList original;
  original.LoadXMLFile(kLadderFile.string(), true, true);
  ASSERT_EQ(original.size(), entries_.size());
  for (std::size_t i = 0; i < original.size(); ++i) {
    original.getItem(i).notSaved = false;  // entries of ladder.xml are never written otherwise
  }

  // A folder of its own, so that no other ladder.xml is merged in on reading.
  std::filesystem::path folder = perTestReplayPath("ladder_round_trip");
  folder.replace_extension(".dir");
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const std::filesystem::path copy = folder / "melee_copy.xml";
  original.writeXMLFile(copy.string());

  engine::kb::TItemDetectorList reread;
  reread.LoadXMLFile(copy.string(), true, true);
  std::filesystem::remove_all(folder);

  ASSERT_EQ(reread.size(), original.size());
  EXPECT_EQ(reread.getMaxLevelInfo().Hero, original.getMaxLevelInfo().Hero);
  for (std::size_t i = 0; i < original.size(); ++i) {
    const engine::kb::TItemDetector& before = original.getItem(i);
    SCOPED_TRACE(before.Id);
    const engine::kb::TItemDetector* after = reread.getItemByID(before.Id);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->Id, before.Id);
    EXPECT_EQ(after->itemType, before.itemType);
    EXPECT_EQ(after->Name, before.Name);
    EXPECT_EQ(after->ProperNames, before.ProperNames);
    EXPECT_EQ(after->cost, before.cost);
    EXPECT_EQ(after->art, before.art);
    EXPECT_EQ(after->RelatedTo, before.RelatedTo);
    EXPECT_EQ(after->comment, before.comment);
  }
}

// ---- the shared replays of standard maps ------------------------------------------

/// The object ids of the game's own tables among the shared data files
/// (unit and upgrade tables in SYLK form): the first column of every row
/// below the header row. Empty when the files are absent.
std::set<std::string> standardTableIds() {
  std::set<std::string> ids;
  for (const char* table : {"unitdata.slk", "upgradedata.slk"}) {
    std::ifstream in(sharedDir() / "data" / "slk" / table, std::ios::binary);
    std::string line;
    long row = 0;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') {
        line.pop_back();
      }
      if (line.rfind("C;", 0) != 0) {
        continue;
      }
      long column = 0;
      std::string value;
      std::istringstream fields(line.substr(2));
      std::string field;
      while (std::getline(fields, field, ';')) {
        if (field.empty()) {
          continue;
        }
        if (field[0] == 'X') {
          column = std::stol(field.substr(1));
        } else if (field[0] == 'Y') {
          row = std::stol(field.substr(1));
        } else if (field[0] == 'K') {
          value = field.substr(1);
        }
      }
      if (column == 1 && row > 1 && value.size() == 6 && value.front() == '"' && value.back() == '"') {
        ids.insert(lower(value.substr(1, 4)));
      }
    }
  }
  return ids;
}

/// The file name of a map path ("\\" or "/" separated).
std::string mapFileName(std::string_view path) {
  const std::size_t slash = path.find_last_of("\\/");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

/// A map of the standard game: one of the game's own melee maps (named
/// "(players)Name"), or a ladder site's edition of one. Scenario maps keep
/// the players' count in their names but bring their own objects.
bool isStandardMap(std::string_view path) {
  const std::string lowered = lower(path);
  if (lowered.find("scenario") != std::string::npos) {
    return false;
  }
  const std::string file = lower(mapFileName(path));
  const bool melee = file.size() > 3 && file[0] == '(' && std::isdigit(static_cast<unsigned char>(file[1])) != 0 &&
                     file.find(')') != std::string::npos;
  return melee || file.rfind("w3arena__", 0) == 0 || file.find("w3c_") != std::string::npos;
}

/// Orders are numbered by the game itself: a map cannot add any, so every
/// order a replay holds is one of the standard game's.
bool isOrderId(std::string_view id) { return id.size() == 5 && id[0] == '$'; }

struct UnknownInReport {
  std::string replay;
  std::string id;
};

TEST(LadderDataOnSharedReplays, StandardMapReportsListNoStandardObjectAsUnknown) {
  TESSA_REQUIRE_SHARED_REPLAYS();
  const std::set<std::string> standard = standardTableIds();
  if (standard.empty()) {
    GTEST_SKIP() << "the game's object tables are not found at " << (sharedDir() / "data" / "slk").string();
  }
  // A folder of its own holding the shipped list alone: the lists that the
  // loader writes for maps it does not know stay out of the repository.
  const ScratchFolder folder("ladder_shared_replays");
  std::filesystem::copy_file(kLadderFile, folder.path() / "ladder.xml");

  int replays = 0;
  std::vector<UnknownInReport> unknown;
  std::vector<UnknownInReport> standardUnknown;
  for (const ReplaySource& source : replaySources()) {
    if (!isStandardMap(source.map_path)) {
      continue;
    }
    engine::kb::TItemDetectorListHandler lists;
    lists.setFolder((folder.path() / "").string());
    engine::ReplayOptions options;
    options.actionDefinitions = &shippedActionDefinitions();
    options.itemLists = &lists;
    std::unique_ptr<engine::TReplay> replay;
    try {
      replay = engine::TReplay::load(source.path().string(), options);
    } catch (const std::exception&) {
      clearlog();
      continue;  // a file the engine does not read has no report
    }
    clearlog();
    ++replays;
    const std::unique_ptr<TSimpleXML> report = engine::buildXMLReport(*replay, {false, false}, 0);
    TSimpleXML* list = report->getNode("UnknownList", 0);
    ASSERT_NE(list, nullptr) << source.file;
    for (std::size_t i = 0; i < list->getNodeCount(); ++i) {
      const std::string id = list->getNode(i)->getNodeString("Name");
      unknown.push_back({source.file, id});
      if (isOrderId(id) || standard.contains(lower(id))) {
        standardUnknown.push_back({source.file, id});
      }
    }
  }
  std::map<std::string, std::set<std::string>> byId;
  for (const UnknownInReport& u : unknown) {
    byId[u.id].insert(u.replay);
  }
  std::string all;
  for (const auto& [id, files] : byId) {
    all += id + " (" + std::to_string(files.size()) + " replays: " + *files.begin() + ")\n";
  }
  RecordProperty("standard_map_replays", replays);
  RecordProperty("unknown_in_reports", static_cast<int>(unknown.size()));
  RecordProperty("standard_objects_unknown", static_cast<int>(standardUnknown.size()));
  EXPECT_GT(replays, 0);
  EXPECT_TRUE(standardUnknown.empty()) << standardUnknown.size() << " standard objects listed as unknown in "
                                       << replays << " reports:\n" << all;
}

}  // namespace
}  // namespace tessa::test
