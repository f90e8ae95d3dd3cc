// The object knowledge base: type texts, id lookups (case, order ids,
// unknown and unprintable ids), relations, level limits, action results and
// their report elements, and the skill level counters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/knowledge/w3g_knowledge.h"
#include "engine/replay/w3g_model.h"
#include "foundation/log.h"
#include "foundation/simple_xml.h"

namespace tessa::engine::kb {
namespace {

using namespace std::string_literals;

// ---- types ---------------------------------------------------------------------------

TEST(KnowledgeTypes, TextsRoundTripAndUnknownsFallBack) {
  const std::vector<std::string> texts = {"UNKNOWN", "HERO", "STAT",      "SKILL",   "ULTAMATE",
                                          "ITEM",    "UNIT", "STRUCTURE", "UPGRADE", "AID"};
  for (std::int32_t type = 1; type <= 9; ++type) {
    EXPECT_EQ(GgetItemType(type), texts[static_cast<std::size_t>(type)]);
    EXPECT_EQ(GgetItemType_2(texts[static_cast<std::size_t>(type)]), type);
  }
  for (const std::int32_t outside : {0, -1, 10, 1000}) {
    EXPECT_EQ(GgetItemType(outside), "UNKNOWN") << outside;
  }
  for (const char* text : {"hero", "Skill", "", "UNKNOWN", "ULTIMATE"}) {
    EXPECT_EQ(GgetItemType_2(text), 0) << text;
  }
}

// ---- lookups -------------------------------------------------------------------------

class KnowledgeListTest : public ::testing::Test {
 protected:
  KnowledgeListTest() {
    auto hero = TItemDetector::CreateHero("Hpal");
    hero->Name = "Paladin";
    hero->art = "ReplaceableTextures\\CommandButtons\\BTNHeroPaladin.blp";
    hero->RelatedTo = {"AHhb", "AHds"};
    list.setItemByID("Hpal", std::move(hero));
    auto skill = TItemDetector::CreateSkill("AHhb");
    skill->Name = "Holy Light";
    skill->RelatedTo = {"Hpal"};
    list.setItemByID("AHhb", std::move(skill));
    auto other = TItemDetector::CreateHero("Hblm");
    other->Name = "Blood Mage";
    other->RelatedTo = {"ahhb"};
    list.setItemByID("Hblm", std::move(other));
    auto order = std::make_unique<TItemDetector>("$0003", kTypeOrder);
    order->Name = "rightclick";
    list.setItemByID("$0003", std::move(order));
  }
  TItemDetectorList list;
};

TEST_F(KnowledgeListTest, LookupIgnoresCase) {
  TItemDetector* upper = list.getItemByID("Hpal");
  ASSERT_NE(upper, nullptr);
  EXPECT_EQ(list.getItemByID("hpal"), upper);
  EXPECT_EQ(list.getItemByID("HPAL"), upper);
  EXPECT_EQ(list.getItemRecord("hPaL"), upper);
  EXPECT_EQ(list.getItemType("hpal"), kTypeHero);
  EXPECT_EQ(list.getItemName("HPAL"), "Paladin");
  EXPECT_EQ(list.size(), 4U);
}

TEST_F(KnowledgeListTest, UnknownIdIsAddedOnceByRecordLookupOnly) {
  EXPECT_EQ(list.getItemType("Xabc"), 0);
  EXPECT_EQ(list.getItemName("Xabc"), "Xabc");
  EXPECT_EQ(list.size(), 4U);  // type and name lookups add nothing

  TItemDetector* added = list.getItemRecord("Xabc");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->itemType, kTypeUnknown);
  EXPECT_EQ(added->Name, "Xabc");
  EXPECT_EQ(list.size(), 5U);
  EXPECT_EQ(list.getItemRecord("xABC"), added);
  EXPECT_EQ(list.size(), 5U);
  EXPECT_EQ(list.getItemType("Xabc"), 0);
  EXPECT_EQ(list.getItemName("Xabc"), "Xabc");
}

TEST_F(KnowledgeListTest, ShortAndEmptyIds) {
  EXPECT_EQ(list.getItemRecord(""), nullptr);
  EXPECT_EQ(list.getItemRecord("abc"), nullptr);
  EXPECT_EQ(list.size(), 4U);
  EXPECT_THROW((void)list.getItemType(""), std::out_of_range);
  EXPECT_THROW((void)list.getItemName(""), std::out_of_range);
}

TEST_F(KnowledgeListTest, OrderIdsAreRewritten) {
  const std::string order = "\x00\x0D\x00\x03"s;
  EXPECT_EQ(rewriteOrderId(order), "$0003");
  EXPECT_EQ(rewriteOrderId("\x00\x0D\xAB\xff"s), "$ABFF");
  EXPECT_EQ(rewriteOrderId("Hpal"), "Hpal");
  EXPECT_EQ(rewriteOrderId("\x00\x0D"s), "\x00\x0D"s);
  EXPECT_EQ(list.getItemType(order), kTypeOrder);
  EXPECT_EQ(list.getItemName(order), "rightclick");
  EXPECT_EQ(list.getItemRecord(order), list.getItemByID("$0003"));

  const std::string unknownOrder = "\x00\x0D\x01\x02"s;
  EXPECT_EQ(list.getItemName(unknownOrder), "$0102");
  TItemDetector* added = list.getItemRecord(unknownOrder);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->Id, "$0102");
}

