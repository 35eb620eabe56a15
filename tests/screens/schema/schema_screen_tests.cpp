// The Star Schema tab against two fake orgs on different instances: the
// connection it adopts and keeps, the object field, the diagram and its
// toolbar, the Fields dialog's describes, failures and late answers.
#include "schema_view/star_diagram_view.h"
#include "screens/schema/schema_screen.h"
#include "schema_view/star_view_fixture.h"
#include "support/demo_org/demo_data.h"
#include "support/fake_plugins.h"
#include "support/org_pair_fixture.h"
#include "widgets/breakpoint_line.h"
#include "widgets/connection_picker.h"
#include "widgets/dialog_host.h"
#include "widgets/sobject_name_field.h"
#include "support/test_main.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

using namespace tavrel;
using namespace tavrel::test;

namespace {

using SchemaFixture = OrgPairFixture<SchemaScreen>;

// The object list the tab is expected to show after answerObjects: sorted by name, with Hidden__c
// (flagged false) left out and Account (flag unset) kept.
const QStringList kNames{"Account", "AccountContactRole", "Contact", "PersonAccount"};

// Both orgs list the same objects; Contact is the demo org's describe.
void answerObjects(SchemaFixture& f) {
  // Static, so the demo data set is built once and shared by every call.
  static const demo::DemoDataSet data;
  for (FakeCompareOrg* org : {&f.orgA, &f.orgB}) {
    org->setSObjects({{"PersonAccount", true}, {"Contact", true}, {"Account", std::nullopt},
                      {"AccountContactRole", true}, {"Hidden__c", false}});
    // Account gets three fields; the Fields dialog test counts three name cells for this.
    org->setDescribeFields("Account", Json::array({FakeQueryOrg::field("Id", "id"), FakeQueryOrg::field("Name", "string"),
                                                    FakeQueryOrg::referenceField("OwnerId", "Owner", {"User"})}));
    // Contact's describe is served from the demo data, built with the org's own data path so
    // references resolve against that org.
    org->setDescribeResponse("Contact",
                             FakeResponse::json(data.object("Contact")->describe(org->dataPath() + "/sobjects")));
  }
}

// Returns the text only while the label is visible within the screen, so a hidden label compares
// as an empty string.
QString shown(SchemaFixture& f, const char* name) {
  auto* l = f.find<QLabel>(name);
  return l && l->isVisibleTo(f.screen.get()) ? l->text() : QString();
}
QString schemaErrorLine(SchemaFixture& f) { return shown(f, "schemaError"); }
// Gives "diagram" while the diagram shows, otherwise the placeholder's text.
QString card(SchemaFixture& f) {
  return f.screen->diagram()->isVisibleTo(f.screen.get()) ? QStringLiteral("diagram") : shown(f, "schemaPlaceholder");
}
QLineEdit* edit(SchemaFixture& f) { return f.screen->sObjectField()->lineEdit(); }
bool enabled(SchemaFixture& f, const char* name) { return f.find<QWidget>(name)->isEnabled(); }

// Counts the describe requests for one object that reached the org.
int describes(const FakeCompareOrg& org, const QString& object) {
  return static_cast<int>(org.comparePaths().count("/sobjects/" + object + "/describe"));
}

void waitForList(SchemaFixture& f) {
  // Waits for loading to end with a non-empty list, then settles the screen.
  QVERIFY(spinUntil([&] { return !f.screen->loadingSObjects() && !f.screen->sObjectNames().isEmpty(); }));
  f.settle();
}
void waitForDescribe(SchemaFixture& f) {
  QVERIFY(spinUntil([&] { return !f.screen->loadingDescribe(); }));
  f.settle();
  // The star diagram has its own pending layout work, which is settled after the screen's.
  starfix::settle();
}

// Types the name's first letters, then takes the option as the user does.
void chooseObject(SchemaFixture& f, const QString& name) {
  QLineEdit* e = edit(f);
  e->setFocus();
  e->selectAll();
  // Three letters are enough to bring the name into the options before the completer's activation
  // is emitted.
  QTest::keyClicks(e, name.left(3));
  QVERIFY2(f.screen->sObjectField()->options().contains(name), qPrintable(name));
  Q_EMIT f.screen->sObjectField()->completer()->activated(name);
}

void pickConnection(SchemaFixture& f, const QString& id) {
  QComboBox* combo = f.screen->picker()->comboBox();
  // Picks the combo row whose data is the connection id, the way a user choice would.
  SchemaFixture::choose(combo, combo->findData(id));
}

// Waits until the org has sent `count` answers and the tab has taken them.
void waitForAnswers(SchemaFixture& f, const FakeCompareOrg& org, int count) {
  // Counting answers sent alone is not enough, because the client may still be delivering them;
  // settleRequests waits for that.
  QVERIFY(spinUntil([&] { return org.org.answersSent >= count; }));
  QVERIFY(settleRequests(f.services->get<HttpClient>()));
}

// Until whatever the tab could still send has been answered.
void waitUntilAnswered(SchemaFixture& f) { QVERIFY(settleRequests(f.services->get<HttpClient>())); }

}  // namespace

class SchemaScreenTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void adoptsTheActiveConnectionOnceThenKeepsIt() {
    SchemaFixture f(QStringLiteral("Alpha"), QStringLiteral("Beta"), true, false);
    answerObjects(f);
    SchemaScreen& s = f.show();
    QComboBox* combo = s.picker()->comboBox();
    // No connection exists yet, so the picker shows its placeholder and no request is sent.
    QCOMPARE(combo->currentIndex(), -1);
    QCOMPARE(combo->placeholderText(), QStringLiteral("Select a connection"));
    QCOMPARE(shown(f, "schemaHint"), QStringLiteral("Select a connection to start."));
    QCOMPARE(card(f), QStringLiteral("Select an sObject to view its schema."));
    waitUntilAnswered(f);
    QVERIFY(f.allRequests().isEmpty());
    QVERIFY(!s.connectionId());

    // The first connection saved becomes active; the tab adopts it.
    await(f.connections().add(f.connection("A")));
    waitForList(f);
    QCOMPARE(s.connectionId(), QStringLiteral("A"));
    QCOMPARE(combo->currentData().toString(), QStringLiteral("A"));
    QCOMPARE(shown(f, "schemaHint"), QString());
    QCOMPARE(s.sObjectNames(), kNames);
    QCOMPARE(f.orgA.comparePaths(), QStringList{"/sobjects"});

