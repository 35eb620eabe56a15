/*
 * Tests drive the Search tab end to end against the fake org: running a search, sign-in states,
 * editor buttons and formatting, editor height, row height, export, record delete and open,
 * amounts, the raw JSON dialog and layout. Each test builds a SoslScreenFixture, usually lets the
 * fake org answer kFindAcme through answerAcme, and shows the tab. It then calls run(), which
 * types the text, presses Run and waits until SoslController is no longer running. Checks read the
 * results grid's params, the controller's rows and raw JSON, the org's recorded requests, and the
 * fixture's fake save dialog and launcher.
 */
#include "sosl_screen_fixture.h"

#include "grid_view/results_grid.h"
#include "json_view/json_tree_viewer.h"
#include "json_view/raw_json_dialog.h"
#include "results_view/record_deletion.h"
#include "sosl/sosl_formatter.h"
#include "support/editor_text.h"
#include "widgets/queued_rebuild.h"
#include "widgets/theme.h"
#include "support/test_main.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTest>
#include <QToolButton>
#include <algorithm>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// The alert text when a row's record is opened or deleted after the active connection has switched
// away from the one that ran the search.
const QString kSearchOtherConnection =
    QStringLiteral("These results came from another connection. Run the search again on the active connection.");

// The sheet names of a workbook, read by a reader that shares no code with the writer.
QStringList sheetNames(const QString& path) {
  // The sheet names come from a separate Python script, so the xlsx check does not depend on the
  // app's own writer. The script prints JSON with a "sheets" array of objects that carry "name".
  QProcess python;
  python.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral(TAVREL_TEST_SOURCE_DIR "/../results/read_xlsx.py"), path});
  // If the script does not finish within 20 seconds, an empty list is returned, so the comparison
  // fails instead of hanging.
  if (!python.waitForFinished(20000)) return {};
  QStringList names;
  // Output that is not JSON gives a null document and an empty object, so the loop runs zero times
  // and the list stays empty.
  for (const auto& sheet : QJsonDocument::fromJson(python.readAllStandardOutput()).object()["sheets"].toArray())
    names << sheet.toObject()["name"].toString();
  return names;
}

}  // namespace

// Qt Test object whose private slots are the tests. Slots ending in _data supply rows to the slot
// of the same name.
class SoslScreenTests : public QObject {
  Q_OBJECT

  static QPlainTextEdit* editor(SoslScreenFixture& f) { return f.find<QPlainTextEdit>("soslEditor"); }
  static ResizableResultsGrid* resultsGrid(SoslScreenFixture& f) {
    return f.find<ResizableResultsGrid>("soslResultsGrid");
  }
  static void setText(SoslScreenFixture& f, const QString& text) { replaceText(*editor(f), text); }
  static void click(QAbstractButton* button) {
    QVERIFY(button->isVisible());
    QVERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
  }
  // Settles after typing so Run is enabled for the new text before the click helper checks it.
  // Settles again after the run so the grid has its new params before the test reads them.
  static void run(SoslScreenFixture& f, const QString& sosl) {
    setText(f, sosl);
    f.settle();
    click(f.find<QToolButton>("runButton"));
    QVERIFY(spinUntil([&] { return f.search().status() != SoslStatus::running; }));
    f.settle();
  }

 private Q_SLOTS:
  void initTestCase() { theme::apply(*qApp); }

  // ---- running ------------------------------------------------------------

