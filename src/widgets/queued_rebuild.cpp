/*
 * Merges rebuild requests with a zero-interval single-shot timer that runs the stored callback
 * once per timeout. Also empties layouts while deferring the deletion of their widgets.
 */
#include "widgets/queued_rebuild.h"

#include "core/errors.h"

#include <QLayout>
#include <QWidget>
#include <QtDebug>

namespace tavrel {

QueuedRebuild::QueuedRebuild(QObject* owner, std::function<void()> rebuild)
    : QObject(owner), _rebuild(std::move(rebuild)) {
  _timer.setSingleShot(true);
  _timer.setInterval(0);
  connect(&_timer, &QTimer::timeout, this, &QueuedRebuild::_run);
}

void QueuedRebuild::schedule() {
  // A request made while the timer is still pending is dropped, so several changes before the next
  // event-loop turn make a single rebuild.
  if (!_timer.isActive()) _timer.start();
}

void QueuedRebuild::flush() {
  if (!_timer.isActive()) return;
  _timer.stop();
  _run();
}

void QueuedRebuild::_run() {
  // The count goes up before the callback runs, so a rebuild that throws still counts.
  ++_count;
  // Qt carries no exception through its event loop.
  try {
    if (_rebuild) _rebuild();
  } catch (...) {
    qWarning().noquote() << "Rebuild failed:" << currentErrorText();
  }
}

void clearLayoutLater(QLayout* layout) {
  if (!layout) return;
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      // The widget is hidden at once, so it leaves the screen even though deletion waits for the
      // event loop.
      w->deleteLater();
    }
    if (QLayout* inner = item->layout()) clearLayoutLater(inner);
    delete item;
  }
}

}  // namespace tavrel
