/*
 * Tests the console program at two levels: parsing and output names are checked as plain
 * functions, and whole runs go through runConsole against a fake library that records the calls it
 * gets. A run test builds the expected output and call list from shared helpers and compares them
 * in full, so a changed word, line end or call order fails. The loaded library, its call record
 * and the report files outlive a single run, so the fixture clears them around each test, and
 * tests with several cases clear what the next case would otherwise inherit.
 */
#include "console/console_driver.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "console/library_binding.h"
#include "fake_core/fake_core_client.h"
#include "foundation/log.h"
#include "temp_folder.h"

namespace tessa {
namespace {

using test::FakeCoreClient;
using test::fakeCoreFolder;
using test::TempFolder;
using Args = std::vector<std::string>;

// Expected texts carry "\r\n" because the console writes these line ends on this platform too, and
// the comparisons are byte for byte.
constexpr std::string_view kBanner = "tessacmd 0.5 (0.16_7 Legacy version)  svn revision: 1285\r\n";
// Printed directly after the library's full path with nothing in between, and it ends in a space
// before the line end.
constexpr std::string_view kLoadError =
    "ERROR: tessacore.dll could not be loaded or failed to load - The program won't be able to work correctly ";
constexpr std::string_view kOptionSummary =
    "options available:\r\n"
    " -h for this summary.\r\n"
    " -x (default) : Generate xml file in xml-report folder.\r\n"
    " -t           : Generate timesync stat file in xml-report folder.\r\n"
    " -tx          : Generate xml file and timesync stat file in xml-report folder.\r\n"
    " -p           : Pause the tool after the generation of the replay.\r\n"
    " -c           : Activate timing calculations.\r\n"
    " -n number    : Runs the console in loop for n times (for testing).\r\n"
    " The last parameter has to be a filename when trying to use -x -t or -tx.\r\n"
    "\r\n";

// ---- command line ------------------------------------------------------------

struct ParseCase {
  // A command line and the settings it must give. The expected flags are written as letters, and a
  // letter left out means that the setting must be off.
  Args args;
  std::string_view flags;  // h help, x xml, t timesync, c timing, p pause
  std::int32_t count;
  // Empty when no parameter was taken as a name; with several names the last one wins.
  std::string replayName;
};

TEST(ConsoleCommandLineTest, ReadsParametersInOrder) {
  // The report is on by default, and -t alone turns it off; -x beside it keeps both, so {"-t"}
  // gives "t" and {"-t", "-x"} gives "xt". A count below 1 becomes 1, and -n as the last parameter
  // changes nothing. The parameter after -n is always taken as its value, which is why "-5" there
  // is a count and not a replay name.
  const ParseCase cases[] = {
      {{}, "x", 1, ""},
      {{"-h"}, "hx", 1, ""},
      {{"-x"}, "x", 1, ""},
      {{"-t"}, "t", 1, ""},
      {{"-tx"}, "xt", 1, ""},
      {{"-txt"}, "xt", 1, ""},
      {{"-t", "-x"}, "xt", 1, ""},
      {{"-c"}, "xc", 1, ""},
      {{"-p"}, "xp", 1, ""},
      {{"-n", "3"}, "x", 3, ""},
      {{"-n", "+4"}, "x", 4, ""},
      {{"-n", "0"}, "x", 1, ""},
      {{"-n", "-5"}, "x", 1, ""},
      {{"game.w3g", "-n"}, "x", 1, "game.w3g"},
      {{"-n", "2", "-n", "7"}, "x", 7, ""},
      {{"a.w3g", "b.w3g"}, "x", 1, "b.w3g"},
      // Matching is exact and case-sensitive: the rest are replay names.
      {{"-q"}, "x", 1, "-q"},
      {{"-H"}, "x", 1, "-H"},
      {{"-x "}, "x", 1, "-x "},
      {{"-T"}, "x", 1, "-T"},
      {{"-h", "-c", "-p", "-t", "r.w3g"}, "hctp", 1, "r.w3g"},
  };
  for (const ParseCase& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) {
      shown += "[" + a + "]";
    }
    SCOPED_TRACE(shown);
    const ConsoleSettings s = parseCommandLine(c.args);
    // Tests for presence and absence alike, so a flag that is switched on without being expected
    // fails as well.
    const auto has = [&](char flag) { return c.flags.find(flag) != std::string_view::npos; };
    EXPECT_EQ(s.help, has('h'));
    EXPECT_EQ(s.xml, has('x'));
    EXPECT_EQ(s.timesync, has('t'));
    EXPECT_EQ(s.timing, has('c'));
    EXPECT_EQ(s.pause, has('p'));
    EXPECT_EQ(s.count, c.count);
    EXPECT_EQ(s.replayName, c.replayName);
  }
}

TEST(ConsoleCommandLineTest, CountThatIsNotADecimalNumberIsAnError) {
  // Here "-x" stands in the value's place and is refused as a number instead of being read as an
  // option. "99999999999" has only digits but does not fit in 32 bits. A leading plus is fine
  // before digits, as "+4" above shows, but not alone or before another sign.
  const char* const values[] = {"abc", "", "3x", " 3", "0x10", "1.5", "99999999999", "-x", "+", "+-3"};
  for (const char* value : values) {
    SCOPED_TRACE(value);
    try {
      (void)parseCommandLine({"-n", value, "game.w3g"});
      ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(value) + "' is not a valid integer value");
    }
  }
}

