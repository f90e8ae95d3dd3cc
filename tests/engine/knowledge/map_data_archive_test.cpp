// Lists built from map archives: the tables a file list names, read from a
// test map and test game archives; the item-list handler making the list
// file of a map that has none; icons written into the image folder.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/interface/tessacore.h"
#include "engine/archives/w3g_image_pool.h"
#include "engine/knowledge/w3g_item_lists.h"
#include "engine/knowledge/w3g_knowledge.h"
#include "engine/knowledge/w3g_map_data.h"
#include "engine/archives/w3g_storm.h"
#include "foundation/log.h"
#include "support/map_tables.h"
#include "support/mpq_builder.h"
#include "support/scratch.h"

namespace tessa::engine::kb {
namespace {

namespace fs = std::filesystem;
using test::MpqFile;
using test::slkText;

// Names are looked up in this order, and the order of entries in a finished list follows from it.
// The last name is in no archive here, so every build with this list also shows that a listed
// table found nowhere is passed over without an error.
const std::vector<std::string> kFileList = {"Units\\UnitData.slk",
                                            "Units\\UnitAbilities.slk",
                                            "Units\\AbilityData.slk",
                                            "Units\\ItemData.slk",
                                            "Units\\ItemFunc.txt",
                                            "Units\\CampaignUnitStrings.txt",
                                            "war3map.w3u",
                                            "war3map.w3a",
                                            "Units\\NotAnywhere.slk"};

// The map: heroes, a unit and a building of its own, their texts and a
// changed ability.
std::vector<MpqFile> mapTables() {
  // The hero row ties the tables together: H000 lists A001 and A002, which makes both of them
  // skills. hfoo has an empty hero list and ends up a plain unit. htow has one too, but
  // UnitData.slk is read earlier and has already made it a structure.
  return {
      {"Units\\UnitAbilities.slk",
       slkText({"unitAbilID", "heroAbilList"}, {{"H000", "A001,A002"}, {"hfoo", ""}, {"htow", ""}})},
      {"Units\\CampaignUnitStrings.txt",
       "[H000]\r\nName=|cffff0000Fire Lord|r\r\nPropernames=Pyro\r\nArt=ReplaceableTextures\\CommandButtons\\"
       "BTNFire.blp\r\n[A001]\r\nName=Flame Strike\r\nArt=BTNFlame.blp\r\n"},
      {"war3map.w3a", test::asText(test::objectModFile(
                          {}, {{"AHbz", "A002", {{"anam", 3, "Ice Nova"}, {"aart", 3, "BTNIce.blp"}}}}, true))},
      // As the Frozen Throne editors save it. (Ids are one whatever their
      // case: "h000" would be the hero H000.)
      {"war3map.w3u", test::asText(test::objectModFile({}, {{"hfoo", "h001", {{"unam", 3, "Guard"}}}}, false, 2))},
  };
}

// The first game archive: what the map leaves out, and a second copy of
// the map's hero table that must not be read.
std::vector<MpqFile> gameTables() {
  // The ability table settles types and highest levels. A002 needs hero level 6 and becomes an
  // ultimate, while A001 and AHbz need level 1 and stay skills. The highest skill level is then 4,
  // from A001, and the highest ultimate level 3, from A002.
  return {
      {"Units\\UnitData.slk", slkText({"unitID", "targType"}, {{"htow", "structure"}, {"hfoo", "ground"}})},
      {"Units\\UnitAbilities.slk", slkText({"unitAbilID", "heroAbilList"}, {{"H999", "A999"}})},
      {"Units\\AbilityData.slk",
       slkText({"alias", "levels", "reqLevel"}, {{"A001", "4", "1"}, {"A002", "3", "6"}, {"AHbz", "3", "1"}})},
      {"Units\\ItemData.slk", slkText({"itemID", "class", "goldcost"}, {{"ratc", "Permanent", "500"}})},
      {"Units\\ItemFunc.txt", "[ratc]\r\nArt=ReplaceableTextures\\CommandButtons\\BTNClawsOfAttack.blp\r\n"},
  };
}

// A second game archive, searched after the first.
std::vector<MpqFile> laterGameTables() {
  // Both files also exist in the first archive, with other contents. A price of 1 or a name for
  // ratc in a finished list would mean that this copy was read, or that the copies were merged.
  return {
      {"Units\\ItemData.slk", slkText({"itemID", "class", "goldcost"}, {{"ratc", "Permanent", "1"}})},
      {"Units\\ItemFunc.txt", "[ratc]\r\nName=Claws of Attack +15\r\n"},
  };
}

// Gives each test its own folder tree: "game" for maps and archives, "ini" for the file list and
// "map" for list files. The log is shared by the whole process, so it is set to a known state
// before and after each test.
class MapArchives : public ::testing::Test {
 protected:
  MapArchives() {
    base = test::perTestReplayPath("mapdata");
    base.replace_extension(".d");
    // Files left by an interrupted run would upset the tests that compare the complete set of
    // files, so the tree starts empty.
    fs::remove_all(base);
    game = base / "game";
    fs::create_directories(game / "Maps" / "Download");
    fs::create_directories(base / "ini");
    fs::create_directories(base / "map");
    // The log may arrive switched off or holding text from an earlier test. Some tests compare its
    // whole content, so both are reset here.
    enableLog();
    clearlog();
  }
  ~MapArchives() override {
    std::error_code ignored;
    // The overload with an error code is used because a destructor must not throw. A folder that
    // can't be removed does not fail the test.
    fs::remove_all(base, ignored);
    // TheLogComesBackAsItWasWhateverHappens ends with the log switched off, so it is switched on
    // again for the next test.
    enableLog();
    clearlog();
  }

