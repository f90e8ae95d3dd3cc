// Item-list files (reading, the common list merge, writing and its order)
// and the handler's folder scan and map choice, including map names that
// try to leave the map folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/knowledge/w3g_item_lists.h"
#include "engine/knowledge/w3g_knowledge.h"
#include "foundation/simple_xml.h"
#include "support/scratch.h"

namespace tessa::engine::kb {
namespace {

namespace fs = std::filesystem;

struct ItemText {
  std::string type;
  std::string id;
  std::string name;
  std::string extra;  // further child elements, written as they are
};

std::string itemXml(const ItemText& item) {
  return "<Item><Type>" + item.type + "</Type><Id>" + item.id + "</Id><Name>" + item.name + "</Name>" + item.extra +
         "</Item>";
}

struct ListText {
  std::string mapName = "map.w3x";
  std::string mapCrc = "0A0B0C0D";
  std::vector<std::string> altNames;
  std::vector<ItemText> items;
  std::string formatVersion = "1";
  std::string root = "C3G_XML_FILE";
  std::string customUnits = "0";
};

std::string listXml(const ListText& list) {
  std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><" + list.root + "><FormatVersion>" +
                     list.formatVersion + "</FormatVersion><SvnID>7</SvnID><MapName>" + list.mapName +
                     "</MapName><MapVersion>6.83</MapVersion><MapCrc>" + list.mapCrc +
                     "</MapCrc><MapImgName>img</MapImgName><AltMapNameList>";
  for (const std::string& alt : list.altNames) {
    text += "<AltMapNameItem>" + alt + "</AltMapNameItem>";
  }
  text +=
      "</AltMapNameList><MaxLevelSkill>4</MaxLevelSkill><MaxLevelUltimate>3</MaxLevelUltimate>"
      "<MaxLevelStats>10</MaxLevelStats><MaxLevelHero>25</MaxLevelHero><UseCustomUnits>" +
      list.customUnits + "</UseCustomUnits><ItemList>";
  for (const ItemText& item : list.items) {
    text += itemXml(item);
  }
  return text + "</ItemList></" + list.root + ">";
}

class ItemListFiles : public ::testing::Test {
 protected:
  ItemListFiles() {
    base = test::perTestReplayPath("kb_lists");
    base.replace_extension(".d");
    fs::remove_all(base);
    folder = base / "map";
    fs::create_directories(folder);
  }
  ~ItemListFiles() override {
    std::error_code ignored;
    fs::remove_all(base, ignored);
  }

