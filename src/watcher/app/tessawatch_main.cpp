// tessawatch: the watcher. With "--offline FILE" it runs without a window
// (and without a display): reads the capture file and reports what the
// watcher learns from it. Otherwise it opens the main window and captures;
// given a capture file, the window plays that file instead.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "console/library_binding.h"
#include "foundation/lang.h"
// Before any Qt header: its "slots" keyword macro would break the report's
// member of that name.
#include "watcher/headless/offline_runner.h"

#include <QApplication>

#include "foundation/log.h"
#include "watcher/gui/main/main_window.h"
#include "watcher/gui/secrets/keychain_protector.h"

namespace {

constexpr std::string_view kWindowUsage = "usage: tessawatch [--no-dns] [--league-site HOST[:PORT]] [CAPTURE-FILE]";

/// True when the window can be shown: a platform is named, or a desktop
/// session is there. Without one the toolkit would abort the program.
bool displayAvailable() {
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

bool wantsOffline(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--offline") return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // tessacore and the settings live in the program's own folder.
  const std::string programPath = tessa::runningProgramPath(argc > 0 ? argv[0] : "tessawatch");
  const std::size_t slash = programPath.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string("./") : programPath.substr(0, slash + 1);

  if (wantsOffline(args)) {
    return tessa::watch::runTessawatch(args, folder, std::cout, std::cerr);
  }
  const auto usage = [] {
    std::cerr << tessa::loadResString(kWindowUsage) << '\n' << tessa::watch::kTessawatchUsage << '\n';
    return 2;
  };
  // The window's own options: "--no-dns" leaves realm names unlooked-up
  // (a recorded game from elsewhere, or no network), and one capture file.
  bool resolveRealms = true;
  std::vector<std::string> files;
  tessa::watch::TLeagueSite league;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--no-dns") {
      resolveRealms = false;
    } else if (arg == "--league-site" && i + 1 < args.size()) {
      // The league's web site: a host name or address, and a port (80).
      const std::string& site = args[++i];
      const std::size_t colon = site.rfind(':');
      league.host = site.substr(0, colon);
      if (colon != std::string::npos) {
        const std::string port = site.substr(colon + 1);
        char* end = nullptr;
        const unsigned long value = std::strtoul(port.c_str(), &end, 10);
        if (port.empty() || *end != '\0' || value == 0 || value > 65535) return usage();
        league.port = static_cast<std::uint16_t>(value);
      }
      if (league.host.empty()) return usage();
    } else if (arg.empty() || arg.rfind("--", 0) == 0) {
      return usage();
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() > 1) return usage();
  if (!displayAvailable()) {
    std::cerr << tessa::loadResString("tessawatch: no display for the window; without one use --offline FILE")
              << '\n';
    return usage();
  }

  QApplication application(argc, argv);
  // The league password is kept in the desktop's secret store, never in the
  // settings file; without a store it is not kept at all.
  tessa::watch::gui::TSecretStoreProtector passwords;
  passwords.logLine = [](std::string_view line) { tessa::linked_log(line); };
  tessa::watch::gui::TMainWindowOptions options;
  options.programFolder = folder;
  options.resolveRealms = resolveRealms;
  options.valueProtector = &passwords;
  options.leagueSite = league;
  tessa::watch::gui::TformLookoutMain window(std::move(options));
  window.showAtStart();
  if (files.empty()) {
    window.doMonitorClick();
  } else if (!window.playCaptureFile(std::filesystem::path(files[0]))) {
    std::cerr << tessa::loadResString("cannot read the capture file ") << files[0] << '\n';
  }
  return QApplication::exec();
}
