#include "watcher/gui/windows/form_pcap.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "foundation/lang.h"
#include "watcher/gui/lang/qt_language.h"
#include "watcher/settings/capture_settings.h"

namespace tessa::watch::gui {
namespace {

QString qText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
QString shown(std::string_view text) { return qText(loadResString(text)); }

}  // namespace

TFormPCAP::TFormPCAP(TCaptureController& controller, QWidget* parent)
    : QWidget(parent, Qt::Window), controller_(controller) {
  setObjectName(QStringLiteral("FormPCAP"));
  // The main window may have made the logic's sources already (and be
  // capturing with them).
  if (!controller_.created()) controller_.formCreate();

  menuBar_ = new QMenuBar(this);
  doMonitor_ = new QPushButton(this);
  doMonitor_->setObjectName(QStringLiteral("doMonitor"));
  monIpList_ = new QListWidget(this);
  monIpList_->setObjectName(QStringLiteral("MonIpList"));
  adapterList_ = new QListWidget(this);
  adapterList_->setObjectName(QStringLiteral("AdapterList"));
  adapterList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  useWinPCap_ = new QCheckBox(shown("Use WinPCap Driver"), this);
  useWinPCap_->setObjectName(QStringLiteral("UseWinPCap"));
  promiscuous_ = new QCheckBox(shown("Promiscuous"), this);
  promiscuous_->setObjectName(QStringLiteral("Promiscuous"));
  ignoreNonIp_ = new QCheckBox(shown("Ignore Non-IP Traffic"), this);
  ignoreNonIp_->setObjectName(QStringLiteral("IgnoreNonIp"));
  ipMask_ = new QLineEdit(qText(controller_.ipMask), this);
  ipMask_->setObjectName(QStringLiteral("IpMask"));
  ipMask_->setVisible(false);
  label1_ = new QLabel(shown("Ignore Traffic to/from IPs:"), this);
  label1_->setObjectName(QStringLiteral("Label1"));
  label1_->setVisible(false);
  ignoreIPs_ = new QPlainTextEdit(this);
  ignoreIPs_->setObjectName(QStringLiteral("IgnoreIPs"));
  ignoreIPs_->setVisible(false);
  QStringList ignored;
  for (const std::string& address : controller_.ignoreIPs) ignored << qText(address);
  ignoreIPs_->setPlainText(ignored.join(QLatin1Char('\n')));
  promiscuous_->setChecked(controller_.promiscuous);
  ignoreNonIp_->setChecked(controller_.ignoreNonIp);

  auto* layout = new QGridLayout(this);
  layout->setMenuBar(menuBar_);
  layout->addWidget(adapterList_, 0, 0, 1, 2);
  layout->addWidget(monIpList_, 1, 0, 4, 1);
  layout->addWidget(useWinPCap_, 1, 1);
  layout->addWidget(promiscuous_, 2, 1);
  layout->addWidget(ignoreNonIp_, 3, 1);
  layout->addWidget(doMonitor_, 4, 1);
  layout->addWidget(label1_, 5, 0);
  layout->addWidget(ipMask_, 5, 1);
  layout->addWidget(ignoreIPs_, 6, 0, 1, 2);

  menuView_ = new TSettingsMenuView(*menuBar_, controller_.settings(), forwarding_);
  menuView_->onCommand = [this](TMenuItem& item) { return menuCommand(item); };

  connect(doMonitor_, &QPushButton::clicked, this, [this] { doMonitorClick(); });
  connect(monIpList_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (!refreshing_) controller_.selectMonIp(row);
  });
  connect(adapterList_, &QListWidget::itemClicked, this, [this] { adapterListClick(); });
  connect(useWinPCap_, &QCheckBox::clicked, this, [this](bool checked) {
    controller_.useWinPCapClick(checked);
    refresh();
  });
  refresh();
  // Captions from the window's language file, where there is one.
  applyLanguage(*this, "TFormPCAP");
}

TFormPCAP::~TFormPCAP() = default;

