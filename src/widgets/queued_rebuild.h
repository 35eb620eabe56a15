#pragma once
// Rebuilds on notification, queued: a notification only schedules the
// rebuild (a zero-time single shot), and any number of notifications before
// it runs make one rebuild. An action can therefore never delete the widget
// whose handler is still running.
#include <QObject>
#include <QTimer>
#include <functional>

class QLayout;

namespace tavrel {

class QueuedRebuild : public QObject {
  Q_OBJECT
 public:
  // `owner` is the screen; the helper dies with it and never runs after.
  QueuedRebuild(QObject* owner, std::function<void()> rebuild);

  // Rebuilds whenever `notifier` emits its changed() signal.
  template <class Notifier>
  void listenTo(Notifier* notifier) {
    connect(notifier, &Notifier::changed, this, &QueuedRebuild::schedule);
  }

  bool pending() const { return _timer.isActive(); }
  // Runs a pending rebuild now (tests, or a screen that must be current).
  void flush();
  int rebuildCount() const { return _count; }

 public Q_SLOTS:
  void schedule();

 private:
  void _run();

  std::function<void()> _rebuild;
  QTimer _timer;
  int _count = 0;
};

// Empties a layout; its widgets are deleted later, so a handler running in
// one of them finishes first. Nested layouts are emptied too.
void clearLayoutLater(QLayout* layout);

}  // namespace tavrel
