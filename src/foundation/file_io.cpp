/*
 * Replaces a file's content by updating it in place and then cutting off the old tail, or by a
 * truncating open when that is not possible; failures are thrown with the path.
 */
#include "foundation/file_io.h"

#include <cerrno>
#include <fstream>
#include <string>
#include <system_error>

namespace tessa {

namespace {

[[noreturn]] void fail(std::error_code code, const char* what, const std::filesystem::path& path) {
  throw std::system_error(code, std::string(what) + " \"" + path.string() + "\"");
}

std::error_code lastError() {
  // A stream can fail without setting errno; the fallback keeps the thrown code from meaning
  // success.
  return errno != 0 ? std::error_code(errno, std::generic_category()) : std::make_error_code(std::errc::io_error);
}

}  // namespace

void writeWholeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  const bool existing = std::filesystem::is_regular_file(path, ec);
  errno = 0;
  std::fstream file;
  if (existing) {
    file.open(path, std::ios::binary | std::ios::in | std::ios::out);
  }
  if (!file.is_open()) {
    // New file, or one that cannot be opened for update: plain replacement.
    errno = 0;
    file.open(path, std::ios::binary | std::ios::out | std::ios::trunc);
  }
  if (!file.is_open()) {
    fail(lastError(), "Cannot create file", path);
  }
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  // Tested after close, because buffered bytes may fail only when flushed.
  if (!file) {
    fail(lastError(), "Cannot write file", path);
  }
  if (existing) {
    // Writing 40 bytes over 100 leaves 60 old ones to cut.
    std::filesystem::resize_file(path, bytes.size(), ec);
    if (ec) {
      fail(ec, "Cannot write file", path);
    }
  }
}

}  // namespace tessa
