// Leaving a game lobby before a map is downloaded from its host: a map can
// carry code the game runs, so with "SendEscOnClientDownload" on, this
// machine, as a joined player, presses Escape in the game as soon as the host
// starts sending it the map. Also offers the command "esc".
#ifndef TESSA_WATCHER_PLUGINS_ESC_ON_DOWNLOAD_H
#define TESSA_WATCHER_PLUGINS_ESC_ON_DOWNLOAD_H

#include <functional>
#include <string>
#include <string_view>

#include "watcher/framework/plug_base.h"
#include "watcher/model/date_time.h"
#include "watcher/plugins/game_keys.h"

namespace tessa::watch {

class TWatcherFramework;

class TPlugEscOnDL final : public TPlugOthers {
 public:
  static constexpr std::string_view kName =
      "no download plugin - will prevent you from downloading any warcraft 3 map (security fix)";
  static constexpr std::string_view kSettingName = "SendEscOnClientDownload";
  static constexpr std::string_view kDetectedText = "Download as client detected, Esc key sent to Warcraft III";

  using TClock = std::function<TDateTime()>;

  /// `keys` must outlive the plug-in; `clock` stamps the lines it adds.
  explicit TPlugEscOnDL(TGameKeys& keys, TClock clock = &TDateTime::now);

  [[nodiscard]] std::string_view className() const override { return "TPlugEscOnDL"; }
  [[nodiscard]] std::string pluginName() override { return std::string(kName); }
  /// Joins the others chain, follows "downloadstarted" and "timetick" and
  /// adds the command "esc".
  void registerIn(TWatcherFramework& framework, std::int32_t kind) override;
  void onElement(TPrimaryData& element) override;

 private:
  /// Whether this machine, joined to someone else's lobby, is being sent the
  /// map right now and the user wants that stopped.
  [[nodiscard]] bool downloadingAsClient(TMcpEnv& environment) const;

  TGameKeys& keys_;
  TClock clock_;
};

/// Makes the plug-in and installs it into the framework's others chain.
TPlugEscOnDL& installEscOnDownload(TWatcherFramework& framework, TGameKeys& keys);

}  // namespace tessa::watch

#endif  // TESSA_WATCHER_PLUGINS_ESC_ON_DOWNLOAD_H
