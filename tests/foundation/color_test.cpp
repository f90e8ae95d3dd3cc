/*
 * Pins the default colour table and the lookups built on top of it. One expected table of keys and
 * values is compared row by row with a freshly built list, and its length is the baseline size for
 * the tests that add keys. The list tests change only their own local copies, while the lookups by
 * display and the leaving colours read the shared global table and expect it to hold the defaults.
 * Leaving reasons are display texts as well, so that fixture also resets the language state around
 * its tests.
 */
#include "foundation/color.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "foundation/lang.h"

namespace tessa {
namespace {

// One expected row. Labels are not part of it; KeepsLabelsWithTheirBlanks checks those for
// selected rows.
struct KeyColor {
  const char* key;
  // Red sits in the lowest byte: sbPlayer1, labelled Red, is 0x0000FF, and sbPlayer2, labelled
  // Blue, is 0xFF622D. The two rows with 0x08000008 use more than 24 bits, so the value must not
  // be cut to three bytes.
  std::uint32_t color;
};

// The default table in its fixed order.
constexpr KeyColor kDefaults[] = {
    {"sbPlayer1", 0x0000FF},
    {"sbPlayer2", 0xFF622D},
    {"sbPlayer3", 0x86DD04},
    {"sbPlayer4", 0xC6008A},
    {"sbPlayer5", 0x00FFFF},
    {"sbPlayer6", 0x0080FF},
    {"sbPlayer7", 0x00FB00},
    {"sbPlayer8", 0xC878F8},
    {"sbPlayer9", 0xB9BBB9},
    {"sbPlayer10", 0xE8BC78},
    {"sbPlayer11", 0x006C00},
    {"sbPlayer12", 0x5252A3},
    {"sbPlayerDisc", 0x96B0E9},
    {"sbPlayerDiscEnd", 0xDAE3F8},
    {"sbPlayerLeave", 0xC0C0C0},
    {"sbPlayerLeaveEnd", 0xFFFFFF},
    {"sbPlayerAFKRed", 0x2A00FF},
    {"sbPlayerAFKOrange", 0x4A8AFF},
    {"sbEventsPing", 0x8CFFC9},
    {"sbEventsGeneral", 0xD5F7FD},
    {"sbEventsTrigger", 0xFBFBEC},
    {"sbEventsAFKOrange", 0x4A8AFF},
    {"sbEventsDisc", 0x96B0E9},
    {"sbEventsLeave", 0xC0C0C0},
    {"sbEventsAFKRed", 0x2A00FF},
    {"sbLogAPMPositive", 0x6D2E28},
    {"sbLogPing", 0x569E7B},
    {"sbLogAPMNull", 0x3B4742},
    {"sbLogAPMMinus", 0x1E3F6D},
    {"sbLogTiming", 0x000000},
    {"sbEventsLeaveEnd", 0xFFFFFF},
    {"sbEventsDiscEnd", 0xDAE3F8},
    {"sbLogAll", 0x000000},
    {"sbLogAllies", 0x808080},
    {"sbLogDisc", 0x0000FF},
    {"sbLogDiscEnd", 0x6A8EE3},
    {"sbLogLeave", 0x000000},
    {"sbLogLeaveEnd", 0xBCBCBC},
    {"sbLogAFKRed", 0x2A00FF},
    {"sbLogAFKOrange", 0x4A8AFF},
    {"sbLogPlayer1", 0x0000F8},
    {"sbLogPlayer2", 0xF84000},
    {"sbLogPlayer3", 0xB8E420},
    {"sbLogPlayer4", 0xFB00A9},
    {"sbLogPlayer5", 0x00A2B5},
    {"sbLogPlayer6", 0x4A8AFF},
    {"sbLogPlayer7", 0x00BC20},
    {"sbLogPlayer8", 0xC878F8},
    {"sbLogPlayer9", 0x909490},
    {"sbLogPlayer10", 0xE8BC78},
    {"sbLogPlayer11", 0x406010},
    {"sbLogPlayer12", 0x003084},
    {"sbPlayer13", 0x08000008},
    {"sbLogPlayer13", 0x000000},
    {"sbEventsTiming", 0x08000008},
    {"sbEventsItemSelling", 0xB7FB9F},
    {"sbEventsItemAttacking", 0x8F8DE2},
    {"sbEventsItemTransfer", 0xFAEC6B},
};

// Order is part of the contract, because rows are also read by index through at(). Moving a key
// inside the default list fails here even if its colour stays right.
TEST(DefaultColorListTest, HoldsEveryKeyInOrderWithItsColour) {
  const TColorList list = makeDefaultColorList();
  // Must be an ASSERT: with a longer list, the loop below would index past the end of kDefaults.
  ASSERT_EQ(list.size(), std::size(kDefaults));
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list.at(i).name, kDefaults[i].key) << "row " << i + 1;
    EXPECT_EQ(list.at(i).color, kDefaults[i].color) << kDefaults[i].key;
  }
}

