// The results grid as a user drives it: header taps, handle drags and double
// taps, the filter dialog, auto-fit, open subquery rows with their child
// grids, the cell menu and row taps, a sort superseded while it runs on the
// pool, scrolling to the last row, and the screenshots.
#include "core/background.h"
#include "grid_widget_fixtures.h"
#include "grid/cell_format.h"
#include "grid_view/results_grid.h"
#include "grid_view/results_grid_paint.h"
#include "support/await.h"
#include "widgets/dialog_host.h"
#include "widgets/snack_bar.h"
#include "widgets/theme.h"
#include "support/test_main.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>

using namespace tavrel;
using namespace tavrel::gridfix;

namespace {

// A totalSize of 0 makes the count read "Rows: n"; a larger one reads "Rows: n / total". Callers
// raise version to mark the rows as new results.
ResultsGridParams paramsOf(const Json& rows, QStringList columns, qint64 totalSize = 0, qint64 version = 1) {
  ResultsGridParams p;
  p.columns = std::move(columns);
  p.rows = rowsOf(rows);
  p.totalSize = totalSize;
  p.resultsVersion = version;
  return p;
}

// Ids are "001", twelve zeros and 100 plus the index; a null name leaves the key out, so that cell
// is absent, while numbers such as 10 stay numbers.
Json namedRows(const std::vector<Json>& names) {
  Json rows = Json::array();
  int i = 0;
  for (const Json& n : names) {
    Json r = {{"Id", "001" + std::string(12, '0') + std::to_string(100 + i++)}};
    if (!n.is_null()) r["Name"] = n;
    rows.push_back(r);
  }
  return rows;
}

// Sends a mouse event to the widget under `pos` (grid coordinates).
QWidget* mouse(QWidget* grid, QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::LeftButton,
               Qt::MouseButtons buttons = Qt::LeftButton) {
  QWidget* target = grid->childAt(pos);
  // Falls back to the grid itself when no child lies under pos.
  if (!target) target = grid;
  const QPointF local = target->mapFrom(grid, pos);
  QMouseEvent e(type, local, target->mapToGlobal(local), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(target, &e);
  return target;
}

void click(QWidget* grid, QPoint pos) {
  mouse(grid, QEvent::MouseButtonPress, pos);
  mouse(grid, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton);
}

QStringList namesInView(const ResizableResultsGrid& grid) {
  QStringList out;
  // "-" marks a row whose Name is absent, so the absent value's place in the order can be
  // compared.
  for (const Row& r : grid.engine().viewRows()) out << (r->contains("Name") ? textForm(r->find("Name")) : QStringLiteral("-"));
  return out;
}

QStringList menuIds(QMenu* menu) {
  QStringList ids;
  if (!menu) return ids;
  // Separators become "|", so a menu's layout compares as one list.
  for (QAction* a : menu->actions()) ids << (a->isSeparator() ? QStringLiteral("|") : a->objectName());
  return ids;
}

DialogFrame* waitForDialog(QWidget* context) {
  DialogFrame* found = nullptr;
  // The result of the wait is not checked here; callers verify the returned pointer.
  test::spinUntil([&] {
    found = DialogFrame::topDialog(context);
    return found && found->objectName() == QLatin1String("gridFilterDialog");
  });
  return found;
}

QString screenshotDir() {
  // TAVREL_BUILD_DIR when set, else the temp dir; mkpath creates the folder so the saves can
  // succeed.
  const QString dir = qEnvironmentVariable("TAVREL_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/screenshots");
  QDir().mkpath(dir);
  return dir;
}

}  // namespace

class GridWidgetTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The theme is applied once, before any test, so sizes and fonts match across tests.
  void initTestCase() { theme::apply(*qApp); }

  void noRowsShowOnlyTheEmptyText() {
    ResizableResultsGrid grid(paramsOf(Json::array(), {"Name"}));
    grid.resize(600, 300);
    grid.show();
    QVERIFY(grid.showsEmptyText());
    QVERIFY(grid.findChild<QWidget*>("resultsGridEmpty")->isVisible());
    QVERIFY(!grid.findChild<QWidget*>("resultsGridBody")->isVisible());

    // Version 2 marks these as new results; a total of 0 leaves the count without a "/ total".
    grid.setParams(paramsOf(namedRows({"A", "B"}), {"Name"}, 0, 2));
    QVERIFY(!grid.showsEmptyText());
    QCOMPARE(grid.countText(), QStringLiteral("Rows: 2"));
    grid.setParams(paramsOf(namedRows({"A", "B"}), {"Name"}, 1200, 3));
    QCOMPARE(grid.countText(), QStringLiteral("Rows: 2 / 1200"));

    // The caller's trailing widget sits on the count line, right after the count.
    auto* trailing = new QWidget;
    grid.setTrailing(trailing);
    // The trailing widget appears only after layout, hence the wait.
    QTRY_VERIFY_WITH_TIMEOUT(trailing->isVisible(), 30000);
    QCOMPARE(trailing->parentWidget(), grid.findChild<QWidget*>("resultsGridCount")->parentWidget());
  }

