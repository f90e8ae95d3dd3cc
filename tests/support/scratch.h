// Temporary files and folders, named after the running test.
#ifndef TESSA_TESTS_SUPPORT_SCRATCH_H
#define TESSA_TESTS_SUPPORT_SCRATCH_H

#include <filesystem>
#include <string>
#include <string_view>

namespace tessa::test {

/// A path in the temporary folder unique to this process and the running
/// test: prefix + "_" + pid + "_" + suite + "_" + test name + ".w3g".
std::filesystem::path perTestReplayPath(std::string_view prefix);

/// A folder of its own under the temporary folder, emptied first and
/// removed with everything in it at the end.
class ScratchFolder {
 public:
  /// A name of its own in this process ("tessa_scratch_" + pid + a count),
  /// for holders that live outside a test or several to a test.
  ScratchFolder();
  /// Named after the running test (perTestReplayPath without extension).
  explicit ScratchFolder(const char* prefix);
  explicit ScratchFolder(std::filesystem::path path);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/// The whole file as bytes; empty when it cannot be read.
std::string readWholeFile(const std::filesystem::path& path);
/// Replaces the file (its folders made as needed) by `text`.
void writeWholeFile(const std::filesystem::path& path, std::string_view text);

}  // namespace tessa::test

#endif  // TESSA_TESTS_SUPPORT_SCRATCH_H