TEST_F(KnowledgeListTest, NamesOfIdsNotInTheList) {
  struct Case {
    std::string id;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"zZ09", "zZ09"},        // printable
      {"$abc", "$abc"},        // "$" only allowed first
      {"0123", "0123"},        // digits
      {"a$bc", "0x61246263"},  // "$" in second place
      {"\x00\x00\x62\x6B"s, "0x0000626B"},
      {"\xFF\xFF\xFF\xFF"s, "0xFFFFFFFF"},
      {"Ab{d", "0x41627B64"},   // "{" is 123
      {"Abcde", "Abcde"},       // only four characters are tested
      {"\x01"s, "0x01000000"},  // short ids are padded
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list.getItemName(c.id), c.name) << c.name;
  }
  EXPECT_EQ(list.size(), 4U);
}

TEST_F(KnowledgeListTest, RelationsInListOrder) {
  const auto related = list.SearchItemBeingRelated("AHhb");
  ASSERT_EQ(related.size(), 2U);
  EXPECT_EQ(related[0].first, "Hpal");
  EXPECT_EQ(related[1].first, "Hblm");
  EXPECT_EQ(related[1].second, list.getItemByID("Hblm"));
  ASSERT_NE(list.getItemRelated("hpal"), nullptr);
  EXPECT_EQ(list.getItemRelated("hpal")->size(), 2U);
  EXPECT_EQ(list.getItemRelated("none"), nullptr);
  EXPECT_TRUE(list.SearchItemBeingRelated("zzzz").empty());
}

TEST_F(KnowledgeListTest, ReplacingKeepsPositionAndIndex) {
  auto replacement = TItemDetector::CreateItem("HPAL");
  replacement->Name = "Replaced";
  list.setItemByID("hpal", std::move(replacement));
  EXPECT_EQ(list.size(), 4U);
  EXPECT_EQ(list.getItem(0).Name, "Replaced");

  auto atIndex = TItemDetector::CreateStructure("hbar");
  list.setItem(1, std::move(atIndex));
  EXPECT_EQ(list.getItemByID("AHhb"), nullptr);
  EXPECT_EQ(list.getItemType("HBAR"), kTypeStructure);
  EXPECT_THROW(list.setItem(9, TItemDetector::CreateRaw("x")), std::out_of_range);
  EXPECT_THROW((void)list.getItem(4), std::out_of_range);
}

