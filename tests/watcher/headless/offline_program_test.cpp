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
#include "watcher/capture/shared_capture_figures.h"

namespace tessa::watch {
namespace {

namespace json = ::tessa::test::json;

// The path is glued together at compile time, so TESSA_OUT_DIR must be a string literal, and the
// tests start exactly that build's program, never one found through PATH.
const std::string kProgram = TESSA_OUT_DIR "/tessawatch";

class TessawatchProgram : public ::testing::Test {
 protected:
  // Missing captures skip the test, a missing program fails it; either way the body does not run.
  // The folder is checked first, so without captures even the command-line test is skipped.
  void SetUp() override {
    if (!std::filesystem::is_directory(test::sharedDir() / "data" / "pcap")) {
      GTEST_SKIP() << "../shared/data/pcap is absent: the shared captures are not here";
    }
    ASSERT_TRUE(std::filesystem::exists(kProgram)) << kProgram << " is not built";
  }
};

TEST_F(TessawatchProgram, EverySharedCaptureGivesOneValidDocumentWithItsPacketCounts) {
  for (const test::CaptureFigures& figures : test::kSharedCaptureFigures) {
    SCOPED_TRACE(figures.capture);
    const std::string file = (test::sharedDir() / "data" / "pcap" / figures.capture).string();
    const test::ProgramRun run = test::runProgram({kProgram, "--offline", file, "--json", "--no-dns"});
    // A fatal check here or at the parse ends the whole loop, so captures later in the table are
    // not tried.
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitStatus, 0);
    json::Value doc;
    ASSERT_NO_THROW(doc = json::parse(run.output)) << run.output.substr(0, 2000);
    EXPECT_EQ(doc.at("frames").asInt(), static_cast<std::int64_t>(figures.records));
    EXPECT_EQ(doc.at("read_error").asString(), "");
    test::SignatureCounts counts;
    // Copied into the table's own type, so one comparison also catches a signature that is missing
    // or extra.
    for (const auto& [signature, count] : doc.at("packets_by_signature").asObject()) {
      counts[signature] = static_cast<std::size_t>(count.asInt());
    }
    EXPECT_EQ(counts, figures.packets);
    // The total comes from the document's own counts, so "packets" must agree with the list beside
    // it.
    std::int64_t total = 0;
    for (const auto& entry : counts) total += static_cast<std::int64_t>(entry.second);
    EXPECT_EQ(doc.at("packets").asInt(), total);
  }
}

TEST_F(TessawatchProgram, TheTextReportNamesItsSections) {
  const std::string file = (test::sharedDir() / "data" / "pcap" / "wc3samples_lobby_join.pcapng").string();
  const test::ProgramRun run = test::runProgram({kProgram, "--offline", file, "--no-dns"});
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exitStatus, 0);
  // Each part is searched from the start of the text, so order is not checked. Parts ending in "("
  // leave the number open, while "Frames read: 23\n" fixes it to its last digit.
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
  // The window's command line is checked before any window opens.
  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{kProgram, "--bogus"}, std::vector<std::string>{kProgram, "a.pcap", "b.pcap"},
        std::vector<std::string>{kProgram, "--no-dns", ""}, std::vector<std::string>{kProgram, "--league-site"},
        std::vector<std::string>{kProgram, "--league-site", "site.test:0"},
        std::vector<std::string>{kProgram, "--league-site", "site.test:99999"},
        std::vector<std::string>{kProgram, "--league-site", ":80"}}) {
    // Each list has at least two entries, so wrong[1] exists and names the first argument after
    // the program.
    EXPECT_EQ(test::runProgram(wrong, true).exitStatus, 2) << wrong[1];
  }
  // This command line is well formed, so the failure is that of reading, status 1, and not the
  // usage status 2.
  const test::ProgramRun missing = test::runProgram({kProgram, "--offline", "/nonexistent.pcap", "--no-dns"}, true);
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_TRUE(missing.output.empty());
}

}  // namespace
}  // namespace tessa::watch
