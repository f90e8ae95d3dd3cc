// The capture window: the view of TCaptureController. It shows the local
// addresses, the link-layer adapters, the source switches, the start and
// stop button and the settings menu, and hands every click to the
// controller. Captured packets never come here: they run on the capture
// thread inside the controller, so no widget is touched from that thread.
#ifndef TESSA_WATCHER_GUI_WINDOWS_FORM_PCAP_H
#define TESSA_WATCHER_GUI_WINDOWS_FORM_PCAP_H

#include <QWidget>
#include <memory>

#include "watcher/capture/capture_controller.h"
#include "watcher/gui/windows/settings_menu.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;

namespace tessa::watch::gui {

class TFormPCAP final : public QWidget {
  Q_OBJECT

 public:
  /// Runs the controller's window creation (settings, sources, lists) and
  /// shows its state. `controller` must outlive the window.
  explicit TFormPCAP(TCaptureController& controller, QWidget* parent = nullptr);
  ~TFormPCAP() override;

  /// Asks the settings menu's questions; dialogs unless replaced (tests).
  void setValueAsker(TValueAsker& asker) noexcept { asker_ = &asker; }

  /// Shows the controller's state again (after the main window's own
  /// start button ran doMonitorClick, for example).
  void refresh();

  /// The start and stop button: the edits go to the controller first.
  void doMonitorClick();
  /// The "Exit" command: stops a running capture and closes the window.
  void exit1Click();

  [[nodiscard]] TSettingsMenuView& settingsMenu() noexcept { return *menuView_; }

 signals:
  /// The button's caption after a start or stop.
  void captionChanged(const QString& caption);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  /// Hands the settings questions to whichever asker is current.
  class TForwardingAsker final : public TValueAsker {
   public:
    explicit TForwardingAsker(TFormPCAP& form) : form_(form) {}
    std::optional<std::string> askValue(std::string_view title, std::string_view prompt,
                                        std::string_view preset) override {
      return form_.asker_->askValue(title, prompt, preset);
    }
    std::optional<std::string> askFile(std::string_view folder, std::string_view current) override {
      return form_.asker_->askFile(folder, current);
    }

   private:
    TFormPCAP& form_;
  };

  void takeEdits();
  void adapterListClick();
  bool menuCommand(TMenuItem& item);

  TCaptureController& controller_;
  TQtValueAsker dialogs_{this};
  TValueAsker* asker_ = &dialogs_;
  TForwardingAsker forwarding_{*this};
  QMenuBar* menuBar_;
  TSettingsMenuView* menuView_ = nullptr;
  QPushButton* doMonitor_;
  QListWidget* monIpList_;
  QListWidget* adapterList_;
  QCheckBox* useWinPCap_;
  QCheckBox* promiscuous_;
  QCheckBox* ignoreNonIp_;
  QLineEdit* ipMask_;
  QPlainTextEdit* ignoreIPs_;
  QLabel* label1_;
  bool refreshing_ = false;
};

}  // namespace tessa::watch::gui

#endif  // TESSA_WATCHER_GUI_WINDOWS_FORM_PCAP_H
