// Action decoding: cutting a player's action bytes into actions, reading
// single parameters, the text form and log line of an action, and at replay
// level the APM counting, the idle reports and the acting players per slot.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/actions/w3g_action.h"
#include "engine/actions/w3g_action_detectors.h"
#include "engine/interface/w3g_library_objects.h"
#include "engine/knowledge/w3g_knowledge.h"
#include "engine/replay/w3g_model.h"
#include "engine/replay/w3g_replay.h"
#include "foundation/log.h"
#include "support/definitions.h"
#include "support/replay_builder.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
using tessa::engine::ActionRangeError;
using tessa::engine::cutAction;
using tessa::engine::CutAction;
using tessa::engine::kVariableSize;
using tessa::engine::ReplayOptions;
using tessa::engine::TAction;
using tessa::engine::kb::TActionResult;
using tessa::engine::kb::TItemDetector;
using tessa::engine::kb::TItemDetectorList;
using tessa::engine::TactionDetector;
using tessa::engine::TactionDetectorList;
using tessa::engine::TPlayer;
using tessa::engine::TplayerList;
using tessa::engine::TReplay;
using tessa::engine::TSwearingList;
using tessa::test::ActionBlock;
using tessa::test::Bytes;
using tessa::test::ReplayBuilder;

constexpr std::uint8_t kAlice = 1;
constexpr std::uint8_t kBob = 2;
const Bytes kEscape{0x61};       // one byte, counts
const Bytes kPreSubgroup{0x1A};  // one byte, never counts in the shipped file
const Bytes kUnknown{0x40};      // no definition in the shipped file

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

Bytes floatBytes(float value) {
  const auto raw = std::bit_cast<std::uint32_t>(value);
  return {0x50, static_cast<std::uint8_t>(raw), static_cast<std::uint8_t>(raw >> 8),
          static_cast<std::uint8_t>(raw >> 16), static_cast<std::uint8_t>(raw >> 24)};
}

Bytes select(std::uint8_t mode, std::uint32_t objectA) {
  const std::array<std::array<std::uint32_t, 2>, 1> units{{{objectA, 0x00001234}}};
  return tessa::test::selectAction(mode, units);
}

Bytes subgroup() {
  Bytes out(13, 0x00);
  out[0] = 0x19;
  return out;
}

Bytes selectionAsScriptSeesIt() {
  Bytes out(10, 0x00);
  out[0] = 0x1B;
  out[1] = 0x01;
  return out;
}

// 0x01 of one byte and 0x0A of four (a byte and a word), both counted; 0x1A
// counted as well, so that its exemption from idle reports shows.
TactionDetectorList& tinyDefinitions() {
  static TactionDetectorList list;
  static const bool read = [] {
    list.parseText(
        "2.0 Action ID's\n"
        "0x01 - One byte                 [ 1 byte ] [APM+]\n"
        "- - - -\n"
        "- - - -\n"
        "0x0A - Four bytes               [ 4 bytes ] [APM+]\n"
        "- - - -\n"
        " 1 byte  - first\n"
        " 1 word  - second\n"
        "- - - -\n"
        "0x1A - Before a subgroup change [ 1 byte ] [APM+]\n"
        "- - - -\n"
        "- - - -\n"
        "3.0 AbilityFlags\n");
    list.selectVersion(260);
    return true;
  }();
  (void)read;
  return list;
}

// ---- cutting ----------------------------------------------------------------------

class ActionCutting : public ::testing::Test {
 protected:
  void SetUp() override { tessa::clearlog(); }
  void TearDown() override { tessa::clearlog(); }
};

TEST_F(ActionCutting, FixedSizesSplitABlockIntoActions) {
  const Bytes block{0x01, 0x0A, 0x02, 0x03, 0x04};
  std::span<const std::uint8_t> rest(block);
  const CutAction first = cutAction(rest, 0, tinyDefinitions());
  ASSERT_NE(first.detector, nullptr);
  EXPECT_EQ(first.detector->number, 0x01);
  EXPECT_EQ(Bytes(first.bytes.begin(), first.bytes.end()), (Bytes{0x01}));
  const CutAction second = cutAction(rest, 0, tinyDefinitions());
  ASSERT_NE(second.detector, nullptr);
  EXPECT_EQ(second.detector->number, 0x0A);
  EXPECT_EQ(Bytes(second.bytes.begin(), second.bytes.end()), (Bytes{0x0A, 0x02, 0x03, 0x04}));
  EXPECT_TRUE(rest.empty());
}

TEST_F(ActionCutting, AFixedSizeBeyondTheBlockGivesAShorterAction) {
  const Bytes block{0x0A, 0x02};
  std::span<const std::uint8_t> rest(block);
  const CutAction cut = cutAction(rest, 0, tinyDefinitions());
  EXPECT_EQ(cut.bytes.size(), 2u);
  EXPECT_TRUE(rest.empty());
}

