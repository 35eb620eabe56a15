#pragma once
// For the start-up bench only: with TAVREL_REPORT_FIRST_PAINT set in the
// environment, a line "first paint: <name>" on standard error once the
// first widget of that object name has been painted and put on screen, and
// "first paint: window" for the first paint of any window. Without the
// variable nothing is installed.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace tavrel {

class FirstPaintReport : public QObject {
 public:
  // Installs the report on the application when the variable is set.
  static void installIfAsked() {
    if (!qEnvironmentVariableIsSet("TAVREL_REPORT_FIRST_PAINT")) return;
    auto* report = new FirstPaintReport(qEnvironmentVariable("TAVREL_REPORT_FIRST_PAINT"));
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
      QTimer::singleShot(0, this, [] { say("window"); });
    }
    if (!_namedPainted && !_name.isEmpty() && watched->objectName() == _name) {
      _namedPainted = true;
      QTimer::singleShot(0, this, [name = _name] { say(name); });
    }
    if (_windowPainted && (_namedPainted || _name.isEmpty())) QCoreApplication::instance()->removeEventFilter(this);
    return false;
  }

 private:
  explicit FirstPaintReport(QString name) : _name(std::move(name)) {}
  static void say(const QString& what) {
    std::fprintf(stderr, "first paint: %s\n", qPrintable(what));
    std::fflush(stderr);
  }

  QString _name;
  bool _windowPainted = false;
  bool _namedPainted = false;
};

}  // namespace tavrel
