#include "ui_waits.h"

#include "bench_figures.h"
#include "event_wait.h"
#include "machine_load.h"
#include "private_x_server.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sched.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ui_waits {

namespace {

ThreadSplit threadTimes(const QString& schedstat) {
  QFile f(schedstat);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QList<QByteArray> fields = f.readAll().split(' ');
  if (fields.size() < 2) return {};
  return {fields[0].toLongLong() / 1e6, fields[1].toLongLong() / 1e6};
}

ThreadSplit between(const ThreadSplit& from, const ThreadSplit& to) {
  if (from.ranMs < 0 || to.ranMs < 0) return {};
  return {to.ranMs - from.ranMs, to.waitedMs - from.waitedMs};
}

}  // namespace

LoopWatch::LoopWatch() : _schedstat(QStringLiteral("/proc/self/task/%1/schedstat").arg(::gettid())) {
  _ticker.setInterval(5);
  _ticker.setTimerType(Qt::PreciseTimer);
  QObject::connect(&_ticker, &QTimer::timeout, [this] { _tick(); });
}

void LoopWatch::_tick() {
  const qint64 now = _clock.nsecsElapsed();
  const ThreadSplit times = threadTimes(_schedstat);
  if (now - _last > _longestNs) {
    _longestNs = now - _last;
    _blockSplit = between(_lastTimes, times);
  }
  _last = now;
  _lastTimes = times;
}

void LoopWatch::start() {
  _clock.start();
  _last = 0;
  _longestNs = 0;
  _first = _lastTimes = threadTimes(_schedstat);
  _blockSplit = {};
  _ticker.start();
}

void LoopWatch::stop() {
  // The gap up to now counts too: the work may still hold the loop.
  _tick();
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
  return {name, watch.longestBlockMs(), onScreen, targetBlockMs, false, watch.longestBlockSplit(), watch.wholeSplit()};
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
  return QString::asprintf("; block: ran %.1f, waited for a CPU %.1f, slept %.1f; span: ran %.1f, waited %.1f",
                           span.block.ranMs, span.block.waitedMs, slept, span.whole.ranMs, span.whole.waitedMs);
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
  std::printf("on %s: frame budget 16 ms; %s\n", qPrintable(QGuiApplication::platformName()),
              machineLoad().constData());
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
          std::printf("%-14s run %d  %-38s UI block %7.1f ms (target <= %.0f) %-4s  to result %8.1f ms%s\n",
                      qPrintable(action.name), run, qPrintable(span.name), span.longestBlockMs, span.targetBlockMs,
                      span.longestBlockMs <= span.targetBlockMs ? "ok" : "OVER", span.onScreenMs,
                      qPrintable(splitText(span)));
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

// ui_waits_bench [runs] [action name filter] [--on offscreen|xcb] [--cores N]
//   Without --on it measures offscreen and on X (a private Xvfb, when there
//   is one); --cores N keeps every setting to N cores, else the actions that
//   ask are measured on two cores as well.
int main(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  return options.child ? runHere(argc, argv, options) : runEverySetting(argc, argv, options);
}
