#include "watcher/gui/windows/packet_loader_window.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QListView>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <climits>

#include "watcher/gui/lang/qt_language.h"
#include "foundation/lang.h"
#include "watcher/model/mcp_env.h"

namespace tessa::watch::gui {
namespace {

QString qText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
QString shown(std::string_view text) { return qText(loadResString(text)); }

/// How often the window looks for packets recorded meanwhile.
constexpr int kRefreshIntervalMs = 1000;

}  // namespace

// ---- the list model ------------------------------------------------------------------------

TLoaderListModel::TLoaderListModel(TPlugPacketLoader& loader, bool packetData, QObject* parent)
    : QAbstractListModel(parent), loader_(loader), packetData_(packetData) {}

int TLoaderListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

QVariant TLoaderListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_) return {};
  const auto row = static_cast<std::size_t>(index.row());
  return qText(packetData_ ? loader_.packetLine(row) : loader_.recordLine(row));
}

std::size_t TLoaderListModel::loaderCount() const {
  return packetData_ ? loader_.packetData().size() : loader_.packetCount();
}

void TLoaderListModel::sync(bool changed) {
  // A list view holds rows as int: a count beyond that is shown cut.
  const auto count = static_cast<int>(std::min<std::size_t>(loaderCount(), static_cast<std::size_t>(INT_MAX)));
  if (!changed && count > rows_) {
    beginInsertRows(QModelIndex(), rows_, count - 1);
    rows_ = count;
    endInsertRows();
  } else if (changed || count < rows_) {
    beginResetModel();
    rows_ = count;
    endResetModel();
  }
}

// ---- the window ------------------------------------------------------------------------------

TFormPacketLoaderGui::TFormPacketLoaderGui(TPlugPacketLoader& loader, QWidget* parent)
    : QWidget(parent, Qt::Window), loader_(loader) {
  setObjectName(QStringLiteral("FormPacketLoaderGui"));
  setWindowTitle(qText(loader_.pluginName()));
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  records_ = new TLoaderListModel(loader_, false, this);
  packets_ = new TLoaderListModel(loader_, true, this);
  auto makeList = [&](const char* name, TLoaderListModel* model) {
    auto* list = new QListView(this);
    list->setObjectName(QString::fromLatin1(name));
    list->setModel(model);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setFont(fixed);
    list->setUniformItemSizes(true);
    return list;
  };
  listBox1_ = makeList("ListBox1", records_);
  listBox2_ = makeList("ListBox2", packets_);

  QPushButton* btnSaveCap = makeButton("btnSaveCap", "Save TcpStream as File");
  QPushButton* btnLoadCap = makeButton("btnLoadCap", "Load TcpStream From a File");
  btnSimPacket_ = makeButton("btnSimPacket", "Process Selected packets");
  btnSimPacket_->setEnabled(false);  // until a file is loaded
  btnStartLog_ = makeButton("BtnStartLog", kNotLoggingCaption);
  checkBox1_ = new QCheckBox(shown("normal capture enabled"), this);
  checkBox1_->setObjectName(QStringLiteral("CheckBox1"));
  checkBox1_->setChecked(true);
  QPushButton* btnSingleProcess = makeButton("btnSingleProcess", "process next packet");
  QPushButton* btnClear = makeButton("btnClear", "clear");
  QPushButton* button1 = makeButton("Button1", "invert selection");
  QPushButton* button2 = makeButton("Button2", "clear selection");
  QPushButton* button3 = makeButton("Button3", "reload till currently selected");
  ckWorkPacketData_ = new QCheckBox(shown("use packet data"), this);
  ckWorkPacketData_->setObjectName(QStringLiteral("ckWorkPacketData"));
  ckWorkPacketData_->setChecked(true);
  QPushButton* button4 = makeButton("Button4", "refresh");

  auto* layout = new QGridLayout(this);
  int row = 0;
  for (QWidget* widget : std::initializer_list<QWidget*>{btnSaveCap, btnLoadCap, btnSimPacket_, btnStartLog_,
                                                         checkBox1_, btnSingleProcess, btnClear, button1, button2,
                                                         button3, ckWorkPacketData_, button4}) {
    layout->addWidget(widget, row / 4, row % 4);
    ++row;
  }
  layout->addWidget(listBox1_, 3, 0, 1, 4);
  layout->addWidget(listBox2_, 4, 0, 1, 4);
  layout->setRowStretch(3, 1);
  layout->setRowStretch(4, 1);

  connect(btnSaveCap, &QPushButton::clicked, this, [this] { btnSaveCapClick(); });
  connect(btnLoadCap, &QPushButton::clicked, this, [this] { btnLoadCapClick(); });
  connect(btnSimPacket_, &QPushButton::clicked, this, [this] { btnSimPacketClick(); });
  connect(btnStartLog_, &QPushButton::clicked, this, [this] { btnStartLogClick(); });
  connect(checkBox1_, &QCheckBox::clicked, this, [this] { checkBox1Click(); });
  connect(btnSingleProcess, &QPushButton::clicked, this, [this] { btnSingleProcessClick(); });
  connect(btnClear, &QPushButton::clicked, this, [this] { btnClearClick(); });
  connect(button1, &QPushButton::clicked, this, [this] { button1Click(); });
  connect(button2, &QPushButton::clicked, this, [this] { button2Click(); });
  connect(button3, &QPushButton::clicked, this, [this] { button3Click(); });
  connect(ckWorkPacketData_, &QCheckBox::clicked, this, [this] { ckWorkPacketDataClick(); });
  // The refresh button shows what was recorded since the last look.
  connect(button4, &QPushButton::clicked, this, [this] { refreshLists(); });

  askSaveFile = [this](const QString& suggested) {
    return QFileDialog::getSaveFileName(this, QString(), suggested, QStringLiteral("*.ccap"));
  };
  askOpenFile = [this] { return QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("*.ccap")); };

  timer_ = new QTimer(this);
  timer_->setInterval(kRefreshIntervalMs);
  connect(timer_, &QTimer::timeout, this, [this] {
    if (isVisible()) refreshLists();
  });
  timer_->start();

  ckWorkPacketDataClick();
  // Recording starts on, and the switch is run three times, so the window
  // starts not recording with the caption saying so.
  loader_.setRecording(true);
  for (int i = 0; i < 3; ++i) btnStartLogClick();
  refreshLists(true);
  // Captions from the window's language file, where there is one.
  applyLanguage(*this, "TFormPacketLoaderGui");
}