  void writeText(const fs::path& path, const std::string& text) const {
    fs::create_directories(path.parent_path());
    // Binary mode keeps the bytes as given, so the "\r\n" line ends of the lists and tables stay
    // as written.
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  std::string writeFileList(const std::vector<std::string>& paths = kFileList) const {
    std::string text;
    for (const std::string& path : paths) {
      // A blank line follows each name, so whoever reads the list has to skip empty lines and
      // accept "\r\n" ends.
      text += path + "\r\n\r\n";
    }
    writeText(base / "ini" / "FileList.txt", text);
    return (base / "ini" / "FileList.txt").string();
  }
  void writeGameArchives() const {
    test::writeMpq(game / "War3x.mpq", gameTables());
    test::writeMpq(game / "War3.mpq", laterGameTables());
  }
  // The order of the vector is the search order: War3x.mpq, with gameTables(), comes before
  // War3.mpq, with laterGameTables(). The caller owns the archives and must keep the vector alive
  // as long as it uses anything from pointers().
  std::vector<std::unique_ptr<TMpqArchive>> openGameArchives() const {
    std::vector<std::unique_ptr<TMpqArchive>> archives;
    std::string error;
    archives.push_back(TMpqArchive::open((game / "War3x.mpq").string(), 1, error));
    archives.push_back(TMpqArchive::open((game / "War3.mpq").string(), 2, error));
    // An EXPECT is needed here because the ASSERT macros return without a value and so work only
    // in void functions.
    EXPECT_TRUE(archives[0] && archives[1]) << error;
    return archives;
  }
  // Gives the plain pointers loadmap takes, in the same order. They own nothing and dangle once
  // the vector of archives is gone.
  static std::vector<const TMpqArchive*> pointers(const std::vector<std::unique_ptr<TMpqArchive>>& archives) {
    std::vector<const TMpqArchive*> out;
    for (const auto& archive : archives) {
      out.push_back(archive.get());
    }
    return out;
  }
  // Every file below the test folder, relative to it.
  std::set<std::string> filesBelowBase() const {
    std::set<std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(base)) {
      if (item.is_regular_file()) {
        // The generic form has forward slashes, so expected sets can be written as "map/gen.xml".
        // Folders are left out, so an empty folder does not count as a change.
        files.insert(fs::relative(item.path(), base).generic_string());
      }
    }
    return files;
  }

