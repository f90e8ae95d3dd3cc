// Batches run by the built tessacmd as users run it: worker processes, the
// real library or the fake one beside the program, reports compared with
// those of single runs.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "console/batch/batch_files.h"
#include "fake_core/fake_core_client.h"
#include "support/replay_builder.h"
#include "support/run_program.h"
#include "support/shared_data.h"
#include "temp_folder.h"

namespace tessa {
namespace {

namespace fs = std::filesystem;
using test::ProgramRun;
using test::TempFolder;
using Args = std::vector<std::string>;

// The build's output folder. Tests never run the program from here: the fixture copies it, its
// library and, for the real library, the ini and map folders into a folder of the test's own, so
// that the reports of one test cannot mix with another's.
const fs::path kBin(TESSA_OUT_DIR);

std::string readWholeFile(const fs::path& name) {
  // Binary mode keeps the bytes as they are, which the byte-for-byte comparisons need. A file that
  // cannot be opened reads as an empty string.
  std::ifstream file(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

/// A report with its generation date blanked: two runs differ only there.
std::string withoutGenDate(const std::string& report) {
  // Compiled once for all calls. "<GenDate>123</GenDate>" becomes "<GenDate></GenDate>";
  // everything else in the report stays and still has to match.
  static const std::regex genDate("<GenDate>[0-9]+</GenDate>");
  return std::regex_replace(report, genDate, "<GenDate></GenDate>");
}

/// Runs `program`; with `mergeErrors` its standard error (the progress) is
/// collected with its standard output.
ProgramRun run(const std::string& program, const Args& args, bool mergeErrors = false) {
  Args argv;
  if (mergeErrors) {
    // The shell takes the first word after the script as $0, here the program, and the rest as
    // "$@", quoted so that paths with spaces stay whole. With exec the program replaces the shell,
    // so the exit status seen is the program's own.
    argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", program};
  } else {
    argv = {program};
  }
  argv.insert(argv.end(), args.begin(), args.end());
  ProgramRun result = test::runProgram(argv, true);
  // EXPECT rather than ASSERT, because a fatal assertion can only return from a void function. The
  // caller gets the result even when the program did not start.
  EXPECT_TRUE(result.started) << program;
  return result;
}

/// The number after `label` in a summary line, -1 when there is none.
int summaryCount(const std::string& output, const std::string& label) {
  // The leading line break ties the label to the start of a line, so the same words inside a
  // message or a path do not count.
  const auto at = output.find("\r\n" + label + ": ");
  // The 4 skips the line break before the label and the ": " after it. For "Replays found", 13
  // characters long, the number begins 17 characters after `at`, and stoi stops at the first
  // character that is not a digit.
  return at == std::string::npos ? -1 : std::stoi(output.substr(at + label.size() + 4));
}

/// The processes still running `program` (workers a batch left behind).
std::vector<pid_t> processesRunning(const fs::path& program) {
  std::vector<pid_t> found;
  std::error_code error;
  // The exe links under /proc hold resolved paths, so the program's path must have its symbolic
  // links resolved before the two can be equal.
  const fs::path target = fs::canonical(program, error);
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    // Only the entries of /proc named by digits alone are processes; others such as "self" or
    // "meminfo" would make the stoi below throw.
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    // A process can end between the listing and this read, or belong to another user. With an
    // error code the failed read gives an empty path instead of an exception, and the loop goes
    // on.
    std::error_code linkError;
    if (fs::read_symlink(entry.path() / "exe", linkError) == target) {
      found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
  }
  return found;
}

// GoogleTest makes a new fixture object for each test, so every test starts with its own two
// folders. The program and its reports live in one, the replays in the other, and a batch over the
// replay folder therefore never meets the program's own files.
class BatchProgramTest : public ::testing::Test {
 protected:
  /// The program, its library and an empty "xml-report" folder in a folder
  /// of the test's own; the data folders too for the real library.
  std::string layOut(const fs::path& program, const fs::path& library, bool data = true) {
    // Running a copy also gives the process an exe path of this test's own, which lets
    // processesRunning tell its workers from those of a test running at the same time.
    fs::copy_file(program, home_.path() / "tessacmd", fs::copy_options::overwrite_existing);
    // An empty path leaves the library out on purpose; that is how the load failure is brought
    // about.
    if (!library.empty()) {
      fs::copy_file(library, home_.path() / "libtessacore.so", fs::copy_options::overwrite_existing);
    }
    if (data) {
      for (const char* folder : {"ini", "map"}) {
        fs::copy(kBin / folder, home_.path() / folder, fs::copy_options::recursive);
      }
    }
    fs::create_directories(home_.path() / "xml-report");
    return (home_.path() / "tessacmd").string();
  }
  std::string withRealLibrary() { return layOut(kBin / "tessacmd", kBin / "libtessacore.so"); }
  std::string withFakeLibrary(const fs::path& program = kBin / "tessacmd") {
    // The file name is appended as plain text, so the folder has to come with its trailing slash.
    // The fake library is laid out without the ini and map folders.
    return layOut(program, test::fakeCoreFolder("complete") + "libtessacore.so", false);
  }

  // Resolved, because the program's output is searched for this path and names the folder in its
  // resolved form. The home folder must exist, or canonical throws.
  [[nodiscard]] fs::path reportFolder() const { return fs::canonical(home_.path()) / "xml-report"; }
  /// Every file of the report folder by name, with its bytes.
  [[nodiscard]] std::map<std::string, std::string> reports() const {
    // The map sorts by name, so tests can compare the names with a fixed list although a directory
    // is listed in no set order.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(reportFolder())) {
      files[entry.path().filename().string()] = readWholeFile(entry.path());
    }
    return files;
  }
  // Batch and single runs write to the same folder, often under the same names. Without clearing,
  // a report left by an earlier run could pass for one the next run failed to write.
  void clearReports() const {
    for (const auto& entry : fs::directory_iterator(reportFolder())) {
      fs::remove(entry.path());
    }
  }

  // The name may contain folders, which are created first, so a test can spread its replays over a
  // tree.
  std::string replay(const std::string& name, std::uint32_t seconds = 8) const {
    fs::create_directories((replays_.path() / name).parent_path());
    const std::string file = (replays_.path() / name).string();
    test::meleeDemoGame(seconds).save(file);
    return file;
  }

  TempFolder home_;
  TempFolder replays_;
};

// Two workers give every replay the bytes a single run gives it; the lines
// a single run prints per replay do not come back for each one.
TEST_F(BatchProgramTest, WorkersWriteTheReportsOfSingleRuns) {
  const std::string program = withRealLibrary();
  // The search has to go down into nested folders and accept the extension in capitals, while
  // notes.txt below must not be counted: four found, not five.
  const std::vector<std::string> replays = {replay("a/one.w3g", 8), replay("a/b/two.w3g", 40),
                                            replay("c/THREE.W3G", 95), replay("four.w3g", 20)};
  replays_.write("a/notes.txt", "not a replay");
  const ProgramRun batch = run(program, {"-j", "2", "-tx", replays_.path().string()});
  ASSERT_EQ(batch.exitStatus, 0) << batch.output;
  EXPECT_EQ(summaryCount(batch.output, "Replays found"), 4) << batch.output;
  EXPECT_EQ(summaryCount(batch.output, "Replays loaded"), 4);
  EXPECT_EQ(summaryCount(batch.output, "Replays failed"), 0);
  // A single run announces each file it writes with " created"; a batch must not.
  EXPECT_EQ(batch.output.find(" created"), std::string::npos) << batch.output;
  // Read into memory before the loop, since clearReports deletes these files. With -tx each of the
  // four replays has an .xml and a .txt, hence eight.
  const std::map<std::string, std::string> fromBatch = reports();
  EXPECT_EQ(fromBatch.size(), 8U);

  for (const std::string& replayFile : replays) {
    SCOPED_TRACE(replayFile);
    clearReports();
    const ProgramRun single = run(program, {"-tx", replayFile});
    ASSERT_EQ(single.exitStatus, 0) << single.output;
    const std::string name = fs::path(replayFile).filename().string();
    const std::map<std::string, std::string> fromSingle = reports();
    // Checked first because `at` throws for a name that is missing, which would hide which of the
    // two runs lacks the report.
    ASSERT_EQ(fromSingle.count(name + ".xml"), 1U);
    ASSERT_EQ(fromBatch.count(name + ".xml"), 1U);
    EXPECT_EQ(withoutGenDate(fromBatch.at(name + ".xml")), withoutGenDate(fromSingle.at(name + ".xml")));
    // The text report is compared as it stands, with nothing blanked.
    EXPECT_EQ(fromBatch.at(name + ".txt"), fromSingle.at(name + ".txt"));
  }
}

// A file that is not a replay, or that the library cannot read, fails by
// itself with its name and reason; the others get their reports.
TEST_F(BatchProgramTest, DamagedFilesFailAloneWithTheirNames) {
  const std::string program = withRealLibrary();
  replay("good-1.w3g");
  replay("sub/good-2.w3g");
  const std::string junk = replays_.write("junk.w3g", std::string(3000, 'Z'));
  test::Bytes file = test::meleeDemoGame(8).file();
  test::putU32(file, 0x3C, 0x80000000u);  // a game length the library refuses
  const std::string broken = replays_.write("sub/broken.w3g", std::string(file.begin(), file.end()));
  const std::string missing = (replays_.path() / "missing.w3g").string();

  // The folder gives four replays. The missing file can only come in by being named, and it still
  // counts as found: 4 + 1 = 5, of which 2 load and 3 fail. One failure is enough for status 7.
  const ProgramRun batch = run(program, {"-j", "2", replays_.path().string(), missing});
  EXPECT_EQ(batch.exitStatus, 7) << batch.output;
  EXPECT_EQ(summaryCount(batch.output, "Replays found"), 5) << batch.output;
  EXPECT_EQ(summaryCount(batch.output, "Replays loaded"), 2);
  EXPECT_EQ(summaryCount(batch.output, "Replays failed"), 3);
  EXPECT_NE(batch.output.find("\r\n  " + junk +
                              ": The file specified in command line parameter is not a Warcraft III replay, no "
                              "report written - " +
                              junk + "\r\n"),
            std::string::npos)
      << batch.output;
  // Only the name is checked here, not the wording of the library's reason.
  EXPECT_NE(batch.output.find("\r\n  " + broken + ": "), std::string::npos);
  EXPECT_NE(batch.output.find("\r\n  " + missing +
                              ": The replay specified in command line parameter does not exists - " + missing),
            std::string::npos);
  const std::map<std::string, std::string> written = reports();
  // Without -tx a replay gets its XML report only, so two loaded replays make two files.
  EXPECT_EQ(written.size(), 2U);
  EXPECT_EQ(written.count("good-1.w3g.xml"), 1U);
  EXPECT_EQ(written.count("good-2.w3g.xml"), 1U);
}

// A worker that hangs is killed after the time limit, one that crashes is
// reaped; each costs only its replay, a new worker takes the rest, and no
// worker outlives the batch.
TEST_F(BatchProgramTest, HungAndCrashedWorkersCostOnlyTheirReplay) {
  const std::string program = withFakeLibrary();
  // The contents are all the same, so the fake library has only the name to tell which replay
  // should hang or crash.
  for (const char* name : {"a-ok.w3g", "b-hang.w3g", "c-crash.w3g", "d-ok.w3g", "e-ok.w3g"}) {
    replays_.write(name, "read by no one");
  }
  // With a single worker the batch can reach d-ok and e-ok only by starting new workers after the
  // hang and the crash; with two, another worker is there to go on meanwhile.
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    clearReports();
    const ProgramRun batch = run(program, {"-j", jobs, "--timeout", "2", replays_.path().string()});
    EXPECT_EQ(batch.exitStatus, 7) << batch.output;
    EXPECT_EQ(summaryCount(batch.output, "Replays found"), 5) << batch.output;
    EXPECT_EQ(summaryCount(batch.output, "Replays loaded"), 3);
    EXPECT_EQ(summaryCount(batch.output, "Replays failed"), 2);
    const std::string folder = replays_.path().string() + "/";
    EXPECT_NE(batch.output.find("\r\n  " + folder + "b-hang.w3g: timed out after 2 s\r\n"), std::string::npos);
    EXPECT_NE(
        batch.output.find("\r\n  " + folder + "c-crash.w3g: crashed (signal " + std::to_string(SIGABRT) + ")\r\n"),
        std::string::npos);
    const std::map<std::string, std::string> written = reports();
    EXPECT_EQ(written.size(), 3U);
    for (const char* name : {"a-ok.w3g.xml", "d-ok.w3g.xml", "e-ok.w3g.xml"}) {
      EXPECT_EQ(written.count(name), 1U) << name;
    }
    // Looked up after the batch has returned, so anything found here has outlived it.
    const std::vector<pid_t> left = processesRunning(program);
    EXPECT_TRUE(left.empty()) << left.size() << " workers left running";
    // The failed expectation does not end the test, so this still runs and leaves no hung worker
    // on the machine.
    for (const pid_t pid : left) {
      ::kill(pid, SIGKILL);
    }
  }
}

// Replays of different folders with the same name get numbered outputs, so
// none overwrites another; plain progress lines name every replay.
TEST_F(BatchProgramTest, ReplaysSharingAFileNameGetNumberedReports) {
  const std::string program = withFakeLibrary();
  // In path order game.w3g comes first and keeps its plain name; x/game.w3g becomes game.w3g.2 and
  // x/y/game.w3g becomes game.w3g.3.
  const std::string first = replays_.write("game.w3g", "x");
  fs::create_directories(replays_.path() / "x" / "y");
  const std::string second = replays_.write("x/game.w3g", "x");
  const std::string third = replays_.write("x/y/game.w3g", "x");
  // The progress lines checked at the end go to standard error, so the two outputs are merged.
  const ProgramRun batch = run(program, {"-j", "2", "-tx", replays_.path().string()}, true);
  EXPECT_EQ(batch.exitStatus, 0) << batch.output;
  EXPECT_NE(batch.output.find("Replays sharing a file name, their outputs numbered:\r\n  " + second +
                              " -> game.w3g.2\r\n  " + third + " -> game.w3g.3\r\n"),
            std::string::npos)
      << batch.output;
  std::vector<std::string> names;
  for (const auto& [name, bytes] : reports()) {
    names.push_back(name);
  }
  // In name order the digits come before the letters, so the outputs of game.w3g.2 and game.w3g.3
  // stand ahead of game.w3g.txt.
  EXPECT_EQ(names, (std::vector<std::string>{"game.w3g.2.txt", "game.w3g.2.xml", "game.w3g.3.txt", "game.w3g.3.xml",
                                             "game.w3g.txt", "game.w3g.xml"}));
  for (const std::string& replayFile : {first, second, third}) {
    // The count before "/3]" is left out of the search, because two workers may finish in either
    // order.
    EXPECT_NE(batch.output.find("/3] " + replayFile + ": ok\n"), std::string::npos) << batch.output;
  }
}

// Status 1 stands for a bad command line, 5 for no replay found and 4 for an output that cannot be
// written. The one case that ends with 0 uses the same replay and shows that the others fail
// through their arguments.
TEST_F(BatchProgramTest, ExitStatusesOfBatchesThatCannotRun) {
  const std::string program = withFakeLibrary();
  const std::string empty = (replays_.path() / "empty").string();
  fs::create_directories(empty);
  const std::string some = replays_.write("some.w3g", "x");
  struct Case {
    Args args;
    int exitStatus;
    std::string lastLine;
  };
  const Case cases[] = {
      {{some, "-j"}, 1, "-j needs a number of worker processes from 1 to 1024"},
      {{"-j", "x", some}, 1, "-j needs a number of worker processes from 1 to 1024, not 'x'"},
      {{"--timeout", "-1", some}, 1, "--timeout needs a number of seconds from 1 to 604800, not '-1'"},
      {{"-j", "2", empty}, 5, "No replay found in the folders named."},
      {{"-j", "2", some}, 0, ""},
      {{"--jsonl", (replays_.path() / "no" / "such" / "folder.jsonl").string(), some},
       4,
       "The JSON lines file could not be written: " + (replays_.path() / "no" / "such" / "folder.jsonl").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    const ProgramRun batch = run(program, c.args);
    EXPECT_EQ(batch.exitStatus, c.exitStatus) << batch.output;
    // An empty text means that the last line is not checked. Otherwise the message must be the
    // very end of the output, with nothing printed after it.
    if (!c.lastLine.empty()) {
      EXPECT_TRUE(batch.output.ends_with(c.lastLine + "\r\n")) << batch.output;
    }
  }
}

TEST_F(BatchProgramTest, LibraryThatCannotBeLoadedEndsTheBatch) {
  const std::string program = layOut(kBin / "tessacmd", {}, false);
  const ProgramRun batch = run(program, {"-j", "2", replay("a.w3g"), replay("b.w3g")});
  // A library that does not load is a failure of the whole batch and gives status 2, not the 7 of
  // replays that failed one by one.
  EXPECT_EQ(batch.exitStatus, 2) << batch.output;
  // The message is matched together with the first summary line, so nothing may be printed between
  // the two.
  EXPECT_NE(batch.output.find("libtessacore.so" + std::string(kTessacoreLoadError) + "\r\nReplays found: 2\r\n"),
            std::string::npos)
      << batch.output;
  EXPECT_EQ(summaryCount(batch.output, "Replays loaded"), 0);
}

TEST_F(BatchProgramTest, HelpListsTheBatchOptions) {
  const ProgramRun help = run(withFakeLibrary(), {"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_NE(help.output.find(" The last parameter has to be a filename when trying to use -x -t or -tx.\r\n\r\n"
                             "batch options"),
            std::string::npos)
      << help.output;
  // The spaces around each entry keep it from matching inside a longer word. The last one looks
  // for the exit status of a batch with failed replays.
  for (const char* option : {" -j number ", " --timeout s ", " --jsonl file ", " --json ", " --html ", " 7 "}) {
    EXPECT_NE(help.output.find(option), std::string::npos) << option;
  }
}

// Until the JSON and HTML writers are built they throw; their step then
// fails with that message, in a single run (status 4) as in a batch.
TEST_F(BatchProgramTest, WritersThatThrowFailTheirReplay) {
  // Another build of the program, copied under the usual name; its writers refuse replays with
  // "nojson" in their names.
  const std::string program = withFakeLibrary(TESSA_FAKE_WRITERS_PROGRAM);
  const std::string a = replays_.write("a_nojson.w3g", "x");
  const std::string b = replays_.write("b_nojson.w3g", "x");
  const auto message = [](const std::string& replay) { return "fake JSON writer: cannot convert " + replay; };
  struct Case {
    Args args;
    int exitStatus;
  };
  // The third case has no -j, yet two replays with --jsonl are reported as a batch, with status 7
  // and a list of failures.
  const Case cases[] = {
      {{"--json", a}, 4},
      {{"-j", "2", "--json", a, b}, 7},
      {{"--jsonl", (replays_.path() / "all.jsonl").string(), a, b}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const ProgramRun result = run(program, c.args);
    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.output;
    if (c.exitStatus == 4) {
      EXPECT_TRUE(result.output.ends_with("\r\n" + message(a) + "\r\n")) << result.output;
    } else {
      // Both failures are matched as one text, so they must be listed in order, a before b,
      // whichever worker finished first.
      EXPECT_NE(result.output.find("  " + a + ": " + message(a) + "\r\n  " + b + ": " + message(b) + "\r\n"),
                std::string::npos)
          << result.output;
    }
  }
  EXPECT_EQ(readWholeFile(replays_.path() / "all.jsonl"), "");
}

// With writers that answer, each replay's JSON document and page reach
// their files, and the JSON lines come in the replays' sorted order
// whichever worker finishes first; a replay whose document fails has no
// line.
TEST_F(BatchProgramTest, JsonAndHtmlDocumentsReachTheirFiles) {
  const std::string program = withFakeLibrary(TESSA_FAKE_WRITERS_PROGRAM);
  // The page is expected to end with this path in resolved form. Only the path is compared; the
  // fixture does not create the stylesheet.
  const std::string stylesheet = fs::canonical(home_.path()).string() + "/xml-style/simple-replay-report.xsl";
  const std::string single = replays_.write("single.w3g", "x");
  const ProgramRun one = run(program, {"--json", "--html", single});
  ASSERT_EQ(one.exitStatus, 0) << one.output;
  EXPECT_NE(one.output.find(reportFolder().string() + "/single.w3g.json created\r\n"), std::string::npos) << one.output;
  const std::string json = readWholeFile(reportFolder() / "single.w3g.json");
  EXPECT_TRUE(json.starts_with("{\"replay\":\"" + single + "\",\"reportBytes\":")) << json;
  EXPECT_TRUE(readWholeFile(reportFolder() / "single.w3g.html").ends_with(" " + stylesheet + "</html>\n"));

  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) {
    // Numbers from 100 to 111 all have three digits, so text order is also number order. The fifth
    // file, nojson-104.w3g, is the one that must fail.
    const std::string name = (i == 4 ? "nojson-" : "r-") + std::to_string(100 + i) + ".w3g";
    names.push_back(replays_.write(name, "x"));
  }
  const std::string lines = (replays_.path() / "all.jsonl").string();
  // --json is given as well as --jsonl, because the expected lines are put together from the
  // separate JSON files. The replay of the single run lies in the same folder and is converted
  // again.
  const ProgramRun batch = run(program, {"-j", "3", "--json", "--jsonl", lines, replays_.path().string()});
  EXPECT_EQ(batch.exitStatus, 7) << batch.output;
  EXPECT_EQ(summaryCount(batch.output, "Replays failed"), 1) << batch.output;
  std::vector<std::string> sorted = names;
  sorted.push_back(single);
  // The names were collected as written, but the batch sorts by path: nojson-104 first, then the
  // r- files, then single.
  std::sort(sorted.begin(), sorted.end());
  std::string expected;
  for (const std::string& name : sorted) {
    if (name.find("nojson") == std::string::npos) {
      expected += readWholeFile(reportFolder() / (fs::path(name).filename().string() + ".json")) + "\n";
    }
  }
  EXPECT_EQ(readWholeFile(lines), expected);
  // There are 12 replays plus the single one, less the one that fails. Exactly 12 line breaks also
  // proves that no document contains a line break of its own.
  EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 12);
}

// Every shared replay gives in a batch of two workers the report a single
// run gives it, and fails in the batch exactly when it fails alone.
TEST_F(BatchProgramTest, SharedReplaysGiveTheReportsOfSingleRuns) {
  TESSA_REQUIRE_SHARED_REPLAYS();
  const std::string program = withRealLibrary();
  const std::string folder = test::replaysDir().string();
  // The program's own search is called here, so the list has the order and the entries the batch
  // is expected to work with.
  std::vector<std::string> replays = batch::findReplays({folder});
  ASSERT_FALSE(replays.empty());
  const ProgramRun batch = run(program, {"-j", "2", folder});
  // Shared replays may include some that the library refuses, so 7 is accepted too; the loop then
  // checks each failure against a single run.
  ASSERT_TRUE(batch.exitStatus == 0 || batch.exitStatus == 7) << batch.output;
  EXPECT_EQ(summaryCount(batch.output, "Replays found"), static_cast<int>(replays.size())) << batch.output;
  const std::map<std::string, std::string> fromBatch = reports();
  // One stem for each replay, at the same index. Where file names repeat, the batch numbers its
  // output while a single run keeps the plain name: game.w3g.2.xml from the batch is then compared
  // with game.w3g.xml.
  const std::vector<std::string> stems = batch::outputStems(replays);

  int loaded = 0;
  for (std::size_t i = 0; i < replays.size(); ++i) {
    SCOPED_TRACE(replays[i]);
    clearReports();
    const ProgramRun single = run(program, {replays[i]});
    const std::string name = fs::path(replays[i]).filename().string();
    const auto inBatch = fromBatch.find(stems[i] + ".xml");
    // A replay that fails alone must fail in the batch as well: no report, and its name in the
    // list of failures.
    if (single.exitStatus != 0) {
      EXPECT_EQ(inBatch, fromBatch.end()) << "written in the batch only";
      EXPECT_NE(batch.output.find("\r\n  " + replays[i] + ": "), std::string::npos) << "not listed as failed";
      continue;
    }
    ++loaded;
    ASSERT_NE(inBatch, fromBatch.end()) << "no report from the batch";
    EXPECT_EQ(withoutGenDate(inBatch->second), withoutGenDate(readWholeFile(reportFolder() / (name + ".xml"))));
  }
  // Both totals are taken from the single runs, so the summary is checked against results the
  // batch had no part in.
  EXPECT_EQ(summaryCount(batch.output, "Replays loaded"), loaded);
  EXPECT_EQ(summaryCount(batch.output, "Replays failed"), static_cast<int>(replays.size()) - loaded);
}

}  // namespace
}  // namespace tessa
