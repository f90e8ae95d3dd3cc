// The game folder as the game's installer recorded it, read on Linux from
// the Wine prefix the game runs in: the current user's registry file
// "user.reg" holds the value "ProgramX" of the key
// "Software\Blizzard Entertainment\Warcraft III", a Windows path that maps
// into the prefix's drives.
//
// The registry file is somebody else's file: it is read with a size limit,
// every escape is checked, and a Windows path maps only below the prefix's
// own drive folders (no ".." climbs out of them).
#ifndef TESSA_WATCHER_PLATFORM_WINE_REGISTRY_H
#define TESSA_WATCHER_PLATFORM_WINE_REGISTRY_H

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessa::watch {

inline constexpr std::string_view kW3xRegistryKey = "Software\\Blizzard Entertainment\\Warcraft III";
inline constexpr std::string_view kW3xRegistryValue = "ProgramX";

inline constexpr std::string_view kW3xKeyMissingText =
    "The Warcraft III key containing the w3x path could not be located";
inline constexpr std::string_view kW3xPathMissingText = "The w3x path does not exists, settings it to Tessaly path";
inline constexpr std::string_view kW3xPathSetText = "The w3x path was sets to ";

/// A registry file larger than this is not read: a real user.reg is a few
/// megabytes.
inline constexpr std::uintmax_t kMaxRegistryFileSize = 64u * 1024u * 1024u;

/// The Wine prefix: $WINEPREFIX when set and not empty, else ~/.wine (none
/// when neither tells a folder).
[[nodiscard]] std::optional<std::filesystem::path> winePrefix();

/// The string value `valueName` of key `key` in the text of a Wine registry
/// file, unescaped (UTF-8). Key and value names compare without regard to
/// case, as the registry does. None when the key or value is missing, is not
/// a string, or its text is malformed.
[[nodiscard]] std::optional<std::string> findRegistryString(std::string_view regText, std::string_view key,
                                                            std::string_view valueName);

/// Reads one string value from a registry file (none when the file is
/// missing, unreadable, too large or lacks the value).
[[nodiscard]] std::optional<std::string> readRegistryString(const std::filesystem::path& regFile,
                                                            std::string_view key, std::string_view valueName);

/// Where a Windows path ("C:\Program Files\Warcraft III\") lies in the
/// prefix: drive C in "drive_c" (or its "dosdevices" link), other letters
/// through their "dosdevices" links. Names compare without regard to case
/// where the exact name is missing, as Windows does. None for a path
/// without a drive letter, a drive the prefix does not have, or one that
/// climbs above its drive with "..".
[[nodiscard]] std::optional<std::filesystem::path> mapWindowsPath(const std::filesystem::path& prefix,
                                                                  std::string_view windowsPath);

/// What loadW3xPath found: the game path and the messages for the user.
struct TW3xPathResult {
  std::string gamePath;
  /// Shown one after the other when the search is interactive; empty
  /// otherwise.
  std::vector<std::string> messages;
  /// True when the registry named a path that exists.
  bool found = false;
};

/// The game path from the prefix's registry. When the value is missing
/// (interactive: "The Warcraft III key ..." is said), or what it names does
/// not exist, the game path is the program folder (interactive: "The w3x
/// path does not exists, ..."); otherwise it is the mapped path
/// (interactive: "The w3x path was sets to " + path). Messages pass through
/// the language table.
[[nodiscard]] TW3xPathResult loadW3xPath(const std::filesystem::path& prefix,
                                         const std::filesystem::path& programFolder, bool interactive);

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_PLATFORM_WINE_REGISTRY_H