  void runShowsTheRowsOrTheError_data() {
    QTest::addColumn<int>("status");  // of the org's answer; 200: the records
    QTest::addColumn<QString>("error");
    // A 200 answer yields the two records with no error. A 401 answer must surface as the session
    // error text below.
    QTest::newRow("records") << 200 << QString();
    QTest::newRow("expired session")
        << 401 << QStringLiteral("Bad state: Your Salesforce session has expired or is invalid. Please log in again.");
  }
  void runShowsTheRowsOrTheError() {
    QFETCH(int, status);
    QFETCH(QString, error);
    SoslScreenFixture f;
    if (status == 200) {
      f.answerAcme();
    } else {
      // The 401 body is an array of message/errorCode objects.
      f.fake.setSearch(kFindAcme, FakeResponse::json(Json::array({{{"message", "Session expired or invalid"},
                                                                   {"errorCode", "INVALID_SESSION_ID"}}}),
                                                     status));
    }
    f.show();
    // Raw JSON and export stay off until a run has produced results.
    QVERIFY(!f.find<QToolButton>("rawJsonButton")->isEnabled());
    QVERIFY(!f.find<ExportMenu>("exportMenu")->isEnabled());
    run(f, kFindAcme);
    // Exactly one search is sent, with the editor text unchanged.
    QCOMPARE(f.fake.sentSearches(), QStringList{kFindAcme});
    ResizableResultsGrid* grid = resultsGrid(f);
    if (error.isEmpty()) {
      // SObjectType and Id come first, then the Account's Name before the Contact's Email.
      QCOMPARE(grid->params().columns, (QStringList{"SObjectType", "Id", "Name", "Email"}));
      QCOMPARE(int(grid->params().rows.size()), 2);
      QCOMPARE(grid->params().totalSize, qint64(2));
      // For this tab, the grid does not auto-fit columns on new results, does not draw booleans as
      // icons, and does not link Ids inline.
      QVERIFY(!grid->params().autoFitOnNewResults);
      QVERIFY(!grid->params().booleanIcons);
      QVERIFY(!grid->params().inlineIdLinks);
      QVERIFY(!f.find<QWidget>("soslErrorRow")->isVisible());
      QVERIFY(f.find<QToolButton>("rawJsonButton")->isEnabled());
      QVERIFY(f.find<ExportMenu>("exportMenu")->isEnabled());
    } else {
      QVERIFY(f.find<QWidget>("soslErrorRow")->isVisible());
      auto* errorLabel = f.find<QLabel>("soslError");
      QCOMPARE(errorLabel->text(), error);
      // The error label uses the tab's ordinary font, not a separate one.
      QCOMPARE(errorLabel->font().family(), f.screen->font().family());  // the ordinary font
      QVERIFY(grid->params().rows.empty());
      QVERIFY(!f.find<QToolButton>("rawJsonButton")->isEnabled());
    }
  }

  void withoutSignInRunIsOffAndTheStatusLineSays_data() {
    QTest::addColumn<bool>("connections");
    QTest::addColumn<QString>("statusLine");
    // No connections at all gives one status line. A saved but signed-out connection A gives the
    // other.
    QTest::newRow("no connection") << false << QStringLiteral("No active connection selected. Add one in Connections.");
    QTest::newRow("signed out") << true
                                << QStringLiteral("Not connected. Log in for this connection in Connections.");
  }
  void withoutSignInRunIsOffAndTheStatusLineSays() {
    QFETCH(bool, connections);
    QFETCH(QString, statusLine);
    SoslScreenFixture f(connections);
    // Logging A out leaves the active connection without a session.
    if (connections) await(f.auth().logoutForConnectionId(QStringLiteral("A")));
    f.show();
    QCOMPARE(f.find<QLabel>("soslStatusLine")->text(), statusLine);
    QVERIFY(!f.find<QToolButton>("runButton")->isEnabled());
    QVERIFY(!f.find<ExportMenu>("exportMenu")->isEnabled());
    // Paste and row height stay usable without sign-in; only Run and export are off.
    QVERIFY(f.find<QToolButton>("pasteButton")->isEnabled());
    QVERIFY(f.find<RowHeightMenuButton>("rowHeightButton")->isEnabled());
  }

  // ---- editor -------------------------------------------------------------

  void textButtonsFollowTypingAtOnce() {
    SoslScreenFixture f;
    f.show();
    QList<QToolButton*> textButtons;
    // These five buttons depend on the editor holding text that is not blank.
    for (const char* name : {"copyButton", "cutButton", "formatButton", "unformatButton", "saveAsButton"})
      textButtons << f.find<QToolButton>(name);
    for (QToolButton* b : textButtons) QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
    const QueuedRebuild* rebuilder = f.find<QueuedRebuild>("soslRebuild");
    const int rebuilds = rebuilder->rebuildCount();
    editor(f)->setFocus();
    // Two spaces are blank, so every button stays off.
    QTest::keyClicks(editor(f), QStringLiteral("  "));
    for (QToolButton* b : textButtons) QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
    QTest::keyClicks(editor(f), QStringLiteral("F"));
    // Taken on the keystroke itself, with no rebuild of the tab in between.
    for (QToolButton* b : textButtons) QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
    QCOMPARE(f.search().sosl(), QStringLiteral("  F"));
    QTest::keyClick(editor(f), Qt::Key_Backspace);
    for (QToolButton* b : textButtons) QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
    QCOMPARE(f.search().sosl(), QStringLiteral("  "));
    QCOMPARE(rebuilder->rebuildCount(), rebuilds);
    // Save depends on a loaded search, not on the text.
    QVERIFY(!f.find<QToolButton>("saveButton")->isEnabled());  // nothing loaded
    QVERIFY(f.find<QToolButton>("pasteButton")->isEnabled());
  }