  void sortAndFilterOnANewSubqueryColumnAreDroppedAfterTheFrame() {
    Json plain = Json::array({Json{{"Id", "001000000000001AAA"}, {"Name", "Acme"}, {"Contacts", "x"}}});
    ResizableResultsGrid grid(paramsOf(plain, {"Id", "Name", "Contacts"}));
    grid.resize(800, 400);
    grid.show();
    // A tap on the third label sorts by Contacts while it still holds plain text.
    click(&grid, grid.headerLabelRect(2).center());
    grid.engine().setFilter("Contacts", "x");
    grid.engine().setFilter("Name", "acme");
    // Same params and version: the sort and both filters are kept (checked just below).
    grid.setParams(grid.params());
    QCOMPARE(grid.engine().sortColumn(), std::optional<QString>("Contacts"));

    // New results in which "Contacts" holds subquery results.
    grid.setParams(paramsOf(accountsWithChildren(), {"Id", "Name", "Contacts"}, 0, 2));
    // Once Contacts holds subquery results it has no filter button.
    QVERIFY(grid.filterButtonRect(2).isNull());
    // The sort on that column is dropped after the frame, not at once, hence the wait.
    QVERIFY(test::spinUntil([&] { return !grid.engine().sortColumn().has_value(); }));
    QCOMPARE(grid.engine().filterFor("Contacts"), QString());
    QCOMPARE(grid.engine().filterFor("Name"), QStringLiteral("acme"));
    // Only the Name filter remains and "acme" matches one of the three accounts.
    QCOMPARE(grid.countText(), QStringLiteral("Rows: 1"));
  }

  void labelTapsCycleAscendingDescendingOff() {
    // Texts, numbers and an absent value: ascending puts numbers first by value (9 before 10),
    // then texts regardless of case, then absent.
    ResizableResultsGrid grid(paramsOf(namedRows({"b", 10, nullptr, "A", 9}), {"Id", "Name"}));
    grid.resize(600, 300);
    grid.show();
    const QStringList given = namesInView(grid);
    const QPoint label = grid.headerLabelRect(1).center();

    click(&grid, label);
    QCOMPARE(int(grid.engine().sortStateFor("Name")), int(SortState::asc));
    QCOMPARE(namesInView(grid), (QStringList{"9", "10", "A", "b", "-"}));
    click(&grid, label);
    QCOMPARE(int(grid.engine().sortStateFor("Name")), int(SortState::desc));
    // Descending reverses the whole order, so the absent value comes first.
    QCOMPARE(namesInView(grid).first(), QStringLiteral("-"));
    click(&grid, label);
    QCOMPARE(int(grid.engine().sortStateFor("Name")), int(SortState::none));
    // The third tap clears the sort and the given order returns.
    QCOMPARE(namesInView(grid), given);
  }