TEST_F(ActionCutting, AnUnknownIdIsLoggedAndDropsTheRestOfTheBlock) {
  const Bytes block{0x01, 0x77, 0x01, 0x01};
  std::span<const std::uint8_t> rest(block);
  (void)cutAction(rest, 65'000, tinyDefinitions());
  ASSERT_EQ(rest.size(), 3u);
  const CutAction unknown = cutAction(rest, 65'000, tinyDefinitions());
  EXPECT_EQ(unknown.detector, nullptr);
  EXPECT_TRUE(unknown.bytes.empty());
  EXPECT_TRUE(rest.empty());
  const std::string log = tessa::getLog();
  EXPECT_NE(log.find("Action unknown: 0x77at 01:05"), std::string::npos) << log;
  EXPECT_NE(log.find("Action of zero length found time 01:05"), std::string::npos) << log;
}

TEST_F(ActionCutting, EmptyBytesAreARangeError) {
  std::span<const std::uint8_t> rest;
  EXPECT_THROW((void)cutAction(rest, 0, tinyDefinitions()), ActionRangeError);
}

TEST_F(ActionCutting, AnActionMadeFromBytesLogsNoZeroSizeWarning) {
  const auto action = TAction::createAction(1000, "\x61", nullptr);
  EXPECT_EQ(action->actionDef(), "\x61");
  EXPECT_EQ(tessa::getLog().find("Zero sized"), std::string::npos);
  const auto empty = TAction::createAction(3'723'000, "", nullptr);
  EXPECT_NE(tessa::getLog().find("WARNING: Zero sized action found... at 01:02:03"), std::string::npos)
      << tessa::getLog();
}

// ---- parameters -------------------------------------------------------------------

struct ParameterCase {
  const char* name;
  const char* format;
  Bytes bytes;  // id byte first
  std::int32_t pos;
  bool asItemID;
  std::string expected;
};

class ActionParameters : public ::testing::TestWithParam<ParameterCase> {
 protected:
  void SetUp() override { tessa::clearlog(); }
  void TearDown() override { tessa::clearlog(); }
};

// A definition that is not a real action number, with the case's format.
struct Probe {
  explicit Probe(const char* format, const Bytes& bytes)
      : definition(0x50, 1, kVariableSize, "Probe"), action(TAction::createAction(0, text(bytes), nullptr)) {
    definition.format = format;
    action->actionDetector = &definition;
  }
  TactionDetector definition;
  std::unique_ptr<TAction> action;
};

TEST_P(ActionParameters, ReadsTheTextOfOneParameter) {
  const ParameterCase& c = GetParam();
  const Probe probe(c.format, c.bytes);
  EXPECT_EQ(probe.action->getParameter(c.pos, c.asItemID), c.expected);
}

// A selection of two units: mode, unit count, then two ids per unit.
const Bytes kTwoUnits{0x16, 0x02, 0x02, 0x00, 0x11, 0x11, 0x00, 0x00, 0x22, 0x22,
                      0x00, 0x00, 0x33, 0x33, 0x00, 0x00, 0x44, 0x44, 0x00, 0x00};

INSTANTIATE_TEST_SUITE_P(
    Letters, ActionParameters,
    ::testing::Values(
        ParameterCase{"Byte", "b", {0x50, 0xAB}, 1, false, "$AB"},
        ParameterCase{"WordInStoredOrder", "w", {0x50, 0x34, 0x12}, 1, false, "$3412"},
        ParameterCase{"ByteAfterAWord", "wb", {0x50, 0x34, 0x12, 0x7F}, 2, false, "$7F"},
        ParameterCase{"FloatOne", "f", floatBytes(1.0f), 1, false, "1    "},
        ParameterCase{"FloatRoundsUp", "f", floatBytes(2.6f), 1, false, "3    "},
        ParameterCase{"FloatRoundsDown", "f", floatBytes(2.4f), 1, false, "2    "},
        ParameterCase{"NegativeFloat", "f", floatBytes(-3.7f), 1, false, "-4   "},
        ParameterCase{"WideFloatIsNotCut", "f", floatBytes(123456.0f), 1, false, "123456"},
        ParameterCase{"NaNReadsZero", "f", floatBytes(std::numeric_limits<float>::quiet_NaN()), 1, false, "0    "},
        ParameterCase{"MinusInfinityReadsTheSmallestSingle", "f", floatBytes(-std::numeric_limits<float>::infinity()),
                      1, false, "0    "},
        ParameterCase{"FloatAfterFloat", "ff",
                      [] {
                        Bytes b = floatBytes(5.0f);
                        const Bytes second = floatBytes(-12.0f);
                        b.insert(b.end(), second.begin() + 1, second.end());
                        return b;
                      }(),
                      2, false, "-12  "},
        ParameterCase{"Text", "nb", {0x50, 'a', 'b', 0x00, 0x7F}, 1, false, "ab"},
        ParameterCase{"ByteAfterText", "nb", {0x50, 'a', 'b', 0x00, 0x7F}, 2, false, "$7F"},
        ParameterCase{"EmptyText", "nb", {0x50, 0x00, 0x7F}, 1, false, ""},
        ParameterCase{"TextWithoutTerminator", "n", {0x50, 'a', 'b'}, 1, false, "ab"},
        ParameterCase{"ByteAfterDigitRun", "3b", {0x50, 0x01, 0x02, 0x03, 0x7F}, 2, false, "$7F"},
        ParameterCase{"DigitGivesTheWholeAction",
                      "3b",
                      {0x50, 0x01, 0x02, 0x03, 0x7F},
                      1,
                      false,
                      text({0x50, 0x01, 0x02, 0x03, 0x7F})},
        ParameterCase{"RepeatMarkGivesTheWholeAction", "brb", {0x50, 0x01, 0x02}, 2, false, text({0x50, 0x01, 0x02})},
        ParameterCase{"UnknownLetterGivesTheWholeAction", "x", {0x50, 0x01}, 1, false, text({0x50, 0x01})},
        ParameterCase{"BeyondTheFormatGivesTheWholeAction", "b", {0x50, 0x01}, 2, false, text({0x50, 0x01})},
        ParameterCase{"SelectionMode", "bwrdd", kTwoUnits, 1, false, "$02"},
        ParameterCase{"SelectionCount", "bwrdd", kTwoUnits, 2, false, "$0200"},
        ParameterCase{"FirstIdOfFirstUnit", "bwrdd", kTwoUnits, 4, true, "0x00001111"},
        ParameterCase{"SecondIdOfFirstUnit", "bwrdd", kTwoUnits, 5, true, "0x00002222"},
        ParameterCase{"FirstIdOfSecondUnit", "bwrdd", kTwoUnits, 6, true, "0x00003333"},
        ParameterCase{"SecondIdOfSecondUnit", "bwrdd", kTwoUnits, 7, true, "0x00004444"},
        ParameterCase{
            "BlockOfByteAndWordFirst", "brbw", {0x50, 0x01, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}, 3, false, "$0A"},
        ParameterCase{
            "BlockOfByteAndWordSecond", "brbw", {0x50, 0x01, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}, 4, false, "$0B0C"},
        ParameterCase{"BlockRepeatsByte", "brbw", {0x50, 0x01, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}, 5, false, "$0D"},
        ParameterCase{"BlockRepeatsWord", "brbw", {0x50, 0x01, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}, 6, false, "$0E0F"},
        ParameterCase{"NumericItemId", "d", {0x50, 0x6B, 0x62, 0x00, 0x00}, 1, true, "0x0000626B"},
        ParameterCase{"NumericIdWithoutItemIdReadsHex", "d", {0x50, 0x6B, 0x62, 0x00, 0x00}, 1, false, "0x0000626B"},
        ParameterCase{"ObjectCodeAsItemId", "d", {0x50, 'o', 'o', 'f', 'h'}, 1, true, "hfoo"},
        ParameterCase{"ObjectCode", "d", {0x50, 'o', 'o', 'f', 'h'}, 1, false, "hfoo"},
        ParameterCase{"Ground", "d", {0x50, 0xFF, 0xFF, 0xFF, 0xFF}, 1, false, "[Ground]"},
        ParameterCase{
            "GroundAsItemIdStaysBytes", "d", {0x50, 0xFF, 0xFF, 0xFF, 0xFF}, 1, true, text({0xFF, 0xFF, 0xFF, 0xFF})},
        ParameterCase{
            "OrderIdAsItemIdStaysBytes", "d", {0x50, 0x03, 0x00, 0x0D, 0x00}, 1, true, text({0x00, 0x0D, 0x00, 0x03})},
        ParameterCase{"OrderIdReadsHex", "d", {0x50, 0x03, 0x00, 0x0D, 0x00}, 1, false, "0x000D0003"},
        // The end of the action cuts the dword short: missing bytes read as 0.
        ParameterCase{"DwordCutShort", "d", {0x50, 0x41, 0x42}, 1, false, "0x00004241"},
        ParameterCase{"DwordCutShortAsItemId", "d", {0x50, 0x41, 0x42}, 1, true, "0x00004241"}),
    [](const ::testing::TestParamInfo<ParameterCase>& p) { return std::string(p.param.name); });

// Dword parameters read as names: the knowledge base names types and
// orders, the game's object-id list names the objects seen in it.
class ParameterNames : public ::testing::Test {
 protected:
  ParameterNames() {
    const auto add = [this](std::string_view id, std::int32_t type, std::string_view name) {
      auto entry = std::make_unique<TItemDetector>(id, type);
      entry->Name = std::string(name);
      knowledge_.setItemByID(id, std::move(entry));
    };
    add("hfoo", tessa::engine::kb::kTypeUnit, "Footman");
    add("$0003", tessa::engine::kb::kTypeOrder, "smart");
    add("Hpal", tessa::engine::kb::kTypeHero, "Paladin");
    add("Xnot", tessa::engine::kb::kTypeUnknown, "Xnot");
    const auto seen = [this](std::string object, TItemDetector* entry) {
      objects_.emplace(object, std::make_unique<TActionResult>(0, std::string{}, nullptr,
                                                               entry != nullptr ? entry->Id : object, entry));
    };
    seen("0x00003A5B", knowledge_.getItemByID("hfoo"));
    seen("0x00003A61", knowledge_.getItemByID("Xnot"));  // a type the list does not know
    seen("0x00003A70", nullptr);
  }
  TItemDetectorList knowledge_;
  tessa::engine::TObjectIdList objects_;
};

TEST_F(ParameterNames, IdsReadAsTheNamesOfTheirTypesOrdersAndObjects) {
  struct Case {
    const char* what;
    std::uint32_t raw;
    bool asItemID;
    bool withKnowledge;
    bool withObjects;
    std::string expected;
  };
  const Case cases[] = {
      {"unit type", 0x68666F6F, false, true, true, "Footman"},
      {"hero type", 0x4870616C, false, true, false, "Paladin"},
      {"order", 0x000D0003, false, true, true, "order: smart"},
      {"order the list does not know", 0x000D0099, false, true, true, "$0099"},
      {"type the list does not know", 0x587A7A7A, false, true, true, "Xzzz"},
      {"object of a known type", 0x00003A5B, false, true, true, "0x00003A5B[Footman]"},
      {"object of an unknown type", 0x00003A61, false, true, true, "0x00003A61"},
      {"object without a type", 0x00003A70, false, true, true, "0x00003A70"},
      {"object never seen", 0x00004000, false, true, true, "0x00004000"},
      {"no object", 0xFFFFFFFF, false, true, true, "[Ground]"},
      {"object without the object list", 0x00003A5B, false, true, false, "0x00003A5B"},
      {"object without the knowledge base", 0x00003A5B, false, false, true, "0x00003A5B[Footman]"},
      {"type without the knowledge base", 0x68666F6F, false, false, true, "hfoo"},
      {"order without the knowledge base", 0x000D0003, false, false, false, "0x000D0003"},
      {"as an item id the object stays a number", 0x00003A5B, true, true, true, "0x00003A5B"},
      {"as an item id the type stays its code", 0x68666F6F, true, true, true, "hfoo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes bytes{0x50, static_cast<std::uint8_t>(c.raw), static_cast<std::uint8_t>(c.raw >> 8),
                      static_cast<std::uint8_t>(c.raw >> 16), static_cast<std::uint8_t>(c.raw >> 24)};
    const Probe probe("d", bytes);
    const tessa::engine::TObjectNames names{c.withKnowledge ? &knowledge_ : nullptr,
                                            c.withObjects ? &objects_ : nullptr};
    EXPECT_EQ(probe.action->getParameter(1, c.asItemID, names), c.expected);
  }
  // Looking names up adds nothing to the knowledge base.
  EXPECT_EQ(knowledge_.size(), 4U);
}

TEST_F(ParameterNames, TheTextFormNamesIds) {
  Probe probe("bd", {0x50, 0x01, 0x5B, 0x3A, 0x00, 0x00});
  probe.definition.display = "BD";
  EXPECT_EQ(probe.action->toString({&knowledge_, &objects_}), "$01 0x00003A5B[Footman] ");
  EXPECT_EQ(probe.action->toString(), "$01 0x00003A5B ");
}

TEST_F(ActionCutting, NaNFloatIsLogged) {
  const Probe probe("f", floatBytes(std::numeric_limits<float>::quiet_NaN()));
  EXPECT_EQ(probe.action->getParameter(1, false), "0    ");
  EXPECT_NE(tessa::getLog().find("NaN value encountered into Float conversion"), std::string::npos);
}

TEST_F(ActionCutting, PlusInfinityReadsTheLargestSingleRounded) {
  const Probe probe("f", floatBytes(std::numeric_limits<float>::infinity()));
  const std::string value = probe.action->getParameter(1, false);
  EXPECT_EQ(value.size(), 39u) << value;
  EXPECT_DOUBLE_EQ(std::stod(value), 3.4e38);
  EXPECT_EQ(tessa::getLog().find("NaN"), std::string::npos);
}

struct RangeCase {
  const char* name;
  const char* format;
  Bytes bytes;
  std::int32_t pos;
};

class ParameterRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(ParameterRange, AParameterStartingBeyondTheActionIsARangeError) {
  const RangeCase& c = GetParam();
  const Probe probe(c.format, c.bytes);
  EXPECT_THROW((void)probe.action->getParameter(c.pos, false), ActionRangeError);
}

INSTANTIATE_TEST_SUITE_P(Letters, ParameterRange,
                         ::testing::Values(RangeCase{"Byte", "b", {0x50}, 1}, RangeCase{"Word", "w", {0x50}, 1},
                                           RangeCase{"Text", "n", {0x50}, 1},
                                           RangeCase{"WordAfterByte", "bw", {0x50, 0x01}, 2},
                                           RangeCase{"ByteAfterText", "nb", {0x50, 'a', 0x00}, 2},
                                           RangeCase{"ByteInSecondBlock", "rb", {0x50, 0x01}, 3}),
                         [](const ::testing::TestParamInfo<RangeCase>& p) { return std::string(p.param.name); });

TEST(ActionParametersOfChats, AChatGivesItsWholeText) {
  const auto chat = TAction::createChat(0, "All   ", "gg wp", nullptr);
  EXPECT_EQ(chat->getParameter(1, false), "gg wp");
  EXPECT_EQ(chat->getParameter(3, true), "gg wp");
  EXPECT_FALSE(chat->dwordParameter(1).has_value());
}

// ---- text form and log line ---------------------------------------------------------

TEST(ActionText, ChatGivesItsTextAndActionsFollowTheDisplayMask) {
  const auto chat = TAction::createChat(0, "All   ", "hello", nullptr);
  EXPECT_EQ(chat->toString(), "hello");

  const Bytes bytes{0x50, 0xAB, 0x34, 0x12};
  struct MaskCase {
    const char* display;
    std::string expected;
  };
  const MaskCase cases[] = {
      {"", ""},              // the file never fills the mask
      {"BW", "$AB $3412 "},  // upper case: shown
      {"Bw", "$AB "},        // lower case: hidden
      {"bX", ""},            // the mask must spell the format
      {"B", ""},             // and cover all of it
  };
  for (const MaskCase& c : cases) {
    Probe probe("bw", bytes);
    probe.definition.display = c.display;
    EXPECT_EQ(probe.action->toString(), c.expected) << "mask \"" << c.display << "\"";
  }
  const Probe noFormat("", {0x50});
  EXPECT_EQ(noFormat.action->toString(), "");
}

class ActionLogLine : public ::testing::Test {
 protected:
  ActionLogLine() : tenth(0x0A, 1, 4, "Four bytes"), chatDefinition(0, 0, 0, "Chat message (not an action)") {
    alice.setName("Alice");
    alice.Fcolor = 0;
    bob.setName("Bob");
    bob.Fcolor = 1;
  }
  TplayerList players;
  TPlayer& alice = players.getItem(kAlice);
  TPlayer& bob = players.getItem(kBob);
  TactionDetector tenth;  // shown in the log by default
  TactionDetector chatDefinition;
};

const std::string kDescription = "Four bytes" + std::string(50, ' ');

TEST_F(ActionLogLine, PlayerMarkupPadsTheNameToTheLongestPlusABlank) {
  EXPECT_EQ(alice.toXML(),
            "<text color=\"#0000F8\">Alice </text><align id=\"afterPlayerName\"/><align id=\"afterHeroIcon\"/>");
  EXPECT_EQ(bob.toXML(),
            "<text color=\"#F84000\">Bob   </text><align id=\"afterPlayerName\"/><align id=\"afterHeroIcon\"/>");
}

TEST_F(ActionLogLine, ActionLine) {
  auto action = TAction::createAction(65'000, "\x0A\x01\x02\x03", &bob);
  action->actionDetector = &tenth;
  EXPECT_EQ(action->toXML(),
            "<text color=\"#000000\">01:05  </text><align id=\"afterTiming\"/>"
            "<text color=\"#F84000\">Bob   </text><align id=\"afterPlayerName\"/><align id=\"afterHeroIcon\"/>"
            "<align id=\"afterPlayerXML\"/>"
            "<text color=\"#6D2E28\">$0A: " +
                kDescription +
                "  </text><align id=\"afterModeDesc\"/>"
                "<text color=\"#6D2E28\"></text>");
}

TEST_F(ActionLogLine, DescriptionColourFollowsTheApmMark) {
  const struct {
    std::int8_t apm;
    const char* colour;
  } cases[] = {{1, "#6D2E28"}, {0, "#3B4742"}, {-1, "#1E3F6D"}, {5, "#000000"}};
  for (const auto& c : cases) {
    tenth.APM = c.apm;
    auto action = TAction::createAction(0, "\x0A\x01\x02\x03", &alice);
    action->actionDetector = &tenth;
    const std::string expected = std::string("<text color=\"") + c.colour + "\">$0A: ";
    EXPECT_NE(action->toXML().find(expected), std::string::npos) << "APM " << int{c.apm};
  }
}

TEST_F(ActionLogLine, ChatLineWithSwearKeywords) {
  TSwearingList swearing;
  swearing.add("noob", 3);
  auto chat = TAction::createChat(5'000, "All   ", "you noob & co", &alice);
  chat->actionDetector = &chatDefinition;
  ASSERT_TRUE(chat->filter(swearing));
  EXPECT_EQ(chat->toXML(),
            "<text color=\"#000000\">00:05  </text><align id=\"afterTiming\"/>"
            "<text color=\"#0000F8\">Alice </text><align id=\"afterPlayerName\"/><align id=\"afterHeroIcon\"/>"
            "<align id=\"afterPlayerXML\"/>"
            "<text color=\"#000000\">All     </text><align id=\"afterModeDesc\"/>"
            "<text color=\"#0000FF\">[noob-3] - </text>"
            "<text color=\"#000000\">you noob &amp; co</text>");
}

TEST_F(ActionLogLine, ChatToAlliesIsGrey) {
  auto chat = TAction::createChat(0, "Allies", "go", &alice);
  chat->actionDetector = &chatDefinition;
  EXPECT_NE(chat->toXML().find("<text color=\"#808080\">Allies  </text>"), std::string::npos) << chat->toXML();
}

TEST_F(ActionLogLine, UnselectedPlayersAndDefinitionsGiveEmptyLines) {
  auto chat = TAction::createChat(0, "All   ", "hi", &alice);
  chat->actionDetector = &chatDefinition;
  alice.isSelected = false;
  EXPECT_EQ(chat->toXML(), "");
  alice.isSelected = true;
  EXPECT_NE(chat->toXML(), "");

  tenth.Selected = false;
  auto action = TAction::createAction(0, "\x0A\x01\x02\x03", &alice);
  action->actionDetector = &tenth;
  EXPECT_EQ(action->toXML(), "");
}

TEST_F(ActionLogLine, WithoutDefinitionOrPlayerTheLineIsAnError) {
  auto unknown = TAction::createAction(0, "\x40", &alice);
  EXPECT_EQ(unknown->toXML(), "Error: undefined action");
  auto orphan = TAction::createAction(0, "\x0A\x01\x02\x03", nullptr);
  orphan->actionDetector = &tenth;
  EXPECT_EQ(orphan->toXML(), "Error: undefined action");
}

// ---- whole replays ----------------------------------------------------------------

class ReplayDecoding : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = tessa::test::perTestReplayPath("tessa_decode");
    options_.actionDefinitions = &tessa::test::shippedActionDefinitions();
    // High thresholds: the cases read the idle gaps, not idle events.
    options_.orangeAfk = 100'000'000;
    options_.redAfk = 100'000'000;
    tessa::clearlog();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove(path_, ec);
    tessa::clearlog();
  }

  // Alice (colour 0, team 0) against Bob (colour 1, team 1), version 1.26.
  static ReplayBuilder twoPlayers() {
    return ReplayBuilder{}
        .version(26)
        .build(6059)
        .host(kAlice, "Alice")
        .player(kBob, "Bob")
        .slot({.playerId = kAlice})
        .slot({.playerId = kBob, .team = 1, .colour = 1})
        .startBlocks();
  }

  std::unique_ptr<TReplay> load(const ReplayBuilder& builder) {
    const Bytes file = builder.file();
    {
      std::ofstream out(path_, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    return TReplay::load(path_.string(), options_);
  }

  fs::path path_;
  ReplayOptions options_;
};

TEST_F(ReplayDecoding, APlayersBlockIsCutWithTheDefinitions) {
  options_.actionDefinitions = &tinyDefinitions();
  auto builder = twoPlayers().timeSlot(100, {{3, {0x01, 0x0A, 0x02, 0x03, 0x04}}, {kAlice, {0x0A, 0x05, 0x06, 0x07}}});
  const auto replay = load(builder);
  ASSERT_EQ(replay->actions().size(), 3);
  EXPECT_EQ(replay->actions().getItem(0)->actionDef(), text({0x01}));
  EXPECT_EQ(replay->actions().getItem(1)->actionDef(), text({0x0A, 0x02, 0x03, 0x04}));
  EXPECT_EQ(replay->actions().getItem(2)->actionDef(), text({0x0A, 0x05, 0x06, 0x07}));
  EXPECT_EQ(replay->actions().getItem(1)->player, &replay->players().getItem(3));
  EXPECT_EQ(replay->actions().getItem(2)->player, &replay->players().getItem(kAlice));
  EXPECT_EQ(replay->actions().getItem(1)->actionDetector->number, 0x0A);
  EXPECT_EQ(replay->players().getItem(3).Actions, 2);
}

struct CountCase {
  const char* name;
  std::vector<Bytes> blocks;  // Alice's blocks, one time slot each
  std::int32_t expected;
};

class ActionCounting : public ReplayDecoding, public ::testing::WithParamInterface<CountCase> {
 protected:
  void SetUp() override { ReplayDecoding::SetUp(); }
  void TearDown() override { ReplayDecoding::TearDown(); }
};

TEST_P(ActionCounting, CountsAlicesActions) {
  auto builder = twoPlayers();
  for (const Bytes& block : GetParam().blocks) {
    builder.timeSlot(100, {{kAlice, block}});
  }
  const auto replay = load(builder);
  EXPECT_EQ(replay->players().getItem(kAlice).Actions, GetParam().expected);
}

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ActionCounting,
    ::testing::Values(
        CountCase{"DeselectionRunsCountOnce", {select(2, 0x10), select(2, 0x11), select(1, 0x12), select(2, 0x13)}, 2},
        CountCase{"ALoneSelectionCountsNothing", {select(1, 0x10)}, 0},
        CountCase{"DeselectionsInOneBlockCountOnce", {joined({select(2, 0x10), select(2, 0x11)})}, 1},
        CountCase{"CountedActions", {kEscape, joined({kEscape, kEscape})}, 3},
        CountCase{"SubgroupsCountThoughTheyAreNoActivity", {subgroup()}, 1},
        CountCase{"UnknownActionsCountNothing", {kUnknown}, 0}, CountCase{"NeverCountedActions", {kPreSubgroup}, 0},
        CountCase{"UndecidedActions", {selectionAsScriptSeesIt()}, 0},
        CountCase{"AnUnknownActionDropsTheRestOfItsBlock", {joined({kEscape, kUnknown, kEscape}), kEscape}, 2}),
    [](const ::testing::TestParamInfo<CountCase>& p) { return std::string(p.param.name); });

TEST_F(ReplayDecoding, AnUnknownActionIsKeptEmptyAndLogged) {
  const auto replay =
      load(twoPlayers().timeSlot(2'000, {{kAlice, joined({kEscape, kUnknown, kEscape})}, {kBob, kEscape}}));
  ASSERT_EQ(replay->actions().size(), 3);
  const TAction* unknown = replay->actions().getItem(1);
  EXPECT_TRUE(unknown->actionDef().empty());
  EXPECT_EQ(unknown->actionDetector, nullptr);
  EXPECT_EQ(unknown->toXML(), "Error: undefined action");
  EXPECT_EQ(replay->actions().getItem(2)->player, &replay->players().getItem(kBob));
  EXPECT_NE(tessa::getLog().find("Action unknown: 0x40at 00:02"), std::string::npos) << tessa::getLog();
}

// A game cache action without a value, as some hosting platforms record it,
// followed by zero bytes up to the end of the player's block.
Bytes cacheEntryThenPadding(std::size_t zeros) {
  Bytes out{0x73};
  for (const std::string_view part : {"dr.x", "Data", "Winner"}) {
    out.insert(out.end(), part.begin(), part.end());
    out.push_back(0);
  }
  out.insert(out.end(), zeros, 0x00);
  return out;
}

TEST_F(ReplayDecoding, ZeroBytesEndingAPlayersBlockArePadding) {
  const auto replay = load(twoPlayers()
                               .timeSlot(100, {{kAlice, joined({kEscape, cacheEntryThenPadding(9)})}, {kBob, kEscape}})
                               .timeSlot(100, {{kAlice, Bytes(4, 0x00)}})
                               .timeSlot(100, {{kAlice, joined({kEscape, Bytes(1, 0x00)})}}));
  // Padding is no action and no log line; it is counted once per block.
  ASSERT_EQ(replay->actions().size(), 4);
  EXPECT_EQ(replay->actions().getItem(1)->actionDef(), text(cacheEntryThenPadding(0)));
  EXPECT_EQ(replay->actions().getItem(2)->player, &replay->players().getItem(kBob));
  EXPECT_EQ(replay->paddedBlocks(), 3U);
  EXPECT_EQ(replay->players().getItem(kAlice).Actions, 2);
  const std::string log = tessa::getLog();
  EXPECT_EQ(log.find("Action unknown"), std::string::npos) << log;
  EXPECT_EQ(log.find("zero length"), std::string::npos) << log;
  EXPECT_EQ(log.find("Zero sized"), std::string::npos) << log;
}

TEST_F(ReplayDecoding, AZeroByteFollowedByAnActionIsNoPadding) {
  const auto replay = load(twoPlayers().timeSlot(100, {{kAlice, joined({kEscape, Bytes(2, 0x00), kEscape})}}));
  EXPECT_EQ(replay->paddedBlocks(), 0U);
  EXPECT_EQ(replay->players().getItem(kAlice).Actions, 1);
  EXPECT_NE(tessa::getLog().find("Action of zero length found time 00:00"), std::string::npos) << tessa::getLog();
}

// Up to 1.06 the actions from 0x65 on were written one lower: a ping was
// 0x67 and the two parts of "continue the game" 0x68 and 0x69. They must be
// taken for what they are, not for what their byte means today.
TEST_F(ReplayDecoding, PingsAndContinueTheGameOfVersion106) {
  Bytes ping = tessa::test::minimapPingAction(256.0F, -128.0F);
  ASSERT_EQ(ping.front(), 0x68);
  ping.front() = 0x67;
  Bytes continueSecond(17, 0x11);
  continueSecond.front() = 0x68;
  Bytes continueFirst(17, 0x22);
  continueFirst.front() = 0x69;
  const auto replay = load(ReplayBuilder{}
                               .headerVersion(0)
                               .version(6)
                               .build(4531)
                               .host(kAlice, "Alice")
                               .player(kBob, "Bob")
                               .slot({.playerId = kAlice})
                               .slot({.playerId = kBob, .team = 1, .colour = 1})
                               .startBlocks()
                               .timeSlot(1'000, {{kAlice, joined({continueFirst, continueSecond})}})
                               .timeSlot(1'000, {{kBob, ping}}));
  ASSERT_EQ(replay->game().header.major_v, 6);
  std::vector<std::string> pings;
  for (std::int32_t i = 0; i < replay->events().size(); ++i) {
    const auto* event = replay->events().getItem(i);
    if (event->eventType == tessa::engine::kEventPing) {
      pings.push_back(event->player->getName() + " " + event->x + "/" + event->y);
    }
  }
  EXPECT_EQ(pings, std::vector<std::string>{"Bob 256  /-128 "});
  EXPECT_TRUE(replay->players().getItem(kAlice).continueGameA);
  EXPECT_EQ(replay->players().getItem(kAlice).continueGameATime, 1'000);
  EXPECT_FALSE(replay->players().getItem(kBob).continueGameA);
  EXPECT_EQ(tessa::getLog().find("Action unknown"), std::string::npos) << tessa::getLog();
}

// Whether an action reaches Alice's idle tracker: Alice leaves at 5 s and the
// probe follows at 20 s (within the 21 s game), so a report opens a 20 s gap,
// while without one her longest gap is the 5 s until she left.
struct IdleCase {
  const char* name;
  Bytes probe;
  bool reported;
  bool tinyDefinitions = false;
};

class IdleReports : public ReplayDecoding, public ::testing::WithParamInterface<IdleCase> {
 protected:
  void SetUp() override { ReplayDecoding::SetUp(); }
  void TearDown() override { ReplayDecoding::TearDown(); }
};

TEST_P(IdleReports, ReportsActivityToTheIdleTracker) {
  const IdleCase& c = GetParam();
  if (c.tinyDefinitions) {
    options_.actionDefinitions = &tinyDefinitions();
  }
  const auto replay = load(
      twoPlayers().timeSlot(5'000).leave(0x01, kAlice, 0x07, 1).timeSlot(15'000, {{kAlice, c.probe}}).timeSlot(1'000));
  const TPlayer& alice = replay->players().getItem(kAlice);
  EXPECT_EQ(alice.AfkDuration1, c.reported ? 20'000 : 5'000);
}

INSTANTIATE_TEST_SUITE_P(Rules, IdleReports,
                         ::testing::Values(IdleCase{"SelectionOfAUnit", select(1, 0x00001234), true},
                                           IdleCase{"DeselectionOfAUnit", select(2, 0x00001234), true},
                                           IdleCase{"SelectionOf6290", select(1, 0x00006290), false},
                                           IdleCase{"SelectionOf626B", select(1, 0x0000626B), false},
                                           IdleCase{"DeselectionOf626B", select(2, 0x0000626B), false},
                                           IdleCase{"CountedAction", kEscape, true},
                                           IdleCase{"Subgroup", subgroup(), false},
                                           IdleCase{"PreSubgroupEvenWhenCounted", kPreSubgroup, false, true},
                                           IdleCase{"NeverCountedAction", kPreSubgroup, false},
                                           IdleCase{"UndecidedAction", selectionAsScriptSeesIt(), false},
                                           IdleCase{"UnknownAction", kUnknown, false}),
                         [](const ::testing::TestParamInfo<IdleCase>& p) { return std::string(p.param.name); });

TEST_F(ReplayDecoding, ActionsAtOrAfterTheReplayLengthCountButAreNoActivity) {
  const struct {
    std::uint32_t length;
    bool reported;
  } cases[] = {{20'001, true}, {20'000, false}, {10'000, false}};
  for (const auto& c : cases) {
    const auto replay = load(twoPlayers()
                                 .length(c.length)
                                 .timeSlot(5'000)
                                 .leave(0x01, kAlice, 0x07, 1)
                                 .timeSlot(15'000, {{kAlice, kEscape}}));
    const TPlayer& alice = replay->players().getItem(kAlice);
    EXPECT_EQ(alice.Actions, 1) << "length " << c.length;
    EXPECT_EQ(alice.AfkDuration1, c.reported ? 20'000 : 5'000) << "length " << c.length;
  }
}

TEST_F(ReplayDecoding, ApmAndCorrectedApm) {
  // Alice idles for the first 120 s (a gap that counts as idle), then makes
  // 600 actions in 120 slots of 4 s from 120 s on, and leaves at 600 s.
  auto builder = twoPlayers().timeSlot(60'000).timeSlot(56'000);
  for (int i = 0; i < 120; ++i) {
    builder.timeSlot(4'000, {{kAlice, Bytes(5, 0x61)}});
  }
  builder.timeSlot(4'000).leave(0x01, kAlice, 0x07, 1);
  const auto replay = load(builder);
  const TPlayer& alice = replay->players().getItem(kAlice);
  EXPECT_EQ(alice.Actions, 600);
  EXPECT_EQ(alice.LeavingTime, 600'000);
  EXPECT_EQ(alice.CorrectedAPMtime, 120'000);
  EXPECT_EQ(alice.APM, 60);
  EXPECT_EQ(alice.correctedAPM, 75);
  const TPlayer& bob = replay->players().getItem(kBob);
  EXPECT_EQ(bob.Actions, 0);
  EXPECT_EQ(bob.APM, 0);
}

TEST_F(ReplayDecoding, ApmIsTruncated) {
  // 7 actions over 8 s: 52.5 per minute; the idle stretch of 7.5 s is too short to leave out.
  auto builder = twoPlayers().timeSlot(500, {{kAlice, Bytes(7, 0x61)}}).timeSlot(7'500);
  builder.leave(0x01, kAlice, 0x07, 1);
  const auto replay = load(builder);
  const TPlayer& alice = replay->players().getItem(kAlice);
  EXPECT_EQ(alice.LeavingTime, 8'000);
  EXPECT_EQ(alice.APM, 52);
  EXPECT_EQ(alice.correctedAPM, 52);
}

TEST_F(ReplayDecoding, OwnerTextNamesTheActingPlayerOfEveryAction) {
  const auto replay = load(twoPlayers()
                               .timeSlot(100, {{kAlice, joined({kEscape, kEscape})}, {kBob, kEscape}})
                               .timeSlot(100)
                               .timeSlot(100, {{kBob, joined({kEscape, kUnknown, kEscape})}}));
  const auto& slots = replay->timeIncList();
  ASSERT_EQ(slots.size(), 3u);
  EXPECT_EQ(replay->ownerText(slots[0]), "AliceAliceBob");
  EXPECT_EQ(replay->ownerText(slots[1]), "");
  EXPECT_EQ(replay->ownerText(slots[2]), "BobBob");  // the unknown action is kept too
}

TEST_F(ReplayDecoding, ChatLinesFollowThePlayersSelection) {
  auto replay = load(twoPlayers().timeSlot(1'000).chat(kAlice, 0, "hello").chat(kBob, 1, "hi"));
  ASSERT_EQ(replay->chats().size(), 2);
  TAction& alice = *replay->chats().getItem(0);
  ASSERT_NE(alice.actionDetector, nullptr);
  EXPECT_EQ(alice.actionDetector->number, 0);
  EXPECT_NE(alice.toXML().find("<text color=\"#000000\">hello</text>"), std::string::npos) << alice.toXML();
  replay->players().getItem(kAlice).isSelected = false;
  EXPECT_EQ(alice.toXML(), "");
  EXPECT_NE(replay->chats().getItem(1)->toXML(), "");
}

}  // namespace
