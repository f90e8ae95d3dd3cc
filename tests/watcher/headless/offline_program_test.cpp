// The built tessawatch program on the shared captures, run as users run it
// (--offline FILE --json --no-dns): every document is valid JSON, every
// frame is read and the protocol packets are counted by signature as the
// capture chain cuts them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/json_reader.h"
#include "support/run_program.h"
#include "support/shared_data.h"

namespace tessa::watch {
namespace {

namespace json = ::tessa::test::json;

const std::string kProgram = TESSA_OUT_DIR "/tessawatch";

struct CaptureFigures {
  const char* capture;
  std::int64_t frames;
  std::map<std::string, std::int64_t> packets;
};

// The counts a straight walk over the dissector's reassembled bytes finds
// (the same figures the capture chain's own test holds).
const CaptureFigures kCaptures[] = {
    {"w3l_account-creation.pcap", 347,
     {{"FF 02", 1}, {"FF 09", 6}, {"FF 0A", 2}, {"FF 0B", 2}, {"FF 0C", 5}, {"FF 0E", 3}, {"FF 0F", 117},
      {"FF 1C", 6}, {"FF 22", 1}, {"FF 25", 10}, {"FF 2D", 2}, {"FF 33", 8}, {"FF 44", 12}, {"FF 45", 1},
      {"FF 46", 24}, {"FF 50", 2}, {"FF 51", 2}, {"FF 52", 2}, {"FF 53", 2}, {"FF 54", 2}, {"FF 59", 1},
      {"FF 65", 2}, {"FF 66", 16}, {"FF 67", 1}}},
    {"w3l_onevsone-game.pcap", 2808,
     {{"F7 01", 4},  {"F7 04", 1},  {"F7 06", 1},  {"F7 07", 1},    {"F7 08", 2},  {"F7 0A", 1},    {"F7 0B", 1},
      {"F7 0C", 4312}, {"F7 0F", 2}, {"F7 14", 1}, {"F7 15", 1},    {"F7 16", 2},  {"F7 19", 1},    {"F7 1B", 1},
      {"F7 1E", 1},  {"F7 21", 2},  {"F7 23", 1},  {"F7 26", 148},  {"F7 27", 4300}, {"F7 2B", 1},  {"F7 35", 2},
      {"F7 36", 2},  {"F7 37", 2},  {"F7 39", 2},  {"F7 3A", 1},    {"F7 3B", 2},  {"F7 46", 4},    {"F7 47", 1},
      {"FF 09", 14}, {"FF 0B", 2},  {"FF 22", 1},  {"FF 25", 12},   {"FF 27", 2},  {"FF 35", 4},    {"FF 44", 14},
      {"FF 46", 10}, {"FF 60", 4}}},
    {"wc3samples_lobby_join.pcapng", 23,
     {{"F7 01", 1}, {"F7 04", 1}, {"F7 06", 1}, {"F7 09", 3}, {"F7 1B", 1}, {"F7 1E", 1}, {"F7 21", 1},
      {"F7 28", 1}, {"F7 3D", 1}, {"F7 42", 1}, {"F7 46", 1}, {"F7 59", 10}}},
};

class TessawatchProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::is_directory(test::sharedDir() / "data" / "pcap")) {
      GTEST_SKIP() << "../shared/data/pcap is absent: the shared captures are not here";
    }
    ASSERT_TRUE(std::filesystem::exists(kProgram)) << kProgram << " is not built";
  }
};

TEST_F(TessawatchProgram, EverySharedCaptureGivesOneValidDocumentWithItsPacketCounts) {
  for (const CaptureFigures& figures : kCaptures) {
    SCOPED_TRACE(figures.capture);
    const std::string file = (test::sharedDir() / "data" / "pcap" / figures.capture).string();
    const test::ProgramRun run = test::runProgram({kProgram, "--offline", file, "--json", "--no-dns"});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitStatus, 0);
    json::Value doc;
    ASSERT_NO_THROW(doc = json::parse(run.output)) << run.output.substr(0, 2000);
    EXPECT_EQ(doc.at("frames").asInt(), figures.frames);
    EXPECT_EQ(doc.at("read_error").asString(), "");
    std::map<std::string, std::int64_t> counts;
    for (const auto& [signature, count] : doc.at("packets_by_signature").asObject()) {
      counts[signature] = count.asInt();
    }
    EXPECT_EQ(counts, figures.packets);
    std::int64_t total = 0;
    for (const auto& entry : counts) total += entry.second;
    EXPECT_EQ(doc.at("packets").asInt(), total);
  }
}

TEST_F(TessawatchProgram, TheTextReportNamesItsSections) {
  const std::string file = (test::sharedDir() / "data" / "pcap" / "wc3samples_lobby_join.pcapng").string();
  const test::ProgramRun run = test::runProgram({kProgram, "--offline", file, "--no-dns"});
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exitStatus, 0);
  for (const char* part : {"Capture: ", "Frames read: 23\n", "\nSlots (", "\nPlayers in the game (", "\nEvents (",
                           "\nBattle.net chat (", "\nIn-game chat (", "\nChannel players (", "\nListed games (",
                           "\nPackets by signature (12)\n", "  F7 59  10\n", "\nLog ("}) {
    EXPECT_NE(run.output.find(part), std::string::npos) << part;
  }
}

TEST_F(TessawatchProgram, WrongCommandLinesAndMissingFilesFail) {
  const test::ProgramRun usage = test::runProgram({kProgram}, true);
  EXPECT_EQ(usage.exitStatus, 2);
  EXPECT_TRUE(usage.output.empty());
  const test::ProgramRun missing = test::runProgram({kProgram, "--offline", "/nonexistent.pcap", "--no-dns"}, true);
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_TRUE(missing.output.empty());
}

}  // namespace
}  // namespace tessa::watch