TEST_F(KnowledgeListTest, InterfaceOperationsReportFailures) {
  std::int32_t count = 0;
  EXPECT_EQ(list.count(&count), W3G_OK);
  EXPECT_EQ(count, 4);
  TAItemDetector* item = nullptr;
  EXPECT_EQ(list.getItem(0, &item), W3G_OK);
  ASSERT_NE(item, nullptr);
  const char* name = nullptr;
  EXPECT_EQ(item->_getName(&name), W3G_OK);
  EXPECT_STREQ(name, "Paladin");
  std::int32_t type = 0;
  EXPECT_EQ(item->_getItemType(&type), W3G_OK);
  EXPECT_EQ(type, kTypeHero);
  for (const std::int32_t pos : {-1, 4, 1000}) {
    EXPECT_EQ(list.getItem(pos, &item), W3G_E_UNEXPECTED_INTERFACE) << pos;
  }
  EXPECT_EQ(list.count(nullptr), W3G_E_UNEXPECTED_INTERFACE);
  EXPECT_EQ(item->_getName(nullptr), W3G_E_UNEXPECTED_INTERFACE);
}

TEST(KnowledgeEntry, ConstructorsAndTypeTests) {
  struct Case {
    std::unique_ptr<TItemDetector> entry;
    std::int32_t type;
  };
  Case cases[] = {{TItemDetector::CreateRaw("a"), 0},       {TItemDetector::CreateHero("a"), 1},
                  {TItemDetector::CreateStat("a"), 2},      {TItemDetector::CreateSkill("a"), 3},
                  {TItemDetector::CreateUltimate("a"), 4},  {TItemDetector::CreateItem("a"), 5},
                  {TItemDetector::CreateStructure("a"), 7}, {TItemDetector::CreateUnknown("a"), 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.entry->itemType, c.type);
    EXPECT_EQ(c.entry->isHero(), c.type == 1);
    EXPECT_EQ(c.entry->isStat(), c.type == 2);
    EXPECT_EQ(c.entry->isSkill(), c.type == 3);
    EXPECT_EQ(c.entry->isUltimate(), c.type == 4);
    EXPECT_EQ(c.entry->isItem(), c.type == 5);
    EXPECT_EQ(c.entry->getItemTypeAsString(), GgetItemType(c.type));
    EXPECT_FALSE(c.entry->notSaved);
    EXPECT_TRUE(c.entry->RelatedTo.empty());
  }
}

TEST(KnowledgeMaxLevels, DefaultsAndFirstBadTextStops) {
  struct Case {
    const char* hero;
    const char* skill;
    const char* ultimate;
    const char* stats;
    TMaxLevelInfo expected;
  };
  const Case cases[] = {
      {"10", "3", "1", "0", {10, 3, 1, 0}},  {"25", "4", "3", "10", {25, 4, 3, 10}},
      {"25", "x", "3", "10", {25, 3, 1, 0}}, {"UndefinedNode", "4", "3", "10", {10, 3, 1, 0}},
      {"25", "4", "3", "", {25, 4, 3, 0}},   {"99999999999", "4", "3", "2", {10, 3, 1, 0}},
  };
  for (const Case& c : cases) {
    TItemDetectorList list;
    list.maxLevelHero = c.hero;
    list.maxLevelSkill = c.skill;
    list.maxLevelUltimate = c.ultimate;
    list.maxLevelStats = c.stats;
    const TMaxLevelInfo info = list.getMaxLevelInfo();
    EXPECT_EQ(info.Hero, c.expected.Hero) << c.hero;
    EXPECT_EQ(info.Skill, c.expected.Skill) << c.skill;
    EXPECT_EQ(info.Ultimate, c.expected.Ultimate) << c.ultimate;
    EXPECT_EQ(info.Stats, c.expected.Stats) << c.stats;
  }
}

// ---- level counters --------------------------------------------------------------------

