#include "ui_waits.h"

#include "bench_figures.h"
#include "event_wait.h"
#include "machine_load.h"
#include "private_x_server.h"
#include "self_load.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ui_waits {

namespace {

// A small /proc file of this process, read whole; empty when unreadable.
QByteArray readProcFile(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  QByteArray text(4096, Qt::Uninitialized);
  qsizetype have = 0;
  for (ssize_t got; (got = ::read(fd, text.data() + have, size_t(text.size() - have))) > 0;) {
    have += got;
    if (have == text.size()) text.resize(text.size() * 2);
  }
  ::close(fd);
  text.truncate(have);
  return text;
}

// A thread's stat fields after its name: state, then (from the 3rd field of
// the line) ppid, pgrp, session, tty, tpgid, flags, minflt, cminflt, majflt.
QList<QByteArray> statFields(int tid) {
  const QByteArray stat = readProcFile(qPrintable(QStringLiteral("/proc/self/task/%1/stat").arg(tid)));
  const qsizetype end = stat.lastIndexOf(')');
  return end < 0 ? QList<QByteArray>{} : stat.mid(end + 2).split(' ');
}

ThreadSplit threadTimes(int tid) {
  const QList<QByteArray> fields =
      readProcFile(qPrintable(QStringLiteral("/proc/self/task/%1/schedstat").arg(tid))).split(' ');
  if (fields.size() < 2) return {};
  ThreadSplit times{fields[0].toLongLong() / 1e6, fields[1].toLongLong() / 1e6};
  const QList<QByteArray> stat = statFields(tid);
  if (stat.size() > 9) {
    times.minorFaults = stat[7].toLongLong();
    times.majorFaults = stat[9].toLongLong();
  }
  return times;
}

ThreadSplit between(const ThreadSplit& from, const ThreadSplit& to) {
  if (from.ranMs < 0 || to.ranMs < 0) return {};
  ThreadSplit d{to.ranMs - from.ranMs, to.waitedMs - from.waitedMs};
  if (from.majorFaults >= 0 && to.majorFaults >= 0) {
    d.majorFaults = to.majorFaults - from.majorFaults;
    d.minorFaults = to.minorFaults - from.minorFaults;
  }
  return d;
}

// Where a sleeping thread is: the functions of its kernel stack, innermost
// first, up to the system call (readable as root), else its wait channel.
QString sleepingIn(int tid) {
  QStringList frames;
  const QByteArray stack = readProcFile(qPrintable(QStringLiteral("/proc/self/task/%1/stack").arg(tid)));
  for (const QByteArray& line : stack.split('\n')) {
    const qsizetype from = line.indexOf("] ");
    if (from < 0) continue;
    const QByteArray frame = line.mid(from + 2).split('+').front();
    if (frame.startsWith("do_syscall_64") || frame.startsWith("entry_SYSCALL")) break;
    frames << QString::fromLatin1(frame);
  }
  if (!frames.isEmpty()) return frames.mid(0, 7).join(QStringLiteral(" < "));
  const QByteArray wchan = readProcFile(qPrintable(QStringLiteral("/proc/self/task/%1/wchan").arg(tid)));
  return wchan.isEmpty() || wchan == "0" ? QStringLiteral("(unknown)") : QString::fromLatin1(wchan);
}

}  // namespace

void SleepSampler::start(int tid, const QElapsedTimer* clock, const std::atomic<qint64>* lastTickNs, qint64 lateNs) {
  stop();
  _stretches.clear();
  _stopping = false;
  _thread = std::thread([this, tid, clock, lastTickNs, lateNs] {
    while (!_stopping.load(std::memory_order_relaxed)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const qint64 tick = lastTickNs->load(std::memory_order_acquire);
      if (clock->nsecsElapsed() - tick < lateNs) continue;
      const QList<QByteArray> stat = statFields(tid);
      const QByteArray state = stat.isEmpty() ? QByteArray("?") : stat.front();
      // Running or runnable: schedstat tells those apart; here only sleeps matter.
      const QString where = state == "R" ? QStringLiteral("(on a CPU or runnable)")
                                         : QStringLiteral("[%1] %2").arg(QString::fromLatin1(state), sleepingIn(tid));
      if (_stretches.empty() || _stretches.back().tickNs != tick) _stretches.push_back({tick, {}});
      ++_stretches.back().seen[where];
    }
  });
}

void SleepSampler::stop() {
  _stopping = true;
  if (_thread.joinable()) _thread.join();
}

