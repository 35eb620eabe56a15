// The grid's work on the pool with as few threads as a small machine gives
// it: quick taps and fits that overlap all land, the pool goes idle and the
// window still paints; and a fit that lands late never undoes the user.
#include "grid_widget_fixtures.h"
#include "grid_view/results_grid.h"
#include "support/await.h"
#include "support/pool_threads.h"
#include "widgets/theme.h"
#include "support/test_main.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

using namespace tavrel;
using namespace tavrel::gridfix;

namespace {

// Long enough for any machine to finish the work, short of a hang.
constexpr int kPoolWorkLandsWithinMs = 60000;

// `count` rows whose names are `name` and a number.
ResultsGridParams poolGridRows(int count, const std::string& name, bool autoFit = false, qint64 version = 1) {
  Json rows = Json::array();
  for (int i = 0; i < count; ++i)
    rows.push_back(Json{{"Id", "001" + std::to_string(100000 + i)}, {"Name", name + std::to_string(i * 7919 % count)},
                        {"City", i % 3 ? "Springfield" : "Shelbyville"}});
  ResultsGridParams p;
  p.columns = {"Id", "Name", "City"};
  p.rows = rowsOf(rows);
  p.resultsVersion = version;
  p.autoFitOnNewResults = autoFit;
  return p;
}

QWidget* sendToGrid(QWidget* grid, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QWidget* target = grid->childAt(pos);
  const QPointF local = target->mapFrom(grid, pos);
  QMouseEvent e(type, local, target->mapToGlobal(local), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(target, &e);
  return target;
}

void tapInGrid(QWidget* grid, QPoint pos) {
  sendToGrid(grid, QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton);
  sendToGrid(grid, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton);
}

void doubleTapHandleOf(ResizableResultsGrid& grid, int column) {
  const QPoint pos = grid.resizeHandleRect(column).center();
  QWidget* target = grid.childAt(pos);
  QTest::mouseDClick(target, Qt::LeftButton, {}, target->mapFrom(&grid, pos));
}

void dragHandleOf(ResizableResultsGrid& grid, int column, int dx) {
  const QPoint from = grid.resizeHandleRect(column).center();
  sendToGrid(&grid, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  sendToGrid(&grid, QEvent::MouseMove, from + QPoint(dx, 0), Qt::NoButton, Qt::LeftButton);
  sendToGrid(&grid, QEvent::MouseButtonRelease, from + QPoint(dx, 0), Qt::LeftButton, Qt::NoButton);
}

}  // namespace

class GridPoolTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { theme::apply(*qApp); }

  void overlappingWorkLands_data() { test::poolThreadCountRows(); }
  // Two taps handled in one turn of the loop (a double click in a busy
  // moment), and a tap's fit while the fit of new results runs: each job
  // slices its rows, which must not wait for threads that jobs all hold.
  void overlappingWorkLands() {
    QFETCH(int, threads);
    const test::PoolThreads pool(threads);
    ResizableResultsGrid grid(poolGridRows(20000, "Account "));
    grid.resize(900, 400);
    grid.show();
    QVERIFY(test::spinUntil([&] { return !grid.showsEmptyText(); }, kPoolWorkLandsWithinMs));
    const QPoint label = grid.headerLabelRect(1).center();
    {
      // Held, so that both sorts start together however fast the machine.
      test::PoolHold hold;
      tapInGrid(&grid, label);
      tapInGrid(&grid, label);
    }
    QVERIFY(test::spinUntil([&] { return grid.engine().shownSortStateFor("Name") == SortState::desc; },
                            kPoolWorkLandsWithinMs));
    QVERIFY(test::spinUntil(test::poolIdle, kPoolWorkLandsWithinMs));
    const Rows& view = grid.engine().viewRows();
    QVERIFY(CellSortKey::of(view.back()->find("Name")) < CellSortKey::of(view.front()->find("Name")));
    QVERIFY(!grid.grab().isNull());

    ResizableResultsGrid fitted(poolGridRows(20000, "Account ", true));
    fitted.resize(900, 400);
    fitted.show();
    QVERIFY(test::spinUntil([&] { return !fitted.showsEmptyText(); }, kPoolWorkLandsWithinMs));
    {
      test::PoolHold hold;
      test::drainQueued();  // the fit of the new results is asked for
      doubleTapHandleOf(fitted, 2);
    }
    QVERIFY(test::spinUntil([&] { return fitted.engine().columnWidths().size() == 3; }, kPoolWorkLandsWithinMs));
    QVERIFY(test::spinUntil(test::poolIdle, kPoolWorkLandsWithinMs));
    QVERIFY(!fitted.grab().isNull());
  }

  void aDragDuringAPendingFitKeepsItsWidth_data() { test::poolThreadCountRows(); }
  void aDragDuringAPendingFitKeepsItsWidth() {
    QFETCH(int, threads);
    const test::PoolThreads pool(threads);
    ResizableResultsGrid grid(poolGridRows(2000, "An account name long enough to widen its column ", true));
    grid.resize(1200, 400);
    grid.show();
    {
      test::PoolHold hold;
      test::drainQueued();  // the fit of the new results is on its way
      dragHandleOf(grid, 1, 40);
      QCOMPARE(grid.engine().widthFor("Name"), 200.0);
    }
    QVERIFY(test::spinUntil([&] { return grid.engine().columnWidths().contains("City"); }, kPoolWorkLandsWithinMs));
    test::drainQueuedAndPool();
    QCOMPARE(grid.engine().widthFor("Name"), 200.0);
    QVERIFY(grid.engine().columnWidths().contains("Id"));
  }

  void newRowsDuringAPendingTapFitGetTheirOwnFit_data() {
    QTest::addColumn<int>("threads");
    QTest::addColumn<bool>("autoFit");
    QTest::newRow("1 thread, auto-fit") << 1 << true;
    QTest::newRow("2 threads, auto-fit") << 2 << true;
    QTest::newRow("1 thread, no auto-fit") << 1 << false;
    QTest::newRow("2 threads, no auto-fit") << 2 << false;
  }
  void newRowsDuringAPendingTapFitGetTheirOwnFit() {
    QFETCH(int, threads);
    QFETCH(bool, autoFit);
    const test::PoolThreads pool(threads);
    const std::string longName = "An account name long enough to widen its column ";
    ResizableResultsGrid grid(poolGridRows(2000, longName, autoFit));
    grid.resize(1200, 400);
    grid.show();
    if (autoFit) QVERIFY(test::spinUntil([&] { return grid.engine().widthFor("Name") > 300; }, kPoolWorkLandsWithinMs));
    test::drainQueuedAndPool();
    const ResultsGridParams fewShort = poolGridRows(3, "Ann ", autoFit, 2);
    {
      test::PoolHold hold;
      doubleTapHandleOf(grid, 1);
      grid.setParams(fewShort);
      test::drainQueued();
    }
    test::drainQueuedAndPool();

    ResizableResultsGrid alone(fewShort);
    alone.resize(1200, 400);
    alone.show();
    doubleTapHandleOf(alone, 1);
    QCOMPARE(grid.engine().widthFor("Name"), alone.engine().widthFor("Name"));
    QVERIFY(grid.engine().widthFor("Name") < 300);
  }
};

TAVREL_TEST_MAIN(GridPoolTests)
#include "grid_pool_tests.moc"
