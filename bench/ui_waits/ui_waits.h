#pragma once
// The UI thread's waits while real screens do large work: each action
// registers itself, the runner ticks the event loop every 5 ms and prints,
// per action and run, the longest the loop went without answering (the UI
// block, beside its target), what the UI thread did in that block (ran,
// waited runnable for a CPU, or slept, from the kernel's schedstat) and the
// time until the result was on screen, then per span the minimum, median
// and maximum of both over the runs, with the load. The program runs itself
// once per display (offscreen, and X on a private Xvfb) and once more on two
// cores for the actions that ask.
#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <map>
#include <thread>
#include <vector>

namespace ui_waits {

// A thread's time on a CPU and runnable but waiting for one, in ms, from
// the kernel's schedstat; the rest of a span it slept (on a lock, a wait or
// the display). Its page faults, major (a page read from disk) and minor,
// from its stat. Negative where not known.
struct ThreadSplit {
  double ranMs = -1;
  double waitedMs = -1;
  qint64 majorFaults = -1;
  qint64 minorFaults = -1;
};

// Where a thread sleeps: a thread of its own reads the UI thread's state and
// kernel stack (as root; else its wait channel) every millisecond while the
// event loop is late, and keeps them per late stretch, named by the tick
// it followed.
class SleepSampler {
 public:
  SleepSampler(const SleepSampler&) = delete;
  SleepSampler& operator=(const SleepSampler&) = delete;
  SleepSampler() = default;
  ~SleepSampler() { stop(); }
  // `lastTickNs` on `clock` is the loop's last tick; the loop is late once
  // it is `lateNs` old.
  void start(int tid, const QElapsedTimer* clock, const std::atomic<qint64>* lastTickNs, qint64 lateNs);
  void stop();
  // After stop(): where the thread was in the stretch after the tick at
  // `tickNs`, the most seen first, as "where (samples)"; empty when it was
  // never sampled.
  QString whereAfter(qint64 tickNs) const;

 private:
  struct Stretch {
    qint64 tickNs = 0;
    std::map<QString, int> seen;
  };
  std::thread _thread;
  std::atomic<bool> _stopping{false};
  std::vector<Stretch> _stretches;  // the sampler's own until stop()
};

// Watches the event loop: the longest gap between two 5 ms ticks, and how
// the UI thread spent it and the whole watch.
class LoopWatch {
 public:
  LoopWatch();
  void start();
  void stop();
  double longestBlockMs() const { return double(_longestNs) / 1e6; }
  ThreadSplit longestBlockSplit() const { return _blockSplit; }
  ThreadSplit wholeSplit() const { return _wholeSplit; }
  // Where the UI thread was while the loop was late in its longest block.
  QString longestBlockWhere() const { return _sampler.whereAfter(_longestFrom); }

 private:
  void _tick();

  QTimer _ticker;
  QElapsedTimer _clock;
  qint64 _last = 0;
  qint64 _longestNs = 0;
  qint64 _longestFrom = 0;  // the tick the longest block followed
  std::atomic<qint64> _lastTickNs{0};
  int _tid = 0;
  ThreadSplit _first, _lastTimes, _blockSplit, _wholeSplit;
  SleepSampler _sampler;
};

// One measured span of an action: the loop's longest block during it (a UI
// block: how long the window could not answer) and the time from its start
// until `done` held (the time to the result, which may be spent on the pool
// while the window answers). A span of work alone (an engine step timed on
// this thread, as the app runs it on the pool) has a time and no block.
struct Span {
  QString name;
  double longestBlockMs = 0;
  double onScreenMs = 0;
  double targetBlockMs = 50;  // what the span's longest block must stay within
  bool workAlone = false;     // no UI block: the time of the work itself
  ThreadSplit block;          // the UI thread in its longest block
  ThreadSplit whole;          // the UI thread over the span
  QString sleptWhere;         // where the UI thread was while late in its longest block

  static Span work(QString name, double ms) { return {std::move(name), 0, ms, 0, true, {}, {}, {}}; }
};

// Runs `start`, then runs the event loop until `done` holds (or the cap),
// watching the loop the whole time.
Span measure(const QString& name, const std::function<void()>& start, const std::function<bool()>& done,
             double targetBlockMs = 50, int capMs = 120000);

// An action: makes its screen and data, then returns its spans for one run.
struct Action {
  QString name;
  std::function<std::vector<Span>()> run;
  bool onTwoCores = false;  // measured on two cores as well
};

std::vector<Action>& actions();

enum class Cores { all, alsoTwo };

struct Register {
  Register(QString name, std::function<std::vector<Span>()> run, Cores cores = Cores::all) {
    actions().push_back({std::move(name), std::move(run), cores == Cores::alsoTwo});
  }
};

}  // namespace ui_waits
