// Times the grid engine's heavy steps on 100,000 rows x 20 columns of mixed
// kinds: first view, sort by a text and by a number column, a substring
// filter and fitting every column with real font metrics. Each step runs on a
// fresh engine five times, on this thread; the minimum, median and maximum
// are printed with the machine's load. These are engine times, the work
// itself: the app runs the large steps on its pool, so none of them is a
// block of the window (bench/ui_waits measures those).
#include "grid/grid_engine.h"
#include "grid_bench_rows.h"
#include "machine_load.h"

#include <QElapsedTimer>
#include <QFontDatabase>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>

using namespace tavrel;
using gridbench::formatOptions;
using gridbench::kColumns;
using gridbench::makeRows;

namespace {

std::unique_ptr<GridEngine> freshEngine(const Rows& rows) {
  auto e = std::make_unique<GridEngine>();
  e->setFormatOptions(formatOptions());
  e->setResults(kColumns, rows, qint64(rows.size()), 1);
  return e;
}

void report(const char* name, const Rows& rows, const std::function<void(GridEngine&)>& prepare,
            const std::function<void(GridEngine&)>& step, bool includeSetResults = false) {
  std::vector<double> ms;
  for (int run = 0; run < 5; ++run) {
    std::unique_ptr<GridEngine> e;
    QElapsedTimer t;
    if (includeSetResults) {
      t.start();
      e = freshEngine(rows);
    } else {
      e = freshEngine(rows);
      e->viewRows();
      prepare(*e);
      t.start();
    }
    step(*e);
    ms.push_back(double(t.nsecsElapsed()) / 1e6);
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-28s engine time min %8.1f  median %8.1f  max %8.1f ms\n", name, ms.front(), ms[2], ms.back());
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QGuiApplication app(argc, argv);
  QElapsedTimer build;
  build.start();
  const Rows rows = makeRows(100000);
  std::printf("built %zu rows x %lld columns in %.0f ms; %s\n", rows.size(), qlonglong(kColumns.size()),
              double(build.elapsed()), machineLoad().constData());
  std::printf("engine times on one thread, not UI blocks: the app runs these steps on its pool\n");

  const auto none = [](GridEngine&) {};
  report("first view", rows, none, [](GridEngine& e) {
    e.viewRows();
    e.hasLeadingColumn();
    e.countLine();
  }, true);
  report("sort by text (Name)", rows, none, [](GridEngine& e) {
    e.tapHeader("Name");
    e.viewRows();
  });
  report("sort by number (Amount)", rows, none, [](GridEngine& e) {
    e.tapHeader("Amount");
    e.viewRows();
  });
  size_t passing = 0;
  report("filter substring (Name)", rows, none, [&](GridEngine& e) {
    e.setFilter("Name", "customer 12");
    passing = e.viewRows().size();
  });
  std::printf("  (%zu rows pass the filter)\n", passing);
  report("filter currency (Amount)", rows, none, [](GridEngine& e) {
    e.setFilter("Amount", "1,0");
    e.viewRows();
  });
  QFont cellFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  QFont headerFont = cellFont;
  headerFont.setWeight(QFont::Medium);
  const MeasureText measure = fontMeasurer(headerFont, cellFont);
  report("auto-fit all 20 columns", rows, none, [&](GridEngine& e) { e.autoFitAllColumns(measure); });
  std::printf("%s\n", machineLoad().constData());
  return 0;
}
