// Shared pieces of the main window tests: a program folder of their own,
// capture sources that never touch the machine's adapters, and a plug-in
// that records what the window asks of it.
#ifndef TESSA_TESTS_WATCHER_GUI_MAIN_MAIN_TEST_SUPPORT_H
#define TESSA_TESTS_WATCHER_GUI_MAIN_MAIN_TEST_SUPPORT_H

#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "watcher/capture/capture_controller.h"
#include "watcher/capture/offline_source.h"
#include "watcher/framework/plug_base.h"
#include "watcher/framework/watcher_framework.h"
#include "watcher/gui/main/main_window.h"

namespace tessa::watch::gui::test {

/// A fresh folder in the temporary folder, removed when this goes.
class TempFolder {
 public:
  explicit TempFolder(const std::string& tag)
      : path_(std::filesystem::temp_directory_path() / ("tessa_mainwin_" + tag + "_" + std::to_string(getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_ / "ini");
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/// Runs the GUI thread (queued deliveries land meanwhile) until `done`
/// holds or `limit` has passed; answers whether it holds.
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline std::string readText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/// No adapters; the socket source reads `file` (when given) as if it were
/// captured, paced by its time stamps.
class FileSources final : public TCaptureSourceFactory {
 public:
  std::unique_ptr<TCaptureSource> makePcapSource() override { return nullptr; }
  std::unique_ptr<TCaptureSource> makeSocketSource() override {
    return std::make_unique<TOfflineSource>(file, true);
  }
  std::vector<TCaptureAdapter> listAdapters() override { return {}; }
  std::vector<std::string> localAddresses() override { return {"127.0.0.1"}; }
  std::filesystem::path file;
};

/// Records what would be typed into the game: each text, with " [all]"
/// when it went to the all-players chat of a started game.
class FakeKeys final : public TGameKeys {
 public:
  void sayInGame(std::string_view text, bool gameStarted, bool allChat) override {
    typed.push_back(std::string(text) + (gameStarted && allChat ? " [all]" : ""));
  }
  bool pressEscape() override { return false; }
  std::vector<std::string> typed;
};

/// An others plug-in that counts configure calls and can register commands.
class ConfigurablePlugin final : public TPlugOthers {
 public:
  [[nodiscard]] std::string_view className() const override { return "ConfigurablePlugin"; }
  [[nodiscard]] std::string pluginName() override { return "Configurable."; }
  void configure() override { ++configured; }
  void onElement(TPrimaryData& element) override { delivered.push_back(element.name() + "=" + element.textValue()); }
  int configured = 0;
  std::vector<std::string> delivered;
};

inline TMainWindowOptions testOptions(const std::filesystem::path& folder, TCaptureSourceFactory& sources) {
  TMainWindowOptions options;
  options.programFolder = folder;
  options.captureSources = &sources;
  options.loadTessacore = false;
  // Nothing a test does may type into a window of the desktop it runs on.
  static TNoGameKeys noKeys;
  options.gameKeys = &noKeys;
  // Nor may it ask any host but this machine: no one listens on this port.
  options.leagueSite.host = "127.0.0.1";
  options.leagueSite.port = 9;
  return options;
}

}  // namespace tessa::watch::gui::test

#endif  // TESSA_TESTS_WATCHER_GUI_MAIN_MAIN_TEST_SUPPORT_H