TEST(KnowledgeCounters, SkillLevelStopsAtMaximum) {
  THeroSkillLevelCounterList counters;
  const std::int32_t expected[] = {1, 2, 3, 3};
  const bool reached[] = {false, false, false, true};
  for (std::size_t i = 0; i < 4; ++i) {
    bool maxReached = false;
    EXPECT_EQ(counters.submit("Holy Light", "Alice", maxReached, 3), expected[i]) << i;
    EXPECT_EQ(maxReached, reached[i]) << i;
  }
  EXPECT_EQ(counters.getCounter("holy light", "ALICE"), 3);
  EXPECT_EQ(counters.getCounter("Holy Light", "Bob"), -1);
}

// ---- action results --------------------------------------------------------------------

class ActionResultTest : public KnowledgeListTest {
 protected:
  ActionResultTest() : player(players.getItem(1)) {
    player.FUndefined = false;
    player.setName("Alice");
  }
  TplayerList players;
  TPlayer& player;
};

TEST_F(ActionResultTest, RegistrySlotsFollowLifetimes) {
  const std::size_t before = actionResultList().liveCount();
  auto first = std::make_unique<TActionResult>(1000, "0x1", &player, "Hpal", list);
  auto message = std::make_unique<TActionResult>(2000, "hello", &player);
  EXPECT_EQ(actionResultList().liveCount(), before + 2);
  EXPECT_EQ(message->posInList, first->posInList + 1);
  first.reset();
  EXPECT_EQ(actionResultList().liveCount(), before + 1);
  message.reset();
  EXPECT_EQ(actionResultList().liveCount(), before);
}

TEST_F(ActionResultTest, ReleaseAllCountsSlotsAndDetaches) {
  (void)actionResultList().releaseAll();
  clearlog();
  auto kept = std::make_unique<TActionResult>(1000, "", &player, "Hpal", list);
  auto gone = std::make_unique<TActionResult>(1000, "", &player, "AHhb", list);
  gone.reset();
  EXPECT_EQ(actionResultList().releaseAll(), 2U);
  EXPECT_NE(getLog().find("Nb actionResult deleted: 2"), std::string::npos);
  EXPECT_EQ(kept->posInList, -1);
  kept.reset();  // no slot to clear any more
  EXPECT_EQ(actionResultList().slotCount(), 0U);
}

TEST_F(ActionResultTest, TextsOfResults) {
  TActionResult skill(61000, "hero#1", &player, "ahhb", list);
  ASSERT_NE(skill.recordId, nullptr);
  EXPECT_EQ(skill.getName(), "Holy Light");
  skill.AssociatedHeroList.emplace_back("Paladin", list.getItemByID("Hpal"));
  skill.AssociatedHeroList.emplace_back("Blood Mage", list.getItemByID("Hblm"));
  EXPECT_EQ(skill.getRelatedHero(), "Paladin Blood Mage ");
  EXPECT_EQ(skill.ToString(), "player: Alice itemID:ahhb sMessage:");
  EXPECT_EQ(skill.getUser(), "Alice");
  EXPECT_EQ(skill.getHeroIdent(), "hero#1");

  TActionResult message(0, "a message", &player);
  EXPECT_EQ(message.recordId, nullptr);
  EXPECT_EQ(message.getName(), "");
  EXPECT_EQ(message.getIconID(list), "");
  EXPECT_EQ(message.getRelatedHero(), "");
  EXPECT_EQ(message.ToString(), "player: Alice itemID: sMessage:a message");

  TActionResult shortId(0, "", nullptr, "ab", list);
  EXPECT_EQ(shortId.recordId, nullptr);
  EXPECT_EQ(shortId.getUser(), "");
  EXPECT_FALSE(shortId.isStat());

  const char* text = nullptr;
  EXPECT_EQ(skill._getItemID(&text), W3G_OK);
  EXPECT_STREQ(text, "ahhb");
  TAItemDetector* record = nullptr;
  EXPECT_EQ(skill._getRecordId(&record), W3G_OK);
  EXPECT_EQ(record, skill.recordId);
  TAPlayer* who = nullptr;
  EXPECT_EQ(skill._getPlayer(&who), W3G_OK);
  EXPECT_EQ(who, &player);
  EXPECT_EQ(skill._getPlayer(nullptr), W3G_E_UNEXPECTED_INTERFACE);
}

