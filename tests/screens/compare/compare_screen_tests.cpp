// The Object Compare tab against two fake orgs: the object list, the
// compare and its results area, validation, sign-in and late answers.
#include "core/background.h"
#include "compare_fixture.h"
#include "grid_view/results_grid.h"
#include "grid_view/results_grid_paint.h"
#include "screens/compare/compare_screen.h"
#include "widgets/connection_picker.h"
#include "widgets/expandable_section.h"
#include "support/test_main.h"

#include <QLabel>
#include <QScrollArea>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QThreadPool>
#include <atomic>

using namespace tavrel;
using namespace tavrel::test;

namespace {

using CompareScreenFixture = CompareFixture<CompareScreen>;

// Three fields: Id, Name with the given label, and one extra string field. The sides differ in the
// label and in the extra field.
Json accountFields(const char* nameLabel, const char* extraField) {
  return Json::array({FakeQueryOrg::field("Id", "id"),
                      FakeQueryOrg::field("Name", "string", {{"label", nameLabel}}),
                      FakeQueryOrg::field(extraField, "string")});
}

// A with Id, Name ("Account Name"), Foo__c; B with Id, Name ("Name"), Bar__c.
void answerAccount(CompareScreenFixture& f) {
  // Only Account and Contact should be listed: Hidden__c is not queryable, the empty name is
  // dropped, and a missing queryable flag still counts. The list comes back sorted.
  f.orgA.setSObjects({{"Contact", true}, {"Account", std::nullopt}, {"Hidden__c", false}, {"", true}});
  f.orgA.setDescribeFields("Account", accountFields("Account Name", "Foo__c"));
  f.orgB.setDescribeFields("Account", accountFields("Name", "Bar__c"));
}

// Missing or hidden labels read as empty text, so a hidden error line counts as no error.
QString label(CompareScreenFixture& f, const char* name) {
  auto* l = f.find<QLabel>(name);
  return l && l->isVisibleTo(f.screen.get()) ? l->text() : QString();
}

QString compareErrorLine(CompareScreenFixture& f) { return label(f, "compareError"); }

// Picks A and B, loads A's objects and picks `object`.
void prepare(CompareScreenFixture& f, const QString& object = QStringLiteral("Account")) {
  f.pickA("A");
  f.pickB("B");
  f.click("compareLoad");
  // The object picker is filled only after loading ends, so the test waits before choosing.
  QVERIFY(spinUntil([&] { return !f.screen->loadingObjects(); }));
  auto* objects = f.find<QComboBox>("compareItemPicker");
  // findText gives -1 for an object that is not listed.
  CompareScreenFixture::choose(objects, objects->findText(object));
}

void runObjectCompare(CompareScreenFixture& f) {
  f.click("compareRun");
  QVERIFY(spinUntil([&] { return !f.screen->comparing(); }));
  f.settle();
}

// One string per result row, in the result's row order, read from the row's JSON under key.
QStringList columnTexts(const CompareScreen& s, const char* key) {
  QStringList out;
  for (const Row& row : s.result()->rows) out << qs(row->toJson().at(key).get<std::string>());
  return out;
}

}  // namespace

class CompareScreenTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void comparesOneObjectBetweenTwoOrgs() {
    CompareScreenFixture f;
    answerAccount(f);
    CompareScreen& s = f.show();
    QVERIFY(f.find<QLabel>("comparePlaceholder")->isVisible());
    QVERIFY(!f.find<QComboBox>("compareItemPicker")->isEnabled());
    QCOMPARE(f.screen->pickers()->fieldA()->label()->text(), QStringLiteral("Connection A"));
    // A fresh screen does not select the active connection for either side.
    QCOMPARE(f.screen->pickers()->pickerA()->comboBox()->currentIndex(), -1);  // not preset to the active one

    prepare(f);
    f.settle();
    QCOMPARE(s.sObjectNames(), (QStringList{"Account", "Contact"}));
    // Once a connection is picked, its name is added to the field label.
    QCOMPARE(f.screen->pickers()->fieldA()->label()->text(), QStringLiteral("Connection A (Alpha)"));
    QCOMPARE(f.screen->pickers()->fieldB()->label()->text(), QStringLiteral("Connection B (Beta)"));
    QVERIFY(f.find<QComboBox>("compareItemPicker")->isEnabled());
    QVERIFY(f.orgB.comparePaths().isEmpty());  // the list comes from A only