TEST(ConsoleCommandLineTest, OutputFilesKeepTheReplayNameWithItsExtension) {
  struct NameCase {
    const char* replay;
    const char* xml;
    const char* list;
  };
  // Both kinds of slash end the folder part, so a Windows path gives the same name here. The new
  // extension is added and does not replace the old one: "game.w3g" becomes "game.w3g.xml", while
  // "game" becomes "game.xml".
  const NameCase cases[] = {
      {"C:\\r\\game.w3g", "/p/xml-report/game.w3g.xml", "/p/xml-report/game.w3g.txt"},
      {"/home/r/game.w3g", "/p/xml-report/game.w3g.xml", "/p/xml-report/game.w3g.txt"},
      {"game", "/p/xml-report/game.xml", "/p/xml-report/game.txt"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.replay);
    EXPECT_EQ(xmlReportFileName("/p/", c.replay), c.xml);
    EXPECT_EQ(timeSyncFileName("/p/", c.replay), c.list);
  }
}

// ---- runs against the fake library -----------------------------------------

struct RunResult {
  int exitStatus = 0;
  std::string output;
};

// Runs the console as if the program lay in programFolder, which must end in a separator because
// the program's name is appended to it directly. The console takes its library and its report
// folder from that place, so a test picks both by picking the folder.
RunResult run(const Args& args, const std::string& programFolder, std::istream& in) {
  std::ostringstream out;
  RunResult result;
  result.exitStatus = runConsole(args, programFolder + "tessacmd", out, in);
  result.output = out.str();
  return result;
}

RunResult run(const Args& args, const std::string& programFolder) {
  // An empty stream reports its end at once, so a run that pauses by mistake cannot hang the test.
  std::istringstream noInput;
  return run(args, programFolder, noInput);
}