// The padding inside and after a label belongs to its text, so trimming or collapsing blanks fails
// here. Rows 56 to 58 carry the same label that setColor gives to a key it adds itself.
TEST(DefaultColorListTest, KeepsLabelsWithTheirBlanks) {
  struct Case {
    // Row 58 is the last one and sits at index 57.
    std::size_t row;  // 1-based
    const char* label;
  };
  const Case cases[] = {
      {1, "(1);              Red"},
      {3, "(3);               teal"},
      {8, "(8);             pink "},
      {10, "(10);   light-blue"},
      {13, "Disc      "},
      {22, "AFK2              "},
      {30, "60:00:30"},
      {32, "Disc End "},
      {33, "All    "},
      {50, "(10);    light-blue"},
      {53, "        Observers"},
      {55, "Font color"},
      {56, "Color auto added by setColor"},
      {57, "Color auto added by setColor"},
      {58, "Color auto added by setColor"},
  };
  const TColorList list = makeDefaultColorList();
  for (const Case& c : cases) {
    EXPECT_EQ(list.at(c.row - 1).desc, c.label) << "row " << c.row;
  }
}

// Reads the shared table, not a local copy. Code in the same test process that adds a key to it or
// recolours one of these two keys would break these checks.
TEST(DefaultColorListTest, GlobalTableStartsWithTheDefaults) {
  EXPECT_EQ(colorList().size(), std::size(kDefaults));
  EXPECT_EQ(getColor("sbPlayer1"), 0x0000FFU);
  EXPECT_EQ(getColor("sbEventsTiming"), 0x08000008U);
}

// ---- TColorList ------------------------------------------------------------------------

TEST(ColorListTest, UnknownKeyGivesZero) {
  const TColorList list = makeDefaultColorList();
  // Zero alone does not prove that a key is missing, since sbLogTiming is stored as 0x000000 too.
  // indexOf tells the two apart by returning npos.
  EXPECT_EQ(list.getColor("sbNoSuchKey"), 0U);
  EXPECT_EQ(list.getColor(""), 0U);
  EXPECT_EQ(list.indexOf("sbNoSuchKey"), TColorList::npos);
}

TEST(ColorListTest, SetColorAddsAnUndeclaredKeyWithTheAutoLabel) {
  TColorList list = makeDefaultColorList();
  list.setColor("sbCustom", 0x123456);
  ASSERT_EQ(list.size(), std::size(kDefaults) + 1);
  // A new key goes to the end, so the indices of the 58 default rows do not move.
  const TColorContainer& added = list.at(list.size() - 1);
  EXPECT_EQ(added.name, "sbCustom");
  EXPECT_EQ(added.desc, "Color auto added by setColor");
  EXPECT_EQ(added.color, 0x123456U);
  EXPECT_EQ(list.getColor("sbCustom"), 0x123456U);
}

