#include "watcher/gui/qt_dispatcher.h"

#include <QMetaObject>

namespace tessa::watch::gui {

void TQtDispatcher::post(std::function<void()> work) {
  // Queued: the work runs when the GUI thread's event loop comes to it,
  // whichever thread posts.
  QMetaObject::invokeMethod(&owner_, std::move(work), Qt::QueuedConnection);
}

}  // namespace tessa::watch::gui
