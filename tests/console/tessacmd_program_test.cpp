// Runs the built tessacmd as users do, with the library and the data folders
// beside it, and reads what it prints.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "support/replay_builder.h"
#include "support/run_program.h"
#include "support/shared_data.h"
#include "temp_folder.h"

namespace tessa {
namespace {

using test::ProgramRun;
using test::TempFolder;
using Args = std::vector<std::string>;

constexpr std::string_view kBanner = "tessacmd 0.5 (0.16_7 Legacy version)  svn revision: 1285\r\n";
constexpr std::string_view kLoadError =
    "ERROR: tessacore.dll could not be loaded or failed to load - The program won't be able to work correctly ";
constexpr std::string_view kMissingReplay = "The replay specified in command line parameter does not exists - ";

const std::string kProgram = TESSA_OUT_DIR "/tessacmd";

/// Runs `program` with `args`, standard input empty, and collects its
/// standard output (standard error goes to the test's own).
ProgramRun runProgram(const std::string& program, const Args& args) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  ProgramRun result = tessa::test::runProgram(argv);
  if (!result.started) {
    ADD_FAILURE() << "cannot start " << program;
  }
  return result;
}

std::string shown(const Args& args) {
  std::string text;
  for (const std::string& a : args) {
    text += "[" + a + "]";
  }
  return text;
}

/// The full name of a program found on the search path, empty if none.
std::string onSearchPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path == nullptr ? "/usr/bin:/bin" : path;
  for (std::size_t start = 0; start <= folders.size();) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const std::filesystem::path candidate = std::filesystem::path(folders.substr(start, end - start)) / program;
    if (::access(candidate.c_str(), X_OK) == 0) {
      return candidate.string();
    }
    start = end + 1;
  }
  return {};
}

std::string readWholeFile(const std::filesystem::path& name) {
  std::ifstream file(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

/// `text` without every occurrence of `line`, and how many there were.
std::pair<std::string, int> withoutLine(std::string text, const std::string& line) {
  int count = 0;
  for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at)) {
    text.erase(at, line.size());
    ++count;
  }
  return {text, count};
}

class TessacmdProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kProgram)) << kProgram;
    // Tests running at the same time share the program's "xml-report"
    // folder: each names its replay after itself.
    const std::string testName = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    replay_ = (replays_.path() / (testName + ".w3g")).string();
    test::meleeDemoGame(8).save(replay_);
    report_ = std::string(TESSA_OUT_DIR) + "/xml-report/" + testName + ".w3g.xml";
    list_ = std::string(TESSA_OUT_DIR) + "/xml-report/" + testName + ".w3g.txt";
    removeOutputs();
  }
  void TearDown() override { removeOutputs(); }

  void removeOutputs() const {
    std::error_code ignored;
    std::filesystem::remove(report_, ignored);
    std::filesystem::remove(list_, ignored);
  }

  /// A copy of the program alone in a folder: no library beside it.
  [[nodiscard]] std::string loneCopy() const {
    std::filesystem::copy_file(kProgram, lone_.path() / "tessacmd", std::filesystem::copy_options::overwrite_existing);
    return (lone_.path() / "tessacmd").string();
  }

  /// A copy of the program with the library and the data folders, as users
  /// get it, but without the "xml-report" folder.
  [[nodiscard]] std::string copyWithoutReportFolder() const {
    namespace fs = std::filesystem;
    const fs::path from(TESSA_OUT_DIR);
    fs::copy_file(from / "tessacmd", lone_.path() / "tessacmd", fs::copy_options::overwrite_existing);
    fs::copy_file(from / "libtessacore.so", lone_.path() / "libtessacore.so", fs::copy_options::overwrite_existing);
    for (const char* folder : {"ini", "map"}) {
      fs::copy(from / folder, lone_.path() / folder,
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    return (lone_.path() / "tessacmd").string();
  }

  /// A copy of the program with the library, the data folders and an empty
  /// "xml-report" folder of its own, so that everything a run writes there
  /// can be listed.
  [[nodiscard]] std::string privateCopy() const {
    const std::string program = copyWithoutReportFolder();
    std::filesystem::create_directory(lone_.path() / "xml-report");
    return program;
  }

  /// The names of the files in the private copy's "xml-report" folder,
  /// sorted.
  [[nodiscard]] std::vector<std::string> privateReports() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(lone_.path() / "xml-report")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  /// The report is a well-formed document in its declared encoding: the two
  /// processing instructions, then the root.
  void expectWellFormedReport() const { expectWellFormedReport(report_); }
  static void expectWellFormedReport(const std::string& report) {
    const std::string text = readWholeFile(report);
    EXPECT_TRUE(
        text.starts_with("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
                         "<?xml-stylesheet type=\"text/xsl\" href=\"../xml-style/simple-replay-report.xsl\"?>\r\n"
                         "<Game>\r\n  <ParserClient>"))
        << text.substr(0, 300);
    EXPECT_TRUE(text.ends_with("</Game>\r\n"));
    const std::string xmllint = onSearchPath("xmllint");
    if (xmllint.empty()) {
      std::cerr << "xmllint not found: the report's well-formedness is not checked\n";
      return;
    }
    const ProgramRun check = runProgram(xmllint, {"--noout", report});
    EXPECT_EQ(check.exitStatus, 0) << "xmllint rejects " << report;
  }

  TempFolder replays_;
  TempFolder lone_;
  std::string replay_;
  std::string report_;
  std::string list_;
};

// Scripts learn from the exit status alone whether a report was made: every
// name that gives no replay fails, with its reason as the last line, and
// leaves the report folder as it was.
TEST_F(TessacmdProgramTest, ExitStatusAndReportsForEachKindOfReplayName) {
  namespace fs = std::filesystem;
  const std::string program = privateCopy();
  const fs::path reportFolder = fs::canonical(lone_.path()) / "xml-report";
  const std::string junk =
      replays_.write("junk.w3g", std::string("\x8B\x00\xF1random bytes\x1A\x00", 17) + std::string(3000, '\x5A'));
  const std::string empty = replays_.write("empty.w3g");
  // The signature with one letter changed, and a plausible header behind it.
  test::Bytes nearly = test::meleeDemoGame(8).file();
  nearly[8] = 'C';
  const std::string forged = replays_.write("forged.w3g", std::string(nearly.begin(), nearly.end()));
  const std::string folder = (replays_.path() / "folder.w3g").string();
  fs::create_directory(folder);
  const std::string missing = (replays_.path() / "missing.w3g").string();

  constexpr std::string_view kNoReplay = "No replay specified in command line parameters.\r\n";
  constexpr std::string_view kFolder = "The replay specified in command line parameter is a folder, not a file - ";
  constexpr std::string_view kNotAReplay =
      "The file specified in command line parameter is not a Warcraft III replay, no report written - ";
  constexpr std::string_view kBadHeader = "The file loaded has not a correct replay header.\r\n";
  struct NameCase {
    Args args;
    int exitStatus;
    std::string lastLines;  // what the output ends with
    std::vector<std::string> reports;
  };
  const NameCase cases[] = {
      {{}, 1, std::string(kNoReplay) + "options available:\r\n", {}},
      {{"-tx", "-p"}, 1, std::string(kNoReplay) + "options available:\r\n", {}},
      {{missing}, 5, std::string(kMissingReplay) + missing + "\r\n\r\n", {}},
      {{"-q"}, 5, std::string(kMissingReplay) + "-q\r\n\r\n", {}},
      {{folder}, 5, std::string(kFolder) + folder + "\r\n\r\n", {}},
      {{"-tx", folder}, 5, std::string(kFolder) + folder + "\r\n\r\n", {}},
      {{junk}, 6, std::string(kNotAReplay) + junk + "\r\n\r\n", {}},
      {{"-tx", "-n", "3", junk}, 6, std::string(kNotAReplay) + junk + "\r\n\r\n", {}},
      {{empty}, 6, std::string(kNotAReplay) + empty + "\r\n\r\n", {}},
      {{forged}, 6, std::string(kNotAReplay) + forged + "\r\n\r\n", {}},
      {{replay_}, 0, "", {fs::path(report_).filename().string()}},
      {{"-tx", replay_}, 0, "", {fs::path(list_).filename().string(), fs::path(report_).filename().string()}},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(shown(c.args));
    for (const auto& entry : fs::directory_iterator(reportFolder)) {
      fs::remove(entry.path());
    }
    const ProgramRun run = runProgram(program, c.args);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.output;
    ASSERT_TRUE(run.output.starts_with(kBanner)) << run.output;
    const bool help = c.lastLines.ends_with("options available:\r\n");
    if (help) {
      EXPECT_EQ(run.output.substr(0, kBanner.size() + c.lastLines.size()), std::string(kBanner) + c.lastLines);
      EXPECT_TRUE(run.output.ends_with(" -x -t or -tx.\r\n\r\n")) << run.output;
    } else {
      EXPECT_TRUE(run.output.ends_with(c.lastLines)) << run.output;
    }
    // The library still treats a foreign file as an empty replay and says so.
    const bool foreign = c.exitStatus == 6;
    EXPECT_EQ(run.output.find(kBadHeader) != std::string::npos, foreign) << run.output;
    EXPECT_EQ(privateReports(), c.reports);
    if (c.exitStatus == 0) {
      const std::string report = (reportFolder / fs::path(report_).filename()).string();
      EXPECT_NE(run.output.find(report + " created\r\n"), std::string::npos) << run.output;
      expectWellFormedReport(report);
    }
  }
}

TEST_F(TessacmdProgramTest, HelpWithAReplayPrintsTheSummaryWithoutTheLibrary) {
  // Beside a copy with no library: looking for it would end the run.
  const ProgramRun run = runProgram(loneCopy(), {"-h", replay_});
  EXPECT_EQ(run.exitStatus, 0);
  ASSERT_TRUE(run.output.starts_with(std::string(kBanner) + "options available:\r\n")) << run.output;
  EXPECT_TRUE(
      run.output.ends_with(" The last parameter has to be a filename when trying to use -x -t or -tx.\r\n\r\n"));
  EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 11);
}