  void write(const fs::path& path, const std::string& text) const {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  void writeList(const std::string& name, const ListText& list) const { write(folder / name, listXml(list)); }
  [[nodiscard]] std::string inFolder(const std::string& name) const { return (folder / name).string(); }
  [[nodiscard]] std::string folderText() const { return folder.string() + "/"; }

  fs::path base;
  fs::path folder;
};

ListText ladderList() {
  ListText ladder;
  ladder.mapName = "ladder";
  ladder.items = {{"HERO", "Hpal", "Paladin", ""}, {"ITEM", "bspd", "Boots", "<Cost>500</Cost>"}};
  return ladder;
}

// ---- reading -------------------------------------------------------------------------

TEST_F(ItemListFiles, FieldsAreReadWithTheirRules) {
  ListText text;
  text.altNames = {"zeta.w3x", "alpha.w3x"};
  text.customUnits = "-1";
  text.items = {{"SKILL", "AHhb", "\"Holy \"\"Light\"\"\"",
                 "<RelatedTo>Hpal,,Hblm</RelatedTo><Art>a\\b.blp</Art><Comment>c</Comment>"},
                {"HERO", "Hpal", "\"unbalanced", "<ProperNames>Uther</ProperNames><UberTooltip>tip</UberTooltip>"}};
  writeList("map.xml", text);

  TItemDetectorList list;
  list.LoadXMLFile(inFolder("map.xml"), true, true);
  EXPECT_EQ(list.commonMapName, "map.w3x");
  EXPECT_EQ(list.mapCrc, "0A0B0C0D");
  EXPECT_EQ(list.svnID, "7");
  EXPECT_EQ(list.version, "6.83");
  EXPECT_EQ(list.imgMapName, "img");
  EXPECT_EQ(list.idNameList, (std::vector<std::string>{"zeta.w3x", "alpha.w3x"}));
  EXPECT_EQ(list.maxLevelHero, "25");
  EXPECT_EQ(list.maxLevelSkill, "4");
  EXPECT_TRUE(list.bCustomUnits);
  EXPECT_EQ(list.defaultName, "map.w3g");
  ASSERT_EQ(list.size(), 2U);

  const TItemDetector* skill = list.getItemByID("ahhb");
  ASSERT_NE(skill, nullptr);
  EXPECT_EQ(skill->itemType, kTypeSkill);
  EXPECT_EQ(skill->Name, "Holy \"Light\"");
  EXPECT_EQ(skill->RelatedTo, (std::vector<std::string>{"Hpal", "", "Hblm"}));
  EXPECT_EQ(skill->art, "a\\b.blp");
  EXPECT_EQ(skill->uberTip, "UndefinedNode");
  EXPECT_EQ(skill->ProperNames, "UndefinedNode");
  EXPECT_FALSE(skill->notSaved);

  const TItemDetector* hero = list.getItemByID("Hpal");
  ASSERT_NE(hero, nullptr);
  EXPECT_EQ(hero->Name, "\"unbalanced");
  EXPECT_EQ(hero->uberTip, "tip");
  EXPECT_EQ(hero->RelatedTo, (std::vector<std::string>{"UndefinedNode"}));
  EXPECT_EQ(hero->cost, "UndefinedNode");
}

TEST_F(ItemListFiles, HeaderOnlySkipsTheItems) {
  ListText text;
  text.items = {{"HERO", "Hpal", "Paladin", ""}};
  writeList("map.xml", text);
  writeList("ladder.xml", ladderList());
  TItemDetectorList list;
  list.setItemByID("old1", TItemDetector::CreateRaw("old1"));
  list.LoadXMLFile(inFolder("map.xml"), true, false);
  EXPECT_EQ(list.commonMapName, "map.w3x");
  EXPECT_EQ(list.size(), 0U);  // entries are released even so, and no ladder
}

TEST_F(ItemListFiles, UnusableFilesLeaveOnlyTheCommonEntries) {
  writeList("ladder.xml", ladderList());
  ListText wrongVersion;
  wrongVersion.formatVersion = "2";
  wrongVersion.items = {{"HERO", "Hxxx", "X", ""}};
  writeList("v2.xml", wrongVersion);
  ListText wrongRoot = wrongVersion;
  wrongRoot.formatVersion = "1";
  wrongRoot.root = "OTHER";
  writeList("root.xml", wrongRoot);

  for (const char* name : {"v2.xml", "root.xml", "missing.xml"}) {
    TItemDetectorList list;
    list.setItemByID("old1", TItemDetector::CreateRaw("old1"));
    list.LoadXMLFile(inFolder(name), true, true);
    EXPECT_EQ(list.size(), 2U) << name;
    EXPECT_NE(list.getItemByID("Hpal"), nullptr) << name;
    EXPECT_EQ(list.getItemByID("Hxxx"), nullptr) << name;
    EXPECT_EQ(list.commonMapName, "") << name;
  }
}

TEST_F(ItemListFiles, CustomUnitsMustBeABoolean) {
  struct Case {
    const char* text;
    std::optional<bool> value;
  };
  const Case cases[] = {{"0", false}, {"-1", true},          {"True", true},    {"false", false},
                        {"5", true},  {"yes", std::nullopt}, {"", std::nullopt}};
  for (const Case& c : cases) {
    ListText text;
    text.customUnits = c.text;
    writeList("map.xml", text);
    TItemDetectorList list;
    if (c.value) {
      list.LoadXMLFile(inFolder("map.xml"), true, true);
      EXPECT_EQ(list.bCustomUnits, *c.value) << c.text;
    } else {
      EXPECT_THROW(list.LoadXMLFile(inFolder("map.xml"), true, true), std::runtime_error) << c.text;
    }
  }
}

TEST_F(ItemListFiles, MalformedTextIsAnError) {
  for (const char* text :
       {"<C3G_XML_FILE><FormatVersion>1</FormatVersion><ItemList><Item><Id", "<a b=>", "no xml at all"}) {
    write(folder / "bad.xml", text);
    TItemDetectorList list;
    try {
      list.LoadXMLFile(inFolder("bad.xml"), true, true);
    } catch (const XmlError&) {
    }
    EXPECT_EQ(list.size(), 0U) << text;
  }
}

// ---- the common list --------------------------------------------------------------------

TEST_F(ItemListFiles, MapEntriesOverrideTheCommonOnes) {
  writeList("ladder.xml", ladderList());
  ListText map;
  map.mapName = "DotA x.w3x";
  map.items = {{"ITEM", "BSPD", "Map boots", ""}, {"HERO", "Edem", "Demon Hunter", ""}};
  writeList("DotA x.xml", map);

  TItemDetectorList list;
  list.LoadXMLFile(inFolder("DotA x.xml"), true, true);
  ASSERT_EQ(list.size(), 3U);
  EXPECT_EQ(list.getItem(0).Id, "Hpal");
  EXPECT_TRUE(list.getItem(0).notSaved);
  EXPECT_EQ(list.getItem(1).Name, "Map boots");
  EXPECT_FALSE(list.getItem(1).notSaved);
  EXPECT_EQ(list.getItem(2).Id, "Edem");
  EXPECT_EQ(list.defaultName, "DotA x.w3g");
  EXPECT_EQ(list.commonMapName, "DotA x.w3x");

  std::string text;
  list.writeXML(text);
  EXPECT_EQ(text.find("Hpal"), std::string::npos);
  EXPECT_NE(text.find("<Name>Map boots</Name>"), std::string::npos);
  EXPECT_NE(text.find("<Id>Edem</Id>"), std::string::npos);
}

TEST_F(ItemListFiles, TheCommonListItselfIsNeverWrittenBack) {
  writeList("ladder.xml", ladderList());
  TItemDetectorList list;
  list.LoadXMLFile(inFolder("ladder.xml"), true, true);
  ASSERT_EQ(list.size(), 2U);
  EXPECT_TRUE(list.getItem(0).notSaved);
  EXPECT_TRUE(list.getItem(1).notSaved);
  EXPECT_EQ(list.defaultName, "ladder.w3g");

  std::string text;
  list.writeXML(text);
  TSimpleXML written;
  written.parseXML(text);
  TSimpleXML* items = written.getNode("ItemList", 0);
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(items->getNodeCount(), 0U);
}

// ---- writing --------------------------------------------------------------------------

TEST_F(ItemListFiles, WrittenListsReadBackAndAreSorted) {
  TItemDetectorList list;
  list.commonMapName = "w.w3x";
  list.mapCrc = "01020304";
  list.idNameList = {"b.w3x", "a.w3x"};
  list.bCustomUnits = true;
  const struct {
    std::int32_t type;
    const char* id;
    const char* related;
  } entries[] = {{kTypeItem, "bspd", ""}, {kTypeSkill, "S2", "Hb"},  {kTypeHero, "hzz", "S1"}, {kTypeSkill, "s1", "Ha"},
                 {kTypeHero, "Haa", ""},  {kTypeOrder, "$0003", ""}, {kTypeSkill, "S0", "hb"}};
  for (const auto& e : entries) {
    auto entry = std::make_unique<TItemDetector>(e.id, e.type);
    entry->Name = std::string("name ") + e.id;
    entry->RelatedTo = e.related[0] == '\0' ? std::vector<std::string>{} : std::vector<std::string>{e.related};
    list.setItemByID(e.id, std::move(entry));
  }
  const std::string path = inFolder("w.xml");
  list.writeXMLFile(path);

  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", 0), 0U);
  EXPECT_NE(text.find("\r\n"), std::string::npos);
  EXPECT_NE(text.find("<UseCustomUnits>-1</UseCustomUnits>"), std::string::npos);
  // Children of each item in name order once the items were compared.
  TSimpleXML parsed;
  parsed.parseXML(text);
  TSimpleXML* items = parsed.getNode("ItemList", 0);
  ASSERT_NE(items, nullptr);
  ASSERT_EQ(items->getNodeCount(), 7U);
  for (std::size_t i = 0; i < items->getNodeCount(); ++i) {
    std::vector<std::string> names;
    for (std::size_t k = 0; k < items->getNode(i)->getNodeCount(); ++k) {
      names.push_back(items->getNode(i)->getNode(k)->getName());
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"Art", "Comment", "Cost", "Id", "Name", "ProperNames", "RelatedTo", "Type"}));
  }

