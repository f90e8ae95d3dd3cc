#include "watcher/gui/windows/settings_menu.h"

#include <QAction>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QMenuBar>
#include <QString>

#include "foundation/lang.h"

namespace tessa::watch::gui {
namespace {

QString qText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

/// Labels, commands and switches are fixed texts and pass through the
/// language table; value and file items show the user's own value.
QString shownCaption(const TMenuItem& item) {
  if (item.tag == kMenuTagValue || item.tag == kMenuTagFile) {
    if (!item.hasItems()) return qText(item.caption);
  }
  return qText(loadResString(item.caption));
}

}  // namespace

std::optional<std::string> TQtValueAsker::askValue(std::string_view title, std::string_view prompt,
                                                   std::string_view preset) {
  bool ok = false;
  const QString answer = QInputDialog::getText(parent_, qText(loadResString(title)), qText(loadResString(prompt)),
                                               QLineEdit::Normal, qText(preset), &ok);
  if (!ok) return std::nullopt;
  return answer.toStdString();
}

std::optional<std::string> TQtValueAsker::askFile(std::string_view folder, std::string_view current) {
  (void)current;
  const QString chosen = QFileDialog::getOpenFileName(parent_, QString(), qText(folder));
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.toStdString();
}

TSettingsMenuView::TSettingsMenuView(QMenuBar& bar, TSettingsWindow& window, TValueAsker& asker)
    : QObject(&bar), window_(window), asker_(&asker) {
  for (TMenuItem& top : window_.menu.items) {
    QMenu* menu = bar.addMenu(shownCaption(top));
    menu->setObjectName(qText(top.name));
    actions_.emplace_back(menu->menuAction(), &top);
    addItems(*menu, top);
  }
  refresh();
}

void TSettingsMenuView::addItems(QMenu& menu, TMenuItem& parent) {
  for (TMenuItem& item : parent.items) {
    if (item.isSeparator()) {
      QAction* separator = menu.addSeparator();
      separator->setObjectName(qText(item.name));
      actions_.emplace_back(separator, &item);
      continue;
    }
    if (item.hasItems() && item.tag != kMenuTagValue) {
      QMenu* sub = menu.addMenu(shownCaption(item));
      sub->setObjectName(qText(item.name));
      actions_.emplace_back(sub->menuAction(), &item);
      addItems(*sub, item);
      continue;
    }
    addAction(menu, item, false);
    if (item.hasItems()) {
      // A choice among sub-items: shown as a sub-menu of checkable actions.
      QMenu* sub = new QMenu(shownCaption(item), &menu);
      for (TMenuItem& choice : item.items) addAction(*sub, choice, true);
      actions_.back().first->setMenu(sub);
    }
  }
}

void TSettingsMenuView::addAction(QMenu& menu, TMenuItem& item, bool choice) {
  QAction* action = menu.addAction(shownCaption(item));
  action->setObjectName(qText(item.name));
  action->setCheckable(choice || item.tag == kMenuTagCheck);
  TMenuItem* target = &item;
  connect(action, &QAction::triggered, this, [this, target] { click(*target); });
  actions_.emplace_back(action, &item);
}

void TSettingsMenuView::click(TMenuItem& item) {
  if (!onCommand || !onCommand(item)) {
    if (item.tag == kMenuTagCheck && item.autoCheck) {
      // A switch flips itself (a radio item becomes its group's choice).
      if (TMenuItem* parent = window_.menu.parentOf(item); parent != nullptr && item.radio) {
        if (!item.checked) checkRadioItem(*parent, item);
      } else {
        item.checked = !item.checked;
      }
      if (window_.callBack) window_.callBack();
    } else {
      (void)menuItemClicked(window_, item, *asker_);
    }
  }
  refresh();
}

void TSettingsMenuView::refresh() {
  for (auto& [action, item] : actions_) {
    if (!item->isSeparator()) action->setText(shownCaption(*item));
    if (action->isCheckable()) action->setChecked(item->checked);
    action->setToolTip(qText(item->hint));
    action->setEnabled(item->enabled && item->tag != kMenuTagDisabled);
    action->setVisible(item->visible);
  }
}

QAction* TSettingsMenuView::action(std::string_view name) const {
  for (const auto& [action, item] : actions_) {
    if (!item->name.empty() && sameTextIgnoringCase(item->name, name)) return action;
  }
  return nullptr;
}

}  // namespace tessa::watch::gui