// Gives each test an unloaded library, an empty call record, a replay file of its own and a report
// folder without that replay's outputs.
class ConsoleRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The library and the diagnostics belong to the process and not to the fixture, so what an
    // earlier test left behind has to go before anything is checked.
    UnloadLibraryDll();
    resetDiagnosticsForTesting();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without the
    // fake library; TearDown is still called.
    ASSERT_TRUE(fake_.ready()) << "fake library missing under " << fakeCoreFolder("complete");
    fake_.reset();
    // Each test names its own replay, so the reports of tests running at
    // the same time beside the one fake library never meet.
    const std::string testName = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    replay_ = replays_.write(testName + ".w3g", "not read by the fake");
    // The console does not create this folder: the folderless cases further down expect an error
    // when it is absent. An existing folder is left as it is.
    std::filesystem::create_directories(folder() + "xml-report");
    // Has to follow the assignment of replay_, since both output names are derived from it.
    removeOutputs();
  }
  void TearDown() override {
    // A test that stops at a failed assertion or an exception may leave the library loaded, so it
    // is unloaded here again.
    UnloadLibraryDll();
    removeOutputs();
  }

  [[nodiscard]] std::string reportFile() const { return xmlReportFileName(folder(), replay_); }
  [[nodiscard]] std::string listFile() const { return timeSyncFileName(folder(), replay_); }
  // With an error code passed in, a file that cannot be removed does not throw out of the
  // clean-up.
  void removeOutputs() const {
    std::error_code ignored;
    std::filesystem::remove(reportFile(), ignored);
    std::filesystem::remove(listFile(), ignored);
  }
  [[nodiscard]] static std::string folder() { return fakeCoreFolder("complete"); }

  /// The calls the console makes after loading the library.
  [[nodiscard]] static std::vector<std::string> setupCalls(bool timing) {
    // These calls are made once per run, however many rounds follow, and the timing switch is sent
    // even when it is off. The order counts, as the whole list is compared.
    return {std::string("W3gSetCalcTiming ") + (timing ? "1" : "0"),
            "W3gGetImagePoolHandler",
            "W3gGetItemDetectorListHandler",
            "W3gGetActionDetectorList",
            "SetC3gFolder " + folder() + "map/",
            "parseW3g_actionsTextFile " + folder() + "ini/w3g_actions.txt"};
  }
  // The calls of one round for the fixture's replay. The log is fetched twice, after loading and
  // again after closing. The report takes two calls, the first without a buffer and the second
  // with one; when the first fails, as for noreport.w3g below, the second is not made.
  [[nodiscard]] std::vector<std::string> roundCalls(bool xml = true, bool timesync = false) const {
    std::vector<std::string> calls = {"W3gLoadReplay " + replay_, "W3gGetLog", "W3gGetDataReplay",
                                      "W3gGetReplayGameInfo"};
    if (xml) {
      calls.push_back("_getXMLReportbasicInfo 1 1");
      calls.push_back("_getXMLReportbasicInfo 1 1 buffer");
    }
    if (timesync) {
      calls.push_back("writeTimeSyncFile " + listFile());
    }
    calls.push_back("W3gCloseReplay");
    calls.push_back("W3gGetLog");
    return calls;
  }
  /// One load and close: both library logs, each followed by a line end,
  /// and between them the report's line.
  [[nodiscard]] std::string roundOutput(bool xml = true) const {
    // There is no parameter for the timesync list because writing it prints nothing; only the XML
    // report has a "created" line.
    return "fake: loaded " + replay_ + "\r\n\r\n" + (xml ? reportFile() + " created\r\n" : std::string()) +
           "fake: closed\r\n\r\n";
  }

  FakeCoreClient fake_{"complete"};
  TempFolder replays_;
  // Full path of this test's replay, set in SetUp. The names of the outputs, the expected calls
  // and the expected text all derive from it.
  std::string replay_;
};

// A command line and what it must lead to: how often the replay is processed, whether timing is
// on, and which of the two outputs exist afterwards.
struct OptionCase {
  Args args;  // "{replay}" stands for the replay's name
  int rounds;
  bool timing;
  bool xml;
  bool timesync;
};

