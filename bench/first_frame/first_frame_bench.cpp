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
// contents: the program's root shell (its tabs, what a user waits for), the
// bare window's label. Each program says when through the start-up report
// it prints when TAVREL_REPORT_FIRST_PAINT is set; the time is taken here,
// from the start of the process to the line. The program also reports its
// window's first paint, which may come before the shell is in it.
//
// The display: a private Xvfb when there is one (the X server is started
// once and shared), else the offscreen platform; --offscreen forces it.
// Prints each pair, then per program the minimum, median and maximum, the
// ratio of the medians, the resident memory at the first frame, and the
// machine's load before and after.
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
  double rssMiB = -1;         // at the first frame
};

double residentMiB(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/status").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
  return -1;
}

// Starts `program` and waits for its report of `name`'s first paint; then
// ends it as a user's close would.
std::optional<Start> startOnce(const QString& program, const QString& name, const QProcessEnvironment& env) {
  QProcess process;
  QProcessEnvironment e = env;
  e.insert(QStringLiteral("TAVREL_REPORT_FIRST_PAINT"), name);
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
  QByteArray pending;
  const QByteArray want = "first paint: " + name.toUtf8();
  while (start.firstFrameMs < 0 && clock.elapsed() < 30000) {
    if (!process.canReadLine() && !process.waitForReadyRead(30000 - int(clock.elapsed()))) break;
    while (process.canReadLine()) {
      const QByteArray line = process.readLine().trimmed();
      const double at = double(clock.nsecsElapsed()) / 1e6;
      if (line == "first paint: window" && start.windowPaintMs < 0) start.windowPaintMs = at;
      if (line == want) {
        start.firstFrameMs = at;
        start.rssMiB = residentMiB(process.processId());
      }
    }
  }
  process.terminate();
  if (!process.waitForFinished(10000)) {
    process.kill();
    process.waitForFinished(5000);
  }
  if (start.firstFrameMs < 0) {
    std::fprintf(stderr, "%s reported no first frame; its last output:\n%s\n", qPrintable(program),
                 process.readAllStandardError().right(2000).constData());
    return std::nullopt;
  }
  return start;
}

struct Figures {
  double min, median, max;
};

Figures figuresOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {values.front(), median, values.back()};
}

void printFigures(const char* what, const std::vector<double>& values, const char* unit) {
  const Figures f = figuresOf(values);
  std::printf("  %-44s min %7.1f  median %7.1f  max %7.1f %s\n", what, f.min, f.median, f.max, unit);
}

// Starts a private X server; its display name, or none.
std::optional<QString> startXvfb(QProcess& server) {
  const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
  if (xvfb.isEmpty()) return std::nullopt;
  server.setProgram(xvfb);
  // -displayfd: the server picks a free display and writes its number.
  server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"),
                       QStringLiteral("tcp")});
  server.start();
  if (!server.waitForStarted(10000)) return std::nullopt;
  QByteArray out;
  QElapsedTimer clock;
  clock.start();
  while (!out.contains('\n') && clock.elapsed() < 20000 && server.state() == QProcess::Running) {
    server.waitForReadyRead(1000);
    out += server.readAllStandardOutput();
  }
  bool ok = false;
  const int number = out.trimmed().toInt(&ok);
  if (!ok) return std::nullopt;
  return QStringLiteral(":%1").arg(number);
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

  std::printf("first frame: tavrel (its root shell painted) against a bare Qt Widgets window, %d pairs on %s\n",
              pairs, qPrintable(display));
  std::printf("load before: %s\n", machineLoad().constData());
  std::fflush(stdout);
  std::vector<double> ours, ourWindow, bare, ourRss, bareRss;
  // The first pair fills the page cache and makes the profile; not counted.
  for (int pair = 0; pair <= pairs; ++pair) {
    const auto b = startOnce(minimal, QStringLiteral("minimalWindow"), env);
    const auto o = startOnce(program, QStringLiteral("rootShell"), env);
    if (!b || !o) return 1;
    if (pair == 0) continue;
    bare.push_back(b->firstFrameMs);
    bareRss.push_back(b->rssMiB);
    ours.push_back(o->firstFrameMs);
    ourWindow.push_back(o->windowPaintMs);
    ourRss.push_back(o->rssMiB);
    std::printf("  pair %d: bare window %7.1f ms, tavrel %7.1f ms (window first painted at %7.1f ms), ratio %.2f\n",
                pair, b->firstFrameMs, o->firstFrameMs, o->windowPaintMs, o->firstFrameMs / b->firstFrameMs);
    std::fflush(stdout);
  }
  std::printf("time to the first frame (from the process's start):\n");
  printFigures("bare Qt Widgets window", bare, "ms");
  printFigures("tavrel, root shell painted", ours, "ms");
  printFigures("tavrel, window's first paint", ourWindow, "ms");
  const double ratio = figuresOf(ours).median / figuresOf(bare).median;
  std::printf("  ratio of the medians tavrel / bare window: %.2fx (+%.0f ms)\n", ratio,
              figuresOf(ours).median - figuresOf(bare).median);
  std::printf("resident memory at the first frame:\n");
  printFigures("bare Qt Widgets window", bareRss, "MiB");
  printFigures("tavrel", ourRss, "MiB");
  std::printf("load after: %s\n", machineLoad().constData());
  if (server.state() == QProcess::Running) {
    server.terminate();
    server.waitForFinished(5000);
  }
  return 0;
}
