// The star diagram of an object with 800 reference fields in the real view:
// set until painted, a resize, repaints while panning the fitted diagram, a
// zoom by eight wheel notches, repaints while panning at that zoom, then the
// exports of the whole canvas and its copy to the
// clipboard. A span is on screen once the view has painted the whole diagram
// as it then stands, or once the file is written or the copy made. After each
// export and the copy, a line says what the UI thread did in the event
// loop's longest gap: ran, waited runnable for a CPU, or slept (on a lock,
// a wait or the display), from the kernel's schedstat of the thread.
#include "ui_waits.h"

#include "event_wait.h"
#include "schema_view/star_view_fixture.h"
#include "schema_view/star_diagram_view.h"
#include "support/fake_plugins.h"
#include "widgets/dialog_host.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QObject>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include <unistd.h>

using namespace tavrel;

namespace {

constexpr int kReferences = 800;

// Counts the view's paint events.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// Drags by 6 px a frame (16 ms), 40 times.
ui_waits::Span pan(const QString& name, StarDiagramView& view, PaintCounter& counter) {
  auto timer = std::make_shared<QTimer>();
  auto moves = std::make_shared<int>(0);
  auto at = std::make_shared<QPointF>(600, 400);
  const int paintsBefore = counter.paints;
  return ui_waits::measure(
      name,
      [&view, timer, moves, at] {
        starfix::mouse(&view, QEvent::MouseButtonPress, *at);
        timer->setInterval(16);
        QObject::connect(timer.get(), &QTimer::timeout, [&view, timer, moves, at] {
          *at += QPointF((*moves / 20) % 2 ? -6 : 6, 3);
          starfix::mouse(&view, QEvent::MouseMove, *at);
          if (++*moves == 40) {
            timer->stop();
            starfix::mouse(&view, QEvent::MouseButtonRelease, *at, Qt::NoButton);
          }
        });
        timer->start();
      },
      [&counter, &view, moves, paintsBefore] {
        return *moves == 40 && counter.paints > paintsBefore && view.diagramOnScreen();
      },
      16);
}

// The UI thread's time on a CPU and runnable but waiting for one, in ns.
struct ThreadTimes {
  qint64 onCpuNs = 0;
  qint64 waitingNs = 0;
};

// Ticks with the loop every 5 ms and keeps, for the longest gap between two
// ticks, how the UI thread's time in it split.
class GapCause {
 public:
  GapCause() : _schedstat(QStringLiteral("/proc/self/task/%1/schedstat").arg(::gettid())) {
    _ticker.setInterval(5);
    _ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&_ticker, &QTimer::timeout, [this] { _tick(); });
  }
  void start() {
    _clock.start();
    _lastNs = 0;
    _last = _first = _times();
    _gapNs = 0;
    _gap = {};
    _ticker.start();
  }
  void stop() {
    _tick();
    _ticker.stop();
  }
  void print(const QString& span) const {
    const ThreadTimes all = _times();
    const auto ms = [](qint64 ns) { return double(ns) / 1e6; };
    std::printf("%-14s       %-38s longest gap %7.1f ms: ran %6.1f, waited for a CPU %6.1f, slept %6.1f; whole "
                "span: ran %7.1f, waited for a CPU %7.1f\n",
                "  UI thread", qPrintable(span), ms(_gapNs), ms(_gap.onCpuNs), ms(_gap.waitingNs),
                ms(std::max<qint64>(0, _gapNs - _gap.onCpuNs - _gap.waitingNs)), ms(all.onCpuNs - _first.onCpuNs),
                ms(all.waitingNs - _first.waitingNs));
  }

 private:
  ThreadTimes _times() const {
    QFile f(_schedstat);
    ThreadTimes t;
    if (!f.open(QIODevice::ReadOnly)) return t;
    const QList<QByteArray> fields = f.readAll().split(' ');
    if (fields.size() >= 2) t = {fields[0].toLongLong(), fields[1].toLongLong()};
    return t;
  }
  void _tick() {
    const qint64 now = _clock.nsecsElapsed();
    const ThreadTimes times = _times();
    if (now - _lastNs > _gapNs) {
      _gapNs = now - _lastNs;
      _gap = {times.onCpuNs - _last.onCpuNs, times.waitingNs - _last.waitingNs};
    }
    _lastNs = now;
    _last = times;
  }