TEST_F(TessacmdProgramTest, LibraryThatCannotBeLoadedStopsTheRun) {
  const std::string program = loneCopy();
  const std::string folder = std::filesystem::canonical(lone_.path()).string() + "/";
  const ProgramRun run = runProgram(program, {replay_});
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.output, std::string(kBanner) + folder + "libtessacore.so" + std::string(kLoadError) + "\r\n");
}

TEST_F(TessacmdProgramTest, MissingReplayIsReported) {
  const std::string names[] = {"-q", "/no/such/folder/game.w3g"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const ProgramRun run = runProgram(kProgram, {name});
    EXPECT_EQ(run.exitStatus, 5);
    EXPECT_EQ(run.output, std::string(kBanner) + std::string(kMissingReplay) + name + "\r\n\r\n");
  }
}

TEST_F(TessacmdProgramTest, CountThatIsNotANumberEndsTheRun) {
  const ProgramRun run = runProgram(kProgram, {"-n", "many", replay_});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.output, "'many' is not a valid integer value\r\n");
}

// One processing prints the load log and the close log, each followed by a
// line end, with the report's line between them when the report is asked
// for; the run ends with the program's own (empty) log.
TEST_F(TessacmdProgramTest, ProcessesTheReplayAsOftenAsAsked) {
  const ProgramRun listOnly = runProgram(kProgram, {"-t", replay_});
  ASSERT_EQ(listOnly.exitStatus, 0) << listOnly.output;
  ASSERT_TRUE(listOnly.output.starts_with(kBanner)) << listOnly.output;
  ASSERT_TRUE(listOnly.output.ends_with("\r\n\r\n\r\n")) << listOnly.output;
  const std::string round = listOnly.output.substr(kBanner.size(), listOnly.output.size() - kBanner.size() - 2);
  const std::string reportLine = report_ + " created\r\n";

  struct CountCase {
    Args args;
    int rounds;
    bool xml;
    bool timesync;
  };
  const CountCase cases[] = {
      {{replay_}, 1, true, false},       {{"-x", replay_}, 1, true, false},      {{"-t", replay_}, 1, false, true},
      {{"-tx", replay_}, 1, true, true}, {{"-n", "3", replay_}, 3, true, false}, {{"-n", "0", replay_}, 1, true, false},
      {{replay_, "-n"}, 1, true, false},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(shown(c.args));
    removeOutputs();
    const ProgramRun run = runProgram(kProgram, c.args);
    EXPECT_EQ(run.exitStatus, 0);
    std::string expected(kBanner);
    for (int i = 0; i < c.rounds; ++i) {
      expected += round;
    }
    expected += "\r\n";
    const auto [rest, reportLines] = withoutLine(run.output, reportLine);
    EXPECT_EQ(rest, expected);
    EXPECT_EQ(reportLines, c.xml ? c.rounds : 0);
    EXPECT_EQ(std::filesystem::exists(report_), c.xml);
    if (c.xml) {
      expectWellFormedReport();
    }
    EXPECT_EQ(std::filesystem::exists(list_), c.timesync);
    if (c.timesync) {
      // One line per time slot: four numbers and the players who acted.
      const std::string list = readWholeFile(list_);
      EXPECT_TRUE(list.starts_with("0 0 100 0 ")) << list.substr(0, 100);
      EXPECT_TRUE(list.ends_with("\r\n"));
      EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), std::count(list.begin(), list.end(), '\r'));
    }
  }
}

