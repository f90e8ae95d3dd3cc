// The readers of a map's data tables: SLK spreadsheets, profile texts and
// object modification files, on byte buffers built here.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/knowledge/w3g_knowledge.h"
#include "engine/knowledge/w3g_map_data.h"
#include "foundation/log.h"
#include "support/map_tables.h"

namespace tessa::engine::kb {
namespace {

using test::ObjectChanges;
using test::ObjectSets;
using test::slkText;

// Builds the bytes of an object modification file. The defaults give version 1 without level
// fields, so a test that passes neither argument covers the oldest layout. The ability flag must
// match the one later given to parseW3uFile, because it changes the layout of every change.
std::vector<std::uint8_t> modFile(const std::vector<ObjectChanges>& standard, const std::vector<ObjectChanges>& custom,
                                  bool ability = false, std::uint32_t version = 1) {
  return test::objectModFile(standard, custom, ability, version);
}

// Puts an entry into the list before a reader runs, so that a test can tell known entries from new
// ones. Several tests keep the returned reference while the reader adds more entries, so entries
// must stay where they are when the list grows.
TItemDetector& add(TItemDetectorList& list, const std::string& id, std::int32_t type) {
  return list.setItemByID(id, std::make_unique<TItemDetector>(id, type));
}

// Throws when the id is unknown, which ends the test with the id in the message instead of reading
// through a null pointer. Tests that expect an entry to be absent call getItemByID themselves.
const TItemDetector& entry(const TItemDetectorList& list, const std::string& id) {
  const TItemDetector* found = list.getItemByID(id);
  if (found == nullptr) {
    throw std::runtime_error("no entry " + id);
  }
  return *found;
}

// For tests that compare log output. The log is shared by the whole process and collects lines
// until it is cleared, so a test that loops over cases has to call clearlog() before each case as
// well.
class MapDataLog : public ::testing::Test {
 protected:
  MapDataLog() {
    enableLog();
    // Lines left by an earlier test would break the exact comparisons with log().
    clearlog();
  }
  ~MapDataLog() override { clearlog(); }
  static std::string log() { return getLog(); }
};

// ---- choosing the reader -----------------------------------------------------------------

TEST(MapDataTableKind, ExtensionChoosesTheReaderExactly) {
  // The extension is matched with its case, and whatever matches no known one falls to ObjectMods,
  // even an empty path. The dot in "Units.slk\\noextension" belongs to the folder, so it does not
  // choose the SLK reader.
  const struct {
    const char* path;
    TTableKind kind;
  } cases[] = {
      {"Units\\UnitData.slk", TTableKind::Slk},
      {"Units\\HumanUnitFunc.txt", TTableKind::Profile},
      {"war3map.w3a", TTableKind::AbilityMods},
      {"war3map.w3q", TTableKind::AbilityMods},
      {"war3map.w3d", TTableKind::AbilityMods},
      {"war3map.w3u", TTableKind::ObjectMods},
      {"war3map.w3t", TTableKind::ObjectMods},
      {"war3map.w3h", TTableKind::ObjectMods},
      {"Units\\UnitData.SLK", TTableKind::ObjectMods},
      {"Units\\ItemFunc.TXT", TTableKind::ObjectMods},
      {"war3map.W3A", TTableKind::ObjectMods},
      {"Units.slk\\noextension", TTableKind::ObjectMods},
      {"", TTableKind::ObjectMods},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tableKindOf(c.path), c.kind) << c.path;
  }
}

// ---- SLK grid ------------------------------------------------------------------------------

TEST(MapDataSlkGrid, CellsFollowTheCurrentColumnAndRow) {
  // Mixed line ends; X and Y carry over from line to line; quotes and blanks
  // around a value go.
  const TSlkGrid grid(
      "ID;PWXL;N;E\r\nB;X3;Y3;D0\r\nC;X1;Y1;K\"unitID\"\nC;X2;K\" name \"\rC;Y2;X1;K\"Hamg\"\r\nC;X2;K5\nE");
  // Neither of the first two cells depends on the kind of line end before it. The line for column
  // 2 names no row, so it stays on row 1 from the line before.
  EXPECT_EQ(grid.cell(1, 1), "unitID");
  EXPECT_EQ(grid.cell(2, 1), "name");
  EXPECT_EQ(grid.cell(1, 2), "Hamg");
  // C;X2;K5 gives only a column: row 2 carries over from the Hamg line, where Y stands before X.
  // The value has no quotes and is still taken.
  EXPECT_EQ(grid.cell(2, 2), "5");
  // The B line names column 3 and row 3 but carries no value, so the cell reads as empty text and
  // row 3 does not count as a data row below.
  EXPECT_EQ(grid.cell(3, 3), "");
  EXPECT_EQ(grid.column("name"), 2);
  // Column names are compared with their case, and a name that is not there gives nullopt rather
  // than a column number.
  EXPECT_EQ(grid.column("Name"), std::nullopt);
  // Row 1 holds the column names and is left out of the data rows. A row keeps its number from the
  // sheet, here 2, not its place among the data rows.
  ASSERT_EQ(grid.dataRows().size(), 1u);
  EXPECT_EQ(grid.dataRows()[0].number(), 2);
}

// Fields are counted from the record letter on. In C;X3;Y1;E;K"fifth" the value is the fifth field
// and is dropped, and in the X4 line the second K is the fifth, so "x" stays.
TEST(MapDataSlkGrid, TheLastValueOfACellCountsAndOnlyFourFieldsAreRead) {
  const TSlkGrid grid(
      "ID;PWXL;N;E\nC;X1;Y1;K\"a\"\nC;X1;Y1;K\"b\"\nC;X2;Y1;K\"c\"\nC;X1;Y1;K\"d\"\nC;X3;Y1;E;K\"fifth\"\n"
      "C;X4;Y1;K\"x\";K\"y\"");
  EXPECT_EQ(grid.cell(1, 1), "d");
  EXPECT_EQ(grid.cell(2, 1), "c");
  EXPECT_EQ(grid.cell(3, 1), "");
  EXPECT_EQ(grid.cell(4, 1), "x");
  // Three cells are stored: columns 1, 2 and 4 of row 1. Writing column 1 three times makes one
  // cell, and column 3 got no value, so it is not stored at all.
  EXPECT_EQ(grid.cellCount(), 3u);
}

// First means the lowest column number, not the first in the text: column 5 is written before
// column 2, yet 2 is the answer.
TEST(MapDataSlkGrid, FirstColumnOfADuplicateNameWins) {
  const TSlkGrid grid("ID;PWXL;N;E\nC;X5;Y1;K\"alias\"\nC;X2;Y1;K\"alias\"");
  EXPECT_EQ(grid.column("alias"), 2);
}

// The first line has to match to the byte. A trailing semicolon, other case, a leading blank, a
// byte order mark or a shortened line each give an empty grid, without an exception, even though a
// well-formed cell follows.
TEST(MapDataSlkGrid, AnythingButTheSignatureLineGivesAnEmptyGrid) {
  for (const char* first : {"", "ID;PWXL;N;E;", "id;pwxl;n;e", " ID;PWXL;N;E", "\xEF\xBB\xBFID;PWXL;N;E", "ID;P"}) {
    const TSlkGrid grid(std::string(first) + "\r\nC;X1;Y1;K\"a\"\r\n");
    EXPECT_TRUE(grid.empty()) << first;
  }
}

TEST(MapDataSlkGrid, MalformedCoordinatesAreErrors) {
  // Covers a coordinate without digits, with letters, with a sign, with something after the digits
  // and too large for the type. B lines are checked like C lines. 2147483647 is refused, while the
  // next test accepts 2147483646, so the limit lies one below the largest 32-bit signed value.
  for (const char* line : {"C;X;K1", "C;Xa;K1", "C;X-1;K1", "C;X1a;K1", "C;Y99999999999;K1", "B;Xz;Y3",
                           "C;X2147483647;K1", "C;X1;Y0x10"}) {
    // The constructor itself throws, so no half-read grid is left behind for a caller to use.
    EXPECT_THROW(TSlkGrid(std::string("ID;PWXL;N;E\n") + line), TMapDataError) << line;
  }
}

// Cells must be stored sparsely: a table with room for each position up to 2147483646 in both
// directions could not be allocated. Neither the size in the B line nor the far cell may reserve
// memory by its coordinates. Row 0 and column 0 are accepted too.
TEST(MapDataSlkGrid, HugeCoordinatesCostNothing) {
  const TSlkGrid grid("ID;PWXL;N;E\nB;X2147483646;Y2147483646\nC;X2147483646;Y2147483646;K\"far\"\nC;X0;Y0;K\"c\"");
  EXPECT_EQ(grid.cell(2147483646, 2147483646), "far");
  EXPECT_EQ(grid.cell(0, 0), "c");
  EXPECT_EQ(grid.cellCount(), 2u);
}

// ---- SLK rules -----------------------------------------------------------------------------

TEST(MapDataSlk, HeroRowsRelateTheirSkillsAndUnitRowsAreUnits) {
  // A row with a filled heroAbilList becomes a hero and its listed abilities become skills; a row
  // with an empty one becomes a unit. Ids from abilList, such as Aatk, are neither related nor
  // added.
  TItemDetectorList list;
  parseSlk(
      list,
      slkText({"unitAbilID", "abilList", "heroAbilList"},
              {{"H000", "Aatk", "A001,A002"}, {"hfoo", "Adef", ""}, {"", "", "A003"}, {"H001", "", "A001, ,A004,"}},
              "melee"));
  const TItemDetector& hero = entry(list, "H000");
  EXPECT_EQ(hero.itemType, kTypeHero);
  EXPECT_EQ(hero.RelatedTo, (std::vector<std::string>{"A001", "A002"}));
  EXPECT_EQ(hero.comment, "melee");
  EXPECT_EQ(entry(list, "A001").itemType, kTypeSkill);
  EXPECT_EQ(entry(list, "A002").itemType, kTypeSkill);
  // The list "A001, ,A004," is split at commas, blanks around ids go and empty parts are dropped,
  // which leaves two relations.
  EXPECT_EQ(entry(list, "H001").RelatedTo, (std::vector<std::string>{"A001", "A004"}));
  const TItemDetector& unit = entry(list, "hfoo");
  EXPECT_EQ(unit.itemType, kTypeUnit);
  EXPECT_EQ(unit.comment, "melee");
  EXPECT_EQ(list.getItemByID("A003"), nullptr) << "a row without id is no entry";
  // The six are H000, H001, hfoo, A001, A002 and A004. A001 is named by both heroes but is one
  // entry.
  EXPECT_EQ(list.size(), 6u);
}

TEST(MapDataSlk, KnownEntriesKeepTheirTypeAndGainOnlyNewRelations) {
  // Ids match without regard to case: the row h000 finds the entry H000, and the relation a001
  // already covers A001, so only A002 is added to it. A001 still becomes an entry of its own,
  // because the list held none, which brings the size from three to four.
  TItemDetectorList list;
  TItemDetector& hero = add(list, "H000", kTypeHero);
  hero.RelatedTo = {"a001"};
  add(list, "hfoo", kTypeItem).comment = "kept";
  add(list, "A002", kTypeUltimate);
  parseSlk(list, slkText({"unitAbilID", "heroAbilList"}, {{"h000", "A001,A002"}, {"hfoo", ""}}));
  EXPECT_EQ(list.size(), 4u);
  EXPECT_EQ(hero.RelatedTo, (std::vector<std::string>{"a001", "A002"}));
  EXPECT_EQ(entry(list, "A001").itemType, kTypeSkill);
  EXPECT_EQ(entry(list, "A002").itemType, kTypeUltimate);
  // The empty heroAbilList would make a new entry a unit, but an entry that is already known keeps
  // its type and comment.
  EXPECT_EQ(entry(list, "hfoo").itemType, kTypeItem);
  EXPECT_EQ(entry(list, "hfoo").comment, "kept");
}

TEST(MapDataSlk, LevelCountsDecideTheSkillType) {
  // The cells are compared as text, so "03" is not "3". Three levels make an ultimate unless
  // reqLevel is "1", and an empty reqLevel therefore gives an ultimate as well. With one or two
  // levels, or none given, the row adds nothing.
  const struct {
    const char* levels;
    const char* reqLevel;
    std::int32_t type;  // kTypeUnknown: no entry
  } cases[] = {
      {"10", "1", kTypeStat},   {"4", "1", kTypeSkill},   {"3", "6", kTypeUltimate},
      {"3", "1", kTypeSkill},   {"3", "", kTypeUltimate}, {"1", "6", kTypeUnknown},
      {"2", "1", kTypeUnknown}, {"", "1", kTypeUnknown},  {"03", "6", kTypeUnknown},
  };
  for (const auto& c : cases) {
    TItemDetectorList list;
    parseSlk(list, slkText({"alias", "code", "levels", "reqLevel"}, {{"A001", "AHbz", c.levels, c.reqLevel}}, "x"));
    const TItemDetector* found = list.getItemByID("A001");
    if (c.type == kTypeUnknown) {
      // No entry at all is expected here, not one whose type is kTypeUnknown.
      EXPECT_EQ(found, nullptr) << c.levels << "/" << c.reqLevel;
    } else {
      ASSERT_NE(found, nullptr) << c.levels << "/" << c.reqLevel;
      EXPECT_EQ(found->itemType, c.type) << c.levels << "/" << c.reqLevel;
      EXPECT_EQ(found->comment, "x");
    }
  }
}

// Ability rows differ from hero and unit rows here: they do overwrite the type of a known entry.
// Three levels with reqLevel 6 turn the skill into an ultimate, while the name stays.
TEST(MapDataSlk, AbilityRowsRetypeKnownEntries) {
  TItemDetectorList list;
  add(list, "A009", kTypeSkill).Name = "Inferno";
  parseSlk(list, slkText({"alias", "levels", "reqLevel"}, {{"A009", "3", "6"}}));
  EXPECT_EQ(entry(list, "A009").itemType, kTypeUltimate);
  EXPECT_EQ(entry(list, "A009").Name, "Inferno");
}

TEST(MapDataSlk, ItemRowsCarryTheirCost) {
  // The cost is kept as text, and the table's value replaces the one a known entry had, so bspd
  // goes from "0" to "150". The row without an id adds nothing, which leaves two entries.
  TItemDetectorList list;
  add(list, "bspd", kTypeItem).cost = "0";
  parseSlk(list, slkText({"itemID", "class", "goldcost"},
                         {{"ratc", "Permanent", "500"}, {"bspd", "Permanent", "150"}, {"", "Charged", "20"}}));
  EXPECT_EQ(entry(list, "ratc").itemType, kTypeItem);
  EXPECT_EQ(entry(list, "ratc").cost, "500");
  EXPECT_EQ(entry(list, "bspd").cost, "150");
  EXPECT_EQ(list.size(), 2u);
}

TEST(MapDataSlk, MissingColumnsDisableTheirRules) {
  // Each table lacks one column that its rule needs: class, heroAbilList, reqLevel and targType.
  // The last has a similar name in its place, which does not count. In each pair the first list
  // holds the column names and the second the single data row.
  const std::vector<std::vector<std::string>> tables[] = {
      {{"itemID", "goldcost"}, {"ratc", "500"}},
      {{"unitAbilID", "abilList"}, {"H000", "A001"}},
      {{"alias", "levels"}, {"A001", "3"}},
      {{"unitID", "targettype"}, {"htow", "structure"}},
  };
  for (const auto& table : tables) {
    TItemDetectorList list;
    parseSlk(list, slkText(table[0], {table[1]}));
    EXPECT_EQ(list.size(), 0u) << table[0][0] << "," << table[0][1];
  }
}

TEST(MapDataSlk, OnlyStructureTargetsMakeStructures) {
  // Only the exact lower-case text "structure" counts, so hkee is not added. The rule only adds:
  // hbar is already known as a unit and stays one. Structures do not take the table's comment
  // either.
  TItemDetectorList list;
  add(list, "hbar", kTypeUnit);
  parseSlk(list, slkText({"unitID", "targType"},
                         {{"htow", "structure"}, {"hfoo", "ground"}, {"hkee", "Structure"}, {"hbar", "structure"}},
                         "ignored"));
  EXPECT_EQ(entry(list, "htow").itemType, kTypeStructure);
  EXPECT_EQ(entry(list, "htow").comment, "");
  EXPECT_EQ(entry(list, "hbar").itemType, kTypeUnit);
  EXPECT_EQ(list.getItemByID("hfoo"), nullptr);
  EXPECT_EQ(list.getItemByID("hkee"), nullptr);
}

TEST(MapDataSlk, ContainerAbilitiesPassTheirContentsToWhoeverLearnsThem) {
  TItemDetectorList list;
  // Both references are used after the loop below and parseSlk have run, so they must survive
  // additions to the list.
  TItemDetector& hero = add(list, "H000", kTypeHero);
  hero.RelatedTo = {"A001"};
  TItemDetector& other = add(list, "H001", kTypeHero);
  other.RelatedTo = {"A005"};
  // A00Y is left out on purpose of this list, so its mention in row A001 must not create a
  // relation. A00W is an entry, so only the place where it is named can keep it out.
  for (const char* id : {"A001", "A00X", "A00Z", "A00W", "A005"}) {
    add(list, id, kTypeSkill);
  }
  // Row A001 (one level): only the first data group counts, and only ids
  // that are entries join. Row A00X: all four groups; its cell names A00X,
  // which H000 now relates to, so H000 also gains A00Z; numbers are no list.
  parseSlk(list, slkText({"alias", "levels", "DataC1", "DataD1", "DataE1", "DataF1", "DataC2", "DataF2", "Other"},
                         {{"A001", "1", "A001,A00X,A00Y", "", "", "", "A001,A00W", "", "A001,A00W"},
                          {"A00X", "2", "1,2,3", "", "", "5", "A00X, A00Z,A001", "", ""}}));
  // A00W stands only in DataC2 of a row with one level and in a column that is no data column, so
  // it does not join. Ids the hero already has, such as A001 in both rows, are not added twice.
  EXPECT_EQ(hero.RelatedTo, (std::vector<std::string>{"A001", "A00X", "A00Z"}));
  // H001 knows only A005, which neither row names, so it gains nothing.
  EXPECT_EQ(other.RelatedTo, (std::vector<std::string>{"A005"}));
}

TEST(MapDataSlk, MalformedCoordinatesEndTheTable) {
  TItemDetectorList list;
  // The error passes out of parseSlk to its caller, and the list is as it was before. Damage in
  // object modification files is handled differently: parseW3uFile logs it and returns.
  EXPECT_THROW(parseSlk(list, "ID;PWXL;N;E\nC;X1;Y1;K\"unitID\"\nC;Xone;K\"x\""), TMapDataError);
  EXPECT_EQ(list.size(), 0u);
}

// ---- profile texts ---------------------------------------------------------------------------

TEST(MapDataProfile, KnownSectionsGetTheirTexts) {
  // Profile texts only fill entries that are already in the list, so [Hfoo] adds nothing. A key
  // before the first section belongs to no entry, and Tip is not a key the reader takes. The
  // quotes around Ubertip go, while the comma inside them stays.
  TItemDetectorList list;
  add(list, "H000", kTypeHero);
  parseIni(list,
           "// heroes\r\nName=Outside\r\n[H000]\r\nName=|cffff0000Fire Lord|r\r\nPropernames=Pyro,Blaze\r\n"
           "Ubertip=\"Burns, then burns more.\"\r\nArt=ReplaceableTextures\\CommandButtons\\BTNFire.blp\r\n"
           "Tip=ignored\r\n[Hfoo]\r\nName=Not in the list\r\n");
  const TItemDetector& hero = entry(list, "H000");
  EXPECT_EQ(hero.Name, "Fire Lord");
  EXPECT_EQ(hero.ProperNames, "Pyro,Blaze");
  EXPECT_EQ(hero.uberTip, "Burns, then burns more.");
  EXPECT_EQ(hero.art, "ReplaceableTextures\\CommandButtons\\BTNFire.blp");
  EXPECT_EQ(list.size(), 1u);
}

TEST(MapDataProfile, NamesAndKeysIgnoreCaseAndEmptyValuesKeepFields) {
  TItemDetectorList list;
  TItemDetector& hero = add(list, "H000", kTypeHero);
  hero.art = "old.blp";
  hero.ProperNames = "Old";
  parseIni(list, "[h000]\nNAME = Lord \nart=\npropernames=\nName=Second\n[x]\n[H000]\nName=Third\nubertip=Tip");
  // The first value in the file wins, even when the section appears twice: neither Second nor
  // Third replaces Lord. A key given only in the later [H000], here ubertip, still counts.
  EXPECT_EQ(hero.Name, "Lord");
  // An empty value does not erase what the entry had.
  EXPECT_EQ(hero.art, "old.blp");
  EXPECT_EQ(hero.ProperNames, "Old");
  EXPECT_EQ(hero.uberTip, "Tip");
}

TEST(MapDataProfile, NamesLoseTheirFirstColourCodeAndEveryColourEnd) {
  // A whole colour code is ten characters, |c and eight digits. Only the first one is removed, so
  // the second in "Lvl |cff00ff00Two" stays, while each |r goes. A code cut short by the end of
  // the text is removed up to that end.
  const struct {
    const char* raw;
    const char* name;
  } cases[] = {
      {"|cffff0000Fire Lord|r", "Fire Lord"},
      {"Plain", "Plain"},
      {"A|rB|rC", "ABC"},
      {"|cffffcc00Lvl|r |cff00ff00Two|r", "Lvl |cff00ff00Two"},
      {"Short|c00f", "Short"},
      {"|c00ff", "kept"},  // nothing left: the old name stays
      {"|r|r", "kept"},
  };
  for (const auto& c : cases) {
    TItemDetectorList list;
    add(list, "I000", kTypeItem).Name = "kept";
    parseIni(list, std::string("[I000]\nName=") + c.raw);
    EXPECT_EQ(entry(list, "I000").Name, c.name) << c.raw;
  }
}

// ---- object modifications ----------------------------------------------------------------------

TEST_F(MapDataLog, TextChangesSetTheirFields) {
  TItemDetectorList list;
  add(list, "Hpal", kTypeHero).Name = "Paladin";
  // The number in each change is its value type: 3 is a text, and the others here are numbers.
  // Only text changes can add an object or set a field.
  const auto bytes = modFile(
      {{"Hpal",
        "",
        {{"unam", 3, "Holy Knight"}, {"upro", 3, "Uther,Arthas"}, {"utip", 3, "ignored"}, {"uhpm", 0, ""}}}},
      {{"Hpal", "H000", {{"unam", 3, "Dark Knight"}, {"utub", 3, "Long tip"}, {"uawt", 3, "x"}, {"umvs", 1, ""}}},
       {"hfoo", "h001", {{"ides", 3, "desc"}}},
       {"hfoo", "h002", {{"uhpm", 0, ""}}}});
  parseW3uFile(list, bytes, false);
  // A change to a standard object goes to the entry with the standard id. The text for utip is
  // read but fits no field of the entry.
  EXPECT_EQ(entry(list, "Hpal").Name, "Holy Knight");
  EXPECT_EQ(entry(list, "Hpal").ProperNames, "Uther,Arthas");
  const TItemDetector& custom = entry(list, "H000");
  // The custom object is stored under its new id. It does not take the type of Hpal, on which it
  // is based, although that entry is a known hero.
  EXPECT_EQ(custom.itemType, kTypeUnknown);
  EXPECT_EQ(custom.Name, "Dark Knight");
  EXPECT_EQ(custom.uberTip, "Long tip");
  EXPECT_EQ(entry(list, "h001").Name, "") << "any text change adds the object";
  EXPECT_EQ(list.getItemByID("h002"), nullptr) << "number changes add nothing";
  EXPECT_EQ(log(), "");
}

TEST_F(MapDataLog, AbilityChangesCarryLevelFields) {
  TItemDetectorList list;
  // The last argument of modFile and that of parseW3uFile agree here. They must, since the reader
  // cannot find the values otherwise.
  const auto bytes = modFile({{"AHbz", "", {{"aart", 3, "BTNStorm.blp"}, {"acdn", 2, ""}}}},
                             {{"AHbz", "A000", {{"atp1", 3, "Learn Fire - [Level 1]"}, {"arar", 3, "BTNFire.blp"}}},
                              {"AHbz", "A001", {{"anam", 3, "Ice"}, {"atp1", 3, "Learn Ice - x"}}},
                              {"AHbz", "A002", {{"atp1", 3, "No dash"}}}},
                             true);
  parseW3uFile(list, bytes, true);
  EXPECT_EQ(entry(list, "AHbz").art, "BTNStorm.blp");
  // A tooltip used as a name is cut at the dash and the blank before it stays, so "Learn Fire -
  // [Level 1]" becomes "Learn Fire ". Without a dash, as for A002, the whole text is the name.
  EXPECT_EQ(entry(list, "A000").Name, "Learn Fire ");
  EXPECT_EQ(entry(list, "A000").art, "BTNFire.blp");
  // The name from anam came first, and the tooltip after it does not replace it.
  EXPECT_EQ(entry(list, "A001").Name, "Ice");
  EXPECT_EQ(entry(list, "A002").Name, "No dash");
  EXPECT_EQ(log(), "");
}

// The versions read: 1 (Reign of Chaos), 2 (Frozen Throne up to 1.32, laid
// out as 1) and 3 (1.33 on, changes in sets); with and without the level
// and data fields of ability-like files.
TEST_F(MapDataLog, EveryVersionGivesTheCustomNames) {
  for (const std::uint32_t version : {1u, 2u, 3u}) {
    for (const bool ability : {false, true}) {
      TItemDetectorList list;
      // The same objects go into both layouts: the flag says whether level fields are present, not
      // what kind of object is stored. A000 is therefore read correctly from a file without them
      // as well.
      const auto bytes = modFile({{"hfoo", "", {{"unam", 3, "Militia"}, {"uhpm", 0, ""}}}},
                                 {{"hfoo", "h000", {{"unam", 3, "Captain"}, {"umvs", 1, ""}, {"utub", 3, "Leads"}}},
                                  {"AHbz", "A000", {{"anam", 3, "Ice"}, {"aart", 3, "BTNIce.blp"}, {"acdn", 2, ""}}}},
                                 ability, version);
      parseW3uFile(list, bytes, ability, "war3map.w3u");
      const std::string what = "version " + std::to_string(version) + (ability ? " with levels" : "");
      ASSERT_EQ(list.size(), 3u) << what;
      EXPECT_EQ(entry(list, "hfoo").Name, "Militia") << what;
      EXPECT_EQ(entry(list, "h000").Name, "Captain") << what;
      EXPECT_EQ(entry(list, "h000").uberTip, "Leads") << what;
      EXPECT_EQ(entry(list, "h000").itemType, kTypeUnknown) << what;
      EXPECT_EQ(entry(list, "A000").Name, "Ice") << what;
      EXPECT_EQ(entry(list, "A000").art, "BTNIce.blp") << what;
      EXPECT_EQ(log(), "") << what;
    }
  }
}

TEST_F(MapDataLog, VersionsOneAndTwoShareTheirLayout) {
  const std::vector<ObjectChanges> custom = {{"Hpal", "H000", {{"unam", 3, "Dark Knight"}, {"upro", 3, "A,B"}}}};
  auto second = modFile({}, custom, true, 2);
  auto first = second;
  // The version is stored in the first four bytes, lowest byte first, so changing byte 0 from 2 to
  // 1 is enough to mark the file as version 1.
  first[0] = 1;
  // Equal bytes show that the two versions differ in the number alone. The readings compared below
  // then differ only in how the reader treats that number.
  EXPECT_EQ(first, modFile({}, custom, true, 1));
  TItemDetectorList one;
  TItemDetectorList two;
  parseW3uFile(one, first, true);
  parseW3uFile(two, second, true);
  EXPECT_EQ(entry(one, "H000").Name, entry(two, "H000").Name);
  EXPECT_EQ(entry(two, "H000").ProperNames, "A,B");
  EXPECT_EQ(log(), "");
}

// Version 3: every set of an object is read, in file order, whatever its
// flag; a later set's text replaces an earlier one's.
TEST_F(MapDataLog, VersionThreeReadsEverySet) {
  // The first number of a set is its flag. The flags 2 and 0xFFFFFFFF and the empty set in the
  // middle of H001 check that no flag value and no empty set stops the reading.
  const std::vector<ObjectSets> custom = {
      {"Hpal",
       "H000",
       {{0, {{"unam", 3, "Dark Knight"}, {"uhpm", 0, ""}}},
        {1, {{"utub", 3, "Second set tip"}, {"upro", 3, "Ann,Bea"}}}}},
      {"Hamg", "H001", {{0, {{"unam", 3, "First"}}}, {2, {}}, {0xFFFFFFFF, {{"unam", 3, "Last"}}}}},
      {"AHbz", "A000", {{0, {{"atp1", 3, "Learn Storm - x"}}}, {1, {{"aart", 3, "BTNStorm.blp"}}}}},
  };
  for (const bool ability : {false, true}) {
    TItemDetectorList list;
    parseW3uFile(list, test::objectModFileWithSets({{"hfoo", "", {{1, {{"unam", 3, "Militia"}}}}}}, custom, ability),
                 ability);
    EXPECT_EQ(entry(list, "hfoo").Name, "Militia");
    const TItemDetector& hero = entry(list, "H000");
    EXPECT_EQ(hero.Name, "Dark Knight");
    EXPECT_EQ(hero.uberTip, "Second set tip");
    EXPECT_EQ(hero.ProperNames, "Ann,Bea");
    // "First" from the first set is replaced by the text of the third.
    EXPECT_EQ(entry(list, "H001").Name, "Last");
    EXPECT_EQ(entry(list, "A000").Name, "Learn Storm ");
    EXPECT_EQ(entry(list, "A000").art, "BTNStorm.blp");
  }
  // Objects without sets, or with empty ones, change nothing.
  TItemDetectorList list;
  parseW3uFile(list,
               test::objectModFileWithSets({{"hfoo", "", {}}}, {{"hfoo", "h000", {}}, {"hfoo", "h001", {{0, {}}}}}),
               false);
  EXPECT_EQ(list.size(), 0u);
  EXPECT_EQ(log(), "");
}

TEST_F(MapDataLog, OtherVersionsAreSkippedWithALogLine) {
  // 0x100 has to be logged as 256, which shows that all four bytes of the version count: the
  // lowest byte alone would give 0.
  for (const std::uint32_t version : {0u, 4u, 0x100u, 0xFFFFFFFFu}) {
    clearlog();
    TItemDetectorList list;
    parseW3uFile(list, modFile({}, {{"hfoo", "h000", {{"unam", 3, "x"}}}}, false, version), false);
    EXPECT_EQ(list.size(), 0u) << version;
    EXPECT_EQ(log(), "Object modification file skipped: version " + std::to_string(version) + " is not read\r\n");
    clearlog();
    // The same file through applyTable puts the table's name into the line; called without a name
    // above, parseW3uFile leaves it out.
    applyTable(list, "war3map.w3t", test::asText(modFile({}, {{"ratc", "I000", {{"unam", 3, "x"}}}}, false, version)));
    EXPECT_EQ(list.size(), 0u) << version;
    EXPECT_EQ(log(),
              "Object modification file war3map.w3t skipped: version " + std::to_string(version) + " is not read\r\n");
  }
}

// The end mark of a change is zero or one of the object's own ids in every
// version; anything else is reported and reading goes on.
TEST_F(MapDataLog, EndMarksOtherThanZeroOrTheObjectsIdsAreReported) {
  for (const std::uint32_t version : {1u, 2u, 3u}) {
    clearlog();
    TItemDetectorList list;
    // The fourth value of a change is its end mark. The four zero bytes need a counted string,
    // because a literal of zeros passed as a C string would come out empty.
    const auto bytes = modFile({{"hfoo", "", {{"unam", 3, "A", "hfoo"}, {"unam", 3, "B", std::string(4, '\0')}}}},
                               {{"hfoo", "h000", {{"unam", 3, "C", "junk"}, {"utub", 3, "D", "h000"}}},
                                {"hfoo", "h001", {{"unam", 3, "E", "h000"}, {"upro", 3, "F", "hfoo"}}}},
                               false, version);
    parseW3uFile(list, bytes, false);
    EXPECT_EQ(entry(list, "hfoo").Name, "B") << version;
    EXPECT_EQ(entry(list, "h000").Name, "C") << version;
    EXPECT_EQ(entry(list, "h000").uberTip, "D") << version;
    EXPECT_EQ(entry(list, "h001").Name, "E") << "reading goes on after a wrong mark, version " << version;
    EXPECT_EQ(entry(list, "h001").ProperNames, "F") << version;
    // The two lines belong to "junk" and to the mark h000 inside h001: the id of another object is
    // as wrong as no id at all. The base id hfoo is accepted for h001. The value before a wrong
    // mark is still applied.
    EXPECT_EQ(log(), "File format is not correct\r\nFile format is not correct\r\n") << version;
  }
}

TEST_F(MapDataLog, AWrongEndMarkInALaterSetIsReportedAndReadingGoesOn) {
  TItemDetectorList list;
  parseW3uFile(
      list,
      test::objectModFileWithSets(
          {}, {{"hfoo", "h000", {{0, {{"unam", 3, "One"}}}, {1, {{"utub", 3, "Two", "xxxx"}, {"upro", 3, "Three"}}}}},
               {"hfoo", "h001", {{0, {{"unam", 3, "Next"}}}}}}),
      false);
  // A wrong mark is as long as a right one, so the reader stays in step: it keeps the text before
  // the mark, then reads the next change and the next object.
  EXPECT_EQ(entry(list, "h000").uberTip, "Two");
  EXPECT_EQ(entry(list, "h000").ProperNames, "Three");
  EXPECT_EQ(entry(list, "h001").Name, "Next");
  EXPECT_EQ(log(), "File format is not correct\r\n");
}

TEST_F(MapDataLog, DamagedFilesAreReadAsFarAsTheyGo) {
  const auto good = modFile({}, {{"hfoo", "h000", {{"unam", 3, "Kept"}}}, {"hfoo", "h001", {{"unam", 3, "Last"}}}});
  // Version and two object counts take 12 bytes, the first object's two ids and change count 12,
  // and its change 17: 4 for the field id, 4 for the type, 5 for "Kept" with its zero and 4 for
  // the end mark. The second object therefore starts at byte 41.
  const std::size_t secondObject = 12 + 12 + 17;  // version and counts, first object, its change
  // Here entries is the number of objects whose texts were applied before the damage, and logged
  // is the part of the line after its fixed beginning.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::size_t entries;
    const char* logged;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, 0, "it ends early"});
  cases.push_back({"three bytes", {1, 0, 0}, 0, "it ends early"});
  cases.push_back({"version only", {1, 0, 0, 0}, 0, "it ends early"});
  auto hugeObjects = good;
  // Bytes 8 to 11 hold the count of custom objects. It is checked before the first of them is
  // read, so not even h000 is added.
  hugeObjects[8] = hugeObjects[9] = hugeObjects[10] = hugeObjects[11] = 0xFF;
  cases.push_back({"object count", hugeObjects, 0, "object count 4294967295 is larger than the data left"});
  auto hugeChanges = good;
  // The change count follows the two ids of the object. Stored lowest byte first, 00 00 00 40 is
  // 0x40000000, or 1073741824. The first object is complete and stays.
  hugeChanges[secondObject + 8] = 0x00;
  hugeChanges[secondObject + 9] = 0x00;
  hugeChanges[secondObject + 10] = 0x00;
  hugeChanges[secondObject + 11] = 0x40;
  cases.push_back({"change count", hugeChanges, 1, "change count 1073741824 is larger than the data left"});
  auto badType = good;
  // Past the 12 bytes of the object's head and the 4 of the field id, this is the lowest byte of
  // the value type.
  badType[secondObject + 16] = 7;
  cases.push_back({"value type", badType, 1, "unknown value type 7"});
  auto unterminated = modFile({}, {{"hfoo", "h000", {{"unam", 3, "Kept"}}}, {"hfoo", "h001", {{"unam", 3, "Lost"}}}});
  unterminated[unterminated.size() - 5] = 'x';  // the text runs into the end mark and the end of the data
  cases.push_back({"text without end", unterminated, 1, "it ends early"});
  auto cut = good;
  // Only the end mark is cut. The text before it has already been applied, so both objects are in
  // the list although the damage is logged.
  cut.resize(cut.size() - 2);
  cases.push_back({"cut end mark", cut, 2, "it ends early"});

  for (const Case& c : cases) {
    clearlog();
    TItemDetectorList list;
    parseW3uFile(list, c.bytes, false);
    EXPECT_EQ(list.size(), c.entries) << c.what;
    EXPECT_NE(log().find(std::string("Object modification file damaged: ") + c.logged), std::string::npos)
        << c.what << ": " << log();
  }
}

