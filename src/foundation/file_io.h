#pragma once

#include <filesystem>
#include <string_view>

namespace tessa {

/// Makes `bytes` the whole content of the file `path`, creating it when it
/// does not exist. The folder is not created.
///
/// An existing file is written over in place and then cut to the new size
/// instead of being truncated first: freeing and reallocating the blocks of
/// the old content costs far more than writing a report of a few dozen KB,
/// and console runs rewrite the same report file again and again.
///
/// Throws std::system_error naming the file when it cannot be opened,
/// written or sized.
void writeWholeFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tessa