std::string readWholeFile(const std::string& name) {
  // Binary mode keeps the line ends as they are on disk. A file that cannot be opened reads as an
  // empty string, so callers check for existence where the difference matters.
  std::ifstream file(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

/// The fake's report, "Zoë & 王" in UTF-8, as written in its declared
/// encoding: ë as its ISO-8859-1 byte, 王 as a character reference.
constexpr std::string_view kFakeReportBytes =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<Game>\r\n  <Name>Zo\xEB &amp; &#29579;</Name>\r\n</Game>\r\n";

TEST_F(ConsoleRunTest, ProcessesTheReplayAsOftenAsAsked) {
  const OptionCase cases[] = {
      {{"{replay}"}, 1, false, true, false},
      {{"-x", "{replay}"}, 1, false, true, false},
      {{"-t", "{replay}"}, 1, false, false, true},
      {{"-tx", "{replay}"}, 1, false, true, true},
      {{"-t", "-x", "{replay}"}, 1, false, true, true},
      {{"-c", "{replay}"}, 1, true, true, false},
      {{"-n", "3", "{replay}"}, 3, false, true, false},
      {{"-n", "3", "-t", "{replay}"}, 3, false, false, true},
      {{"-n", "0", "{replay}"}, 1, false, true, false},
      {{"-n", "-4", "{replay}"}, 1, false, true, false},
      {{"{replay}", "-n"}, 1, false, true, false},
  };
  for (const OptionCase& c : cases) {
    Args args = c.args;
    std::string shown;
    for (std::string& a : args) {
      // Recorded before the placeholder is replaced, so the trace shows the case as it stands in
      // the table and not a long temporary path.
      shown += "[" + a + "]";
      if (a == "{replay}") {
        a = replay_;
      }
    }
    SCOPED_TRACE(shown);
    // Without these two steps the calls of the previous case would be counted again, and its files
    // would pass for outputs of this one.
    fake_.reset();
    removeOutputs();

    const RunResult result = run(args, folder());

    EXPECT_EQ(result.exitStatus, 0);
    std::string expectedOutput(kBanner);
    std::vector<std::string> expectedCalls = setupCalls(c.timing);
    // Setup is expected once and the round repeated. For "-n 3 -t" that makes 6 setup calls and 3
    // rounds of 7, 27 in all; the output holds three load and close logs and no "created" line.
    for (int i = 0; i < c.rounds; ++i) {
      expectedOutput += roundOutput(c.xml);
      const std::vector<std::string> round = roundCalls(c.xml, c.timesync);
      expectedCalls.insert(expectedCalls.end(), round.begin(), round.end());
    }
    expectedOutput += "\r\n";  // the program's own log, switched off
    EXPECT_EQ(result.output, expectedOutput);
    EXPECT_EQ(fake_.calls(), expectedCalls);
    EXPECT_FALSE(isLibraryLoaded());
    // Checked in both directions: an output that was not asked for must not appear.
    EXPECT_EQ(std::filesystem::exists(reportFile()), c.xml);
    if (c.xml) {
      EXPECT_EQ(readWholeFile(reportFile()), kFakeReportBytes);
    }
    EXPECT_EQ(std::filesystem::exists(listFile()), c.timesync);
    if (c.timesync) {
      EXPECT_EQ(readWholeFile(listFile()), "0 0 100 0 fake\r\n");
    }
  }
}

TEST_F(ConsoleRunTest, AnEarlierReportIsReplaced) {
  // The temporary stream is closed at the end of this statement, so the old content is on disk
  // before the run. It is much longer than the new report, so writing over it without cutting the
  // file would leave a tail of 'x'.
  std::ofstream(reportFile(), std::ios::binary) << std::string(5000, 'x');
  const RunResult result = run({replay_}, folder());
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(readWholeFile(reportFile()), kFakeReportBytes);
}

// An error while making or writing an output ends the run with its message,
// after the replay is closed and the library unloaded; nothing more is
// printed and later rounds do not happen.
TEST_F(ConsoleRunTest, OutputThatCannotBeMadeEndsTheRunWithItsMessage) {
  // A run that must fail at a known point, with the text and the calls expected up to there.
  struct FailureCase {
    const char* replayName;  // the fake fails by name
    Args options;
    // Runs from the folder without "xml-report", so that creating the output fails and not the
    // library's work on the replay.
    bool programWithoutReportFolder;
    std::string message;  // what follows the load's log; "{report}" and "{list}" stand for the outputs
    // The calls after W3gGetDataReplay up to the closing of the replay (not
    // checked for the copy of the library, whose record is its own).
    std::vector<std::string> outputCalls;
  };
  // When a library call fails, the console fetches the reason with W3gGetLog before closing the
  // replay. When it finds the fault itself, as for noreplay.w3g and nogame.w3g, it uses its own
  // words and asks for no log. In nolist-too.w3g the report is finished before the list fails, so
  // its "created" line comes first.
  const FailureCase cases[] = {
      {"noreport.w3g",
       {},
       false,
       "fake: no report for {replay}",
       {"W3gGetReplayGameInfo", "_getXMLReportbasicInfo 1 1", "W3gGetLog"}},
      {"nolist.w3g",
       {"-t"},
       false,
       "fake: cannot write {list}",
       {"W3gGetReplayGameInfo", "writeTimeSyncFile {list}", "W3gGetLog"}},
      {"nolist-too.w3g",
       {"-tx"},
       false,
       "{report} created\r\nfake: cannot write {list}",
       {"W3gGetReplayGameInfo", "_getXMLReportbasicInfo 1 1", "_getXMLReportbasicInfo 1 1 buffer",
        "writeTimeSyncFile {list}", "W3gGetLog"}},
      {"noreplay.w3g", {}, false, "The library gave no replay after loading {replay}", {}},
      {"nogame.w3g", {}, false, "The library gave no game record after loading {replay}", {"W3gGetReplayGameInfo"}},
      {"folderless.w3g",
       {"-x"},
       true,
       "The XML report could not be written: Cannot create file \"{report}\": No such file or directory",
       {"W3gGetReplayGameInfo"}},
      {"folderless-list.w3g", {"-t"}, true, "fake: cannot create {list}", {"W3gGetReplayGameInfo"}},
  };
  // A program folder holding a copy of the fake library and no "xml-report".
  const TempFolder bare;
  // The library has to be there for the run to get as far as writing; otherwise it would end with
  // the load error instead.
  std::filesystem::copy_file(folder() + std::string(kTessacoreFileName), bare.path() / kTessacoreFileName);

  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.replayName);
    fake_.reset();
    const std::string replay = replays_.write(c.replayName);
    const std::string programFolder = c.programWithoutReportFolder ? bare.folder() : folder();
    // Fills in the names, which depend on the temporary folder and the program folder of the case
    // and so cannot stand in the table.
    const auto expand = [&](std::string text) {
      const std::pair<std::string, std::string> names[] = {
          {"{replay}", replay},
          {"{report}", xmlReportFileName(programFolder, replay)},
          {"{list}", timeSyncFileName(programFolder, replay)},
      };
      for (const auto& [key, value] : names) {
        // The search goes on behind the inserted text, so a name that happened to contain its own
        // placeholder could not keep the loop running forever.
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
          text.replace(at, key.size(), value);
        }
      }
      return text;
    };
    Args args = c.options;
    // Three rounds are asked for, yet the expected output holds a single load line, which proves
    // that the error stops the later ones.
    args.insert(args.end(), {"-n", "3", replay});

    const RunResult result = run(args, programFolder);

    EXPECT_EQ(result.exitStatus, static_cast<int>(ConsoleExit::failed));
    EXPECT_EQ(result.output, std::string(kBanner) + "fake: loaded " + replay + "\r\n\r\n" + expand(c.message) + "\r\n");
    EXPECT_FALSE(isLibraryLoaded());
    if (!c.programWithoutReportFolder) {
      std::vector<std::string> expectedCalls = setupCalls(false);
      const std::vector<std::string> load = {"W3gLoadReplay " + replay, "W3gGetLog", "W3gGetDataReplay"};
      expectedCalls.insert(expectedCalls.end(), load.begin(), load.end());
      for (const std::string& call : c.outputCalls) {
        expectedCalls.push_back(expand(call));
      }
      // The list ends with the closing. The second W3gGetLog of a normal round is missing, in
      // keeping with the output, where no closing log appears.
      expectedCalls.push_back("W3gCloseReplay");
      EXPECT_EQ(fake_.calls(), expectedCalls);
      std::error_code ignored;
      // The fixture removes only files named after replay_. The report that nolist-too.w3g
      // completes has another name and would stay in the shared folder.
      std::filesystem::remove(xmlReportFileName(programFolder, replay), ignored);
    }
  }
}