    runObjectCompare(f);
    QVERIFY(s.result());
    // A is asked for the list and for the describe, while B is asked for the describe only.
    QCOMPARE(f.orgA.comparePaths(), (QStringList{"/sobjects", "/sobjects/Account/describe"}));
    QCOMPARE(f.orgB.comparePaths(), QStringList{"/sobjects/Account/describe"});
    // B's describe carries B's own bearer token and asks for JSON.
    const RecordedRequest describeB = f.orgB.org.requestsTo(f.orgB.dataPath() + "/sobjects/Account/describe").first();
    QCOMPARE(describeB.header("Authorization"), QByteArray("Bearer ") + f.orgB.tokens().accessToken.toUtf8());
    QCOMPARE(describeB.header("Accept"), QByteArray("application/json"));

    // Foo__c exists only in A, Bar__c only in B, and Name differs in its label. The rows are
    // sorted by field name: Bar__c, Foo__c, Name.
    QCOMPARE(label(f, "compareSummaryObject"), QStringLiteral("Object: Account"));
    QCOMPARE(label(f, "compareSummaryOnlyInA"), QStringLiteral("Only in Alpha: 1"));
    QCOMPARE(label(f, "compareSummaryOnlyInB"), QStringLiteral("Only in Beta: 1"));
    QCOMPARE(label(f, "compareSummaryChanged"), QStringLiteral("Changed: 1"));
    QCOMPARE(columnTexts(s, "Name"), (QStringList{"Bar__c", "Foo__c", "Name"}));
    QCOMPARE(columnTexts(s, "Status"), (QStringList{"Only in Beta", "Only in Alpha", "Different"}));
    // The Alpha column of the Name row shows the differing attribute as "label: value".
    QCOMPARE(columnTexts(s, "Alpha")[2], QStringLiteral("label: Account Name"));

    auto* summary = f.find<ExpandableSection>("compareSummary");
    auto* details = f.find<ExpandableSection>("compareDetails");
    // The summary starts expanded and the details grid starts collapsed.
    QVERIFY(summary->isExpanded());
    QVERIFY(!details->isExpanded());
    auto* grid = f.find<ResizableResultsGrid>("compareGrid");
    QCOMPARE(grid->params().columns, (QStringList{"Name", "Status", "Alpha", "Beta"}));
    QCOMPARE(grid->params().rowHeight, 472.0);
    QCOMPARE(grid->params().totalSize, 3);
    // The grid's version is the result's creation time, so every new result is a new version for
    // the grid.
    QCOMPARE(grid->params().resultsVersion, s.result()->createdAtMicros);
    // 520 is also what detailsBoxHeight(13, 36) gives, as checked at the end of
    // rowHeightAndBoxFollowTheRows.
    QCOMPARE(f.find<QWidget>("compareGridBox")->height(), 520);

    details->toggle();
    // The details section animates open, so the animations must finish before the grid is visible.
    QVERIFY(test::settleAnimations(f.screen.get()));
    f.settle();
    QVERIFY(grid->isVisible());
    QVERIFY(f.screen->grab().save(CompareScreenFixture::screenshotPath(QStringLiteral("compare_tab"))));

    // Bar__c's summary holds 22 lines. Its column is fitted by the first
    // line, so B's column stays in view, and the tall row shows every line.
    const QString summaryB = columnTexts(s, "Beta")[0];
    // 21 newlines make the 22 lines of the summary.
    QCOMPARE(summaryB.count(u'\n'), 21);
    for (const char* side : {"Alpha", "Beta"}) QVERIFY2(grid->engine().widthFor(side) < 300, side);
    // Row 0 is Bar__c, and column 3 is Beta. The cell must lie within the grid's width.
    const QRect cell = grid->cellRect(0, 3);
    QVERIFY(cell.isValid() && cell.right() < grid->width());
    // The wrapped height for the cell width less 16 must reach 22 font lines and still fit within
    // the cell height less 16.
    const double needed = gridpaint::wrappedTextHeight(grid->font(), summaryB, cell.width() - 16);
    QVERIFY2(needed >= 22 * QFontMetricsF(grid->font()).height(), qPrintable(QString::number(needed)));
    QVERIFY2(needed <= cell.height() - 16, qPrintable(QString::number(needed)));
    QVERIFY(details->grab().save(CompareScreenFixture::screenshotPath(QStringLiteral("compare_details"))));