  void formatAndUnformatKeepUndo() {
    SoslScreenFixture f;
    f.show();
    // The input is lower case with a double space, so formatting has something to change.
    const QString text = QStringLiteral("find {acme}  in all fields returning account(id, name), contact(id) limit 5");
    setText(f, text);
    f.settle();
    click(f.find<QToolButton>("formatButton"));
    const QString pretty = prettifySosl(text);
    QCOMPARE(editor(f)->toPlainText(), pretty);
    // Keywords are upper-cased, the term inside braces keeps its case, and RETURNING starts a new
    // line.
    QVERIFY(pretty.startsWith(QStringLiteral("FIND {acme} IN ALL FIELDS\nRETURNING")));
    QCOMPARE(f.search().sosl(), pretty);
    // After either replacement, the cursor sits at the end of the new text.
    QCOMPARE(editor(f)->textCursor().position(), int(pretty.size()));
    click(f.find<QToolButton>("unformatButton"));
    QCOMPARE(editor(f)->toPlainText(), compactSosl(pretty));
    QCOMPARE(f.search().sosl(), compactSosl(pretty));
    QCOMPARE(editor(f)->textCursor().position(), int(compactSosl(pretty).size()));
    // Both replacements are undo steps.
    editor(f)->undo();
    QCOMPARE(editor(f)->toPlainText(), pretty);
    editor(f)->undo();
    QCOMPARE(editor(f)->toPlainText(), text);
    QCOMPARE(f.search().sosl(), text);
  }

