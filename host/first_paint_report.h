#pragma once
// For the start-up bench only: with TAVREL_REPORT_FIRST_PAINT set in the
// environment to object names separated by commas, a line "first paint:
// <name>" on standard error once the first widget of each name has been
// painted and put on screen, and "first paint: window" for the first paint
// of any window. Without the variable nothing is installed.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace tavrel {

class FirstPaintReport : public QObject {
 public:
  // Installs the report on the application when the variable is set.
  static void installIfAsked() {
    if (!qEnvironmentVariableIsSet("TAVREL_REPORT_FIRST_PAINT")) return;
    auto* report = new FirstPaintReport(
        qEnvironmentVariable("TAVREL_REPORT_FIRST_PAINT").split(QLatin1Char(','), Qt::SkipEmptyParts));
    report->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(report);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
    // The frame is on screen once the paint that has begun is flushed, which
    // happens before the loop's next turn.
    if (!_windowPainted) {
      _windowPainted = true;
      _sayAfterFlush(QStringLiteral("window"));
    }
    if (_waiting.removeOne(watched->objectName())) _sayAfterFlush(watched->objectName());
    if (_windowPainted && _waiting.isEmpty()) QCoreApplication::instance()->removeEventFilter(this);
    return false;
  }

 private:
  explicit FirstPaintReport(QStringList names) : _waiting(std::move(names)) {}
  void _sayAfterFlush(const QString& what) {
    QTimer::singleShot(0, this, [what] {
      std::fprintf(stderr, "first paint: %s\n", qPrintable(what));
      std::fflush(stderr);
    });
  }

  QStringList _waiting;
  bool _windowPainted = false;
};

}  // namespace tavrel