  TItemDetectorList back;
  back.LoadXMLFile(path, true, true);
  EXPECT_EQ(back.commonMapName, "w.w3x");
  EXPECT_EQ(back.mapCrc, "01020304");
  EXPECT_TRUE(back.bCustomUnits);
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < back.size(); ++i) {
    ids.push_back(back.getItem(i).Id);
  }
  // Heroes, then skills grouped by hero, then items, then orders.
  EXPECT_EQ(ids, (std::vector<std::string>{"Haa", "hzz", "s1", "S0", "S2", "bspd", "$0003"}));
  EXPECT_EQ(back.getItemByID("hzz")->RelatedTo, (std::vector<std::string>{"S1"}));
  EXPECT_TRUE(back.getItemByID("Haa")->RelatedTo.empty());
  EXPECT_EQ(back.getItemByID("haa")->uberTip, "UndefinedNode");
}

TEST_F(ItemListFiles, WritingToAMissingFolderFails) {
  TItemDetectorList list;
  EXPECT_THROW(list.writeXMLFile((folder / "no" / "such" / "x.xml").string()), fs::filesystem_error);
}

// ---- the handler --------------------------------------------------------------------------

TEST(MapFileNames, OnlyTheFileNamePartIsTaken) {
  struct Case {
    const char* path;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"Maps\\Download\\DotA.w3x", "DotA.w3x"},
      {"Maps/Download\\x.w3m", "x.w3m"},
      {"..\\..\\evil.w3x", "evil.w3x"},
      {"/etc/passwd", "passwd"},
      {"C:evil.w3x", std::nullopt},
      {"a..b.w3x", std::nullopt},
      {"Maps\\..", std::nullopt},
      {"Maps\\.", std::nullopt},
      {"Maps\\", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(safeMapFileName(c.path), c.name) << c.path;
  }
}

