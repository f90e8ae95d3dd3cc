// The game version of a replay: the action layout its actions are cut with
// (chosen from the command blocks where the header names two), the version
// text players know, and the account names of the newer games' platform
// data.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/replay/w3g_replay.h"
#include "engine/replay/w3g_version.h"
#include "engine/report/w3g_report.h"
#include "foundation/log.h"
#include "support/definitions.h"
#include "support/facts.h"
#include "support/replay_builder.h"
#include "support/scratch.h"
#include "support/shared_data.h"

namespace tessa::test {
namespace {

namespace fs = std::filesystem;
using engine::THeader;
using engine::TReplay;

// Both layouts belong to header version 10100, so the header's major number cannot tell them
// apart. The tests compare a load's choice and the candidate lists with these two values.
constexpr std::int32_t kAction200 = 101000;
constexpr std::int32_t kAction202 = 101020;

// Sets just the three fields these tests vary and leaves the rest of the header at its defaults.
THeader header(std::uint32_t headerVersion, std::uint16_t major, std::uint16_t build) {
  THeader h;
  h.header_v = headerVersion;
  h.major_v = major;
  h.build_v = build;
  return h;
}

// ---- texts and candidates ---------------------------------------------------------------

struct TextCase {
  const char* name;
  std::uint16_t major;
  std::uint16_t build;
  std::int32_t actionVersion;  // as the load chose it; 0 when nothing decided
  const char* text;
};

class VersionText : public ::testing::TestWithParam<TextCase> {};

// For major 10100 the text depends on all three inputs: build 6115 gives "2.0" with action version
// 0 and "2.0.2" with 101020, while build 6117 with 101020 gives "2.0.2+".
TEST_P(VersionText, NamesTheVersionAsPlayersDo) {
  const TextCase& c = GetParam();
  EXPECT_EQ(engine::gameVersionText(header(1, c.major, c.build), c.actionVersion), c.text);
}

// The case names become part of the test names, so they must be unique, not empty, and made of
// letters and digits without spaces or dots. That is why 1.26 is called Patch126 here.
INSTANTIATE_TEST_SUITE_P(Headers, VersionText,
                         ::testing::Values(TextCase{"ReignOfChaos101", 1, 4482, 10, "1.01"},
                                           TextCase{"Patch106", 6, 4656, 60, "1.06"},
                                           TextCase{"Patch126", 26, 6059, 260, "1.26"},
                                           TextCase{"Patch130", 30, 6061, 300, "1.30"},
                                           // 1.30.2 first wrote the offset and 1.30.2 to 1.30.4 all write 10030.
                                           TextCase{"Patch1302", 10030, 6061, 100300, "1.30.2+"},
                                           TextCase{"Patch131", 10031, 6072, 100310, "1.31"},
                                           TextCase{"Patch132", 10032, 6105, 100320, "1.32"},
                                           TextCase{"Patch136", 10036, 6115, 100360, "1.36"},
                                           TextCase{"Release2NumberedAs200", 10100, 6115, kAction200, "2.0.0"},
                                           TextCase{"Release2NumberedAs202", 10100, 6115, kAction202, "2.0.2"},
                                           TextCase{"Release2Undecided", 10100, 6115, 0, "2.0"},
                                           TextCase{"Release2LaterBuild", 10100, 6117, kAction202, "2.0.2+"},
                                           TextCase{"Release21", 10101, 6120, 101010, "2.1"}),
                         [](const auto& p) { return std::string(p.param.name); });

// The lists are compared in order, not as sets. For build 6115 the 2.0.2 layout stands first, and
// it is also the layout a load ends with when no block decides (see NothingTellsThemApart below).
TEST(ActionVersionCandidates, OnlyEarly2Point0BuildsNameTwoLayouts) {
  EXPECT_EQ(engine::actionVersionCandidates(header(1, 26, 6059)), std::vector<std::int32_t>{260});
  EXPECT_EQ(engine::actionVersionCandidates(header(1, 10036, 6115)), std::vector<std::int32_t>{100360});
  EXPECT_EQ(engine::actionVersionCandidates(header(1, 10100, 6115)),
            (std::vector<std::int32_t>{kAction202, kAction200}));
  EXPECT_EQ(engine::actionVersionCandidates(header(1, 10100, 6117)), std::vector<std::int32_t>{kAction202});
}

// ---- the layout chosen by a load ----------------------------------------------------------

class ReplayVersion : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = perTestReplayPath("tessa_version");
    options_.actionDefinitions = &shippedActionDefinitions();
    // The log is shared by the whole process. ChosenLayout searches it for messages, so text left
    // by an earlier test would make it fail.
    clearlog();
  }
  void TearDown() override {
    // The overload with an error code does not throw, so a test that ended before it saved a
    // replay still tears down quietly.
    std::error_code ec;
    fs::remove(path_, ec);
    clearlog();
  }

