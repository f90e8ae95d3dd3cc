/*
 * Packs files held in memory into a fresh MPQ archive on disk. writeMpq removes the old file,
 * creates the archive, adds the files in order and flushes; a StormLib step that fails throws
 * through fail, and ArchiveCloser closes the handle on every way out after creation.
 */
#include "support/mpq_builder.h"

#include <StormLib.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace tessa::test {
namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path) {
  throw std::runtime_error("cannot build archive " + path.string() + ": " + what + " (error " +
                           std::to_string(GetLastError()) + ")");
}

// Closes the archive when the builder leaves, also on failure.
struct ArchiveCloser {
  HANDLE archive;
  ~ArchiveCloser() { SFileCloseArchive(archive); }
};

}  // namespace

void writeMpq(const std::filesystem::path& path, const std::vector<MpqFile>& files, bool compress) {
  std::error_code ec;
  if (!path.parent_path().empty()) {
    std::filesystem::create_directories(path.parent_path(), ec);
  }
  // SFileCreateArchive refuses a path that already exists.
  std::filesystem::remove(path, ec);
  // Room for the files plus the list file and attributes StormLib adds.
  const auto capacity = static_cast<DWORD>(std::max<std::size_t>(16, files.size() * 2 + 4));
  HANDLE archive = nullptr;
  // Three files ask for the minimum of 16 entries, ten for 24.
  if (!SFileCreateArchive(path.c_str(), MPQ_CREATE_ARCHIVE_V1 | MPQ_CREATE_LISTFILE, capacity, &archive)) {
    fail("create", path);
  }
  const ArchiveCloser closer{archive};
  const DWORD flags = (compress ? MPQ_FILE_COMPRESS : 0) | MPQ_FILE_REPLACEEXISTING;
  for (const auto& file : files) {
    HANDLE handle = nullptr;
    if (!SFileCreateFile(archive, file.name.c_str(), 0, static_cast<DWORD>(file.data.size()), 0, flags, &handle)) {
      fail("add " + file.name, path);
    }
    const bool written =
        file.data.empty() || SFileWriteFile(handle, file.data.data(), static_cast<DWORD>(file.data.size()),
                                            compress ? MPQ_COMPRESSION_ZLIB : 0);
    // Finishing comes first in the test so that it also runs after a failed write.
    if (!SFileFinishFile(handle) || !written) {
      fail("write " + file.name, path);
    }
  }
  // Flushed here because the closing destructor ignores its result and could not report a failure.
  if (!SFileFlushArchive(archive)) {
    fail("flush", path);
  }
}

}  // namespace tessa::test
