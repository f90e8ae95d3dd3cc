// The action definition reader, the split points per version, the text and
// XML forms of the definitions, and cutting actions off a player's bytes.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/actions/w3g_action_detectors.h"
#include "foundation/log.h"
#include "foundation/simple_xml.h"

namespace tessa::test {
namespace {

namespace fs = std::filesystem;
using engine::ActionDefinitionError;
using engine::ActionRangeError;
using engine::cutAction;
using engine::CutAction;
using engine::TactionDetector;
using engine::TactionDetectorList;

const std::string kShippedFile = TESSA_SOURCE_DIR "/data/ini/w3g_actions.txt";

/// A definition text with the start line in front.
std::string body(std::string_view lines) { return "2.0 Action ID's\n" + std::string(lines); }

// A bad text throws out of the helper, so tests that expect a failure call parseText themselves.
// Definitions returned by find belong to the list, so the returned owner must outlive them.
std::unique_ptr<TactionDetectorList> read(std::string_view lines) {
  auto list = std::make_unique<TactionDetectorList>();
  list->parseText(body(lines));
  return list;
}

// Gives the split points in stored order, which the tests expect to be ascending, with the
// catch-all 2000 last.
std::vector<std::int32_t> splitVersions(const TactionDetectorList& list) {
  std::vector<std::int32_t> versions;
  for (const auto& split : list.splitPoints()) {
    versions.push_back(split.version);
  }
  return versions;
}

/// The definition of `number` for replay version `version`.
const TactionDetector* defAt(TactionDetectorList& list, std::int32_t version, std::uint8_t number) {
  // The selection stays on the list after the call, and the change of version may write size
  // warnings to the log. A test that compares the log has to allow for both.
  list.selectVersion(version);
  return list.find(number);
}

std::string formatAt(TactionDetectorList& list, std::int32_t version, std::uint8_t number) {
  const TactionDetector* def = defAt(list, version, number);
  return def == nullptr ? "<none>" : def->format;
}

/// A cheat-table line: number in columns 5-6, size in column 11, the
/// description from column 20, long enough to count as a cheat line.
std::string cheatLine(std::string_view number, char size, std::string_view desc) {
  // The blanks carry the column positions. Four characters stand before the number (columns 5-6),
  // four blanks put the size in column 11 and eight more put the description in column 20.
  std::string line = "  0x" + std::string(number) + "    " + size + "        " + std::string(desc);
  // Pads short lines to 50 characters but leaves longer ones whole, because resize to a smaller
  // length would cut the description.
  line.resize(std::max<std::size_t>(line.size(), 50), ' ');
  return line;
}

// Reading this line switches the reader to the column layout of the cheat table until a separator
// line ends it. It looks like an ordinary header, with ids, a size and an APM marker, but defines
// no action itself.
const std::string kCheatIntro = "0x20, 0x22-0x32 - Single Player Cheats                       [ * bytes ] [APM-]";

// The log is shared by the whole process, so text left by one test would break the exact log
// comparisons of the next. Fixtures derived from this one must call its SetUp first.
class ActionDefinitions : public ::testing::Test {
 protected:
  void SetUp() override {
    // Switched on before it is emptied, so that the tests start with a log that records and holds
    // nothing.
    enableLog();
    clearlog();
  }
};

// ---- the empty list and the start line ---------------------------------------

TEST_F(ActionDefinitions, NewListHoldsOnlyTheChatDefinition) {
  // A new list is usable without any selectVersion call: find works at once although version()
  // still reports 0.
  TactionDetectorList list;
  // The split point 2000 exists from the start and serves as the upper catch-all, so the other
  // tests expect it at the end of their lists.
  ASSERT_EQ(splitVersions(list), std::vector<std::int32_t>{2000});
  const TactionDetector* chat = list.find(0);
  ASSERT_NE(chat, nullptr);
  EXPECT_EQ(chat->desc, "Chat message (not an action)");
  EXPECT_EQ(chat->size, 0);
  EXPECT_EQ(chat->APM, 0);
  EXPECT_TRUE(chat->Selected);
  EXPECT_EQ(chat->format, "");
  EXPECT_EQ(chat->formatDesc, std::vector<std::string>{""});
  EXPECT_EQ(list.slotCount(), 1);
  EXPECT_EQ(list.find(1), nullptr);
  EXPECT_EQ(list.version(), 0);
}

TEST_F(ActionDefinitions, TextWithoutTheStartLineDefinesNothing) {
  TactionDetectorList list;
  // The last line differs from the start line only in "IDs" against "ID's", which shows that a
  // near match does not start the reading. The complete entry in front of it is skipped too.
  list.parseText("0x01 - Pause [ 1 byte ] [APM-]\n- - - -\n- - - -\n2.0 Action IDs\n");
  EXPECT_EQ(splitVersions(list), std::vector<std::int32_t>{2000});
  EXPECT_EQ(list.slotCount(), 1);
  EXPECT_EQ(list.find(1), nullptr);
}

TEST_F(ActionDefinitions, ReadingStopsAfterTheAbilityFlagsLine) {
  // Both entries are well formed, so only the "3.0 AbilityFlags" line between them can explain why
  // 0x02 is absent.
  auto list = read(
      "0x01 - Pause [ 1 byte ] [APM-]\n- - - -\n- - - -\n"
      "3.0 AbilityFlags\n"
      "0x02 - Resume [ 1 byte ] [APM-]\n- - - -\n- - - -\n");
  EXPECT_NE(list->find(1), nullptr);
  EXPECT_EQ(list->find(2), nullptr);
}

TEST_F(ActionDefinitions, LinesEndWithCrLfOrLf) {
  TactionDetectorList list;
  // Mixes in an introduction line and CRLF ends. A carriage return left on a line would show up at
  // the end of the description "Pause" or of the parameter text "x".
  list.parseText(
      "intro\r\n2.0 Action ID's\r\n0x01 - Pause [ 1 byte ] [APM-]\r\n- - - -\r\n 1 byte  - x\r\n- - - -\r\n");
  ASSERT_NE(list.find(1), nullptr);
  EXPECT_EQ(list.find(1)->desc, "Pause");
  EXPECT_EQ(list.find(1)->formatDesc, std::vector<std::string>{"x"});
}

// ---- headers ---------------------------------------------------------------------

TEST_F(ActionDefinitions, HeaderSizesAndApmMarkers) {
  // The expected size is one byte wide, and 255 in it stands for a variable length.
  struct Case {
    const char* header;
    std::uint8_t size;
    std::int8_t apm;
  };
  // A plain number that fits is taken as it is. "n", "x" and sums such as "3+n" give 255, and so
  // does 300, which is more than the field can hold. The character after "APM" gives 1 for + and
  // *, -1 for - and 0 for others such as ? and x.
  const Case cases[] = {
      {"0x10 - A [ 15 bytes ] [APM+]", 15, 1},    {"0x10 - A [ n bytes ] [APM*]", 255, 1},
      {"0x10 - A [ 3+n bytes ] [APM-]", 255, -1}, {"0x10 - A [ 9+n*8 bytes ] [APM?]", 255, 0},
      {"0x10 - A [ x bytes ] [APMx]", 255, 0},    {"0x10 - A [ 300 bytes ] [APM+]", 255, 1},
      {"0x10 - A [ 1 byte ] [APM+ extra]", 1, 1}, {"0x10 - A [ 0 bytes ] [APM-]", 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    // The two separator lines close the header part and then the empty parameter part. The
    // definition has no letters, so only the header decides the values checked below.
    auto list = read(std::string(c.header) + "\n- - - -\n- - - -\n");
    const TactionDetector* def = list->find(0x10);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->size, c.size);
    EXPECT_EQ(def->APM, c.apm);
    EXPECT_EQ(def->desc, "A");
    EXPECT_EQ(def->number, 0x10);
  }
}

TEST_F(ActionDefinitions, ApmMarkerShorterThanFourCharactersFailsTheReading) {
  // The sign is the fourth character of the marker. "[APM]" has only three and the other two
  // headers have no marker at all, so none of them can give a value.
  for (const char* header : {"0x10 - A [ 2 bytes ] [APM]", "0x10 - A [ 2 bytes ]", "0x10 - A"}) {
    SCOPED_TRACE(header);
    TactionDetectorList list;
    // The text goes straight to parseText, not through read, so that the list survives the
    // exception and can be inspected.
    EXPECT_THROW(list.parseText(body(std::string(header) + "\n- - - -\n")), ActionDefinitionError);
    EXPECT_EQ(list.find(0x10), nullptr) << "a failed reading leaves the list as it was";
  }
}

TEST_F(ActionDefinitions, SelectedFollowsTheDecimalNumbers) {
  // 0, 10, 60 and 68 decimal (0x0A, 0x3C, 0x44), nothing else.
  auto list = read(
      "0x0A - A [ 1 byte ] [APM+]\n- - - -\n- - - -\n"
      "0x3C - B [ 1 byte ] [APM+]\n- - - -\n- - - -\n"
      "0x44 - C [ 1 byte ] [APM+]\n- - - -\n- - - -\n"
      "0x10 - D [ 1 byte ] [APM+]\n- - - -\n- - - -\n"
      "0x60 - E [ 1 byte ] [APM+]\n- - - -\n- - - -\n");
  // 0x3C is 60 and 0x44 is 68, so these are selected. The entry 0x60 is 96 in decimal and is there
  // to catch a mix-up of hexadecimal and decimal 60.
  EXPECT_TRUE(list->find(0x0A)->Selected);
  EXPECT_TRUE(list->find(0x3C)->Selected);
  EXPECT_TRUE(list->find(0x44)->Selected);
  EXPECT_FALSE(list->find(0x10)->Selected);
  EXPECT_FALSE(list->find(0x60)->Selected);
}

TEST_F(ActionDefinitions, HeaderWithoutHexNumberReplacesTheNumberLastUsed) {
  // "ZZ" cannot be read as a number, so the second entry keeps 0x21 from the first one and takes
  // its place, with its own description and letters.
  auto list = read(
      "0x21 - First [ 1 byte ] [APM+]\n- - - -\n- - - -\n"
      "0xZZ - Second [ 2 bytes ] [APM-]\n- - - -\n 1 byte  - b\n- - - -\n");
  const TactionDetector* def = list->find(0x21);
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->desc, "Second");
  EXPECT_EQ(def->format, "b");
}

TEST_F(ActionDefinitions, OnlyTheLastHeaderOfAnEntryCounts) {
  // A header takes effect when the separator line closes the header part. The second header has
  // overwritten the first by then, so 0x30 is not created.
  auto list = read(
      "0x30 - First [ 1 byte ] [APM+]\n"
      "0x31 - Second [ 2 bytes ] [APM-]\n"
      "- - - -\n 1 byte  - b\n- - - -\n");
  EXPECT_EQ(list->find(0x30), nullptr);
  ASSERT_NE(list->find(0x31), nullptr);
  EXPECT_EQ(list->find(0x31)->format, "b");
}

TEST_F(ActionDefinitions, SeparatorsOutsideAnEntryAndNotesChangeNothing) {
  // Two separators with no open entry must not be taken for the edges of an empty one, and a
  // parameter line after the closing separator must not add its letter to 0x01.
  auto list = read(
      "- - - -\n- - - -\nA note between entries.\n"
      "0x01 - Pause [ 1 byte ] [APM-]\n- - - -\n- - - -\n"
      " 1 byte  - after the entry, ignored\n");
  EXPECT_EQ(list->find(1)->format, "");
  EXPECT_EQ(splitVersions(*list), std::vector<std::int32_t>{2000});
}

// ---- parameter lines -------------------------------------------------------------

TEST_F(ActionDefinitions, ParameterLinesGiveTheirLetters) {
  struct Case {
    const char* line;
    const char* letter;  // "" when the line gives none
  };
  // The letter is chosen in steps. A count of "n" gives n whatever the unit, and a count from 2 to
  // 9 gives that digit, which stands for so many bytes. So "2 dword" is two bytes long. With a
  // count of 0 or 1 the unit decides, and a dword that describes an X or Y location becomes f in
  // place of d.
  const Case cases[] = {
      {" 1 byte  - flags", "b"},
      {" 1 word  - count", "w"},
      {" 1 dword - order id", "d"},
      {" 1 dword - X location", "f"},
      {" 1 dword - target Y location of the order", "f"},
      {" n bytes - a text", "n"},
      {" n dword - a text whatever the unit", "n"},
      {" 2 dword - two bytes, not eight", "2"},
      {" 9 bytes - not known", "9"},
      {" 0 byte  - a count of zero still gives its unit", "b"},
      {" 1 qword - an unknown unit word", ""},
      {" 1 byte  no dash at all", ""},
      {"  1 byte - second character is a blank", ""},
      {" x byte  - second character is not a count", ""},
      {" 1 long  - neither byte nor word", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The line under test is the only parameter line, so the format is exactly its letter or stays
    // empty.
    auto list = read("0x40 - A [ n bytes ] [APM-]\n- - - -\n" + std::string(c.line) + "\n- - - -\n");
    EXPECT_EQ(list->find(0x40)->format, c.letter);
  }
}

TEST_F(ActionDefinitions, ParameterDescriptionsFollowTheLetters) {
  // The line about the repeated block adds the letter r, and its text loses the closing colon. The
  // letters after r describe one element of the block.
  auto list = read(
      "0x16 - Selection [ 3+n*8 bytes ] [APM+]\n- - - -\n"
      " 1 byte  - mode\n 1 word  - count\n block repeated n times:\n"
      " 1 dword - object id A\n 1 dword - object id B\n- - - -\n");
  const TactionDetector* def = list->find(0x16);
  EXPECT_EQ(def->format, "bwrdd");
  // Descriptions and letters run in parallel: entry i of formatDesc belongs to character i of
  // format, the r included.
  EXPECT_EQ(def->formatDesc,
            (std::vector<std::string>{"mode", "count", "block repeated n times", "object id A", "object id B"}));
  // A repeated block has no fixed length, so the computed size is 255, the same value that the
  // header's "3+n*8" gives.
  EXPECT_EQ(def->computedSize(), 255);
}

TEST_F(ActionDefinitions, VersionTextsBecomeNumbers) {
  // A parameter condition places its letter from or up to a split point;
  // "<=" leaves the number as it is and shows it as the split point.
  struct Case {
    // The closing bracket belongs to the condition here, since some cases leave it out to show
    // that the reader does without it.
    const char* condition;
    std::int32_t split;
  };
  // The number is the patch times ten plus the place of the patch letter: 1.14b is 14 * 10 + 2 =
  // 142 and 1.14i is 149. A major version of 2 adds 1000. "<" then takes one off and ">" adds one,
  // so "> 1.06" splits at 61 and "< 2.00" at 999.
  const Case cases[] = {
      {"version <= 1.07)", 70},  {"version <= 1.13)", 130},   {"version <= 1.14b)", 142},
      {"version <= 1.22)", 220}, {"version <= 1.00)", 0},     {"version <= 1.14i)", 149},
      {"version <= 1.06", 60},   {"version < 1.14b)", 139},  // "<" keeps two characters: 1.14, less one
      {"version > 1.06)", 61},   {"version >= 1.14b", 142},   {"version <= 2.00)", 1000},
      {"version < 2.00)", 999},  {"version <= 1.130)", 1300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    auto list =
        read("0x40 - A [ 2 bytes ] [APM-]\n- - - -\n 1 byte  - only (" + std::string(c.condition) + "\n- - - -\n");
    // A single condition creates a single split point in front of 2000, so the first entry is the
    // converted number itself.
    EXPECT_EQ(splitVersions(*list), (std::vector<std::int32_t>{c.split, 2000}));
  }
}

TEST_F(ActionDefinitions, BadVersionConditionsFailTheReading) {
  // These are, in turn: no operator, an unknown operator, a letter inside the patch digits, no
  // blank after the operator, no dot, and text after the version that is not expected there.
  for (const char* condition :
       {"version 1.13", "version <> 1.13", "version < 1.1x", "version <1.13", "version < 113", "version >= 1.13 ]"}) {
    SCOPED_TRACE(condition);
    TactionDetectorList list;
    EXPECT_THROW(list.parseText(body("0x40 - A [ 2 bytes ] [APM-]\n- - - -\n 1 byte  - x (" + std::string(condition) +
                                     "\n- - - -\n")),
                 ActionDefinitionError);
    // The entry's header was already read when the condition failed. The list must still hold
    // nothing but its first split point.
    EXPECT_EQ(splitVersions(list), std::vector<std::int32_t>{2000});
  }
}

TEST_F(ActionDefinitions, AlternativeUnitBeforeAVersionSplitsAtIt) {
  // The line holds two units. 'word' applies below 1.13, and the line's own unit, byte, applies
  // from 1.13 on.
  auto list = read(
      "0x10 - Order [ 2 bytes ] [APM+]\n- - - -\n"
      " 1 byte  - flags ('word' when version < 1.13)\n- - - -\n");
  // "< 1.13" becomes the split point 129 with the letter w. The byte goes in under ">= 1.13",
  // which creates 130 and also fills 2000. Version 260 is served by 2000 and so reads "b".
  EXPECT_EQ(splitVersions(*list), (std::vector<std::int32_t>{129, 130, 2000}));
  EXPECT_EQ(formatAt(*list, 20, 0x10), "w");
  EXPECT_EQ(formatAt(*list, 129, 0x10), "w");
  EXPECT_EQ(formatAt(*list, 130, 0x10), "b");
  EXPECT_EQ(formatAt(*list, 260, 0x10), "b");
}

TEST_F(ActionDefinitions, AlternativeUnitWithOtherOperatorsOnlyHoldsUnderItsCondition) {
  auto list = read(
      "0x10 - Order [ 3 bytes ] [APM+]\n- - - -\n"
      " 1 byte  - flags ('word' when version <= 1.13)\n- - - -\n");
  // Only 130 is created, since no opposite condition is added for this operator. The header itself
  // was placed for all versions, so version 140 still has a definition, but one without letters.
  EXPECT_EQ(splitVersions(*list), (std::vector<std::int32_t>{130, 2000}));
  EXPECT_EQ(formatAt(*list, 120, 0x10), "w");
  EXPECT_EQ(formatAt(*list, 140, 0x10), "") << "no letter of the line's own unit";
}

TEST_F(ActionDefinitions, GreaterConditionWithoutASplitPointBelowReachesDown) {
  // ">= 1.13" alone makes the split point 130 serve every version up to it.
  auto list = read(
      "0x10 - Order [ 3 bytes ] [APM+]\n- - - -\n"
      " 1 byte  - flags ('word' when version >= 1.13)\n- - - -\n");
  // Version 120 has no split point of its own and falls to the first one not below it, 130. It
  // therefore gets the letter meant for 1.13 and later.
  EXPECT_EQ(splitVersions(*list), (std::vector<std::int32_t>{130, 2000}));
  EXPECT_EQ(formatAt(*list, 120, 0x10), "w");
  EXPECT_EQ(formatAt(*list, 140, 0x10), "w");
}

TEST_F(ActionDefinitions, ParameterConditionWithoutAlternative) {
  // The letters without a condition go to all split points that exist when they are read, and the
  // split at 70 copies them. That is how "bd" stands in front of the two conditional letters on
  // both sides.
  auto list = read(
      "0x10 - Order [ 14 bytes ] [APM+]\n- - - -\n"
      " 1 byte  - flags\n 1 dword - order id\n"
      " 1 dword - object id A (version >= 1.07)\n 1 dword - object id B (version >= 1.07)\n- - - -\n");
  // ">=" without a split point just below also covers the versions under it
  // down to the previous split point: here every version.
  EXPECT_EQ(splitVersions(*list), (std::vector<std::int32_t>{70, 2000}));
  EXPECT_EQ(formatAt(*list, 10, 0x10), "bddd");
  EXPECT_EQ(formatAt(*list, 70, 0x10), "bddd");
}

// ---- version conditions on headers ---------------------------------------------

TEST_F(ActionDefinitions, HeaderConditionWithTheIdInBracketsServesOnlyThoseVersions) {
  // The entries run from the newest layout to the oldest. Each condition splits the range left by
  // the one before, so the "< 1.07" entry replaces the copy of the 14-byte layout below 1.07 only.
  auto list = read(
      "0x10 - Order [ 15 bytes ] [APM+]\n- - - -\n"
      " 1 word  - flags\n 1 dword - id\n 1 dword - a\n 1 dword - b\n- - - -\n"
      "0x10 - (10) Order (version < 1.13) [ 14 bytes ] [APM+]\n- - - -\n"
      " 1 byte  - flags\n 1 dword - id\n 1 dword - a\n 1 dword - b\n- - - -\n"
      "0x10 - (10) Order (version < 1.07) [ 6 bytes ] [APM+]\n- - - -\n"
      " 1 byte  - flags\n 1 dword - id\n- - - -\n");
  // "< 1.13" gives 129 and "< 1.07" gives 69. Version 70 then belongs to 129 and version 130 to
  // 2000, which are the edges tested below.
  EXPECT_EQ(splitVersions(*list), (std::vector<std::int32_t>{69, 129, 2000}));
  struct Case {
    std::int32_t version;
    std::uint8_t size;
    const char* format;
  };
  for (const Case& c : {Case{10, 6, "bd"}, Case{60, 6, "bd"}, Case{70, 14, "bddd"}, Case{120, 14, "bddd"},
                        Case{130, 15, "wddd"}, Case{260, 15, "wddd"}, Case{100320, 15, "wddd"}}) {
    // Version 100320 is looked up as 320, lies above 129 and therefore gets the newest layout.
    SCOPED_TRACE(c.version);
    const TactionDetector* def = defAt(*list, c.version, 0x10);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->size, c.size);
    EXPECT_EQ(def->format, c.format);
  }
  // The declared sizes agree with the letters plus one byte for the id: "bd" is 1 + 1 + 4 = 6,
  // "bddd" is 14 and "wddd" is 15. A size warning would mean that letters went to the wrong
  // layout.
  EXPECT_EQ(getLog(), "") << "no size warnings";
}

TEST_F(ActionDefinitions, HeaderConditionOnASelectDescriptionNamesItsOwnId) {
  // "el" in the third and fourth characters (as in «Select») names the
  // entry's own id.
  auto list = read(
      "0x19 - Select subgroup [ 13 bytes ] [APM+]\n- - - -\n"
      " 1 dword - type\n 1 dword - a\n 1 dword - b\n- - - -\n"
      "0x19 - Select subgroup (version <= 1.13) [ 2 bytes ] [APM+]\n- - - -\n"
      " 1 byte  - number\n- - - -\n");
  // The "<=" keeps 130 itself on the old side, so version 130 has the two-byte form and version
  // 140 the 13-byte form.
  EXPECT_EQ(splitVersions(*list), (std::vector<std::int32_t>{130, 2000}));
  EXPECT_EQ(defAt(*list, 130, 0x19)->size, 2);
  EXPECT_EQ(formatAt(*list, 130, 0x19), "b");
  EXPECT_EQ(defAt(*list, 140, 0x19)->size, 13);
  EXPECT_EQ(formatAt(*list, 140, 0x19), "ddd");
}

TEST_F(ActionDefinitions, HeaderConditionWhoseDescriptionNamesNoIdFailsTheReading) {
  TactionDetectorList list;
  // The two characters that should name the id are "rd" from "Order", which is neither "el" nor a
  // hexadecimal number. Without an id the reader cannot tell which slot the condition means.
  EXPECT_THROW(list.parseText(body("0x10 - Order (version < 1.07) [ 6 bytes ] [APM+]\n- - - -\n- - - -\n")),
               ActionDefinitionError);
}

TEST_F(ActionDefinitions, ContinuationLineMovesTheOlderLayoutToAnotherId) {
  // 0x1C was written as 0x1B up to 1.13.
  auto list = read(
      "0x1B - Older meaning [ 1 byte ] [APM+]\n- - - -\n- - - -\n"
      "0x1C - Select ground item [ 10 bytes ] [APM+]\n"
      "0x1C - [1B for version <= 1.13)\n"
      "- - - -\n 1 byte  - flags\n 1 dword - a\n 1 dword - b\n- - - -\n");
  // Placing the older layout under "<= 1.13" creates 130. The letters then go to 0x1B under that
  // condition and to 0x1C under the opposite one, "> 1.13", which creates 131.
  EXPECT_EQ(splitVersions(*list), (std::vector<std::int32_t>{130, 131, 2000}));
  const TactionDetector* old = defAt(*list, 130, 0x1B);
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->desc, "Select ground item");
  // The moved definition must carry the id that is on the wire in the old version, not the 0x1C of
  // the entry it came from.
  EXPECT_EQ(old->number, 0x1B);
  EXPECT_EQ(old->size, 10);
  EXPECT_EQ(old->format, "bdd");
  // The entry for 0x1B above was placed for all versions, and the move replaced it only up to 130.
  // Later versions keep the first meaning.
  EXPECT_EQ(defAt(*list, 140, 0x1B)->desc, "Older meaning");
  EXPECT_EQ(formatAt(*list, 140, 0x1C), "bdd");
  EXPECT_EQ(formatAt(*list, 131, 0x1C), "bdd");
  // Up to 1.13 0x1C keeps its header but gets no letters.
  EXPECT_EQ(formatAt(*list, 130, 0x1C), "");
}

TEST_F(ActionDefinitions, ContinuationLineWithElKeepsTheEntrysOwnId) {
  auto list = read(
      "0x30 - Thing [ 2 bytes ] [APM+]\n"
      "0x30 - [else up to version <= 1.20)\n"
      "- - - -\n 1 byte  - b\n- - - -\n");
  // The second placement and the letter both go to 0x30 up to 1.20; later
  // versions keep the first placement, without letters.
  EXPECT_EQ(splitVersions(*list), (std::vector<std::int32_t>{200, 2000}));
  EXPECT_EQ(formatAt(*list, 200, 0x30), "b");
  EXPECT_EQ(formatAt(*list, 210, 0x30), "");
}

TEST_F(ActionDefinitions, ContinuationLineWithoutHexIdFailsTheReading) {
  TactionDetectorList list;
  // "zz" is neither "el" nor a hexadecimal id. The first header was valid, yet 0x30 must not
  // remain in the list after the failure.
  EXPECT_THROW(list.parseText(body("0x30 - Thing [ 2 bytes ] [APM+]\n0x30 - [zz version <= 1.13)\n- - - -\n- - - -\n")),
               ActionDefinitionError);
  EXPECT_EQ(list.find(0x30), nullptr);
}

TEST_F(ActionDefinitions, PendingConditionIsClearedWhenTheEntryEnds) {
  // The first entry leaves its condition open for parameter lines that do not come. Were it still
  // pending at the next entry, the letter of 0x31 would go to 0x2F for versions up to 1.13.
  auto list = read(
      "0x30 - Thing [ 1 byte ] [APM+]\n0x30 - [2F for version <= 1.13)\n- - - -\n- - - -\n"
      "0x31 - Next [ 2 bytes ] [APM+]\n- - - -\n 1 byte  - b\n- - - -\n");
  EXPECT_EQ(formatAt(*list, 100, 0x31), "b");
  EXPECT_EQ(formatAt(*list, 200, 0x31), "b");
  EXPECT_EQ(formatAt(*list, 100, 0x2F), "");
}

// ---- the cheat table ---------------------------------------------------------------

TEST_F(ActionDefinitions, CheatLinesDefineFixedSizeActionsThatNeverCount) {
  // The separator after the last cheat returns the reader to ordinary entries, which the entry
  // 0x21 behind it proves.
  auto list = read(kCheatIntro + "\n\n  Id      Size     Cheat\n" + cheatLine("20", '1', "Example cheat") + "\n" +
                   cheatLine("27", '3', "Gold") + "\n" + cheatLine("2E", '5', "Time of day") + "\n" +
                   "- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -\n" +
                   "0x21 - After the table [ 9 bytes ] [APM?]\n- - - -\n 1 dword - a\n 1 dword - b\n- - - -\n");
  const TactionDetector* cheat = list->find(0x20);
  ASSERT_NE(cheat, nullptr);
  EXPECT_EQ(cheat->size, 1);
  EXPECT_EQ(cheat->APM, -1);
  EXPECT_EQ(cheat->desc, "Example cheat");
  // A size of 1 is the id byte alone, so no letters follow.
  EXPECT_EQ(cheat->format, "");
  // The letters are filled in from the size: one "b" for each byte after the id. Size 3 gives "bb"
  // and size 5 gives "bbbb", and the descriptions are the word "byte" repeated.
  EXPECT_EQ(list->find(0x27)->format, "bb");
  EXPECT_EQ(list->find(0x27)->formatDesc, (std::vector<std::string>{"byte", "byte"}));
  EXPECT_EQ(list->find(0x2E)->format, "bbbb");
  ASSERT_NE(list->find(0x21), nullptr);
  EXPECT_EQ(list->find(0x21)->format, "dd");
}

TEST_F(ActionDefinitions, CheatTableHeadingsAreNotCheats) {
  // Lines of the table whose number column holds a heading text, and short
  // lines, define nothing.
  std::string table = kCheatIntro + "\n";
  // In the first heading the number column holds "Ac", which would pass as hexadecimal 0xAC. Such
  // a line has to be skipped as a heading before its number is converted. The last line has a
  // valid id but is too short to count.
  for (const char* heading :
       {"    Action  Size  Description                         ", "  Ch  ~~~~  Cheat texts and what they do here    ",
        "                                                        ",
        "  0x-- --    -------------------------------------", "  0x20  1  short line"}) {
    table += std::string(heading) + "\n";
  }
  table += "- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -\n";
  auto list = read(table);
  // The slot count is the highest number plus one, so a single heading taken for a cheat would
  // raise it.
  EXPECT_EQ(list->slotCount(), 1) << "only the chat definition";
}

TEST_F(ActionDefinitions, BadCheatLinesFailTheReading) {
  // Unlike the headings, these lines are long enough and do not pass as a heading, so an
  // unreadable number or size is an error and is not skipped.
  for (const std::string& line : {cheatLine("zz", '1', "not hex"), cheatLine("20", 'x', "not a digit")}) {
    SCOPED_TRACE(line);
    TactionDetectorList list;
    EXPECT_THROW(list.parseText(body(kCheatIntro + "\n" + line + "\n")), ActionDefinitionError);
  }
}

// ---- selecting a version -------------------------------------------------------------

TEST_F(ActionDefinitions, SelectingAVersionPicksTheFirstSplitPointNotBelowIt) {
  // Gives the split points 129, 130 and 2000, which have the indexes 0, 1 and 2 in the cases
  // below.
  auto list = read(
      "0x10 - Order [ 2 bytes ] [APM+]\n- - - -\n"
      " 1 byte  - flags ('word' when version < 1.13)\n- - - -\n");
  struct Case {
    std::int32_t version;
    std::int32_t index;
  };
  // Versions from 1.30.2 on lose their offset first (100130 is looked up as
  // 130); a version above every split point gets the last one.
  for (const Case& c : {Case{140, 2}, Case{130, 1}, Case{129, 0}, Case{20, 0}, Case{0, 0}, Case{2000, 2}, Case{2001, 2},
                        Case{100130, 1}, Case{100320, 2}, Case{101000, 2}, Case{2100000000, 2}}) {
    SCOPED_TRACE(c.version);
    list->selectVersion(c.version);
    EXPECT_EQ(list->selectedIndex(), c.index);
    // The list reports the version as it was passed in. The offset is removed for the lookup only.
    EXPECT_EQ(list->version(), c.version);
  }
}

TEST_F(ActionDefinitions, LaterPatchesAreLookedUpWithoutTheirOffset) {
  // The offset is 100000 and comes off only above the plain range: 99999 stays as it is, while
  // 100300 becomes 300.
  EXPECT_EQ(engine::lookupVersion(260), 260);
  EXPECT_EQ(engine::lookupVersion(99999), 99999);
  EXPECT_EQ(engine::lookupVersion(100300), 300);
  EXPECT_EQ(engine::lookupVersion(100320), 320);
  EXPECT_EQ(engine::lookupVersion(101000), 1000);
}

TEST_F(ActionDefinitions, SizeWarningsAreLoggedOncePerSelection) {
  auto list = read(
      "0x10 - Order [ 2 bytes ] [APM+]\n- - - -\n"
      " 1 byte  - flags ('word' when version < 1.13)\n- - - -\n");
  list->selectVersion(20);
  // Version 20 reads a word, so the letters need 1 + 2 = 3 bytes against the declared 2. From 1.13
  // on the byte makes 1 + 1 = 2, which agrees.
  EXPECT_EQ(getLog(), "warning: $10 parameters does not match the declared size\r\n");
  clearlog();
  // Selecting the same version again does not repeat the check. Callers that want it to run again
  // must select another version in between, as the last step here does.
  list->selectVersion(20);
  EXPECT_EQ(getLog(), "");
  list->selectVersion(140);
  EXPECT_EQ(getLog(), "");
  list->selectVersion(20);
  EXPECT_EQ(getLog(), "warning: $10 parameters does not match the declared size\r\n");
}

TEST_F(ActionDefinitions, ComputedSizesCountEveryLetter) {
  struct Case {
    const char* lines;
    std::int32_t size;
  };
  // One byte for the id is part of the sum. The second case is 1 + 1 + 2 + 4 + 4 = 12 and the
  // third 1 + 9 + 3 = 13. A single n makes the whole size 255, whatever else is in the format.
  const Case cases[] = {
      {"", 1},
      {" 1 byte  - a\n 1 word  - b\n 1 dword - c\n 1 dword - X location\n", 12},
      {" 9 bytes - a\n 3 bytes - b\n", 13},
      {" 1 byte  - a\n n bytes - b\n 1 dword - c\n", 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    auto list = read("0x40 - A [ 1 byte ] [APM-]\n- - - -\n" + std::string(c.lines) + "- - - -\n");
    EXPECT_EQ(list->find(0x40)->computedSize(), c.size);
  }
}

TEST_F(ActionDefinitions, LookupBeyondTheHighestNumberFindsNothing) {
  auto list = read("0x10 - A [ 1 byte ] [APM-]\n- - - -\n- - - -\n");
  // Slots run from 0 to the highest number, so 0x10 gives 17 slots, most of them empty. An empty
  // slot (0x05) and a number past the end (0x11, 0xFF) both give null.
  EXPECT_EQ(list->slotCount(), 0x11);
  EXPECT_NE(list->find(0x10), nullptr);
  EXPECT_EQ(list->find(0x11), nullptr);
  EXPECT_EQ(list->find(0xFF), nullptr);
  EXPECT_EQ(list->find(0x05), nullptr);
}

// ---- placing definitions directly ---------------------------------------------

TEST_F(ActionDefinitions, PlacingUnderEachOperator) {
  // Holds an operator with its version, the split points it must leave and sample versions on both
  // sides of the edge.
  struct Case {
    const char* op;
    std::int32_t version;
    std::vector<std::int32_t> splits;
    std::vector<std::int32_t> defined;  // versions that then have the definition
    std::vector<std::int32_t> undefined;
  };
  // "<" and ">" move the edge by one, to 129 and 131, while "<=" and ">=" split at 130 itself.
  // Only the two downward operators leave versions undefined. With the upward ones the new split
  // point also serves the versions below it, and "*" creates none.
  const Case cases[] = {
      {"<", 130, {129, 2000}, {10, 129}, {130, 2000}},  {"<=", 130, {130, 2000}, {10, 130}, {131, 2000}},
      {">", 130, {131, 2000}, {132, 2000, 100320}, {}},  // the versions below 131 belong to it too
      {">=", 130, {130, 2000}, {10, 130, 2000}, {}},    {"*", 2000, {2000}, {0, 130, 2000, 101000}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    TactionDetectorList list;
    // The arguments after the operator are the APM value, the size, the description and the id.
    // The constructor of TactionDetector takes the id first.
    list.place(c.version, c.op, 1, 1, "A", 0x50);
    EXPECT_EQ(splitVersions(list), c.splits);
    for (const std::int32_t v : c.defined) {
      EXPECT_NE(defAt(list, v, 0x50), nullptr) << v;
    }
    for (const std::int32_t v : c.undefined) {
      EXPECT_EQ(defAt(list, v, 0x50), nullptr) << v;
    }
  }
}

TEST_F(ActionDefinitions, NewSplitPointsStartAsCopiesOfTheOneTheySplit) {
  TactionDetectorList list;
  list.place(2000, "*", 1, 2, "A", 0x50);
  // The letter has to be added before the split, since the copy is made at the moment the split
  // point is created.
  list.addFormat(2000, "*", "b", 'b', 0x50);
  list.place(100, "<", -1, 3, "Old", 0x51);
  ASSERT_EQ(splitVersions(list), (std::vector<std::int32_t>{99, 2000}));
  const auto& low = list.splitPoints()[0].table;
  const auto& high = list.splitPoints()[1].table;
  ASSERT_NE(low[0x50], nullptr);
  // The tables own their definitions. Two split points sharing one object would pass later letters
  // on to versions they are not meant for.
  EXPECT_NE(low[0x50].get(), high[0x50].get()) << "each split point owns its own copy";
  EXPECT_EQ(low[0x50]->format, "b");
  EXPECT_EQ(low[0x50]->desc, "A");
  EXPECT_NE(low[0x51], nullptr);
  // The table of 2000 still ends at 0x50. Placing 0x51 below version 100 lengthens only the table
  // that it goes into.
  EXPECT_EQ(high.size(), 0x51U);
  EXPECT_NE(low[0], nullptr) << "the chat definition is copied as well";
}

TEST_F(ActionDefinitions, FormatUpdatesOnlyReachExistingDefinitions) {
  TactionDetectorList list;
  list.place(130, "<=", 1, 2, "Old", 0x50);
  // The letter is meant for all versions, but 2000 has no definition of 0x50 to receive it.
  // addFormat skips that table and does not create an empty definition there.
  list.addFormat(2000, "*", "b", 'b', 0x50);
  EXPECT_EQ(formatAt(list, 100, 0x50), "b");
  EXPECT_EQ(defAt(list, 200, 0x50), nullptr);
}

TEST_F(ActionDefinitions, InterfaceOperationsReportBadArguments) {
  // Keeps one object in two views: calls through the interface return codes, while the class
  // itself is used to look at the result.
  TactionDetectorList list;
  TActionDetectorListDef& api = list;
  EXPECT_EQ(api.instanciateAction(130, "<", 1, 2, "A", 0x50), W3G_OK);
  EXPECT_EQ(api.updateFormat(130, "<", "flags", "b", 0x50), W3G_OK);
  EXPECT_EQ(formatAt(list, 100, 0x50), "b");
  // From here to the 200 below, the arguments fail in turn: an unknown operator, a null operator,
  // a size above 255 and an APM value above the 127 that its field can hold.
  EXPECT_EQ(api.instanciateAction(130, "=<", 1, 2, "A", 0x50), W3G_E_UNEXPECTED_INTERFACE);
  EXPECT_EQ(api.instanciateAction(130, nullptr, 1, 2, "A", 0x50), W3G_E_UNEXPECTED_INTERFACE);
  EXPECT_EQ(api.instanciateAction(130, "<", 1, 256, "A", 0x50), W3G_E_UNEXPECTED_INTERFACE);
  EXPECT_EQ(api.instanciateAction(130, "<", 200, 2, "A", 0x50), W3G_E_UNEXPECTED_INTERFACE);
  // A null description is accepted, unlike a null operator.
  EXPECT_EQ(api.instanciateAction(130, "<", 1, 2, nullptr, 0x51), W3G_OK);
  // One call adds exactly one letter, so a text of two is refused, and so is a null one.
  EXPECT_EQ(api.updateFormat(130, "<", "two", "bw", 0x50), W3G_E_UNEXPECTED_INTERFACE);
  EXPECT_EQ(api.updateFormat(130, "<", nullptr, nullptr, 0x50), W3G_E_UNEXPECTED_INTERFACE);
  // "<" takes one off the version and ">" adds one, which would overflow at the two ends of the
  // range. Both must be refused before the arithmetic.
  EXPECT_EQ(api.instanciateAction(std::numeric_limits<std::int32_t>::min(), "<", 1, 2, "A", 1),
            W3G_E_UNEXPECTED_INTERFACE);
  EXPECT_EQ(api.instanciateAction(std::numeric_limits<std::int32_t>::max(), ">", 1, 2, "A", 1),
            W3G_E_UNEXPECTED_INTERFACE);
  EXPECT_EQ(api.setVersion(100), W3G_OK);
  std::int32_t count = 0;
  EXPECT_EQ(api.count(&count), W3G_OK);
  // Version 100 uses the split point 129, where the highest number is 0x51 from the call with the
  // null description. That makes 0x52 slots.
  EXPECT_EQ(count, 0x52);
  EXPECT_EQ(api.count(nullptr), W3G_E_UNEXPECTED_INTERFACE);
  TActionDetectorDef* def = nullptr;
  EXPECT_EQ(api.getCorrespondingActionDetector(0x50, &def), W3G_OK);
  EXPECT_EQ(def, list.find(0x50));
  // A number without a definition is not an error. The call succeeds and sets the pointer to null,
  // so callers must check the pointer as well as the code. It still held the definition of 0x50
  // before.
  EXPECT_EQ(api.getCorrespondingActionDetector(0x90, &def), W3G_OK);
  EXPECT_EQ(def, nullptr);
}

TEST_F(ActionDefinitions, TooManySplitPointsFailCleanly) {
  TactionDetectorList list;
  // Starts with the split point 2000, and every new version adds one more, so the loop ends
  // exactly at the limit.
  for (std::int32_t v = 1; list.splitPoints().size() < engine::kMaxSplitPoints; ++v) {
    list.place(v, "<=", 1, 1, "A", 1);
  }
  // The version 5000 would need another split point. The refusal must come before the table is
  // changed, which the size check after it shows.
  EXPECT_THROW(list.place(5000, "<=", 1, 1, "A", 1), ActionDefinitionError);
  EXPECT_EQ(list.splitPoints().size(), engine::kMaxSplitPoints);
}

// ---- malformed files ----------------------------------------------------------------

TEST_F(ActionDefinitions, MalformedFilesFailWithTheirLineAndLeaveTheListAsItWas) {
  std::string manySplits;
  for (int i = 0; i < 70; ++i) {
    // The versions 1.100 to 1.169 are all different, so each line asks for its own split point, 70
    // in all beside the 2000.
    manySplits += " 1 byte  - x (version <= 1." + std::to_string(100 + i) + ")\n";
  }
  std::string manyLetters;
  for (int i = 0; i < 300; ++i) {
    // All these letters go to one definition, so this runs into the limit on letters and not the
    // one on split points.
    manyLetters += " 1 byte  - x\n";
  }
  struct Case {
    const char* what;
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"short APM", "0x01 - A [ 1 byte ] [AP]\n- - - -\n", "line 3: APM marker"},
      {"bad version", "0x01 - A [ 1 byte ] [APM+]\n- - - -\n 1 byte  - x (version < 1.zz)\n", "line 4: version"},
      {"pending without id", "0x01 - A [ 1 byte ] [APM+]\n0x01 - [!! version < 1.10)\n- - - -\n",
       "line 4: version condition"},
      {"long line", std::string(2000, 'x') + "\n", "line 2: line longer than"},
      {"many split points", "0x01 - A [ n bytes ] [APM+]\n- - - -\n" + manySplits, "version split points"},
      {"many letters", "0x01 - A [ n bytes ] [APM+]\n- - - -\n" + manyLetters, "parameters for $01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TactionDetectorList list;
    // Gives the list something to lose. A failed reading must neither clear this definition nor
    // leave parts of the bad text beside it.
    list.parseText(body("0x05 - Kept [ 1 byte ] [APM-]\n- - - -\n- - - -\n"));
    try {
      // The last argument is the name that appears in front of the line number in the error
      // message.
      list.parseText(body(c.text), nullptr, "bad.txt");
      ADD_FAILURE() << "no error";
    } catch (const ActionDefinitionError& e) {
      EXPECT_NE(std::string(e.what()).find("bad.txt "), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_EQ(splitVersions(list), std::vector<std::int32_t>{2000});
    ASSERT_NE(list.find(5), nullptr);
    EXPECT_EQ(list.find(5)->desc, "Kept");
    // 0x01 was read in full in some of the cases before the error came, but it must not reach the
    // list.
    EXPECT_EQ(list.find(1), nullptr);
  }
}

TEST_F(ActionDefinitions, ArbitraryBytesNeverCrash) {
  // Every prefix of the shipped file, and the file with bytes changed, read
  // to a result or an error.
  std::ifstream in(kShippedFile, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // With an empty text the loop over the cuts would check nothing, and the changes below would
  // divide by zero.
  ASSERT_FALSE(text.empty());
  std::size_t failures = 0;
  // A step of 97 bytes makes the cuts land at varied places within lines, words and version
  // conditions.
  for (std::size_t cut = 0; cut < text.size(); cut += 97) {
    TactionDetectorList list;
    try {
      list.parseText(std::string_view(text).substr(0, cut));
    } catch (const ActionDefinitionError&) {
      ++failures;
    }
  }
  // A fixed seed makes the same changes in every run, so a failure can be repeated. The unsigned
  // arithmetic wraps around by definition.
  std::uint32_t seed = 12345;
  for (int round = 0; round < 200; ++round) {
    std::string changed = text;
    for (int i = 0; i < 8; ++i) {
      seed = seed * 1103515245U + 12345U;
      // The position comes from the upper 24 bits of the seed and the new byte from the top 8,
      // since the low bits of such a generator vary least.
      changed[(seed >> 8) % changed.size()] = static_cast<char>(seed >> 24);
    }
    TactionDetectorList list;
    try {
      list.parseText(changed);
      // Selecting a version runs the size check over whatever the damaged text has defined, so
      // this path is covered as well.
      list.selectVersion(260);
    } catch (const ActionDefinitionError&) {
      ++failures;
    }
  }
  // The number goes into the test report only. It is not checked, because either outcome is
  // allowed for a damaged text.
  RecordProperty("reading_errors", static_cast<int>(failures));
}

TEST_F(ActionDefinitions, MissingFileIsAnError) {
  TactionDetectorList list;
  try {
    list.parseFile("/nonexistent/folder/w3g_actions.txt");
    ADD_FAILURE() << "no error";
  } catch (const ActionDefinitionError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot open file \"/nonexistent/folder/w3g_actions.txt\". No such file or directory");
  }
  TActionDetectorListDef& api = list;
  // The interface turns the exception of parseFile into a return code and accepts a null sink.
  EXPECT_EQ(api.parseW3g_actionsTextFile("/nonexistent/folder/w3g_actions.txt", nullptr), W3G_E_UNEXPECTED_INTERFACE);
  EXPECT_EQ(api.parseW3g_actionsTextFile(nullptr, nullptr), W3G_E_UNEXPECTED_INTERFACE);
}

// ---- text accessors and copies --------------------------------------------------------

TEST_F(ActionDefinitions, TextAccessorsPadTheirTexts) {
  struct Case {
    std::uint8_t number;
    std::int8_t apm;
    std::uint8_t size;
    const char* apmText;
    const char* sizeText;
    const char* actionText;
  };
  // The size is padded to four characters, with "var" for 255 and "NA" for 0. An APM value other
  // than 1, 0 and -1 gives an empty text and not an error.
  const Case cases[] = {
      {0x06, 1, 7, "APM+", "7   ", "$06"}, {0x1A, -1, 255, "APM-", "var ", "$1A"}, {0x00, 0, 0, "APM?", "NA  ", "$00"},
      {0xFF, 5, 15, "", "15  ", "$FF"},    {0x10, -7, 200, "", "200 ", "$10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.actionText);
    TactionDetector def(c.number, c.apm, c.size, "Example");
    TActionDetectorDef& api = def;
    const char* text = nullptr;
    ASSERT_EQ(api.GetAPM(&text), W3G_OK);
    EXPECT_STREQ(text, c.apmText);
    ASSERT_EQ(api.GetSize(&text), W3G_OK);
    EXPECT_STREQ(text, c.sizeText);
    ASSERT_EQ(api.GetAction(&text), W3G_OK);
    EXPECT_STREQ(text, c.actionText);
  }
}

TEST_F(ActionDefinitions, DescriptionFormatAndDisplayArePaddedAndPointIntoTheObject) {
  TactionDetector def(0x16, 1, 255, "Change the selection");
  def.format = "bwrdd";
  TActionDetectorDef& api = def;
  const char* desc = nullptr;
  ASSERT_EQ(api.getDesc(&desc), W3G_OK);
  // The description has 20 characters and is filled up to 60. The format and the display mask are
  // filled up to 10.
  EXPECT_EQ(std::string(desc), "Change the selection" + std::string(40, ' '));
  const char* format = nullptr;
  ASSERT_EQ(api.getFormat(&format), W3G_OK);
  EXPECT_STREQ(format, "bwrdd     ");
  const char* display = nullptr;
  ASSERT_EQ(api.getDisplay(&display), W3G_OK);
  EXPECT_STREQ(display, "          ");
  // The first pointer is read again after two other texts were fetched from the same object, so
  // the accessors must not share one buffer.
  EXPECT_STREQ(desc, ("Change the selection" + std::string(40, ' ')).c_str()) << "texts stay valid";

  TactionDetector longer(0x16, 1, 255, std::string(70, 'x'));
  ASSERT_EQ(static_cast<TActionDetectorDef&>(longer).getDesc(&desc), W3G_OK);
  // The width of 60 is a minimum, so a text of 70 characters is neither cut nor padded.
  EXPECT_EQ(std::string(desc), std::string(70, 'x')) << "longer descriptions stay whole";

  EXPECT_EQ(api.getDesc(nullptr), W3G_E_UNEXPECTED_INTERFACE);
  EXPECT_EQ(api.GetAPM(nullptr), W3G_E_UNEXPECTED_INTERFACE);
  EXPECT_EQ(api.GetSize(nullptr), W3G_E_UNEXPECTED_INTERFACE);
  EXPECT_EQ(api.GetAction(nullptr), W3G_E_UNEXPECTED_INTERFACE);
  EXPECT_EQ(api.getFormat(nullptr), W3G_E_UNEXPECTED_INTERFACE);
  EXPECT_EQ(api.getDisplay(nullptr), W3G_E_UNEXPECTED_INTERFACE);
}

TEST_F(ActionDefinitions, CopiesKeepEverythingButTheDisplayMask) {
  TactionDetector def(0x3C, -1, 9, "Original");
  def.format = "dd";
  def.formatDesc = {"a", "b"};
  def.display = "DD";
  // Set against the rule on purpose. The number 0x3C is decimal 60, one of the selected ones, so a
  // copy that took the flag over would show false.
  def.Selected = false;  // recomputed from the number by a copy
  const auto copy = def.copy();
  EXPECT_EQ(copy->number, 0x3C);
  EXPECT_EQ(copy->APM, -1);
  EXPECT_EQ(copy->size, 9);
  EXPECT_EQ(copy->desc, "Original");
  EXPECT_EQ(copy->format, "dd");
  EXPECT_EQ(copy->formatDesc, (std::vector<std::string>{"a", "b"}));
  // The mask is the one text that starts empty again in a copy.
  EXPECT_EQ(copy->display, "");
  EXPECT_TRUE(copy->Selected);

  TActionDetectorDef* viaInterface = nullptr;
  ASSERT_EQ(static_cast<TActionDetectorDef&>(def).copyImpl(&viaInterface), W3G_OK);
  ASSERT_NE(viaInterface, nullptr);
  const char* text = nullptr;
  ASSERT_EQ(viaInterface->getFormat(&text), W3G_OK);
  EXPECT_STREQ(text, "dd        ");
  // The copy belongs to the caller, who gives it back with release and not with delete.
  viaInterface->release();
  EXPECT_EQ(static_cast<TActionDetectorDef&>(def).copyImpl(nullptr), W3G_E_UNEXPECTED_INTERFACE);
}

// ---- XML form -----------------------------------------------------------------------

TEST_F(ActionDefinitions, XmlOfTheChatOnlyList) {
  TactionDetectorList list;
  TSimpleXML* raw = nullptr;
  ASSERT_EQ(static_cast<TActionDetectorListDef&>(list).toXMl(&raw), W3G_OK);
  // The tree handed out through the raw pointer belongs to the caller, and the smart pointer frees
  // it even when an ASSERT leaves the test early.
  const std::unique_ptr<TSimpleXML> root(raw);
  EXPECT_EQ(root->getName(), "ActionDetectorList");
  // The root holds two nodes for each split point: its version, then its list of actions.
  ASSERT_EQ(root->getNodeCount(), 2U);
  EXPECT_EQ(root->getNode(0)->getName(), "version");
  EXPECT_EQ(root->getNode(0)->getString(), "2000");
  const TSimpleXML* actions = root->getNode(1);
  EXPECT_EQ(actions->getName(), "ActionList");
  ASSERT_EQ(actions->getNodeCount(), 1U);
  const TSimpleXML* detector = actions->getNode(0);
  EXPECT_EQ(detector->getName(), "ActionDetector");
  // The order of the nodes is part of the format, since the tests reach them by index. A true flag
  // is written as -1.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Number", "0"},    {"Size", "0"},  {"APM", "0"},    {"Desc", "Chat message (not an action)"},
      {"Selected", "-1"}, {"Format", ""}, {"Display", ""}, {"FormatDesc", ""}};
  ASSERT_EQ(detector->getNodeCount(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(detector->getNode(i)->getName(), expected[i].first);
    EXPECT_EQ(detector->getNode(i)->getString(), expected[i].second);
  }
  // The descriptions are child nodes named "string", so FormatDesc itself has no text. The chat
  // definition has one empty description, which still gives a node.
  const TSimpleXML* descriptions = detector->getNode(7);
  ASSERT_EQ(descriptions->getNodeCount(), 1U);
  EXPECT_EQ(descriptions->getNode(0)->getName(), "string");
  EXPECT_EQ(descriptions->getNode(0)->getString(), "");
}

TEST_F(ActionDefinitions, XmlListsEverySplitPointInOrderAndSkipsEmptySlots) {
  // 0x51 comes first in the text although its number is higher, so the order checked below must
  // come from the numbers and not from the file.
  auto list = read(
      "0x51 - Send resources [ 10 bytes ] [APM-]\n- - - -\n"
      " 1 byte  - slot\n 1 dword - gold\n 1 dword - lumber\n- - - -\n"
      "0x10 - Order [ 2 bytes ] [APM+]\n- - - -\n"
      " 1 byte  - flags ('word' when version < 1.13)\n- - - -\n");
  const std::unique_ptr<TSimpleXML> root = list->toXmlTree();
  // Three split points with two nodes each. The versions stand at the even indexes 0, 2 and 4.
  ASSERT_EQ(root->getNodeCount(), 6U);
  EXPECT_EQ(root->getNode(0)->getString(), "129");
  EXPECT_EQ(root->getNode(2)->getString(), "130");
  EXPECT_EQ(root->getNode(4)->getString(), "2000");
  const TSimpleXML* actions = root->getNode(5);
  // Only the used slots 0, 16 and 81 are written, although the table has 82.
  ASSERT_EQ(actions->getNodeCount(), 3U);
  EXPECT_EQ(actions->getNode(0)->getNode(0)->getString(), "0");
  EXPECT_EQ(actions->getNode(1)->getNode(0)->getString(), "16");
  const TSimpleXML* transfer = actions->getNode(2);
  EXPECT_EQ(transfer->getNode(0)->getString(), "81");
  EXPECT_EQ(transfer->getNode(1)->getString(), "10");
  EXPECT_EQ(transfer->getNode(2)->getString(), "-1");
  EXPECT_EQ(transfer->getNode(3)->getString(), "Send resources");
  EXPECT_EQ(transfer->getNode(4)->getString(), "0");
  EXPECT_EQ(transfer->getNode(5)->getString(), "bdd");
  const TSimpleXML* descriptions = transfer->getNode(7);
  ASSERT_EQ(descriptions->getNodeCount(), 3U);
  EXPECT_EQ(descriptions->getNode(2)->getString(), "lumber");
  // The same through one definition's interface.
  TSimpleXML* raw = nullptr;
  // 0x51 has no version condition and is the same in all split points, so it does not matter which
  // one find uses here.
  ASSERT_EQ(static_cast<TActionDetectorDef*>(list->find(0x51))->toXML(&raw), W3G_OK);
  const std::unique_ptr<TSimpleXML> single(raw);
  EXPECT_EQ(single->toString(), transfer->toString());
}

TEST_F(ActionDefinitions, MemoReceivesEverySplitPoint) {
  // The process id in the name keeps test runs that go on at the same time from writing to one
  // file.
  const fs::path file = fs::temp_directory_path() / ("tessa_actions_memo_" + std::to_string(getpid()) + ".txt");
  {
    // The inner scope closes the stream, so the text is on disk before the list opens the file.
    std::ofstream out(file, std::ios::binary);
    out << body(
        "0x10 - Order [ 2 bytes ] [APM+]\r\n- - - -\r\n 1 byte  - flags ('word' when version < 1.13)\r\n"
        "- - - -\r\n");
  }
  // Receives one line for each split point, holding its version as text. The line is copied into a
  // string, so the pointer is needed only during the call.
  struct Sink final : TALineSink {
    std::vector<std::string> lines;
    void W3G_CALL addLine(const char* line) override { lines.emplace_back(line); }
  } sink;
  TactionDetectorList list;
  EXPECT_EQ(static_cast<TActionDetectorListDef&>(list).parseW3g_actionsTextFile(file.string().c_str(), &sink), W3G_OK);
  EXPECT_EQ(sink.lines, (std::vector<std::string>{"129", "130", "2000"}));
  // The checks above are EXPECTs, which do not end the test, so the file is removed after a failed
  // one too.
  fs::remove(file);
}

// ---- the shipped definition file ----------------------------------------------------

class ShippedDefinitions : public ActionDefinitions {
 protected:
  void SetUp() override {
    ActionDefinitions::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
    // complete list.
    ASSERT_NO_THROW(list.parseFile(kShippedFile));
  }
  TactionDetectorList list;
};

TEST_F(ShippedDefinitions, EveryVersionSelectsWithoutSizeWarnings) {
  // The check for sizes runs when the selection changes. Moving up through the versions therefore
  // checks the layouts on the way, and a mismatch in one of them would leave a line in the log.
  for (std::int32_t v = 0; v <= 2100; v += 10) {
    list.selectVersion(v);
  }
  // The numbers with the offset are looked up as 300 to 1100 and must reach their layouts without
  // a warning as well.
  for (std::int32_t v = 100300; v <= 101100; v += 10) {
    list.selectVersion(v);
  }
  EXPECT_EQ(getLog(), "");
  EXPECT_LE(list.splitPoints().size(), 32U);
}

TEST_F(ShippedDefinitions, LayoutsTheEngineReadsByNumber) {
  struct Case {
    std::int32_t version;
    std::uint8_t number;
    std::uint8_t size;
    const char* format;
    std::int8_t apm;
  };
  // The sizes include the id byte and follow from the letters: "wddd" is 1 + 2 + 3 * 4 = 15, and
  // "wdddffd9ff" is 1 + 2 + 12 + 8 + 4 + 9 + 8 = 44. Formats with n or r have the size 255.
  const Case cases[] = {
      {260, 0x01, 1, "", -1},
      {260, 0x02, 1, "", -1},
      {260, 0x06, 255, "n", -1},
      {260, 0x10, 15, "wddd", 1},
      {260, 0x11, 23, "wdddff", 1},
      {260, 0x12, 31, "wdddffdd", 1},
      {260, 0x13, 39, "wdddffdddd", 1},
      {260, 0x14, 44, "wdddffd9ff", 1},
      {260, 0x16, 255, "bwrdd", 1},
      {260, 0x17, 255, "bwrdd", 1},
      {260, 0x18, 3, "bb", 1},
      {260, 0x19, 13, "ddd", 1},
      {260, 0x1A, 1, "", -1},
      {260, 0x1B, 10, "bdd", 0},
      {260, 0x1E, 6, "bd", 1},
      {260, 0x51, 10, "bdd", -1},
      {260, 0x60, 255, "ddn", -1},
      {260, 0x61, 1, "", 1},
      {260, 0x66, 1, "", 1},
      {260, 0x67, 1, "", 1},
      {260, 0x68, 13, "ffd", -1},
      {260, 0x6B, 255, "nnnd", -1},
      {260, 0x6C, 255, "nnnd", -1},
      {260, 0x6D, 255, "nnnd", -1},
      {260, 0x6E, 255, "nnn", -1},
      {260, 0x70, 255, "nnn", -1},
      {260, 0x71, 255, "nnn", -1},
      {260, 0x72, 255, "nnn", -1},
      {260, 0x73, 255, "nnn", -1},
      {10, 0x6B, 255, "nnnd", -1},
      {10, 0x73, 255, "nnn", -1},
      {260, 0x20, 1, "", -1},
      {260, 0x27, 6, "bbbbb", -1},
      {260, 0x2E, 5, "bbbb", -1},
      // 1.07 to 1.12: a byte of flags
      {120, 0x10, 14, "bddd", 1},
      {120, 0x14, 43, "bdddffd9ff", 1},
      {120, 0x19, 2, "b", 1},
      // 1.00 to 1.06: no object ids, 0x65 to 0x69 one lower
      {10, 0x10, 6, "bd", 1},
      {10, 0x11, 14, "bdff", 1},
      {10, 0x12, 22, "bdffdd", 1},
      {10, 0x13, 30, "bdffdddd", 1},
      {10, 0x14, 35, "bdffd9ff", 1},
      {10, 0x62, 9, "dd", -1},
      {10, 0x65, 1, "", 1},
      {10, 0x66, 1, "", 1},
      {10, 0x67, 13, "ffd", -1},
      {10, 0x68, 17, "dddd", -1},
      {10, 0x69, 17, "dddd", -1},
      // up to 1.13: the ids from 0x1A one lower
      {130, 0x19, 2, "b", 1},
      {130, 0x1A, 10, "bdd", 0},
      {130, 0x1B, 10, "bdd", 1},
      {130, 0x1C, 9, "dd", 1},
      {130, 0x1D, 6, "bd", 1},
      {140, 0x1A, 1, "", -1},
      // the patches from 1.30.2 on, looked up without their offset
      {100320, 0x7B, 17, "dddd", 0},
      {100320, 0x78, 255, "nnd", -1},
      {100360, 0x79, 255, "ddddn", 0},
      {100360, 0x7A, 21, "ddddd", 0},
      {100360, 0x76, 11, "bffb", -1},
      // 2.0.2 renumbered the actions from 0x77 on; 2.0.0 numbers as 1.36
      {101020, 0x77, 255, "nnd", -1},
      {101020, 0x78, 255, "ddddn", 0},
      {101020, 0x79, 21, "ddddd", 0},
      {101020, 0x7A, 17, "dddd", 0},
      {101000, 0x77, 13, "ddd", 0},
      {101000, 0x78, 255, "nnd", -1},
      {101000, 0x79, 255, "ddddn", 0},
      {101000, 0x7A, 21, "ddddd", 0},
      {101000, 0x7B, 17, "dddd", 0},
      // the NetEase platform's own actions
      {280, 0x92, 5, "d", -1},
      {280, 0x94, 5, "d", -1},
      {100300, 0x77, 13, "ddd", 0},
  };
  for (const Case& c : cases) {
    // The number is widened to int because a stream prints an 8-bit value as a character.
    SCOPED_TRACE(::testing::Message() << "version " << c.version << " id 0x" << std::hex << int{c.number});
    const TactionDetector* def = defAt(list, c.version, c.number);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->number, c.number);
    EXPECT_EQ(def->size, c.size);
    EXPECT_EQ(def->format, c.format);
    EXPECT_EQ(def->APM, c.apm);
  }
}

// Up to 1.06 the actions 0x66 to 0x6A were written one lower; each such
// definition stands for the action of today's number, and everything that
// interprets actions goes by that.
TEST_F(ShippedDefinitions, RenumberedActionsStandForTheActionOfTodaysNumber) {
  // Holds the byte found in the replay (number) and the action it stands for (kind). The two
  // differ only where an old version used another numbering.
  struct Case {
    std::int32_t version;
    std::uint8_t number;
    std::uint8_t kind;
  };
  // The pairs test both sides of each edge. 0x68 stands for 0x69 in version 60 and for itself in
  // version 70, and 0x1A stands for 0x1B up to 130 and for itself at 140.
  for (const Case c : {Case{10, 0x65, 0x66}, Case{60, 0x66, 0x67}, Case{60, 0x67, 0x68}, Case{60, 0x68, 0x69},
                       Case{60, 0x69, 0x6A}, Case{70, 0x68, 0x68}, Case{70, 0x69, 0x69}, Case{70, 0x6A, 0x6A},
                       Case{130, 0x1A, 0x1B}, Case{130, 0x1B, 0x1C}, Case{130, 0x1D, 0x1E}, Case{140, 0x1A, 0x1A},
                       Case{140, 0x1B, 0x1B}, Case{260, 0x16, 0x16}, Case{260, 0x6B, 0x6B}}) {
    SCOPED_TRACE(::testing::Message() << "version " << c.version << " id 0x" << std::hex << int{c.number});
    const TactionDetector* def = defAt(list, c.version, c.number);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->number, c.number);
    EXPECT_EQ(def->kind, c.kind);
    // A new split point starts from copies of definitions, so a copy that lost its kind would turn
    // the action back into what its byte says.
    EXPECT_EQ(def->copy()->kind, c.kind);
  }
}

// The game cache family, as map scripts send it: three texts, then a value
// for 0x6B to 0x6D, the stored unit up to the end of the block for 0x6E, and
// nothing for 0x70 to 0x73. The same in every version.
TEST_F(ShippedDefinitions, GameCacheActionsCutInEveryVersion) {
  // Builds the part that these actions share: the id and three texts, each closed by a zero byte.
  // The views do not contain that byte, so it is added after each of them.
  const auto texts = [](std::uint8_t id) {
    std::vector<std::uint8_t> bytes{id};
    for (const std::string_view part : {"dr.x", "Data", "Key1"}) {
      bytes.insert(bytes.end(), part.begin(), part.end());
      bytes.push_back(0);
    }
    return bytes;
  };
  // One more action behind the tested one. Where it stays in the rest, the cut ended at the right
  // byte.
  const std::vector<std::uint8_t> escape{0x61};
  struct Case {
    std::uint8_t id;
    std::vector<std::uint8_t> tail;  // after the texts, in the action
    bool toTheEnd;                   // the action takes the rest of the block
  };
  // The tail of 0x6E itself ends in 0x61, the id of the action that follows. It has to be taken as
  // data and must not end the action early.
  const Case cases[] = {
      {0x6B, {7, 0, 0, 0}, false},
      {0x6C, {0x00, 0x00, 0x80, 0x3F}, false},
      {0x6D, {1, 0, 0, 0}, false},
      {0x6E, {'h', 'f', 'o', 'o', 1, 0, 0, 0, 0x61}, true},
      {0x70, {}, false},
      {0x71, {}, false},
      {0x72, {}, false},
      {0x73, {}, false},
  };
  for (const std::int32_t version : {10, 60, 180, 260, 300, 100320, 101000}) {
    list.selectVersion(version);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "version " << version << " id 0x" << std::hex << int{c.id});
      std::vector<std::uint8_t> action = texts(c.id);
      action.insert(action.end(), c.tail.begin(), c.tail.end());
      std::vector<std::uint8_t> block = action;
      block.insert(block.end(), escape.begin(), escape.end());
      clearlog();
      std::span<const std::uint8_t> rest(block);
      const CutAction cut = cutAction(rest, 0, list);
      ASSERT_NE(cut.detector, nullptr);
      EXPECT_EQ(cut.detector->kind, c.id);
      // For 0x6E the cut is the whole block with the extra byte. For the others it is the action
      // alone, which leaves one byte in the rest.
      EXPECT_EQ(std::vector<std::uint8_t>(cut.bytes.begin(), cut.bytes.end()), c.toTheEnd ? block : action);
      EXPECT_EQ(rest.size(), c.toTheEnd ? 0U : 1U);
      EXPECT_EQ(getLog(), "");
    }
  }
}

TEST_F(ShippedDefinitions, IdsThatDoNotExistInAVersionAreUnknown) {
  struct Case {
    std::int32_t version;
    std::uint8_t number;
  };
  // Some of these are the old numbering seen from the other side. Version 10 writes its last
  // renumbered action as 0x69, so 0x6A is free, and 0x1E is free in 130 because 0x1D stands for
  // it.
  for (const Case& c : {Case{10, 0x6A}, Case{130, 0x1E}, Case{260, 0x65}, Case{260, 0x08}, Case{260, 0x15},
                        Case{260, 0x33}, Case{260, 0x6F}, Case{260, 0x74}, Case{260, 0x7C}, Case{260, 0xFF}}) {
    SCOPED_TRACE(::testing::Message() << "version " << c.version << " id 0x" << std::hex << int{c.number});
    EXPECT_EQ(defAt(list, c.version, c.number), nullptr);
  }
}

TEST_F(ShippedDefinitions, ReadingTheFileAgainChangesNothing) {
  const std::string first = list.toXmlTree()->toString();
  // The file goes into the same list again. Were the old content not replaced, the letters would
  // be added a second time and the XML would differ.
  list.parseFile(kShippedFile);
  EXPECT_EQ(list.toXmlTree()->toString(), first);
}

// ---- cutting actions ----------------------------------------------------------------

class CuttingActions : public ActionDefinitions {
 protected:
  void SetUp() override {
    ActionDefinitions::SetUp();
    list.place(2000, "*", -1, 1, "Pause", 0x01);
    list.place(2000, "*", 1, 4, "Four bytes", 0x0A);
    list.place(2000, "*", 1, 0, "No size", 0x0B);
    // All of these get the variable size. Only 0x78 and 0x79 receive letters below, so the others
    // with parameters must be cut by rules tied to their id.
    for (const int id : {0x06, 0x16, 0x17, 0x60, 0x6B, 0x70, 0x78, 0x79, 0x7C}) {
      list.place(2000, "*", 0, engine::kVariableSize, "Variable", static_cast<std::uint8_t>(id));
    }
    // 0x78 becomes "nnd", which can be followed letter by letter. 0x79 becomes "wrd", whose
    // repeated block has no length that the letters alone could give.
    list.addFormat(2000, "*", "a", 'n', 0x78);
    list.addFormat(2000, "*", "b", 'n', 0x78);
    list.addFormat(2000, "*", "c", 'd', 0x78);
    list.addFormat(2000, "*", "n", 'w', 0x79);
    list.addFormat(2000, "*", "r", 'r', 0x79);
    list.addFormat(2000, "*", "d", 'd', 0x79);
  }

  /// Cuts `bytes` whole; each action as spaced hex.
  std::vector<std::string> cutAll(const std::vector<std::uint8_t>& bytes, std::int32_t time = 65000) {
    std::span<const std::uint8_t> rest(bytes);
    std::vector<std::string> actions;
    // Ends because a call either takes bytes off the rest, drops the rest or throws. A dropped
    // rest appears as an empty text at the end of the result.
    while (!rest.empty()) {
      const CutAction action = cutAction(rest, time, list);
      std::string text;
      for (const std::uint8_t b : action.bytes) {
        char two[4];
        std::snprintf(two, sizeof two, "%02X ", b);
        text += two;
      }
      if (!text.empty()) {
        text.pop_back();
      }
      actions.push_back(text);
    }
    return actions;
  }

  TactionDetectorList list;
};

TEST_F(CuttingActions, PlayerBlockCutsIntoItsActions) {
  // The player block «03 05 00 | 01 0A 02 03 04»: player 3, five bytes.
  const std::vector<std::uint8_t> block = {0x03, 0x05, 0x00, 0x01, 0x0A, 0x02, 0x03, 0x04};
  // The length word is stored low byte first, so block[1] is 5 and block[2] is 0. The five bytes
  // start after the three of the block's head.
  const std::vector<std::uint8_t> actions(block.begin() + 3, block.begin() + 3 + block[1]);
  std::span<const std::uint8_t> rest(actions);
  // The call moves the start of rest past the action it returns. The returned bytes are a view
  // into the vector, which must outlive them.
  const CutAction first = cutAction(rest, 0, list);
  EXPECT_EQ(first.detector, list.find(0x01));
  ASSERT_EQ(first.bytes.size(), 1U);
  const CutAction second = cutAction(rest, 0, list);
  EXPECT_EQ(second.detector, list.find(0x0A));
  EXPECT_EQ(std::vector<std::uint8_t>(second.bytes.begin(), second.bytes.end()),
            (std::vector<std::uint8_t>{0x0A, 0x02, 0x03, 0x04}));
  EXPECT_TRUE(rest.empty());
  EXPECT_EQ(getLog(), "");
}

TEST_F(CuttingActions, VariableSizeActions) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> actions;
  };
  // The selection has the count 2 in its bytes 02 00, so 2 * 8 = 16 bytes follow the four of its
  // head. The trailing 01 in many cases is a separate action and shows that the cut stopped at the
  // right place.
  const Case cases[] = {
      {"save game: text", {0x06, 'a', 'b', 0x00, 0x01}, {"06 61 62 00", "01"}},
      {"selection: count word, 8 bytes each",
       {0x16, 0x01, 0x02, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0x01},
       {"16 01 02 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10", "01"}},
      {"group hotkey, no units", {0x17, 0x03, 0x00, 0x00, 0x01}, {"17 03 00 00", "01"}},
      {"trigger chat: 8 bytes, text",
       {0x60, 1, 2, 3, 4, 5, 6, 7, 8, 'h', 'i', 0x00},
       {"60 01 02 03 04 05 06 07 08 68 69 00"}},
      {"game cache: three texts, 4 bytes",
       {0x6B, 'f', 0x00, 'm', 0x00, 'k', 0x00, 1, 0, 0, 0, 0x01},
       {"6B 66 00 6D 00 6B 00 01 00 00 00", "01"}},
      {"0x70: three texts", {0x70, 0x00, 0x00, 'k', 0x00, 0x01}, {"70 00 00 6B 00", "01"}},
      {"other id: by its format", {0x78, 'a', 0x00, 0x00, 1, 2, 3, 4, 0x01}, {"78 61 00 00 01 02 03 04", "01"}},
      {"other id with a repeated block: the id alone", {0x79, 0x01, 0x02}, {"79", "01"}},
      {"other id without letters: the id alone", {0x7C, 0x01}, {"7C", "01"}},
  };
  // "02" above is not defined: it ends the block with a log line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearlog();
    std::vector<std::string> actions = cutAll(c.bytes);
    // In the case of 0x79 the bytes 01 and 02 remain. 01 is cut as an action of its own, and the
    // undefined 02 gives an empty entry, which is removed before the comparison.
    if (!actions.empty() && actions.back().empty()) {
      actions.pop_back();
    }
    EXPECT_EQ(actions, c.actions);
  }
}

