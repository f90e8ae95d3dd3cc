// The map data readers over the real tables and maps shared beside the
// repository, and over seeded mutations of them: a reader of strangers'
// files must end every file cleanly, whatever it holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/knowledge/w3g_knowledge.h"
#include "engine/knowledge/w3g_map_data.h"
#include "engine/archives/w3g_storm.h"
#include "foundation/log.h"
#include "support/map_tables.h"

namespace tessa::engine::kb {
namespace {

namespace fs = std::filesystem;

fs::path sharedData() { return fs::path(TESSA_SOURCE_DIR) / ".." / "shared" / "data"; }

std::string readBinary(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

#define REQUIRE_SHARED(where)                                                           \
  do {                                                                                  \
    if (!fs::exists(where)) {                                                           \
      GTEST_SKIP() << "shared data not found at " << (where).string() << " (skipping)"; \
    }                                                                                   \
  } while (false)

// The object modification files of the shared real maps: these four are the
// only maps there that hold any. Version 2 from the Frozen Throne editors
// (laid out as version 1), version 3 from a 1.33 editor, which keeps an
// object's texts in the skin file beside the map's own.
struct RealObjectFile {
  const char* map;
  const char* file;
  std::uint32_t version;
};
const RealObjectFile kRealObjectFiles[] = {
    {"DotF_v1.4.w3x", "war3map.w3u", 2},
    {"DotF_v1.4.w3x", "war3map.w3t", 2},
    {"DotF_v1.4.w3x", "war3map.w3a", 2},
    {"DotF_v1.4.w3x", "war3map.w3b", 2},
    {"DotF_v1.4.w3x", "war3map.w3h", 2},
    {"DotF_v1.4.w3x", "war3map.w3d", 2},
    {"Jurassic_Park_Survival_EE_v6.4.w3x", "war3map.w3u", 2},
    {"Jurassic_Park_Survival_EE_v6.4.w3x", "war3map.w3t", 2},
    {"Jurassic_Park_Survival_EE_v6.4.w3x", "war3map.w3a", 2},
    {"Jurassic_Park_Survival_EE_v6.4.w3x", "war3map.w3b", 2},
    {"Jurassic_Park_Survival_EE_v6.4.w3x", "war3map.w3q", 2},
    {"Jurassic_Park_Survival_EE_v6.4.w3x", "war3map.w3h", 2},
    {"Jurassic_Park_Survival_EE_v6.4.w3x", "war3map.w3d", 2},
    {"gowc3_test_tft.w3x", "war3map.w3u", 2},
    {"ExampleMap133.w3x", "war3map.w3u", 3},
    {"ExampleMap133.w3x", "war3map.w3t", 3},
    {"ExampleMap133.w3x", "war3map.w3a", 3},
    {"ExampleMap133.w3x", "war3map.w3b", 3},
    {"ExampleMap133.w3x", "war3map.w3h", 3},
    {"ExampleMap133.w3x", "war3map.w3q", 3},
    {"ExampleMap133.w3x", "war3map.w3d", 3},
    {"ExampleMap133.w3x", "war3mapSkin.w3u", 3},
    {"ExampleMap133.w3x", "war3mapSkin.w3t", 3},
    {"ExampleMap133.w3x", "war3mapSkin.w3a", 3},
    {"ExampleMap133.w3x", "war3mapSkin.w3b", 3},
    {"ExampleMap133.w3x", "war3mapSkin.w3h", 3},
    {"ExampleMap133.w3x", "war3mapSkin.w3q", 3},
    {"ExampleMap133.w3x", "war3mapSkin.w3d", 3},
};

bool holdsObjectFiles(const std::string& map) {
  return std::any_of(std::begin(kRealObjectFiles), std::end(kRealObjectFiles),
                     [&](const RealObjectFile& real) { return map == real.map; });
}

std::vector<std::uint8_t> readObjectFile(const RealObjectFile& real) {
  std::string error;
  const auto archive = TMpqArchive::open((sharedData() / "maps" / real.map).string(), 0, error);
  if (!archive) {
    return {};
  }
  const auto data = archive->readFile(real.file);
  return data ? std::vector<std::uint8_t>(data->begin(), data->end()) : std::vector<std::uint8_t>{};
}

bool isAbilityLike(const char* file) { return tableKindOf(file) == TTableKind::AbilityMods; }

class RealMapData : public ::testing::Test {
 protected:
  RealMapData() {
    enableLog();
    clearlog();
  }
  ~RealMapData() override { clearlog(); }
};

// ---- SLK tables ---------------------------------------------------------------------------------

TEST_F(RealMapData, UnitTableGivesTheBuildings) {
  REQUIRE_SHARED(sharedData() / "slk" / "unitdata.slk");
  const std::string text = readBinary(sharedData() / "slk" / "unitdata.slk");
  const TSlkGrid grid(text);
  ASSERT_FALSE(grid.empty());
  const auto unitID = grid.column("unitID");
  const auto targType = grid.column("targType");
  ASSERT_TRUE(unitID && targType);
  std::size_t structures = 0;
  for (const auto& row : grid.dataRows()) {
    structures += row.at(*targType) == "structure" && !row.at(*unitID).empty() ? 1 : 0;
  }

  TItemDetectorList list;
  parseSlk(list, text);
  EXPECT_EQ(list.size(), structures);
  EXPECT_GT(structures, 100u);
  const char* buildings[] = {"htow", "hkee", "hcas", "hbar", "halt", "ogre", "ostr", "obar",
                             "unpl", "usep", "uaod", "etol", "eaom", "eate", "ntav", "ngme"};
  for (const char* id : buildings) {
    const TItemDetector* entry = list.getItemByID(id);
    ASSERT_NE(entry, nullptr) << id;
    EXPECT_EQ(entry->itemType, kTypeStructure) << id;
    EXPECT_EQ(entry->comment, "") << id;
  }
  for (const char* id : {"hfoo", "Hamg", "ogru", "uaco", "ewsp"}) {
    EXPECT_EQ(list.getItemByID(id), nullptr) << id;
  }
}

TEST_F(RealMapData, TablesWithoutKnownColumnsGiveNothing) {
  for (const char* name : {"upgradedata.slk", "lightningdata.slk"}) {
    REQUIRE_SHARED(sharedData() / "slk" / name);
    TItemDetectorList list;
    parseSlk(list, readBinary(sharedData() / "slk" / name));
    EXPECT_EQ(list.size(), 0u) << name;
    EXPECT_FALSE(TSlkGrid(readBinary(sharedData() / "slk" / name)).empty()) << name;
  }
}

// ---- maps -----------------------------------------------------------------------------------------

// With the shipped file list and no game archives, a real map gives its own
// tables only: none of them holds SLK tables or profile texts, so only the
// maps with object modification files give entries; every other list comes
// out empty, or the map fails with " not found".
TEST_F(RealMapData, EveryMapBuildsAListOrFailsCleanly) {
  REQUIRE_SHARED(sharedData() / "maps");
  const std::string fileList = std::string(TESSA_SOURCE_DIR) + "/data/ini/FileList.txt";
  std::size_t built = 0;
  for (const auto& item : fs::directory_iterator(sharedData() / "maps")) {
    const std::string name = item.path().filename().string();
    try {
      const auto list = loadmap(name, fileList, (sharedData() / "maps").string(), {});
      EXPECT_EQ(list->size() > 0, holdsObjectFiles(name)) << name << ": " << list->size();
      EXPECT_EQ(list->commonMapName, name);
      ++built;
    } catch (const TMapDataError& e) {
      ADD_FAILURE() << name << ": " << e.what();
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), name + " not found");
    }
  }
  EXPECT_GT(built, 20u);
}

// The files hold the versions of their editors, and each is read to its
// end without one damaged or misplaced change: no log line.
TEST_F(RealMapData, ObjectFilesOfEveryVersionReadCleanly) {
  for (const RealObjectFile& real : kRealObjectFiles) {
    REQUIRE_SHARED(sharedData() / "maps" / real.map);
    const auto bytes = readObjectFile(real);
    ASSERT_GE(bytes.size(), 4u) << real.map << " " << real.file;
    EXPECT_EQ(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24, static_cast<int>(real.version))
        << real.map << " " << real.file;
    TItemDetectorList list;
    parseW3uFile(list, bytes, isAbilityLike(real.file), real.file);
    EXPECT_EQ(getLog(), "") << real.map << " " << real.file;
    clearlog();
  }
}

// Version 2 is version 1's layout: the real files give the same list either
// way, with the texts the editor stored.
TEST_F(RealMapData, VersionTwoFilesReadAsVersionOne) {
  std::map<std::string, TItemDetectorList> lists;    // per map
  std::map<std::string, TItemDetectorList> asFirst;  // the same files marked version 1
  for (const RealObjectFile& real : kRealObjectFiles) {
    if (real.version != 2) {
      continue;
    }
    REQUIRE_SHARED(sharedData() / "maps" / real.map);
    auto bytes = readObjectFile(real);
    ASSERT_GE(bytes.size(), 4u);
    parseW3uFile(lists[real.map], bytes, isAbilityLike(real.file));
    bytes[0] = 1;
    parseW3uFile(asFirst[real.map], bytes, isAbilityLike(real.file));
  }
  EXPECT_EQ(getLog(), "");
  for (const auto& [map, list] : lists) {
    const TItemDetectorList& other = asFirst[map];
    ASSERT_EQ(list.size(), other.size()) << map;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const TItemDetector& a = list.getItem(i);
      const TItemDetector& b = other.getItem(i);
      EXPECT_EQ(std::tie(a.Id, a.Name, a.ProperNames, a.uberTip, a.art),
                std::tie(b.Id, b.Name, b.ProperNames, b.uberTip, b.art))
          << map << " " << a.Id;
    }
  }
  const struct {
    const char* map;
    const char* id;
    const char* name;
    const char* properNames;
    const char* uberTip;
  } expected[] = {
      {"DotF_v1.4.w3x", "U000", "TRIGSTR_013", "TRIGSTR_014", "TRIGSTR_017"},  // a custom hero
      {"Jurassic_Park_Survival_EE_v6.4.w3x", "Ahrp", "Repair ", "", ""},       // a tooltip gives the name
      {"Jurassic_Park_Survival_EE_v6.4.w3x", "A000", "Net", "", ""},           // the name came first
  };
  for (const auto& e : expected) {
    const TItemDetector* entry = lists[e.map].getItemByID(e.id);
    ASSERT_NE(entry, nullptr) << e.id;
    EXPECT_EQ(entry->Name, e.name) << e.id;
    EXPECT_EQ(entry->ProperNames, e.properNames) << e.id;
    EXPECT_EQ(entry->uberTip, e.uberTip) << e.id;
    EXPECT_EQ(entry->itemType, kTypeUnknown) << e.id;
  }
}