bool TFormPCAP::menuCommand(TMenuItem& item) {
  if (sameTextIgnoringCase(item.name, kSaveItem)) {
    (void)controller_.save1Click();
    return true;
  }
  if (sameTextIgnoringCase(item.name, kUseWinpcapItem)) {
    controller_.useWinpcap1Click();
    refresh();
    return true;
  }
  if (item.tag == kMenuTagValue || item.tag == kMenuTagFile) {
    // The port range is read when capture starts and stops; a new range
    // also holds for a capture that runs.
    const bool changed = menuItemClicked(controller_.settings(), item, forwarding_);
    if (changed) controller_.readPortRange();
    return true;
  }
  return false;
}

void TFormPCAP::showEvent(QShowEvent* event) {
  controller_.formShow();
  refresh();
  QWidget::showEvent(event);
}

void TFormPCAP::takeEdits() {
  controller_.ipMask = ipMask_->text().trimmed().toStdString();
  controller_.promiscuous = promiscuous_->isChecked();
  controller_.ignoreNonIp = ignoreNonIp_->isChecked();
  controller_.ignoreIPs.clear();
  for (const QString& line : ignoreIPs_->toPlainText().split(QLatin1Char('\n'))) {
    const QString address = line.trimmed();
    if (!address.isEmpty()) controller_.ignoreIPs.push_back(address.toStdString());
  }
}

void TFormPCAP::doMonitorClick() {
  takeEdits();
  const std::string before = controller_.buttonCaption();
  controller_.doMonitorClick();
  refresh();
  if (controller_.buttonCaption() != before) emit captionChanged(qText(controller_.buttonCaption()));
}

void TFormPCAP::exit1Click() {
  if (controller_.running()) {
    controller_.exit1Click();
    refresh();
    emit captionChanged(qText(controller_.buttonCaption()));
  }
  close();
}

void TFormPCAP::adapterListClick() {
  // The list's multi-selection goes to the controller, the current item
  // last so that it stays current.
  const int current = adapterList_->currentRow();
  bool first = true;
  for (int row = 0; row < adapterList_->count(); ++row) {
    if (row == current || !adapterList_->item(row)->isSelected()) continue;
    controller_.selectAdapter(row, !first);
    first = false;
  }
  if (current >= 0) controller_.selectAdapter(current, !first);
  controller_.adapterListClick();
  refresh();
}

void TFormPCAP::refresh() {
  refreshing_ = true;
  const QSignalBlocker blockIps(monIpList_);
  const QSignalBlocker blockAdapters(adapterList_);
  doMonitor_->setText(shown(controller_.buttonCaption()));

  monIpList_->clear();
  for (const std::string& address : controller_.monIpList()) monIpList_->addItem(qText(address));
  monIpList_->setCurrentRow(controller_.monIpIndex());

  const auto& adapters = controller_.adapters();
  if (adapterList_->count() != static_cast<int>(adapters.size())) {
    adapterList_->clear();
    for (const TCaptureAdapter& adapter : adapters) adapterList_->addItem(qText(adapter.description));
  }
  for (std::size_t row = 0; row < adapters.size(); ++row) {
    adapterList_->item(static_cast<int>(row))->setSelected(controller_.adapterSelected(row));
  }
  if (controller_.adapterIndex() >= 0) {
    adapterList_->setCurrentRow(controller_.adapterIndex(), QItemSelectionModel::NoUpdate);
  }

  const bool pcapControls = controller_.pcapControlsEnabled();
  adapterList_->setEnabled(pcapControls);
  useWinPCap_->setEnabled(pcapControls);
  promiscuous_->setEnabled(pcapControls);
  ignoreNonIp_->setEnabled(pcapControls);
  // Without a link-layer source the switches stay as they started:
  // checked, and disabled.
  useWinPCap_->setChecked(pcapControls ? controller_.useWinPCap() : true);
  ipMask_->setText(qText(controller_.ipMask));
  menuView_->refresh();
  refreshing_ = false;
}

}  // namespace tessa::watch::gui