    // Changing B keeps the list and the chosen object; changing A empties both.
    f.pickB("B");
    QVERIFY(!s.result());
    QCOMPARE(s.sObjectNames().size(), 2);
    // Changing A empties the list, disables the object picker and brings back the placeholder.
    f.pickA("B");
    f.settle();
    QVERIFY(s.sObjectNames().isEmpty());
    QVERIFY(!f.find<QComboBox>("compareItemPicker")->isEnabled());
    QVERIFY(f.find<QLabel>("comparePlaceholder")->isVisible());
  }

  void rowHeightAndBoxFollowTheRows() {
    // Identical describes: nothing to report.
    {
      CompareScreenFixture f;
      f.orgA.setSObjects({{"Account", true}});
      f.orgA.setDescribeFields("Account", accountFields("Name", "Foo__c"));
      f.orgB.setDescribeFields("Account", accountFields("Name", "Foo__c"));
      f.show();
      prepare(f);
      runObjectCompare(f);
      QCOMPARE(label(f, "compareSummaryOnlyInA"), QStringLiteral("Only in Alpha: 0"));
      QCOMPARE(label(f, "compareSummaryOnlyInB"), QStringLiteral("Only in Beta: 0"));
      QCOMPARE(label(f, "compareSummaryChanged"), QStringLiteral("Changed: 0"));
      QVERIFY(f.find<ResizableResultsGrid>("compareGrid")->showsEmptyText());
      // With no differences, the grid shows its empty text and the box shrinks to 140.
      QCOMPARE(f.find<QWidget>("compareGridBox")->height(), 140);
    }
    // One field differing in two attributes: two lines.
    {
      CompareScreenFixture f;
      f.orgA.setSObjects({{"Account", true}});
      f.orgA.setDescribeFields("Account", Json::array({FakeQueryOrg::field("Name", "string", {{"length", 80}})}));
      f.orgB.setDescribeFields("Account", Json::array({FakeQueryOrg::field(
                                              "Name", "string", {{"length", 120}, {"label", "Account Name"}})}));
      f.show();
      prepare(f);
      runObjectCompare(f);
      // Both differing attributes are joined by a newline in one cell, which gives the two-line
      // row height of 72 and a box of 172.
      QCOMPARE(columnTexts(*f.screen, "Beta"), QStringList{"length: 120\nlabel: Account Name"});
      QCOMPARE(f.find<ResizableResultsGrid>("compareGrid")->params().rowHeight, 72.0);
      QCOMPARE(f.find<QWidget>("compareGridBox")->height(), 172);
    }
    // The static helper gives the same 520 and 172 as the boxes measured above.
    QCOMPARE(CompareScreen::detailsBoxHeight(13, 36), 520);
    QCOMPARE(CompareScreen::detailsBoxHeight(2, 36), 172);
  }

  void validationSendsNothing() {
    CompareScreenFixture f;
    answerAccount(f);
    f.show();
    // Each check reports the first missing choice, in this order: A, B, two different connections,
    // then an object. Load has its own message when A is missing.
    f.click("compareRun");
    QCOMPARE(compareErrorLine(f), QStringLiteral("Select Connection A."));
    f.click("compareLoad");
    f.settle();
    QCOMPARE(compareErrorLine(f), QStringLiteral("Select a connection first."));
    f.pickA("A");
    QCOMPARE(compareErrorLine(f), QString());  // a pick clears the error
    f.click("compareRun");
    QCOMPARE(compareErrorLine(f), QStringLiteral("Select Connection B."));
    f.pickB("A");
    f.click("compareRun");
    QCOMPARE(compareErrorLine(f), QStringLiteral("Select two different connections."));
    f.pickB("B");
    f.click("compareRun");
    QCOMPARE(compareErrorLine(f), QStringLiteral("Select a Salesforce object."));
    // None of the refused attempts sends a request to either org.
    QVERIFY(f.orgA.comparePaths().isEmpty());
    QVERIFY(f.orgB.comparePaths().isEmpty());
  }

  void signsInWhenNoTokensAreStored() {
    CompareScreenFixture f(QStringLiteral("Alpha"), QStringLiteral("Beta"), false);
    answerAccount(f);
    f.show();
    // A sign-in that completes but leaves nothing in the store.
    f.secrets.dropWrites = true;
    f.pickA("A");
    f.click("compareLoad");
    QVERIFY(spinUntil([&] { return !f.screen->loadingObjects(); }));
    f.settle();
    // The sign-in opened the browser once, and the resulting error carries A's name in brackets.
    QCOMPARE(f.browser.opened.size(), 1);
    QCOMPARE(compareErrorLine(f), QStringLiteral("[Alpha] Bad state: Not authenticated for the selected connection."));
    QVERIFY(f.orgA.comparePaths().isEmpty());

    // The same sign-in storing its record: the list loads with its tokens.
    f.secrets.dropWrites = false;
    f.click("compareLoad");
    QVERIFY(spinUntil([&] { return !f.screen->loadingObjects(); }));
    f.settle();
    // The second attempt opens the browser again, and the list request uses the token the fake
    // OAuth issued.
    QCOMPARE(f.browser.opened.size(), 2);
    QCOMPARE(compareErrorLine(f), QString());
    QCOMPARE(f.screen->sObjectNames(), (QStringList{"Account", "Contact"}));
    QCOMPARE(f.orgA.org.requestsTo(f.orgA.dataPath() + "/sobjects").first().header("Authorization"),
             QByteArray("Bearer ") + FakeOAuth::kAccessToken);
  }

  void deletedConnectionIsNotFound() {
    CompareScreenFixture f;
    answerAccount(f);
    f.show();
    prepare(f);
    // A is deleted after the list has loaded, so the picker still holds an id that no longer
    // resolves.
    await(f.connections().deleteConnection(QStringLiteral("A")));
    f.settle();
    // The label loses the name once the connection is gone.
    QCOMPARE(f.screen->pickers()->fieldA()->label()->text(), QStringLiteral("Connection A"));
    f.click("compareRun");
    QVERIFY(spinUntil([&] { return !f.screen->comparing(); }));
    f.settle();
    QCOMPARE(compareErrorLine(f), QStringLiteral("Bad state: Connection not found."));
    f.click("compareLoad");
    QVERIFY(spinUntil([&] { return !f.screen->loadingObjects(); }));
    f.settle();
    QCOMPARE(compareErrorLine(f), QStringLiteral("Bad state: Connection not found."));  // no name to prefix
    // Only the first list load reached A. The failed run and the failed load sent nothing.
    QCOMPARE(f.orgA.comparePaths(), QStringList{"/sobjects"});
  }

  void objectMissingOnBFailsWithItsDescribeError() {
    CompareScreenFixture f;
    f.orgA.setSObjects({{"Odd Name", true}});
    f.orgA.setDescribeFields("Odd Name", accountFields("Name", "Foo__c"));
    f.show();
    // An object name with a space, which B does not know.
    prepare(f, QStringLiteral("Odd Name"));
    runObjectCompare(f);
    QVERIFY(!f.screen->result());
    QCOMPARE(compareErrorLine(f), QStringLiteral("Bad state: Describe failed (404): The requested resource does not exist"));
    // The space is percent-encoded as %20 in B's describe path.
    QCOMPARE(f.orgB.org.requests.last().rawPath, (f.orgB.dataPath() + "/sobjects/Odd%20Name/describe").toUtf8());
    // After the failure, Run is enabled again.
    QVERIFY(f.find<QToolButton>("compareRun")->isEnabled());
  }

  // The test checks the "[Alpha] " prefix and that the shown line contains the row's text, so the
  // queryable row only needs that word to appear.
  void loadFailuresAndListShapes_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    QTest::newRow("not an object") << 200 << QByteArray("[]") << "[Alpha] Bad state: Unexpected /sobjects response.";
    QTest::newRow("no list") << 200 << QByteArray("{\"sobjects\":{}}")
                             << "[Alpha] Bad state: Unexpected /sobjects response (missing sobjects).";
    QTest::newRow("queryable of another kind") << 200 << QByteArray("{\"sobjects\":[{\"name\":\"A\",\"queryable\":1}]}")
                                               << "queryable";
    // A 401 with INVALID_SESSION_ID is shown as the session message and not as a raw status.
    QTest::newRow("expired session")
        << 401 << QByteArray("[{\"errorCode\":\"INVALID_SESSION_ID\",\"message\":\"Session expired\"}]")
        << "[Alpha] Bad state: Your Salesforce session has expired or is invalid. Please log in again.";
    QTest::newRow("empty body") << 500 << QByteArray() << "[Alpha] Bad state: Load objects failed (500).";
  }
  void loadFailuresAndListShapes() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    CompareScreenFixture f;
    f.orgA.setSObjectsResponse(FakeResponse::text(body, status, "application/json"));
    f.show();
    f.pickA("A");
    f.click("compareLoad");
    QVERIFY(spinUntil([&] { return !f.screen->loadingObjects(); }));
    f.settle();
    QVERIFY2(compareErrorLine(f).startsWith("[Alpha] ") && compareErrorLine(f).contains(error), qPrintable(compareErrorLine(f)));
    QVERIFY(f.screen->sObjectNames().isEmpty());
  }

  void equalNamesGetSideSuffixes() {
    // " Prod " trims to "Prod", the same name as A, so every column and label gets an (A) or (B)
    // suffix.
    CompareScreenFixture f(QStringLiteral("Prod"), QStringLiteral(" Prod "));
    answerAccount(f);
    CompareScreen& s = f.show();
    prepare(f);
    runObjectCompare(f);
    QCOMPARE(s.result()->columns, (QStringList{"Category", "Name", "Status", "Prod (A)", "Prod (B)"}));
    QCOMPARE(columnTexts(s, "Status")[0], QStringLiteral("Only in Prod (B)"));
    QCOMPARE(columnTexts(s, "Prod (A)")[2], QStringLiteral("label: Account Name"));
    QCOMPARE(columnTexts(s, "Prod (B)")[2], QStringLiteral("label: Name"));
    QCOMPARE(label(f, "compareSummaryOnlyInA"), QStringLiteral("Only in Prod (A): 1"));
  }

  void summaryKeepsNamesAsTyped() {
    // The names hold %1 and %2 and must appear in the summary exactly as typed.
    CompareScreenFixture f(QStringLiteral("Prod %1 copy"), QStringLiteral("Dev %2"));
    answerAccount(f);
    f.show();
    prepare(f);
    runObjectCompare(f);
    QCOMPARE(label(f, "compareSummaryOnlyInA"), QStringLiteral("Only in Prod %1 copy: 1"));
    QCOMPARE(label(f, "compareSummaryOnlyInB"), QStringLiteral("Only in Dev %2: 1"));
  }

  void lateAnswers() {
    CompareScreenFixture f;
    answerAccount(f);
    CompareScreen& s = f.show();
    // A list that arrives after connection A changed is dropped.
    f.pickA("A");
    // With hold set, A keeps the list request unanswered until releaseHeld.
    f.orgA.hold = true;
    f.click("compareLoad");
    QVERIFY(spinUntil([&] { return f.orgA.heldCount() == 1; }));
    // While loading, Load is disabled and shows a spinner.
    QVERIFY(!f.find<QToolButton>("compareLoad")->isEnabled());
    QVERIFY(f.find<QToolButton>("compareLoad")->findChild<QWidget*>("toolbarIconSpinner"));
    // A is changed before the held list is released. The late list must be dropped, no error shown
    // and Load enabled again.
    f.pickA("B");
    f.orgA.releaseHeld();
    QVERIFY(spinUntil([&] { return !s.loadingObjects(); }));
    f.settle();
    QVERIFY(s.sObjectNames().isEmpty());
    QCOMPARE(compareErrorLine(f), QString());
    QVERIFY(f.find<QToolButton>("compareLoad")->isEnabled());

    // A compare's result is shown as it arrives, under its own side names.
    f.orgA.hold = false;
    prepare(f);
    f.orgB.hold = true;
    f.click("compareRun");
    QVERIFY(spinUntil([&] { return f.orgB.heldCount() == 1; }));
    QVERIFY(!f.find<QToolButton>("compareRun")->isEnabled());
    // The object is changed while B's describe is held. The result still shows Account, the object
    // chosen when Run was clicked.
    CompareScreenFixture::choose(f.find<QComboBox>("compareItemPicker"), 1);  // Contact
    f.orgB.releaseHeld();
    QVERIFY(spinUntil([&] { return !s.comparing(); }));
    f.settle();
    QVERIFY(s.result());
    QCOMPARE(s.result()->objectName, QStringLiteral("Account"));
    QCOMPARE(label(f, "compareSummaryOnlyInB"), QStringLiteral("Only in Beta: 1"));
  }

  void describeThatDoesNotParseFailsTheCompare_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    // The test checks that the shown line contains the row's text. For the third row, that is the
    // quoted field key.
    QTest::newRow("no fields") << QByteArray("{\"name\":\"Account\"}") << "Bad state: Unexpected describe response.";
    QTest::newRow("not JSON") << QByteArray("{\"fields\":[") << "Bad state: Unexpected describe response.";
    QTest::newRow("name of another kind") << QByteArray("{\"fields\":[{\"name\":1}]}") << "\"name\"";
  }
  void describeThatDoesNotParseFailsTheCompare() {
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    CompareScreenFixture f;
    answerAccount(f);
    f.orgB.setDescribeResponse(QStringLiteral("Account"), FakeResponse::text(body, 200, "application/json"));
    f.show();
    prepare(f);
    runObjectCompare(f);
    QVERIFY(!f.screen->result());
    QVERIFY2(compareErrorLine(f).contains(error), qPrintable(compareErrorLine(f)));
    // A failed describe leaves no result, shows the placeholder again and re-enables Run.
    QVERIFY(f.find<QLabel>("comparePlaceholder")->isVisible());
    QVERIFY(f.find<QToolButton>("compareRun")->isEnabled());
  }

  void newerCompareSupersedesOneStillComparing() {
    // The first compare is held on the worker thread as it starts comparing.
    QSemaphore gate;
    std::atomic<int> entered = 0;
    CompareScreenFixture f;
    answerAccount(f);
    f.orgA.setDescribeFields("Contact", accountFields("Contact Name", "Baz__c"));
    f.orgB.setDescribeFields("Contact", Json::array({FakeQueryOrg::field("Id", "id")}));
    CompareScreen& s = f.show();
    prepare(f);
    // The hook runs on the worker as each compare starts. The first call blocks on gate and later
    // calls pass, while entered counts the calls.
    s.setCompareHook([&] {
      if (entered++ == 0) gate.acquire();
    });
    f.click("compareRun");
    QVERIFY(spinUntil([&] { return entered == 1; }));

    // A second compare, of Contact, waits for B's describe while the first
    // finishes.
    CompareScreenFixture::choose(f.find<QComboBox>("compareItemPicker"), 1);
    f.orgB.hold = true;
    // The second compare starts while the first is blocked, and it stops at B's held describe.
    s.compareNow();
    QVERIFY(spinUntil([&] { return f.orgB.heldCount() == 1; }));
    // Counts page changes of the results stack from here on, to show that the first compare never
    // switched it.
    QSignalSpy shown(f.find<QStackedWidget>("compareResults"), &QStackedWidget::currentChanged);
    gate.release();
    // Waiting for the pool lets the first compare finish. The screen is still comparing because
    // the second one waits on B.
    QVERIFY(backgroundPool().waitForDone(30000));
    QVERIFY(s.comparing());
    f.orgB.releaseHeld();
    QVERIFY(spinUntil([&] { return !s.comparing(); }));
    f.settle();

    QCOMPARE(entered.load(), 2);
    QCOMPARE(shown.count(), 1);  // the first's cards never showed
    QCOMPARE(s.result()->objectName, QStringLiteral("Contact"));
    QCOMPARE(label(f, "compareSummaryObject"), QStringLiteral("Object: Contact"));
    // Contact on A has Id, Name and Baz__c, and on B only Id, so two fields are only in Alpha and
    // none only in Beta.
    QCOMPARE(label(f, "compareSummaryOnlyInA"), QStringLiteral("Only in Alpha: 2"));
    QCOMPARE(label(f, "compareSummaryOnlyInB"), QStringLiteral("Only in Beta: 0"));
    QCOMPARE(columnTexts(s, "Name"), (QStringList{"Baz__c", "Name"}));
    QVERIFY(f.find<QToolButton>("compareRun")->isEnabled());
  }

  void toolbarLineWrapsBelow520() {
    CompareScreenFixture f;
    f.show({1000, 700});
    auto* line = f.find<compare::CompareToolbarLine>("compareToolbarLine");
    auto* panel = f.find<QWidget>("toolbarStrip");
    auto* picker = f.find<QWidget>("compareItemField");
    // At 1000 wide, the toolbar is one row: the object field sits right of the strip and ends at
    // the line's right edge.
    QVERIFY(line->isOneRow());
    QVERIFY(picker->geometry().left() >= panel->geometry().right());
    QCOMPARE(picker->geometry().right(), line->width() - 1);
    f.screen->resize(500, 700);
    f.settle();
    // At 500 wide, the line wraps: the field moves below the strip and takes the full width, and
    // the strip starts at the left edge.
    QVERIFY(!line->isOneRow());
    QVERIFY(picker->geometry().top() >= panel->geometry().bottom());
    QCOMPARE(picker->width(), line->width());
    QCOMPARE(panel->geometry().left(), 0);
  }
};

TAVREL_TEST_MAIN(CompareScreenTests)
#include "compare_screen_tests.moc"