  // Stops right after startBlocks, so the caller can append time slots at once. The build number
  // is the one thing that differs between the cases: 6115 leaves two layouts open, 6117 one.
  static ReplayBuilder release2(std::uint16_t build) {
    return ReplayBuilder{}
        .headerVersion(1)
        .ident("PX3W")
        .version(10100)
        .build(build)
        .host(1, "Alice")
        .player(2, "Bob")
        .slot({.playerId = 1})
        .slot({.playerId = 2, .team = 1, .colour = 1})
        .startBlocks();
  }

  // Goes through a real file, so the reader handles the bytes as it would those of a saved game.
  // The file stays until TearDown.
  std::unique_ptr<TReplay> load(const ReplayBuilder& builder) {
    builder.save(path_);
    return TReplay::load(path_.string(), options_);
  }

  fs::path path_;
  engine::ReplayOptions options_;
};

// 0x77 is three dwords before 2.0.2 and a named text with its data after.
const Bytes kThreeDwords77 = {0x77, 0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22, 0x33, 0x33, 0x33, 0x33};
// Ten bytes: the id, "na" and "d" each with its closing zero, and four bytes of data. The
// three-dword form needs 1 + 12 = 13 bytes, so it cannot fit here, while kThreeDwords77 holds no
// zero byte that could end a name. Each block therefore suits one layout.
const Bytes kSyncData77 = {0x77, 'n', 'a', 0x00, 'd', 0x00, 0xAA, 0xAA, 0xAA, 0xAA};
// A single byte that both layouts cut alike, so it gives no hint about the version.
const Bytes kEscape = {0x61};

struct LayoutCase {
  const char* name;
  std::uint16_t build;
  std::vector<Bytes> blocks;  // Alice's blocks, one time slot each
  std::int32_t actionVersion;
  const char* text;
};

// ReplayVersion already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring in a second Test base.
class ChosenLayout : public ReplayVersion, public ::testing::WithParamInterface<LayoutCase> {
 protected:
  void SetUp() override { ReplayVersion::SetUp(); }
  void TearDown() override { ReplayVersion::TearDown(); }
};

TEST_P(ChosenLayout, TheBlocksChooseTheLayoutAndEveryActionCuts) {
  const LayoutCase& c = GetParam();
  auto builder = release2(c.build);
  for (const Bytes& block : c.blocks) {
    // Player 1 sends each block in a slot of its own. As each block holds exactly one action, the
    // number of blocks is also the number of actions expected below.
    builder.timeSlot(100, {{1, block}});
  }
  const auto replay = load(builder);
  EXPECT_EQ(replay->game().actionVersion, c.actionVersion);
  EXPECT_EQ(replay->game().versionText, c.text);
  const std::string log = getLog();
  // A wrong layout would cut 0x77 at the wrong length and read what follows as new actions. These
  // two messages and the action count below are what would show it.
  EXPECT_EQ(log.find("Action unknown"), std::string::npos) << log;
  EXPECT_EQ(log.find("zero length"), std::string::npos) << log;
  EXPECT_EQ(replay->actions().size(), static_cast<std::int32_t>(c.blocks.size()));
  const std::string xml = engine::buildXMLReportText(*replay, engine::ReportContent{}, 0);
  // The product tag is stored backwards in the header: the ident "PX3W" set by release2 appears as
  // W3XP in the report.
  EXPECT_NE(xml.find(std::string("<GameVersion>") + c.text + " W3XP</GameVersion>"), std::string::npos);
}