QPushButton* TFormPacketLoaderGui::makeButton(const char* name, const char* caption) {
  // The window's own captions, as designed (its language file translates
  // them): the shared string table keeps one spelling per text whatever its
  // case, and this window's "clear" is the main window's "Clear".
  auto* button = new QPushButton(QString::fromUtf8(caption), this);
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

void TFormPacketLoaderGui::refreshLists(bool changed) {
  records_->sync(changed);
  packets_->sync(changed);
}

bool TFormPacketLoaderGui::usePacketData() const { return ckWorkPacketData_->isChecked(); }

QListView& TFormPacketLoaderGui::currentList() const { return usePacketData() ? *listBox2_ : *listBox1_; }

std::vector<std::size_t> TFormPacketLoaderGui::selectedRows() const {
  std::vector<std::size_t> rows;
  for (const QModelIndex& index : currentList().selectionModel()->selectedRows()) {
    rows.push_back(static_cast<std::size_t>(index.row()));
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

void TFormPacketLoaderGui::setSelectedRows(const std::vector<std::size_t>& rows) {
  QListView& list = currentList();
  QItemSelectionModel& selection = *list.selectionModel();
  QItemSelection wanted;
  for (const std::size_t row : rows) {
    const QModelIndex index = list.model()->index(static_cast<int>(row), 0);
    if (index.isValid()) wanted.select(index, index);
  }
  selection.select(wanted, QItemSelectionModel::ClearAndSelect);
  if (!rows.empty()) {
    const QModelIndex first = list.model()->index(static_cast<int>(rows.front()), 0);
    selection.setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    list.scrollTo(first);
  }
}

void TFormPacketLoaderGui::placeBeside(const QWidget& mainWindow) {
  const QRect frame = mainWindow.frameGeometry();
  move(frame.right() + 1, frame.top());
  resize(width(), mainWindow.height());
}

void TFormPacketLoaderGui::btnSaveCapClick() {
  const QString suggested =
      QStringLiteral("log") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) +
      QStringLiteral(".ccap");
  QString chosen = askSaveFile(suggested);
  if (chosen.isEmpty()) return;
  if (QFileInfo(chosen).suffix().isEmpty()) chosen += QStringLiteral(".ccap");
  (void)loader_.saveFile(std::filesystem::path(chosen.toStdString()));
}

void TFormPacketLoaderGui::btnLoadCapClick() {
  if (TMcpEnv* env = loader_.env()) {
    const auto lock = env->lockState();
    env->slotList().clear();
    env->eventList().clear();
  }
  const QString chosen = askOpenFile();
  if (chosen.isEmpty()) return;
  listBox1_->setUpdatesEnabled(false);
  listBox2_->setUpdatesEnabled(false);
  (void)loader_.loadFile(std::filesystem::path(chosen.toStdString()));
  refreshLists(true);
  listBox1_->setUpdatesEnabled(true);
  listBox2_->setUpdatesEnabled(true);
  btnSimPacket_->setEnabled(true);
  button3Click();
}

void TFormPacketLoaderGui::btnSimPacketClick() {
  if (!loader_.captureState()) checkBox1Click();
  const bool packetData = usePacketData();
  for (const std::size_t row : selectedRows()) loader_.processLine(packetData, row);
  refreshLists();
}

void TFormPacketLoaderGui::btnStartLogClick() {
  const bool recording = loader_.toggleRecording();
  btnStartLog_->setText(shown(recording ? kLoggingCaption : kNotLoggingCaption));
}

void TFormPacketLoaderGui::checkBox1Click() {
  checkBox1_->setChecked(loader_.captureState());
  (void)loader_.toggleCaptureState();
}

void TFormPacketLoaderGui::btnSingleProcessClick() {
  refreshLists();
  const std::vector<std::size_t> after = loader_.step(usePacketData(), selectedRows());
  refreshLists();
  setSelectedRows(after);
}

void TFormPacketLoaderGui::btnClearClick() {
  loader_.clearPackets();
  refreshLists(true);
}

void TFormPacketLoaderGui::button1Click() {
  QListView& list = currentList();
  const int rows = list.model()->rowCount();
  if (rows == 0) return;
  const QItemSelection all(list.model()->index(0, 0), list.model()->index(rows - 1, 0));
  list.selectionModel()->select(all, QItemSelectionModel::Toggle);
}

void TFormPacketLoaderGui::button2Click() {
  const std::vector<std::size_t> rows = selectedRows();
  if (rows.empty()) return;
  if (usePacketData()) {
    std::vector<TpacketData>& packets = loader_.packetData();
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
      if (*row < packets.size()) packets.erase(packets.begin() + static_cast<std::ptrdiff_t>(*row));
    }
  } else {
    loader_.removeRecords(rows);
  }
  refreshLists(true);
}

void TFormPacketLoaderGui::button3Click() {
  if (TMcpEnv* env = loader_.env()) {
    const auto lock = env->lockState();
    env->resetGame();
  }
  refreshLists();
  const bool packetData = usePacketData();
  const std::vector<std::size_t> selected = selectedRows();
  const std::size_t end = selected.empty() ? static_cast<std::size_t>(currentList().model()->rowCount())
                                           : selected.front();
  for (std::size_t row = 0; row < end; ++row) loader_.processLine(packetData, row);
  refreshLists();
}

void TFormPacketLoaderGui::ckWorkPacketDataClick() {
  listBox2_->setVisible(usePacketData());
  listBox1_->setVisible(!usePacketData());
}

// ---- the plug-in ------------------------------------------------------------------------------

TPlugPacketLoaderGui::TPlugPacketLoaderGui() : window_(std::make_unique<TFormPacketLoaderGui>(*this)) {}

TPlugPacketLoaderGui::~TPlugPacketLoaderGui() = default;

void TPlugPacketLoaderGui::configure() {
  window_->refreshLists();
  if (mainWindow_ != nullptr) window_->placeBeside(*mainWindow_);
  window_->show();
  window_->raise();
  window_->activateWindow();
}

}  // namespace tessa::watch::gui
