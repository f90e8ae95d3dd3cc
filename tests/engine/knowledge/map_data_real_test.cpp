// The map data readers over the real tables and maps shared beside the
// repository, and over seeded mutations of them: a reader of strangers'
// files must end every file cleanly, whatever it holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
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

// The object modification files of real maps. Every one is a version 2
// file (the Frozen Throne editor), laid out as version 1.
struct RealObjectFile {
  const char* map;
  const char* file;
};
const RealObjectFile kRealObjectFiles[] = {
    {"DotF_v1.4.w3x", "war3map.w3u"},
    {"DotF_v1.4.w3x", "war3map.w3t"},
    {"DotF_v1.4.w3x", "war3map.w3a"},
    {"DotF_v1.4.w3x", "war3map.w3h"},
    {"Jurassic_Park_Survival_EE_v6.4.w3x", "war3map.w3u"},
    {"Jurassic_Park_Survival_EE_v6.4.w3x", "war3map.w3t"},
    {"Jurassic_Park_Survival_EE_v6.4.w3x", "war3map.w3a"},
    {"Jurassic_Park_Survival_EE_v6.4.w3x", "war3map.w3q"},
    {"Jurassic_Park_Survival_EE_v6.4.w3x", "war3map.w3h"},
    {"gowc3_test_tft.w3x", "war3map.w3u"},
};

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
// tables only: none of them holds SLK tables or version 1 object files, so
// every list comes out empty, or the map fails with " not found".
TEST_F(RealMapData, EveryMapBuildsAListOrFailsCleanly) {
  REQUIRE_SHARED(sharedData() / "maps");
  const std::string fileList = std::string(TESSA_SOURCE_DIR) + "/data/ini/FileList.txt";
  std::size_t built = 0;
  for (const auto& item : fs::directory_iterator(sharedData() / "maps")) {
    const std::string name = item.path().filename().string();
    try {
      const auto list = loadmap(name, fileList, (sharedData() / "maps").string(), {});
      EXPECT_EQ(list->size(), 0u) << name;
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

TEST_F(RealMapData, ObjectFilesOfAnotherVersionChangeNothing) {
  for (const RealObjectFile& real : kRealObjectFiles) {
    REQUIRE_SHARED(sharedData() / "maps" / real.map);
    const auto bytes = readObjectFile(real);
    ASSERT_GE(bytes.size(), 4u) << real.map << " " << real.file;
    EXPECT_EQ(bytes[0], 2u) << real.map << " " << real.file;
    TItemDetectorList list;
    parseW3uFile(list, bytes, isAbilityLike(real.file));
    EXPECT_EQ(list.size(), 0u);
  }
  EXPECT_EQ(getLog(), "");
}

// Read as version 1, the real files go to their end without one damaged or
// misplaced change, and give the texts the editor stored.
TEST_F(RealMapData, ObjectFilesReadToTheirEndAsVersionOne) {
  std::map<std::string, TItemDetectorList> lists;  // per map
  for (const RealObjectFile& real : kRealObjectFiles) {
    REQUIRE_SHARED(sharedData() / "maps" / real.map);
    auto bytes = readObjectFile(real);
    ASSERT_GE(bytes.size(), 4u);
    bytes[0] = 1;
    parseW3uFile(lists[real.map], bytes, isAbilityLike(real.file));
    EXPECT_EQ(getLog(), "") << real.map << " " << real.file;
    clearlog();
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
  for (const RealObjectFile& real : kRealObjectFiles) {
    auto bytes = readObjectFile(real);
    if (bytes.size() >= 4) {
      bytes[0] = 1;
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
