// The capture window's settings: the port range, the preferred adapter and
// the choice of capture source, kept in the window's settings menu and
// saved to "ini\PCAP.ini" beside the program.
#ifndef TESSA_WATCHER_SETTINGS_CAPTURE_SETTINGS_H
#define TESSA_WATCHER_SETTINGS_CAPTURE_SETTINGS_H

#include <filesystem>
#include <string>
#include <string_view>

#include "watcher/settings/menu_settings.h"

namespace tessa::watch {

/// The capture settings file, relative to the program folder.
inline constexpr std::string_view kCaptureSettingsFile = "ini\\PCAP.ini";

/// Names of the settings items.
inline constexpr std::string_view kPortMinItem = "MnuPortMin";
inline constexpr std::string_view kPortMaxItem = "mnuPortMax";
inline constexpr std::string_view kPreferredInterfaceItem = "PreferedInterface";
inline constexpr std::string_view kUseWinpcapItem = "UseWinpcap1";
inline constexpr std::string_view kSaveItem = "Save1";

/// The port both bounds default to.
inline constexpr int kDefaultCapturePort = 6112;

/// The capture window's menu with its defaults: a "Settings" menu holding
/// the labelled value items "Min Port" (6112), "Max Port" (6112) and
/// "Prefered interface" (empty), the radio check item "Use Winpcap"
/// (unchecked) and the command "Save".
[[nodiscard]] TSettingsWindow makeCaptureSettingsWindow();

/// program folder + "ini\PCAP.ini".
[[nodiscard]] std::filesystem::path captureSettingsPath(const std::filesystem::path& programFolder);

/// Reads the capture settings file into `window` (built by
/// makeCaptureSettingsWindow); a missing file leaves the defaults.
bool loadCaptureSettings(const std::filesystem::path& programFolder, TSettingsWindow& window);
/// Writes `window`'s menu to the capture settings file with the header
/// "# tessawatch settings". False with `error` set when it cannot.
bool saveCaptureSettings(const std::filesystem::path& programFolder, const TSettingsWindow& window,
                         std::string& error);

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_SETTINGS_CAPTURE_SETTINGS_H