// Lists generated from the real maps with the shipped file list carry the
// maps' own objects: names, proper names and icons of custom units, items
// and abilities, and of changed standard ones. Only entries with an icon
// would be written into a list file.
TEST_F(RealMapData, GeneratedListsCarryTheMapsOwnObjects) {
  REQUIRE_SHARED(sharedData() / "maps");
  const std::string fileList = std::string(TESSA_SOURCE_DIR) + "/data/ini/FileList.txt";
  const struct {
    const char* map;
    const char* id;
    const char* name;
    const char* properNames;
    const char* art;
  } expected[] = {
      // Frozen Throne editor, version 2 files.
      {"Jurassic_Park_Survival_EE_v6.4.w3x", "h000", "Survivor", "", ""},
      {"Jurassic_Park_Survival_EE_v6.4.w3x", "o000", "Spinosaurus", "", ""},
      {"Jurassic_Park_Survival_EE_v6.4.w3x", "hgyr", "Rescue Helicopter", "", ""},  // a changed standard unit
      {"Jurassic_Park_Survival_EE_v6.4.w3x", "I008", "Night Vision Goggles", "", ""},
      {"Jurassic_Park_Survival_EE_v6.4.w3x", "A003", "Tranquilizer Gun", "",
       "ReplaceableTextures\\CommandButtons\\BTNTranq.blp"},
      {"Jurassic_Park_Survival_EE_v6.4.w3x", "A001", "Run", "",
       "ReplaceableTextures\\CommandButtons\\BTNBootsOfSpeed.blp"},
      // Texts named as references into the map's string table come out as the texts.
      {"DotF_v1.4.w3x", "U000", "Scarab King", "Arak-arahm", ""},
      {"DotF_v1.4.w3x", "I000", "Lives", "", ""},
      {"DotF_v1.4.w3x", "A003", "Carrion Charge", "", "ReplaceableTextures\\CommandButtons\\BTNCarrionScarabs.blp"},
      {"gowc3_test_tft.w3x", "hkni", "", "", ""},  // changed standard units, no text the list takes
      // 1.33 editor, version 3: the tooltip in the skin file names the ability.
      {"ExampleMap133.w3x", "Amls", "Aerial Shackles EDITED", "", ""},
      {"ExampleMap133.w3x", "ratf", "", "", ""},
  };
  std::map<std::string, std::unique_ptr<TItemDetectorList>> lists;
  for (const auto& e : expected) {
    REQUIRE_SHARED(sharedData() / "maps" / e.map);
    auto& list = lists[e.map];
    if (!list) {
      list = loadmap(e.map, fileList, (sharedData() / "maps").string(), {});
    }
    const TItemDetector* entry = list->getItemByID(e.id);
    ASSERT_NE(entry, nullptr) << e.map << " " << e.id;
    EXPECT_EQ(entry->itemType, kTypeUnknown) << e.id;
    EXPECT_EQ(entry->Name, e.name) << e.id;
    EXPECT_EQ(entry->ProperNames, e.properNames) << e.id;
    EXPECT_EQ(entry->art, e.art) << e.id;
    EXPECT_EQ(entry->notSaved, std::string_view(e.art).empty()) << e.id;
  }
  // The maps of the 1.31 and later editors without object files give
  // nothing of their own.
  for (const char* map : {"TFT_1.31-2Justice.w3x", "ROC_1.31-4Deadlock.w3m", "ExampleMap203.w3x", "wc3s_Patch2.0.3.w3m",
                          "NewLuaMap.w3m"}) {
    REQUIRE_SHARED(sharedData() / "maps" / map);
    EXPECT_EQ(loadmap(map, fileList, (sharedData() / "maps").string(), {})->size(), 0u) << map;
  }
}

