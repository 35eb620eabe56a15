/*
 * Qt Test suite that drives the Query tab through QueryScreenFixture and checks what a user would
 * see. Each slot builds its own fixture (saved connections plus a fake org whose answers the test
 * sets) and shows the screen. It then acts as the user through clicks, key presses, menu actions
 * and the grid's record callbacks. Finally it checks widget states, QueryController state, the
 * requests the fake org recorded and the URLs handed to the launcher. The static helpers wrap the
 * common steps: typing into the editor, clicking only visible and enabled buttons, and running a
 * query until the controller leaves the running state. Data-driven slots pair a `_data` table with
 * QFETCH, and the layout slot saves a screenshot per window size.
 */
#include "core/background.h"
#include "query_screen_fixture.h"

#include "json_view/json_tree_viewer.h"
#include "results_view/record_deletion.h"
#include "results/record_links.h"
#include "grid_view/results_grid.h"
#include "soql/soql_formatter.h"
#include "widgets/queued_rebuild.h"
#include "widgets/saved_item_dialogs.h"
#include "widgets/snack_bar.h"
#include "widgets/theme.h"
#include "widgets/toolbar_icon.h"
#include "support/editor_text.h"
#include "support/test_main.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// Alert text expected when a record action or Load more is tried on rows fetched under a
// connection that is no longer active; three rows of recordActionsRefused share it.
const QString kOtherConnection =
    QStringLiteral("These results came from another connection. Run the query again on the active connection.");

// Builds a row straight from bare JSON, so a test can make rows that carry an Id but no `__sfType`
// or `__sfUrl`, the case where no address can be built.
Row rowOf(Json object) { return makeRow(std::move(object)); }

// Counts the key presses a widget is given.
class KeyCount : public QObject {
 public:
  // Starts at zero for each filter and only grows; exportLeavesTheWindowAnswering reads it before
  // and after the thread pool is let go.
  int presses = 0;
  // Counts only KeyPress, not KeyRelease, and returns false so the event still goes on to the
  // widget; a count of zero therefore means no key press reached the widget at all.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) ++presses;
    return false;
  }
};

}  // namespace

// Each slot makes a fresh QueryScreenFixture, so no connection, preference, saved query or fake
// route carries over from one test to the next.
class QueryScreenTests : public QObject {
  Q_OBJECT

  static QPlainTextEdit* editor(QueryScreenFixture& f) { return f.find<QPlainTextEdit>("queryEditor"); }
  // Found by object name; the grid's params and callbacks are what the tab hands it, so tests read
  // them here instead of scraping pixels.
  static ResizableResultsGrid* resultsGrid(QueryScreenFixture& f) {
    return f.find<ResizableResultsGrid>("queryResultsGrid");
  }
  // The record actions the grid's menu and row taps call.
  static const ResultsGridCallbacks& actions(QueryScreenFixture& f) { return resultsGrid(f)->params().callbacks; }
  // Replaces the whole editor text in one step with the support helper, so the controller's SOQL
  // follows it like typed text.
  static void setText(QueryScreenFixture& f, const QString& text) { replaceText(*editor(f), text); }
  // Checks visibility and enablement first, because a mouse click on a hidden or disabled button
  // does nothing and the test would then fail later and far from the cause; a failed QVERIFY here
  // returns from this helper and records the failure.
  static void click(QAbstractButton* button) {
    QVERIFY(button->isVisible());
    QVERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
  }
  // Settles after setting the text so the Run button's state reflects the new SOQL before the
  // click. It waits only for the status to leave `running`. An error is logged with the queries
  // the fake org received but is not a failure here, since some callers expect errors.
  static void run(QueryScreenFixture& f, const QString& soql) {
    setText(f, soql);
    f.settle();
    click(f.find<QToolButton>("runButton"));
    QVERIFY(spinUntil([&] { return f.query().status() != QueryStatus::running; }));
    f.settle();
    if (f.query().status() == QueryStatus::error) qWarning() << "run failed:" << *f.query().error() << f.fake.sentQueries();
  }
  // The "Other" cases rely on the tokens now pointing at B's instance, so this checks it before
  // any action is tried.
  static void switchToB(QueryScreenFixture& f) {
    f.switchToB();
    QCOMPARE(f.auth().tokens->instanceUrl, f.otherTokens().instanceUrl);
  }

 private Q_SLOTS:
  // Applied once for the whole suite; the hint-colour and layout checks depend on the theme's
  // colours and sizes.
  void initTestCase() { theme::apply(*qApp); }

