// Running a program from a test: standard input empty, standard output
// collected.
#ifndef TESSA_TESTS_SUPPORT_RUN_PROGRAM_H
#define TESSA_TESTS_SUPPORT_RUN_PROGRAM_H

#include <string>
#include <vector>

namespace tessa::test {

struct ProgramRun {
  bool started = false;
  int exitStatus = -1;  // -1 when the program did not end normally
  std::string output;   // standard output
};

/// Runs `argv[0]` (looked up on the search path unless it holds a "/") with
/// the rest of `argv`. Standard error goes to the test's own unless `quiet`.
[[nodiscard]] ProgramRun runProgram(const std::vector<std::string>& argv, bool quiet = false);

}  // namespace tessa::test

#endif  // TESSA_TESTS_SUPPORT_RUN_PROGRAM_H
