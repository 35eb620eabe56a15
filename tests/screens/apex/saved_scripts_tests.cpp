/*
 * Tests the saved Apex scripts: how the stored JSON list is read and written back, loading a
 * script into the editor and following its connection, Save as and Save, a refused write, and the
 * load dialog's sections. Each fixture starts with kStored in the preferences store. The helpers
 * open a dialog from its tool button, act on one tile or field, then wait for the dialog to close
 * and settle before the next check. Stored entries are checked both through the controller's
 * scripts() and as raw text in the preferences.
 */
#include "apex_screen_fixture.h"
#include "support/saved_item_dialog_probe.h"
#include "widgets/expandable_section.h"
#include "widgets/saved_item_dialogs.h"
#include "widgets/theme.h"
#include "support/test_main.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// The preferences key of the script list, used to read the raw JSON and its ".backup" copy.
const QString kKey = QString::fromLatin1(SavedApexController::kStorageKey);

// Newest first; the second element holds a query where the script belongs.
const QString kStored = QStringLiteral(
    "[{\"id\":\"30\",\"name\":\"Beta job\",\"apex\":\"System.debug('b');\",\"connectionId\":\"B\"},"
    "{\"id\":\"25\",\"name\":\"A query\",\"soql\":\"SELECT Id FROM Account\",\"connectionId\":\"A\"},"
    "{\"id\":\"20\",\"name\":\"Loose\",\"apex\":\" Integer i; \",\"connectionId\":null},"
    "{\"id\":\"15\",\"name\":\"Orphan\",\"apex\":\"delete x;\",\"connectionId\":\"gone\"},"
    "{\"id\":\"10\",\"name\":\"Alpha job\",\"apex\":\"System.debug('a');\",\"group\":\"A\"}]");

// Finds the first tile whose item has this name, or nullptr. Several callers use the result
// without a check, so a missing name ends the test there.
SavedItemTile* tileNamed(DialogFrame* dialog, const QString& name) {
  for (auto* t : dialog->findChildren<SavedItemTile*>())
    if (t->item().name == name) return t;
  return nullptr;
}

// Returns an empty string when the tile has no subtitle label, so "no label" and "empty subtitle"
// compare the same.
QString subtitleOf(SavedItemTile* tile) {
  auto* label = tile->findChild<QLabel*>(QStringLiteral("savedItemTileSubtitle"));
  return label ? label->text() : QString();
}

}  // namespace

class SavedScriptsTests : public QObject {
  Q_OBJECT

  static ApexCodeEditor* editor(ApexScreenFixture& f) { return f.find<ApexCodeEditor>("apexEditor"); }

