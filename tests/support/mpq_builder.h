// Small MPQ archives made on the fly for tests, through StormLib's own
// archive-creation functions.
#ifndef TESSA_TESTS_SUPPORT_MPQ_BUILDER_H
#define TESSA_TESTS_SUPPORT_MPQ_BUILDER_H

#include <filesystem>
#include <string>
#include <vector>

namespace tessa::test {

/// One file to store: its name inside the archive ("\" separated, as the
/// game names them) and its bytes.
struct MpqFile {
  std::string name;
  std::string data;
};

/// Creates (or replaces) an MPQ archive at `path` (making its folder when
/// missing) holding `files`, each
/// compressed with zlib unless `compress` is false. Throws
/// std::runtime_error when the archive cannot be made.
void writeMpq(const std::filesystem::path& path, const std::vector<MpqFile>& files, bool compress = true);

}  // namespace tessa::test

#endif  // TESSA_TESTS_SUPPORT_MPQ_BUILDER_H
