#include "watcher/settings/capture_settings.h"

#include <utility>

namespace tessa::watch {

TSettingsWindow makeCaptureSettingsWindow() {
  TMenuItem settings = menuCommand("", "Settings");
  settings.items.push_back(menuLabel("Min Port"));
  settings.items.push_back(menuValueItem(std::string(kPortMinItem), std::to_string(kDefaultCapturePort)));
  settings.items.push_back(menuLabel("Max Port"));
  settings.items.push_back(menuValueItem(std::string(kPortMaxItem), std::to_string(kDefaultCapturePort)));
  settings.items.push_back(menuLabel("Prefered interface"));
  settings.items.push_back(menuValueItem(std::string(kPreferredInterfaceItem), ""));
  settings.items.push_back(menuSeparator());
  TMenuItem useWinpcap = menuCheckItem(std::string(kUseWinpcapItem), "Use Winpcap", false);
  useWinpcap.radio = true;
  settings.items.push_back(std::move(useWinpcap));
  settings.items.push_back(menuSeparator());
  settings.items.push_back(menuCommand(std::string(kSaveItem), "Save"));

  TSettingsWindow window;
  window.menu.items.push_back(std::move(settings));
  return window;
}

std::filesystem::path captureSettingsPath(const std::filesystem::path& programFolder) {
  return settingsPath(programFolder, kCaptureSettingsFile);
}

bool loadCaptureSettings(const std::filesystem::path& programFolder, TSettingsWindow& window) {
  return loadMenuSettings(captureSettingsPath(programFolder), window);
}

bool saveCaptureSettings(const std::filesystem::path& programFolder, const TSettingsWindow& window,
                         std::string& error) {
  return saveMenuSettings(captureSettingsPath(programFolder), window, kSettingsHeader, error);
}

}  // namespace tessa::watch