TEST(ColorListTest, KeysIgnoreLetterCaseAndKeepTheirFirstSpelling) {
  TColorList list = makeDefaultColorList();
  EXPECT_EQ(list.getColor("SBPLAYER1"), 0x0000FFU);
  EXPECT_EQ(list.getColor("sbplayer1"), 0x0000FFU);
  // Finds row 0 despite the other spelling and replaces its colour only. The name, the label and
  // the size stay as they were, as the next lines check.
  list.setColor("SBPLAYER1", 0xABCDEF);
  EXPECT_EQ(list.size(), std::size(kDefaults));
  EXPECT_EQ(list.at(0).name, "sbPlayer1");
  EXPECT_EQ(list.at(0).desc, "(1);              Red");
  EXPECT_EQ(list.getColor("sbPlayer1"), 0xABCDEFU);
}

TEST(ColorListTest, DeclareColorReturnsTheExistingIndexUnchanged) {
  TColorList list = makeDefaultColorList();
  // The key already exists at index 1, so the label passed here is dropped and the stored colour
  // is kept. Declaring twice is therefore harmless to a colour set earlier.
  EXPECT_EQ(list.declareColor("sbPlayer2", "other label"), 1U);
  EXPECT_EQ(list.at(1).desc, "(2);              Blue");
  EXPECT_EQ(list.at(1).color, 0xFF622DU);

  const std::size_t index = list.declareColor("sbNew", "New");
  // The index of a new key equals the old size, here 58. Its colour is 0 because declaring gives a
  // label but no colour.
  EXPECT_EQ(index, std::size(kDefaults));
  EXPECT_EQ(list.at(index).color, 0U);
  EXPECT_EQ(list.at(index).desc, "New");
}

TEST(ColorListTest, BlanksInKeysCount) {
  TColorList list;
  list.setColor("key", 1);
  list.setColor("key ", 2);
  EXPECT_EQ(list.size(), 2U);
  EXPECT_EQ(list.getColor("key"), 1U);
  // Folding turns "KEY " into "key ", which still ends in a blank, so it finds the second entry
  // and not the first.
  EXPECT_EQ(list.getColor("KEY "), 2U);
}

// ---- lookups by display -------------------------------------------------------------------

TEST(ColorLookupTest, PrepRequestNamesTheDisplay) {
  // The result is the first half of a table key: prepRequest(2) followed by "Disc" gives
  // sbEventsDisc. Numbers outside 1 to 3 fall back to the bare "sb".
  EXPECT_EQ(prepRequest(1), "sbLog");
  EXPECT_EQ(prepRequest(2), "sbEvents");
  EXPECT_EQ(prepRequest(3), "sbPlayer");
  EXPECT_EQ(prepRequest(0), "sb");
  EXPECT_EQ(prepRequest(4), "sb");
  EXPECT_EQ(prepRequest(-1), "sb");
}

// Slot colours count from 0 and the table keys from 1, so slot colour 11 on display 1 reads
// sbLogPlayer12.
TEST(ColorLookupTest, PlayerColourBySlotColour) {
  struct Case {
    std::int32_t asIt;
    std::uint8_t playerColour;
    // Zero stands for a stored black in the sbLogPlayer13 row, but for a key that does not exist
    // in the last two rows.
    std::uint32_t expected;
  };
  const Case cases[] = {
      {1, 0, 0x0000F8},                        // sbLogPlayer1
      {3, 0, 0x0000FF},                        // sbPlayer1
      {2, 0, 0x0000FF},                        // every other display uses the player list's
      {0, 0, 0x0000FF},    {1, 11, 0x003084},  // sbLogPlayer12
      {3, 12, 0x08000008},                     // sbPlayer13, observers
      {1, 12, 0x000000},                       // sbLogPlayer13
      {3, 13, 0},                              // sbPlayer14 does not exist
      {1, 255, 0},                             // 255 + 1 wraps to 0: sbLogPlayer0
  };
  for (const Case& c : cases) {
    // The int{} in the message matters: a uint8_t would be streamed as a character, not as a
    // number.
    EXPECT_EQ(w3gGetColor(c.asIt, c.playerColour), c.expected)
        << "asIt " << c.asIt << " colour " << int{c.playerColour};
  }
}