// Where `what` first stands in `bytes`.
std::size_t offsetOf(const std::vector<std::uint8_t>& bytes, std::string_view what) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::size_t at = text.find(what);
  if (at == std::string_view::npos) {
    throw std::runtime_error("no " + std::string(what) + " in the file");
  }
  return at;
}

// Writes the value lowest byte first, as the format stores it: 0x40000000 becomes 00 00 00 40.
// at() throws if the four bytes do not fit, so a wrong offset cannot write past the end.
void putU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

// The same damage in files of versions 2 and 3, and damage to the sets of
// version 3: the file ends there with a log line, what was read stays.
TEST_F(MapDataLog, DamagedFilesOfLaterVersionsAreReadAsFarAsTheyGo) {
  // The ability flag has to travel with the bytes, because the file must be read with the layout
  // it was built for.
  struct Case {
    std::string what;
    std::vector<std::uint8_t> bytes;
    std::size_t entries;
    std::string logged;
    bool ability;
  };
  std::vector<Case> cases;
  for (const std::uint32_t version : {2u, 3u}) {
    for (const bool ability : {false, true}) {
      // Version 3 gives the first object's changes in two sets.
      const auto good = version == 3
                            ? test::objectModFileWithSets(
                                  {},
                                  {{"hfoo", "h000", {{0, {{"unam", 3, "Kept"}}}, {1, {{"utub", 3, "Tip text"}}}}},
                                   {"hfoo", "h001", {{0, {{"unam", 3, "Last"}}}}}},
                                  ability)
                            : modFile({},
                                      {{"hfoo", "h000", {{"unam", 3, "Kept"}, {"utub", 3, "Tip text"}}},
                                       {"hfoo", "h001", {{"unam", 3, "Last"}}}},
                                      ability, version);
      const std::string name = "version " + std::to_string(version) + (ability ? " with levels" : "") + ": ";
      // An object starts with its base id followed by its own id, so the two together mark the
      // start of h001 in each of the layouts.
      const std::size_t second = offsetOf(good, "hfooh001");
      const std::size_t tipType = offsetOf(good, "utub") + 4;

      auto hugeObjects = good;
      putU32(hugeObjects, 8, 0xFFFFFFFF);
      cases.push_back(
          {name + "object count", hugeObjects, 0, "object count 4294967295 is larger than the data left", ability});
      auto hugeChanges = good;
      // After the 8 bytes of ids, version 2 has the change count. Version 3 first has a set count
      // and the set's flag, 4 bytes each, which moves the change count to 16 bytes after the
      // object's start.
      putU32(hugeChanges, second + 8 + (version == 3 ? 8 : 0), 0x40000000);
      cases.push_back(
          {name + "change count", hugeChanges, 1, "change count 1073741824 is larger than the data left", ability});
      auto badType = good;
      // The damaged change is the second of h000. Its name has been applied by then, so one entry
      // is left, and h001 is never reached.
      putU32(badType, tipType, 9);
      cases.push_back({name + "value type", badType, 1, "unknown value type 9", ability});
      auto cutText = good;
      // Without level fields, 11 bytes of this change are left: 4 of field id, 4 of type and 3 of
      // text, while the shortest text change takes 13. In version 2 the count covers both changes
      // of h000, with 17 + 11 = 28 bytes left for 2 x 13 = 26, so it passes and the text itself
      // fails.
      cutText.resize(offsetOf(good, "Tip text") + 3);
      // Version 3 counts the set that holds the text against what is left.
      cases.push_back({name + "cut in a text", cutText, 1,
                       version == 3 ? "change count 1 is larger than the data left" : "it ends early", ability});
      auto unterminated = good;
      unterminated[unterminated.size() - 5] = 'x';  // "Last" runs into its end mark and the end of the data
      cases.push_back({name + "text without end", unterminated, 1, "it ends early", ability});
      auto cut = good;
      // As in version 1, the text before a cut end mark is already applied, so h001 counts as the
      // second entry.
      cut.resize(cut.size() - 2);
      cases.push_back({name + "cut end mark", cut, 2, "it ends early", ability});
      if (version == 3) {
        auto hugeSets = good;
        putU32(hugeSets, second + 8, 0xFFFFFFFF);
        cases.push_back(
            {name + "set count", hugeSets, 1, "set count 4294967295 is larger than the data left", ability});
        auto cutSet = good;
        // This leaves the two ids, the set count and 2 bytes. A set needs at least 8, for its flag
        // and its change count, so the set count of 1 is already refused.
        cutSet.resize(second + 8 + 4 + 2);  // in the first set flag of the second object
        cases.push_back({name + "cut set flag", cutSet, 1, "set count 1 is larger than the data left", ability});
      }
    }
  }
  for (const Case& c : cases) {
    clearlog();
    TItemDetectorList list;
    parseW3uFile(list, c.bytes, c.ability, "war3map.w3u");
    EXPECT_EQ(list.size(), c.entries) << c.what;
    // With a damaged object count no object is read, and entry() would throw for h000.
    if (c.entries > 0) {
      EXPECT_EQ(entry(list, "h000").Name, "Kept") << c.what;
    }
    // The whole log is compared, so the damage must give exactly one line, with the file's name in
    // it.
    EXPECT_EQ(log(), "Object modification file damaged: " + c.logged + " in war3map.w3u\r\n") << c.what;
  }
}