TEST_F(CuttingActions, FixedSizeLongerThanTheRestGivesAShorterAction) {
  // 0x0A is declared with four bytes but only two are left. It comes back short, without an
  // exception or a log line, so callers who care must compare the length with the definition's
  // size.
  EXPECT_EQ(cutAll({0x0A, 0x02}), std::vector<std::string>{"0A 02"});
  EXPECT_EQ(getLog(), "");
}

TEST_F(CuttingActions, UnknownIdLogsAndDropsTheRest) {
  const std::vector<std::uint8_t> bytes = {0x01, 0x7F, 0x01, 0x01};
  std::span<const std::uint8_t> rest(bytes);
  (void)cutAction(rest, 65000, list);
  // The ids that follow are valid, but without the length of the unknown action its end cannot be
  // found, so the whole rest is given up.
  const CutAction unknown = cutAction(rest, 65000, list);
  EXPECT_TRUE(unknown.bytes.empty());
  EXPECT_EQ(unknown.detector, nullptr);
  EXPECT_TRUE(rest.empty());
  // Two lines come from one call, the second because the action has no bytes. The time 65000 ms is
  // shown as minutes and seconds, 01:05. The text is compared exactly, with no blank before "at".
  EXPECT_EQ(getLog(), "Action unknown: 0x7Fat 01:05\r\nAction of zero length found time 01:05\r\n");
}