// The same name can exist for one display and not for another: ItemSelling has an sbEvents key but
// no sbLog key, so display 1 gives 0.
TEST(ColorLookupTest, ColourByDisplayAndName) {
  EXPECT_EQ(w3gGetColor(2, "ItemSelling"), 0xB7FB9FU);
  EXPECT_EQ(w3gGetColor(2, "ItemAttacking"), 0x8F8DE2U);
  EXPECT_EQ(w3gGetColor(1, "APMPositive"), 0x6D2E28U);
  EXPECT_EQ(w3gGetColor(3, "Disc"), 0x96B0E9U);
  EXPECT_EQ(w3gGetColor(1, "ItemSelling"), 0U);
  EXPECT_EQ(w3gGetColor(0, "Disc"), 0U);            // "sbDisc"
  EXPECT_EQ(w3gGetColor(0, "Player1"), 0x0000FFU);  // "sb" + a full name
}

TEST(ColorLookupTest, HtmlColourNames) {
  const char* const names[] = {"red",  "blue", "teal",      "purple",    "yellow", "orange", "green",
                               "pink", "gray", "lightblue", "darkgreen", "brown",  "black"};
  // The position in the array is the colour number, 0 to 12, so the order of the names is part of
  // what is checked.
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(std::size(names)); ++i) {
    EXPECT_EQ(w3gGetHtmlColor(i), names[i]) << i;
  }
  for (const std::int32_t other : {13, 24, -1, std::numeric_limits<std::int32_t>::min()}) {
    EXPECT_EQ(w3gGetHtmlColor(other), "black") << other;
  }
}

// ---- leaving colour ---------------------------------------------------------------------------

class LeavingColorTest : public ::testing::Test {
 protected:
  // Reasons come from the display texts, so a translation left over from another test would change
  // the expected strings.
  void SetUp() override { resetLanguageForTesting(); }
  // Drops the translations installed by ReasonsAreDisplayTexts, so that later tests see the plain
  // texts.
  void TearDown() override { resetLanguageForTesting(); }
};

