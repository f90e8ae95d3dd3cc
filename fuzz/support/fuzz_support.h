// What the fuzz targets share: a scratch folder of their own for readers that
// want a file name, the data files of this source tree, and a clean log
// between inputs.
#ifndef TESSA_FUZZ_SUPPORT_FUZZ_SUPPORT_H
#define TESSA_FUZZ_SUPPORT_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tessa::engine {
class TactionDetectorList;
}

namespace tessa::fuzz {

/// A folder of this process under the system's temporary folder, made on
/// first use and removed with everything in it when the process ends.
[[nodiscard]] const std::string& scratchDir();

/// Writes `data` to `name` inside scratchDir() (replacing it) and returns
/// the full path. The same name is reused for every input.
std::string writeScratchFile(const std::string& name, std::span<const std::uint8_t> data);

/// A path inside this source tree ("data/ini/w3g_actions.txt").
[[nodiscard]] std::string sourcePath(const std::string& relative);

/// The action definitions the library ships, read once.
[[nodiscard]] engine::TactionDetectorList& shippedActionDefinitions();

/// Empties the process-wide log, so that inputs do not pile up lines.
void resetLog();

inline std::span<const std::uint8_t> bytes(const std::uint8_t* data, std::size_t size) { return {data, size}; }

}  // namespace tessa::fuzz

#endif  // TESSA_FUZZ_SUPPORT_FUZZ_SUPPORT_H