QString SleepSampler::whereAfter(qint64 tickNs) const {
  const auto it = std::find_if(_stretches.begin(), _stretches.end(), [&](const Stretch& s) { return s.tickNs == tickNs; });
  if (it == _stretches.end()) return {};
  std::vector<std::pair<int, QString>> counted;
  for (const auto& [where, n] : it->seen) counted.emplace_back(n, where);
  std::sort(counted.begin(), counted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  QStringList parts;
  for (const auto& [n, where] : counted) parts << QStringLiteral("%1 (%2)").arg(where).arg(n);
  return parts.join(QStringLiteral("; "));
}

LoopWatch::LoopWatch() : _tid(::gettid()) {
  _ticker.setInterval(5);
  _ticker.setTimerType(Qt::PreciseTimer);
  QObject::connect(&_ticker, &QTimer::timeout, [this] { _tick(); });
}

void LoopWatch::_tick() {
  const qint64 now = _clock.nsecsElapsed();
  const ThreadSplit times = threadTimes(_tid);
  if (now - _last > _longestNs) {
    _longestNs = now - _last;
    _longestFrom = _last;
    _blockSplit = between(_lastTimes, times);
  }
  _last = now;
  _lastTickNs.store(now, std::memory_order_release);
  _lastTimes = times;
}

void LoopWatch::start() {
  _clock.start();
  _last = 0;
  _lastTickNs = 0;
  _longestNs = 0;
  _longestFrom = 0;
  _first = _lastTimes = threadTimes(_tid);
  _blockSplit = {};
  // Late: no tick for two of them and a bit.
  _sampler.start(_tid, &_clock, &_lastTickNs, 12'000'000);
  _ticker.start();
}

void LoopWatch::stop() {
  // The gap up to now counts too: the work may still hold the loop.
  _tick();
  _sampler.stop();
  _wholeSplit = between(_first, _lastTimes);
  _ticker.stop();
}

Span measure(const QString& name, const std::function<void()>& start, const std::function<bool()>& done,
             double targetBlockMs, int capMs) {
  LoopWatch watch;
  QElapsedTimer clock;
  watch.start();
  clock.start();
  start();
  waitUntil([&] { return done() || clock.elapsed() >= capMs; });
  const double onScreen = double(clock.nsecsElapsed()) / 1e6;
  // A few more turns, so a block that starts right after the result shows counts.
  runEventsFor(100);
  watch.stop();
  return {name,  watch.longestBlockMs(),   onScreen,           targetBlockMs, false,
          watch.longestBlockSplit(), watch.wholeSplit(), watch.longestBlockWhere()};
}

std::vector<Action>& actions() {
  static std::vector<Action> all;
  return all;
}

}  // namespace ui_waits

namespace {

constexpr const char* kFiguresHeading = "figures";

// How the UI thread spent the longest block and the whole span: a block
// that waited for a CPU was taken by other programs (or our own threads),
// not by the work on the UI thread.
QString splitText(const ui_waits::Span& span) {
  if (span.block.ranMs < 0 || span.whole.ranMs < 0) return {};
  const double slept = std::max(0.0, span.longestBlockMs - span.block.ranMs - span.block.waitedMs);
  QString text = QString::asprintf("; block: ran %.1f, waited for a CPU %.1f, slept %.1f", span.block.ranMs,
                                   span.block.waitedMs, slept);
  if (span.block.majorFaults >= 0)
    text += QString::asprintf(", page faults %lld major, %lld minor", span.block.majorFaults, span.block.minorFaults);
  text += QString::asprintf("; span: ran %.1f, waited %.1f", span.whole.ranMs, span.whole.waitedMs);
  return text;
}

// Where the UI thread was, sampled, while the longest block ran late.
QString whereText(const ui_waits::Span& span) {
  return span.sleptWhere.isEmpty() ? QString() : QStringLiteral("\n    late in the block, samples: ") + span.sleptWhere;
}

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

// Keeps this thread, and the threads it starts from now on, to the first
// `count` of the cores it may run on.
bool keepToCores(int count) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
  cpu_set_t kept;
  CPU_ZERO(&kept);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    CPU_SET(cpu, &kept);
    ++taken;
  }
  return ::sched_setaffinity(0, sizeof kept, &kept) == 0;
}

int allowedCores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  return ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
}

