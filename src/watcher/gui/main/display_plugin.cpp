#include "watcher/gui/main/display_plugin.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QString>
#include <QTextBlock>
#include <QTextCursor>
#include <QVariant>

#include "foundation/log.h"
#include "foundation/lang.h"
#include "watcher/model/mcp_env.h"

namespace tessa::watch::gui {

namespace {

QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

/// The lines of a plain-text memo; an empty memo has none.
int memoLineCount(const QPlainTextEdit& memo) {
  return memo.document()->isEmpty() ? 0 : memo.document()->blockCount();
}

void scrollToEnd(QPlainTextEdit& memo) {
  memo.moveCursor(QTextCursor::End);
  if (QScrollBar* bar = memo.verticalScrollBar()) bar->setValue(bar->maximum());
}

}  // namespace

TPLugOthersHandlingPlayerList::TPLugOthersHandlingPlayerList(TDisplayControls controls, std::mutex& guiLock)
    : controls_(controls), guiLock_(guiLock) {}

void TPLugOthersHandlingPlayerList::registerIn(TWatcherFramework& framework, std::int32_t kind) {
  TPlugOthers::registerIn(framework, kind);
  for (const std::string_view name : kSubscriptions) {
    subscribe(name);
  }
  setCoalesce(true);
}

void TPLugOthersHandlingPlayerList::onElement(TPrimaryData& element) {
  TMcpEnv* environment = env();
  if (environment == nullptr) return;
  // The event chain delivers holding the state lock already; taking it again
  // (it is recursive) keeps this correct for a direct call too.
  const auto state = environment->lockState();
  const std::lock_guard<std::mutex> gui(guiLock_);
  const std::string& name = element.name();
  const auto is = [&](std::string_view wanted) { return sameTextIgnoringCase(name, wanted); };
  if (is("channelplayerlist")) {
    if (controls_.channelPlayerbox) showList(environment->channelPlayers(), *controls_.channelPlayerbox);
  } else if (is("slotlist")) {
    if (controls_.playerBox) showList(environment->slotList(), *controls_.playerBox);
  } else if (is("gamelist")) {
    if (controls_.gameListBox) showList(environment->gameList(), *controls_.gameListBox);
  } else if (is("chatlist")) {
    if (controls_.memoChatLog) showChat(environment->chatList(), *controls_.memoChatLog);
  } else if (is("eventlist")) {
    if (controls_.eventBox) showEvents(environment->eventList());
  } else if (is("ingamechatlist")) {
    if (controls_.memoInGameChat) showInGameChat(environment->inGameChatList(), *controls_.memoInGameChat);
  } else {
    QLineEdit* target = is("mapname")    ? controls_.edMap
                        : is("realm")    ? controls_.edRealm
                        : is("gamename") ? controls_.edGameName
                        : is("hostname") ? controls_.edHost
                                         : nullptr;
    std::string text;
    if (target != nullptr && element.getText(text)) {
      target->setText(qtext(text));
    }
  }
}

void TPLugOthersHandlingPlayerList::showList(TBaseList& list, QListWidget& box) {
  // The list keeps the lines the box shows and changes only those that
  // differ, so unchanged lines are not redrawn.
  lines_.clear();
  lines_.reserve(static_cast<std::size_t>(box.count()));
  for (int i = 0; i < box.count(); ++i) {
    lines_.push_back(TShownLine{box.item(i)->text().toStdString(), nullptr});
  }
  list.showIn(lines_);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const QString text = qtext(lines_[i].text);
    const int row = static_cast<int>(i);
    if (row < box.count()) {
      if (box.item(row)->text() != text) box.item(row)->setText(text);
    } else {
      box.addItem(text);
    }
  }
}

void TPLugOthersHandlingPlayerList::showEvents(TEventList& events) {
  QListWidget& box = *controls_.eventBox;
  const auto attach = [](QListWidgetItem& line, const TWatchEvent& event) {
    line.setData(kEventPlayerRole, event.playerId);
    line.setData(kEventTypeRole, event.type);
    line.setData(kEventColourRole, event.colour);
    line.setData(kEventTimeRole, event.time);
  };
  const auto same = [](const QListWidgetItem& line, const TWatchEvent& event) {
    return line.data(kEventTimeRole).toInt() == event.time && line.data(kEventPlayerRole).toInt() == event.playerId &&
           line.data(kEventTypeRole).toInt() == event.type && line.text() == qtext(event.text);
  };
  // New events are appended. A game reset empties the list, and the next
  // game's events take the places of the old ones: lines that no longer
  // match their event are rewritten and lines beyond the list removed.
  const int count = events.count();
  int row = 0;
  for (; row < box.count() && row < count; ++row) {
    const TWatchEvent* event = events.eventAt(row);
    QListWidgetItem* line = box.item(row);
    if (event != nullptr && !same(*line, *event)) {
      line->setText(qtext(event->text));
      attach(*line, *event);
    }
  }
  while (box.count() > count) delete box.takeItem(box.count() - 1);
  for (; row < count; ++row) {
    const TWatchEvent* event = events.eventAt(row);
    auto* line = new QListWidgetItem(event != nullptr ? qtext(event->text) : QString());  // owned by the box
    if (event != nullptr) attach(*line, *event);
    box.addItem(line);
  }
  box.scrollToBottom();
}

void TPLugOthersHandlingPlayerList::showChat(TChatList& chat, QPlainTextEdit& memo) {
  lines_.clear();
  chat.showIn(lines_);
  QString text;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) text += QLatin1Char('\n');
    text += qtext(lines_[i].text);
  }
  if (memo.toPlainText() != text) memo.setPlainText(text);
  scrollToEnd(memo);
}

void TPLugOthersHandlingPlayerList::showInGameChat(TChatList& chat, QPlainTextEdit& memo) {
  if (chat.count() < memoLineCount(memo)) {
    memo.clear();
    linked_log(loadResString("clearing ingamechatlist"));
  }
  for (std::int32_t i = memoLineCount(memo); i < chat.count(); ++i) {
    const auto* line = static_cast<const TChat*>(chat.item(i));
    if (line != nullptr) memo.appendPlainText(qtext(line->lineText));
  }
}

}  // namespace tessa::watch::gui
