// first_frame_bench [pairs] [--offscreen]
//
// The time from starting a program to its first frame on screen: `tavrel`
// (beside this folder's parent, with its library in data/) against a bare
// Qt Widgets window (first_frame_minimal, beside this program), started in
// turns on the same display, `pairs` times each (7 by default) after one
// pair that is not counted. Both run with a throw-away profile (home,
// configuration, data, cache and runtime folders in a temporary folder,
// kept for the whole run, so that every start after the first finds the
// preferences of the one before, as a returning user's does).
//
// A program's first frame is the end of the first paint of its window
// contents: the program's root shell (app bar and navigation), the bare
// window's label. The program's first tab (Query) follows; its first paint
// is printed too. Each program says when through the start-up report
// it prints when TAVREL_REPORT_FIRST_PAINT is set; the time is taken here,
// from the start of the process to the line. The program also reports its
// window's first paint, which may come before the shell is in it.
//
// The display: a private Xvfb when there is one (the X server is started
// once and shared), else the offscreen platform; --offscreen forces it.
// Without a session bus in the environment a private one is started, as a
// desktop session has one.
// Prints each pair, then per program the minimum, median and maximum, the
// ratio of the medians, the resident memory at the first frame, and the
// machine's load before and after.
#include "bench_figures.h"
#include "machine_load.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

struct Start {
  double firstFrameMs = -1;   // the shell's (or the bare window's) first paint
  double windowPaintMs = -1;  // the window's first paint of anything
  double tabMs = -1;          // the first tab's first paint, when asked for
  double rssMiB = -1;         // at the first frame
};

double residentMiB(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/status").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
  return -1;
}

// Starts `program` and waits for its report of `name`'s first paint (and
// `tab`'s, when given); then ends it as a user's close would.
std::optional<Start> startOnce(const QString& program, const QString& name, const QString& tab,
                               const QProcessEnvironment& env) {
  QProcess process;
  QProcessEnvironment e = env;
  e.insert(QStringLiteral("TAVREL_REPORT_FIRST_PAINT"), tab.isEmpty() ? name : name + u',' + tab);
  process.setProcessEnvironment(e);
  process.setProgram(program);
  process.setReadChannel(QProcess::StandardError);
  process.setWorkingDirectory(QDir::tempPath());
  QElapsedTimer clock;
  clock.start();
  process.start();
  if (!process.waitForStarted(20000)) {
    std::fprintf(stderr, "%s did not start\n", qPrintable(program));
    return std::nullopt;
  }
  Start start;
  QByteArray seen;  // for a report of a start that failed
  const QByteArray want = "first paint: " + name.toUtf8();
  const QByteArray wantTab = "first paint: " + tab.toUtf8();
  const auto waiting = [&] { return start.firstFrameMs < 0 || (!tab.isEmpty() && start.tabMs < 0); };
  while (waiting() && clock.elapsed() < 30000) {
    if (!process.canReadLine() && !process.waitForReadyRead(30000 - int(clock.elapsed()))) break;
    while (process.canReadLine()) {
      const QByteArray line = process.readLine().trimmed();
      seen += line + '\n';
      const double at = double(clock.nsecsElapsed()) / 1e6;
      if (line == "first paint: window" && start.windowPaintMs < 0) start.windowPaintMs = at;
      if (line == want) {
        start.firstFrameMs = at;
        start.rssMiB = residentMiB(process.processId());
      }
      if (!tab.isEmpty() && line == wantTab) start.tabMs = at;
    }
  }
  process.terminate();
  if (!process.waitForFinished(10000)) {
    process.kill();
    process.waitForFinished(5000);
  }
  if (waiting()) {
    seen += process.readAllStandardError();
    std::fprintf(stderr, "%s reported no first frame in %.0f ms (exit status %d); its last output:\n%s\n",
                 qPrintable(program), double(clock.elapsed()), process.exitCode(), seen.right(2000).constData());
    return std::nullopt;
  }
  return start;
}

void printFigures(const char* what, const std::vector<double>& values, const char* unit) {
  const BenchFigures f = benchFiguresOf(values);
  std::printf("  %-44s min %7.1f  median %7.1f  max %7.1f %s\n", what, f.min, f.median, f.max, unit);
}

// Starts a private X server on the first display number from 90 that no
// server holds; its display name, or none.
std::optional<QString> startXvfb(QProcess& server) {
  const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
  if (xvfb.isEmpty()) return std::nullopt;
  int number = 90;
  while (number < 200 && (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)) ||
                          QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))))
    ++number;
  server.setProgram(xvfb);
  server.setArguments({QStringLiteral(":%1").arg(number), QStringLiteral("-screen"), QStringLiteral("0"),
                       QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                       // No reset when a program closes its last connection: the next would find none.
                       QStringLiteral("-noreset")});
  server.start();
  if (!server.waitForStarted(10000)) return std::nullopt;
  // Ready once its socket is there.
  const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
  QElapsedTimer clock;
  clock.start();
  while (!QFile::exists(socket) && clock.elapsed() < 20000 && server.state() == QProcess::Running)
    server.waitForFinished(50);
  if (!QFile::exists(socket)) return std::nullopt;
  return QStringLiteral(":%1").arg(number);
}