TEST_F(ItemListFiles, ScanTakesExactXmlFilesWithTheirNames) {
  ListText dota;
  dota.altNames = {"DotA Allstars.w3x"};
  dota.mapCrc = "DEADBEEF";
  writeList("dota.xml", dota);
  writeList("a.XML", ListText{});
  write(folder / "pic.jpg", "x");
  fs::create_directories(folder / "sub.xml");
  ListText noCrc;
  noCrc.mapCrc = "";
  writeList("nocrc.xml", noCrc);
  write(folder / "broken.xml",
        "<C3G_XML_FILE><FormatVersion>1</FormatVersion><UseCustomUnits>maybe"
        "</UseCustomUnits></C3G_XML_FILE>");

  TItemDetectorListHandler handler;
  EXPECT_EQ(handler.SetC3gFolder(folder.string().c_str()), W3G_OK);
  const auto& files = handler.dataList();
  ASSERT_EQ(files.size(), 2U);
  EXPECT_EQ(files[0].fileName, "dota.xml");
  EXPECT_EQ(files[0].names, (std::vector<std::string>{"DotA Allstars.w3x", "DEADBEEF"}));
  EXPECT_EQ(files[1].fileName, "nocrc.xml");
  EXPECT_TRUE(files[1].names.empty());

  void* data = nullptr;
  EXPECT_EQ(handler.getDataList(&data), W3G_OK);
  EXPECT_EQ(data, &files);

  TItemDetectorListHandler missing;
  EXPECT_EQ(missing.SetC3gFolder((base / "nowhere").string().c_str()), W3G_OK);
  EXPECT_TRUE(missing.dataList().empty());
}