  // Opens the load dialog through its tool button and waits for it by object name.
  static DialogFrame* openLoad(ApexScreenFixture& f) {
    ApexScreenFixture::click(f.find<QToolButton>("loadScriptButton"));
    return f.waitForDialog(QStringLiteral("savedItemsLoadDialog"));
  }
  // Emits picked straight from the tile instead of clicking it, then requires the dialog to close
  // before settling.
  static void pick(ApexScreenFixture& f, const QString& name) {
    DialogFrame* dialog = openLoad(f);
    QVERIFY(dialog);
    SavedItemTile* tile = tileNamed(dialog, name);
    QVERIFY(tile);
    Q_EMIT tile->picked();
    QVERIFY(f.waitForNoDialog());
    f.settle();
  }
  // Opens Save as, checks the offered name, and saves under `name` (empty:
  // leaves with Escape).
  static void saveAs(ApexScreenFixture& f, const QString& offered, const QString& name, int pickerIndex = -1) {
    ApexScreenFixture::click(f.find<QToolButton>("saveAsButton"));
    DialogFrame* dialog = f.waitForDialog(QStringLiteral("savedItemSaveAsDialog"));
    QVERIFY(dialog);
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("savedItemNameField"));
    // The name offered is the loaded script's name, which the saveAsThenSave calls pass as
    // offered.
    QCOMPARE(field->text(), offered);
    // Labelled, not hinted: the label stays in sight beside an offered name.
    QCOMPARE(SavedItemDialogProbe::nameFieldLabel(dialog), QStringLiteral("Name"));
    QVERIFY(field->placeholderText().isEmpty());
    if (name.isEmpty()) {
      QTest::keyClick(dialog, Qt::Key_Escape);
    } else {
      field->setText(name);
      // A pickerIndex of -1 leaves the connection picker at the choice the dialog preselected.
      if (pickerIndex >= 0)
        dialog->findChild<QComboBox*>(QStringLiteral("savedItemConnectionPicker"))->setCurrentIndex(pickerIndex);
      QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("savedItemSave")), Qt::LeftButton);
    }
    QVERIFY(f.waitForNoDialog());
    f.settle();
  }

 private Q_SLOTS:
  void initTestCase() { theme::apply(*qApp); }

  // Of the five stored entries, only four become scripts: "A query" holds soql and no apex, so it
  // is left out, and the newest-first order is kept.
  void storedForm() {
    ApexScreenFixture f(ApexScreenFixture::Org::signedIn, kStored);
    // Loading is asynchronous, so the test polls until the four scripts are there.
    QVERIFY(spinUntil([&] { return f.saved().scripts().size() == 4; }));
    QStringList names;
    for (const auto& s : f.saved().scripts()) names << s.name;
    QCOMPARE(names, (QStringList{"Beta job", "Loose", "Orphan", "Alpha job"}));
    QCOMPARE(f.saved().scripts()[1].text, QStringLiteral(" Integer i; "));                // not trimmed
    QCOMPARE(f.saved().scripts()[3].connectionId, std::optional(QStringLiteral("A")));  // legacy "group"
    // What could not be read is kept aside before anything overwrites it.
    QCOMPARE(f.prefs->getString(kKey + QStringLiteral(".backup")), std::optional(kStored));

    // saveNew puts each new script at the front, with an id greater than the previous one. The
    // connection " A " is stored trimmed as "A", and nullopt is written as null.
    const SavedApexScript first = await(f.saved().saveNew(QStringLiteral("New"), QStringLiteral("a;\n"), std::nullopt));
    const SavedApexScript second = await(f.saved().saveNew(QStringLiteral("Newer"), QStringLiteral("b;"), QStringLiteral(" A ")));
    QVERIFY(second.id.toLongLong() > first.id.toLongLong());
    // The rewritten list drops the query entry and writes Alpha job's legacy group as
    // connectionId. The newline in "a;\n" is escaped, and each entry keeps the key order id, name,
    // apex, connectionId.
    QCOMPARE(*f.prefs->getString(kKey),
             QStringLiteral("[{\"id\":\"%1\",\"name\":\"Newer\",\"apex\":\"b;\",\"connectionId\":\"A\"},"
                            "{\"id\":\"%2\",\"name\":\"New\",\"apex\":\"a;\\n\",\"connectionId\":null},"
                            "{\"id\":\"30\",\"name\":\"Beta job\",\"apex\":\"System.debug('b');\",\"connectionId\":\"B\"},"
                            "{\"id\":\"20\",\"name\":\"Loose\",\"apex\":\" Integer i; \",\"connectionId\":null},"
                            "{\"id\":\"15\",\"name\":\"Orphan\",\"apex\":\"delete x;\",\"connectionId\":\"gone\"},"
                            "{\"id\":\"10\",\"name\":\"Alpha job\",\"apex\":\"System.debug('a');\",\"connectionId\":\"A\"}]")
                 .arg(second.id, first.id));
  }

  void loadingFollowsTheScriptsConnection() {
    ApexScreenFixture f(ApexScreenFixture::Org::signedIn, kStored);
    // A narrow window, so the fold controls exist for the second half.
    f.show({599, 800});
    const QString instanceA = f.fake.tokens().instanceUrl;
    const QString instanceB = f.otherTokens().instanceUrl;
    QCOMPARE(f.find<QLabel>("apexStatusLine")->text(), QStringLiteral("Connected: ") + instanceA);

    // Picking Beta job loads its text and id and makes its connection B active. The status line
    // follows once the auth tokens for B's instance arrive.
    pick(f, QStringLiteral("Beta job"));
    QCOMPARE(editor(f)->toPlainText(), QStringLiteral("System.debug('b');"));
    QCOMPARE(f.apex().apex(), QStringLiteral("System.debug('b');"));
    QCOMPARE(f.screen->loadedScriptId(), std::optional(QStringLiteral("30")));
    QCOMPARE(f.connections().activeId(), std::optional(QStringLiteral("B")));
    QVERIFY(spinUntil([&] { return f.auth().tokens && f.auth().tokens->instanceUrl == instanceB; }));
    f.settle();
    QCOMPARE(f.find<QLabel>("apexStatusLine")->text(), QStringLiteral("Connected: ") + instanceB);
    QVERIFY(f.find<QToolButton>("runButton")->isEnabled());
    QVERIFY(f.find<QToolButton>("saveButton")->isEnabled());

    // Neither a script without connection nor one of a deleted connection
    // switches; loading keeps the controls as they are, folded included.
    ApexScreenFixture::click(f.find<QToolButton>("runButton"));
    QVERIFY(spinUntil([&] { return f.apex().status() != ApexStatus::running; }));
    f.settle();
    ApexScreenFixture::click(f.screen->findChild<QPushButton*>(QStringLiteral("hideEditorButton")));
    f.settle();
    // Loose has a null connection and Orphan names a deleted one. Neither changes the active
    // connection B, and the controls stay folded after each load.
    for (const auto& [name, id] : {std::pair{"Loose", "20"}, std::pair{"Orphan", "15"}}) {
      // The load button is folded away with the controls, so it is clicked directly.
      f.find<QToolButton>("loadScriptButton")->click();
      DialogFrame* dialog = f.waitForDialog(QStringLiteral("savedItemsLoadDialog"));
      QVERIFY(dialog);
      Q_EMIT tileNamed(dialog, QString::fromLatin1(name))->picked();
      const QString loaded = QString::fromLatin1(id);
      // The load is waited on through loadedScriptId, because the dialog closes on its own.
      QVERIFY(spinUntil([&] { return f.screen->loadedScriptId() == loaded; }));
      f.settle();
      QCOMPARE(f.connections().activeId(), std::optional(QStringLiteral("B")));
      QVERIFY(!f.screen->controlsExpanded());
    }
    // The last pick, Orphan, leaves its text and id in place.
    QCOMPARE(f.apex().apex(), QStringLiteral("delete x;"));
    QCOMPARE(f.screen->loadedScriptId(), std::optional(QStringLiteral("15")));
  }

  void saveAsThenSave() {
    ApexScreenFixture f(ApexScreenFixture::Org::signedIn, kStored);
    f.show();
    pick(f, QStringLiteral("Alpha job"));
    const int count = f.saved().scripts().size();

    // Escape saves nothing, so the count stays the same.
    saveAs(f, QStringLiteral("Alpha job"), QString());  // Escape: nothing
    QCOMPARE(f.saved().scripts().size(), count);
    // The typed name has blanks around it. The stored name is trimmed, the copy goes to the front
    // of the list, and it becomes the loaded script.
    saveAs(f, QStringLiteral("Alpha job"), QStringLiteral("  Alpha copy "));
    QCOMPARE(f.saved().scripts().size(), count + 1);
    const SavedApexScript copy = f.saved().scripts().front();
    QCOMPARE(copy.name, QStringLiteral("Alpha copy"));
    QCOMPARE(copy.connectionId, std::optional(QStringLiteral("A")));  // the active connection first
    QCOMPARE(f.screen->loadedScriptId(), std::optional(copy.id));

    // Save overwrites the new one's text only, in place.
    replaceText(*editor(f), QStringLiteral("System.debug('changed');"));
    ApexScreenFixture::click(f.find<QToolButton>("saveButton"));
    // Save writes asynchronously, so the test polls until the front entry has the new text. The
    // name and the original script 10 stay unchanged.
    QVERIFY(spinUntil([&] { return f.saved().scripts().front().text == QStringLiteral("System.debug('changed');"); }));
    QCOMPARE(f.saved().scripts().front().name, QStringLiteral("Alpha copy"));
    QCOMPARE(f.saved().itemById(QStringLiteral("10"))->text, QStringLiteral("System.debug('a');"));

    // "Unassigned" comes first in the picker and stores null.
    saveAs(f, QStringLiteral("Alpha copy"), QStringLiteral("Free"), 0);
    QVERIFY(f.prefs->getString(kKey)->startsWith(
        QStringLiteral("[{\"id\":\"%1\",\"name\":\"Free\",\"apex\":\"System.debug('changed');\",\"connectionId\":null}")
            .arg(*f.screen->loadedScriptId())));

    // Deleting the loaded script from the dialog leaves Save off, Save as on.
    const QString freeId = *f.screen->loadedScriptId();
    DialogFrame* dialog = openLoad(f);
    SavedItemTile* loaded = tileNamed(dialog, QStringLiteral("Free"));
    QVERIFY(loaded->isLoaded());
    // The delete entry is found by its action data, not by its visible text.
    for (QAction* a : loaded->actionsMenu()->actions())
      if (a->data().toString() == u"delete") a->trigger();
    QVERIFY(spinUntil([&] { return !f.saved().itemById(freeId) && !f.screen->loadedScriptId(); }));
    // The dialog opens again without it.
    QVERIFY(spinUntil([&] {
      // The load dialog must come back as a new frame, not the old one, and without the deleted
      // tile.
      DialogFrame* top = DialogFrame::topDialog(f.screen.get());
      return top && top != dialog && !tileNamed(top, QStringLiteral("Free"));
    }));
    QTest::keyClick(DialogFrame::topDialog(f.screen.get()), Qt::Key_Escape);
    QVERIFY(f.waitForNoDialog());
    f.settle();
    // With no loaded script, Save turns off, while Save as stays on because the editor still holds
    // text.
    QVERIFY(!f.find<QToolButton>("saveButton")->isEnabled());
    QVERIFY(f.find<QToolButton>("saveAsButton")->isEnabled());
  }

  void refusedWriteShowsAnAlert() {
    ApexScreenFixture f(ApexScreenFixture::Org::signedIn, kStored);
    f.show();
    pick(f, QStringLiteral("Loose"));
    const QString stored = *f.prefs->getString(kKey);
    // From here on, writes to the preferences fail, and the store reports "disk full".
    f.prefs->fail = true;
    replaceText(*editor(f), QStringLiteral("changed"));
    ApexScreenFixture::click(f.find<QToolButton>("saveButton"));
    // A failed Save raises an alert showing the store's error text.
    DialogFrame* alert = f.waitForDialog(QStringLiteral("alert"));
    QVERIFY(alert);
    QCOMPARE(alert->findChild<QLabel*>(QStringLiteral("alertText"))->text(), QStringLiteral("disk full"));
    QTest::keyClick(alert, Qt::Key_Escape);
    QVERIFY(f.waitForNoDialog());
    // After the failure, the script in memory keeps its old text, and the stored JSON is the same
    // string as before the attempt.
    QCOMPARE(f.saved().itemById(QStringLiteral("20"))->text, QStringLiteral(" Integer i; "));
    f.prefs->fail = false;
    QCOMPARE(*f.prefs->getString(kKey), stored);
  }

  void dialogSectionsAreRemembered() {
    ApexScreenFixture f(ApexScreenFixture::Org::signedIn, kStored);
    f.show({1000, 700});
    DialogFrame* dialog = openLoad(f);
    QVERIFY(dialog);
    QStringList titles;
    // Sections are titled by connection name, followed by Unassigned.
    for (auto* s : dialog->findChildren<ExpandableSection*>(QStringLiteral("savedItemsSection"))) titles << s->title();
    // The script of the deleted connection stays reachable under Unassigned.
    QCOMPARE(titles, (QStringList{"Alpha", "Beta", "Unassigned"}));
    // Only a script whose connection still exists shows a connection subtitle. Loose and Orphan
    // show none.
    QCOMPARE(subtitleOf(tileNamed(dialog, QStringLiteral("Beta job"))), QStringLiteral("Connection: Beta"));
    QCOMPARE(subtitleOf(tileNamed(dialog, QStringLiteral("Loose"))), QString());
    QCOMPARE(subtitleOf(tileNamed(dialog, QStringLiteral("Orphan"))), QString());
    QCOMPARE(tileNamed(dialog, QStringLiteral("Loose"))->findChild<QLabel*>(QStringLiteral("savedItemTileIcon"))
                 ->property("iconName").toString(),
             QStringLiteral("code"));
    // With scripts present, the empty-list label is absent.
    QVERIFY(!dialog->findChild<QLabel*>(QStringLiteral("savedItemsEmpty")));
    QVERIFY(f.screen->window()->grab().save(ApexScreenFixture::screenshotPath(QStringLiteral("saved_scripts_dialog"))));

    // Collapsing Beta and closing the dialog stores only the sections that differ from expanded,
    // here {"Beta":false}.
    for (auto* s : dialog->findChildren<ExpandableSection*>(QStringLiteral("savedItemsSection")))
      if (s->title() == u"Beta") s->toggle();
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("savedItemsClose")), Qt::LeftButton);
    QVERIFY(f.waitForNoDialog());
    QCOMPARE(f.prefs->getString(QString::fromLatin1(SavedApexController::kSectionsKey)),
             std::optional(QStringLiteral("{\"Beta\":false}")));
    // On reopening, Beta is collapsed and every other section is expanded.
    dialog = openLoad(f);
    for (auto* s : dialog->findChildren<ExpandableSection*>(QStringLiteral("savedItemsSection")))
      QCOMPARE(s->isExpanded(), s->title() != u"Beta");
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(f.waitForNoDialog());
  }
};

TAVREL_TEST_MAIN(SavedScriptsTests)
#include "saved_scripts_tests.moc"
