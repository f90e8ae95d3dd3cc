#include "watcher/gui/windows/lookout_users.h"

#include <QHBoxLayout>
#include <QInputDialog>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <fstream>
#include <system_error>

#include "watcher/gui/lang/qt_language.h"
#include "foundation/lang.h"
#include "watcher/model/mcp_env.h"
#include "watcher/settings/menu_settings.h"

namespace tessa::watch::gui {
namespace {

QString qText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
QString shown(std::string_view text) { return qText(loadResString(text)); }

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::vector<std::string> parseUsersText(std::string_view text) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view name = trimBlanks(text.substr(start, end - start));
    if (!name.empty()) names.emplace_back(name);
    start = end + 1;
  }
  return names;
}

TFormLookoutUser::TFormLookoutUser(TMcpEnv* env, QWidget* parent)
    : QWidget(parent, Qt::Window), env_(env) {
  setObjectName(QStringLiteral("FormLookoutUser"));
  setWindowTitle(shown("FormLookoutUser"));
  userListBox_ = new QListWidget(this);
  userListBox_->setObjectName(QStringLiteral("UserListBox"));
  userListBox_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  button4_ = new QPushButton(shown("Add an user"), this);
  button4_->setObjectName(QStringLiteral("Button4"));
  button5_ = new QPushButton(shown("Delete selected User"), this);
  button5_->setObjectName(QStringLiteral("Button5"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(button4_);
  buttons->addWidget(button5_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(userListBox_);
  layout->addLayout(buttons);
  connect(button4_, &QPushButton::clicked, this, [this] { button4Click(); });
  connect(button5_, &QPushButton::clicked, this, [this] { button5Click(); });
  askName = [this](std::string_view title, std::string_view prompt) -> std::optional<std::string> {
    bool ok = false;
    const QString answer = QInputDialog::getText(this, shown(title), shown(prompt), QLineEdit::Normal, {}, &ok);
    if (!ok) return std::nullopt;
    return answer.toStdString();
  };
  // Captions from the window's language file, where there is one.
  applyLanguage(*this, "TFormLookoutUser");
}

void TFormLookoutUser::button4Click() {
  if (!askName) return;
  const std::optional<std::string> answer = askName("Add an user", "Enter user name");
  if (!answer) return;
  // A name never spans lines in the file, and a blank one names nobody.
  std::string name(trimBlanks(*answer));
  std::replace(name.begin(), name.end(), '\n', ' ');
  std::replace(name.begin(), name.end(), '\r', ' ');
  if (trimBlanks(name).empty()) return;
  userListBox_->addItem(qText(name));
  publish();
}

void TFormLookoutUser::button5Click() {
  const QList<QListWidgetItem*> selected = userListBox_->selectedItems();
  if (selected.isEmpty()) return;
  for (QListWidgetItem* item : selected) delete item;
  publish();
}

bool TFormLookoutUser::loadFromFile(const std::filesystem::path& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size > kMaxUsersFileSize) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string text(static_cast<std::size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  setNames(parseUsersText(text));
  return true;
}

bool TFormLookoutUser::saveToFile(const std::filesystem::path& path, std::string& error) const {
  std::string text;
  for (const std::string& name : names()) text.append(name).append("\r\n");
  return writeSettingsFile(path, text, error);
}

std::vector<std::string> TFormLookoutUser::names() const {
  std::vector<std::string> result;
  result.reserve(static_cast<std::size_t>(userListBox_->count()));
  for (int row = 0; row < userListBox_->count(); ++row) result.push_back(userListBox_->item(row)->text().toStdString());
  return result;
}

void TFormLookoutUser::setNames(const std::vector<std::string>& names) {
  userListBox_->clear();
  for (const std::string& name : names) userListBox_->addItem(qText(name));
  publish();
}

void TFormLookoutUser::publish() {
  if (env_ == nullptr) return;
  std::vector<std::string> lines = names();
  const auto lock = env_->lockState();
  env_->usersList.lines = std::move(lines);
}

}  // namespace tessa::watch::gui