class MapChoice : public ItemListFiles {
 protected:
  void scan() { handler.setFolder(folderText()); }
  TItemDetectorListHandler handler;
};

TEST_F(MapChoice, FileNamePrefixMatches) {
  ListText list;
  list.mapName = "abcdef.w3x";
  list.items = {{"HERO", "Habc", "abc hero", ""}};
  writeList("abcdef.xml", list);
  scan();
  EXPECT_EQ(handler.findListFile("abc.w3x", ""), "abcdef.xml");
  EXPECT_EQ(handler.setMap("abc.w3x", "", 0, ""), W3G_OK);
  EXPECT_NE(handler.itemDetectorList().getItemByID("Habc"), nullptr);
  EXPECT_EQ(handler.itemDetectorList().defaultName, "abcdef.w3g");
}

TEST_F(MapChoice, ChecksumOrAlternativeNameMatches) {
  ListText dota;
  dota.mapName = "DotA v6.83.w3x";
  dota.altNames = {"DotA v6.83d.w3x"};
  dota.mapCrc = "0A0B0C0D";
  dota.items = {{"HERO", "Edem", "Demon Hunter", ""}};
  writeList("dota.xml", dota);
  writeList("other.xml", ListText{});
  scan();
  struct Case {
    const char* map;
    const char* crc;
    const char* file;
  };
  const Case cases[] = {{"renamed.w3x", "0A0B0C0D", "dota.xml"},
                        {"Maps\\DotA v6.83d.w3x", "", "dota.xml"},
                        {"renamed.w3x", "", "renamed.xml"},
                        {"renamed.w3x", "0a0b0c0d", "renamed.xml"}};
  for (const Case& c : cases) {
    EXPECT_EQ(handler.findListFile(c.map, c.crc), c.file) << c.map;
  }
  handler.chooseMap("Maps\\renamed.w3x", "0A0B0C0D", false);
  EXPECT_NE(handler.itemDetectorList().getItemByID("Edem"), nullptr);
  EXPECT_EQ(handler.itemDetectorList().commonMapName, "DotA v6.83.w3x");
}

TEST_F(MapChoice, SameMapIsNotLoadedAgain) {
  ListText map;
  map.mapName = "same.w3x";
  map.items = {{"HERO", "Hone", "One", ""}};
  writeList("same.xml", map);
  scan();
  handler.chooseMap("same.w3x", "", false);
  ASSERT_NE(handler.itemDetectorList().getItemByID("Hone"), nullptr);

  map.items = {{"HERO", "Htwo", "Two", ""}};
  writeList("same.xml", map);
  handler.chooseMap("same.w3x", "", false);
  EXPECT_NE(handler.itemDetectorList().getItemByID("Hone"), nullptr);
  EXPECT_EQ(handler.itemDetectorList().getItemByID("Htwo"), nullptr);
}

TEST_F(MapChoice, ListLoadedLastIsKeptForTheSameFile) {
  ListText map;
  map.mapName = "listed.w3x";  // differs from the map name asked for
  map.items = {{"HERO", "Hone", "One", ""}};
  writeList("shared.xml", map);
  scan();
  handler.chooseMap("shared.w3x", "", false);
  ASSERT_NE(handler.itemDetectorList().getItemByID("Hone"), nullptr);
  handler.itemDetectorList().getItemRecord("Xnew");  // grows the loaded list
  handler.chooseMap("shared.w3x", "", false);
  EXPECT_NE(handler.itemDetectorList().getItemByID("Xnew"), nullptr);
}

int askedCount = 0;
std::string askedName;
void W3G_CALL recordAsk(const char* mapName) {
  ++askedCount;
  askedName = mapName;
}

