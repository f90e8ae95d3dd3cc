// The log window: the log text and the status list, with two lines of advice
// for people who report faults. Its panel can be moved onto a tab of another
// window (the main window's "Log" tab); the window itself then stays hidden.
//
// The log is written from every thread of the watcher. Lines and status
// changes reach the window through the foundation's TLogSink, which is called
// under the log's lock; the window only records them behind its own lock and
// shows them when the GUI thread's event loop comes to them, so no widget is
// ever touched off the GUI thread.
#ifndef TESSA_WATCHER_GUI_LOG_FORM_LOG_H
#define TESSA_WATCHER_GUI_LOG_FORM_LOG_H

#include <QFont>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/log.h"

class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace tessa::watch::gui {

class TFormLog final : public QWidget, public TLogSink {
  Q_OBJECT

 public:
  /// Names this window's language file.
  static constexpr std::string_view kClassName = "TFormLog";
  /// The watcher runs for days and logs what the network sends it: the log
  /// text keeps at most about this many bytes (the oldest lines go first),
  /// and the memo at most kMaxMemoLines lines.
  static constexpr std::size_t kMaxTextBytes = std::size_t{8} << 20;
  static constexpr int kMaxMemoLines = 100000;

  /// The window with its texts in the current language. It does not take
  /// the log until attach() is called.
  explicit TFormLog(QWidget* parent = nullptr);
  /// Gives the log back to memory and stops logging, as closing does.
  ~TFormLog() override;

  TFormLog(const TFormLog&) = delete;
  TFormLog& operator=(const TFormLog&) = delete;

  /// Puts the log in window mode with this window: the lines logged so far
  /// and every status appear here. The window comes up when it then holds
  /// text and its panel is its own.
  void attach();

  /// The panel holding every control, for another window to take.
  [[nodiscard]] QWidget* panel() const { return panel_; }
  /// Moves the panel onto `sheet` (at the end of its layout, or filling it),
  /// hiding this window; with this window itself (or none) the panel comes
  /// home.
  void setLogParent(QWidget* sheet);
  /// The log text's font.
  void setLogFont(const QFont& font);

  [[nodiscard]] QLineEdit* editLog1() const { return editLog1_; }
  [[nodiscard]] QLineEdit* editLog2() const { return editLog2_; }
  [[nodiscard]] QListWidget* statusList() const { return logStatus_; }
  [[nodiscard]] QPlainTextEdit* memo() const { return logMemo_; }
  [[nodiscard]] QPushButton* clearButton() const { return btnClear_; }

  // TLogSink: called under the log's lock, from any thread.
  void appendLine(std::string_view line) override;
  void appendText(std::string_view text) override;
  void clearText() override;
  [[nodiscard]] std::string text() const override;
  void setStatusLine(std::size_t index, std::string_view line) override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  /// Shows what the sink recorded; GUI thread only.
  void flush();
  /// Asks the GUI thread for a flush unless one is already on its way.
  /// Caller holds lock_.
  void requestFlushLocked();
  void clearClicked();

  QWidget* panel_ = nullptr;
  QLineEdit* editLog1_ = nullptr;
  QLineEdit* editLog2_ = nullptr;
  QListWidget* logStatus_ = nullptr;
  QPlainTextEdit* logMemo_ = nullptr;
  QPushButton* btnClear_ = nullptr;

  mutable std::mutex lock_;
  std::string text_;     // the whole log text, CR LF ended lines (getLog)
  QString pending_;      // lines not shown yet, "\n" ended
  bool clearPending_ = false;
  std::vector<std::pair<std::size_t, QString>> pendingStatus_;
  bool flushRequested_ = false;
};

}  // namespace tessa::watch::gui

#endif  // TESSA_WATCHER_GUI_LOG_FORM_LOG_H