// ---- seeded mutations -------------------------------------------------------------------------------

// Flips, overwrites, inserts and cuts bytes; some edits use bytes the
// format gives meaning to.
class Mutator {
 public:
  explicit Mutator(std::uint32_t seed) : random_(seed) {}

  template <typename Bytes>
  Bytes mutate(Bytes data, std::string_view alphabet) {
    const int edits = pick(1, 8);
    for (int i = 0; i < edits && !data.empty(); ++i) {
      const std::size_t at = static_cast<std::size_t>(pick(0, static_cast<int>(data.size()) - 1));
      using Byte = typename Bytes::value_type;
      switch (pick(0, 5)) {
        case 0:
          data[at] = static_cast<Byte>(data[at] ^ (1 << pick(0, 7)));
          break;
        case 1:
          data[at] =
              static_cast<Byte>(alphabet[static_cast<std::size_t>(pick(0, static_cast<int>(alphabet.size()) - 1))]);
          break;
        case 2:
          data.insert(
              data.begin() + static_cast<std::ptrdiff_t>(at),
              static_cast<Byte>(alphabet[static_cast<std::size_t>(pick(0, static_cast<int>(alphabet.size()) - 1))]));
          break;
        case 3:
          data.resize(at);
          break;
        case 4:
          data.erase(data.begin() + static_cast<std::ptrdiff_t>(at));
          break;
        default:
          for (int k = 0; k < 4 && at + static_cast<std::size_t>(k) < data.size(); ++k) {
            data[at + static_cast<std::size_t>(k)] = static_cast<Byte>(0xFF);
          }
          break;
      }
    }
    return data;
  }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  std::mt19937 random_;
};

