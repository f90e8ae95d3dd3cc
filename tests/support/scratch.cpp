/*
 * Gives tests their own paths and folders under the system's temporary directory, plus whole-file
 * reading and writing. The process id keeps concurrent runs apart, and a counter or the running
 * test's name separates uses within one process. A folder is emptied on construction and deleted
 * on destruction.
 */
#include "support/scratch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>

namespace tessa::test {
namespace {

int nextScratchNumber() {
  static std::atomic<int> counter{0};
  return counter++;
}

}  // namespace

std::filesystem::path perTestReplayPath(std::string_view prefix) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info == nullptr ? std::string("none") : std::string(info->test_suite_name()) + "_" + info->name();
  // Parameterised tests have slashes in their names: "Sizes/Replay" becomes "Sizes_Replay", not a
  // nested folder.
  for (char& c : name) {
    if (c == '/') {
      c = '_';
    }
  }
  return std::filesystem::temp_directory_path() /
         (std::string(prefix) + "_" + std::to_string(::getpid()) + "_" + name + ".w3g");
}

ScratchFolder::ScratchFolder()
    : ScratchFolder(std::filesystem::temp_directory_path() /
                    ("tessa_scratch_" + std::to_string(::getpid()) + "_" + std::to_string(nextScratchNumber()))) {}

// Dropping ".w3g" turns the per-test file path into a folder name.
ScratchFolder::ScratchFolder(const char* prefix) : ScratchFolder(perTestReplayPath(prefix).replace_extension()) {}

ScratchFolder::ScratchFolder(std::filesystem::path path) : path_(std::move(path)) {
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // An unopenable file yields an empty string, just like an empty one.
  text << in.rdbuf();
  return text.str();
}

void writeWholeFile(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace tessa::test