std::vector<std::string> childNames(TSimpleXML& node) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < node.getNodeCount(); ++i) {
    names.push_back(node.getNode(i)->getName());
  }
  return names;
}

TEST_F(ActionResultTest, ReportElementsByType) {
  auto item = TItemDetector::CreateItem("bspd");
  item->Name = "Boots";
  item->cost = "500";
  item->art = "ReplaceableTextures\\CommandButtons\\BTNBoots.blp";
  list.setItemByID("bspd", std::move(item));
  auto unit = std::make_unique<TItemDetector>("hfoo", kTypeUnit);
  unit->Name = "Footman";
  unit->cost = "135";
  list.setItemByID("hfoo", std::move(unit));

  struct Case {
    std::string id;
    std::vector<std::string> children;
  };
  const std::vector<Case> cases = {
      {"Hpal", {"Name", "Duplicate", "Time"}},
      {"Zzzz", {"Type", "Name", "Duplicate", "Time"}},
      {"bspd", {"Type", "IconID", "Cost", "Name", "Duplicate", "Time"}},
      {"hfoo", {"Type", "Cost", "Name", "Duplicate", "Time"}},
      {"\x00\x0D\x00\x03"s, {"Type", "Name", "Duplicate", "Time"}},
      {"AHhb", {"Type", "IconID", "RelatedIconID", "Level", "SkillLevel", "User", "Name", "Duplicate", "Time"}},
  };
  for (const Case& c : cases) {
    TSimpleXML parent("Items");
    TActionResult result(125000, "", &player, c.id, list);
    TSimpleXML& node = result.AddToXMLContainer(parent);
    EXPECT_EQ(node.getName(), "Item");
    EXPECT_EQ(childNames(node), c.children) << c.id;
    EXPECT_EQ(node.getNodeString("Time"), "02:05") << c.id;
    EXPECT_EQ(node.getNodeString("Duplicate"), "0") << c.id;
  }

  TSimpleXML parent("Items");
  TActionResult boots(0, "", &player, "bspd", list);
  TSimpleXML& bootsNode = boots.AddToXMLContainer(parent);
  EXPECT_EQ(bootsNode.getNodeString("Type"), "ITEM");
  EXPECT_EQ(bootsNode.getNodeString("IconID"), "ReplaceableTextures/CommandButtons/BTNBoots.png");
  EXPECT_EQ(bootsNode.getNodeString("Cost"), "500");

  TActionResult message(0, "hi", &player);
  EXPECT_EQ(message.AddToXMLContainer(parent).getNodeCount(), 0U);
}

TEST_F(ActionResultTest, SkillElementTakesItsRelatedIcon) {
  TSimpleXML parent("Items");
  TActionResult skill(0, "", &player, "AHhb", list);
  skill.SetLevel(4);
  skill.SetSkillLevel(2);
  EXPECT_EQ(skill.AddToXMLContainer(parent).getNodeString("RelatedIconID"), "");

  skill.AssociatedHeroList.emplace_back("Paladin", list.getItemByID("Hpal"));
  TSimpleXML& node = skill.AddToXMLContainer(parent);
  EXPECT_EQ(node.getNodeString("Type"), "SKILL");
  EXPECT_EQ(node.getNodeString("RelatedIconID"), "ReplaceableTextures/CommandButtons/BTNHeroPaladin.png");
  EXPECT_EQ(node.getNodeString("Level"), "4");
  EXPECT_EQ(node.getNodeString("SkillLevel"), "2");
  EXPECT_EQ(node.getNodeString("User"), "Alice");

  // A player with a DotA hero name shows the icon of its own first hero.
  TItemDetector own("Hmkg", kTypeHero);
  own.art = "x\\BTNMountainKing.blp";
  player.dotaHero = "Mountain King";
  EXPECT_EQ(skill.AddToXMLContainer(parent, &own).getNodeString("RelatedIconID"), "x/BTNMountainKing.png");
  player.dotaHero.clear();
  EXPECT_EQ(skill.AddToXMLContainer(parent, &own).getNodeString("RelatedIconID"),
            "ReplaceableTextures/CommandButtons/BTNHeroPaladin.png");
}