TEST_F(CuttingActions, DefinitionOfSizeZeroLogsAndDropsTheRest) {
  const std::vector<std::uint8_t> bytes = {0x0B, 0x01, 0x01};
  std::span<const std::uint8_t> rest(bytes);
  const CutAction action = cutAction(rest, 3000, list);
  EXPECT_TRUE(action.bytes.empty());
  // The definition is returned even though nothing was cut. Callers have to test the bytes, not
  // the pointer, to see that the block is at its end.
  EXPECT_EQ(action.detector, list.find(0x0B));
  EXPECT_TRUE(rest.empty());
  EXPECT_EQ(getLog(), "Action of zero length found time 00:03\r\n");
  // A zero byte is the chat definition, of size 0 as well.
  clearlog();
  // The byte after the zero keeps this from counting as padding, so the zero is looked up as the
  // id of the chat definition and logged.
  const std::vector<std::uint8_t> zero = {0x00, 0x01};
  rest = zero;
  EXPECT_EQ(cutAction(rest, 0, list).detector, list.find(0));
  EXPECT_EQ(getLog(), "Action of zero length found time 00:00\r\n");
}

TEST_F(CuttingActions, ZeroBytesToTheEndAreQuietPadding) {
  for (const std::size_t zeros : {1U, 2U, 17U}) {
    SCOPED_TRACE(zeros);
    clearlog();
    const std::vector<std::uint8_t> bytes(zeros, 0x00);
    std::span<const std::uint8_t> rest(bytes);
    const CutAction cut = cutAction(rest, 1000, list);
    // Padding has a flag of its own and no definition, which sets it apart from an unknown id: the
    // bytes are empty in both cases, but nothing is logged here.
    EXPECT_TRUE(cut.padding);
    EXPECT_TRUE(cut.bytes.empty());
    EXPECT_EQ(cut.detector, nullptr);
    EXPECT_TRUE(rest.empty());
    EXPECT_EQ(getLog(), "");
  }
  // After an action: the action, then the padding.
  clearlog();
  const std::vector<std::uint8_t> bytes{0x70, 'f', 0x00, 'm', 0x00, 'k', 0x00, 0x00, 0x00, 0x00};
  std::span<const std::uint8_t> rest(bytes);
  // The action is the id and three texts of two bytes each, 7 in all. The zeros in it belong to
  // the texts, and only those where the next action would start are padding.
  EXPECT_EQ(cutAction(rest, 0, list).bytes.size(), 7U);
  EXPECT_TRUE(cutAction(rest, 0, list).padding);
  EXPECT_EQ(getLog(), "");
}

