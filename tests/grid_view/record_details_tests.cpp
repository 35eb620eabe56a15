// The record details dialog as the Query tab opens it: the listed keys and
// values, the copied text, subquery tiles with their grids, and a nested
// dialog from a child row.
#include "record_details_fixtures.h"
#include "grid_view/record_details_dialog.h"
#include "grid_view/results_grid.h"
#include "support/await.h"
#include "widgets/dialog_host.h"
#include "widgets/snack_bar.h"
#include "widgets/theme.h"
#include "support/test_main.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

using namespace tavrel;
using namespace tavrel::detailsfix;

namespace {

// Columns passed to every dialog opened here. Website has no value in account(), so it checks that
// a listed column missing from the record still appears, empty, before the record's own keys.
const QStringList kColumns{"Id", "Name", "Owner.Name", "Website"};

// Spins the event loop until exactly count dialogs are open on window, then returns the last one
// listed, which the nested test treats as the newest. It returns null when that count is never
// reached, so the caller's QVERIFY on the content fails.
DialogFrame* waitForDialogs(QWidget* window, int count) {
  test::spinUntil([&] { return DialogFrame::openDialogs(window).size() == count; });
  const auto open = DialogFrame::openDialogs(window);
  return open.size() == count ? open.back() : nullptr;
}

// Accepts null, so a failed waitForDialogs lands in a single QVERIFY(content) check.
RecordDetailsContent* contentOf(DialogFrame* frame) {
  return frame ? frame->findChild<RecordDetailsContent*>() : nullptr;
}

// Reads a value's text only when its widget is a QTextEdit. A tile or other widget yields "<no
// text>", which matches none of the expected values here, so a comparison against it fails
// visibly.
QString labelText(RecordDetailsContent* content, const QString& key) {
  auto* text = qobject_cast<QTextEdit*>(content->valueWidget(key));
  return text ? text->toPlainText() : QStringLiteral("<no text>");
}

// Sends a left press and release to the deepest child under pos (or the grid itself), with
// coordinates mapped into that child. The release carries no held buttons, as a real release does.
void clickChild(QWidget* grid, QPoint pos) {
  QWidget* target = grid->childAt(pos);
  if (!target) target = grid;
  const QPointF local = target->mapFrom(grid, pos);
  for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent e(type, local, target->mapToGlobal(local), Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
  }
}

}  // namespace

class RecordDetailsTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Applies the theme to the running QApplication once, before any test, so every dialog built
  // below is styled by it.
  void initTestCase() { theme::apply(*qobject_cast<QApplication*>(qApp)); }

  // Columns first (missing ones too), then the record's other keys, never
  // the hidden ones; Copy gives one "key: value" line per key.
  void fieldsValuesAndCopy() {
    QWidget window;
    window.resize(900, 800);
    window.show();
    // The task is held until the Close click below and awaited there, which ends the test with the
    // dialog gone.
    auto task = showRecordDetails(&window, kColumns, account());
    RecordDetailsContent* content = contentOf(waitForDialogs(&window, 1));
    QVERIFY(content);
    QCOMPARE(content->keys(), (QStringList{"Id", "Name", "Owner.Name", "Website", "Phone", "AnnualRevenue",
                                           "IsDeleted", "Contacts", "Cases"}));
    QCOMPARE(labelText(content, "Name"), QStringLiteral("Acme \"East\""));
    // Website is absent from the record and Phone is JSON null; both show as empty text, matching
    // the empty "Website: " and "Phone: " lines of the copy text.
    QCOMPARE(labelText(content, "Website"), QString());
    QCOMPARE(labelText(content, "Phone"), QString());
    QCOMPARE(labelText(content, "AnnualRevenue"), QStringLiteral("1200.5"));
    QCOMPARE(labelText(content, "IsDeleted"), QStringLiteral("false"));
    // Contacts and Cases are subqueries, so they become the two tiles instead of text values.
    QCOMPARE(content->tiles().size(), 2);
    auto* title = content->findChild<QLabel*>(QStringLiteral("dialogTitle"));
    QVERIFY(title);
    QCOMPARE(title->text(), QStringLiteral("Record details"));

    // Clearing first keeps a stale clipboard from making the comparison pass.
    QGuiApplication::clipboard()->clear();
    content->findChild<QPushButton*>(QStringLiteral("recordDetailsCopy"))->click();
    // Subqueries copy as compact JSON with totalSize, done and records in the fixture's order.
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromUtf8(kAccountCopyText));
    SnackBarHost* snack = SnackBarHost::of(&window, false);
    QVERIFY(snack);
    QCOMPARE(snack->currentText(), QStringLiteral("Copied to clipboard"));

    content->findChild<QPushButton*>(QStringLiteral("recordDetailsClose"))->click();
    test::await(std::move(task));
    QVERIFY(!DialogFrame::topDialog(&window));
  }

  void keysWithoutColumns() {
    const Row row = account();
    // With no columns the record's own keys lead, starting with Id, and no hidden "__" key such as
    // __sfType is listed.
    QCOMPARE(recordDetailsKeys({}, *row).front(), QStringLiteral("Id"));
    QVERIFY(!recordDetailsKeys({}, *row).join(',').contains(QStringLiteral("__")));
    // A key named twice in the columns is listed once.
    QCOMPARE(recordDetailsKeys({"Name", "Name"}, *row).count(QStringLiteral("Name")), 1);
    // An empty record with no columns gives an empty string.
    QCOMPARE(recordDetailsCopyText({}, *makeRow(Json::object())), QString());
  }

  // A value wider than the list without a space (compact JSON, a long
  // token) breaks anywhere instead of being cut off.
  void longValuesWrap() {
    // 400 characters without a space: the widget must stay kListWidth wide and grow to at least
    // three lines of its font instead.
    Json flat = {{"Blob", std::string(400, 'x')}};
    // Built without a host window or dialog, so the size checks rely on the content laying itself
    // out when constructed.
    RecordDetailsContent content({}, makeRow(flat));
    QWidget* value = content.valueWidget("Blob");
    QVERIFY(value);
    QCOMPARE(value->width(), RecordDetailsContent::kListWidth);
    QVERIFY2(value->height() >= 3 * value->fontMetrics().height(), qPrintable(QString::number(value->height())));
  }

  // The header reads "fetched / total records" when the subquery returned fewer than its total,
  // and "N records" otherwise, even for 1 and 0.
  void tileTitles_data() {
    QTest::addColumn<int>("fetched");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("title");
    QTest::newRow("3 of 5") << 3 << 5 << QStringLiteral("3 / 5 records");
    QTest::newRow("2 of 2") << 2 << 2 << QStringLiteral("2 records");
    QTest::newRow("1 of 1") << 1 << 1 << QStringLiteral("1 records");
    QTest::newRow("none") << 0 << 0 << QStringLiteral("0 records");
  }
  void tileTitles() {
    QFETCH(int, fetched);
    QFETCH(int, total);
    QFETCH(QString, title);
    Json records = Json::array();
    // The length of the records array counts as fetched; subquery() sets done by comparing it with
    // total.
    for (int i = 0; i < fetched; ++i) records.push_back(Json{{"Id", "003" + std::to_string(i)}});
    Json flat = {{"Id", "001"}, {"Contacts", detailsfix::subquery(total, records)}};
    RecordDetailsContent content({"Id"}, makeRow(flat));
    QCOMPARE(content.tiles().size(), 1);
    QCOMPARE(content.tiles().front()->header()->text(), title);
    // Tiles start collapsed.
    QVERIFY(!content.tiles().front()->isExpanded());
  }

  // Opening a tile shows a 260-px grid of the child rows; a tap on a child
  // row opens a second dialog over the first, listing the child's keys.
  void tileGridAndNestedDetails() {
    QWidget window;
    window.resize(1000, 900);
    window.show();
    auto task = showRecordDetails(&window, kColumns, account());
    RecordDetailsContent* content = contentOf(waitForDialogs(&window, 1));
    QVERIFY(content);
    // A subquery's value widget is its tile, so this cast fails for a plain text value.
    SubqueryTile* tile = qobject_cast<SubqueryTile*>(content->valueWidget("Contacts"));
    QVERIFY(tile);
    QCOMPARE(tile->header()->text(), QStringLiteral("3 / 5 records"));
    // Before the first click the tile holds no grid; one exists right after the header is clicked.
    QVERIFY(!tile->grid());
    tile->header()->click();
    QVERIFY(tile->isExpanded());
    ResizableResultsGrid* grid = tile->grid();
    QVERIFY(grid);
    // Height is checked only once the grid is visible.
    QVERIFY(test::spinUntil([&] { return grid->isVisible(); }));
    QCOMPARE(grid->height(), SubqueryTile::kGridHeight);
    // The grid's columns come from the child records: Id, Name, Owner.Name, without the attributes
    // entry. totalSize keeps the subquery's 5 although only 3 rows were fetched, hence "Rows: 3 /
    // 5".
    QCOMPARE(grid->params().columns, (QStringList{"Id", "Name", "Owner.Name"}));
    QCOMPARE(grid->params().totalSize, qint64(5));
    QCOMPARE(grid->countText(), QStringLiteral("Rows: 3 / 5"));
    // Child rows know their record, so they could be opened in the org.
    QCOMPARE(textForm(grid->params().rows.front()->find("__sfType")), QStringLiteral("Contact"));

    // A cell in view row 1, the row whose Name the nested dialog is checked against below.
    const QRect cell = grid->cellRect(1, 1);
    QVERIFY(!cell.isNull());
    clickChild(grid, cell.center());
    RecordDetailsContent* nested = contentOf(waitForDialogs(&window, 2));
    QVERIFY(nested);
    QVERIFY(nested != content);
    QCOMPARE(nested->keys(), (QStringList{"Id", "Name", "Owner.Name"}));
    // Compared with the grid engine's view row 1 instead of a fixed name, so the check holds
    // whatever order the grid shows its rows in.
    QCOMPARE(labelText(nested, "Name"), textForm(grid->engine().viewRows()[1]->find("Name")));
    // Three keys give three copy lines joined by two newlines, with none trailing.
    QCOMPARE(nested->copyText().count(QLatin1Char('\n')), 2);

    // Closing the nested dialog leaves the first one open.
    nested->findChild<QPushButton*>(QStringLiteral("recordDetailsClose"))->click();
    // A count of one confirms that only the nested dialog closed.
    QVERIFY(waitForDialogs(&window, 1));
    tile->header()->click();
    QVERIFY(!tile->isExpanded());
    content->findChild<QPushButton*>(QStringLiteral("recordDetailsClose"))->click();
    test::await(std::move(task));
  }

  // Grabs the window with the Contacts tile open into screenshots/record_details_dialog.png, under
  // TAVREL_BUILD_DIR or the temp folder when that is unset. Animations are settled and queued
  // events drained first, so the image shows the final layout.
  void screenshot() {
    QWidget window;
    window.resize(900, 900);
    window.setAutoFillBackground(true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto task = showRecordDetails(&window, kColumns, account());
    RecordDetailsContent* content = contentOf(waitForDialogs(&window, 1));
    QVERIFY(content);
    qobject_cast<SubqueryTile*>(content->valueWidget("Contacts"))->setExpanded(true);
    QVERIFY(test::settleAnimations(&window));
    test::drainQueued();
    const QString dir = qEnvironmentVariable("TAVREL_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/screenshots");
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(window.grab().save(dir + QStringLiteral("/record_details_dialog.png")));
    // Closes through closeDialog rather than the Close button, and the task is still awaited.
    closeDialog(content);
    test::await(std::move(task));
  }
};

TAVREL_TEST_MAIN(RecordDetailsTests)
#include "record_details_tests.moc"
