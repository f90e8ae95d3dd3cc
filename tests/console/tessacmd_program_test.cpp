// Runs the built tessacmd as users do, with the library and the data folders
// beside it, and reads what it prints.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/replay_builder.h"
#include "support/shared_data.h"
#include "temp_folder.h"

extern char** environ;

namespace tessa {
namespace {

using test::TempFolder;
using Args = std::vector<std::string>;

constexpr std::string_view kBanner = "tessacmd 0.5 (0.16_7 Legacy version)  svn revision: 1285\r\n";
constexpr std::string_view kLoadError =
    "ERROR: tessacore.dll could not be loaded or failed to load - The program won't be able to work correctly ";
constexpr std::string_view kMissingReplay = "The replay specified in command line parameter does not exists - ";

const std::string kProgram = TESSA_OUT_DIR "/tessacmd";

struct ProgramRun {
  int exitStatus = -1;
  std::string output;
};

/// Runs `program` with `args`, standard input empty, and collects its
/// standard output (standard error goes to the test's own).
ProgramRun runProgram(const std::string& program, const Args& args) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);

  std::vector<std::string> argvText;
  argvText.push_back(program);
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argvText) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);

  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  ProgramRun result;
  if (spawned != 0) {
    ::close(pipeEnds[0]);
    ADD_FAILURE() << "cannot start " << program;
    return result;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
    if (n > 0) {
      result.output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(pipeEnds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string shown(const Args& args) {
  std::string text;
  for (const std::string& a : args) {
    text += "[" + a + "]";
  }
  return text;
}

class TessacmdProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kProgram)) << kProgram;
    replay_ = (replays_.path() / "demo.w3g").string();
    test::meleeDemoGame(8).save(replay_);
  }

  /// A copy of the program alone in a folder: no library beside it.
  [[nodiscard]] std::string loneCopy() const {
    std::filesystem::copy_file(kProgram, lone_.path() / "tessacmd", std::filesystem::copy_options::overwrite_existing);
    return (lone_.path() / "tessacmd").string();
  }

  TempFolder replays_;
  TempFolder lone_;
  std::string replay_;
};

TEST_F(TessacmdProgramTest, NoParametersPrintsTheBannerOnly) {
  const ProgramRun run = runProgram(kProgram, {});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, kBanner);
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
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output, std::string(kBanner) + std::string(kMissingReplay) + name + "\r\n\r\n");
  }
}

TEST_F(TessacmdProgramTest, CountThatIsNotANumberEndsTheRun) {
  const ProgramRun run = runProgram(kProgram, {"-n", "many", replay_});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.output, "'many' is not a valid integer value\r\n");
}

// One processing prints the load log and the close log, each followed by a
// line end; the run ends with the program's own (empty) log. Until the report
// and the list are written, -x, -t and -tx print the same.
TEST_F(TessacmdProgramTest, ProcessesTheReplayAsOftenAsAsked) {
  const ProgramRun once = runProgram(kProgram, {replay_});
  ASSERT_EQ(once.exitStatus, 0) << once.output;
  ASSERT_TRUE(once.output.starts_with(kBanner)) << once.output;
  ASSERT_TRUE(once.output.ends_with("\r\n\r\n\r\n")) << once.output;
  const std::string round = once.output.substr(kBanner.size(), once.output.size() - kBanner.size() - 2);

  struct CountCase {
    Args args;
    int rounds;
  };
  const CountCase cases[] = {
      {{"-n", "3", replay_}, 3}, {{"-n", "0", replay_}, 1}, {{replay_, "-n"}, 1},
      {{"-x", replay_}, 1},      {{"-t", replay_}, 1},      {{"-tx", replay_}, 1},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(shown(c.args));
    const ProgramRun run = runProgram(kProgram, c.args);
    EXPECT_EQ(run.exitStatus, 0);
    std::string expected(kBanner);
    for (int i = 0; i < c.rounds; ++i) {
      expected += round;
    }
    expected += "\r\n";
    EXPECT_EQ(run.output, expected);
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
  const ProgramRun once = runProgram(kProgram, {source->path().string()});
  ASSERT_EQ(once.exitStatus, 0) << once.output;
  const std::string round = once.output.substr(kBanner.size(), once.output.size() - kBanner.size() - 2);
  const ProgramRun twice = runProgram(kProgram, {"-n", "2", source->path().string()});
  EXPECT_EQ(twice.exitStatus, 0);
  EXPECT_EQ(twice.output, std::string(kBanner) + round + round + "\r\n");
}

// Once the report is written: a run with the ".xml" report in "xml-report"
// beside the program ("-x", no option), only the ".txt" list ("-t"), both
// ("-tx"), "-n 3" overwriting one report, and a program folder without
// "xml-report" ending the run with the write error.

}  // namespace
}  // namespace tessa
