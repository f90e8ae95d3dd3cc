#include "watcher/gui/log/form_log.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "foundation/lang.h"
#include "watcher/gui/lang/qt_language.h"

namespace tessa::watch::gui {
namespace {

QString toQt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString shown(std::string_view english) { return QString::fromStdString(loadResString(english)); }

// A block of CR LF (or LF) ended lines as the memo's paragraphs.
void appendLines(QString& pending, std::string_view text) {
  QString block = toQt(text);
  block.remove(QLatin1Char('\r'));
  pending += block;
  if (!block.isEmpty() && !block.endsWith(QLatin1Char('\n'))) {
    pending += QLatin1Char('\n');
  }
}

// Beyond the limit, the older half goes, cut at a line end, so that keeping
// a long log bounded costs a constant amount per line.
void trimText(std::string& text) {
  if (text.size() <= TFormLog::kMaxTextBytes) {
    return;
  }
  const std::size_t from = text.size() - TFormLog::kMaxTextBytes / 2;
  const std::size_t end = text.find('\n', from);
  text.erase(0, end == std::string::npos ? text.size() : end + 1);
}

void trimPending(QString& pending) {
  const auto limit = static_cast<qsizetype>(TFormLog::kMaxTextBytes);
  if (pending.size() <= limit) {
    return;
  }
  const qsizetype end = pending.indexOf(QLatin1Char('\n'), pending.size() - limit / 2);
  pending.remove(0, end < 0 ? pending.size() : end + 1);
}

}  // namespace

TFormLog::TFormLog(QWidget* parent) : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("FormLog"));
  setWindowTitle(QStringLiteral("FormLog"));
  resize(699, 310);

  panel_ = new QWidget(this);
  panel_->setObjectName(QStringLiteral("Panel1"));

  editLog1_ = new QLineEdit(panel_);
  editLog1_->setObjectName(QStringLiteral("EditLog1"));
  editLog1_->setReadOnly(true);
  editLog1_->setText(
      shown("If you have to report specifics bugs  and that this window shows some hints, report this log window "
            "content."));

  editLog2_ = new QLineEdit(panel_);
  editLog2_->setObjectName(QStringLiteral("EditLog2"));
  editLog2_->setReadOnly(true);
  editLog2_->setText(
      shown("Please do not report a bug solely on the basis of this window, nor for outdated versions of the DotA "
            "map. Thanks, the Tessaly developer."));

  logStatus_ = new QListWidget(panel_);
  logStatus_->setObjectName(QStringLiteral("LogStatus"));

  logMemo_ = new QPlainTextEdit(panel_);
  logMemo_->setObjectName(QStringLiteral("LogMemo"));
  logMemo_->setReadOnly(true);
  logMemo_->setLineWrapMode(QPlainTextEdit::NoWrap);
  logMemo_->setMaximumBlockCount(kMaxMemoLines);

  btnClear_ = new QPushButton(shown("Clear"), panel_);
  btnClear_->setObjectName(QStringLiteral("btnClear"));
  connect(btnClear_, &QPushButton::clicked, this, &TFormLog::clearClicked);

  // The status list keeps a few lines; the log text takes the rest, with the
  // clear button at its top right.
  auto* memoRow = new QHBoxLayout;
  memoRow->addWidget(logMemo_, 1);
  memoRow->addWidget(btnClear_, 0, Qt::AlignTop);
  auto* panelLayout = new QVBoxLayout(panel_);
  panelLayout->setContentsMargins(4, 4, 4, 4);
  panelLayout->addWidget(editLog1_);
  panelLayout->addWidget(editLog2_);
  panelLayout->addWidget(logStatus_, 1);
  panelLayout->addLayout(memoRow, 3);

  auto* ownLayout = new QVBoxLayout(this);
  ownLayout->setContentsMargins(1, 1, 1, 1);
  ownLayout->addWidget(panel_);

  applyLanguage(*this, kClassName);
}

TFormLog::~TFormLog() {
  // From here on no thread can reach this window through the log.
  detachLogSink(*this);
  disableLog();
}

void TFormLog::attach() {
  const bool holdsText = enableLog(*this);
  if (holdsText && panel_->parentWidget() == this) {
    show();
  }
}

void TFormLog::setLogParent(QWidget* sheet) {
  QWidget* target = sheet == nullptr ? this : sheet;
  if (QLayout* layout = target->layout()) {
    panel_->setParent(target);
    layout->addWidget(panel_);
  } else {
    auto* fill = new QVBoxLayout(target);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(panel_);
  }
  panel_->show();
  if (target != this) {
    hide();
  }
}

void TFormLog::setLogFont(const QFont& font) { logMemo_->setFont(font); }

void TFormLog::appendLine(std::string_view line) {
  const std::lock_guard guard(lock_);
  text_.append(line).append("\r\n");
  trimText(text_);
  appendLines(pending_, line);
  trimPending(pending_);
  requestFlushLocked();
}

void TFormLog::appendText(std::string_view text) {
  const std::lock_guard guard(lock_);
  text_.append(text);
  trimText(text_);
  appendLines(pending_, text);
  trimPending(pending_);
  requestFlushLocked();
}

void TFormLog::clearText() {
  const std::lock_guard guard(lock_);
  text_.clear();
  pending_.clear();
  clearPending_ = true;
  requestFlushLocked();
}

std::string TFormLog::text() const {
  const std::lock_guard guard(lock_);
  return text_;
}

void TFormLog::setStatusLine(std::size_t index, std::string_view line) {
  const std::lock_guard guard(lock_);
  pendingStatus_.emplace_back(index, toQt(line));
  requestFlushLocked();
}

void TFormLog::requestFlushLocked() {
  if (flushRequested_) {
    return;
  }
  flushRequested_ = true;
  // Queued with this window as context: a window destroyed first simply
  // never gets the call.
  QMetaObject::invokeMethod(this, [this] { flush(); }, Qt::QueuedConnection);
}

void TFormLog::flush() {
  QString lines;
  bool clear = false;
  std::vector<std::pair<std::size_t, QString>> statuses;
  {
    const std::lock_guard guard(lock_);
    lines.swap(pending_);
    clear = std::exchange(clearPending_, false);
    statuses.swap(pendingStatus_);
    flushRequested_ = false;
  }
  if (clear) {
    logMemo_->clear();
  }
  if (!lines.isEmpty()) {
    lines.chop(1);  // the last line's end; appendPlainText starts a paragraph
    logMemo_->appendPlainText(lines);
  }
  for (auto& [index, line] : statuses) {
    const auto row = static_cast<int>(std::min<std::size_t>(index, static_cast<std::size_t>(INT32_MAX)));
    while (logStatus_->count() < row) {
      logStatus_->addItem(QString());
    }
    if (row < logStatus_->count()) {
      logStatus_->item(row)->setText(line);
    } else {
      logStatus_->addItem(line);
    }
  }
}

void TFormLog::clearClicked() {
  {
    const std::lock_guard guard(lock_);
    text_.clear();
    pending_.clear();
    clearPending_ = false;
  }
  logMemo_->clear();
}

void TFormLog::closeEvent(QCloseEvent* event) {
  // Closing the log window stops all logging until it is enabled again.
  disableLog();
  event->accept();
}

}  // namespace tessa::watch::gui