  // Root of everything a test writes. Its parent lies outside the tree, and filesBelowBase() does
  // not see it.
  fs::path base;
  fs::path game;
};

// ---- loadmap ----------------------------------------------------------------------------------

TEST_F(MapArchives, TablesComeFromTheMapFirstThenTheGameArchivesInOrder) {
  // The map lies two folders deep and has a space in its name, and loadmap gets its path with
  // backslashes relative to the game folder, as a replay would give it.
  test::writeMpq(game / "Maps" / "Download" / "Fire Map.w3x", mapTables());
  writeGameArchives();
  const auto archives = openGameArchives();
  const auto list = loadmap("Maps\\Download\\Fire Map.w3x", writeFileList(), game.string(), pointers(archives));

  struct Expected {
    const char* id;
    std::int32_t type;
    const char* name;
    const char* art;
    const char* cost;
    // True for exactly the rows without an icon. A name does not matter: ratc has an icon but no
    // name and is saved, h001 has a name but no icon and is not.
    bool notSaved;
  };
  // The rows stand in the order the tables create them. UnitData gives htow, but not hfoo, which
  // is no structure. UnitAbilities gives H000, its two skills and then hfoo, AbilityData adds
  // AHbz, ItemData adds ratc and war3map.w3u adds h001. The colour codes around "Fire Lord" are
  // gone from the name.
  const Expected expected[] = {
      {"htow", kTypeStructure, "", "", "", true},
      {"H000", kTypeHero, "Fire Lord", "ReplaceableTextures\\CommandButtons\\BTNFire.blp", "", false},
      {"A001", kTypeSkill, "Flame Strike", "BTNFlame.blp", "", false},
      {"A002", kTypeUltimate, "Ice Nova", "BTNIce.blp", "", false},
      {"hfoo", kTypeUnit, "", "", "", true},
      {"AHbz", kTypeSkill, "", "", "", true},
      {"ratc", kTypeItem, "", "ReplaceableTextures\\CommandButtons\\BTNClawsOfAttack.blp", "500", false},
      {"h001", kTypeUnknown, "Guard", "", "", true},
  };
  // This has to be an ASSERT, as the loop below would otherwise index past the end of a list that
  // came out too short.
  ASSERT_EQ(list->size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const Expected& e = expected[i];
    const TItemDetector& entry = list->getItem(i);
    EXPECT_EQ(entry.Id, e.id);
    EXPECT_EQ(entry.itemType, e.type) << e.id;
    EXPECT_EQ(entry.Name, e.name) << e.id;
    EXPECT_EQ(entry.art, e.art) << e.id;
    EXPECT_EQ(entry.cost, e.cost) << e.id;
    EXPECT_EQ(entry.notSaved, e.notSaved) << e.id;
  }
  EXPECT_EQ(list->getItemByID("H000")->ProperNames, "Pyro");
  EXPECT_EQ(list->getItemByID("H000")->RelatedTo, (std::vector<std::string>{"A001", "A002"}));
  // H999 is only in the game's copy of UnitAbilities.slk. A table found in the map replaces the
  // game's copy as a whole; rows are not added from both.
  EXPECT_EQ(list->getItemByID("H999"), nullptr) << "the map's own table hides the game's";

  // Both names are the last part of the map's path, with its extension.
  EXPECT_EQ(list->commonMapName, "Fire Map.w3x");
  EXPECT_EQ(list->defaultName, "Fire Map.w3x");
  EXPECT_EQ(list->svnID, "N/A");
  EXPECT_EQ(list->version, "N/A");
  // No table here gives the 25 for heroes or the 10 for stats, so these are values a list has
  // without any table. The 4 and the 3 come from the levels column of AbilityData.slk.
  EXPECT_EQ(list->maxLevelHero, "25");
  EXPECT_EQ(list->maxLevelSkill, "4");
  EXPECT_EQ(list->maxLevelUltimate, "3");
  EXPECT_EQ(list->maxLevelStats, "10");
  EXPECT_EQ(getLog(), "") << "the log is quiet while a list is built";
}

// A map of the 1.33 and later editors: version 3 files, the texts in the
// skin files, which the shipped file list reads after the map's others.
TEST_F(MapArchives, ANewEditorsMapGivesTheTextsOfItsSkinFiles) {
  using test::objectModFileWithSets;
  // Each text is placed to show one thing. Captain's name and tip lie in two different sets of one
  // object, and both must arrive. Ring is named in both item files, and the later one wins. The
  // changes to ugol, uhpm and acdn are numbers and carry no text.
  const std::vector<MpqFile> tables = {
      {"war3map.w3u", test::asText(objectModFileWithSets({{"hfoo", "", {{0, {{"ugol", 0, ""}}}}}},
                                                         {{"hfoo", "h000", {{0, {{"uhpm", 0, ""}}}}}}))},
      {"war3mapSkin.w3u", test::asText(objectModFileWithSets(
                              {}, {{"hfoo", "h000", {{0, {{"unam", 3, "Captain"}}}, {1, {{"utub", 3, "Leads"}}}}}}))},
      {"war3map.w3t", test::asText(test::objectModFile({}, {{"ratf", "I000", {{"unam", 3, "Old ring"}}}}, false, 2))},
      {"war3mapSkin.w3t", test::asText(objectModFileWithSets({}, {{"ratf", "I000", {{0, {{"unam", 3, "Ring"}}}}}}))},
      {"war3map.w3a", test::asText(objectModFileWithSets({}, {{"AHbz", "A000", {{0, {{"acdn", 2, ""}}}}}}, true))},
      {"war3mapSkin.w3a", test::asText(objectModFileWithSets(
                              {{"AHbz", "", {{0, {{"atp1", 3, "Learn Blizzard - [Level %d]"}}}}}},
                              {{"AHbz", "A000", {{0, {{"anam", 3, "Ice Nova"}, {"aart", 3, "BTNIce.blp"}}}}}}, true))},
  };
  test::writeMpq(game / "new.w3x", tables);
  // The shipped file list is used instead of kFileList, because the order of the skin files in it
  // is part of what is tested. No game archives are passed, so every entry comes from the map.
  const auto list = loadmap("new.w3x", std::string(TESSA_SOURCE_DIR) + "/data/ini/FileList.txt", game.string(), {});
  // The four are h000, I000, A000 and AHbz. hfoo is changed too, but only by a number, so it gets
  // no entry.
  ASSERT_EQ(list->size(), 4u);
  const TItemDetector* captain = list->getItemByID("h000");
  ASSERT_NE(captain, nullptr);
  EXPECT_EQ(captain->Name, "Captain");
  EXPECT_EQ(captain->uberTip, "Leads");
  EXPECT_TRUE(captain->notSaved) << "no icon";
  ASSERT_NE(list->getItemByID("I000"), nullptr);
  EXPECT_EQ(list->getItemByID("I000")->Name, "Ring") << "the skin file comes after the map's own";
  const TItemDetector* nova = list->getItemByID("A000");
  ASSERT_NE(nova, nullptr);
  EXPECT_EQ(nova->Name, "Ice Nova");
  EXPECT_EQ(nova->art, "BTNIce.blp");
  EXPECT_FALSE(nova->notSaved);
  ASSERT_NE(list->getItemByID("AHbz"), nullptr);
  // With no name of its own, the ability takes one from its learn tip, cut at the dash: "Learn
  // Blizzard - [Level %d]" becomes "Learn Blizzard ", with the space before the dash kept.
  EXPECT_EQ(list->getItemByID("AHbz")->Name, "Learn Blizzard ");
  EXPECT_EQ(list->getItemByID("hfoo"), nullptr) << "number changes add nothing";
}

TEST_F(MapArchives, WithoutGameArchivesOnlyTheMapIsRead) {
  test::writeMpq(game / "solo.w3x", mapTables());
  const auto list = loadmap("solo.w3x", writeFileList(), game.string(), {});
  // The hero's ability list alone makes A002 a skill. Only the required level of 6 in
  // AbilityData.slk, which is in the game archive, raises it to an ultimate.
  EXPECT_EQ(list->getItemByID("A002")->itemType, kTypeSkill) << "no ability table to make it an ultimate";
  EXPECT_EQ(list->getItemByID("ratc"), nullptr);
}

TEST_F(MapArchives, MissingMapsAndFileListsAreErrors) {
  // The file has the extension of a map but not the content of an archive.
  writeText(game / "text.w3x", "not an archive at all");
  test::writeMpq(game / "good.w3x", mapTables());
  const std::string fileList = writeFileList();
  struct Case {
    const char* map;
    std::string fileList;
    // A part of the expected error text. Where it names a map, it does so as the caller wrote it,
    // folder included.
    const char* message;
  };
  const Case cases[] = {
      {"missing.w3x", fileList, "missing.w3x not found"},
      {"Maps\\text.w3x", fileList, "Maps\\text.w3x not found"},
      {"good.w3x", (base / "ini" / "NoList.txt").string(), "could not be read"},
      {"", fileList, " not found"},
  };
  for (const Case& c : cases) {
    try {
      (void)loadmap(c.map, c.fileList, game.string(), {});
      // Reached only when loadmap returns. Without this line, a call that does not throw would
      // pass unnoticed.
      ADD_FAILURE() << c.map << " gave a list";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.map << ": " << e.what();
    }
  }
}

TEST_F(MapArchives, TheLogComesBackAsItWasWhateverHappens) {
  // The row position "Yone" is not a number, so the build fails while it parses the table, after
  // the map was opened.
  test::writeMpq(game / "bad.w3x", {{"Units\\UnitData.slk", "ID;PWXL;N;E\r\nC;X1;Yone;K\"x\"\r\n"}});
  const std::string fileList = writeFileList();
  EXPECT_THROW((void)loadmap("bad.w3x", fileList, game.string(), {}), TMapDataError);
  // The log was on before the failed build and must be on after it. This message must also be the
  // only content, so the failure itself left no text behind.
  linked_log("after a failed build");
  EXPECT_EQ(getLog(), "after a failed build\r\n");

  clearlog();
  // The same check from the other state. A loader that simply switched the log on at the end would
  // pass the first half and fail here.
  disableLog();
  EXPECT_THROW((void)loadmap("missing.w3x", fileList, game.string(), {}), std::runtime_error);
  linked_log("still quiet");
  EXPECT_EQ(getLog(), "");
}

TEST_F(MapArchives, RealSlkTablesInAnArchiveGiveTheirStructures) {
  const fs::path slk = fs::path(TESSA_SOURCE_DIR) / ".." / "shared" / "data" / "slk";
  // The shared tables are not part of every checkout, so the test is skipped without them instead
  // of failing.
  if (!fs::exists(slk / "unitdata.slk")) {
    GTEST_SKIP() << "shared SLK tables not found at " << slk.string() << " (skipping)";
  }
  const auto read = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  test::writeMpq(game / "real.w3x", {{"Units\\UnitData.slk", read(slk / "unitdata.slk")},
                                     {"Units\\UpgradeData.slk", read(slk / "upgradedata.slk")},
                                     {"Splats\\LightningData.slk", read(slk / "lightningdata.slk")}});
  const auto list =
      loadmap("real.w3x", writeFileList({"Units\\UnitData.slk", "Units\\UpgradeData.slk", "Splats\\LightningData.slk"}),
              game.string(), {});
  TItemDetectorList direct;
  // The unit table is parsed a second time without an archive. Equal sizes show that reading it
  // from the map lost nothing, and that the upgrade and lightning tables added no entries.
  parseSlk(direct, read(slk / "unitdata.slk"));
  ASSERT_EQ(list->size(), direct.size());
  EXPECT_GT(list->size(), 100u);
  for (const char* id : {"htow", "hbar", "ogre", "unpl", "etol", "ntav"}) {
    ASSERT_NE(list->getItemByID(id), nullptr) << id;
    EXPECT_EQ(list->getItemByID(id)->itemType, kTypeStructure) << id;
  }
  for (std::size_t i = 0; i < list->size(); ++i) {
    EXPECT_EQ(list->getItem(i).itemType, kTypeStructure);
    EXPECT_TRUE(list->getItem(i).notSaved) << "no icon from an SLK table";
  }
  // A footman and a hero are units, and the unit table alone makes entries for structures only.
  EXPECT_EQ(list->getItemByID("hfoo"), nullptr);
  EXPECT_EQ(list->getItemByID("Hamg"), nullptr);
}

// ---- the handler makes list files ------------------------------------------------------------

class MapListGeneration : public MapArchives {
 protected:
  // Sets up a complete installation: a map, two game archives, a file list, and a handler that
  // knows the pool and its list folder. No call hands the file list's path to the handler; the
  // file lies in the "ini" folder next to the "map" folder.
  MapListGeneration() {
    test::writeMpq(game / "Maps" / "Download" / "gen.w3x", mapTables());
    writeGameArchives();
    writeFileList();
    pool.setW3xPath(game.string() + "/");
    pool.setImgPath((base / "img").string() + "/");
    handler.setImagePool(&pool);
    handler.setFolder((base / "map").string());
  }

