// Access to the real replays and data files shared beside the repository
// (never copied into it). Tests that need them skip when they are absent.
#ifndef TESSA_TESTS_SUPPORT_SHARED_DATA_H
#define TESSA_TESTS_SUPPORT_SHARED_DATA_H

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tessa::test {

/// One line of the replay list: the file and the header fields recorded
/// for it. The numeric fields are empty for files without a classic header.
struct ReplaySource {
  std::string file;  // relative to replaysDir(), "/" separated
  std::uint64_t size = 0;
  std::optional<std::uint32_t> header_v;
  std::string ident;
  std::optional<std::uint32_t> major_version;
  std::optional<std::uint32_t> build;
  std::optional<std::uint32_t> length_ms;
  std::string map_path;

  [[nodiscard]] std::filesystem::path path() const;
  /// True for the files in the newest container, which has no classic header.
  [[nodiscard]] bool isGrbn() const { return ident == "GRBN"; }
};

/// Test output names the file only.
inline void PrintTo(const ReplaySource& s, std::ostream* os) { *os << s.file; }

/// The shared folder beside the repository.
[[nodiscard]] std::filesystem::path sharedDir();
[[nodiscard]] std::filesystem::path replaysDir();
/// True when the replay folder and its list are there.
[[nodiscard]] bool sharedReplaysAvailable();
/// Every replay of the list, in list order (empty when it is absent).
[[nodiscard]] const std::vector<ReplaySource>& replaySources();
/// The list entry for `file` (relative name as in the list), or none.
[[nodiscard]] const ReplaySource* findReplay(std::string_view file);
/// The whole file; throws std::runtime_error when it cannot be read.
[[nodiscard]] std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path);
/// A test name made of letters, digits and '_' only, derived from `file`.
[[nodiscard]] std::string testNameFor(std::string_view file);

}  // namespace tessa::test

/// Ends the current test as skipped when the shared replays are absent.
#define TESSA_REQUIRE_SHARED_REPLAYS()                                                       \
  do {                                                                                       \
    if (!::tessa::test::sharedReplaysAvailable()) {                                          \
      GTEST_SKIP() << "shared replays not found at " << ::tessa::test::replaysDir().string() \
                   << " (the folder 'shared' beside the repository holds them; skipping)";   \
    }                                                                                        \
  } while (false)

#endif  // TESSA_TESTS_SUPPORT_SHARED_DATA_H