TEST_F(MapDataLog, AnAbilityFileReadWithoutLevelFieldsFailsCleanly) {
  for (const std::uint32_t version : {1u, 2u, 3u}) {
    clearlog();
    const auto bytes = modFile({}, {{"AHbz", "A000", {{"anam", 3, "Fire"}, {"anam", 3, "Ice"}}}}, true, version);
    TItemDetectorList list;
    // The bytes hold level fields, but the flag says there are none, so the reader takes them for
    // the value and falls out of step. What it puts into the list on the way is not checked, only
    // that it returns and logs the damage.
    parseW3uFile(list, bytes, false);
    EXPECT_NE(log().find("Object modification file damaged"), std::string::npos) << version << ": " << log();
  }
}

TEST(MapDataTables, ApplyTableChoosesTheReaderByName) {
  TItemDetectorList list;
  // The order of the three calls matters. This table creates H000 and A001, and the profile text
  // after it can only name an entry that exists. The ability file then names A001, which keeps the
  // type it got here.
  applyTable(list, "Units\\UnitAbilities.slk", slkText({"unitAbilID", "heroAbilList"}, {{"H000", "A001"}}));
  applyTable(list, "Units\\CampaignUnitStrings.txt", "[H000]\nName=Hero");
  // applyTable takes the layout from the extension, and .w3a means level fields, so the file has
  // to be built with them.
  const auto mods = modFile({}, {{"AHbz", "A001", {{"anam", 3, "Skill"}}}}, true);
  applyTable(list, "war3map.w3a", test::asText(mods));
  EXPECT_EQ(entry(list, "H000").Name, "Hero");
  EXPECT_EQ(entry(list, "A001").Name, "Skill");
  EXPECT_EQ(entry(list, "A001").itemType, kTypeSkill);
}