constexpr std::string_view kSlkAlphabet = "CBXYK;\"0123456789-\r\n ,aZ";
constexpr std::string_view kModAlphabet{
    "\x00\x01\x02\x03\x04\xFF\x7F"
    "unamaartatp1A000",
    23};

void parseSlkAnyway(TItemDetectorList& list, const std::string& text) {
  try {
    parseSlk(list, text);
  } catch (const TMapDataError&) {
    // A malformed coordinate ends the table: expected for mutated data.
  }
}

TEST(MapDataMutations, SlkTablesEndCleanly) {
  std::vector<std::string> seeds = {
      test::slkText({"unitAbilID", "heroAbilList"}, {{"H000", "A001,A002"}, {"hfoo", ""}}, "c"),
      test::slkText({"alias", "levels", "reqLevel", "DataC1", "DataF1", "DataC2", "DataF2"},
                    {{"A001", "3", "6", "A001,A002", "1", "A002,A001", ""}, {"A002", "4", "1", "", "", "", ""}}),
      test::slkText({"itemID", "class", "goldcost", "unitID", "targType"}, {{"ratc", "P", "500", "htow", "structure"}}),
  };
  const fs::path real = sharedData() / "slk" / "unitdata.slk";
  const bool haveReal = fs::exists(real);
  const std::string realText = haveReal ? readBinary(real) : std::string();
  Mutator mutator(20240611);
  for (int round = 0; round < 3000; ++round) {
    TItemDetectorList list;
    list.setItemByID("H000", TItemDetector::CreateHero("H000")).RelatedTo = {"A001"};
    parseSlkAnyway(list, mutator.mutate(seeds[static_cast<std::size_t>(round) % seeds.size()], kSlkAlphabet));
  }
  if (haveReal) {
    for (int round = 0; round < 40; ++round) {
      TItemDetectorList list;
      parseSlkAnyway(list, mutator.mutate(realText, kSlkAlphabet));
    }
  }
}