TEST_F(CuttingActions, RangeErrors) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  // A variable-size action has to find its own end, so missing bytes are an error here, where a
  // fixed size is just cut short. The fourth case announces two units, 16 bytes, but has only 8.
  // The empty case shows that callers must check for an empty rest before they call.
  const Case cases[] = {
      {"nothing to cut", {}},
      {"text without its zero byte", {0x06, 'a', 'b'}},
      {"selection header cut short", {0x16, 0x01, 0x02}},
      {"more units than bytes", {0x16, 0x01, 0x02, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"trigger chat shorter than its fixed part", {0x60, 1, 2, 3}},
      {"trigger chat text without its zero byte", {0x60, 1, 2, 3, 4, 5, 6, 7, 8, 'x'}},
      {"game cache without its value", {0x6B, 0x00, 0x00, 0x00, 1, 2}},
      {"0x70 with two texts", {0x70, 0x00, 0x00}},
      {"format cut short", {0x78, 'a', 0x00, 0x00, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::span<const std::uint8_t> rest(c.bytes);
    EXPECT_THROW((void)cutAction(rest, 0, list), ActionRangeError);
  }
}

TEST_F(CuttingActions, NegativeTimesAreShownWithTheirSign) {
  const std::vector<std::uint8_t> bytes = {0x7F};
  std::span<const std::uint8_t> rest(bytes);
  (void)cutAction(rest, -5000, list);
  // The sign stands once in front of the whole time, so -5000 ms reads -00:05.
  EXPECT_EQ(getLog(), "Action unknown: 0x7Fat -00:05\r\nAction of zero length found time -00:05\r\n");
}

// ---- the library reads its file at start --------------------------------------------

/// A private copy of the library beside its own "ini" folder; each copy
/// gets its own folder so that the loader never hands back an earlier one.
class LibraryCopy {
 public:
  LibraryCopy(std::string_view tag, const std::string& definitions)
      : dir_(fs::temp_directory_path() / ("tessa_actions_lib_" + std::string(tag) + "_" + std::to_string(getpid()))) {
    // Creates the copy's folder together with "ini" in one call, so that both files below have a
    // place to go.
    fs::create_directories(dir_ / "ini");
    fs::copy_file(std::string(TESSA_OUT_DIR) + "/libtessacore.so", dir_ / "libtessacore.so",
                  fs::copy_options::overwrite_existing);
    // The stream is a temporary and is closed at the end of this statement, so the definitions are
    // complete on disk before the library is loaded.
    std::ofstream(dir_ / "ini" / "w3g_actions.txt", std::ios::binary) << definitions;
    // RTLD_NOW resolves the symbols at once, so a missing one shows as a null handle here.
    // RTLD_LOCAL keeps the symbols of this copy from being used by libraries loaded later.
    handle_ = dlopen((dir_ / "libtessacore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  ~LibraryCopy() {
    // The handle is null when loading failed, but the folder must be removed in that case too.
    if (handle_ != nullptr) {
      dlclose(handle_);
    }
    std::error_code ec;
    // This overload reports errors through the code and not by an exception, which would end the
    // program if it left a destructor.
    fs::remove_all(dir_, ec);
  }
  // A second owner would close the same handle and delete the same folder again.
  LibraryCopy(const LibraryCopy&) = delete;
  LibraryCopy& operator=(const LibraryCopy&) = delete;

  [[nodiscard]] void* handle() const { return handle_; }
  // Fn is a function type, given by the callers as decltype of the declared function, so the
  // pointer matches the header's signature. It may be called only while this object lives, since
  // the destructor unloads the code.
  template <typename Fn>
  Fn* get(const char* name) const {
    return reinterpret_cast<Fn*>(dlsym(handle_, name));
  }

 private:
  fs::path dir_;
  void* handle_ = nullptr;
};

TEST(ActionDefinitionsLibrary, ShippedFileIsReadAtStart) {
  std::ifstream in(kShippedFile, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LibraryCopy library("shipped", text);
  // Loading errors are checked here and not in the constructor, because an ASSERT has to stand in
  // the test itself to stop it.
  ASSERT_NE(library.handle(), nullptr) << dlerror();
  auto* list = library.get<decltype(W3gGetActionDetectorList)>("W3gGetActionDetectorList")();
  ASSERT_NE(list, nullptr);
  // Selects the layout for 100320, looked up as 320. The 17 bytes read below are the id and four
  // dwords, as in the table of the shipped definitions.
  EXPECT_EQ(list->setVersion(100320), W3G_OK);
  TActionDetectorDef* def = nullptr;
  ASSERT_EQ(list->getCorrespondingActionDetector(0x7B, &def), W3G_OK);
  ASSERT_NE(def, nullptr);
  const char* size = nullptr;
  ASSERT_EQ(def->GetSize(&size), W3G_OK);
  EXPECT_STREQ(size, "17  ");
  // The error is about the replay file that cannot be opened, which shows that the library had
  // started. A library that did not start answers with another code.
  EXPECT_EQ(library.get<decltype(W3gLoadReplay)>("W3gLoadReplay")("/nonexistent/none.w3g", 0, 0), W3G_E_OPEN);
}

TEST(ActionDefinitionsLibrary, MalformedFileStopsTheLibraryWithALogLine) {
  LibraryCopy library("malformed", "2.0 Action ID's\n0x01 - Pause [ 1 byte ] [APM]\n- - - -\n");
  ASSERT_NE(library.handle(), nullptr) << dlerror();
  // The library loads although its definitions are bad, and the failure shows at the first call
  // that needs them.
  EXPECT_EQ(library.get<decltype(W3gLoadReplay)>("W3gLoadReplay")("/nonexistent/none.w3g", 0, 0), W3G_E_NOT_STARTED);
  const std::string log = library.get<decltype(W3gGetLog)>("W3gGetLog")();
  EXPECT_NE(log.find("tessacore could not start: "), std::string::npos) << log;
  EXPECT_NE(log.find("w3g_actions.txt line 3: APM marker \"APM\" is too short"), std::string::npos) << log;
  // Even a library that did not start returns a list, so a caller cannot use a null pointer to
  // find out that the start failed.
  EXPECT_NE(library.get<decltype(W3gGetActionDetectorList)>("W3gGetActionDetectorList")(), nullptr);
}

}  // namespace
}  // namespace tessa::test
