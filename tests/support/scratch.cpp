#include "support/scratch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace tessa::test {

std::filesystem::path perTestReplayPath(std::string_view prefix) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info == nullptr ? std::string("none") : std::string(info->test_suite_name()) + "_" + info->name();
  for (char& c : name) {
    if (c == '/') {
      c = '_';
    }
  }
  return std::filesystem::temp_directory_path() /
         (std::string(prefix) + "_" + std::to_string(::getpid()) + "_" + name + ".w3g");
}

}  // namespace tessa::test
