// The star diagram of an object with 800 reference fields in the real view:
// set until painted, a resize, repaints while panning the fitted diagram, a
// zoom by eight wheel notches, repaints while panning at that zoom, then the
// exports of the whole canvas and its copy to the
// clipboard. A span is on screen once the view has painted the whole diagram
// as it then stands, or once the file is written or the copy made.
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
  ui_waits::Span span = ui_waits::measure(
      name, [&start, done, task] { task->emplace(flagWhenDone(start(), done)); },
      [done, alert] { return *done || alert(); });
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