TEST_F(MapChoice, UnknownMapAsksOnlyWhenInteractive) {
  writeList("ladder.xml", ladderList());
  scan();
  askedCount = 0;
  EXPECT_EQ(handler.setAskNewc3gCallBack(&recordAsk), W3G_OK);
  handler.chooseMap("Maps\\new map.w3x", "12345678", false);
  EXPECT_EQ(askedCount, 0);
  // Only the common entries are loaded.
  EXPECT_EQ(handler.itemDetectorList().size(), 2U);
  EXPECT_EQ(handler.itemDetectorList().defaultName, "new map.w3g");

  EXPECT_EQ(handler.setMap("Maps\\new map.w3x", "12345678", 1, "C:\\Games\\"), W3G_OK);
  EXPECT_EQ(askedCount, 1);
  EXPECT_EQ(askedName, "new map.w3x");

  // A list file of the map's base name needs no generation.
  writeList("known.xml", ListText{});
  handler.chooseMap("known.w3x", "", true);
  EXPECT_EQ(askedCount, 1);
}

TEST_F(MapChoice, NamesNeverLeaveTheMapFolder) {
  ListText outside;
  outside.mapName = "outside.w3x";
  outside.items = {{"HERO", "Hout", "Outside", ""}};
  write(base / "outside.xml", listXml(outside));
  fs::create_directories(base / "sub");
  write(base / "sub" / "inner.xml", listXml(outside));
  scan();

  for (const char* map : {"..\\outside.w3x", "../outside.w3x", "..", "C:..\\outside.w3x", "sub\\..\\..\\outside.w3x",
                          "..\\sub\\inner.w3x", "/tmp/../outside.w3x"}) {
    EXPECT_EQ(handler.setMap(map, "", 1, ""), W3G_OK) << map;
    EXPECT_EQ(handler.itemDetectorList().getItemByID("Hout"), nullptr) << map;
  }
  EXPECT_FALSE(handler.findListFile("..", "").has_value());
  EXPECT_FALSE(handler.findListFile("a..w3x", "").has_value());
  EXPECT_EQ(handler.findListFile("..\\outside.w3x", ""), "outside.xml");
}

TEST_F(MapChoice, EmptyOrShortNamesChooseNothing) {
  writeList("first.xml", ListText{});
  scan();
  for (const char* map : {".w3x", "abc", "Maps\\"}) {
    EXPECT_FALSE(handler.findListFile(map, "").has_value()) << map;
    handler.chooseMap(map, "", false);
    EXPECT_EQ(handler.itemDetectorList().defaultName, "") << map;
  }
  EXPECT_EQ(handler.setMap(nullptr, nullptr, 0, nullptr), W3G_OK);
  EXPECT_EQ(handler.SetC3gFolder(nullptr), W3G_OK);
}

TEST_F(MapChoice, AnUnnamedMapTakesTheCommonListAlone) {
  // A live game that never named its map still knows the standard objects.
  handler.chooseMap("", "", false);
  EXPECT_EQ(handler.itemDetectorList().defaultName, "") << "no common list in the folder";
  ListText ladder;
  ladder.items = {{"ITEM", "rde1", "Ring of Protection +2", ""}};
  writeList("ladder.xml", ladder);
  writeList("first.xml", ListText{});
  scan();
  handler.chooseMap("", "", false);
  EXPECT_EQ(handler.itemDetectorList().defaultName, "ladder.w3g");
  EXPECT_NE(handler.itemDetectorList().getItemByID("rde1"), nullptr);
}

TEST_F(MapChoice, BrokenListFileIsNotReportedToTheCaller) {
  write(folder / "broken.xml",
        "<C3G_XML_FILE><FormatVersion>1</FormatVersion><UseCustomUnits>maybe"
        "</UseCustomUnits></C3G_XML_FILE>");
  scan();
  EXPECT_EQ(handler.setMap("broken.w3x", "", 0, ""), W3G_OK);
  EXPECT_EQ(handler.itemDetectorList().size(), 0U);
}

}  // namespace
}  // namespace tessa::engine::kb