// In NothingTellsThemApart the layout and the text part ways: the load cuts with 101020, yet the
// text stays at "2.0" because no block proved the smaller number. Build 6117 has a single
// candidate, so it needs no telling block.
INSTANTIATE_TEST_SUITE_P(
    Release2, ChosenLayout,
    ::testing::Values(
        LayoutCase{"ThreeDwordsMean200", 6115, {kEscape, kThreeDwords77}, kAction200, "2.0.0"},
        LayoutCase{"SyncDataMeans202", 6115, {kEscape, kSyncData77}, kAction202, "2.0.2"},
        // Blocks both layouts cut alike decide nothing; the first decides.
        LayoutCase{"FirstTellingBlockDecides", 6115, {kEscape, kEscape, kSyncData77, kEscape}, kAction202, "2.0.2"},
        LayoutCase{"NothingTellsThemApart", 6115, {kEscape, kEscape}, kAction202, "2.0"},
        LayoutCase{"LaterBuildsAre202", 6117, {kSyncData77}, kAction202, "2.0.2+"}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- platform data: account names ----------------------------------------------------------

Bytes varint(std::uint64_t v) {
  Bytes out;
  // Runs at least once, so that 0 still gives one zero byte. The low seven bits go first: 300
  // leaves 0x2C and a rest of 2, giving the bytes 0xAC 0x02.
  do {
    std::uint8_t b = v & 0x7F;
    v >>= 7;
    // The high bit says that another byte follows. It depends on v after the shift, so the last
    // byte goes without it.
    out.push_back(static_cast<std::uint8_t>(b | (v != 0 ? 0x80 : 0)));
  } while (v != 0);
  return out;
}

// A protobuf field of wire type 2: key, length, then the bytes. Number 1 gives the key 0x0A. It
// serves for texts and for nested messages alike.
Bytes field(std::uint32_t number, const Bytes& bytes) {
  Bytes out = varint((number << 3) | 2);
  const Bytes size = varint(bytes.size());
  out.insert(out.end(), size.begin(), size.end());
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

// The overload for wire type 0, where the value follows the key directly. A plain integer such as
// the 20 in playerMessage ends up here, as it does not convert implicitly to Bytes.
Bytes field(std::uint32_t number, std::uint64_t value) {
  Bytes out = varint(number << 3);
  const Bytes v = varint(value);
  out.insert(out.end(), v.begin(), v.end());
  return out;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) {
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

// The expectations below rest on fields 1 and 2, the player's id and the account name. The other
// three are there for the reader to get past.
Bytes playerMessage(std::uint64_t id, std::string_view account) {
  return cat({field(1, id), field(2, text(account)), field(3, text("clan")), field(4, text("p042")), field(5, 20)});
}

struct AccountCase {
  const char* name;
  std::string recordName;       // Bob's player record
  // The two kinds are framed differently: a 0x39 body wraps each player message in a field 1, a
  // 0x38 body is the message itself.
  std::uint8_t recordId;        // 0x39 list or 0x38 single message
  Bytes body;                   // the kind-3 record
  std::string expectedName;     // Bob's name after the load
  std::string expectedAccount;  // Bob's account name
};

class AccountNames : public ReplayVersion, public ::testing::WithParamInterface<AccountCase> {
 protected:
  void SetUp() override { ReplayVersion::SetUp(); }
  void TearDown() override { ReplayVersion::TearDown(); }
};

TEST_P(AccountNames, ThePlatformDataGiveTheWholeName) {
  const AccountCase& c = GetParam();
  const auto replay = load(ReplayBuilder{}
                               .headerVersion(1)
                               .ident("PX3W")
                               .version(10032)
                               .build(6105)
                               .host(1, "Alice#1234")
                               .player(2, c.recordName)
                               .platformRecord(c.recordId, 4, {})
                               .platformRecord(c.recordId, 3, c.body)
                               .slot({.playerId = 1})
                               .slot({.playerId = 2, .team = 1, .colour = 1})
                               .randomSeed(0xC0FFEE)
                               .startBlocks()
                               .timeSlot(100, {{2, kEscape}}));
  // getItem creates missing positions, so looking up ids 1 and 2 cannot push the list past size 3.
  // Had the unknown id 9 been looked up during the load, the size checked below would be larger.
  const engine::TPlayer& bob = replay->players().getItem(2);
  EXPECT_EQ(bob.FName, c.expectedName);
  EXPECT_EQ(bob.accountName, c.expectedAccount);
  EXPECT_EQ(replay->players().getItem(1).FName, "Alice#1234");
  // Whatever the platform data hold, the slots and the game after them read on.
  EXPECT_EQ(replay->game().seed, 0xC0FFEEU);
  EXPECT_EQ(bob.Team, 1);
  EXPECT_EQ(bob.Actions, 1);
  EXPECT_EQ(replay->players().size(), 3);  // ids 0 to 2, none added for unknown ids
  const std::string xml = engine::buildXMLReportText(*replay, engine::ReportContent{}, 0);
  // Compares two booleans: the element must be there exactly when an account is expected. With no
  // account, an empty AccountName element would fail too.
  EXPECT_EQ(xml.find("<AccountName>" + c.expectedAccount + "</AccountName>") != std::string::npos,
            !c.expectedAccount.empty());
}

// A record name that begins the account name is replaced by it, as with "Bob" and "Bob#2600". The
// last cases are damaged or empty and must leave "Bob" alone: 0x0A 0x7F announces 127 bytes where
// two follow, twelve 0xFF bytes never end their varint (64 bits take at most ten), and 0x0B is
// field 1 with wire type 3.
INSTANTIATE_TEST_SUITE_P(
    PlatformData, AccountNames,
    ::testing::Values(
        // The record cut the name at 15 bytes.
        AccountCase{"CutNameIsMadeWhole", "comfyblanket#18", 0x39,
                    cat({field(1, playerMessage(1, "Alice#1234")), field(1, playerMessage(2, "comfyblanket#1856"))}),
                    "comfyblanket#1856", "comfyblanket#1856"},
        AccountCase{"SingleMessageRecord", "Bob", 0x38, playerMessage(2, "Bob#2600"), "Bob#2600", "Bob#2600"},
        // Another name altogether: the record's name stays, the account is told.
        AccountCase{"OtherAccountKeepsTheRecordsName", "HowMuchLong", 0x39, field(1, playerMessage(2, "SPX#2218")),
                    "HowMuchLong", "SPX#2218"},
        AccountCase{"UnknownPlayerIsIgnored", "Bob", 0x39, field(1, playerMessage(9, "Ghost#1")), "Bob", ""},
        AccountCase{"SizePastTheEnd", "Bob", 0x39, Bytes{0x0A, 0x7F, 0x08, 0x02}, "Bob", ""},
        AccountCase{"VarintTooLong", "Bob", 0x39, Bytes(12, 0xFF), "Bob", ""},
        AccountCase{"UnknownWireType", "Bob", 0x38, Bytes{0x0B, 0x08, 0x02}, "Bob", ""},
        AccountCase{"EmptyRecord", "Bob", 0x39, Bytes{}, "Bob", ""}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- the shared replays ------------------------------------------------------------------------

// The version texts of every shared replay, as a table. The independent
// reader's facts name the same versions, but call every 2.0 replay "2.00".
TEST(SharedReplayVersions, TextsAgreeWithTheFacts) {
  TESSA_REQUIRE_SHARED_REPLAYS();
  engine::ReplayOptions options;
  options.actionDefinitions = &shippedActionDefinitions();
  // The map keeps its keys sorted, so the table printed at the end comes out in text order
  // whatever the order of the replays.
  std::map<std::string, std::vector<std::string>> filesPerText;
  for (const ReplaySource& source : replaySources()) {
    SCOPED_TRACE(source.file);
    clearlog();
    std::unique_ptr<TReplay> replay;
    // The variable is declared outside the macro because the statement inside has a scope of its
    // own.
    ASSERT_NO_THROW(replay = TReplay::load(source.path().string(), options));
    const std::string& text = replay->game().versionText;
    filesPerText[text].push_back(source.file);
    // A replay without recorded facts still counts for the table. It just has nothing to be
    // compared with.
    if (const ReplayFacts* f = findFacts(source.file)) {
      if (f->game_version == "2.00") {
        EXPECT_TRUE(text == "2.0" || text == "2.0.0" || text == "2.0.2" || text == "2.0.2+") << text;
      } else {
        EXPECT_EQ(text, f->game_version);
      }
    }
  }
  std::printf("%-9s %5s  example\n", "version", "files");
  for (const auto& [text, files] : filesPerText) {
    std::printf("%-9s %5zu  %s\n", text.c_str(), files.size(), files.front().c_str());
  }
  std::fflush(stdout);
  // These three make sure that the shared set still covers the oldest text and both 2.0 layouts,
  // since the loop above would pass without them.
  EXPECT_TRUE(filesPerText.contains("1.01"));
  EXPECT_TRUE(filesPerText.contains("2.0.0"));
  EXPECT_TRUE(filesPerText.contains("2.0.2"));
  // Returns the text by value. The replay is a temporary that is gone when the lambda returns, so
  // a reference into it would dangle.
  const auto named = [&](const std::string& file) {
    clearlog();
    return TReplay::load((replaysDir() / file).string(), options)->game().versionText;
  };
  EXPECT_EQ(named("PBug90__w3gjs/TempReplay.w3g"), "2.0.0");
  EXPECT_EQ(named("PBug90__w3gjs/2.0.2-Replay.w3g"), "2.0.2");
  EXPECT_EQ(named("TheLazzoro__W3G-NET/DS MIXED 501. gogo.w3g"), "1.36");
  EXPECT_EQ(named("efskap__warcrumb/1.01-LeoLaporte_vs_Ghostridah_crazy.w3g"), "1.01");
}

}  // namespace
}  // namespace tessa::test
