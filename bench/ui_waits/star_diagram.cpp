// The star diagram of an object with 800 reference fields in the real view,
// shown offscreen: set until painted, a resize, repaints while panning the
// fitted diagram, a zoom by eight wheel notches, and repaints while panning
// at that zoom. A span is on screen once the view has painted the whole
// diagram as it then stands.
#include "ui_waits.h"

#include "schema/star_view_fixture.h"
#include "schema_view/star_diagram_view.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QEvent>
#include <QObject>

#include <memory>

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
  return spans;
}

const ui_waits::Register registered(QStringLiteral("star diagram"), run);

}  // namespace