// Whatever options come with it, a command line without a replay is the
// caller's mistake: it gets the summary and a failure status, and neither
// the library nor standard input is touched.
TEST_F(ConsoleRunTest, NoReplayNamedPrintsTheSummaryAndFails) {
  // Options that would normally act on a run are included on purpose: -p must not pause here, and
  // a trailing -n without a value must not change the message.
  const Args cases[] = {{}, {"-x"}, {"-tx", "-n", "2"}, {"-p"}, {"-c", "-p", "-n"}};
  for (const Args& args : cases) {
    std::string shown;
    for (const std::string& a : args) {
      shown += "[" + a + "]";
    }
    SCOPED_TRACE(shown);
    // A fresh folder as the program's place. Had the console tried to load the library,
    // libraryFolder() would name this folder, which is checked below.
    const TempFolder elsewhere;
    std::istringstream in("first\n");
    const RunResult result = run(args, elsewhere.folder(), in);
    EXPECT_EQ(result.exitStatus, static_cast<int>(ConsoleExit::badParameter));
    EXPECT_EQ(result.output, std::string(kBanner) + "No replay specified in command line parameters.\r\n" +
                                 std::string(kOptionSummary));
    EXPECT_NE(libraryFolder(), elsewhere.folder()) << "the library was looked for";
    std::string rest;
    // Still getting the first line shows that the run read nothing from its input, even with -p.
    std::getline(in, rest);
    EXPECT_EQ(rest, "first");
  }
}