// ---- hero detection and levels ---------------------------------------------------------

class HeroDetectionTest : public KnowledgeListTest {
 protected:
  HeroDetectionTest() : alice(players.getItem(1)), bob(players.getItem(2)), carol(players.getItem(3)) {
    for (auto [p, name] : {std::pair{&alice, "Alice"}, std::pair{&bob, "Bob"}, std::pair{&carol, "Carol"}}) {
      p->FUndefined = false;
      p->setName(name);
    }
  }
  std::vector<TItemDetector*>& heroesOf(TPlayer& p) { return heroLists[p.getName()]; }
  THeroListOf heroListOf() {
    return [this](TPlayer& p) -> std::vector<TItemDetector*>& { return heroesOf(p); };
  }
  void select(THeroDetectorList& detector, const char* unit, const char* type, TPlayer& p, int times) {
    for (int i = 0; i < times; ++i) {
      detector.submitControl(unit, type, p);
    }
  }

  TplayerList players;
  TPlayer& alice;
  TPlayer& bob;
  TPlayer& carol;
  std::map<std::string, std::vector<TItemDetector*>> heroLists;
};

// The statistics pass names hero units by raw object id as well; both ways
// count on the same detector.
TEST_F(HeroDetectionTest, RawObjectIdsCountWithTheirTexts) {
  struct Case {
    int byRaw;
    int byText;
    const char* owner;
  };
  const Case cases[] = {{6, 5, "Alice"}, {11, 0, "Alice"}, {0, 11, "Alice"}, {5, 5, ""}};
  for (const Case& c : cases) {
    heroLists.clear();
    THeroDetectorList detector(list);
    TItemDetector* paladin = list.getItemRecord("Hpal");
    ASSERT_NE(paladin, nullptr);
    for (int i = 0; i < c.byRaw; ++i) {
      detector.submitControl(0x11U, "0x00000011", *paladin, alice);
    }
    select(detector, "0x00000011", "Hpal", alice, c.byText);
    detector.check(heroListOf());
    const bool owned = !heroesOf(alice).empty();
    EXPECT_EQ(owned, std::string(c.owner) == "Alice") << c.byRaw << " " << c.byText;
  }
}

TEST_F(HeroDetectionTest, SelectionsAboveTenDecide) {
  struct Case {
    int aliceTimes;
    int bobTimes;
    const char* owner;
  };
  const Case cases[] = {{11, 5, "Alice"}, {10, 5, ""}, {5, 11, "Bob"}, {12, 12, "Alice"}, {0, 0, ""}};
  for (const Case& c : cases) {
    heroLists.clear();
    THeroDetectorList detector(list);
    select(detector, "unit#1", "Hpal", alice, c.aliceTimes);
    select(detector, "UNIT#1", "Hpal", bob, c.bobTimes);
    detector.check(heroListOf());
    const std::string owner = c.owner;
    EXPECT_EQ(heroesOf(alice).size(), owner == "Alice" ? 1U : 0U) << c.aliceTimes << "/" << c.bobTimes;
    EXPECT_EQ(heroesOf(bob).size(), owner == "Bob" ? 1U : 0U) << c.aliceTimes << "/" << c.bobTimes;
    if (!owner.empty()) {
      EXPECT_EQ(heroesOf(owner == "Alice" ? alice : bob).front(), list.getItemByID("Hpal"));
      EXPECT_EQ(list.getItemByID("Hpal")->maxOrders, std::max(c.aliceTimes, c.bobTimes));
    }
  }
}