  QString _schedstat;
  QTimer _ticker;
  QElapsedTimer _clock;
  qint64 _lastNs = 0;
  ThreadTimes _first, _last;
  qint64 _gapNs = 0;
  ThreadTimes _gap;
};

QCoro::Task<> flagWhenDone(QCoro::Task<> task, std::shared_ptr<bool> done) {
  co_await task;
  *done = true;
}

// Runs an export or copy of the view until its task ends; a failure's
// alert is closed and its text noted beside the span.
ui_waits::Span whole(const QString& name, QWidget& view, const std::function<QCoro::Task<>()>& start) {
  auto done = std::make_shared<bool>(false);
  auto task = std::make_shared<std::optional<QCoro::Task<>>>();
  const auto alert = [&view] { return view.findChild<QLabel*>(QStringLiteral("alertText")); };
  GapCause cause;
  cause.start();
  ui_waits::Span span = ui_waits::measure(
      name, [&start, done, task] { task->emplace(flagWhenDone(start(), done)); },
      [done, alert] { return *done || alert(); });
  cause.stop();
  cause.print(name);
  if (QLabel* text = alert()) {
    span.name += QStringLiteral(" FAILED: ") + text->text();
    closeDialog(text, true);
    waitUntil([done] { return *done; });
  }
  return span;
}

std::vector<ui_waits::Span> run() {
  theme::apply(*qApp);
  const SObjectDescribe describe = starfix::describeWithReferences(QStringLiteral("Bench_Object__c"), kReferences);
  auto view = std::make_unique<StarDiagramView>();
  PaintCounter counter;
  view->installEventFilter(&counter);
  view->resize(1200, 800);
  view->show();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();

  std::vector<ui_waits::Span> spans;
  const auto paintedSince = [&counter, &view](int before) {
    return [&counter, &view, before] { return counter.paints > before && view->diagramOnScreen(); };
  };
  int before = counter.paints;
  spans.push_back(ui_waits::measure(
      QStringLiteral("set %1 references").arg(kReferences),
      [&] { view->setDiagram(QStringLiteral("Bench_Object__c"), describe); }, paintedSince(before)));
  before = counter.paints;
  spans.push_back(ui_waits::measure(
      QStringLiteral("resize to 1000 x 700"), [&] { view->resize(1000, 700); }, paintedSince(before)));
  spans.push_back(pan(QStringLiteral("repaints panning, fitted"), *view, counter));
  before = counter.paints;
  spans.push_back(ui_waits::measure(
      QStringLiteral("zoom in, 8 notches"),
      [&] { starfix::wheel(view.get(), QPointF(500, 350), 120 * 8); },
      paintedSince(before)));
  spans.push_back(pan(QStringLiteral("repaints panning, zoomed"), *view, counter));

  test::FakeFileDialogs dialogs;
  test::FakeImageClipboard clipboard;
  view->setPlugins(&dialogs, &clipboard);
  // A folder of this run's own: two benches at once would remove each
  // other's file.
  const QTemporaryDir folder;
  const QString file = folder.filePath(QStringLiteral("star_export"));
  dialogs.savePath = file;
  const auto exported = [&](const QString& name, DiagramExportBackground background, DiagramExportFormat format) {
    QFile::remove(file);
    spans.push_back(whole(name, *view, [&view, background, format] {
      return view->exportDiagram(background, format, QStringLiteral("Bench_Object__c"));
    }));
    if (QFile(file).size() == 0) spans.back().name += QStringLiteral(" (NOT WRITTEN)");
  };
  exported(QStringLiteral("export PNG, transparent"), DiagramExportBackground::transparent, DiagramExportFormat::png);
  exported(QStringLiteral("export JPEG, white"), DiagramExportBackground::white, DiagramExportFormat::jpg);
  QFile::remove(file);
  spans.push_back(whole(QStringLiteral("copy to the clipboard"), *view, [&view] { return view->copyDiagramToClipboard(); }));
  if (clipboard.last.isEmpty()) spans.back().name += QStringLiteral(" (NOT COPIED)");
  return spans;
}

const ui_waits::Register registered(QStringLiteral("star diagram"), run, ui_waits::Cores::alsoTwo);

}  // namespace