struct Options {
  int runs = 3;
  QString filter;
  QStringList displays{QStringLiteral("offscreen"), QStringLiteral("xcb")};
  int cores = 0;                // 0: as many as this process may use
  int load = 0;                 // busy threads of its own beside it, on its cores
  int churnMiB = 0;             // what each of them allocates, touches and frees in turn; 0: they spin
  int pageOutMs = 0;            // how often its file pages are taken from memory; 0: never
  bool child = false;           // one display, in this process
  bool twoCoreActions = false;  // in a child: only the actions measured on two cores too
};

Options parseOptions(int argc, char** argv) {
  Options o;
  QStringList positional;
  for (int i = 1; i < argc; ++i) {
    const QString a = QString::fromLocal8Bit(argv[i]);
    if (a == QLatin1String("--on") && i + 1 < argc)
      o.displays = {QString::fromLocal8Bit(argv[++i])};
    else if (a == QLatin1String("--cores") && i + 1 < argc)
      o.cores = std::max(1, std::atoi(argv[++i]));
    else if (a == QLatin1String("--load") && i + 1 < argc)
      o.load = std::max(0, std::atoi(argv[++i]));
    else if (a == QLatin1String("--churn") && i + 1 < argc)
      o.churnMiB = std::max(0, std::atoi(argv[++i]));
    else if (a == QLatin1String("--page-out") && i + 1 < argc)
      o.pageOutMs = std::max(0, std::atoi(argv[++i]));
    else if (a == QLatin1String("--child"))
      o.child = true;
    else if (a == QLatin1String("--two-core-actions"))
      o.twoCoreActions = true;
    else
      positional << a;
  }
  if (!positional.isEmpty()) o.runs = std::max(1, positional[0].toInt());
  if (positional.size() > 1) o.filter = positional[1];
  return o;
}

bool chosen(const ui_waits::Action& action, const Options& options, bool twoCoreActions) {
  return (options.filter.isEmpty() || action.name.contains(options.filter, Qt::CaseInsensitive)) &&
         (!twoCoreActions || action.onTwoCores);
}

