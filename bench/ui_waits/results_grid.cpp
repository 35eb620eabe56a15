// The results grid widget on 100,000 rows x 20 columns: results arriving
// (with auto-fit), a click on a text column's header until the sorted rows
// are painted, a second click (descending), a filter on a currency column,
// fitting every column again, a double tap on one column's resize handle,
// new rows of the same columns (their scan for subquery columns, no fit),
// wheel scrolling, and the paints while scrolling top to bottom.
#include "ui_waits.h"

#include "event_wait.h"
#include "grid_engine/grid_bench_rows.h"
#include "grid_view/results_grid.h"
#include "grid_view/results_grid_paint.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

using namespace tavrel;

namespace {

constexpr int kRows = 100000;

const Rows& benchRows() {
  static const Rows rows = gridbench::makeRows(kRows);
  return rows;
}

ResultsGridParams paramsOf(const Rows& rows, qint64 version) {
  ResultsGridParams p;
  p.columns = gridbench::kColumns;
  p.rows = rows;
  p.totalSize = qint64(rows.size());
  p.resultsVersion = version;
  p.autoFitOnNewResults = true;
  p.format = gridbench::formatOptions();
  return p;
}

// Notes whether the viewport painted while `shown` held: the result was on screen.
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(QWidget* viewport) { viewport->installEventFilter(this); }
  void expect(std::function<bool()> shown) {
    _shown = std::move(shown);
    _painted = false;
  }
  bool painted() const { return _painted; }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint && _shown && !_painted && _shown()) _painted = true;
    return false;
  }

 private:
  std::function<bool()> _shown;
  bool _painted = false;
};

void click(QWidget* grid, QPoint pos) {
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QWidget* target = grid->childAt(pos);
    const QPointF local = target->mapFrom(grid, pos);
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent e(type, local, target->mapToGlobal(local), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
  }
}

