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
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/w3g_knowledge.h"
#include "foundation/simple_xml.h"

namespace tessa::test {
namespace {

const std::filesystem::path kLadderFile = TESSA_SOURCE_DIR "/data/map/ladder.xml";

struct LadderEntry {
  std::string type;
  std::string id;
  std::string name;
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
    if (e.type == "AID") {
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

TEST_F(LadderData, IdsAreUniqueIgnoringCase) { EXPECT_EQ(byId_.size(), entries_.size()); }

TEST_F(LadderData, HeroesAndSkillsPointAtEachOther) {
  for (const LadderEntry& e : entries_) {
    SCOPED_TRACE(e.id);
    if (e.type == "HERO") {
      int ultimates = 0;
      for (const std::string& skillId : e.related) {
        const LadderEntry* skill = find(skillId);
        ASSERT_NE(skill, nullptr) << skillId;
        EXPECT_TRUE(skill->type == "SKILL" || skill->type == "ULTAMATE") << skillId;
        ultimates += skill->type == "ULTAMATE" ? 1 : 0;
        ASSERT_EQ(skill->related.size(), 1U);
        EXPECT_EQ(lower(skill->related[0]), lower(e.id));
      }
      EXPECT_GE(e.related.size(), 4U);
      EXPECT_EQ(ultimates, 1);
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

}  // namespace
}  // namespace tessa::test