// One display, in this process: every action's runs, then the figures.
int runHere(int argc, char** argv, const Options& options) {
  if (options.cores > 0 && !keepToCores(options.cores)) std::printf("could not keep to %d cores\n", options.cores);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Started after the cores are kept to: the load's process keeps to them too.
  self_load::Load load;
  if (!load.start(options.load, options.churnMiB, options.pageOutMs)) std::printf("could not start its own load\n");
  std::printf("on %s: frame budget 16 ms; %s; %s\n", qPrintable(QGuiApplication::platformName()),
              machineLoad().constData(), qPrintable(load.description()));
  std::printf("UI block: the longest the window did not answer; to result: from the action until its result is on "
              "screen (off the UI thread too)\n");
  std::vector<SpanRuns> all;
  for (const auto& action : ui_waits::actions()) {
    if (!chosen(action, options, options.twoCoreActions)) continue;
    for (int run = 1; run <= options.runs; ++run) {
      for (const auto& span : action.run()) {
        if (span.workAlone) {
          std::printf("%-14s run %d  %-38s work alone %8.1f ms (engine time on one thread; the app runs it on the "
                      "pool)\n",
                      qPrintable(action.name), run, qPrintable(span.name), span.onScreenMs);
        } else {
          std::printf("%-14s run %d  %-38s UI block %7.1f ms (target <= %.0f) %-4s  to result %8.1f ms%s%s\n",
                      qPrintable(action.name), run, qPrintable(span.name), span.longestBlockMs, span.targetBlockMs,
                      span.longestBlockMs <= span.targetBlockMs ? "ok" : "OVER", span.onScreenMs,
                      qPrintable(splitText(span)), qPrintable(whereText(span)));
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
  std::printf("\n%s over %d runs, min / median / max in ms:\n", kFiguresHeading, options.runs);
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

// One measured setting: a display, and the cores the child keeps to.
struct Setting {
  QString display;  // "offscreen" or "xcb"
  int cores = 0;
  bool twoCoreActions = false;
  QString label;
};

// Runs this program again for `setting`, passing its output through; the
// figures it ends with are kept for the closing summary.
bool runChild(const Options& options, const Setting& setting, const QString& xDisplay, QStringList& figures) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), setting.display);
  if (setting.display == QLatin1String("xcb")) env.insert(QStringLiteral("DISPLAY"), xDisplay);
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  endWithThisProcess(child);
  QStringList args{QString::number(options.runs), options.filter, QStringLiteral("--child")};
  if (setting.cores > 0) args << QStringLiteral("--cores") << QString::number(setting.cores);
  if (options.load > 0) args << QStringLiteral("--load") << QString::number(options.load);
  if (options.churnMiB > 0) args << QStringLiteral("--churn") << QString::number(options.churnMiB);
  if (options.pageOutMs > 0) args << QStringLiteral("--page-out") << QString::number(options.pageOutMs);
  if (setting.twoCoreActions) args << QStringLiteral("--two-core-actions");
  std::printf("\n=== %s\n", qPrintable(setting.label));
  std::fflush(stdout);
  child.start(QCoreApplication::applicationFilePath(), args);
  if (!child.waitForStarted(20000)) return false;
  bool inFigures = false;
  const auto take = [&] {
    while (child.canReadLine()) {
      const QByteArray line = child.readLine();
      std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
      if (line.startsWith(kFiguresHeading)) inFigures = true;
      if (inFigures) figures << QString::fromUtf8(line).trimmed();
    }
    std::fflush(stdout);
  };
  while (child.state() != QProcess::NotRunning) {
    child.waitForReadyRead(-1);
    take();
  }
  take();
  const QByteArray rest = child.readAll();
  std::fwrite(rest.constData(), 1, size_t(rest.size()), stdout);
  return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

// Every setting in a child process of its own: each display with every
// action, and then (when this process may use more) two cores for the
// actions that ask; the figures of all of them at the end.
int runEverySetting(int argc, char** argv, const Options& options) {
  QCoreApplication app(argc, argv);
  const int cores = options.cores > 0 ? std::min(options.cores, allowedCores()) : allowedCores();
  std::vector<Setting> settings;
  for (const QString& display : options.displays)
    settings.push_back({display, options.cores, false, QStringLiteral("%1, %2 cores").arg(display).arg(cores)});
  const auto& all = ui_waits::actions();
  const bool twoCoreActions =
      std::any_of(all.begin(), all.end(), [&](const ui_waits::Action& a) { return chosen(a, options, true); });
  if (twoCoreActions && options.cores == 0 && cores > 2 && options.displays.contains(QStringLiteral("offscreen")))
    settings.push_back({QStringLiteral("offscreen"), 2, true,
                        QStringLiteral("offscreen, 2 cores (the actions measured on two cores too)")});

  PrivateXServer xServer;
  QString xDisplay;
  if (options.displays.contains(QStringLiteral("xcb"))) {
    const std::optional<QString> display = xServer.start();
    if (display) {
      xDisplay = *display;
    } else {
      std::printf("no X server could be started (%s): xcb is left out\n",
                  PrivateXServer::installed() ? "Xvfb failed" : "Xvfb is not installed");
      std::erase_if(settings, [](const Setting& s) { return s.display == QLatin1String("xcb"); });
    }
  }
  for (Setting& s : settings)
    if (s.display == QLatin1String("xcb")) s.label += QStringLiteral(" (Xvfb %1)").arg(xDisplay);

  std::vector<std::pair<QString, QStringList>> summaries;
  bool allRan = true;
  for (const Setting& setting : settings) {
    QStringList figures;
    const bool ran = runChild(options, setting, xDisplay, figures);
    if (!ran) figures << QStringLiteral("(ended abnormally)");
    allRan = allRan && ran;
    summaries.emplace_back(setting.label, figures);
  }
  xServer.stop();
  std::printf("\n=== every setting\n");
  for (const auto& [label, figures] : summaries) {
    std::printf("\n%s\n", qPrintable(label));
    for (const QString& line : figures) std::printf("%s\n", qPrintable(line));
  }
  return allRan ? 0 : 1;
}

}  // namespace

// ui_waits_bench [runs] [action name filter] [--on offscreen|xcb] [--cores N] [--load N [--churn MiB]]
//                [--page-out ms]
//   Without --on it measures offscreen and on X (a private Xvfb, when there
//   is one); --cores N keeps every setting to N cores, else the actions that
//   ask are measured on two cores as well. --load N runs N busy threads in a
//   process beside each setting, on its cores and at its nice value: they
//   spin, or with --churn each allocates, touches and frees that many MiB in
//   turn, as a build beside the program does; --page-out takes its file
//   pages from memory that often, as memory pressure does (as root).
int main(int argc, char** argv) {
  if (self_load::isLoadProcess(argc, argv)) return self_load::runLoad(argc, argv);
  const Options options = parseOptions(argc, argv);
  return options.child ? runHere(argc, argv, options) : runEverySetting(argc, argv, options);
}