void doubleClick(QWidget* grid, QPoint pos) {
  QWidget* target = grid->childAt(pos);
  const QPointF local = target->mapFrom(grid, pos);
  const QPointF global = target->mapToGlobal(local);
  for (auto [type, buttons] : {std::pair{QEvent::MouseButtonPress, Qt::MouseButtons(Qt::LeftButton)},
                               std::pair{QEvent::MouseButtonRelease, Qt::MouseButtons(Qt::NoButton)},
                               std::pair{QEvent::MouseButtonDblClick, Qt::MouseButtons(Qt::LeftButton)},
                               std::pair{QEvent::MouseButtonRelease, Qt::MouseButtons(Qt::NoButton)}}) {
    QMouseEvent e(type, local, global, Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
  }
}

// What each step must end with, from an engine of its own.
struct Expected {
  Row firstAscending;
  Row firstDescending;
  QString filteredCount;
};

Expected expected(const Rows& rows) {
  GridEngine engine;
  engine.setFormatOptions(gridbench::formatOptions());
  engine.setResults(gridbench::kColumns, rows, qint64(rows.size()), 1);
  Expected e;
  engine.tapHeader("Name");
  e.firstAscending = engine.viewRows().front();
  engine.tapHeader("Name");
  e.firstDescending = engine.viewRows().front();
  engine.tapHeader("Name");
  engine.setFilter("Amount", "1,0");
  e.filteredCount = engine.countLine();
  return e;
}

std::vector<ui_waits::Span> run() {
  const Rows& rows = benchRows();
  static const Expected want = expected(rows);
  std::vector<ui_waits::Span> spans;

  ResizableResultsGrid grid;
  grid.resize(1280, 800);
  grid.show();
  (void)QTest::qWaitForWindowExposed(&grid);
  PaintWatch watch(grid.body()->viewport());
  GridEngine& engine = grid.engine();
  const auto firstShown = [&] { return engine.viewRows().empty() ? Row() : engine.viewRows().front(); };
  const auto step = [&](const QString& name, const std::function<void()>& start, std::function<bool()> shown) {
    watch.expect(std::move(shown));
    spans.push_back(ui_waits::measure(name, start, [&] { return watch.painted(); }));
  };

  step(QStringLiteral("results arriving (auto-fit)"), [&] { grid.setParams(paramsOf(rows, 1)); },
       [&] { return engine.columnWidths().size() == gridbench::kColumns.size(); });
  const QHash<QString, double> fitted = engine.columnWidths();

  const int name = engine.columnIndex("Name");
  step(QStringLiteral("header click, sorted rows shown"), [&] { click(&grid, grid.headerLabelRect(name).center()); },
       [&] { return firstShown() == want.firstAscending; });
  step(QStringLiteral("header click, descending"), [&] { click(&grid, grid.headerLabelRect(name).center()); },
       [&] { return firstShown() == want.firstDescending; });
  // The third click ends the sort, unmeasured.
  click(&grid, grid.headerLabelRect(name).center());
  waitUntil([&] { return firstShown() == rows.front(); });

  // As the filter dialog's "Apply" does.
  step(QStringLiteral("filter a currency column"),
       [&] {
         engine.setFilter("Amount", "1,0");
         grid.setParams(grid.params());
       },
       [&] { return grid.countText() == want.filteredCount; });
  engine.setFilter("Amount", "");
  grid.setParams(grid.params());
  waitUntil([&] { return firstShown() == rows.front(); });

  // New results of the same rows: every column is fitted again.
  for (const QString& c : gridbench::kColumns) engine.dragColumn(c, -4000);
  step(QStringLiteral("fit all columns"), [&] { grid.setParams(paramsOf(rows, 2)); },
       [&] { return engine.columnWidths() == fitted; });

  // As wide as fitting all gave it.
  const QString narrowed = QStringLiteral("Name");
  engine.dragColumn(narrowed, -4000);
  grid.setParams(grid.params());
  QCoreApplication::processEvents();
  step(QStringLiteral("double tap fits one column"),
       [&] { doubleClick(&grid, grid.resizeHandleRect(engine.columnIndex(narrowed)).center()); },
       [&] { return engine.columnWidths().value(narrowed) == fitted.value(narrowed); });

  // Other rows: scanned for subquery columns; no sort, filter or fit.
  static const Rows reversed(rows.rbegin(), rows.rend());
  step(QStringLiteral("new rows, subquery scan"),
       [&] {
         ResultsGridParams p = paramsOf(reversed, 3);
         p.autoFitOnNewResults = false;
         grid.setParams(std::move(p));
       },
       [&] { return firstShown() == reversed.front(); });

  // The engine's part of the last two, on this thread alone.
  {
    GridEngine alone;
    alone.setFormatOptions(gridbench::formatOptions());
    Rows given = rows;  // copying 100,000 rows is the caller's part
    QElapsedTimer clock;
    clock.start();
    alone.setResults(gridbench::kColumns, std::move(given), qint64(rows.size()), 1);
    const double scan = double(clock.nsecsElapsed()) / 1e6;
    spans.push_back(ui_waits::Span::work(QStringLiteral("engine: new rows, subquery scan"), scan));
    const MeasureText measure = fontMeasurer(gridpaint::headerFont(grid.font()), grid.font());
    clock.restart();
    alone.autoSizeColumn(narrowed, measure);
    const double fit = double(clock.nsecsElapsed()) / 1e6;
    spans.push_back(ui_waits::Span::work(QStringLiteral("engine: fit one column"), fit));
  }

  // Wheel notches down, one a frame (16 ms), 40 of them: each brings a few
  // rows into view.
  {
    QTimer notches;
    int sent = 0;
    notches.setInterval(16);
    QObject::connect(&notches, &QTimer::timeout, [&] {
      const QPointF at(400, 300);
      QWheelEvent wheel(at, grid.body()->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(grid.body()->viewport(), &wheel);
      if (++sent == 40) notches.stop();
    });
    step(QStringLiteral("wheel scrolling, 40 notches"), [&] { notches.start(); }, [&] { return sent == 40; });
    spans.back().targetBlockMs = 16;
  }

  // Scrolling top to bottom in jumps of 37 pages: each step paints at once.
  QScrollBar* bar = grid.body()->verticalScrollBar();
  QWidget* viewport = grid.body()->viewport();
  qint64 slowest = 0;
  QElapsedTimer all;
  all.start();
  for (int v = 0;; v = std::min(bar->maximum(), v + bar->pageStep() * 37)) {
    bar->setValue(v);
    QElapsedTimer one;
    one.start();
    viewport->repaint();
    slowest = std::max(slowest, one.nsecsElapsed());
    if (v == bar->maximum()) break;
  }
  spans.push_back({QStringLiteral("scroll, slowest paint"), double(slowest) / 1e6, double(all.nsecsElapsed()) / 1e6,
                   16, false, {}, {}, {}});
  return spans;
}

const ui_waits::Register registered(QStringLiteral("results grid"), [] {
  static const bool themed = (theme::apply(*qApp), true);
  (void)themed;
  return run();
});

}  // namespace
