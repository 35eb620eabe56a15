#pragma once
// The UI thread's waits while real screens do large work: each action
// registers itself, the runner ticks the event loop every 5 ms and prints,
// per action and run, the longest the loop went without answering and the
// time until the result was on screen, beside the 16 ms frame and the load.
#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

namespace ui_waits {

// Watches the event loop: the longest gap between two 5 ms ticks.
class LoopWatch {
 public:
  LoopWatch();
  void start();
  void stop();
  double longestBlockMs() const { return double(_longestNs) / 1e6; }

 private:
  QTimer _ticker;
  QElapsedTimer _clock;
  qint64 _last = 0;
  qint64 _longestNs = 0;
};

// One measured span of an action: the loop's longest block during it and
// the time from its start until `done` held.
struct Span {
  QString name;
  double longestBlockMs = 0;
  double onScreenMs = 0;
  double targetBlockMs = 50;  // what the span's longest block must stay within
};

// Runs `start`, then spins the event loop until `done` holds (or the cap),
// watching the loop the whole time.
Span measure(const QString& name, const std::function<void()>& start, const std::function<bool()>& done,
             double targetBlockMs = 50, int capMs = 120000);

// An action: makes its screen and data, then returns its spans for one run.
struct Action {
  QString name;
  std::function<std::vector<Span>()> run;
};

std::vector<Action>& actions();

struct Register {
  Register(QString name, std::function<std::vector<Span>()> run) {
    actions().push_back({std::move(name), std::move(run)});
  }
};

}  // namespace ui_waits