TEST(MapDataMutations, ObjectModificationFilesEndCleanly) {
  std::vector<std::pair<std::vector<std::uint8_t>, bool>> seeds = {
      {test::objectModFile({{"Hpal", "", {{"unam", 3, "Knight"}, {"uhpm", 0, ""}}}},
                           {{"Hpal", "H000", {{"upro", 3, "A,B"}, {"utub", 3, "tip"}}}}),
       false},
      {test::objectModFile({}, {{"AHbz", "A000", {{"atp1", 3, "Learn - 1"}, {"aart", 3, "x.blp"}, {"acdn", 2, ""}}}},
                           true),
       true},
  };
  seeds.emplace_back(
      test::objectModFileWithSets({{"hfoo", "", {{0, {{"unam", 3, "Guard"}}}, {1, {{"utub", 3, "tip"}}}}}},
                                  {{"AHbz", "A000", {{0, {{"anam", 3, "Ice"}, {"acdn", 2, ""}}}, {2, {}}}}}, true),
      true);
  seeds.emplace_back(test::objectModFile({}, {{"hfoo", "h000", {{"unam", 3, "Guard"}}}}, false, 2), false);
  for (const RealObjectFile& real : kRealObjectFiles) {
    auto bytes = readObjectFile(real);
    if (bytes.size() >= 4) {
      seeds.emplace_back(std::move(bytes), isAbilityLike(real.file));
    }
  }
  const bool quiet = disableLog();  // damaged files log a line each
  Mutator mutator(7);
  for (int round = 0; round < 3000; ++round) {
    const auto& [seed, ability] = seeds[static_cast<std::size_t>(round) % seeds.size()];
    TItemDetectorList list;
    parseW3uFile(list, mutator.mutate(seed, kModAlphabet), ability);
    parseW3uFile(list, mutator.mutate(seed, kModAlphabet), !ability);
  }
  if (!quiet) {
    undisablelog();
  }
}

}  // namespace
}  // namespace tessa::engine::kb
