#include "ui_waits.h"

#include "bench_figures.h"
#include "machine_load.h"

#include <QApplication>
#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <vector>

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

namespace {

QString figuresText(const std::vector<double>& values) {
  const BenchFigures f = benchFiguresOf(values);
  return QStringLiteral("%1 / %2 / %3").arg(f.min, 7, 'f', 1).arg(f.median, 7, 'f', 1).arg(f.max, 7, 'f', 1);
}

// What the runs of one span gave.
struct SpanRuns {
  QString action;
  ui_waits::Span last;
  std::vector<double> blocks, results;
};

}  // namespace

// ui_waits_bench [runs] [action name filter]
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  const int runs = args.size() > 1 ? std::max(1, args[1].toInt()) : 3;
  const QString filter = args.size() > 2 ? args[2] : QString();
  std::printf("frame budget 16 ms; %s\n", machineLoad().constData());
  std::printf("UI block: the longest the window did not answer; to result: from the action until its result is on "
              "screen (off the UI thread too)\n");
  std::vector<SpanRuns> all;
  for (const auto& action : ui_waits::actions()) {
    if (!filter.isEmpty() && !action.name.contains(filter, Qt::CaseInsensitive)) continue;
    for (int run = 1; run <= runs; ++run) {
      for (const auto& span : action.run()) {
        if (span.workAlone) {
          std::printf("%-14s run %d  %-38s work alone %8.1f ms (engine time on one thread; the app runs it on the "
                      "pool)\n",
                      qPrintable(action.name), run, qPrintable(span.name), span.onScreenMs);
        } else {
          std::printf("%-14s run %d  %-38s UI block %7.1f ms (target <= %.0f) %-4s  to result %8.1f ms\n",
                      qPrintable(action.name), run, qPrintable(span.name), span.longestBlockMs, span.targetBlockMs,
                      span.longestBlockMs <= span.targetBlockMs ? "ok" : "OVER", span.onScreenMs);
        }
        auto it = std::find_if(all.begin(), all.end(),
                               [&](const SpanRuns& r) { return r.action == action.name && r.last.name == span.name; });
        if (it == all.end()) it = all.insert(all.end(), SpanRuns{action.name, span, {}, {}});
        it->last = span;
        it->blocks.push_back(span.longestBlockMs);
        it->results.push_back(span.onScreenMs);
      }
      std::printf("%s\n", machineLoad().constData());
      std::fflush(stdout);
    }
  }
  std::printf("\nover %d runs, min / median / max in ms:\n", runs);
  for (const SpanRuns& r : all) {
    if (r.last.workAlone) {
      std::printf("%-14s %-38s work alone %s (no UI block: the app runs it on the pool)\n", qPrintable(r.action),
                  qPrintable(r.last.name), qPrintable(figuresText(r.results)));
    } else {
      const int over = int(std::count_if(r.blocks.begin(), r.blocks.end(),
                                         [&](double b) { return b > r.last.targetBlockMs; }));
      std::printf("%-14s %-38s UI block %s (target <= %.0f, over in %d of %zu)  to result %s\n",
                  qPrintable(r.action), qPrintable(r.last.name), qPrintable(figuresText(r.blocks)),
                  r.last.targetBlockMs, over, r.blocks.size(), qPrintable(figuresText(r.results)));
    }
  }
  std::printf("%s\n", machineLoad().constData());
  return 0;
}