  // An empty editor shows its hint in the hint colour, never in the colour
  // of typed text.
  void theEditorsHintIsDrawnLighterThanText() {
    // The editor is cleared and unfocused, so the viewport holds only the placeholder.
    QueryScreenFixture f;
    f.show();
    QPlainTextEdit* e = editor(f);
    e->clear();
    // Unfocusing hides the caret, which would otherwise be the darkest pixel.
    e->clearFocus();  // no caret
    QVERIFY(!e->placeholderText().isEmpty());
    const QImage image = e->viewport()->grab().toImage();
    // Starts at white (255) and falls to the lowest grey value of any pixel in the viewport.
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) darkest = std::min(darkest, qGray(image.pixel(x, y)));
    // No pixel may be darker than mid grey (128), so the placeholder cannot be drawn in the dark
    // colour of typed text.
    QVERIFY2(darkest > 128, qPrintable(QStringLiteral("darkest grey %1").arg(darkest)));
  }

  // ---- running ------------------------------------------------------------

  void runShowsRowsAndLoadMoreAppends() {
    // answerAccounts() with a next page: the first page gives two rows and Load more adds the
    // third.
    QueryScreenFixture f;
    f.answerAccounts();
    f.show();
    run(f, kAccountSoql);
    QCOMPARE(int(f.query().rows().size()), 2);
    // Rows switch the results stack to the grid page.
    QCOMPARE(f.find<QStackedWidget>("queryResults")->currentWidget(), f.find<QWidget>("queryGridPage"));
    QVERIFY(f.find<QToolButton>("rawJsonButton")->isEnabled());
    QVERIFY(f.find<ExportMenu>("exportMenu")->isEnabled());
    QVERIFY(!f.find<QWidget>("queryErrorRow")->isVisible());

    // Opens the raw JSON dialog and closes it with Escape, then waits until no dialog is on top,
    // so the next click is not taken by a dialog.
    click(f.find<QToolButton>("rawJsonButton"));
    DialogFrame* raw = f.waitForDialog(QStringLiteral("rawJsonDialogFrame"));
    QVERIFY(raw);
    QTest::keyClick(raw, Qt::Key_Escape);
    QVERIFY(spinUntil([&] { return !DialogFrame::topDialog(f.screen.get()); }));

    QToolButton* more = f.find<QToolButton>("loadMoreButton");
    click(more);
    // Load more appends the next page's single record to the two rows already shown: 2 + 1 = 3.
    QVERIFY(spinUntil([&] { return f.query().rows().size() == 3; }));
    f.settle();
    QVERIFY(!more->isVisible());  // the last page has no next-records URL
  }

  // Checks what the tab passes to the grid (rows, columns, count text, row height, flags) and that
  // each menu action reaches the tab's callbacks.
  void gridShowsTheRowsAndHandsOnItsActions() {
    QueryScreenFixture f;
    f.answerAccounts();
    f.show();
    run(f, kAccountSoql);
    ResizableResultsGrid* grid = resultsGrid(f);
    QVERIFY(grid->isVisible());
    QCOMPARE(int(grid->params().rows.size()), 2);
    QCOMPARE(grid->params().columns, (QStringList{"Id", "Name"}));
    QVERIFY2(grid->countText().startsWith(QStringLiteral("Rows: 2")), qPrintable(grid->countText()));
    // 36 is the height used when nothing is stored; see rowHeight_data.
    QCOMPARE(grid->params().rowHeight, 36.0);
    QVERIFY(!grid->params().inlineIdLinks);
    QVERIFY(!grid->params().autoFitOnNewResults);

    // Opens the cell menu at the centre of row 0's cell in the given column and looks for an
    // action with exactly this label; it returns nullptr when no menu is open or no label matches,
    // and the QVERIFY after each call catches that.
    const auto menuAction = [&](int column, const QString& label) -> QAction* {
      grid->showCellMenu(0, column, grid->mapToGlobal(grid->cellRect(0, column).center()));
      QMenu* menu = grid->openCellMenu();
      if (!menu) return nullptr;
      for (QAction* a : menu->actions())
        if (a->text() == label) return a;
      return nullptr;
    };
    // Closes the menu and processes events, so the next showCellMenu starts with no menu open.
    const auto closeMenu = [&] {
      if (QMenu* menu = grid->openCellMenu()) menu->close();
      QCoreApplication::processEvents();
    };
    // The Name cell: record actions.
    QAction* open = menuAction(1, QStringLiteral("Open in Salesforce"));
    QVERIFY(open);
    open->trigger();
    closeMenu();
    QAction* fields = menuAction(1, QStringLiteral("Object fields (Setup)"));
    QVERIFY(fields);
    fields->trigger();
    closeMenu();
    // The Id cell opens by Id.
    QAction* openId = menuAction(0, QStringLiteral("Open in Salesforce"));
    QVERIFY(openId);
    openId->trigger();
    closeMenu();
    // Three URLs, in call order: the record view by type and Id, the object's fields page in
    // Setup, and the Id cell's plain "/<Id>" link.
    QCOMPARE(f.launcher->opened.size(), 3);
    QCOMPARE(pathOf(f.launcher->opened[0]), QStringLiteral("/lightning/r/Account/") + kAccountA + QStringLiteral("/view"));
    QCOMPARE(pathOf(f.launcher->opened[1]),
             QStringLiteral("/lightning/setup/ObjectManager/Account/FieldsAndRelationships/view"));
    QCOMPARE(pathOf(f.launcher->opened[2]), QStringLiteral("/") + kAccountA);

    // Delete record only asks for confirmation; Escape dismisses the confirm dialog, and no DELETE
    // may be recorded.
    QAction* remove = menuAction(1, QStringLiteral("Delete record"));
    QVERIFY(remove);
    remove->trigger();
    closeMenu();
    DialogFrame* confirm = f.waitForDialog(QStringLiteral("confirm"));
    QVERIFY(confirm);
    QTest::keyClick(confirm, Qt::Key_Escape);
    QVERIFY(spinUntil([&] { return !DialogFrame::topDialog(f.screen.get()); }));
    QVERIFY(f.deletes().isEmpty());

    // A row tap and "View record" open the record's details.
    QTest::mouseClick(grid->body()->viewport(), Qt::LeftButton, {},
                      grid->body()->viewport()->mapFrom(grid, grid->cellRect(1, 1).center()));
    // The tap on row 1, column 1 is mapped from grid coordinates into the body viewport, which is
    // the widget that takes the mouse.
    DialogFrame* details = f.waitForDialog(QStringLiteral("recordDetailsDialog"));
    QVERIFY(details);
    QCOMPARE(QueryScreenFixture::dialogText(details, "dialogTitle"), QStringLiteral("Record details"));
    QTest::keyClick(details, Qt::Key_Escape);
    QVERIFY(spinUntil([&] { return !DialogFrame::topDialog(f.screen.get()); }));
    // The menu's View record opens the same details dialog as the row tap.
    QAction* view = menuAction(1, QStringLiteral("View record"));
    QVERIFY(view);
    view->trigger();
    closeMenu();
    details = f.waitForDialog(QStringLiteral("recordDetailsDialog"));
    QVERIFY(details);
    QTest::keyClick(details, Qt::Key_Escape);
    QVERIFY(spinUntil([&] { return !DialogFrame::topDialog(f.screen.get()); }));

    // The chosen row height reaches the grid.
    for (QAction* a : f.find<RowHeightMenuButton>("rowHeightButton")->presetMenu()->actions())
      if (a->data().toDouble() == 28) a->trigger();
    // The preset's trigger is applied through a settle before the grid's params are read.
    f.settle();
    QCOMPARE(grid->params().rowHeight, 28.0);
  }

  // Holds the Load more request open to see the tab while it waits, then answers it.
  void whileLoadingTheQueryControlsWait() {
    QueryScreenFixture f;
    f.answerAccounts();
    std::function<void(FakeResponse)> answer;
    // The deferred route stores the respond callback instead of answering, so the next page stays
    // pending until the test calls `answer`.
    f.org.routeDeferred("GET", kNextPath, [&answer](const RecordedRequest&, std::function<void(FakeResponse)> respond) {
      answer = std::move(respond);
    });
    f.show();
    run(f, kAccountSoql);
    click(f.find<QToolButton>("loadMoreButton"));
    // `answer` is set only once the request has reached the fake org, so the load is in flight
    // from here on.
    QVERIFY(spinUntil([&] { return bool(answer); }));
    f.settle();
    // Disabled, not absent; the spinner shows.
    auto* more = f.find<QToolButton>("loadMoreButton");
    auto* spinnerRow = f.find<QWidget>("querySpinnerRow");
    QVERIFY(more->isVisible());
    // Every control that would start another request is disabled during the load; Paste only edits
    // the text and stays enabled.
    for (const char* name : {"loadMoreButton", "runButton", "explainCheckBox", "toolingCheckBox"}) {
      QWidget* w = f.find<QWidget>(name);
      QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
    }
    QVERIFY(spinnerRow->isVisible());
    QVERIFY(f.find<QToolButton>("pasteButton")->isEnabled());

    // Answering the held request with the third record ends the load.
    answer(FakeResponse::json(FakeQueryOrg::page(
        Json::array({FakeQueryOrg::record("Account", kAccountC, {{"Id", ss(kAccountC)}, {"Name", "Cog"}})}), 3)));
    QVERIFY(spinUntil([&] { return f.query().rows().size() == 3; }));
    f.settle();
    QVERIFY(!spinnerRow->isVisible());
    QVERIFY(f.find<QToolButton>("runButton")->isEnabled());
    QVERIFY(!more->isVisible());
  }

  // The fake org has no answer set for this text. The error label must show exactly the
  // controller's error, which names the 400 status.
  void runFailureShowsTheErrorLine() {
    QueryScreenFixture f;
    f.show();
    run(f, QStringLiteral("SELECT nonsense"));
    QVERIFY(f.find<QWidget>("queryErrorRow")->isVisible());
    auto* errorLabel = f.find<QLabel>("queryError");
    QCOMPARE(errorLabel->text(), *f.query().error());
    QVERIFY2(errorLabel->text().contains(QStringLiteral("Query failed (400)")), qPrintable(errorLabel->text()));
  }

  // `explain` picks the checkbox, and `records` picks the fake route: 0 sets an explain plan, 1
  // sets a one-record Tooling page, and more than 1 builds a large Tooling page.
  void modesShowTheHintThenTheJsonViewer_data() {
    QTest::addColumn<bool>("explain");
    QTest::addColumn<int>("records");
    QTest::newRow("explain") << true << 0;
    QTest::newRow("tooling") << false << 1;
    // Over half a megabyte: indented and decoded on the thread pool.
    QTest::newRow("large tooling result") << false << 3000;
  }
  // With 3000 records, each Name is 200 'a' characters plus an index, so the page is about 3000 ×
  // 200 = 600,000 bytes of names alone, past half a megabyte.
  void modesShowTheHintThenTheJsonViewer() {
    QFETCH(bool, explain);
    QFETCH(int, records);
    QueryScreenFixture f;
    if (records > 1) {
      Json page = Json::array();
      for (int i = 0; i < records; ++i)
        page.push_back(FakeQueryOrg::record("Account", kAccountA,
                                            {{"Id", ss(kAccountA)}, {"Name", std::string(200, 'a') + std::to_string(i)}}));
      f.fake.setToolingQuery(kAccountSoql, FakeResponse::json(FakeQueryOrg::page(page)));
    } else if (explain) {
      f.fake.setExplain(kAccountSoql,
                        FakeResponse::json({{"plans", Json::array({{{"cardinality", 2}, {"leadingOperationType", "TableScan"}}})}}));
    } else {
      f.fake.setToolingQuery(kAccountSoql, FakeResponse::json(FakeQueryOrg::page(Json::array(
                                               {FakeQueryOrg::record("Account", kAccountA, {{"Id", ss(kAccountA)}})}))));
    }
    f.show();
    auto* tooling = f.find<QCheckBox>("toolingCheckBox");
    auto* results = f.find<QStackedWidget>("queryResults");
    auto* hint = f.find<QLabel>("queryModeHint");
    // Either checkbox sets its own flag on the controller and clears the other: Explain gives
    // returnQueryPlan true and useToolingApi false, and Tooling gives the reverse.
    click(explain ? f.find<QCheckBox>("explainCheckBox") : tooling);
    f.settle();
    QCOMPARE(f.query().returnQueryPlan(), explain);
    QCOMPARE(f.query().useToolingApi(), !explain);
    QCOMPARE(tooling->isEnabled(), !explain);  // Explain rules Tooling out
    // Before any run, the results stack shows the mode hint label in place of the grid.
    QCOMPARE(results->currentWidget(), hint);
    QCOMPARE(hint->text(), explain ? QStringLiteral("Explain is enabled. Click Run to fetch the query plan.")
                                   : QStringLiteral("Tooling API is enabled. Click Run to fetch the results."));

    run(f, kAccountSoql);
    QCOMPARE(f.query().status(), QueryStatus::done);
    auto* viewer = f.find<JsonTreeViewer>("queryJsonViewer");
    QCOMPARE(results->currentWidget(), viewer);
    // Waits up to 30 seconds because the large result is prepared on the thread pool before the
    // tree shows.
    QTRY_VERIFY_WITH_TIMEOUT(viewer->showsTree(), 30000);
    // The list of pages: root, then the one page under it.
    const QString rootPreview = explain ? QStringLiteral("{1}") : QStringLiteral("[1]");
    // The plan's root is an object with one key, "plans", so it previews as {1}; a Tooling
    // result's root is the list of its one page, [1].
    QCOMPARE(viewer->visibleLines().at(0).preview, rootPreview);
    // A Tooling run still has rows to export; a plan has none.
    QCOMPARE(f.find<ExportMenu>("exportMenu")->isEnabled(), !explain);
  }

  // ---- deletion -----------------------------------------------------------

  void deleteRecord_data() {
    // Each row gives the fake DELETE's status and body and the expected alert text. Only 204
    // counts as deleted: a 200 with "{}" is still shown as a failure.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("failure");  // empty: deleted
    QTest::newRow("204") << 204 << QByteArray() << QString();
    // The body's leading spaces and trailing newline do not appear in the alert text.
    QTest::newRow("404 with body") << 404 << QByteArray("  [{\"errorCode\":\"NOT_FOUND\"}]\n")
                                   << QStringLiteral("Delete failed (404): [{\"errorCode\":\"NOT_FOUND\"}]");
    // With an empty body the message ends after the status, with a full stop and no colon.
    QTest::newRow("404 empty") << 404 << QByteArray() << QStringLiteral("Delete failed (404).");
    QTest::newRow("200 is no success") << 200 << QByteArray("{}") << QStringLiteral("Delete failed (200): {}");
  }
  // answerAccounts(false) gives two rows and no next page, so the row count after a delete is
  // exact.
  void deleteRecord() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, failure);
    QueryScreenFixture f;
    f.answerAccounts(false);
    const QString path = QStringLiteral("/services/data/v60.0/sobjects/Account/") + kAccountA;
    f.org.route("DELETE", path, [status, body](const RecordedRequest&) {
      // 204 is answered with an empty body; every other status echoes the row's body as JSON.
      return status == 204 ? FakeResponse::empty(204) : FakeResponse::text(body, status, "application/json");
    });
    f.show();
    run(f, kAccountSoql);
    // Calls the grid's delete callback directly with the first row (kAccountA), as its menu would.
    actions(f).onDeleteRecord(f.query().rows().front());

    DialogFrame* confirm = f.waitForDialog(QStringLiteral("confirm"));
    QVERIFY(confirm);
    QCOMPARE(QueryScreenFixture::dialogText(confirm, "dialogTitle"), QStringLiteral("Delete record"));
    QCOMPARE(QueryScreenFixture::dialogText(confirm, "confirmText"),
             QStringLiteral("Are you sure you want to delete record ") + kAccountA + QStringLiteral("?"));
    QVERIFY(f.deletes().isEmpty());  // nothing is sent before the answer
    QTest::mouseClick(confirm->findChild<QPushButton*>(QStringLiteral("confirmAccept")), Qt::LeftButton);

    // Exactly one request must be sent once the confirm dialog is accepted.
    QVERIFY(spinUntil([&] { return f.deletes().size() == 1; }));
    const RecordedRequest request = f.deletes().front();
    QCOMPARE(request.path, path);
    // The bearer value is the fake org's access token; the DELETE carries no body.
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer 00D!fake.access.token"));
    QCOMPARE(request.header("Accept"), QByteArray("application/json"));
    QVERIFY(request.body.isEmpty());

    // On success only the deleted row goes, leaving kAccountB; on failure both rows stay.
    if (failure.isEmpty()) {
      QVERIFY(spinUntil([&] { return f.lastSnack() == QStringLiteral("Record deleted"); }));
      QCOMPARE(int(f.query().rows().size()), 1);
      QCOMPARE(recordIdText(*f.query().rows().front()), kAccountB);
    } else {
      DialogFrame* alert = f.waitForDialog(QStringLiteral("alert"));
      QVERIFY(alert);
      QCOMPARE(QueryScreenFixture::dialogText(alert, "dialogTitle"), QStringLiteral("Delete failed"));
      QCOMPARE(QueryScreenFixture::dialogText(alert, "alertText"), failure);
      QCOMPARE(int(f.query().rows().size()), 2);
    }
  }

  // Actions that stop before anything is sent.
  void recordActionsRefused_data() {
    // `action` names the step the test takes; names ending in "Other" switch to connection B
    // first, so the results belong to A.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("alertTitle");  // empty: no alert at all
    QTest::addColumn<QString>("alertText");
    QTest::newRow("delete cancelled") << "cancel" << QString() << QString();
    QTest::newRow("delete without address")
        << "noAddress" << QStringLiteral("Delete failed") << QString::fromLatin1(kNoDeleteAddressText);
    QTest::newRow("delete on another connection") << "deleteOther" << QStringLiteral("Delete failed") << kOtherConnection;
    QTest::newRow("open on another connection") << "openOther" << QStringLiteral("Cannot open record") << kOtherConnection;
    QTest::newRow("load more on another connection") << "moreOther" << QStringLiteral("Load more") << kOtherConnection;
  }
  // Any DELETE is routed to a 204, so a delete that slipped through would succeed and be recorded;
  // the test then requires that nothing was recorded at all.
  void recordActionsRefused() {
    QFETCH(QString, action);
    QFETCH(QString, alertTitle);
    QFETCH(QString, alertText);
    QueryScreenFixture f;
    f.answerAccounts();
    f.org.routePrefix("DELETE", QStringLiteral("/"), [](const RecordedRequest&) { return FakeResponse::empty(204); });
    f.show();
    run(f, kAccountSoql);
    const Row first = f.query().rows().front();
    // Rows were fetched on A; switching to B makes them belong to another connection.
    if (action.endsWith(QLatin1String("Other"))) switchToB(f);
    // Drops the query's own request, so only requests made by the refused action would count.
    f.org.clearRequests();

    if (action == u"cancel") {
      // A cancelled confirm must send nothing and show no alert.
      actions(f).onDeleteRecord(first);
      DialogFrame* confirm = f.waitForDialog(QStringLiteral("confirm"));
      QVERIFY(confirm);
      QTest::mouseClick(confirm->findChild<QPushButton*>(QStringLiteral("confirmCancel")), Qt::LeftButton);
    } else if (action == u"noAddress") {
      // An Id but neither a record URL nor a type.
      actions(f).onDeleteRecord(rowOf({{"Id", ss(kAccountA)}, {"Name", "Acme"}}));
    } else if (action == u"deleteOther") {
      actions(f).onDeleteRecord(first);
    } else if (action == u"openOther") {
      actions(f).onOpenRecord(first);
    } else if (action == u"moreOther") {
      // Load more must be refused too, since the next page belongs to A's results.
      click(f.find<QToolButton>("loadMoreButton"));
    }

    if (!alertTitle.isEmpty()) {
      DialogFrame* alert = f.waitForDialog(QStringLiteral("alert"));
      QVERIFY(alert);
      QCOMPARE(QueryScreenFixture::dialogText(alert, "dialogTitle"), alertTitle);
      QCOMPARE(QueryScreenFixture::dialogText(alert, "alertText"), alertText);
    } else {
      QVERIFY(spinUntil([&] { return !DialogFrame::topDialog(f.screen.get()); }));
    }
    // Waits for any in-flight HTTP work to finish before checking that no request was made.
    QVERIFY(settleRequests(f.services->get<HttpClient>()));
    QVERIFY(f.org.requests.isEmpty());
    QVERIFY(f.launcher->opened.isEmpty());
    // A refused action leaves both rows in place.
    QCOMPARE(int(f.query().rows().size()), 2);
  }

  // ---- links --------------------------------------------------------------

  void recordAddresses_data() {
    // Exercises the URL builders directly: `kind` picks the builder, and an empty `path` means no
    // address may be built.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("record");  // JSON
    QTest::addColumn<QString>("path");    // empty: no address
    const QString url = QStringLiteral("/services/data/v60.0/sobjects/Account/") + kAccountA;
    QTest::newRow("record with type") << "record" << "{\"Id\":\"001A\",\"__sfType\":\"Account\"}"
                                      << "/lightning/r/Account/001A/view";
    // The Id's surrounding spaces are dropped; without a type the record opens by "/<Id>".
    QTest::newRow("record without type") << "record" << "{\"Id\":\" 001A \"}" << "/001A";
    QTest::newRow("record without id") << "record" << "{\"Name\":\"x\",\"__sfType\":\"Account\"}" << "";
    // Type and Id are encoded as single path segments: a space becomes %20, a slash %2F and a
    // question mark %3F.
    QTest::newRow("segments encoded") << "record" << "{\"Id\":\"a/b?c\",\"__sfType\":\"My Obj\"}"
                                      << "/lightning/r/My%20Obj/a%2Fb%3Fc/view";
    QTest::newRow("fields") << "fields" << "{\"__sfType\":\"Account\"}"
                            << "/lightning/setup/ObjectManager/Account/FieldsAndRelationships/view";
    QTest::newRow("fields without type") << "fields" << "{\"Id\":\"001A\"}" << "";
    // A record URL is used as the delete path as given.
    QTest::newRow("delete by record url")
        << "delete" << QStringLiteral("{\"Id\":\"%1\",\"__sfType\":\"Account\",\"__sfUrl\":\"%2\"}").arg(kAccountA, url) << url;
    // Without a record URL, the path is built from the version, type and Id.
    QTest::newRow("delete by type and id")
        << "delete" << QStringLiteral("{\"Id\":\"%1\",\"__sfType\":\"Account\"}").arg(kAccountA) << url;
    // The short "001A" is refused, while the 18-character kAccountA in the other rows is accepted.
    QTest::newRow("delete needs an Id-shaped id") << "delete" << "{\"Id\":\"001A\",\"__sfType\":\"Account\"}" << "";
    // A type with "../" in it is refused, not built into the path.
    QTest::newRow("delete needs a plain type")
        << "delete" << QStringLiteral("{\"Id\":\"%1\",\"__sfType\":\"../Account\"}").arg(kAccountA) << "";
    QTest::newRow("delete neither url nor type") << "delete" << QStringLiteral("{\"Id\":\"%1\"}").arg(kAccountA) << "";
    // A record URL that names another host yields no address, so a delete cannot leave the
    // instance.
    QTest::newRow("delete stays on the instance")
        << "delete" << QStringLiteral("{\"Id\":\"%1\",\"__sfUrl\":\"//elsewhere.example/x\"}").arg(kAccountA) << "";
  }
  // The instance URL carries the path "/some/path", yet every expected path starts at the root:
  // only the scheme and host are taken from it. The version " 60.0 " is trimmed, giving
  // ".../v60.0/...".
  void recordAddresses() {
    QFETCH(QString, kind);
    QFETCH(QString, record);
    QFETCH(QString, path);
    SalesforceTokens tokens;
    tokens.instanceUrl = QStringLiteral("https://acme.my.example.com/some/path");
    const Row row = makeRow(parseJson(record.toUtf8()));
    const RecordRow& r = *row;
    std::optional<QUrl> uri;
    if (kind == u"record") uri = salesforceRecordUri(r, tokens);
    if (kind == u"fields") uri = salesforceObjectFieldsUri(r, tokens);
    if (kind == u"delete") uri = salesforceDeleteUri(QStringLiteral(" 60.0 "), r, tokens);
    // A builder that returns no value must match a row with an empty expected path, and the
    // reverse.
    QCOMPARE(uri.has_value(), !path.isEmpty());
    if (!uri) return;
    QCOMPARE(uri->host(), QStringLiteral("acme.my.example.com"));
    QCOMPARE(uri->scheme(), QStringLiteral("https"));
    QCOMPARE(pathOf(*uri), path);
  }

  // Five calls but only three opens: a row without a type has no fields page, and a blank Id opens
  // nothing.
  void linksOpenOnTheInstance() {
    QueryScreenFixture f;
    f.answerAccounts(false);
    f.show();
    run(f, kAccountSoql);
    const Row first = f.query().rows().front();
    actions(f).onOpenRecord(first);
    // The leading space is trimmed, giving "/" followed by kAccountB.
    actions(f).onOpenRecordId(QStringLiteral(" ") + kAccountB);
    actions(f).onOpenObjectFields(first);
    actions(f).onOpenObjectFields(rowOf({{"Id", ss(kAccountA)}}));  // no type: nothing
    actions(f).onOpenRecordId(QStringLiteral("  "));                  // no id: nothing
    const QUrl instance(f.fake.tokens().instanceUrl);
    QCOMPARE(f.launcher->opened.size(), 3);
    // Each opened URL keeps the fake instance's port, so links go to the signed-in instance.
    for (const QUrl& url : f.launcher->opened) QCOMPARE(url.port(), instance.port());
    QCOMPARE(pathOf(f.launcher->opened[0]), QStringLiteral("/lightning/r/Account/") + kAccountA + QStringLiteral("/view"));
    QCOMPARE(pathOf(f.launcher->opened[1]), QStringLiteral("/") + kAccountB);
    QCOMPARE(pathOf(f.launcher->opened[2]),
             QStringLiteral("/lightning/setup/ObjectManager/Account/FieldsAndRelationships/view"));
    // The ignored calls show no alert either.
    QVERIFY(!DialogFrame::topDialog(f.screen.get()));
  }

  // ---- export -------------------------------------------------------------

  void exportRows_data() {
    // `suggested` is the file name the save dialog is offered: "soql_results" plus the format's
    // extension.
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("outcome");  // "saved", "cancelled", "failed"
    QTest::addColumn<QString>("suggested");
    QTest::newRow("csv") << "csv" << "saved" << "soql_results.csv";
    QTest::newRow("json") << "json" << "saved" << "soql_results.json";
    QTest::newRow("xlsx") << "xlsx" << "saved" << "soql_results.xlsx";
    QTest::newRow("cancelled") << "csv" << "cancelled" << "soql_results.csv";
    QTest::newRow("write fails") << "json" << "failed" << "soql_results.json";
  }
  // For "failed", the save path lies in a folder that does not exist, so writing fails.
  // "cancelled" leaves the fake dialog's savePath unset.
  void exportRows() {
    QFETCH(QString, format);
    QFETCH(QString, outcome);
    QFETCH(QString, suggested);
    QueryScreenFixture f;
    f.answerAccounts(false);
    f.show();
    run(f, kAccountSoql);
    const QString path = outcome == u"failed" ? f.dir.filePath(QStringLiteral("missing/folder/out"))
                                              : f.dir.filePath(QStringLiteral("out"));
    if (outcome != u"cancelled") f.dialogs->savePath = path;
    f.find<ExportMenu>("exportMenu")->choose(format);
    // The suggested name is recorded when the save dialog is asked, so this waits for that. The
    // dialog gets one filter group holding just the chosen extension.
    QVERIFY(spinUntil([&] { return !f.dialogs->lastSuggestedName.isEmpty(); }));
    QCOMPARE(f.dialogs->lastSuggestedName, suggested);
    QCOMPARE(f.dialogs->lastGroups.size(), 1);
    QCOMPARE(f.dialogs->lastGroups[0].extensions, QStringList{format});

    if (outcome == u"saved") {
      QVERIFY(spinUntil([&] { return QFile::exists(path); }));
      QFile file(path);
      QVERIFY(file.open(QIODevice::ReadOnly));
      const QByteArray bytes = file.readAll();
      // CSV rows end with CRLF, and the last row has no line break after it.
      if (format == u"csv") QCOMPARE(bytes, QByteArray("Id,Name\r\n") + kAccountA.toLatin1() + ",Acme\r\n" +
                                                kAccountB.toLatin1() + ",Bolt");
      // JSON keeps each record's `__sfType` and writes a space after the colon.
      if (format == u"json") QVERIFY(bytes.contains("\"__sfType\": \"Account\""));
      // "PK" is the zip signature that an xlsx file starts with.
      if (format == u"xlsx") QVERIFY(bytes.startsWith("PK"));
    } else if (outcome == u"failed") {
      DialogFrame* alert = f.waitForDialog(QStringLiteral("alert"));
      QVERIFY(alert);
      QCOMPARE(QueryScreenFixture::dialogText(alert, "dialogTitle"), QStringLiteral("Export failed"));
      QVERIFY(!QueryScreenFixture::dialogText(alert, "alertText").isEmpty());
    } else {
      // Drains queued events and pool work first, so an alert posted late would already be
      // showing.
      drainQueuedAndPool();
      QVERIFY(!DialogFrame::topDialog(f.screen.get()));
    }
  }

  // The bytes are made off the UI thread. With the pool held, the export
  // cannot finish on its own: the button shows busy, the editor still takes
  // typing, and keys typed into the grid (a file name typed too early) do
  // not reach it and are answered once with a snack bar. Once the pool is
  // let go, the save dialog opens and the file is written; the grid takes
  // keys again.
  void exportLeavesTheWindowAnswering_data() {
    QTest::addColumn<QString>("format");
    QTest::newRow("csv") << "csv";
    QTest::newRow("xlsx") << "xlsx";
  }
  // Uses the CSV and xlsx paths, whose bytes are built off the UI thread.
  void exportLeavesTheWindowAnswering() {
    QFETCH(QString, format);
    QueryScreenFixture f;
    f.answerAccounts(false);
    f.show();
    run(f, kAccountSoql);
    const QString path = f.dir.filePath(QStringLiteral("out.") + format);
    f.dialogs->savePath = path;
    QWidget* body = f.find<ResizableResultsGrid>("queryResultsGrid")->body();
    KeyCount keys;
    body->installEventFilter(&keys);
    ExportMenu* button = f.find<ExportMenu>("exportMenu");
    {
      // While `hold` lives, pool work cannot run, so the export stays busy until the block ends.
      PoolHold hold;
      button->choose(format);
      QVERIFY(button->isBusy());
      QVERIFY(!button->isEnabled());
      QVERIFY(button->findChild<QWidget*>(QStringLiteral("toolbarIconSpinner")));
      // Two characters (" x") typed during the export must both land in the editor.
      const qsizetype typedBefore = editor(f)->toPlainText().size();
      QTest::keyClicks(editor(f), QStringLiteral(" x"));
      QCOMPARE(editor(f)->toPlainText().size(), typedBefore + 2);
      QTest::keyClicks(body, QStringLiteral("accounts"));
      QTest::keyClick(body, Qt::Key_PageDown);
      // Eight letters and a PageDown are sent to the grid body, and none reaches its filter.
      QCOMPARE(keys.presses, 0);
      SnackBarHost* snack = SnackBarHost::of(f.screen.get(), false);
      QVERIFY(snack);
      // The nine key presses give the snack text once, not once per key.
      QCOMPARE(snack->history().count(QStringLiteral("Preparing the export: the save dialog opens when it is ready.")),
               1);
      // The save dialog opens only after the bytes are ready, so no name was suggested and no file
      // exists yet.
      QVERIFY(f.dialogs->lastSuggestedName.isEmpty());
      QVERIFY(!QFile::exists(path));
    }
    // The hold has ended, so the pool finishes the bytes and the dialog and write follow.
    QVERIFY(spinUntil([&] { return !button->isBusy(); }));
    QCOMPARE(f.dialogs->lastSuggestedName, QStringLiteral("soql_results.") + format);
    QVERIFY(QFile::exists(path));
    QVERIFY(button->isEnabled());
    QVERIFY(!button->findChild<QWidget*>(QStringLiteral("toolbarIconSpinner")));
    QTest::keyClick(body, Qt::Key_PageDown);
    // The grid takes keys again: one PageDown is counted once.
    QCOMPARE(keys.presses, 1);
  }

  // ---- row height ---------------------------------------------------------

  void rowHeight_data() {
    // Below -1000 means no preference is written; otherwise the value is stored before the tab
    // starts.
    QTest::addColumn<double>("stored");  // < -1000: nothing stored
    QTest::addColumn<double>("expected");
    QTest::addColumn<QString>("highlighted");
    QTest::newRow("nothing stored") << -9999.0 << 36.0 << "Row height: Default";
    QTest::newRow("preset") << 44.0 << 44.0 << "Row height: Comfortable";
    // 40 is used as stored, but no preset matches it, so no menu entry is checked.
    QTest::newRow("not a preset") << 40.0 << 40.0 << "";
    // Zero, negative and very large stored values are not used: the tab falls back to 36 and
    // checks Default.
    QTest::newRow("zero ignored") << 0.0 << 36.0 << "Row height: Default";
    QTest::newRow("negative ignored") << -5.0 << 36.0 << "Row height: Default";
    QTest::newRow("huge ignored") << 1e9 << 36.0 << "Row height: Default";
  }
  void rowHeight() {
    QFETCH(double, stored);
    QFETCH(double, expected);
    QFETCH(QString, highlighted);
    // The stored height goes to the fixture, which writes it into prefs before start().
    QueryScreenFixture f(true, stored < -1000 ? std::nullopt : std::optional(stored));
    f.show();
    QCOMPARE(f.screen->rowHeight(), expected);
    QStringList checked;
    QAction* large = nullptr;
    for (QAction* a : f.find<RowHeightMenuButton>("rowHeightButton")->presetMenu()->actions()) {
      if (a->isChecked()) checked << a->text();
      // Takes the 56 preset, the one the test then chooses.
      if (a->data().toDouble() == 56) large = a;
    }
    QCOMPARE(checked, highlighted.isEmpty() ? QStringList{} : QStringList{highlighted});
    QVERIFY(large);
    large->trigger();
    QCOMPARE(f.screen->rowHeight(), 56.0);
    // Choosing a preset applies it at once and stores it under the same key that is read at start.
    QCOMPARE(f.prefs->getDouble(QString::fromLatin1(QueryScreen::kRowHeightKey)), std::optional(56.0));
  }

  // ---- editor and toolbar -------------------------------------------------

  void withoutConnectionOnlyEditingWorks() {
    // Without connections only editing is possible: every control that needs a connection or a
    // saved query is disabled.
    QueryScreenFixture f(false);
    f.show();
    QCOMPARE(f.find<QLabel>("queryStatusLine")->text(),
             QStringLiteral("No active connection selected. Add one in Connections."));
    for (const char* name : {"runButton", "explainCheckBox", "toolingCheckBox", "exportMenu", "copyButton", "saveButton",
                             "saveAsButton", "loadButton"}) {
      QWidget* w = f.find<QWidget>(name);
      QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
    }
    // Paste and the row height need no connection and stay enabled.
    QVERIFY(f.find<QToolButton>("pasteButton")->isEnabled());
    QVERIFY(f.find<RowHeightMenuButton>("rowHeightButton")->isEnabled());
    QVERIFY(!f.find<QToolButton>("loadMoreButton")->isVisible());
  }

  // The button states must follow each keystroke directly, without a rebuild of the tab.
  void textButtonsFollowTypingAtOnce() {
    QueryScreenFixture f;
    f.show();
    const QueuedRebuild* rebuilder = f.find<QueuedRebuild>("queryRebuild");
    // The rebuild count before typing; it must still be the same after all typing below.
    const int rebuilds = rebuilder->rebuildCount();
    editor(f)->setFocus();
    QTest::keyClicks(editor(f), QStringLiteral("S"));
    // Taken on the keystroke itself, with no rebuild of the tab in between.
    for (const char* name : {"copyButton", "cutButton", "formatButton", "unformatButton", "saveAsButton"}) {
      QToolButton* b = f.find<QToolButton>(name);
      QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
    }
    // The controller's SOQL follows each key press.
    QCOMPARE(f.query().soql(), QStringLiteral("S"));
    // After Backspace and three spaces, the text holds only whitespace, and Copy and Save as go
    // off as they do for empty text.
    QTest::keyClick(editor(f), Qt::Key_Backspace);
    QTest::keyClicks(editor(f), QStringLiteral("   "));
    QVERIFY(!f.find<QToolButton>("copyButton")->isEnabled());
    QVERIFY(!f.find<QToolButton>("saveAsButton")->isEnabled());
    QCOMPARE(rebuilder->rebuildCount(), rebuilds);
    QVERIFY(!f.find<QToolButton>("saveButton")->isEnabled());  // nothing loaded
  }

  void clipboardActions_data() {
    // A `selStart` of -1 skips focusing and selecting, so the caret was never placed.
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("selStart");  // -1: the user never placed the caret
    QTest::addColumn<int>("selEnd");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<QString>("expectedClipboard");
    QTest::addColumn<int>("expectedCaret");
    const QString text = QStringLiteral("SELECT Id FROM A");
    // A bare caret copies the whole text and leaves the caret where it was.
    QTest::newRow("copy caret copies all") << "copy" << 3 << 3 << text << text << 3;
    QTest::newRow("copy selection") << "copy" << 0 << 6 << text << "SELECT" << 6;
    // A bare caret cuts the whole text, leaving an empty editor with the caret at 0.
    QTest::newRow("cut caret cuts all") << "cut" << 5 << 5 << "" << text << 0;
    QTest::newRow("cut selection") << "cut" << 7 << 9 << "SELECT  FROM A" << "Id" << 7;
    // The 16-character text gets "X" appended, so the caret ends at 17.
    QTest::newRow("paste never placed appends") << "paste" << -1 << -1 << text + "X" << "X" << 17;
    // Pasting at 6 inserts "X" there and moves the caret one on, to 7.
    QTest::newRow("paste at caret") << "paste" << 6 << 6 << "SELECTX Id FROM A" << "X" << 7;
    // The selection 0–6 ("SELECT") is replaced by "X", leaving the caret at 1.
    QTest::newRow("paste over selection") << "paste" << 0 << 6 << "X Id FROM A" << "X" << 1;
  }
  void clipboardActions() {
    QFETCH(QString, action);
    QFETCH(int, selStart);
    QFETCH(int, selEnd);
    QFETCH(QString, expectedText);
    QFETCH(QString, expectedClipboard);
    QFETCH(int, expectedCaret);
    QueryScreenFixture f;
    f.show();
    setText(f, QStringLiteral("SELECT Id FROM A"));
    // The clipboard is set to "X" first, so copy and cut must overwrite it and paste inserts it.
    QApplication::clipboard()->setText(QStringLiteral("X"));
    if (selStart >= 0) {
      editor(f)->setFocus();
      select(*editor(f), selStart, selEnd);
    }
    click(f.clipboardButton(action));
    QCOMPARE(editor(f)->toPlainText(), expectedText);
    QCOMPARE(f.query().soql(), expectedText);
    QCOMPARE(QApplication::clipboard()->text(), expectedClipboard);
    QCOMPARE(editor(f)->textCursor().position(), expectedCaret);
    // Only copy may leave a selection in place.
    QVERIFY(!editor(f)->textCursor().hasSelection() || action == u"copy");
  }

  // The quoted 'x  y' keeps its two spaces through both steps, since the expected text comes from
  // the same formatter functions.
  void formatAndUnformatReplaceTheText() {
    QueryScreenFixture f;
    f.show();
    const QString text = QStringLiteral("select id, name from account where a = 'x  y' and b = 1");
    setText(f, text);
    f.settle();
    click(f.find<QToolButton>("formatButton"));
    QCOMPARE(editor(f)->toPlainText(), prettifySoql(text));
    QCOMPARE(f.query().soql(), prettifySoql(text));
    // Formatting spreads the query over more lines, so the editor must be taller than three lines
    // of text.
    QVERIFY(editor(f)->height() > editor(f)->fontMetrics().lineSpacing() * 3);  // grew with the lines
    click(f.find<QToolButton>("unformatButton"));
    QCOMPARE(editor(f)->toPlainText(), compactSoql(prettifySoql(text)));
    QCOMPARE(f.query().soql(), editor(f)->toPlainText());
  }

  // The editor grows by one line height per extra line, up to six lines.
  void editorGrowsFromOneToSixLines() {
    QueryScreenFixture f;
    f.show();
    const int line = editor(f)->fontMetrics().lineSpacing();
    setText(f, QStringLiteral("SELECT Id"));
    f.settle();
    const int one = editor(f)->height();
    // One line of text keeps the editor below two line heights.
    QVERIFY(one < 2 * line);
    setText(f, QStringLiteral("a\nb\nc"));
    f.settle();
    // Three lines add two line heights to the one-line height.
    QCOMPARE(editor(f)->height(), one + 2 * line);
    setText(f, QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9"));
    f.settle();
    // Nine lines are capped at six, so only five extra line heights are added.
    QCOMPARE(editor(f)->height(), one + 5 * line);
  }

  // ---- saved queries ------------------------------------------------------

  void saveAsSaveAndLoad() {
    // Before anything is saved, Save has no loaded query and Load has nothing to list.
    QueryScreenFixture f;
    f.show();
    setText(f, QStringLiteral("SELECT Id FROM Account"));
    f.settle();
    QVERIFY(!f.find<QToolButton>("saveButton")->isEnabled());
    QVERIFY(!f.find<QToolButton>("loadButton")->isEnabled());

    click(f.find<QToolButton>("saveAsButton"));
    DialogFrame* saveAs = f.waitForDialog(QStringLiteral("savedItemSaveAsDialog"));
    QVERIFY(saveAs);
    // The name "  Mine " is stored trimmed, as "Mine".
    saveAs->findChild<QLineEdit*>(QStringLiteral("savedItemNameField"))->setText(QStringLiteral("  Mine "));
    QTest::mouseClick(saveAs->findChild<QPushButton*>(QStringLiteral("savedItemSave")), Qt::LeftButton);
    // The save ends when the screen reports a loaded query id.
    QVERIFY(spinUntil([&] { return f.screen->loadedQueryId().has_value(); }));
    f.settle();
    QCOMPARE(f.saved().queries().size(), 1);
    const SavedSoqlQuery mine = f.saved().queries().front();
    QCOMPARE(mine.name, QStringLiteral("Mine"));
    QCOMPARE(mine.connectionId, std::optional(QStringLiteral("A")));  // the active connection
    QCOMPARE(*f.screen->loadedQueryId(), mine.id);
    QVERIFY(f.find<QToolButton>("saveButton")->isEnabled());
    QVERIFY(f.find<QToolButton>("loadButton")->isEnabled());

    // Save overwrites the loaded query's text only.
    setText(f, QStringLiteral("SELECT Name FROM Account"));
    // Save writes the new text into the loaded entry; the name stays and no second entry is made.
    click(f.find<QToolButton>("saveButton"));
    QVERIFY(spinUntil([&] { return f.saved().queries().front().text == QStringLiteral("SELECT Name FROM Account"); }));
    QCOMPARE(f.saved().queries().size(), 1);
    QCOMPARE(f.saved().queries().front().name, QStringLiteral("Mine"));

    // Load another one through the dialog.
    const SavedSoqlQuery other = await(f.saved().saveNew(QStringLiteral("Other"), QStringLiteral("SELECT 1"), std::nullopt));
    f.settle();
    click(f.find<QToolButton>("loadButton"));
    DialogFrame* load = f.waitForDialog(QStringLiteral("savedItemsLoadDialog"));
    QVERIFY(load);
    SavedItemTile* tile = nullptr;
    // The tile is found by id, since tile order is not relied on.
    for (auto* t : load->findChildren<SavedItemTile*>())
      if (t->item().id == other.id) tile = t;
    QVERIFY(tile);
    // Emitting picked acts as the user choosing the tile.
    Q_EMIT tile->picked();
    QVERIFY(spinUntil([&] { return f.screen->loadedQueryId() == std::optional(other.id); }));
    QVERIFY(spinUntil([&] { return editor(f)->toPlainText() == QStringLiteral("SELECT 1"); }));
    QCOMPARE(f.query().soql(), QStringLiteral("SELECT 1"));
    // Loading a query saved with no connection leaves the active connection at A.
    QCOMPARE(f.connections().activeId(), std::optional(QStringLiteral("A")));
    f.settle();
    QVERIFY(f.find<QToolButton>("saveButton")->isEnabled());

    // Once the loaded query is gone, Save is off although there is text.
    await(f.saved().deleteItem(other.id));
    f.settle();
    QVERIFY(!f.find<QToolButton>("saveButton")->isEnabled());
    QVERIFY(f.find<QToolButton>("saveAsButton")->isEnabled());
  }

  // ---- layout -------------------------------------------------------------

  void narrowWindowFoldsTheControls() {
    // At 560 wide the tab is narrow; the controls start expanded and the Edit button is hidden.
    QueryScreenFixture f;
    f.answerAccounts(false);
    f.show({560, 900});
    QVERIFY(f.screen->isNarrow());
    QVERIFY(f.screen->controlsExpanded());
    auto* block = f.find<QWidget>("queryControlsBlock");
    auto* edit = f.find<QPushButton>("editButton");
    QVERIFY(!edit->isVisible());
    run(f, kAccountSoql);
    f.settle();
    // A run with rows folds them.
    QVERIFY(!f.screen->controlsExpanded());
    QVERIFY(!block->isVisible());
    QVERIFY(edit->isVisible());

    click(edit);
    f.settle();
    QVERIFY(block->isVisible());
    QVERIFY(!edit->isVisible());

    // Deleting one of the records folds them again.
    f.org.routePrefix("DELETE", QStringLiteral("/"), [](const RecordedRequest&) { return FakeResponse::empty(204); });
    actions(f).onDeleteRecord(f.query().rows().front());
    DialogFrame* confirm = f.waitForDialog(QStringLiteral("confirm"));
    QVERIFY(confirm);
    QTest::mouseClick(confirm->findChild<QPushButton*>(QStringLiteral("confirmAccept")), Qt::LeftButton);
    // One row remains after the delete, and the controls fold again.
    QVERIFY(spinUntil([&] { return f.query().rows().size() == 1; }));
    f.settle();
    QVERIFY(!f.screen->controlsExpanded());
    click(edit);
    f.settle();
    QVERIFY(block->isVisible());

    // Hide folds the controls by hand, as a run does.
    auto* hide = f.screen->findChild<QPushButton*>(QStringLiteral("hideControlsButton"));
    click(hide);
    f.settle();
    QVERIFY(!block->isVisible());

    // A wide window always shows them.
    f.widenShowsControls({1280, 900}, block, edit, hide);
  }

  // `narrow` is the screen's narrow mode, `capped` means the controls are limited to their share
  // of the height, and `tight` means the smaller margins.
  void layoutAtWindowSizes_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("narrow");
    QTest::addColumn<bool>("capped");
    QTest::addColumn<bool>("tight");
    QTest::newRow("1280x800") << QSize(1280, 800) << false << false << false;
    QTest::newRow("560x900") << QSize(560, 900) << true << false << false;
    QTest::newRow("1000x500") << QSize(1000, 500) << false << true << false;
    QTest::newRow("700x600") << QSize(700, 600) << false << false << false;
    QTest::newRow("900x400") << QSize(900, 400) << false << true << true;
  }
  // A four-line query plus a run fills both the controls and the results before the geometry is
  // measured.
  void layoutAtWindowSizes() {
    QFETCH(QSize, size);
    QFETCH(bool, narrow);
    QFETCH(bool, capped);
    QFETCH(bool, tight);
    QueryScreenFixture f;
    f.answerAccounts(false);
    f.show(size);
    setText(f, QStringLiteral("SELECT Id, Name\nFROM Account\nWHERE Name != null\nORDER BY Name"));
    run(f, kAccountSoql);
    if (narrow) {
      // Unfold to see the controls themselves.
      click(f.find<QPushButton>("editButton"));
      f.settle();
    }
    QCOMPARE(f.screen->isNarrow(), narrow);

    auto* scroll = f.find<QScrollArea>("queryControlsScroll");
    const QRect controls = scroll->geometry();
    const QRect results = f.find<QStackedWidget>("queryResults")->geometry();
    // Margins: 16 at the sides and 16 at the top and bottom, or 12 and 8 when tight; the gap
    // between controls and results is 8, or 4 when tight.
    const int side = tight ? 12 : 16;
    const int vertical = tight ? 8 : 16;
    QCOMPARE(controls.left(), side);
    QCOMPARE(controls.top(), vertical);
    // QRect's right() and bottom() are inclusive, hence width - 1 - right(); at 1280×800, right()
    // is 1263 and bottom() 783.
    QCOMPARE(size.width() - 1 - controls.right(), side);
    QCOMPARE(results.top() - controls.bottom() - 1, tight ? 4 : 8);
    QCOMPARE(size.height() - 1 - results.bottom(), vertical);
    QVERIFY(results.height() > 0);
    // The height the controls' layout asks for at their actual width.
    const int wanted = f.find<QWidget>("queryControls")->layout()->totalHeightForWidth(controls.width());
    // The height left after the margins, the gap and the results' minimum height; cramped controls
    // may use no more than this.
    const int room = size.height() - 2 * vertical - (tight ? 4 : 8) - QueryScreen::kMinResultsHeight;
    // Three cases: cramped but not capped, so the controls take exactly the room and scroll;
    // capped at their share of the window, with the rest scrolling; or given their wanted height
    // with no scrolling.
    if (!capped && wanted > room) {
      // Cramped: the controls scroll rather than push the results out.
      QCOMPARE(controls.height(), room);
      QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
    } else if (capped) {
      QVERIFY(controls.height() <= int(size.height() * QueryScreen::kControlsShare));
      QVERIFY(wanted > controls.height());  // the rest scrolls
      QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
    } else {
      // One pixel of slack for rounding between the layout's wanted height and the given height.
      QVERIFY(qAbs(controls.height() - wanted) <= 1);
      QCOMPARE(scroll->verticalScrollBar()->maximum(), 0);
    }
    // The toolbar never runs past the tab's width: it wraps.
    const QWidget* toolbar = f.find<QWidget>("queryToolbar");
    // The toolbar's right edge, mapped into the tab, must stay within the right margin.
    QVERIFY(toolbar->mapTo(f.screen.get(), QPoint(toolbar->width(), 0)).x() <= size.width() - side);
    for (const char* name : {"runButton", "loadButton", "exportMenu"}) {
      QToolButton* b = f.find<QToolButton>(name);
      QVERIFY(b->mapTo(f.screen.get(), QPoint(b->width(), 0)).x() <= size.width() - side);
    }

    // A screenshot for each window size, named by its width and height.
    QVERIFY(f.screen->grab().save(QueryScreenFixture::screenshotPath(
        QStringLiteral("query_screen_%1x%2").arg(size.width()).arg(size.height()))));
  }
};

TAVREL_TEST_MAIN(QueryScreenTests)
#include "query_screen_tests.moc"