TEST_F(LeavingColorTest, FollowsTheResultAndWhenThePlayerLeft) {
  // Ten minutes in milliseconds. The last minute starts at 540'000, which still counts as near the
  // end, while 539'999 does not.
  constexpr std::int32_t kLength = 600'000;
  struct Case {
    std::uint32_t result;
    std::int32_t leftAt;
    const char* reason;
    const char* leavingColor;  // "unchanged" when it must be kept
    const char* keySuffix;
  };
  // Results 1 and 7 depend on the leaving time, and result 7 also changes its wording once the
  // game is over. In the other rows the reason is "Finished" with the code in at least two hex
  // digits: 0 gives 0x00 and 0x1FF stays 0x1FF. Results 8 and 11 set black, whereas 0, 0x0C and
  // 0x1FF leave the caller's colour name alone but still return the LeaveEnd colour.
  const Case cases[] = {
      {1, kLength + 1, "Finished (Disc)", "black", "LeaveEnd"},
      {1, kLength - 30'000, "Disconnected", "gray", "DiscEnd"},  // 30 s before the end
      {1, kLength, "Disconnected", "gray", "DiscEnd"},           // at the end is not after it
      {1, kLength - 60'000, "Disconnected", "gray", "DiscEnd"},  // still within the last minute
      {1, kLength - 60'001, "Disconnected", "red", "Disc"},
      {1, 0, "Disconnected", "red", "Disc"},
      {7, kLength + 1, "Finished", "black", "LeaveEnd"},
      {7, kLength - 30'000, "Left the game", "black", "LeaveEnd"},
      {7, kLength - 60'001, "Left the game", "red", "Leave"},
      {8, 0, "Finished (0x08)", "black", "LeaveEnd"},
      {11, kLength + 5, "Finished (0x0B)", "black", "LeaveEnd"},
      {0x0C, 0, "Finished (0x0C)", "unchanged", "LeaveEnd"},
      {0, kLength - 30'000, "Finished (0x00)", "unchanged", "LeaveEnd"},
      {0x1FF, 0, "Finished (0x1FF)", "unchanged", "LeaveEnd"},
  };
  for (const std::int32_t asIt : {1, 2, 3}) {
    for (const Case& c : cases) {
      // The flag must make no difference, so both values are held to the same expectations.
      for (const bool didFF : {false, true}) {
        // Both outputs start with marker texts. They show that the colour name may be left
        // untouched, while the reason is overwritten in all rows.
        std::string leavingColor = "unchanged";
        std::string reason = "stale reason";
        const std::uint32_t color = W3GetLeavingColor(c.result, c.leftAt, kLength, didFF, asIt, leavingColor, reason);
        SCOPED_TRACE(::testing::Message() << "result " << c.result << " left at " << c.leftAt << " asIt " << asIt);
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(leavingColor, c.leavingColor);
        // Builds the expected key the way the table spells it: display 1 with DiscEnd reads
        // sbLogDiscEnd. The literal colours are pinned in ReturnsTheDisplaysOwnColours.
        EXPECT_EQ(color, getColor(prepRequest(asIt) + c.keySuffix));
      }
    }
  }
}

// Uses literal colours, so a wrong prefix from prepRequest cannot cancel itself out as it could in
// the test above. Leaving at 570'000 is 30 s before the end, hence the DiscEnd key.
TEST_F(LeavingColorTest, ReturnsTheDisplaysOwnColours) {
  std::string leavingColor;
  std::string reason;
  EXPECT_EQ(W3GetLeavingColor(1, 570'000, 600'000, false, 1, leavingColor, reason), 0x6A8EE3U);  // sbLogDiscEnd
  EXPECT_EQ(W3GetLeavingColor(1, 0, 600'000, false, 2, leavingColor, reason), 0x96B0E9U);        // sbEventsDisc
  EXPECT_EQ(W3GetLeavingColor(7, 0, 600'000, false, 3, leavingColor, reason), 0xC0C0C0U);        // sbPlayerLeave
  EXPECT_EQ(W3GetLeavingColor(12, 0, 600'000, false, 1, leavingColor, reason), 0xBCBCBCU);       // sbLogLeaveEnd
  EXPECT_EQ(W3GetLeavingColor(12, 0, 600'000, false, 0, leavingColor, reason), 0U);              // "sbLeaveEnd"
}

TEST_F(LeavingColorTest, ExtremeTimesDoNotOverflow) {
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  std::string leavingColor;
  std::string reason;
  (void)W3GetLeavingColor(1, kMin, kMax, false, 1, leavingColor, reason);
  // The length minus the leaving time is 4294967295 here. Wrapped to 32 bits it would be -1 and
  // look like leaving after the end, which gives black.
  EXPECT_EQ(leavingColor, "red");
  (void)W3GetLeavingColor(1, kMax, kMin, false, 1, leavingColor, reason);
  // The reverse case: the difference is -4294967295, which would wrap to 1 and look like leaving
  // just before the end.
  EXPECT_EQ(reason, "Finished (Disc)");
}

TEST_F(LeavingColorTest, ReasonsAreDisplayTexts) {
  setResString("Disconnected", "Deconnecte");
  setResString("finished", "Fini");  // keys ignore letter case
  std::string leavingColor;
  std::string reason;
  (void)W3GetLeavingColor(1, 0, 600'000, false, 1, leavingColor, reason);
  EXPECT_EQ(reason, "Deconnecte");
  (void)W3GetLeavingColor(9, 0, 600'000, false, 1, leavingColor, reason);
  // Only the word is translated; the code in brackets is added after the lookup.
  EXPECT_EQ(reason, "Fini (0x09)");
}

}  // namespace
}  // namespace tessa