TEST_F(HeroDetectionTest, MostSelectedHeroComesFirst) {
  THeroDetectorList detector(list);
  select(detector, "u1", "Hpal", alice, 11);
  select(detector, "u2", "Hblm", alice, 30);
  detector.check(heroListOf());
  ASSERT_EQ(heroesOf(alice).size(), 2U);
  EXPECT_EQ(heroesOf(alice)[0]->Id, "Hblm");
  EXPECT_EQ(heroesOf(alice)[1]->Id, "Hpal");
}

TEST_F(HeroDetectionTest, HeroKnownFromSkillsGoesToAPlayerWithoutHero) {
  THeroDetectorList detector(list);
  select(detector, "u1", "Hpal", alice, 11);
  select(detector, "u2", "Hblm", bob, 2);  // too few to decide, but present
  EXPECT_TRUE(detector.IsIdPresent("Hblm"));
  EXPECT_FALSE(detector.IsIdPresent("hblm"));
  list.getItemByID("Hblm")->RelatedTo.push_back("AHbz");
  list.setItemByID("AHbz", TItemDetector::CreateSkill("AHbz"));
  list.setItemByID("AHst", TItemDetector::CreateStat("AHst"));
  list.getItemByID("Hblm")->RelatedTo.push_back("AHst");
  for (int i = 0; i < 3; ++i) {
    detector.submitSkill("AHbz", alice);
    detector.submitSkill("AHbz", bob);
    detector.submitSkill("AHst", bob);  // stat skills tell nothing
  }
  detector.submitSkill("AHbz", carol);
  detector.check(heroListOf());
  ASSERT_EQ(heroesOf(alice).size(), 1U);
  EXPECT_EQ(heroesOf(alice)[0]->Id, "Hpal");
  EXPECT_TRUE(heroesOf(bob).empty());  // the last heroless player in counter order wins
  ASSERT_EQ(heroesOf(carol).size(), 1U);
  EXPECT_EQ(heroesOf(carol)[0]->Id, "Hblm");
}

TEST_F(HeroDetectionTest, SkillLevelsAndHeroLevels) {
  THeroDetectorList detector(list);
  select(detector, "u1", "Hpal", alice, 11);
  detector.check(heroListOf());
  std::vector<std::unique_ptr<TActionResult>> owned;
  std::vector<TActionResult*> skills;
  for (int i = 0; i < 4; ++i) {
    owned.push_back(std::make_unique<TActionResult>(i * 1000, "u1", &alice, "AHhb", list));
    skills.push_back(owned.back().get());
  }
  countLevels(skills, list, detector, heroListOf());
  const std::int32_t skillLevels[] = {1, 2, 3, 3};
  const std::int32_t heroLevels[] = {1, 2, 3, 3};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(skills[i]->SkillLevel, skillLevels[i]) << i;
    EXPECT_EQ(skills[i]->Level, heroLevels[i]) << i;
    ASSERT_EQ(skills[i]->AssociatedHeroList.size(), 1U);
    EXPECT_EQ(skills[i]->AssociatedHeroList[0].first, "Paladin");
  }
  EXPECT_EQ(skills[0]->getRelatedHero(), "Paladin ");

  list.maxLevelSkill = "three";
  EXPECT_THROW(countLevels(skills, list, detector, heroListOf()), std::invalid_argument);
}

TEST(KnowledgeIcons, ConversionOfPaths) {
  EXPECT_EQ(convertIconPath("A\\B\\c.blp"), "A/B/c.png");
  EXPECT_EQ(convertIconPath(""), ".png");
  EXPECT_EQ(convertIconPath("ab"), ".png");
}

}  // namespace
}  // namespace tessa::engine::kb