    // Another connection made active elsewhere is not followed.
    await(f.connections().add(f.connection("B")));
    await(f.connections().setActive(QStringLiteral("B")));
    // Waits until B has signed in, so any reaction to the active change would already have
    // happened.
    QVERIFY(spinUntil([&] { return f.auth().status == AuthStatus::authenticated; }));
    f.settle();
    waitUntilAnswered(f);
    QCOMPARE(s.connectionId(), QStringLiteral("A"));
    QCOMPARE(combo->currentData().toString(), QStringLiteral("A"));
    // Still only the one list request to A, and none at all to B.
    QCOMPARE(f.orgA.comparePaths(), QStringList{"/sobjects"});
    QVERIFY(f.orgB.comparePaths().isEmpty());
  }

  void choosingAConnectionResetsAndReloads() {
    SchemaFixture f;
    answerObjects(f);
    SchemaScreen& s = f.show();
    waitForList(f);
    chooseObject(f, QStringLiteral("Account"));
    waitForDescribe(f);
    QCOMPARE(card(f), QStringLiteral("diagram"));

    // The same connection again: object, diagram and text go, the list reloads.
    pickConnection(f, QStringLiteral("A"));
    QVERIFY(!s.selectedSObject());
    QVERIFY(!s.describe());
    // Picking the same connection clears the chosen object, its describe and the field text, then
    // fetches the list again.
    QCOMPARE(edit(f)->text(), QString());
    QCOMPARE(card(f), QStringLiteral("Select an sObject to view its schema."));
    waitForList(f);
    // Two list requests: the first load plus the reload.
    QCOMPARE(f.orgA.comparePaths().count("/sobjects"), 2);

    pickConnection(f, QStringLiteral("B"));
    waitForList(f);
    QCOMPARE(s.connectionId(), QStringLiteral("B"));
    QCOMPARE(f.orgB.comparePaths(), QStringList{"/sobjects"});
    QCOMPARE(f.connections().activeId(), QStringLiteral("A"));  // the tab's choice only
  }

  void optionsByPrefix_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("options");
    // Empty or blank text offers every name.
    QTest::newRow("empty") << "" << kNames;
    QTest::newRow("blank") << "   " << kNames;
    // Matching is a case-insensitive prefix match on the trimmed text.
    QTest::newRow("prefix in any case") << "ACC" << QStringList{"Account", "AccountContactRole"};
    QTest::newRow("trimmed") << " con " << QStringList{"Contact"};
    // "account" appears inside PersonAccount, but only prefixes count, so PersonAccount is not
    // offered.
    QTest::newRow("inside a name is no match") << "account" << QStringList{"Account", "AccountContactRole"};
    QTest::newRow("none") << "x" << QStringList{};
  }
  void optionsByPrefix() {
    QFETCH(QString, text);
    QFETCH(QStringList, options);
    QCOMPARE(sObjectOptions(kNames, text), options);
  }

  // On a slow org the letters typed while the list loads stay; the options
  // for them open when the list comes, and Enter takes the first option, or
  // the highlighted one.
  void typingWhileTheListLoadsThenEnter() {
    SchemaFixture f;
    answerObjects(f);
    f.orgA.hold = true;  // the list comes when the test has typed, however slow the machine
    SchemaScreen& s = f.show();
    QLineEdit* e = edit(f);
    QAbstractItemView* popup = s.sObjectField()->completer()->popup();
    QTest::mouseClick(e, Qt::LeftButton);
    // The click starts the list load, and the held answer keeps it loading while letters are
    // typed.
    QVERIFY(s.loadingSObjects());
    QTest::keyClicks(e, QStringLiteral("acc"));
    f.settle();
    QCOMPARE(e->text(), QStringLiteral("acc"));
    QVERIFY(!popup->isVisible());
    // With no options yet, Enter selects nothing.
    QTest::keyClick(e, Qt::Key_Return);  // nothing to take yet
    QVERIFY(!s.selectedSObject());

    f.orgA.hold = false;
    // Sends the held list answer now that typing is done.
    f.orgA.releaseHeld();
    waitForList(f);
    QCOMPARE(e->text(), QStringLiteral("acc"));
    // When the list arrives, the popup opens for the text already typed.
    QVERIFY(popup->isVisible());
    QCOMPARE(s.sObjectField()->options(), (QStringList{"Account", "AccountContactRole"}));
    // Enter takes the first option, Account.
    QTest::keyClick(e, Qt::Key_Return);
    QCOMPARE(s.selectedSObject(), QStringLiteral("Account"));
    QCOMPARE(e->text(), QStringLiteral("Account"));
    QVERIFY(!popup->isVisible());
    waitForDescribe(f);
    QCOMPARE(card(f), QStringLiteral("diagram"));

    // Backspace leaves "Accoun", which reopens the popup with both Account options.
    QTest::keyClick(e, Qt::Key_Backspace);
    QVERIFY(popup->isVisible());
    // Highlights the second row, so Enter takes AccountContactRole rather than the first.
    popup->setCurrentIndex(popup->model()->index(1, 0));
    QTest::keyClick(popup, Qt::Key_Enter);
    QCOMPARE(s.selectedSObject(), QStringLiteral("AccountContactRole"));
    QCOMPARE(e->text(), QStringLiteral("AccountContactRole"));
  }

  void editingDropsTheDiagramAndRetypingDoesNotBringItBack() {
    SchemaFixture f;
    answerObjects(f);
    SchemaScreen& s = f.show();
    waitForList(f);
    // With no diagram, auto-fit and copy are disabled while export stays enabled.
    QVERIFY(!enabled(f, "schemaAutoFit"));
    QVERIFY(!enabled(f, "schemaCopy"));
    QVERIFY(enabled(f, "schemaExport"));
    chooseObject(f, QStringLiteral("Contact"));
    QCOMPARE(edit(f)->text(), QStringLiteral("Contact"));
    QVERIFY(s.loadingDescribe());
    // Until the describe arrives, the placeholder reads "Loading schema…".
    QCOMPARE(card(f), QStringLiteral("Loading schema…"));
    QVERIFY(!enabled(f, "schemaAutoFit"));
    waitForDescribe(f);
    QCOMPARE(card(f), QStringLiteral("diagram"));
    QVERIFY(enabled(f, "schemaAutoFit"));
    QVERIFY(enabled(f, "schemaCopy"));

    // A trailing blank still names the chosen object.
    QTest::keyClick(edit(f), Qt::Key_Space);
    QCOMPARE(s.selectedSObject(), QStringLiteral("Contact"));
    // Two backspaces remove the blank and the final "t", leaving "Contac", which names no object.
    QTest::keyClick(edit(f), Qt::Key_Backspace);
    QTest::keyClick(edit(f), Qt::Key_Backspace);
    f.settle();
    QVERIFY(!s.selectedSObject());
    QVERIFY(!s.describe());
    QCOMPARE(card(f), QStringLiteral("Select an sObject to view its schema."));
    QVERIFY(!enabled(f, "schemaAutoFit"));
    // "Contac" still prefixes Contact, so Contact remains the only option.
    QCOMPARE(s.sObjectField()->options(), QStringList{"Contact"});

    // Retyping the full name does not select it again or send another describe; the count stays at
    // one.
    QTest::keyClick(edit(f), Qt::Key_T);
    f.settle();
    QCOMPARE(edit(f)->text(), QStringLiteral("Contact"));
    QVERIFY(!s.selectedSObject());
    QCOMPARE(card(f), QStringLiteral("Select an sObject to view its schema."));
    QCOMPARE(describes(f.orgA, "Contact"), 1);
  }

  void failedDescribeKeepsLoadingSchemaAndTheError() {
    SchemaFixture f;
    answerObjects(f);
    // Account's describe answers 500, while the other objects answer normally.
    f.orgA.setDescribeResponse("Account", FakeResponse::empty(500));
    SchemaScreen& s = f.show();
    waitForList(f);
    chooseObject(f, QStringLiteral("Account"));
    waitForDescribe(f);
    QVERIFY(!s.describe());
    // A failed describe leaves the loading placeholder and reports the failure on the error line
    // instead.
    QCOMPARE(card(f), QStringLiteral("Loading schema…"));
    QCOMPARE(schemaErrorLine(f), QStringLiteral("Bad state: Describe failed (500)."));
    // Choosing it again asks again.
    chooseObject(f, QStringLiteral("Account"));
    waitForDescribe(f);
    // No failed describe is reused: choosing Account again sends a second request.
    QCOMPARE(describes(f.orgA, "Account"), 2);
  }

  void missingConnectionAndSignInTexts() {
    {
      // A chosen connection deleted since: plain from the describe, a
      // failure of our own from the object list.
      SchemaFixture f;
      answerObjects(f);
      f.orgA.setSObjectsResponse(FakeResponse::empty(500));
      SchemaScreen& s = f.show();
      // The list fails with 500, so this waits until the tab has finished loading and holds an
      // error.
      QVERIFY(spinUntil([&] { return !s.loadingSObjects() && s.error(); }));
      f.settle();
      QCOMPARE(schemaErrorLine(f), QStringLiteral("Bad state: List sObjects failed (500)."));
      await(f.connections().deleteConnection(QStringLiteral("A")));
      f.settle();
      // After deletion the tab keeps the id, but the picker shows no row and the hint asks for a
      // connection again.
      QCOMPARE(s.connectionId(), QStringLiteral("A"));
      QCOMPARE(s.picker()->comboBox()->currentIndex(), -1);
      QCOMPARE(shown(f, "schemaHint"), QStringLiteral("Select a connection to start."));
      QTest::mouseClick(edit(f), Qt::LeftButton);  // a tap loads the empty list again
      QVERIFY(spinUntil([&] { return !s.loadingSObjects(); }));
      f.settle();
      // Loading the list for the deleted connection fails with the "Bad state:" prefix.
      QCOMPARE(schemaErrorLine(f), QStringLiteral("Bad state: Connection not found."));
      Q_EMIT s.sObjectField()->completer()->activated(QStringLiteral("Account"));
      f.settle();
      // Choosing an object for the deleted connection shows the plain message, without the prefix.
      QCOMPARE(schemaErrorLine(f), QStringLiteral("Connection not found."));
      // Only the first, failed list request ever reached org A.
      QCOMPARE(f.orgA.comparePaths(), QStringList{"/sobjects"});
    }
    {
      // A sign-in that stores nothing.
      SchemaFixture f(QStringLiteral("Alpha"), QStringLiteral("Beta"), false);
      answerObjects(f);
      // The secret store drops writes, so sign-in stores nothing.
      f.secrets.dropWrites = true;
      SchemaScreen& s = f.show();
      QVERIFY(spinUntil([&] { return !s.loadingSObjects() && s.error(); }));
      f.settle();
      // One browser sign-in is opened, the tab reports that login is required, and no request
      // reaches the org.
      QCOMPARE(f.browser.opened.size(), 1);
      QCOMPARE(schemaErrorLine(f), QStringLiteral("Bad state: Login required to continue."));
      QVERIFY(f.orgA.comparePaths().isEmpty());
    }
  }

  void fieldsDialogDescribesOncePerConnection() {
    SchemaFixture f;
    answerObjects(f);
    SchemaScreen& s = f.show();
    waitForList(f);
    chooseObject(f, QStringLiteral("Contact"));
    waitForDescribe(f);
    // Opens Account's Fields dialog from its diagram button and checks its title and three field
    // rows. It then clicks the dialog's first push button and waits until no dialog is left.
    const auto openAccountFields = [&] {
      starfix::click(s.diagram(), starfix::buttonOnScreen(*s.diagram(), "Account"));
      DialogFrame* frame = nullptr;
      QVERIFY(spinUntil([&] {
        frame = DialogFrame::topDialog(&s);
        return frame && frame->findChild<QWidget*>("fieldsTable");
      }));
      QCOMPARE(frame->findChild<QLabel*>("dialogTitle")->text(), QStringLiteral("Account"));
      QCOMPARE(frame->findChildren<QLabel*>("fieldsTableName").size(), 3);
      frame->findChild<QPushButton*>()->click();
      QVERIFY(spinUntil([&] { return !DialogFrame::topDialog(&s); }));
    };
    openAccountFields();
    openAccountFields();
    // The second opening reuses the first describe, and the screen keeps it under Account.
    QCOMPARE(describes(f.orgA, "Account"), 1);
    QCOMPARE(s.dialogDescribeNames(), QStringList{"Account"});

    pickConnection(f, QStringLiteral("B"));
    // Switching connection clears the dialog describes at once, before the new list arrives.
    QVERIFY(s.dialogDescribeNames().isEmpty());
    waitForList(f);
    chooseObject(f, QStringLiteral("Contact"));
    waitForDescribe(f);
    openAccountFields();
    QCOMPARE(describes(f.orgB, "Account"), 1);
    // B gets its own describe, and A's count does not change.
    QCOMPARE(describes(f.orgA, "Account"), 1);

    // The loader's own failures.
    QCOMPARE(failureOf(s.loadDescribeForObject(QStringLiteral("  "))), QStringLiteral("Bad state: sObject required."));
  }

  void lateAnswersAreDropped() {
    SchemaFixture f;
    answerObjects(f);
    SchemaScreen& s = f.show();
    waitForList(f);

    // The describe of an object chosen before arrives after the next one's.
    const int sent = f.orgA.org.answersSent;
    f.orgA.hold = true;
    chooseObject(f, QStringLiteral("Account"));
    // Account's describe is held at the org while Contact's is allowed through.
    QVERIFY(spinUntil([&] { return f.orgA.heldCount() == 1; }));
    f.orgA.hold = false;
    chooseObject(f, QStringLiteral("Contact"));
    waitForDescribe(f);
    QCOMPARE(s.describe()->name, QStringLiteral("Contact"));
    f.orgA.releaseHeld();
    // Waits until both answers are sent, the late Account one included, so the checks below see it
    // already processed.
    waitForAnswers(f, f.orgA, sent + 2);
    f.settle();
    QCOMPARE(s.describe()->name, QStringLiteral("Contact"));
    // The late Account answer changes neither the describe nor the diagram's centre, and leaves no
    // loading state or error.
    QCOMPARE(s.diagram()->starLayout()->graph.centerName, QStringLiteral("Contact"));
    QVERIFY(!s.loadingDescribe());
    QCOMPARE(schemaErrorLine(f), QString());

    // A list for a connection no longer chosen.
    f.orgB.setSObjects({{"Bravo__c", true}});
    // A's list is held, so the switch to B happens before it answers.
    f.orgA.hold = true;
    pickConnection(f, QStringLiteral("A"));
    QVERIFY(spinUntil([&] { return f.orgA.heldCount() == 1; }));
    pickConnection(f, QStringLiteral("B"));
    waitForList(f);
    const int sentBefore = f.orgA.org.answersSent;
    f.orgA.hold = false;
    f.orgA.releaseHeld();
    // Waits for A's late list to be sent; the tab still shows B's list.
    waitForAnswers(f, f.orgA, sentBefore + 1);
    f.settle();
    QCOMPARE(s.sObjectNames(), QStringList{"Bravo__c"});
    QVERIFY(!s.loadingSObjects());

    // A Fields-dialog describe of the connection chosen before is not kept.
    f.orgB.setDescribeFields("Bravo__c", Json::array({FakeQueryOrg::field("Id", "id")}));
    f.orgB.hold = true;
    // Starts a Fields-dialog describe on B and holds its answer while the connection switches to
    // A.
    QCoro::Task<SObjectDescribe> late = s.loadDescribeForObject(QStringLiteral("Bravo__c"));
    QVERIFY(spinUntil([&] { return f.orgB.heldCount() == 1; }));
    pickConnection(f, QStringLiteral("A"));
    f.orgB.releaseHeld();
    // The task itself still yields B's describe, but it is not stored in the dialog describe
    // cache.
    QCOMPARE(await(std::move(late)).name, QStringLiteral("Bravo__c"));
    QVERIFY(s.dialogDescribeNames().isEmpty());
  }

  void exportNamesTheChosenObjectAndTheDiagramItsDescribe() {
    SchemaFixture f;
    auto dialogs = std::make_shared<FakeFileDialogs>();
    f.plugins.add<FileDialogs>(dialogs);
    f.orgA.setSObjects({{"acct", true}});
    f.orgA.setDescribeResponse("acct", FakeResponse::json(FakeQueryOrg::describeBody(
                                           "Account", Json::array({FakeQueryOrg::field("Id", "id")}))));
    SchemaScreen& s = f.show();
    waitForList(f);
    QStringList entries;
    for (QAction* a : f.find<QMenu>("schemaExportItems")->actions()) entries << a->text();
    QCOMPARE(entries, (QStringList{"PNG (.png) - Transparent", "PNG (.png) - White background",
                                   "JPEG (.jpg) - White background"}));
    // With no object chosen, exporting opens no file dialog, so no name is suggested.
    s.exportAs(QStringLiteral("png_white"));  // no object: nothing
    drainQueued();
    QCOMPARE(dialogs->lastSuggestedName, QString());

    chooseObject(f, QStringLiteral("acct"));
    waitForDescribe(f);
    // The diagram takes its centre from the describe's name, Account, while the object chosen was
    // "acct".
    QCOMPARE(s.diagram()->starLayout()->graph.centerName, QStringLiteral("Account"));
    // Without a save path the file dialog acts as cancelled; only the suggested name is checked.
    dialogs->savePath.reset();  // the user cancels
    f.find<QMenu>("schemaExportItems")->actions()[2]->trigger();
    QVERIFY(spinUntil([&] { return !dialogs->lastSuggestedName.isEmpty(); }));
    // The suggested name is the chosen object name plus the extension of the third menu entry,
    // JPEG.
    QCOMPARE(dialogs->lastSuggestedName, QStringLiteral("acct.jpg"));
  }

  void objectLineBreaksBelow520() {
    SchemaFixture f;
    // A 552 px screen minus the two 16 px margins leaves a 520 px line, the width at which it
    // still fits one row.
    SchemaScreen& s = f.show({552, 700});  // 16 px margins: the line is 520 wide
    BreakpointLine* line = s.objectLine();
    auto* field = f.find<QWidget>("schemaObjectField");
    auto* band = f.find<QWidget>("schemaToolbar");
    QCOMPARE(line->width(), 520);
    QVERIFY(line->isOneRow());
    QCOMPARE(field->width(), 320);
    // In one row, the toolbar band starts right of the 320 px field.
    QVERIFY(band->geometry().left() >= field->geometry().right());
    s.resize(551, 700);
    f.settle();
    // At 519 px the line breaks: the band moves below the field and starts at the left edge, and
    // the field keeps 320 px.
    QCOMPARE(line->width(), 519);
    QVERIFY(!line->isOneRow());
    QVERIFY(band->geometry().top() >= field->geometry().bottom());
    QCOMPARE(band->geometry().left(), 0);
    QCOMPARE(field->width(), 320);
    s.resize(300, 700);
    f.settle();
    // When the line is narrower than 320 px, the field takes the whole line width.
    QCOMPARE(field->width(), line->width());  // the whole width when less is there
  }

  void screenshots() {
    SchemaFixture f;
    answerObjects(f);
    SchemaScreen& s = f.show({1280, 800});
    waitForList(f);
    chooseObject(f, QStringLiteral("Contact"));
    waitForDescribe(f);
    const StarGraph& graph = s.diagram()->starLayout()->graph;
    // Contact's demo describe yields nodes for Account, User and the polymorphic WhoId reference,
    // plus a ReportsTo self-loop.
    QVERIFY(graph.nodeById.contains(QStringLiteral("Account")));
    QVERIFY(graph.nodeById.contains(QStringLiteral("User")));
    QVERIFY(graph.nodeById.contains(QStringLiteral("poly:WhoId")));
    QVERIFY(graph.selfLoopLabels.contains(QStringLiteral("ReportsTo")));
    QVERIFY(s.grab().save(SchemaFixture::screenshotPath(QStringLiteral("schema_tab"))));

    // Clicking the centre object's button opens its Fields dialog for the second screenshot.
    starfix::click(s.diagram(), starfix::buttonOnScreen(*s.diagram(), "Contact"));
    QVERIFY(spinUntil([&] {
      DialogFrame* frame = DialogFrame::topDialog(&s);
      return frame && frame->findChild<QWidget*>("fieldsTable");
    }));
    QVERIFY(settleAnimations(&s));
    drainQueued();
    QVERIFY(s.grab().save(SchemaFixture::screenshotPath(QStringLiteral("fields_dialog"))));
  }
};

TAVREL_TEST_MAIN(SchemaScreenTests)
#include "schema_screen_tests.moc"
