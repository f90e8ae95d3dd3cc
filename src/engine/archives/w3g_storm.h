// Access to the game's MPQ archives (the game's own "*.mpq" files and the map
// files), BLP1 picture decoding and finding a map file on disk.
//
// Archives are read through StormLib behind the small layer below: open by
// priority, ask for a file, read it into memory, close. Everything read here
// comes from files strangers write (maps), so every size is checked against
// what the archive declares and against a fixed upper bound.
#ifndef TESSA_ENGINE_W3G_STORM_H
#define TESSA_ENGINE_W3G_STORM_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "engine/archives/w3g_picture.h"

namespace tessa::engine {

/// The largest file read out of an archive: no picture or map table comes
/// near it, and a hostile archive cannot make us allocate more.
inline constexpr std::size_t kMaxArchiveFileSize = std::size_t{64} << 20;

/// The name of a map's minimap picture inside the map archive.
inline constexpr std::string_view kMinimapFileName = "war3mapMap.blp";

/// One open archive, read-only. Closing happens when the object goes.
class TMpqArchive {
 public:
  /// Opens `path` ("\" or "/" separated); nullptr with `error` set (a clear
  /// text) when the file is missing or is not a readable archive. `priority`
  /// is 0 for a map and 1, 2, ... for the game's archives.
  static std::unique_ptr<TMpqArchive> open(const std::string& path, std::uint32_t priority, std::string& error);

  TMpqArchive(const TMpqArchive&) = delete;
  TMpqArchive& operator=(const TMpqArchive&) = delete;
  ~TMpqArchive();

  [[nodiscard]] const std::string& path() const noexcept { return path_; }
  [[nodiscard]] std::uint32_t priority() const noexcept { return priority_; }

  /// Whether the archive holds `archivePath` ("\" or "/" separated).
  [[nodiscard]] bool hasFile(std::string_view archivePath) const;
  /// The file's bytes; nothing when absent, unreadable, or larger than
  /// `limit` (which is itself capped at kMaxArchiveFileSize).
  [[nodiscard]] std::optional<std::string> readFile(std::string_view archivePath,
                                                    std::size_t limit = kMaxArchiveFileSize) const;

 private:
  TMpqArchive(void* handle, std::string path, std::uint32_t priority, std::uint64_t fileSize) noexcept
      : handle_(handle), path_(std::move(path)), priority_(priority), fileSize_(fileSize) {}

  void* handle_;
  std::string path_;
  std::uint32_t priority_;
  std::uint64_t fileSize_;  // of the archive file, the bound of every stored file
};

/// An archive path as the archive library wants it: "/" becomes "\".
[[nodiscard]] std::string toArchivePath(std::string_view path);

// ---- archive library state -------------------------------------------------------

/// Records the state of the archive and picture layers in the status entries
/// "storm.dll" and "ijl15.dll", naming `path` (a folder ending with a
/// separator, or empty) as their place. Both layers are part of this library,
/// so they are always there; once recorded, later calls do nothing.
void LoadStormDLL(std::string_view path, bool bverbose = false);
/// Forgets the loaded state, so that the next LoadStormDLL records the
/// status entries again (library end; tests).
void unLoadStormDll();

// ---- pictures out of archives ----------------------------------------------------

/// Decodes a BLP1 picture held in `data` into `bitmap`. `name` is the file
/// name used in error texts, which are appended to `errorLog`.
bool ExtractImageFromBlp(std::span<const std::uint8_t> data, std::string_view name, TBitmap& bitmap,
                         std::string& errorLog);
/// Reads `sfname` out of `archive` and decodes it as BLP1. A file the archive
/// does not hold gives false with nothing added to `errorLog`.
bool SFileToBitmap(const TMpqArchive& archive, std::string_view sfname, TBitmap& bitmap, std::string& errorLog);
/// SFileToBitmap of the map's minimap picture.
bool SFileGetMinimap(const TMpqArchive& archive, TBitmap& bitmap, std::string& errorLog);

// ---- map files on disk -------------------------------------------------------------

/// The full name of the map file `name` (only its file-name part counts),
/// looked up in the current folder, `w3path`, then its "map", "Maps",
/// "Maps\Download" and "Maps\Scenario" folders, then anywhere below
/// `w3path`. When nothing is found the log says so and the result names a
/// file that does not exist.
[[nodiscard]] std::string FindMapLocation(std::string_view w3path, std::string_view name);

}  // namespace tessa::engine

#endif  // TESSA_ENGINE_W3G_STORM_H