  // The editor grows with the rows the text wraps into, measured as laid out:
  // a row drawn partly in a Japanese fallback font is taller than the
  // editor font's spacing. Up to six rows all show; beyond, it scrolls.
  // %1 stands for Japanese half a row wide, %2 for Latin a row wide.
  void editorShowsEveryWrappedRowUpToSix_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("rows");
    const QString six = QStringLiteral(
        "FIND {%1%1%1} IN ALL FIELDS\nRETURNING Account(Id, Name WHERE Name = '%1'),\n"
        "Contact(Id, Name WHERE Name = '%1')\nWITH SNIPPET\nLIMIT 20");
    // Expected counts of wrapped rows. %1 fills half a row with Japanese and %2 a full row with
    // Latin.
    QTest::newRow("Japanese beside Latin, wrapped") << QStringLiteral("FIND {%1} IN ALL FIELDS RETURNING %2") << 2;
    QTest::newRow("Japanese on both rows") << QStringLiteral("FIND {%1%1%1} IN ALL FIELDS") << 2;
    QTest::newRow("six rows") << six << 6;
    QTest::newRow("nine rows, six shown") << six + QStringLiteral("\n%1\n%1\n%1") << 9;
  }
  void editorShowsEveryWrappedRowUpToSix() {
    QFETCH(QString, text);
    QFETCH(int, rows);
    SoslScreenFixture f;
    f.show();
    QPlainTextEdit* e = editor(f);
    // Appends the unit until its width reaches rowWidths times the viewport width. For example,
    // 0.5 stops at the first fill at least half a row wide, so the result can slightly overshoot.
    const auto filling = [&](const QString& unit, double rowWidths) {
      const QFontMetricsF metrics(e->font());
      QString fill;
      while (metrics.horizontalAdvance(fill) < rowWidths * e->viewport()->width()) fill += unit;
      return fill;
    };
    const QString japanese = filling(QStringLiteral("株式会社テスト商事"), 0.5);
    const QString latin = filling(QStringLiteral("Contact(Id, Name), "), 1.0);
    text.replace(QStringLiteral("%1"), japanese).replace(QStringLiteral("%2"), latin);
    // The text goes in through the clipboard and Paste, the same path a user would take.
    QApplication::clipboard()->setText(text);
    click(f.find<QToolButton>("pasteButton"));
    f.settle();
    // A text wrapping to more than kEditorMaxLines rows must scroll. For example, 9 rows gives
    // true and 6 gives false.
    const bool scrolls = rows > SoslScreen::kEditorMaxLines;
    QScrollBar* bar = e->verticalScrollBar();
    // Waits until the scroll bar has range exactly when scrolling is expected, because the
    // editor's height settles after layout.
    QVERIFY(spinUntil([&] { return (bar->maximum() > 0) == scrolls; }));

    // Where each row starts, as the document wrapped the text.
    QList<int> rowStarts;
    for (QTextBlock block = e->document()->begin(); block.isValid(); block = block.next()) {
      // The call forces layout of the block, so lineCount and lineAt report the wrapped rows.
      e->document()->documentLayout()->blockBoundingRect(block);
      for (int i = 0; i < block.layout()->lineCount(); ++i)
        rowStarts << block.position() + block.layout()->lineAt(i).textStart();
    }
    QCOMPARE(rowStarts.size(), rows);
    // The first row is taller than the font's line spacing only when a Japanese fallback font
    // draws part of it, as the message explains.
    QVERIFY2(e->document()->begin().layout()->lineAt(0).height() > e->fontMetrics().lineSpacing(),
             "Japanese text stands no taller than Latin text here: no Japanese font is installed "
             "(scripts/setup installs one)");

    // Scrolls to the top so every caret rectangle is measured from the first row.
    bar->setValue(0);
    // Gives the bottom edge, in viewport coordinates, of the caret at the start of a row.
    const auto rowBottom = [&](int row) {
      QTextCursor at(e->document());
      at.setPosition(rowStarts[row]);
      const QRect caret = e->cursorRect(at);
      return caret.y() + caret.height();
    };
    const int viewport = e->viewport()->height();
    // For example, 9 rows shows 6 and 2 rows shows 2.
    const int shown = std::min(rows, int(SoslScreen::kEditorMaxLines));
    QVERIFY2(rowBottom(shown - 1) <= viewport, qPrintable(QStringLiteral("row %1 ends at %2, the editor shows %3")
                                                              .arg(shown).arg(rowBottom(shown - 1)).arg(viewport)));
    // When the text scrolls, row index 6 (the seventh) must end below the box. Otherwise the space
    // under the last row must be less than one line spacing, so the editor is never taller than
    // its text.
    if (scrolls) QVERIFY(rowBottom(shown) > viewport);  // the seventh row is beyond the box
    else QVERIFY(viewport - rowBottom(rows - 1) < e->fontMetrics().lineSpacing());  // and no more than fits
  }

  // ---- row height ---------------------------------------------------------

  void rowHeight_data() {
    // A stored value below -1000 means nothing is written to the store.
    QTest::addColumn<double>("stored");  // < -1000: nothing stored
    QTest::addColumn<double>("expected");
    QTest::addColumn<QString>("marked");
    // The default is 36. A stored 40 is used but marks no preset. -5 and 200.5 fall outside the
    // accepted range and give 36.
    QTest::newRow("nothing stored") << -9999.0 << 36.0 << "Row height: Default";
    QTest::newRow("not a preset") << 40.0 << 40.0 << "";
    QTest::newRow("negative ignored") << -5.0 << 36.0 << "Row height: Default";
    QTest::newRow("too large ignored") << 200.5 << 36.0 << "Row height: Default";
  }
  void rowHeight() {
    QFETCH(double, stored);
    QFETCH(double, expected);
    QFETCH(QString, marked);
    // Converts the sentinel into no stored value.
    SoslScreenFixture f(true, stored < -1000 ? std::nullopt : std::optional(stored));
    f.show();
    QCOMPARE(f.screen->rowHeight(), expected);
    QCOMPARE(resultsGrid(f)->params().rowHeight, expected);
    QStringList checked;
    QAction* large = nullptr;
    for (QAction* a : f.find<RowHeightMenuButton>("rowHeightButton")->presetMenu()->actions()) {
      if (a->isChecked()) checked << a->text();
      // The preset is picked by its value, 56, not by its text.
      if (a->data().toDouble() == 56) large = a;
    }
    QCOMPARE(checked, marked.isEmpty() ? QStringList{} : QStringList{marked});
    QVERIFY(large);
    large->trigger();
    QCOMPARE(f.screen->rowHeight(), 56.0);
    QCOMPARE(resultsGrid(f)->params().rowHeight, 56.0);
    // A new run of the application reads it from the file.
    PreferencesStore reread(f.dir.filePath(QStringLiteral("preferences.json")));
    QCOMPARE(reread.getDouble(QString::fromLatin1(SoslScreen::kRowHeightKey)), std::optional(56.0));
  }

  // ---- export -------------------------------------------------------------

  void exportRows_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("writeFails");
    QTest::addColumn<QString>("suggested");
    // The suggested file name follows the format. The failing case writes a csv into a folder that
    // does not exist.
    QTest::newRow("csv") << "csv" << false << "sosl_results.csv";
    QTest::newRow("xlsx") << "xlsx" << false << "sosl_results.xlsx";
    QTest::newRow("json") << "json" << false << "sosl_results.json";
    QTest::newRow("write fails") << "csv" << true << "sosl_results.csv";
  }
  void exportRows() {
    QFETCH(QString, format);
    QFETCH(bool, writeFails);
    QFETCH(QString, suggested);
    SoslScreenFixture f;
    f.answerAcme();
    f.show();
    run(f, kFindAcme);
    // Sorting the grid changes nothing in the file: Contact first on screen.
    GridEngine& sorting = resultsGrid(f)->engine();
    // Two taps on the header leave SObjectType descending, with Contact first on screen, while the
    // file must keep the stored order.
    sorting.tapHeader(QStringLiteral("SObjectType"));
    sorting.tapHeader(QStringLiteral("SObjectType"));
    QCOMPARE(sorting.sortStateFor(QStringLiteral("SObjectType")), SortState::desc);
    const QString path = writeFails ? f.dir.filePath(QStringLiteral("missing/folder/out"))
                                    : f.dir.filePath(QStringLiteral("out.") + format);
    // The fixture's fake save dialog returns this path and records the suggested name.
    f.dialogs->savePath = path;
    f.find<ExportMenu>("exportMenu")->choose(format);
    // Waits until the export has asked the save dialog, which happens before any write.
    QVERIFY(spinUntil([&] { return !f.dialogs->lastSuggestedName.isEmpty(); }));
    QCOMPARE(f.dialogs->lastSuggestedName, suggested);
    if (writeFails) {
      DialogFrame* alert = f.waitForDialog(QStringLiteral("alert"));
      QVERIFY(alert);
      QCOMPARE(SoslScreenFixture::dialogText(alert, "dialogTitle"), QStringLiteral("Export failed"));
      QVERIFY(!SoslScreenFixture::dialogText(alert, "alertText").isEmpty());
      // A failed write is checked only through its alert.
      return;
    }
    QVERIFY(spinUntil([&] { return QFile::exists(path); }));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    if (format == u"csv") {
      // Every column, empty where a row's object lacks it, in the stored order.
      QCOMPARE(bytes, QByteArray("SObjectType,Id,Name,Email\r\n"
                                 "Account,") + kAccount1.toLatin1() + ",Acme,\r\n" +
                          "Contact," + kContact1.toLatin1() + ",,ann@acme.example");
    } else if (format == u"xlsx") {
      // The workbook holds two sheets, "Sheet1" and "SOSL".
      QCOMPARE(sheetNames(path), (QStringList{"Sheet1", "SOSL"}));
    } else {
      const Json rows = parseJson(bytes);
      QCOMPARE(int(rows.size()), 2);
      // The JSON keeps the stored order, Account first, and carries the object type under
      // "__sfType".
      QVERIFY(rows[0]["Name"] == "Acme");
      QVERIFY(rows[1]["__sfType"] == "Contact");
    }
  }

  // ---- record actions -----------------------------------------------------

  void deleteRecord_data() {
    QTest::addColumn<QString>("record");  // "account", "no id", "no address", "other connection"
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<QString>("alertText");  // empty: the snack bar "Record deleted"
    QTest::newRow("204") << "account" << 204 << true << QString();
    // A 404 with no body gives the text "Delete failed (404)."
    QTest::newRow("404 without body") << "account" << 404 << true << QStringLiteral("Delete failed (404).");
    QTest::newRow("row without Id") << "no id" << 204 << false << QString();
    QTest::newRow("neither record URL nor type")
        << "no address" << 204 << false << QString::fromLatin1(kNoDeleteAddressText);
    // After switching to B, rows searched on A refuse to act.
    QTest::newRow("rows of another connection") << "other connection" << 204 << false << kSearchOtherConnection;
  }
  void deleteRecord() {
    QFETCH(QString, record);
    QFETCH(int, status);
    QFETCH(bool, asks);
    QFETCH(QString, alertText);
    SoslScreenFixture f;
    f.answerAcme();
    const QString path = QStringLiteral("/services/data/v60.0/sobjects/Account/") + kAccount1;
    // The DELETE route for the Account record answers with the row's status and an empty body.
    f.org.route("DELETE", path, [status](const RecordedRequest&) { return FakeResponse::empty(status); });
    f.show();
    run(f, kFindAcme);
    Row row = f.search().rows().front();
    // A row without Id, or without any record address or type, is refused before the confirm
    // dialog. The other-connection case switches the active connection after the search instead.
    if (record == u"no id") row = makeRow({{"Name", "Acme"}, {"__sfType", "Account"}});
    if (record == u"no address") row = makeRow({{"Id", ss(kAccount1)}, {"Name", "Acme"}});
    if (record == u"other connection") f.switchToB();

    // Calls the grid's delete callback directly with the chosen row, the same callback the cell
    // menu uses.
    resultsGrid(f)->params().callbacks.onDeleteRecord(row);
    if (asks) {
      DialogFrame* confirm = f.waitForDialog(QStringLiteral("confirm"));
      QVERIFY(confirm);
      QCOMPARE(SoslScreenFixture::dialogText(confirm, "dialogTitle"), QStringLiteral("Delete record"));
      QCOMPARE(SoslScreenFixture::dialogText(confirm, "confirmText"),
               QStringLiteral("Are you sure you want to delete record ") + kAccount1 + QStringLiteral("?"));
      QTest::mouseClick(confirm->findChild<QPushButton*>(QStringLiteral("confirmAccept")), Qt::LeftButton);
      // Exactly one DELETE goes out, to the record's sobjects path.
      QVERIFY(spinUntil([&] { return f.deletes().size() == 1; }));
      QCOMPARE(f.deletes().front().path, path);
    }
    if (!alertText.isEmpty()) {
      DialogFrame* alert = f.waitForDialog(QStringLiteral("alert"));
      QVERIFY(alert);
      QCOMPARE(SoslScreenFixture::dialogText(alert, "dialogTitle"), QStringLiteral("Delete failed"));
      QCOMPARE(SoslScreenFixture::dialogText(alert, "alertText"), alertText);
    } else if (asks) {
      QVERIFY(spinUntil([&] { return f.lastSnack() == QStringLiteral("Record deleted"); }));
    } else {
      // With no request pending and no dialog open, a refused row neither asks nor alerts.
      QVERIFY(settleRequests(f.services->get<HttpClient>()));
      QVERIFY(!DialogFrame::topDialog(f.screen.get()));
    }
    if (!asks) QVERIFY(f.deletes().isEmpty());
    // The rows stay as the search gave them.
    f.settle();
    // Deleting does not remove the row: the controller and the grid both still hold 2 rows.
    QCOMPARE(int(f.search().rows().size()), 2);
    QCOMPARE(int(resultsGrid(f)->params().rows.size()), 2);
  }

  void amountsNameOnlyTheirOwnCurrency() {
    // The tab has no currency settings: an amount without a code of its own
    // is a plain number, whatever the machine's locale.
    SoslScreenFixture f;
    const Json records = Json::array(
        {SoslScreenFixture::record("Opportunity", kAccount1, {{"Amount", 18010000.0}}),
         SoslScreenFixture::record("Opportunity", kContact1, {{"Amount", 3500000.0}, {"CurrencyIsoCode", "GBP"}})});
    f.fake.setSearch(kFindAcme, FakeResponse::json(FakeSoslOrg::searchRecords(records)));
    f.show();
    run(f, kFindAcme);
    ResizableResultsGrid* grid = resultsGrid(f);
    const int amount = int(grid->params().columns.indexOf("Amount"));
    QVERIFY(amount >= 0);
    const Rows& rows = grid->params().rows;
    // Without its own currency code, an amount shows as a grouped number with two decimals and no
    // symbol.
    QCOMPARE(grid->engine().displayText(rows[0], amount), QStringLiteral("18,010,000.00"));
    // Only the end is checked, so any text before the number and code is allowed.
    QVERIFY(grid->engine().displayText(rows[1], amount).endsWith(QStringLiteral("3,500,000.00 (GBP)")));
  }

  void gridOffersOpenAndDeleteOnly() {
    SoslScreenFixture f;
    f.answerAcme();
    f.show();
    run(f, kFindAcme);
    ResizableResultsGrid* grid = resultsGrid(f);
    const auto menuTexts = [&](int column) {
      // Opens the cell menu at the center of row 0's cell. Row 0 is the Account, since no sort is
      // applied here.
      grid->showCellMenu(0, column, grid->mapToGlobal(grid->cellRect(0, column).center()));
      QStringList texts;
      QMenu* menu = grid->openCellMenu();
      if (!menu) return texts;
      for (QAction* a : menu->actions()) {
        // Triggering "Open in Salesforce" while collecting the texts records one open in the
        // fixture's launcher per call.
        if (a->text() == u"Open in Salesforce") a->trigger();
        if (!a->isSeparator()) texts << a->text();
      }
      menu->close();
      QCoreApplication::processEvents();
      return texts;
    };
    // Column 2 is Name; columns are SObjectType, Id, Name, Email.
    const QStringList nameCell = menuTexts(2);
    QVERIFY2(nameCell.contains(QStringLiteral("Delete record")), qPrintable(nameCell.join(u',')));
    QVERIFY(!nameCell.contains(QStringLiteral("View record")));
    QVERIFY(!nameCell.contains(QStringLiteral("Object fields (Setup)")));
    menuTexts(1);  // the Id cell opens by Id
    // Two opens: the Name cell opens the lightning view path and the Id cell opens "/" plus the
    // Id. Both use the instance's port.
    QCOMPARE(f.launcher->opened.size(), 2);
    QCOMPARE(pathOf(f.launcher->opened[0]), QStringLiteral("/lightning/r/Account/") + kAccount1 + QStringLiteral("/view"));
    QCOMPARE(pathOf(f.launcher->opened[1]), QStringLiteral("/") + kAccount1);
    QCOMPARE(QUrl(f.launcher->opened[0]).port(), QUrl(f.fake.tokens().instanceUrl).port());

    // Rows of another connection open nothing.
    f.switchToB();
    // On B, opening a row searched on A shows the alert, and the launcher count stays at 2.
    resultsGrid(f)->params().callbacks.onOpenRecord(f.search().rows().front());
    DialogFrame* alert = f.waitForDialog(QStringLiteral("alert"));
    QVERIFY(alert);
    QCOMPARE(SoslScreenFixture::dialogText(alert, "alertText"), kSearchOtherConnection);
    QCOMPARE(f.launcher->opened.size(), 2);
  }

  // ---- raw JSON -----------------------------------------------------------

  void rawJsonStepsThroughSortedPathsAndCopies() {
    SoslScreenFixture f;
    Json records = Json::array();
    // Twelve Accounts with two-digit ids 00 to 11 and names "Firm 0" to "Firm 11".
    for (int i = 0; i < 12; ++i)
      records.push_back(SoslScreenFixture::record("Account", QStringLiteral("0010000000000%1AAA").arg(i, 2, 10, QLatin1Char('0')),
                                                  {{"Name", ss(QStringLiteral("Firm %1").arg(i))}}));
    const QString sosl = QStringLiteral("FIND {Firm} RETURNING Account(Id, Name)");
    f.fake.setSearch(sosl, FakeResponse::json(FakeSoslOrg::searchRecords(records)));
    f.show({1280, 800});
    run(f, sosl);
    click(f.find<QToolButton>("rawJsonButton"));
    DialogFrame* dialog = f.waitForDialog(QStringLiteral("rawJsonDialogFrame"));
    QVERIFY(dialog);
    auto* content = dialog->findChild<RawJsonDialogContent*>();
    QVERIFY(content);
    JsonTreeViewer* viewer = content->viewer();
    // Turning off value search limits matches to keys, so each record's "Name" key matches "name"
    // once.
    viewer->setSearchValuesSwitch(false);
    viewer->setSearchText(QStringLiteral("name"));
    // Waits up to 30 seconds for the first match, at record 0.
    QTRY_COMPARE_WITH_TIMEOUT(viewer->currentMatchPath(), QStringLiteral("root.searchRecords[0].Name"), 30000);
    QStringList visited{viewer->currentMatchPath()};
    for (int i = 0; i < 12; ++i) {
      viewer->nextMatch();
      visited << viewer->currentMatchPath();
    }
    QStringList expected;
    // Paths are visited in text order, where "]" sorts after digits. So "[10]" and "[11]" come
    // before "[1]", giving 0, 10, 11, 1 to 9. The twelfth step wraps back to 0.
    for (int i : {0, 10, 11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}) expected << QStringLiteral("root.searchRecords[%1].Name").arg(i);
    QCOMPARE(visited, expected);
    QVERIFY(f.screen->window()->grab().save(SoslScreenFixture::screenshotPath(QStringLiteral("sosl_raw_json"))));

    QApplication::clipboard()->clear();
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("rawJsonCopy")), Qt::LeftButton);
    QVERIFY(spinUntil([&] { return f.lastSnack() == QStringLiteral("Copied raw JSON"); }));
    // The clipboard gets the controller's raw JSON exactly, which is pretty-printed with two-space
    // indentation.
    QCOMPARE(QApplication::clipboard()->text(), *f.search().rawJson());
    QVERIFY(f.search().rawJson()->contains(QStringLiteral("\n  \"searchRecords\": [")));
    // Copying does not close the dialog.
    QCOMPARE(DialogFrame::topDialog(f.screen.get()), dialog);  // still open
  }

  // ---- layout -------------------------------------------------------------

  void narrowWindowHidesTheControls() {
    SoslScreenFixture f;
    f.answerAcme();
    // A 560-pixel width makes the tab narrow.
    f.show({560, 900});
    QVERIFY(f.screen->isNarrow());
    auto* hide = f.screen->findChild<QPushButton*>(QStringLiteral("hideControlsButton"));
    // The hide button appears only once there are rows.
    QVERIFY(!hide->isVisible());  // no rows yet
    run(f, kFindAcme);
    // After a run, the controls stay expanded until the user hides them.
    QVERIFY(f.screen->controlsExpanded());  // a run does not fold them
    click(hide);
    f.settle();
    auto* block = f.find<QWidget>("soslControlsBlock");
    auto* edit = f.find<QPushButton>("editButton");
    QVERIFY(!block->isVisible());
    QVERIFY(edit->isVisible());
    QCOMPARE(edit->text(), QStringLiteral("Edit search"));
    QVERIFY(resultsGrid(f)->isVisible());
    QVERIFY(f.screen->grab().save(SoslScreenFixture::screenshotPath(QStringLiteral("sosl_tab_narrow"))));

    // A wide window always shows them.
    f.screen->resize(1280, 900);
    f.settle();
    QVERIFY(block->isVisible());
    QVERIFY(!edit->isVisible());
  }

  void wideWindowWithRows() {
    SoslScreenFixture f;
    f.answerAcme();
    f.show({1280, 800});
    run(f, kFindAcme);
    const QRect controls = f.find<QScrollArea>("soslControlsScroll")->geometry();
    // The controls start at the 16-pixel left margin, and the grid begins below them.
    QCOMPARE(controls.left(), 16);
    QVERIFY(resultsGrid(f)->geometry().top() > controls.bottom());
    QVERIFY(f.screen->grab().save(SoslScreenFixture::screenshotPath(QStringLiteral("sosl_tab_wide"))));
  }
};

TAVREL_TEST_MAIN(SoslScreenTests)
#include "sosl_screen_tests.moc"
