// Temporary files named after the running test.
#ifndef TESSA_TESTS_SUPPORT_SCRATCH_H
#define TESSA_TESTS_SUPPORT_SCRATCH_H

#include <filesystem>
#include <string_view>

namespace tessa::test {

/// A path in the temporary folder unique to this process and the running
/// test: prefix + "_" + pid + "_" + suite + "_" + test name + ".w3g".
std::filesystem::path perTestReplayPath(std::string_view prefix);

}  // namespace tessa::test

#endif  // TESSA_TESTS_SUPPORT_SCRATCH_H