  // The handler is given the address of this pool. Members are destroyed in reverse order, so
  // declaring the pool first keeps it alive for as long as the handler.
  TImagePool pool;
  TItemDetectorListHandler handler;
};

TEST_F(MapListGeneration, AMapWithoutListGetsOneMadeFromItsTables) {
  handler.chooseMap("Maps\\Download\\gen.w3x", "0A0B0C0D", false, game.string());
  ASSERT_TRUE(fs::exists(base / "map" / "gen.xml"));
  const TItemDetectorList& list = handler.itemDetectorList();
  EXPECT_EQ(list.commonMapName, "gen.w3x");
  EXPECT_EQ(list.mapCrc, "0A0B0C0D");
  EXPECT_EQ(list.defaultName, "gen.w3g");
  EXPECT_EQ(list.maxLevelHero, "25");
  // Only entries with an icon were written; the game archives of the pool
  // were read too.
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < list.size(); ++i) {
    ids.push_back(list.getItem(i).Id);
  }
  // The test is about which entries were written, not their order, so the ids are sorted. Of the
  // eight entries the tables give, htow, hfoo, AHbz and h001 have no icon and are missing here.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"A001", "A002", "H000", "ratc"}));
  EXPECT_EQ(list.getItemByID("A002")->itemType, kTypeUltimate);
  EXPECT_EQ(list.getItemByID("ratc")->cost, "500");