TEST_F(ConsoleRunTest, HelpPrintsTheSummaryWithoutLoadingTheLibrary) {
  const TempFolder elsewhere;
  // Help wins over the replay named beside it: the file exists, but it is not processed, and the
  // exit status is 0.
  const RunResult result = run({"-h", replay_}, elsewhere.folder());
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, std::string(kBanner) + std::string(kOptionSummary));
  EXPECT_NE(libraryFolder(), elsewhere.folder()) << "the library was looked for";
}

// A name that gives no file to read never reaches the library's loader: the
// run says why and fails. A pipe would otherwise keep the loader waiting.
TEST_F(ConsoleRunTest, ReplayThatIsNoFileIsReportedAndTheRunFails) {
  const std::string pipe = (replays_.path() / "pipe.w3g").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string brokenLink = (replays_.path() / "link.w3g").string();
  // A link may be made to a target that does not exist; gone.w3g is never written, so following
  // the link finds nothing and the run reports the replay as missing.
  std::filesystem::create_symlink(replays_.path() / "gone.w3g", brokenLink);
  const std::string folderLink = (replays_.path() / "folder-link.w3g").string();
  std::filesystem::create_directory_symlink(replays_.path(), folderLink);
  constexpr std::string_view kMissing = "The replay specified in command line parameter does not exists - ";
  constexpr std::string_view kFolder = "The replay specified in command line parameter is a folder, not a file - ";
  constexpr std::string_view kNotFile = "The replay specified in command line parameter is not a file - ";
  struct NameCase {
    std::string name;
    std::string_view message;
  };
  // Links are judged by what they lead to, so the one to a folder gets the folder message. "-q" is
  // no known option and therefore counts as a replay name. The quoted name in the output is the
  // one from the command line, not a resolved path.
  const NameCase cases[] = {
      {"-q", kMissing},
      {"/no/such/folder/game.w3g", kMissing},
      {"no-such-game.w3g", kMissing},
      {replay_ + "/game.w3g", kMissing},  // below a file
      {brokenLink, kMissing},
      {replays_.path().string(), kFolder},
      {replays_.folder(), kFolder},
      {folderLink, kFolder},
      {"/dev/null", kNotFile},
      {pipe, kNotFile},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.reset();
    // One line end for the pause to read, since -p is given in every case here.
    std::istringstream in("\n");
    const RunResult result = run({"-p", c.name}, folder(), in);
    EXPECT_EQ(result.exitStatus, static_cast<int>(ConsoleExit::replayMissing));
    // The pause happens after a failure too. Between the message and the pause stands the empty
    // line that ends a normal run as well.
    EXPECT_EQ(result.output,
              std::string(kBanner) + std::string(c.message) + c.name + "\r\n\r\npaused press enter to continue\r\n");
    // The library is loaded and set up before the name is examined, so the setup calls appear;
    // W3gLoadReplay must not.
    EXPECT_EQ(fake_.calls(), setupCalls(false));
    EXPECT_FALSE(isLibraryLoaded());
  }
}

// The library keeps a file without a replay header as an empty replay and
// logs it; the console reports no game from it and fails, whatever was asked
// for and however often.
TEST_F(ConsoleRunTest, FileThatIsNotAReplayGetsNoReport) {
  const std::string file = replays_.write("notareplay.w3g", "junk");
  const std::string report = xmlReportFileName(folder(), file);
  const std::string list = timeSyncFileName(folder(), file);
  const Args options[] = {{}, {"-x"}, {"-t"}, {"-tx", "-n", "3"}};
  // Taken by value because the file's name is appended below; the table itself stays as it is.
  for (Args args : options) {
    std::string shown;
    for (const std::string& a : args) {
      shown += "[" + a + "]";
    }
    SCOPED_TRACE(shown);
    fake_.reset();
    args.push_back(file);

    const RunResult result = run(args, folder());

    EXPECT_EQ(result.exitStatus, static_cast<int>(ConsoleExit::notAReplay));
    // A single load and close even with -n 3, since the first round already settles that there is
    // no game to report. The reason follows the closing log, so the replay is closed before the
    // run says why it fails.
    EXPECT_EQ(result.output,
              std::string(kBanner) + "fake: loaded " + file + "\r\n\r\nfake: closed\r\n\r\n" +
                  "The file specified in command line parameter is not a Warcraft III replay, no report written - " +
                  file + "\r\n\r\n");
    std::vector<std::string> expectedCalls = setupCalls(false);
    // The game record is still asked for, as it is here that the empty replay shows, and the
    // replay is closed as usual; the report and list calls are what is left out.
    const std::vector<std::string> round = {"W3gLoadReplay " + file, "W3gGetLog",      "W3gGetDataReplay",
                                            "W3gGetReplayGameInfo",  "W3gCloseReplay", "W3gGetLog"};
    expectedCalls.insert(expectedCalls.end(), round.begin(), round.end());
    EXPECT_EQ(fake_.calls(), expectedCalls);
    EXPECT_FALSE(isLibraryLoaded());
    EXPECT_FALSE(std::filesystem::exists(report));
    EXPECT_FALSE(std::filesystem::exists(list));
  }
}