TEST_F(TessacmdProgramTest, MissingReportFolderEndsTheRunWithTheWriteError) {
  const std::string program = copyWithoutReportFolder();
  const std::string folder = std::filesystem::canonical(lone_.path()).string() + "/xml-report/";
  struct FolderCase {
    const char* option;
    std::string message;
  };
  const FolderCase cases[] = {
      {"-x", "The XML report could not be written: Cannot create file \"" + folder +
                 "MissingReportFolderEndsTheRunWithTheWriteError.w3g.xml\": No such file or directory"},
      {"-t", "The time-synchronisation list could not be written: Cannot create file \"" + folder +
                 "MissingReportFolderEndsTheRunWithTheWriteError.w3g.txt\": No such file or directory"},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.option);
    const ProgramRun run = runProgram(program, {c.option, "-n", "3", replay_});
    EXPECT_EQ(run.exitStatus, 4);
    ASSERT_TRUE(run.output.starts_with(kBanner)) << run.output;
    EXPECT_TRUE(run.output.ends_with("\r\n" + c.message + "\r\n")) << run.output;
    // The run ended in its first round.
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 3) << run.output;
    EXPECT_FALSE(std::filesystem::exists(lone_.path() / "xml-report"));
  }
}

TEST_F(TessacmdProgramTest, LoadErrorEndsTheRunWithTheLibrarysMessage) {
  // A game length of 2^31 ms or more cannot be read.
  test::Bytes file = test::meleeDemoGame(8).file();
  test::putU32(file, 0x3C, 0x80000000u);
  const std::string broken = replays_.write("broken.w3g", std::string(file.begin(), file.end()));

  const ProgramRun run = runProgram(kProgram, {"-n", "3", broken});
  EXPECT_EQ(run.exitStatus, 3);
  ASSERT_TRUE(run.output.starts_with(kBanner)) << run.output;
  const std::string message = run.output.substr(kBanner.size());
  EXPECT_GT(message.size(), 4U) << "no message from the library";
  EXPECT_TRUE(message.ends_with("\r\n\r\n")) << message;
}

TEST_F(TessacmdProgramTest, RecordedMeleeReplayIsProcessed) {
  TESSA_REQUIRE_SHARED_REPLAYS();
  const test::ReplaySource* source = test::findReplay("tofik-mamishov__w3bigdata-parser/short.w3g");
  if (source == nullptr || !std::filesystem::exists(source->path())) {
    GTEST_SKIP() << "the 1.26 melee replay short.w3g is not among the shared replays";
  }
  // In place of the demo replay, under the test's own name.
  const std::string replay = (replays_.path() / "RecordedMeleeReplayIsProcessed.w3g").string();
  std::filesystem::copy_file(source->path(), replay, std::filesystem::copy_options::overwrite_existing);
  const std::string reportLine = report_ + " created\r\n";
  const ProgramRun once = runProgram(kProgram, {replay});
  ASSERT_EQ(once.exitStatus, 0) << once.output;
  const auto [onceRest, onceLines] = withoutLine(once.output, reportLine);
  EXPECT_EQ(onceLines, 1);
  const std::string round = onceRest.substr(kBanner.size(), onceRest.size() - kBanner.size() - 2);
  const ProgramRun twice = runProgram(kProgram, {"-n", "2", replay});
  EXPECT_EQ(twice.exitStatus, 0);
  const auto [twiceRest, twiceLines] = withoutLine(twice.output, reportLine);
  EXPECT_EQ(twiceRest, std::string(kBanner) + round + round + "\r\n");
  EXPECT_EQ(twiceLines, 2);
  expectWellFormedReport();
}

}  // namespace
}  // namespace tessa
