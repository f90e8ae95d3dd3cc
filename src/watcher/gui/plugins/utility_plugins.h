// Small plug-ins that turn elements into effects on the desktop: the
// clipboard, the LainEth XML memo, the Battle.net check box and the shown tab
// of the main window. They run on the GUI thread, where the event chain
// delivers.
//
// The others chain keeps its plug-ins in installation order, and the main
// window's display plug-in sits between these: call installDesktopPlugins
// before installing it and installWindowPlugins after it.
#ifndef TESSA_WATCHER_GUI_PLUGINS_UTILITY_PLUGINS_H
#define TESSA_WATCHER_GUI_PLUGINS_UTILITY_PLUGINS_H

#include <string>
#include <string_view>

#include "watcher/framework/plug_base.h"
#include "watcher/plugins/game_keys.h"

namespace tessa::watch::gui {

/// Copies the element "clipboard" (when not empty) and the command
/// "clipboard" / "cp" (even empty) to the desktop clipboard.
class TPlugOtherClipboard final : public TPlugOthers {
 public:
  [[nodiscard]] std::string_view className() const override { return "TPlugOtherClipboard"; }
  [[nodiscard]] std::string pluginName() override { return "Clipboard Manager."; }
  void registerIn(TWatcherFramework& framework, std::int32_t kind) override;
  void onElement(TPrimaryData& element) override;
};

/// Shows the LainEth XML (group "laineth", element "xml") in the memo the
/// element "lainxmlmemo" holds.
class TPlugOtherLainXml final : public TPlugOthers {
 public:
  [[nodiscard]] std::string_view className() const override { return "TPlugOtherLainXml"; }
  [[nodiscard]] std::string pluginName() override { return "Lain XML Memo Manager."; }
  void registerIn(TWatcherFramework& framework, std::int32_t kind) override;
  void onElement(TPrimaryData& element) override;
};

/// Checks the box the element "ckbnet" holds when "bnetconfound" is true.
class TPlugOtherCkBnet final : public TPlugOthers {
 public:
  [[nodiscard]] std::string_view className() const override { return "TPlugOtherCkBnet"; }
  [[nodiscard]] std::string pluginName() override { return "Battle net checkbox manager."; }
  void registerIn(TWatcherFramework& framework, std::int32_t kind) override;
  void onElement(TPrimaryData& element) override;
};

/// Shows the main window's tab that "focuselement" names. Coalescing: only
/// the last tab asked for between two runs matters.
class TPlugOtherFocuser final : public TPlugOthers {
 public:
  [[nodiscard]] std::string_view className() const override { return "TPlugOtherFocuser"; }
  [[nodiscard]] std::string pluginName() override { return "Focus Manager"; }
  void registerIn(TWatcherFramework& framework, std::int32_t kind) override;
  void onElement(TPrimaryData& element) override;

  /// The object name of the tab a "focuselement" text names; empty for a
  /// text that names none.
  [[nodiscard]] static std::string_view tabObjectName(std::string_view text) noexcept;
};

/// Installs the clipboard, Lain XML and check box managers (in that order).
/// Call before the display plug-in is installed.
void installDesktopPlugins(TWatcherFramework& framework);
/// Installs the focus manager and the in-game chat manager (in that order).
/// Call after the display plug-in is installed. `keys` types the "say"
/// command and must outlive the framework.
void installWindowPlugins(TWatcherFramework& framework, TGameKeys& keys);

}  // namespace tessa::watch::gui

#endif  // TESSA_WATCHER_GUI_PLUGINS_UTILITY_PLUGINS_H