  // The file is used from now on; it is not made again.
  fs::remove(game / "Maps" / "Download" / "gen.w3x");
  // A second handler starts with no list in memory, and the map is gone from the disk, so H000 can
  // come only from gen.xml.
  TItemDetectorListHandler again;
  again.setFolder((base / "map").string());
  again.chooseMap("gen.w3x", "", false, game.string());
  EXPECT_NE(again.itemDetectorList().getItemByID("H000"), nullptr);
}

TEST_F(MapListGeneration, OnlyTheFileNameOfAReplaysMapPathCounts) {
  const char* paths[] = {"Maps\\Download\\gen.w3x", "..\\..\\gen.w3x", "C:\\Games\\Maps\\gen.w3x", "Maps/../../gen.w3x",
                         "/tmp/gen.w3x"};
  for (const char* path : paths) {
    // Without this, every path after the first would find the list file already made and prove
    // nothing about its own map.
    fs::remove(base / "map" / "gen.xml");
    // This handler has no image pool. H000 is still written, as its icon is named in the map's own
    // tables.
    TItemDetectorListHandler fresh;
    fresh.setFolder((base / "map").string());
    EXPECT_EQ(fresh.setMap(path, "", 0, game.string().c_str()), W3G_OK) << path;
    EXPECT_TRUE(fs::exists(base / "map" / "gen.xml")) << path;
    EXPECT_NE(fresh.itemDetectorList().getItemByID("H000"), nullptr) << path;
  }
  // The complete set of files after all five paths. A list file written to a folder taken from one
  // of the paths, such as "..\..", would show up as an extra name.
  const std::set<std::string> expected = {"game/Maps/Download/gen.w3x", "game/War3.mpq", "game/War3x.mpq",
                                          "ini/FileList.txt", "map/gen.xml"};
  EXPECT_EQ(filesBelowBase(), expected);
}

// The callback is a plain function that gets only the map name, so its results have to be globals.
// Tests that look at the count set it to 0 first.
int askedCount = 0;
std::string askedName;
void W3G_CALL recordAsk(const char* mapName) {
  ++askedCount;
  askedName = mapName;
}

TEST_F(MapListGeneration, RefusedOrMissingMapsWriteNothingAndAskWhenInteractive) {
  askedCount = 0;
  ASSERT_EQ(handler.setAskNewc3gCallBack(&recordAsk), W3G_OK);
  const std::set<std::string> before = filesBelowBase();
  // After the folders are cut off, these names are "..", empty, or still hold a drive colon.
  // setMap refuses each of them but still returns W3G_OK, so the return value does not tell a
  // caller that no list was found.
  for (const char* path : {"..", "Maps\\..", "C:evil.w3x", "evil\\..\\..\\", ""}) {
    EXPECT_EQ(handler.setMap(path, "", 1, game.string().c_str()), W3G_OK) << path;
  }
  EXPECT_EQ(askedCount, 0) << "a refused name asks for nothing";
  EXPECT_EQ(filesBelowBase(), before);

  // The same absent map is tried twice, and only the interactive flag differs. The question is
  // asked in the second call alone, with the file name and no folder.
  handler.chooseMap("Maps\\absent map.w3x", "", false, game.string());
  EXPECT_EQ(askedCount, 0);
  handler.chooseMap("Maps\\absent map.w3x", "", true, game.string());
  EXPECT_EQ(askedCount, 1);
  EXPECT_EQ(askedName, "absent map.w3x");
  EXPECT_EQ(filesBelowBase(), before);
  EXPECT_EQ(handler.itemDetectorList().size(), 0u);
}

TEST_F(MapListGeneration, NoListIsMadeWithoutAGameFolderOrFromABrokenTable) {
  askedCount = 0;
  ASSERT_EQ(handler.setAskNewc3gCallBack(&recordAsk), W3G_OK);
  const std::set<std::string> before = filesBelowBase();
  // gen.w3x does exist in the game folder, but with an empty folder name it is not found, and the
  // user is asked as for an absent map.
  handler.chooseMap("gen.w3x", "", true, "");
  EXPECT_EQ(askedCount, 1);

  // "Y1e3" is not accepted as a row number. The error does not leave chooseMap: the user is asked,
  // just as if the map were missing.
  test::writeMpq(game / "broken.w3x", {{"Units\\UnitAbilities.slk", "ID;PWXL;N;E\r\nC;X1;Y1e3;K\"x\"\r\n"}});
  handler.chooseMap("broken.w3x", "", true, game.string());
  EXPECT_EQ(askedCount, 2);
  EXPECT_EQ(askedName, "broken.w3x");
  std::set<std::string> after = filesBelowBase();
  // The test added the broken map itself, so it is taken out before the comparison. What remains
  // shows that no partly written list file was left.
  after.erase("game/broken.w3x");
  EXPECT_EQ(after, before);
}

TEST_F(MapListGeneration, AListFileOfTheMapsNameNeedsNoGeneration) {
  // The file is found by its own name, gen.xml for gen.w3x, although the MapName inside it is
  // "listed". The real map is there too, so finding H000 would mean that it was read after all.
  writeText(base / "map" / "gen.xml",
            "<C3G_XML_FILE><FormatVersion>1</FormatVersion><MapName>listed</MapName><UseCustomUnits>0"
            "</UseCustomUnits><ItemList><Item><Type>HERO</Type><Id>Hlst</Id></Item></ItemList></C3G_XML_FILE>");
  handler.chooseMap("gen.w3x", "", false, game.string());
  EXPECT_NE(handler.itemDetectorList().getItemByID("Hlst"), nullptr);
  EXPECT_EQ(handler.itemDetectorList().getItemByID("H000"), nullptr);
}

// ---- icons -------------------------------------------------------------------------------------

fs::path sharedBlp(const char* name) { return fs::path(TESSA_SOURCE_DIR) / ".." / "shared" / "data" / "blp" / name; }

// A file that can't be opened gives an empty string and no error, so callers check that the file
// exists or look at the size of the result.
std::string readBinary(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Icons : public MapArchives {
 protected:
  // The skip stands in SetUp because a skip there also keeps the test body from running.
  void SetUp() override {
    if (!fs::exists(sharedBlp("war3net_colorPalettedMip8Blp1.blp")) || !fs::exists(sharedBlp("jp_btnclaws.blp"))) {
      GTEST_SKIP() << "shared BLP pictures not found (skipping)";
    }
    // evil.blp is a real picture at the root of the archive. A path that lost its dots or drive on
    // the way would therefore find something to write, and the test would notice.
    test::writeMpq(game / "icons.w3x",
                   {{"ReplaceableTextures\\CommandButtons\\BTNTest.blp",
                     readBinary(sharedBlp("war3net_colorPalettedMip8Blp1.blp"))},
                    {"ReplaceableTextures\\CommandButtons\\BTNClaws.blp", readBinary(sharedBlp("jp_btnclaws.blp"))},
                    {"evil.blp", readBinary(sharedBlp("jp_btnclaws.blp"))}});
  }

  // Nine entries, I000 to I008: two good icons, one of them again in lower case, one that is
  // missing, four paths that point out of the folder, and an empty one. The list names its map
  // only through defaultName, so "icons.w3g" has to lead to icons.w3x.
  static void fillIconList(TItemDetectorList& list) {
    list.defaultName = "icons.w3g";
    const char* arts[] = {"ReplaceableTextures\\CommandButtons\\BTNTest.blp",
                          "ReplaceableTextures\\CommandButtons\\BTNClaws.blp",
                          "replaceabletextures\\commandbuttons\\btnclaws.blp",
                          "ReplaceableTextures\\CommandButtons\\BTNMissing.blp",
                          "..\\..\\evil.blp",
                          "ReplaceableTextures\\..\\..\\evil.blp",
                          "C:\\evil.blp",
                          "/evil.blp",
                          ""};
    int n = 0;
    for (const char* art : arts) {
      const std::string id = "I00" + std::to_string(n++);
      // setItemByID returns the entry inside the list, so the icon path set here is kept there.
      list.setItemByID(id, TItemDetector::CreateItem(id)).art = art;
    }
  }
};

TEST_F(Icons, EveryIconIsWrittenInsideTheImageFolderOnly) {
  TImagePool pool;
  TItemDetectorList list;
  fillIconList(list);
  extractIcons(list, game.string(), (base / "img" / "out").string(), pool);
  const std::set<std::string> files = filesBelowBase();
  EXPECT_TRUE(files.count("img/out/ReplaceableTextures/CommandButtons/BTNTest.png")) << testing::PrintToString(files);
  EXPECT_TRUE(files.count("img/out/ReplaceableTextures/CommandButtons/BTNClaws.png"));
  // The archive finds the icon whatever the case; the file is named as the
  // entry spells it, as the report will.
  EXPECT_TRUE(files.count("img/out/replaceabletextures/commandbuttons/btnclaws.png"));
  // Checks every file below the test folder and not just the expected ones, so a stray picture
  // anywhere in the tree fails. From img/out, for example, "ReplaceableTextures\..\..\evil.blp"
  // would end up as img/evil.png.
  for (const std::string& file : files) {
    EXPECT_TRUE(file.starts_with("img/out/ReplaceableTextures/CommandButtons/") ||
                file.starts_with("img/out/replaceabletextures/commandbuttons/") || file.starts_with("game/"))
        << file;
  }
  EXPECT_FALSE(fs::exists(base / "evil.png"));
  // This folder is above the tree that filesBelowBase() walks, so it needs its own check.
  EXPECT_FALSE(fs::exists(base.parent_path() / "evil.png"));
  const std::string log = getLog();
  // Refused paths and missing icons are reported in the log by name, and extraction goes on with
  // the others.
  EXPECT_NE(log.find("..\\..\\evil.blp"), std::string::npos) << log;
  EXPECT_NE(log.find("C:\\evil.blp"), std::string::npos) << log;
  EXPECT_NE(log.find("BTNMissing.blp not found"), std::string::npos) << log;
  // The PNG holds the picture: its header names its size.
  const std::string png = readBinary(base / "img" / "out" / "ReplaceableTextures" / "CommandButtons" / "BTNTest.png");
  // Bytes up to index 23 are read below, so a short or missing file has to stop the test here.
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // A PNG starts with an 8-byte signature, then 4 bytes of length and 4 of chunk type. The width
  // follows in bytes 16 to 19 and the height in 20 to 23, high byte first, so 19 and 23 are the
  // low bytes. The cast is needed because 128 does not fit a signed char.
  EXPECT_EQ(static_cast<unsigned char>(png[19]), 128u);
  EXPECT_EQ(static_cast<unsigned char>(png[23]), 128u);
}

// The export, as a program calls it: the current item list's icons, from
// the map its list file names.
TEST_F(Icons, TheExportWritesTheCurrentListsIcons) {
  // RTLD_NOW makes a missing symbol fail at this call and not later in the test. RTLD_LOCAL keeps
  // the library's symbols from being used to resolve those of libraries loaded afterwards.
  void* core = dlopen((std::string(TESSA_OUT_DIR) + "/libtessacore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(core, nullptr) << dlerror();
  // The types come from the declarations in the header, so a changed signature changes these casts
  // with it.
  const auto setPaths = reinterpret_cast<decltype(&W3gSetPaths)>(dlsym(core, "W3gSetPaths"));
  const auto handlerOf =
      reinterpret_cast<decltype(&W3gGetItemDetectorListHandler)>(dlsym(core, "W3gGetItemDetectorListHandler"));
  const auto extract = reinterpret_cast<decltype(&W3gExtractIcons)>(dlsym(core, "W3gExtractIcons"));
  ASSERT_TRUE(setPaths && handlerOf && extract);

  writeText(base / "map" / "icons.xml",
            "<C3G_XML_FILE><FormatVersion>1</FormatVersion><MapName>icons.w3x</MapName><UseCustomUnits>0"
            "</UseCustomUnits><ItemList><Item><Type>ITEM</Type><Id>I000</Id>"
            "<Art>ReplaceableTextures\\CommandButtons\\BTNClaws.blp</Art></Item><Item><Type>ITEM</Type><Id>I001</Id>"
            "<Art>..\\escape.blp</Art></Item></ItemList></C3G_XML_FILE>");
  // The order matters: the game path first, then the handler's list folder, then the map.
  // extract() takes only the output folder and works on whatever list is current by then.
  setPaths("", (game.string() + "/").c_str(), "");
  TItemDetectorListHandlerDef* handler = handlerOf();
  ASSERT_EQ(handler->SetC3gFolder(((base / "map").string() + "/").c_str()), W3G_OK);
  ASSERT_EQ(handler->setMap("icons.w3x", "", 0, (game.string() + "/").c_str()), W3G_OK);
  extract(((base / "img").string() + "/").c_str());
  EXPECT_TRUE(fs::exists(base / "img" / "ReplaceableTextures" / "CommandButtons" / "BTNClaws.png"));
  // "..\escape.blp" would land in the folder above img if followed, or in img itself if only the
  // dots were dropped. Neither file may exist.
  EXPECT_FALSE(fs::exists(base / "escape.png"));
  EXPECT_FALSE(fs::exists(base / "img" / "escape.png"));

  // The library's own folders again, for whoever comes next.
  (void)handler->SetC3gFolder((std::string(TESSA_OUT_DIR) + "/map/").c_str());
  // The paths are cleared while the library is still loaded. After dlclose, neither the handler
  // nor the three function pointers may be used.
  setPaths("", "", "");
  dlclose(core);
}

}  // namespace
}  // namespace tessa::engine::kb
