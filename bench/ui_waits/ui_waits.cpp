#include "ui_waits.h"

#include "machine_load.h"

#include <QApplication>
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace ui_waits {

LoopWatch::LoopWatch() {
  _ticker.setInterval(5);
  _ticker.setTimerType(Qt::PreciseTimer);
  QObject::connect(&_ticker, &QTimer::timeout, [this] {
    const qint64 now = _clock.nsecsElapsed();
    _longestNs = std::max(_longestNs, now - _last);
    _last = now;
  });
}

void LoopWatch::start() {
  _clock.start();
  _last = 0;
  _longestNs = 0;
  _ticker.start();
}

void LoopWatch::stop() {
  // The gap up to now counts too: the work may still hold the loop.
  _longestNs = std::max(_longestNs, _clock.nsecsElapsed() - _last);
  _ticker.stop();
}

Span measure(const QString& name, const std::function<void()>& start, const std::function<bool()>& done,
             double targetBlockMs, int capMs) {
  LoopWatch watch;
  QElapsedTimer clock;
  watch.start();
  clock.start();
  start();
  while (!done() && clock.elapsed() < capMs)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  const double onScreen = double(clock.nsecsElapsed()) / 1e6;
  // A few more turns, so a block that starts right after the result shows counts.
  QElapsedTimer tail;
  tail.start();
  while (tail.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  watch.stop();
  return {name, watch.longestBlockMs(), onScreen, targetBlockMs};
}

std::vector<Action>& actions() {
  static std::vector<Action> all;
  return all;
}

}  // namespace ui_waits

// ui_waits_bench [runs] [action name filter]
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  const int runs = args.size() > 1 ? std::max(1, args[1].toInt()) : 3;
  const QString filter = args.size() > 2 ? args[2] : QString();
  std::printf("frame budget 16 ms; %s\n", machineLoad().constData());
  for (const auto& action : ui_waits::actions()) {
    if (!filter.isEmpty() && !action.name.contains(filter, Qt::CaseInsensitive)) continue;
    for (int run = 1; run <= runs; ++run) {
      for (const auto& span : action.run()) {
        std::printf("%-14s run %d  %-34s longest block %7.1f ms (target <= %.0f)  on screen %8.1f ms  %s\n",
                    qPrintable(action.name), run, qPrintable(span.name), span.longestBlockMs, span.targetBlockMs,
                    span.onScreenMs, span.longestBlockMs <= span.targetBlockMs ? "ok" : "OVER");
      }
      std::printf("%s\n", machineLoad().constData());
      std::fflush(stdout);
    }
  }
  return 0;
}