  void handleDragClampsAndDoubleTapFits_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<double>("minimum");
    QTest::newRow("ordinary") << "Name" << 90.0;
    // The "#" column has a lower minimum width than ordinary columns.
    QTest::newRow("row number") << "#" << 52.0;
  }
  void handleDragClampsAndDoubleTapFits() {
    QFETCH(QString, column);
    QFETCH(double, minimum);
    Json rows = Json::array({Json{{"#", 1}, {"Name", "A rather long account name that needs room"}}});
    ResizableResultsGrid grid(paramsOf(rows, {"#", "Name"}));
    grid.resize(900, 300);
    grid.show();
    const int c = grid.engine().columnIndex(column);
    const QPoint start = grid.resizeHandleRect(c).center();
    // A press on the handle must land on the header widget, or no drag starts.
    QWidget* header = mouse(&grid, QEvent::MouseButtonPress, start);
    QCOMPARE(header->objectName(), QStringLiteral("resultsGridHeader"));
    // Two moves: the second keeps pulling past the minimum.
    for (int dx : {-40, -500}) {
      const QPointF local = header->mapFrom(&grid, start + QPoint(dx, 0));
      QMouseEvent move(QEvent::MouseMove, local, header->mapToGlobal(local), Qt::NoButton, Qt::LeftButton,
                       Qt::NoModifier);
      QApplication::sendEvent(header, &move);
    }
    mouse(&grid, QEvent::MouseButtonRelease, start + QPoint(-500, 0), Qt::LeftButton, Qt::NoButton);
    // Release at -500 leaves the width exactly at the column's minimum.
    QCOMPARE(grid.engine().widthFor(column), minimum);

    // A double tap fits the column to its content.
    const QPoint handle = grid.resizeHandleRect(c).center();
    QWidget* target = grid.childAt(handle);
    QTest::mouseDClick(target, Qt::LeftButton, {}, target->mapFrom(&grid, handle));
    QVERIFY(grid.engine().widthFor(column) > minimum);
    // Only Name holds long text, so only it must grow this wide.
    if (column == "Name") QVERIFY(grid.engine().widthFor(column) > 250);
  }

  // Texts whose widths end in a fraction of a pixel, each the longest of its
  // column: fitted, each is painted whole, neither cut short on one line nor
  // wrapped where cells wrap.
  void aFittedColumnShowsItsLongestTextWhole() {
    // A default-built grid supplies the font before any test grid exists.
    const QFont font = ResizableResultsGrid().font();
    const QFontMetricsF exact(font);
    QStringList texts;
    // Tries up to 500 numbered texts for six whose advance has a fraction between 0.1 and 0.45,
    // e.g. 143.3: rounding down to 143 would cut the last glyph.
    for (int i = 0; texts.size() < 6 && i < 500; ++i) {
      const QString text = QStringLiteral("O'Brien \"Quality\" Build %1").arg(i);
      const double w = exact.horizontalAdvance(text);
      // A width a cell rounded to whole pixels would cut.
      if (w - std::floor(w) > 0.1 && w - std::floor(w) < 0.45) texts << text;
    }
    // Without such texts nothing here could show a cut, so the test is skipped.
    if (texts.isEmpty()) QSKIP("this font's advances are whole pixels");
    Json row = {{"Id", "001000000000001AAA"}};
    QStringList columns{"Id"};
    // One column per text, T0, T1, ..., each holding its text as the longest and only value.
    for (qsizetype c = 0; c < texts.size(); ++c) {
      columns << QStringLiteral("T%1").arg(c);
      row[columns.last().toStdString()] = texts[c].toStdString();
    }
    ResultsGridParams p = paramsOf(Json::array({row}), columns);
    p.autoFitOnNewResults = true;
    ResizableResultsGrid grid(p);
    grid.resize(1800, 300);
    grid.show();
    // Waits until every column, Id included, has a fitted width.
    QVERIFY(test::spinUntil([&] { return grid.engine().columnWidths().size() == columns.size(); }));
    const QFontMetrics painted(grid.font());
    for (qsizetype c = 0; c < texts.size(); ++c) {
      // Column c + 1 because Id comes first; the 2 * 8 is padding on both sides of the cell.
      const int inner = grid.cellRect(0, int(c) + 1).width() - 2 * 8;
      QCOMPARE(painted.elidedText(texts[c], Qt::ElideRight, inner), texts[c]);
      // One line, as with all the room it wants.
      QCOMPARE(gridpaint::wrappedTextHeight(grid.font(), texts[c], inner),
               gridpaint::wrappedTextHeight(grid.font(), texts[c], 4000));
    }
  }

  void filterDialogButtons_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("storedAfter");
    QTest::addColumn<int>("rowsAfter");
    // The column starts filtered by "globex" (1 row).
    QTest::newRow("apply trims") << "gridFilterApply" << "  acme  " << "acme" << 2;
    QTest::newRow("apply blank removes") << "gridFilterApply" << "   " << "" << 4;
    QTest::newRow("clear removes") << "gridFilterClear" << "acme" << "" << 4;
    QTest::newRow("cancel keeps") << "gridFilterCancel" << "acme" << "globex" << 1;
  }
  void filterDialogButtons() {
    QFETCH(QString, button);
    QFETCH(QString, typed);
    QFETCH(QString, storedAfter);
    QFETCH(int, rowsAfter);
    QWidget window;
    window.resize(900, 500);
    auto* grid = new ResizableResultsGrid(paramsOf(namedRows({"ACME Corp", "Big Acme", "Globex", nullptr}),
                                                   {"Id", "Name"}, 1200),
                                          &window);
    grid->resize(900, 500);
    window.show();
    grid->engine().setFilter("Name", "globex");
    // Setting params again applies the filter to the view, so the count reads one row of 1200.
    grid->setParams(grid->params());
    QCOMPARE(grid->countText(), QStringLiteral("Rows: 1 / 1200"));

    click(grid, grid->filterButtonRect(1).center());
    DialogFrame* dialog = waitForDialog(&window);
    QVERIFY(dialog);
    auto* field = dialog->findChild<QLineEdit*>("gridFilterField");
    QCOMPARE(field->text(), QStringLiteral("globex"));
    field->setText(typed);
    dialog->findChild<QPushButton*>(button)->click();
    // The dialog must close before the stored filter is read.
    QVERIFY(test::spinUntil([&] { return DialogFrame::topDialog(&window) == nullptr; }));
    // The stored filter may land a moment after the dialog closes, hence the retry.
    QTRY_COMPARE_WITH_TIMEOUT(grid->engine().filterFor("Name"), storedAfter, 30000);
    QCOMPARE(grid->countText(), QStringLiteral("Rows: %1 / 1200").arg(rowsAfter));
  }

  void newResultsAutoFitOnce() {
    ResultsGridParams p = paramsOf(namedRows({"An account name long enough to widen its column"}), {"Id", "Name"});
    p.autoFitOnNewResults = true;
    ResizableResultsGrid grid(p);
    grid.resize(900, 300);
    grid.show();
    // The fit runs after the frame, not during the build.
    QCOMPARE(grid.engine().widthFor("Name"), 160.0);
    QVERIFY(test::spinUntil([&] { return grid.engine().widthFor("Name") > 250; }));
    const double fitted = grid.engine().widthFor("Name");

    grid.engine().dragColumn("Name", -100);
    // Same resultsVersion: no refit, so the dragged width stays.
    grid.setParams(p);  // same resultsVersion: the dragged width stays
    test::drainQueuedAndPool();
    QCOMPARE(grid.engine().widthFor("Name"), fitted - 100);
    // A new version counts as new results and fits once more, back to the fitted width.
    p.resultsVersion = 2;
    grid.setParams(p);
    QVERIFY(test::spinUntil([&] { return grid.engine().widthFor("Name") == fitted; }));

    // Shown, the fit waits for the frame; hidden, there is no frame to wait for.
    grid.hide();
    grid.engine().dragColumn("Name", -100);
    // A new version again, now with the grid hidden: the fit still lands.
    p.resultsVersion = 3;
    grid.setParams(p);
    QVERIFY(test::spinUntil([&] { return grid.engine().widthFor("Name") == fitted; }));
  }

  void rowTapAndInlineIdLink() {
    ResultsGridParams p = paramsOf(namedRows({"Acme", "Globex"}), {"Id", "Name"});
    QList<Row> viewed;
    QList<QStringList> tappedColumns;
    QStringList openedIds;
    p.callbacks.onRecordTap = [&](const QStringList& cols, const Row&) { tappedColumns << cols; };
    p.callbacks.onOpenRecordId = [&](const QString& id) { openedIds << id; };
    ResizableResultsGrid grid(p);
    grid.resize(700, 300);
    grid.show();
    // Without inline links, no button; a tap goes to onRecordTap with the columns.
    QVERIFY(grid.idLinkButtonRect(0, 0).isNull());
    // Row 1, column 1: the tap reports the grid's columns, not the cell.
    click(&grid, grid.cellRect(1, 1).center());
    QCOMPARE(tappedColumns, (QList<QStringList>{{"Id", "Name"}}));

    p.inlineIdLinks = true;
    p.callbacks.onViewRecord = [&](const Row& r) { viewed << r; };
    grid.setParams(p);
    // With inline links, row 1's Id cell gets a button that opens that row's Id.
    const QRect button = grid.idLinkButtonRect(1, 0);
    QVERIFY(!button.isNull());
    click(&grid, button.center());
    QCOMPARE(openedIds, QStringList{textForm(grid.engine().viewRows()[1]->find("Id"))});
    // onViewRecord wins over onRecordTap.
    click(&grid, grid.cellRect(0, 1).center());
    QCOMPARE(viewed.size(), 1);
    QCOMPARE(viewed.first(), grid.engine().viewRows()[0]);
    // The count stays at one: the second tap went to onViewRecord only.
    QCOMPARE(tappedColumns.size(), 1);
  }

  void openRowShowsChildGridsWithCounts() {
    ResultsGridParams p = paramsOf(accountsWithChildren(), {"Id", "Name", "Contacts", "Opportunities"});
    ResizableResultsGrid grid(p);
    grid.resize(1200, 700);
    grid.show();
    // The child grids sit in the column, so it is widened to fit their columns.
    grid.engine().dragColumn("Contacts", 400);  // room for the child columns
    QVERIFY(!grid.expandButtonRect(0).isNull());
    // The second row has null subquery values, so no expand button.
    QVERIFY(grid.expandButtonRect(1).isNull());  // no subquery result in that row
    const int closedHeight = grid.cellRect(0, 1).height();
    click(&grid, grid.expandButtonRect(0).center());

    const Row acme = grid.engine().viewRows()[0];
    ResizableResultsGrid* contacts = grid.childGrid(acme, "Contacts");
    ResizableResultsGrid* opps = grid.childGrid(acme, "Opportunities");
    QVERIFY(contacts && opps);
    QCOMPARE(grid.childGrids().size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(contacts->isVisible() && opps->isVisible(), 30000);
    // Counts pair the records present with each subquery's totalSize: 2 of 5 contacts, 1 of 1
    // opportunity.
    QCOMPARE(contacts->countText(), QStringLiteral("Rows: 2 / 5"));
    QCOMPARE(opps->countText(), QStringLiteral("Rows: 1 / 1"));
    QCOMPARE(contacts->height(), 240);
    // The open row holds the 240 high child grids and its own line, so it grows past the closed
    // height plus 240.
    QVERIFY(grid.cellRect(0, 1).height() > closedHeight + 240);
    // Child columns come from the record keys; attributes is not among them.
    QCOMPARE(contacts->params().columns, (QStringList{"Id", "Name", "Email"}));
    // Child rows know their record (hidden keys), so the tab's actions work on them.
    QCOMPARE(contacts->engine().rows()[0]->toJson()["__sfType"].get<std::string>(), std::string("Contact"));

    // A tap on a child row goes to the parent's action with the child's columns.
    QStringList tapped;
    p.callbacks.onRecordTap = [&](const QStringList& cols, const Row& r) {
      tapped = cols;
      tapped << textForm(r->find("Name"));
    };
    grid.setParams(p);
    // New params with the same rows keep the same child grid object.
    QCOMPARE(grid.childGrid(acme, "Contacts"), contacts);
    click(contacts, contacts->cellRect(0, 1).center());
    // The child's columns and the tapped child's name arrive through the parent's callback.
    QCOMPARE(tapped, (QStringList{"Id", "Name", "Email", "Zed"}));

    click(&grid, grid.expandButtonRect(0).center());
    // Closing the row destroys its child grids and the row returns to its closed height.
    QVERIFY(grid.childGrids().isEmpty());
    QCOMPARE(grid.cellRect(0, 1).height(), closedHeight);
  }

  void rowHeightAboveThirtySixWrapsAndOpenRowsGrowToTheirTallestCell() {
    Json rows = accountsWithChildren();
    rows[0]["Name"] = "A very long account name that wraps over many lines in a narrow column, " + std::string(600, 'x');
    ResultsGridParams p = paramsOf(rows, {"Id", "Name", "Contacts"});
    // A row height above 36 makes cells wrap, and the long name is cut at 44.
    p.rowHeight = 44;
    ResizableResultsGrid grid(p);
    grid.resize(900, 600);
    grid.show();
    QCOMPARE(grid.cellRect(0, 1).height(), 44);
    grid.grab();  // paints the cut, fading text
    click(&grid, grid.expandButtonRect(0).center());
    const int withChildren = grid.cellRect(0, 1).height();
    // An open row holds at least the 240 of the child grid plus a 36 line.
    QVERIFY(withChildren >= 240 + 36);
    // The open row's long text needs more than the child grid: the row grows with it.
    grid.engine().dragColumn("Name", -70);
    grid.setParams(p);
    QVERIFY(grid.cellRect(0, 1).height() > withChildren);
    QVERIFY(!grid.grab().isNull());
  }

  void oneLineCellsShowTheirFirstLine_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("one line") << "plain text" << "plain text";
    // Only the first line shows, followed by an ellipsis when more lines follow.
    QTest::newRow("more lines") << "first\nsecond\nthird" << "first\u2026";
    // CR LF breaks the line like LF, and the CR is not shown.
    QTest::newRow("CR LF") << "first\r\nsecond" << "first\u2026";
    // A leading break leaves an empty first line, so only the ellipsis shows.
    QTest::newRow("leading break") << "\nsecond" << "\u2026";
  }
  void oneLineCellsShowTheirFirstLine() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(firstLineOf(text), shown);
  }

  void childViewStateFollowsItsRow() {
    ResultsGridParams p = paramsOf(accountsWithChildren(), {"Id", "Name", "Contacts"});
    ResizableResultsGrid grid(p);
    grid.resize(1200, 900);
    grid.show();
    grid.engine().dragColumn("Contacts", 400);
    const Row acme = grid.engine().viewRows()[0];
    const Row initech = grid.engine().viewRows()[2];
    grid.engine().toggleExpanded(acme);
    grid.engine().toggleExpanded(initech);
    // Setting params rebuilds the view, creating both rows' child grids.
    grid.setParams(p);
    ResizableResultsGrid* acmeContacts = grid.childGrid(acme, "Contacts");
    QVERIFY(acmeContacts && grid.childGrid(initech, "Contacts"));
    click(acmeContacts, acmeContacts->headerLabelRect(1).center());  // sort Acme's contacts by Name
    QCOMPARE(namesInView(*acmeContacts), (QStringList{"Amy", "Zed"}));

    // Re-sorting the parent (Initech first) and filtering it keep each child with its row.
    click(&grid, grid.headerLabelRect(1).center());
    // Two taps: ascending, then descending, which puts Initech first.
    click(&grid, grid.headerLabelRect(1).center());
    QCOMPARE(namesInView(grid), (QStringList{"Initech", "Globex", "Acme"}));
    // The child grid follows its row through the re-sort; it is the same object.
    QCOMPARE(grid.childGrid(acme, "Contacts"), acmeContacts);
    QCOMPARE(int(acmeContacts->engine().sortStateFor("Name")), int(SortState::asc));
    // Initech's child was never sorted, so sorting Acme's did not leak to it.
    QCOMPARE(int(grid.childGrid(initech, "Contacts")->engine().sortStateFor("Name")), int(SortState::none));
    grid.engine().setFilter("Name", "initech");
    grid.setParams(p);
    // Filtered out, Acme's row is gone and its child grid is hidden rather than destroyed.
    QTRY_VERIFY_WITH_TIMEOUT(!acmeContacts->isVisible(), 30000);
    grid.engine().setFilter("Name", "");
    grid.setParams(p);
    // Clearing the filter shows the very same child grid again.
    QCOMPARE(grid.childGrid(acme, "Contacts"), acmeContacts);

    // New results (a new page: new row objects, same Ids) keep the child grid and its sort.
    ResultsGridParams next = paramsOf(accountsWithChildren(), {"Id", "Name", "Contacts"}, 0, 2);
    grid.setParams(next);
    const Row newAcme = *std::find_if(grid.engine().rows().begin(), grid.engine().rows().end(),
                                      [](const Row& r) { return r->find("Name").textValue() == "Acme"; });
    // The new page holds new row objects; the child grid is matched to them by Id.
    QVERIFY(newAcme != acme);
    QCOMPARE(grid.childGrid(newAcme, "Contacts"), acmeContacts);
    QCOMPARE(namesInView(*acmeContacts), (QStringList{"Amy", "Zed"}));
  }

  void cellMenuEntriesPerKind_data() {
    QTest::addColumn<bool>("allActions");
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("entries");
    // An Id cell gets openId where a text cell gets open.
    const QStringList all{"copy", "|", "openId", "view", "fields", "|", "delete"};
    QTest::newRow("Id cell, every action") << true << 0 << all;
    QTest::newRow("text cell, every action")
        << true << 1 << QStringList{"copy", "|", "open", "view", "fields", "|", "delete"};
    // An absent cell has nothing to copy, so copy and its separator are left out.
    QTest::newRow("absent cell, every action") << true << 2 << QStringList{"open", "view", "fields", "|", "delete"};
    QTest::newRow("text cell, no actions") << false << 1 << QStringList{"copy"};
    // With no callbacks and no text no menu opens; menuIds turns null into an empty list.
    QTest::newRow("absent cell, no actions") << false << 2 << QStringList{};
  }
  void cellMenuEntriesPerKind() {
    QFETCH(bool, allActions);
    QFETCH(int, column);
    QFETCH(QStringList, entries);
    Json rows = Json::array({Json{{"Id", "001000000000001AAA"}, {"Name", "Acme"}, {"Phone", nullptr}}});
    ResultsGridParams p = paramsOf(rows, {"Id", "Name", "Phone"});
    if (allActions) {
      p.callbacks.onOpenRecord = [](const Row&) {};
      p.callbacks.onOpenRecordId = [](const QString&) {};
      p.callbacks.onOpenObjectFields = [](const Row&) {};
      p.callbacks.onDeleteRecord = [](const Row&) {};
      p.callbacks.onViewRecordFromMenu = [](const Row&) {};
    }
    ResizableResultsGrid grid(p);
    grid.resize(700, 300);
    grid.show();
    // A right click on the cell opens the menu at the pointer.
    QWidget* viewport = grid.body()->viewport();
    // The right click goes to the viewport, where cells are drawn, at the cell's center.
    const QPoint at = viewport->mapFrom(&grid, grid.cellRect(0, column).center());
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &e);
    QCOMPARE(menuIds(grid.openCellMenu()), entries);
    // Closed only when one opened, as with the absent cell and no actions.
    if (grid.openCellMenu()) grid.openCellMenu()->close();
  }

  void menuCopiesCellTextAndHandsOverTheRecord() {
    QWidget window;
    window.resize(900, 400);
    // An Id padded with spaces: openId must receive it trimmed.
    Json rows = Json::array({Json{{"Id", " 001000000000001AAA "}, {"Name", "Acme"}, {"IsActive", true}}});
    ResultsGridParams p = paramsOf(rows, {"Id", "Name", "IsActive"});
    QStringList calls;
    p.callbacks.onOpenRecordId = [&](const QString& id) { calls << "openId:" + id; };
    p.callbacks.onDeleteRecord = [&](const Row& r) { calls << "delete:" + textForm(r->find("Name")); };
    auto* grid = new ResizableResultsGrid(p, &window);
    grid->resize(900, 400);
    window.show();

    // Copy on a boolean cell copies the cell text, not the pill's.
    grid->showCellMenu(0, 2, grid->mapToGlobal(grid->cellRect(0, 2).center()));
    grid->openCellMenu()->findChild<QAction*>("copy")->trigger();
    // The boolean cell copies its text "true", not the pill's label.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("true"));
    SnackBarHost* snack = SnackBarHost::of(&window, false);
    QVERIFY(snack);
    QCOMPARE(snack->currentText(), QStringLiteral("Copied to clipboard"));

    grid->showCellMenu(0, 0, grid->mapToGlobal(grid->cellRect(0, 0).center()));
    grid->openCellMenu()->findChild<QAction*>("openId")->trigger();
    grid->showCellMenu(0, 1, grid->mapToGlobal(grid->cellRect(0, 1).center()));
    // The Name cell offers delete but no openId.
    QVERIFY(!grid->openCellMenu()->findChild<QAction*>("openId"));  // not an Id cell
    grid->openCellMenu()->findChild<QAction*>("delete")->trigger();
    QCOMPARE(calls, (QStringList{"openId:001000000000001AAA", "delete:Acme"}));
  }

  void longPressOpensTheMenu() {
    ResizableResultsGrid grid(paramsOf(namedRows({"Acme"}), {"Id", "Name"}));
    grid.resize(600, 300);
    grid.show();
    QWidget* viewport = grid.body()->viewport();
    const QPoint at = viewport->mapFrom(&grid, grid.cellRect(0, 1).center());
    QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // A press with no release: the menu opens after the hold, without a right click.
    QApplication::sendEvent(viewport, &press);
    QVERIFY(test::spinUntil([&] { return grid.openCellMenu() != nullptr; }));
    // Without callbacks only copy is offered.
    QCOMPARE(menuIds(grid.openCellMenu()), QStringList{"copy"});
    grid.openCellMenu()->close();
  }

  void aSecondQuickSortShowsOnlyTheSecondOrder() {
    ResizableResultsGrid grid(paramsOf(namedRows({"b", "c", "a"}), {"Id", "Name"}));
    // Every sort runs on the pool, and the first one is held as it starts.
    grid.engine().setBackgroundFrom(1);
    // A second thread lets the second sort run while the first is held.
    if (backgroundPool().maxThreadCount() < 2) backgroundPool().setMaxThreadCount(2);
    QSemaphore firstHeld;
    std::atomic_int started = 0;
    grid.engine().setViewJobGate([&] {
      // Only the first job blocks; every later one passes, counted by started.
      if (started++ == 0) firstHeld.acquire();
    });
    bool released = false;
    // Declared after the grid, so it runs before the grid is destroyed: a failing check still
    // frees the held job and waits for the pool.
    const auto release = qScopeGuard([&] {
      if (!released) firstHeld.release();
      backgroundPool().waitForDone();
    });
    grid.resize(600, 300);
    grid.show();
    QList<QStringList> shown;
    connect(&grid, &ResizableResultsGrid::rebuilt, this, [&] { shown << namesInView(grid); });
    const QStringList given{"b", "c", "a"};
    const QPoint label = grid.headerLabelRect(1).center();

    click(&grid, label);  // ascending: held on the pool
    // The first job has started and is held, so the view still shows the given order.
    QVERIFY(test::spinUntil([&] { return started == 1; }));
    QCOMPARE(namesInView(grid), given);
    QCOMPARE(int(grid.engine().shownSortStateFor("Name")), int(SortState::none));
    click(&grid, label);  // descending, while the first still runs
    // The second sort's descending order shows while the first is still held.
    QVERIFY(test::spinUntil([&] { return namesInView(grid) == QStringList({"c", "b", "a"}); }));
    QCOMPARE(int(grid.engine().shownSortStateFor("Name")), int(SortState::desc));

    // The first one, finishing last, changes nothing.
    firstHeld.release();
    released = true;
    // Both jobs end; the events that follow deliver the first job's late result.
    backgroundPool().waitForDone();
    QCoreApplication::processEvents();
    QCOMPARE(namesInView(grid), QStringList({"c", "b", "a"}));
    // The ascending order never reached the screen, not even for one rebuild.
    QVERIFY(!shown.contains(QStringList({"a", "b", "c"})));
    // Both sorts ran; the late one was dropped on arrival, not skipped.
    QCOMPARE(started.load(), 2);
  }

  // A fit of one column left to the pool gives the width a fit on this
  // thread gives, once it is back; a drag meanwhile has the last word.
  void aColumnFitFromThePoolIsAppliedInOneStep() {
    ResizableResultsGrid grid(
        paramsOf(namedRows({"A rather long account name that needs room", "b", "c"}), {"Id", "Name"}));
    grid.resize(900, 300);
    grid.show();
    const int c = grid.engine().columnIndex("Name");
    const auto narrow = [&] {
      // -4000 drags far past any width, so the column clamps to its minimum.
      grid.engine().dragColumn("Name", -4000);
      grid.setParams(grid.params());
    };
    const auto doubleTap = [&] {
      const QPoint handle = grid.resizeHandleRect(c).center();
      QWidget* target = grid.childAt(handle);
      QTest::mouseDClick(target, Qt::LeftButton, {}, target->mapFrom(&grid, handle));
    };
    narrow();
    const double minimum = grid.engine().widthFor("Name");
    doubleTap();
    // A fit on this thread, the width the pool fit must match.
    const double fitted = grid.engine().widthFor("Name");
    QVERIFY(fitted > minimum);

    // The pool is held while the tap's fit must still be on its way: a job
    // that ends before its caller waits for it is applied at once.
    grid.engine().setBackgroundFrom(1);
    narrow();
    {
      test::PoolHold hold;
      doubleTap();
      // Held, the fit cannot have landed, so the width is still the minimum.
      QCOMPARE(grid.engine().widthFor("Name"), minimum);
    }
    // Released, the fit lands in one step at the same width as on this thread.
    QVERIFY(test::spinUntil([&] { return grid.engine().widthFor("Name") == fitted; }));

    narrow();
    test::PoolHold hold;
    doubleTap();
    const QPoint handle = grid.resizeHandleRect(c).center();
    // A drag of 30 while the held fit is still on its way.
    mouse(&grid, QEvent::MouseButtonPress, handle);
    mouse(&grid, QEvent::MouseMove, handle + QPoint(30, 0), Qt::NoButton, Qt::LeftButton);
    mouse(&grid, QEvent::MouseButtonRelease, handle + QPoint(30, 0), Qt::LeftButton, Qt::NoButton);
    hold.release();
    backgroundPool().waitForDone();
    // Several turns of the loop, so the late fit's result is surely delivered.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    // The drag wins: minimum plus 30, not the fitted width.
    QCOMPARE(grid.engine().widthFor("Name"), minimum + 30);
  }

  void newRowsAreScannedOnThePoolTheNewestApplied_data() {
    QTest::addColumn<QStringList>("onScreen");
    QTest::newRow("rows on screen") << QStringList{"b", "c", "a"};
    // The empty case: even the first rows of a grid are scanned on the pool.
    QTest::newRow("the first rows") << QStringList{};
  }
  // New rows, the first ones too, are scanned for subquery columns on the
  // pool: what is on screen stays until the newest are applied whole.
  void newRowsAreScannedOnThePoolTheNewestApplied() {
    QFETCH(QStringList, onScreen);
    std::vector<Json> given;
    for (const QString& name : onScreen) given.push_back(ss(name));
    ResizableResultsGrid grid(paramsOf(namedRows(given), {"Id", "Name"}));
    grid.engine().setBackgroundFrom(1);
    grid.resize(800, 400);
    grid.show();
    QCOMPARE(grid.showsEmptyText(), onScreen.isEmpty());
    QList<QStringList> shown;
    connect(&grid, &ResizableResultsGrid::rebuilt, this, [&] { shown << namesInView(grid); });

    // Held so that both scans are still on their way while the rows on
    // screen are checked: a scan that ends first is applied at once.
    test::PoolHold hold;
    // Version 2 is held on the pool, so the screen keeps what it showed.
    grid.setParams(paramsOf(namedRows({"superseded"}), {"Id", "Name"}, 0, 2));
    QCOMPARE(namesInView(grid), onScreen);
    // Version 3 replaces it before either scan lands.
    grid.setParams(paramsOf(accountsWithChildren(), {"Id", "Name", "Contacts"}, 0, 3));
    QCOMPARE(namesInView(grid), onScreen);
    QCOMPARE(grid.showsEmptyText(), onScreen.isEmpty());
    hold.release();
    // Only the newest, version 3, is applied.
    QVERIFY(test::spinUntil([&] { return grid.engine().resultsVersion() == 3; }));
    QCOMPARE(namesInView(grid), QStringList({"Acme", "Globex", "Initech"}));
    QVERIFY(grid.engine().isSubqueryColumn("Contacts"));
    // The scan found Contacts a subquery column: no filter button and a leading column.
    QVERIFY(grid.filterButtonRect(2).isNull());
    QVERIFY(grid.engine().hasLeadingColumn());

    backgroundPool().waitForDone();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    QCOMPARE(grid.engine().resultsVersion(), 3);
    // Version 2's result, arriving late, never reached the screen.
    QVERIFY(!shown.contains(QStringList{"superseded"}));
  }

  void scrollsTopToBottom() {
    ResultsGridParams p = paramsOf(mixedRows(10000), mixedColumns(), 10000);
    ResizableResultsGrid grid(p);
    grid.resize(1280, 800);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    // The rows are scanned on the pool, so all 10000 arrive later.
    QVERIFY(test::spinUntil([&] { return grid.engine().rows().size() == 10000; }));  // scanned on the pool
    QScrollBar* bar = grid.body()->verticalScrollBar();
    QWidget* viewport = grid.body()->viewport();
    // 36 is each row's height at the default, so the range ends with the last row at the bottom.
    QCOMPARE(bar->maximum(), 10000 * 36 - viewport->height());
    // Steps of 37 pages, clamped at the maximum; the loop breaks only after the last position is
    // painted.
    for (int v = 0;; v = std::min(bar->maximum(), v + bar->pageStep() * 37)) {
      bar->setValue(v);
      viewport->repaint();
      if (v == bar->maximum()) break;
    }
    // The last row, 9999, has a valid rect once scrolled to the bottom.
    QVERIFY(grid.cellRect(9999, 1).isValid());
  }

  void screenshots() {
    const QString dir = screenshotDir();
    {
      ResultsGridParams p = paramsOf(mixedRows(40), mixedColumns(), 1200);
      // Typed columns paint as currency and date-time, with USD for rows whose currency is not
      // given.
      p.format.columnTypes = {{"AnnualRevenue", "currency"}, {"CreatedDate", "datetime"}};
      p.format.defaultCurrencyIsoCode = "USD";
      p.callbacks.onOpenRecordId = [](const QString&) {};
      p.inlineIdLinks = true;
      p.autoFitOnNewResults = true;
      ResizableResultsGrid grid(p);
      grid.setAutoFillBackground(true);
      grid.resize(1280, 800);
      grid.show();
      QVERIFY(QTest::qWaitForWindowExposed(&grid));
      // Waits until every column has been fitted before the picture.
      QVERIFY(test::spinUntil([&] { return grid.engine().columnWidths().size() == p.columns.size(); }));
      grid.engine().tapHeader("Name");
      // The header tap sorts by Name; setting params again rebuilds the view with that sort.
      grid.setParams(p);
      QVERIFY(grid.grab().save(dir + "/results_grid_mixed.png"));
    }
    {
      ResultsGridParams p = paramsOf(accountsWithChildren(), {"Id", "Name", "Contacts", "Opportunities"}, 3);
      ResizableResultsGrid grid(p);
      grid.setAutoFillBackground(true);
      grid.resize(1280, 800);
      grid.show();
      QVERIFY(QTest::qWaitForWindowExposed(&grid));
      QVERIFY(grid.grab().save(dir + "/results_grid_subquery_column.png"));
      click(&grid, grid.expandButtonRect(0).center());
      p.autoFitOnNewResults = true;
      grid.setParams(p);  // fits after the frame, widening the open subquery columns
      QVERIFY(test::spinUntil([&] { return grid.engine().widthFor("Contacts") > 300; }));
      // The child grid of the open row must be visible before the picture.
      QTRY_VERIFY_WITH_TIMEOUT(grid.childGrid(grid.engine().viewRows()[0], "Contacts")->isVisible(), 30000);
      QVERIFY(grid.grab().save(dir + "/results_grid_open_subquery_row.png"));
    }
  }
};

TAVREL_TEST_MAIN(GridWidgetTests)
#include "grid_widget_tests.moc"