TEST_F(ConsoleRunTest, LoadErrorEndsTheRunWithTheLibrarysMessage) {
  const std::string replay = replays_.write("unreadable.w3g");
  const RunResult result = run({"-n", "3", replay}, folder());
  EXPECT_EQ(result.exitStatus, static_cast<int>(ConsoleExit::replayLoadFailed));
  EXPECT_EQ(result.output, std::string(kBanner) + "fake: cannot read " + replay + "\r\n\r\n");
  std::vector<std::string> expectedCalls = setupCalls(false);
  // After a failed load only the log is fetched. There is no W3gCloseReplay, because no replay was
  // opened, and no second attempt despite -n 3, so the list ends after the 6 setup calls and these
  // two.
  expectedCalls.push_back("W3gLoadReplay " + replay);
  expectedCalls.push_back("W3gGetLog");
  EXPECT_EQ(fake_.calls(), expectedCalls);
  EXPECT_FALSE(isLibraryLoaded());
}

TEST_F(ConsoleRunTest, LibraryThatCannotBeLoadedStopsTheRun) {
  // Two ways to fail: a folder with no library in it, and one whose library cannot be bound
  // completely. Both must give the same message and exit status.
  const TempFolder empty;
  const FakeCoreClient lacking("without_xml");
  ASSERT_TRUE(lacking.ready());
  // Clears what an earlier run may have recorded, so that the empty call list at the end speaks
  // for this test alone.
  lacking.reset();
  const std::string folders[] = {empty.folder(), fakeCoreFolder("without_xml")};
  for (const std::string& programFolder : folders) {
    SCOPED_TRACE(programFolder);
    const RunResult result = run({replay_}, programFolder);
    EXPECT_EQ(result.exitStatus, static_cast<int>(ConsoleExit::libraryUnavailable));
    // The message starts with the full path of the library that was tried, which depends on the
    // program folder.
    EXPECT_EQ(result.output, std::string(kBanner) + programFolder + std::string(kTessacoreFileName) +
                                 std::string(kLoadError) + "\r\n");
    EXPECT_FALSE(isLibraryLoaded());
  }
  // Nothing of a half-bound library is called.
  EXPECT_TRUE(lacking.calls().empty());
}

TEST_F(ConsoleRunTest, CountThatIsNotANumberEndsTheRunBeforeLoading) {
  const TempFolder elsewhere;
  const RunResult result = run({"-n", "abc", replay_}, elsewhere.folder());
  EXPECT_EQ(result.exitStatus, static_cast<int>(ConsoleExit::badParameter));
  // The banner is missing because the command line is parsed before anything is printed. A command
  // line that parses but names no replay does get the banner first.
  EXPECT_EQ(result.output, "'abc' is not a valid integer value\r\n");
  EXPECT_NE(libraryFolder(), elsewhere.folder()) << "the library was looked for";
}

TEST_F(ConsoleRunTest, PauseWaitsForOneLineAfterTheReplay) {
  // The first line is the empty one that the pause takes; the second is there to show that no more
  // than one is read.
  std::istringstream in("\nnot read\n");
  const RunResult result = run({"-p", replay_}, folder(), in);
  EXPECT_EQ(result.exitStatus, 0);
  // The prompt comes last, after the round's logs and the empty line of the program's own log, so
  // the results are on screen before the wait.
  EXPECT_EQ(result.output, std::string(kBanner) + roundOutput() + "\r\npaused press enter to continue\r\n");
  std::string rest;
  std::getline(in, rest);
  EXPECT_EQ(rest, "not read");
}

}  // namespace
}  // namespace tessa
