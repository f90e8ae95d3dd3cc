#include "watcher/framework/plug_packet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "foundation/log.h"
#include "support/shared_data.h"
#include "watcher/decoders/decoder_fixtures.h"
#include "watcher/watcher_fixtures.h"

namespace tessa::watch {
namespace {

using test::appendText;
using test::appendU16;
using test::appendU32;
using test::framed;
using test::RecordingDecoder;

class DecoderTest : public ::testing::Test {
 protected:
  void SetUp() override { resetDiagnosticsForTesting(); }
  void TearDown() override { resetDiagnosticsForTesting(); }

  RecordingDecoder& install(std::uint8_t c, std::uint8_t id, std::string_view format, std::uint8_t mask = 3,
                            std::int32_t kind = kRegisterInChain) {
    return framework.install(std::make_unique<RecordingDecoder>(c, id, format, mask), kind);
  }

  TLoopDispatcher dispatcher;
  TWatcherFramework framework{dispatcher, test::noLiveReplays()};
  TMcpEnv& env = framework.env();
};

// ---- field letters ------------------------------------------------------------------------------

struct FieldCase {
  const char* name;
  const char* format;
  std::vector<std::uint8_t> body;
  std::string values;
};

class FieldLetterTest : public DecoderTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(FieldLetterTest, ReadsAndShowsTheValue) {
  const FieldCase& c = GetParam();
  RecordingDecoder& decoder = install(0xF7, 0x42, c.format);
  decoder.analyse(framed(0xF7, 0x42, c.body));
  ASSERT_EQ(decoder.processed, 1);
  EXPECT_EQ(decoder.lastValues, c.values);
}

INSTANTIATE_TEST_SUITE_P(
    Letters, FieldLetterTest,
    ::testing::Values(
        FieldCase{"Byte", "bbwB", {0x7F}, "127"}, FieldCase{"Word", "bbwW", {0x34, 0x12}, "4660"},
        FieldCase{"Dword", "bbwD", {1, 0, 0, 0x80}, "2147483649"},
        FieldCase{"ShortDwordStaysEmptyAndDoesNotMove", "bbwDB", {1, 2}, "01"},
        FieldCase{"Text", "bbwS", {'a', 'b', 'c', 0}, "abc"},
        FieldCase{"TextWithoutEndStopsBeforeTheLastByte", "bbwS", {'a', 'b', 'c'}, "ab"},
        FieldCase{"LowerCaseReadsButShowsNothing", "bbwsS", {'x', 0, 'y', 0}, "y"},
        FieldCase{"DigitsSkipOneMoreByte", "bbw3B", {'a', 'b', 'c', 'X', 'Z'}, "abc90"},
        FieldCase{"DigitsWithoutRoomStayEmpty", "bbw3B", {'a', 'b'}, "97"},
        FieldCase{"AddressRecordShowsNothing", "bbwIB",
                  {2, 0, 0x17, 0xE0, 10, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 5}, "5"},
        FieldCase{"Rest", "bbwBT", {1, 'A'},
                  "1[ 41          |            |            |            ]A               \r\n"},
        FieldCase{"HeaderInUpperCase", "BBWB", {9}, "2476659"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(HexDumpTest, SixteenBytesGiveTwoLinesTheSecondBlank) {
  std::vector<std::uint8_t> bytes(16, 0x41);
  bytes[1] = 0x00;
  bytes[2] = 0x7B;  // beyond 122: a dot
  bytes[3] = 0x20;
  const std::string dump = hexDump(bytes);
  const std::string blank = "[ " + std::string(12, ' ') + "|" + std::string(12, ' ') + "|" + std::string(12, ' ') +
                            "|" + std::string(12, ' ') + "]" + std::string(16, ' ') + "\r\n";
  EXPECT_EQ(dump, "[ 41 00 7B 20 |41 41 41 41 |41 41 41 41 |41 41 41 41 ]A.. AAAAAAAAAAAA\r\n" + blank);
  EXPECT_EQ(hexDump({}), blank);
  EXPECT_EQ(hexDump(std::vector<std::uint8_t>(17, 0xFF)).size(), 2 * blank.size());
}

TEST(FormatTest, UnknownLettersAndACountlessRepeatAreRefused) {
  EXPECT_THROW(RecordingDecoder(0xF7, 1, "bbwX", 3), std::invalid_argument);
  EXPECT_THROW(RecordingDecoder(0xF7, 1, "rbbw", 3), std::invalid_argument);
  EXPECT_THROW(RecordingDecoder(0xF7, 1, "bbwdrwrw", 3), std::invalid_argument);
  const RecordingDecoder lister(0xFF, 0x09, "bbwdrwwdwwdddddsss", 1);
  EXPECT_EQ(lister.fields().size(), 5u);
  EXPECT_EQ(lister.repeatLetters(), "wwdwwdddddsss");
}

// ---- the game list and its repeat count ---------------------------------------------------------------

constexpr const char* kGameListFormat = "bbwdrwwdwwdddddsss";
constexpr const char* kRepeatLine =
    "RecordingDecoder : Errounous data in repeat structure of packet captured, correcting it to the actual "
    "detected size...";

std::vector<std::uint8_t> gameEntry(const std::string& name) {
  std::vector<std::uint8_t> out;
  appendU16(out, 9);
  appendU16(out, 0);
  appendU32(out, 1);
  appendU16(out, 2);
  appendU16(out, 6112);
  for (int i = 0; i < 5; ++i) {
    appendU32(out, static_cast<std::uint32_t>(i));
  }
  appendText(out, name);
  appendText(out, "");
  appendText(out, "stats");
  return out;
}

std::vector<std::uint8_t> gameListBody(std::uint32_t count, int games, std::size_t cut = 0) {
  std::vector<std::uint8_t> body;
  appendU32(body, count);
  for (int i = 0; i < games; ++i) {
    const auto entry = gameEntry("game " + std::to_string(i + 1));
    body.insert(body.end(), entry.begin(), entry.end());
  }
  body.resize(body.size() - cut);
  return body;
}

struct RepeatCase {
  const char* name;
  std::vector<std::uint8_t> body;
  std::uint32_t correctedCount;
  bool logged;
  std::vector<std::string> gameNames;
};

class RepeatCountTest : public DecoderTest, public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(RepeatCountTest, TheCountFollowsTheBytesThereAre) {
  const RepeatCase& c = GetParam();
  RecordingDecoder& lister = install(0xFF, 0x09, kGameListFormat, 1);
  lister.analyse(framed(0xFF, 0x09, c.body));
  EXPECT_EQ(lister.processed, 1);  // still processed
  EXPECT_EQ(lister.field(3).number(), c.correctedCount);
  EXPECT_EQ(getLog().find(kRepeatLine) != std::string::npos, c.logged) << getLog();
  std::vector<std::string> names;
  for (std::size_t i = 5; i + 10 < lister.fields().size(); i += 13) {
    names.push_back(lister.field(i + 10).text());
  }
  EXPECT_EQ(names, c.gameNames);
}

std::vector<std::uint8_t> endingInsideSecondGame() {
  auto body = gameListBody(3, 1);
  const auto second = gameEntry("game 2");
  body.insert(body.end(), second.begin(), second.begin() + 11);
  return body;
}

INSTANTIATE_TEST_SUITE_P(
    GameList, RepeatCountTest,
    ::testing::Values(RepeatCase{"EndsInsideTheSecondGame", endingInsideSecondGame(), 2, true, {"game 1", ""}},
                      RepeatCase{"EndsRightAfterTheFirstGame", gameListBody(3, 1), 1, true, {"game 1"}},
                      RepeatCase{"WellFormed", gameListBody(3, 3), 3, false, {"game 1", "game 2", "game 3"}},
                      RepeatCase{"HugeCountOneGame", gameListBody(0xFFFFFFFF, 1), 1, true, {"game 1"}},
                      RepeatCase{"NoGames", gameListBody(0, 0), 0, false, {}},
                      RepeatCase{"CountWithoutAnyGame", gameListBody(5, 0), 0, true, {}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(DecoderTest, FieldsOfAnEarlierLongerPacketAreDropped) {
  RecordingDecoder& lister = install(0xFF, 0x09, kGameListFormat, 1);
  lister.analyse(framed(0xFF, 0x09, gameListBody(3, 3)));
  EXPECT_EQ(lister.fields().size(), 5u + 3 * 13);
  lister.analyse(framed(0xFF, 0x09, gameListBody(1, 1)));
  EXPECT_EQ(lister.fields().size(), 5u + 13);
}

TEST_F(DecoderTest, AGroupOfFixedFieldsWithoutRoomEndsTheRepeats) {
  RecordingDecoder& decoder = install(0xF7, 0x50, "bbwBrD");
  decoder.analyse(framed(0xF7, 0x50, {200, 1, 0, 0, 0, 2, 0}));
  EXPECT_EQ(decoder.processed, 1);
  EXPECT_EQ(decoder.field(3).number(), 1u);
  EXPECT_EQ(decoder.fields().size(), 5u + 1);
  EXPECT_NE(getLog().find("Errounous data in repeat structure"), std::string::npos);
}

TEST_F(DecoderTest, APacketShorterThanItsLengthIsLoggedAndNotProcessed) {
  RecordingDecoder& decoder = install(0xF7, 0x06, "bbwD");
  TpacketData packet = test::packetOf({0xF7, 0x06, 0x20, 0x00, 1, 2, 3, 4});
  decoder.analyse(packet);
  EXPECT_EQ(decoder.processed, 0);
  EXPECT_NE(getLog().find("Warning packet length of 0xF706 is too short 32 > 8"), std::string::npos) << getLog();
  EXPECT_NE(getLog().find("[ F7 06 20 00 |01 02 03 04 |"), std::string::npos);
}

TEST_F(DecoderTest, TheCaptureTimeGoesToTheDecoderAndTheEnvironment) {
  RecordingDecoder& decoder = install(0xF7, 0x0A, "bbw");
  TpacketData packet = framed(0xF7, 0x0A, {});
  packet.captureTime = TDateTime::fromLocal(2024, 2, 3, 4, 5, 6);
  decoder.analyse(packet);
  EXPECT_EQ(decoder.captureTime(), packet.captureTime);
  EXPECT_EQ(env.lastPacketTime, packet.captureTime);
}

/// Keeps the side each packet is handed with.
class SideKeepingDecoder final : public TPlugPacket {
 public:
  SideKeepingDecoder() : TPlugPacket(0xF7, 0x01, "bbwd", 3) {}
  [[nodiscard]] std::string_view className() const override { return "SideKeepingDecoder"; }
  [[nodiscard]] std::string pluginName() override { return "Side keeper."; }
  void process(TConInformation* side) override { sides.push_back(side); }
  std::vector<TConInformation*> sides;
};

TEST_F(DecoderTest, EachPacketComesWithTheConnectionsOtherParty) {
  // A ping this machine sends and the reply it receives must meet on one
  // side: the peer's. A packet whose peer is unknown keeps its own side.
  auto& decoder = framework.install(std::make_unique<SideKeepingDecoder>());
  const auto local = std::make_shared<test::FakeSide>("192.168.1.2", 50000);
  const auto remote = std::make_shared<test::FakeSide>("10.0.0.1", 6112);
  TpacketData sent = framed(0xF7, 0x01, {1, 0, 0, 0}, kDirectionSent);
  sent.connection = local;
  sent.peer = remote;
  TpacketData received = framed(0xF7, 0x01, {1, 0, 0, 0}, kDirectionReceived);
  received.connection = remote;
  received.peer = local;
  TpacketData sentByHand = framed(0xF7, 0x01, {1, 0, 0, 0}, kDirectionSent);
  sentByHand.connection = local;
  for (const TpacketData* packet : {&sent, &received, &sentByHand}) decoder.analyse(*packet);
  EXPECT_EQ(decoder.sides, (std::vector<TConInformation*>{remote.get(), remote.get(), local.get()}));
}

struct MatchCase {
  const char* name;
  std::vector<std::uint8_t> data;
  std::uint8_t direction;
  std::uint8_t mask;
  bool enabled;
  bool matches;
};

class MatchTest : public DecoderTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(MatchTest, NeedsSignatureDirectionFourBytesAndEnabled) {
  const MatchCase& c = GetParam();
  RecordingDecoder& decoder = install(0xFF, 0x1C, "bbw", c.mask);
  decoder.setEnabled(c.enabled);
  TpacketData packet;
  packet.data = c.data;
  packet.direction = c.direction;
  EXPECT_EQ(decoder.matches(packet), c.matches);
}

INSTANTIATE_TEST_SUITE_P(
    Packets, MatchTest,
    ::testing::Values(MatchCase{"Sent", {0xFF, 0x1C, 4, 0}, 2, 2, true, true},
                      MatchCase{"ReceivedButOnlySentAccepted", {0xFF, 0x1C, 4, 0}, 1, 2, true, false},
                      MatchCase{"Both", {0xFF, 0x1C, 4, 0}, 1, 3, true, true},
                      MatchCase{"ThreeBytes", {0xFF, 0x1C, 3}, 2, 3, true, false},
                      MatchCase{"OtherId", {0xFF, 0x1D, 4, 0}, 2, 3, true, false},
                      MatchCase{"Disabled", {0xFF, 0x1C, 4, 0}, 2, 3, false, false}),
    [](const auto& param) { return std::string(param.param.name); });

// ---- the analyzer ----------------------------------------------------------------------------------

class AnalyzerTest : public DecoderTest {
 protected:
  void SetUp() override {
    DecoderTest::SetUp();
    hostGame = &install(0xFF, 0x1C, "bbwdddddSbt", 2);
    hostGame2 = &install(0xFF, 0x1C, "bbw", 3);  // a later one for the same signature
    ping = &install(0xF7, 0x01, "bbwd", 3);
    ignorer = &framework.install(std::make_unique<test::SelectiveIgnorer>(0xF7, 0x44), kRegisterAsIgnore);
    fallback = &framework.install(std::make_unique<test::LoggingDefaultDecoder>(), kRegisterAsDefault);
  }

  RecordingDecoder* hostGame = nullptr;
  RecordingDecoder* hostGame2 = nullptr;
  RecordingDecoder* ping = nullptr;
  test::SelectiveIgnorer* ignorer = nullptr;
  test::LoggingDefaultDecoder* fallback = nullptr;
};

TEST_F(AnalyzerTest, AReceivedHostGamePacketIsNeitherDecodedNorLogged) {
  framework.analyzer().dispatch(framed(0xFF, 0x1C, {1, 2, 3, 4}, kDirectionReceived));
  EXPECT_EQ(hostGame->processed, 0);
  EXPECT_EQ(hostGame2->processed, 0);
  EXPECT_EQ(fallback->processed, 0);
  EXPECT_EQ(getLog(), "");
  framework.analyzer().dispatch(framed(0xFF, 0x1C, {1, 2, 3, 4}, kDirectionSent));
  EXPECT_EQ(hostGame->processed, 1);
  EXPECT_EQ(hostGame2->processed, 0);
}

TEST_F(AnalyzerTest, AnUnknownPacketTheIgnorerRefusesIsLoggedByTheDefaultDecoder) {
  framework.analyzer().dispatch(test::packetOf({0xF7, 0x99, 0x04, 0x00}));
  EXPECT_EQ(ignorer->processed, 0);
  EXPECT_EQ(fallback->processed, 1);
  EXPECT_NE(getLog().find("Unknown packet 247 153"), std::string::npos);
  framework.analyzer().dispatch(test::packetOf({0xF7, 0x44, 0x04, 0x00}));
  EXPECT_EQ(ignorer->processed, 1);
  EXPECT_EQ(fallback->processed, 1);
}

TEST_F(AnalyzerTest, NameForTellsWhichDecoderWouldTakeThePacket) {
  auto& analyzer = framework.analyzer();
  EXPECT_EQ(analyzer.nameFor(test::packetOf({0xF7, 0x01, 0x04, 0x00})), "");
  EXPECT_EQ(analyzer.nameFor(framed(0xF7, 0x01, {0})), "Recording decoder.");
  EXPECT_EQ(analyzer.nameFor(framed(0xF7, 0x44, {0})), "Packet Ignorer.");
  EXPECT_EQ(analyzer.nameFor(framed(0xF7, 0x99, {0})), "Default Packet Analyser.");
}

TEST_F(AnalyzerTest, DescribeAllListsRegisteredDecodersInOrder) {
  TDescribedPlugins lines;
  framework.analyzer().describeAll(lines);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "RecordingDecoder          - Recording decoder.             - Packet signature: [0xFF1C]");
  EXPECT_EQ(lines[2].text, "RecordingDecoder          - Recording decoder.             - Packet signature: [0xF701]");
  EXPECT_EQ(lines[2].plugin, ping);
  EXPECT_EQ(ping->description(), "Recording decoder.");
}

TEST_F(AnalyzerTest, TheOthersChainDescribesItselfInInstallOrder) {
  framework.install(std::make_unique<test::RecordingPlugin>("one"));
  framework.install(std::make_unique<test::RecordingPlugin>("two"));
  TDescribedPlugins lines;
  framework.othersChain().first()->describe(lines);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].text, "RecordingPlugin           - two                           ");
}

TEST(AnalyzerWithoutEnvironmentTest, DoesNothing) {
  TPlugPacketAnalyzerHelper analyzer(nullptr);
  RecordingDecoder decoder(0xF7, 0x01, "bbw", 3);
  analyzer.add(decoder);
  analyzer.dispatch(framed(0xF7, 0x01, {}));
  EXPECT_EQ(decoder.processed, 0);
}

// ---- untrusted packets -------------------------------------------------------------------------------

/// Formats that exercise every letter, including repeats of each kind.
const std::vector<std::string> kMutationFormats = {
    "bbwdrwwdwwdddddsss", "bbwDBSwii", "bbwwbt", "bbwddbwdSwi", "bbwdSDDD", "bbwbT", "bbw9S3BrD", "bbwBrSI",
    "bbwWrT", "bbwbr1"};

/// Every field of every decoder stays inside the packet it came from.
void expectBounded(const TPlugPacket& decoder, std::size_t packetSize) {
  std::size_t textBytes = 0;
  for (const TBlizzardDatatype& f : decoder.fields()) {
    textBytes += f.text().size();
  }
  EXPECT_LE(textBytes, packetSize);
  // Each repetition reads at least one byte.
  EXPECT_LE(decoder.fields().size(), 16 + packetSize * (decoder.repeatLetters().size() + 1));
}

TEST(MutatedPacketTest, ReadingNeverLeavesThePacketWhateverItsLengthOrCountSays) {
  namespace fs = std::filesystem;
  const fs::path folder = tessa::test::sharedDir() / "data" / "w3gs_packets";
  if (!fs::is_directory(folder)) {
    GTEST_SKIP() << "shared packets not found at " << folder.string() << " (skipping)";
  }
  resetDiagnosticsForTesting();
  disableLog();  // thousands of expected warnings
  TLoopDispatcher dispatcher;
  TWatcherFramework framework{dispatcher, test::noLiveReplays()};
  std::vector<RecordingDecoder*> decoders;
  for (const std::string& format : kMutationFormats) {
    decoders.push_back(&framework.install(std::make_unique<RecordingDecoder>(0xF7, 0x00, format, 3)));
  }
  std::mt19937 random(20240501);
  std::size_t runs = 0;
  for (const auto& file : fs::directory_iterator(folder)) {
    const std::vector<std::uint8_t> original = tessa::test::readFileBytes(file.path());
    std::vector<std::vector<std::uint8_t>> variants;
    for (std::size_t cut = 0; cut <= original.size(); ++cut) {
      variants.emplace_back(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(cut));
    }
    for (const unsigned length : {0U, 3U, 4U, 0x7FFFU, 0xFFFFU}) {
      auto v = original;
      if (v.size() >= 4) {
        v[2] = static_cast<std::uint8_t>(length & 0xFF);
        v[3] = static_cast<std::uint8_t>(length >> 8);
      }
      variants.push_back(v);
    }
    for (std::size_t at = 4; at < original.size() && at < 12; ++at) {
      auto v = original;
      v[at] = 0xFF;
      variants.push_back(v);
    }
    for (int i = 0; i < 100 && !original.empty(); ++i) {
      auto v = original;
      const int flips = 1 + static_cast<int>(random() % 4);
      for (int f = 0; f < flips; ++f) {
        v[random() % v.size()] = static_cast<std::uint8_t>(random());
      }
      v.resize(random() % (v.size() + 1));
      variants.push_back(v);
    }
    for (auto& bytes : variants) {
      for (RecordingDecoder* decoder : decoders) {
        TpacketData packet;
        packet.data = bytes;  // exactly sized: any overread leaves the allocation
        if (packet.data.size() >= 2) {
          packet.data[0] = 0xF7;
          packet.data[1] = 0x00;
        }
        packet.direction = kDirectionReceived;
        const int before = decoder->processed;
        decoder->analyse(packet);
        if (decoder->processed != before) {
          // Only a processed packet's fields are all its own.
          expectBounded(*decoder, packet.data.size());
        }
        ++runs;
      }
    }
  }
  undisablelog();
  resetDiagnosticsForTesting();
  EXPECT_GT(runs, 1000u);
}

}  // namespace
}  // namespace tessa::watch