// ---- the map's string table ------------------------------------------------------------

struct TriggerStringCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores and must
  // differ from case to case.
  const char* name;
  // A view that owns nothing. The string literals it points to live as long as the program, so the
  // cases can be copied freely.
  std::string_view text;
  std::vector<std::pair<std::uint32_t, std::string>> expected;
};

class TriggerStrings : public ::testing::TestWithParam<TriggerStringCase> {};

TEST_P(TriggerStrings, ReadsTheNumberedTexts) {
  const TTriggerStrings strings = parseTriggerStrings(GetParam().text);
  // The loop looks only for the expected numbers, so a block that should have been skipped shows
  // up here, in the count.
  EXPECT_EQ(strings.size(), GetParam().expected.size());
  for (const auto& [number, text] : GetParam().expected) {
    const auto found = strings.find(number);
    ASSERT_NE(found, strings.end()) << number;
    EXPECT_EQ(found->second, text) << number;
  }
}

// A byte order mark and a comment line between number and brace are passed over. The lines of one
// text are joined with \r\n even if the file ends its lines with \n alone. A block without a
// usable number or brace is skipped, and reading goes on with the next STRING line.
INSTANTIATE_TEST_SUITE_P(
    Tables, TriggerStrings,
    ::testing::Values(
        TriggerStringCase{"TwoBlocksWithComments",
                          "\xEF\xBB\xBFSTRING 1\r\n// Units: h000 (Survivor), Name\r\n{\r\nSurvivor\r\n}\r\n\r\n"
                          "STRING 13\r\n{\r\nScarab King\r\n}\r\n",
                          {{1, "Survivor"}, {13, "Scarab King"}}},
        TriggerStringCase{"LinesOfOneTextJoined", "STRING 2\n{\nfirst line\nsecond line\n}\n", {{2, "first line\r\nsecond line"}}},
        TriggerStringCase{"LaterBlockOfTheSameNumberWins", "STRING 3\n{\nold\n}\nSTRING 3\n{\nnew\n}\n", {{3, "new"}}},
        TriggerStringCase{"NumberThatIsNoNumberIsSkipped", "STRING x\n{\nlost\n}\nSTRING 4\n{\nkept\n}\n", {{4, "kept"}}},
        TriggerStringCase{"BlockWithoutBraceIsSkipped", "STRING 5\ntext without brace\nSTRING 6\n{\nsix\n}\n", {{6, "six"}}},
        // A text the file ends inside keeps what it has.
        TriggerStringCase{"TextCutByTheEnd", "STRING 7\n{\ncut", {{7, "cut"}}},
        TriggerStringCase{"Empty", "", {}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(TriggerStrings, ReferencesAreReplacedByTheirTexts) {
  TItemDetectorList list;
  TItemDetector& unit = list.setItemByID("U000", std::make_unique<TItemDetector>("U000", 0));
  unit.Name = "TRIGSTR_013";
  unit.ProperNames = "TRIGSTR_014";
  unit.uberTip = "TRIGSTR_099";  // not in the table: kept
  TItemDetector& item = list.setItemByID("I000", std::make_unique<TItemDetector>("I000", 0));
  item.Name = "TRIGSTR_0055";  // leading zeros name the same text
  TItemDetector& plain = list.setItemByID("A000", std::make_unique<TItemDetector>("A000", 0));
  plain.Name = "TRIGSTR_13 and more";  // not a whole reference
  const TTriggerStrings strings = {{13, "|cffff0000Scarab King|r"}, {14, "Arak-arahm"}, {55, "Lives"}};
  // A name taken from the table is cleaned like one from a profile text: 13 holds a colour code
  // and its end, and neither reaches the entry.
  resolveTriggerStrings(list, strings);
  EXPECT_EQ(unit.Name, "Scarab King");
  EXPECT_EQ(unit.ProperNames, "Arak-arahm");
  EXPECT_EQ(unit.uberTip, "TRIGSTR_099");
  EXPECT_EQ(item.Name, "Lives");
  // Number 13 is in the table, so this would change if a reference at the start of a longer text
  // were enough. The whole field has to be the reference.
  EXPECT_EQ(plain.Name, "TRIGSTR_13 and more");
}

}  // namespace
}  // namespace tessa::engine::kb