// Starts a private session bus, as a desktop session has one (without it
// each program would start one of its own); its address, or none.
std::optional<QString> startSessionBus(QProcess& bus) {
  const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
  if (daemon.isEmpty()) return std::nullopt;
  bus.setProgram(daemon);
  bus.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
  bus.start();
  if (!bus.waitForStarted(10000)) return std::nullopt;
  QByteArray out;
  QElapsedTimer clock;
  clock.start();
  while (!out.contains('\n') && clock.elapsed() < 20000 && bus.state() == QProcess::Running) {
    bus.waitForReadyRead(1000);
    out += bus.readAllStandardOutput();
  }
  const QString address = QString::fromUtf8(out.trimmed());
  if (address.isEmpty()) return std::nullopt;
  return address;
}

void stop(QProcess& process) {
  if (process.state() != QProcess::Running) return;
  process.terminate();
  if (!process.waitForFinished(5000)) process.kill();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  int pairs = 7;
  bool offscreen = false;
  for (const QString& a : args.mid(1)) {
    if (a == QLatin1String("--offscreen")) offscreen = true;
    else if (a.toInt() > 0) pairs = std::max(5, a.toInt());
  }
  const QString here = QCoreApplication::applicationDirPath();
  const QString program = QDir(here).filePath(QStringLiteral("../tavrel"));
  const QString minimal = QDir(here).filePath(QStringLiteral("first_frame_minimal"));
  for (const QString& p : {program, minimal}) {
    if (!QFile::exists(p)) {
      std::fprintf(stderr, "no %s: build the project first\n", qPrintable(p));
      return 2;
    }
  }

  QTemporaryDir profile;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
    const QString dir = profile.filePath(QString::fromLatin1(v).toLower());
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QString::fromLatin1(v), dir);
  }
  QProcess bus;
  QString busNote = QStringLiteral("the session bus of this environment");
  if (!env.contains(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"))) {
    if (const auto address = startSessionBus(bus)) {
      env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), *address);
      busNote = QStringLiteral("a private session bus");
    } else {
      busNote = QStringLiteral("no session bus");
    }
  }
  QProcess server;
  QString display = QStringLiteral("offscreen");
  if (!offscreen) {
    if (const auto x = startXvfb(server)) {
      display = QStringLiteral("Xvfb %1").arg(*x);
      env.insert(QStringLiteral("DISPLAY"), *x);
      env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    } else {
      offscreen = true;
    }
  }
  if (offscreen) env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

  std::printf("first frame: tavrel (its root shell painted) against a bare Qt Widgets window, %d pairs on %s, with %s\n",
              pairs, qPrintable(display), qPrintable(busNote));
  std::printf("load before: %s\n", machineLoad().constData());
  std::fflush(stdout);
  std::vector<double> ours, ourWindow, ourTab, bare, ourRss, bareRss;
  // The first pair fills the page cache and makes the profile; not counted.
  for (int pair = 0; pair <= pairs; ++pair) {
    const auto b = startOnce(minimal, QStringLiteral("minimalWindow"), {}, env);
    const auto o = startOnce(program, QStringLiteral("rootShell"), QStringLiteral("queryToolbar"), env);
    if (!b || !o) {
      stop(server);
      stop(bus);
      return 1;
    }
    if (pair == 0) continue;
    bare.push_back(b->firstFrameMs);
    bareRss.push_back(b->rssMiB);
    ours.push_back(o->firstFrameMs);
    ourWindow.push_back(o->windowPaintMs);
    ourTab.push_back(o->tabMs);
    ourRss.push_back(o->rssMiB);
    std::printf("  pair %d: bare window %7.1f ms, tavrel %7.1f ms (window first painted at %7.1f ms, first tab at "
                "%7.1f ms), ratio %.2f\n",
                pair, b->firstFrameMs, o->firstFrameMs, o->windowPaintMs, o->tabMs, o->firstFrameMs / b->firstFrameMs);
    std::fflush(stdout);
  }
  std::printf("time to the first frame (from the process's start):\n");
  printFigures("bare Qt Widgets window", bare, "ms");
  printFigures("tavrel, root shell painted", ours, "ms");
  printFigures("tavrel, window's first paint", ourWindow, "ms");
  printFigures("tavrel, first tab (Query) painted", ourTab, "ms");
  const double bareMedian = benchFiguresOf(bare).median;
  const double ourMedian = benchFiguresOf(ours).median;
  std::printf("  ratio of the medians tavrel / bare window: %.2fx (+%.0f ms); to the first tab: %.2fx\n",
              ourMedian / bareMedian, ourMedian - bareMedian, benchFiguresOf(ourTab).median / bareMedian);
  // Each pair ran at nearly the same moment: its ratio is less moved by the machine's load.
  std::vector<double> pairRatios;
  for (size_t i = 0; i < ours.size(); ++i) pairRatios.push_back(ours[i] / bare[i]);
  printFigures("ratio tavrel / bare window within each pair", pairRatios, "x");
  std::printf("resident memory at the first frame:\n");
  printFigures("bare Qt Widgets window", bareRss, "MiB");
  printFigures("tavrel", ourRss, "MiB");
  std::printf("load after: %s\n", machineLoad().constData());
  stop(server);
  stop(bus);
  return 0;
}
