// The owner dispatcher of the window: work posted from any thread runs on
// the GUI thread through the toolkit's queued calls.
#ifndef TESSA_WATCHER_GUI_QT_DISPATCHER_H
#define TESSA_WATCHER_GUI_QT_DISPATCHER_H

#include <QObject>
#include <functional>

#include "watcher/framework/event_chain.h"

namespace tessa::watch::gui {

class TQtDispatcher final : public TOwnerDispatcher {
 public:
  /// Runs posted work in the thread of `owner` (an object of the GUI
  /// thread), which must outlive every thread that posts: the framework
  /// stops its event chain before the window goes.
  explicit TQtDispatcher(QObject& owner) : owner_(owner) {}
  void post(std::function<void()> work) override;

 private:
  QObject& owner_;
};

}  // namespace tessa::watch::gui

#endif  // TESSA_WATCHER_GUI_QT_DISPATCHER_H
