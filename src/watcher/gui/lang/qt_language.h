// Language files applied to Qt windows: a widget tree seen through the
// foundation's TLocalizableOwner, so that the matching rules, their order and
// their messages stay in one place and this unit only answers the questions
// they ask (which widget has this name, which kind is it, how wide is a text).
#ifndef TESSA_WATCHER_GUI_LANG_QT_LANGUAGE_H
#define TESSA_WATCHER_GUI_LANG_QT_LANGUAGE_H

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/lang.h"

namespace tessa::watch::gui {

/// The class name a language file expects for a widget: the name of the
/// matching control in the files' own vocabulary ("TEdit", "TButton",
/// "TLabel", "TCheckBox", "TRadioButton", "TMenuItem", "TListBox", "TMemo",
/// "TPanel"...), or the toolkit's class name for anything else.
[[nodiscard]] std::string languageClassName(const QObject& object);

/// A window and the widgets and menu actions inside it. Widgets are found by
/// object name, letter case ignored; a menu is addressed through its action.
class TQtLocalizableOwner final : public TLocalizableOwner {
 public:
  TQtLocalizableOwner(QWidget& window, std::string_view className);
  ~TQtLocalizableOwner() override;

  [[nodiscard]] std::string className() const override { return className_; }
  /// The component stays valid until the next call.
  [[nodiscard]] TLocalizableComponent* findComponent(std::string_view name) override;
  [[nodiscard]] bool isForm() const override { return window_.isWindow(); }
  [[nodiscard]] std::int32_t textWidth(std::string_view text) const override;

 private:
  QWidget& window_;
  std::string className_;
  std::unique_ptr<TLocalizableComponent> found_;
};

/// Applies the language file of `className` (for the current language) to
/// `window`, positions left alone. A file that cannot be read or is
/// malformed leaves the window's texts as they were: the fault is logged and
/// false returned, so a bad file never stops a window from opening.
bool applyLanguage(QWidget& window, std::string_view className);

}  // namespace tessa::watch::gui

#endif  // TESSA_WATCHER_GUI_LANG_QT_LANGUAGE_H
