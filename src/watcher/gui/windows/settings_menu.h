// A window's settings menu (menu_settings.h) shown as a Qt menu bar: one
// action per item, named after it; a click goes to the settings store's
// click rule, and the actions then show the model again.
#ifndef TESSA_WATCHER_GUI_WINDOWS_SETTINGS_MENU_H
#define TESSA_WATCHER_GUI_WINDOWS_SETTINGS_MENU_H

#include <QObject>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "watcher/settings/menu_settings.h"

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace tessa::watch::gui {

/// The settings store's questions as dialogs: an input box and a file-open
/// dialog.
class TQtValueAsker final : public TValueAsker {
 public:
  explicit TQtValueAsker(QWidget* parent) : parent_(parent) {}
  [[nodiscard]] std::optional<std::string> askValue(std::string_view title, std::string_view prompt,
                                                    std::string_view preset) override;
  [[nodiscard]] std::optional<std::string> askFile(std::string_view folder, std::string_view current) override;

 private:
  QWidget* parent_;
};

class TSettingsMenuView final : public QObject {
 public:
  /// Adds `window`'s top-level menus to `bar`. The menu model must not gain
  /// or lose items while the view lives (the actions point at its items).
  TSettingsMenuView(QMenuBar& bar, TSettingsWindow& window, TValueAsker& asker);

  /// Later questions go to `asker`.
  void setAsker(TValueAsker& asker) noexcept { asker_ = &asker; }

  /// Sees each click first; answering true means it handled the click
  /// (commands such as "Save"), false leaves it to the store's rule.
  std::function<bool(TMenuItem&)> onCommand;

  /// Shows the model again: captions, check marks, enabled and visible.
  void refresh();
  /// The action of the item named `name` (a menu's own action for an item
  /// with sub-items); none when there is none.
  [[nodiscard]] QAction* action(std::string_view name) const;
  /// What a click on `item` does (also what a triggered action does).
  void click(TMenuItem& item);

 private:
  void addItems(QMenu& menu, TMenuItem& parent);
  void addAction(QMenu& menu, TMenuItem& item, bool choice);

  TSettingsWindow& window_;
  TValueAsker* asker_;
  std::vector<std::pair<QAction*, TMenuItem*>> actions_;
};

}  // namespace tessa::watch::gui

#endif  // TESSA_WATCHER_GUI_WINDOWS_SETTINGS_MENU_H
