/*
 * Tests cover the Search tab's saved searches: reading the stored list, the load dialog with its
 * sections, Save as and Save, deleting the loaded search, remembered section states and a refused
 * write. Most tests seed the preference store with kStoredSearches through SoslScreenFixture, then
 * wait with spinUntil until SavedSoslController has read it. They press buttons and dialog widgets
 * by object name. Each test then checks both the controller's list in memory and the raw string
 * written to the preferences. The helpers open a dialog by clicking a toolbar button and waiting
 * for a DialogFrame by name, so each caller checks the result before using it.
 */
#include "sosl_screen_fixture.h"

#include "screens/search/saved_search_dialogs.h"
#include "support/editor_text.h"
#include "support/saved_item_dialog_probe.h"
#include "widgets/expandable_section.h"
#include "widgets/saved_item_dialogs.h"
#include "widgets/theme.h"
#include "support/test_main.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// The fixture writes storedSearches under this key, and tests read back the controller's writes
// under it, so an expected string must match the stored text exactly, key order included.
const QString kSearchesKey = QString::fromLatin1(SavedSoslController::kStorageKey);
// Holds the expanded or collapsed state of each load-dialog section by title, as the check for
// "\"Unassigned\":false" shows.
const QString kSearchSectionsKey = QString::fromLatin1(kSavedSearchesSectionsKey);

// Newest first; the second element holds "soql" where "sosl" belongs.
const char* kStoredSearches =
    "["
    "{\"id\":\"30\",\"name\":\"Beta search\",\"sosl\":\"FIND {Beta} RETURNING Contact(Id, Email)\",\"connectionId\":\"B\"},"
    "{\"id\":\"20\",\"name\":\"A query\",\"soql\":\"SELECT Id FROM Account\",\"connectionId\":\"A\"},"
    "{\"id\":\"10\",\"name\":\"Legacy\",\"sosl\":\"FIND {Old}\",\"group\":\"gone\"}"
    "]";

// Returns the sections in findChildren order. The tests rely on that order matching the dialog's:
// connection sections first, Unassigned at index 1 in emptyDialogThenRememberedSections.
QList<ExpandableSection*> sections(DialogFrame* dialog) {
  return dialog->findChildren<ExpandableSection*>(QStringLiteral("savedItemsSection"));
}
// Linear scan by display name that returns null when no tile matches. Callers that emit on the
// result, such as deletingTheLoadedSearchDisablesSave, pass names that are in the stored data.
SavedItemTile* tile(DialogFrame* dialog, const QString& name) {
  for (auto* t : dialog->findChildren<SavedItemTile*>())
    if (t->item().name == name) return t;
  return nullptr;
}

}  // namespace

// Qt Test object: each private slot is one test, and initTestCase runs before all of them.
class SavedSearchesScreenTests : public QObject {
  Q_OBJECT

  static void click(QAbstractButton* button) {
    // The button must be visible and enabled, so a disabled button fails the check instead of
    // swallowing the click unnoticed.
    QVERIFY(button->isVisible());
    QVERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
  }
  static QPlainTextEdit* editor(SoslScreenFixture& f) { return f.find<QPlainTextEdit>("soslEditor"); }
  static void setText(SoslScreenFixture& f, const QString& text) { replaceText(*editor(f), text); }
  // Calls click() on the button directly, without the helper's visibility checks, and then waits
  // for the load dialog by its object name.
  static DialogFrame* openLoad(SoslScreenFixture& f) {
    f.find<QToolButton>("loadButton")->click();
    return f.waitForDialog(QStringLiteral("savedItemsLoadDialog"));
  }
  static DialogFrame* openSaveAs(SoslScreenFixture& f) {
    f.find<QToolButton>("saveAsButton")->click();
    return f.waitForDialog(QStringLiteral("savedItemSaveAsDialog"));
  }

 private Q_SLOTS:
  // Applies the application theme once for every test, so widgets and saved screenshots look as
  // they do in the app.
  void initTestCase() { theme::apply(*qApp); }

  // ---- stored form --------------------------------------------------------

  void storedFormSkipsWhatIsNoSearch() {
    // Connections A and B are signed in, no row height is stored, and the three-entry list is in
    // the store before the controller reads it.
    SoslScreenFixture f(true, std::nullopt, QString::fromLatin1(kStoredSearches));
    SavedSoslController& saved = f.saved();
    // Reading is asynchronous. Of the three stored entries, the one with "soql" in place of "sosl"
    // is dropped, which leaves 2.
    QVERIFY(spinUntil([&] { return saved.searches().size() == 2; }));
    QCOMPARE(saved.searches()[0].name, QStringLiteral("Beta search"));
    QCOMPARE(saved.searches()[1].name, QStringLiteral("Legacy"));  // read on after the skipped one
    // Legacy's old "group" field is read as its connectionId, even though no connection "gone"
    // exists.
    QCOMPARE(saved.searches()[1].connectionId, std::optional(QStringLiteral("gone")));
    // What could not be read is kept aside before the next write.
    QCOMPARE(f.prefs->getString(saved.backupKey()), std::optional(QString::fromLatin1(kStoredSearches)));

    // The connection id "  " is whitespace only and is expected to be stored as null. The text
    // keeps its leading space and trailing newline, which are stored as given.
    const SavedSoslSearch added = await(saved.saveNew(QStringLiteral("New"), QStringLiteral(" FIND {x}\n"), QStringLiteral("  ")));
    // The new entry comes first. The skipped "soql" entry is gone from storage, because the backup
    // above kept it. Legacy is rewritten with connectionId and without "group". Keys always appear
    // in the order id, name, sosl, connectionId.
    const QString expected =
        QStringLiteral("[{\"id\":\"%1\",\"name\":\"New\",\"sosl\":\" FIND {x}\\n\",\"connectionId\":null},"
                       "{\"id\":\"30\",\"name\":\"Beta search\",\"sosl\":\"FIND {Beta} RETURNING Contact(Id, Email)\","
                       "\"connectionId\":\"B\"},"
                       "{\"id\":\"10\",\"name\":\"Legacy\",\"sosl\":\"FIND {Old}\",\"connectionId\":\"gone\"}]")
            .arg(added.id);
    QCOMPARE(f.prefs->getString(kSearchesKey), std::optional(expected));
    // The new id must sort after the largest existing id, 30, taken as a number.
    QVERIFY(added.id.toLongLong() > 30);
  }

  // ---- load, save as, save ------------------------------------------------

  void loadThenSaveAsThenSave() {
    SoslScreenFixture f(true, std::nullopt, QString::fromLatin1(kStoredSearches));
    f.show();
    QVERIFY(spinUntil([&] { return f.saved().searches().size() == 2; }));
    f.settle();
    // Save stays off until a search is loaded, even when the list has entries.
    QVERIFY(!f.find<QToolButton>("saveButton")->isEnabled());

    DialogFrame* load = openLoad(f);
    QVERIFY(load);
    QCOMPARE(SoslScreenFixture::dialogText(load, "dialogTitle"), QStringLiteral("Saved searches"));
    QStringList titles;
    for (auto* s : sections(load)) titles << s->title();
    // The search of a deleted connection stays reachable under Unassigned.
    QCOMPARE(titles, (QStringList{"Beta", "Unassigned"}));
    SavedItemTile* beta = tile(load, QStringLiteral("Beta search"));
    QVERIFY(beta);
    QCOMPARE(beta->findChild<QLabel*>(QStringLiteral("savedItemTileIcon"))->property("iconName").toString(),
             QStringLiteral("search"));
    // The subtitle label is capped at two lines.
    QCOMPARE(beta->findChild<QLabel*>(QStringLiteral("savedItemTileSubtitle"))->property("maxLines").toInt(), 2);
    // Emitting picked directly runs the same path as choosing the tile, without needing its
    // geometry.
    Q_EMIT beta->picked();
    QVERIFY(f.waitForNoDialog());
    f.settle();
    const QString betaId = QStringLiteral("30");
    // The loaded id is what Save later writes to.
    QCOMPARE(f.screen->loadedSearchId(), std::optional(betaId));
    QCOMPARE(editor(f)->toPlainText(), QStringLiteral("FIND {Beta} RETURNING Contact(Id, Email)"));
    QCOMPARE(f.search().sosl(), editor(f)->toPlainText());
    // Loading leaves A active, even though Beta search belongs to B.
    QCOMPARE(f.connections().activeId(), std::optional(QStringLiteral("A")));  // loading switches nothing
    QVERIFY(f.find<QToolButton>("saveButton")->isEnabled());

    // Save as offers the loaded name and starts on the active connection.
    DialogFrame* saveAs = openSaveAs(f);
    // The name field is prefilled with the loaded name, and the picker starts on the active
    // connection A ("Alpha"), not on the search's own connection B.
    QVERIFY(saveAs);
    QCOMPARE(SoslScreenFixture::dialogText(saveAs, "dialogTitle"), QStringLiteral("Save search as"));
    auto* name = saveAs->findChild<QLineEdit*>(QStringLiteral("savedItemNameField"));
    auto* picker = saveAs->findChild<QComboBox*>(QStringLiteral("savedItemConnectionPicker"));
    QCOMPARE(name->text(), QStringLiteral("Beta search"));
    // Labelled, not hinted: the label stays in sight beside the offered name.
    QCOMPARE(SavedItemDialogProbe::nameFieldLabel(saveAs), QStringLiteral("Name"));
    QVERIFY(name->placeholderText().isEmpty());
    // The screenshot goes under TAVREL_BUILD_DIR, or under the temp directory when that variable
    // is unset.
    const QString shots = qEnvironmentVariable("TAVREL_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/screenshots");
    QDir().mkpath(shots);
    QVERIFY(f.screen->window()->grab().save(shots + QStringLiteral("/save_search_as_prefilled.png")));
    QStringList items;
    for (int i = 0; i < picker->count(); ++i) items << picker->itemText(i);
    // "Any connection" comes first, followed by the saved connections.
    QCOMPARE(items, (QStringList{"Any connection", "Alpha", "Beta"}));
    QCOMPARE(picker->currentText(), QStringLiteral("Alpha"));
    // Index 0 is "Any connection", so the copy is stored with connectionId null.
    picker->setCurrentIndex(0);
    QTest::mouseClick(saveAs->findChild<QPushButton*>(QStringLiteral("savedItemSave")), Qt::LeftButton);
    // Save as adds an entry rather than replacing Beta: the list grows from 2 to 3 and the copy
    // lands at the front.
    QVERIFY(spinUntil([&] { return f.saved().searches().size() == 3; }));
    f.settle();
    const SavedSoslSearch copy = f.saved().searches().front();
    QVERIFY(copy.id != betaId);
    QCOMPARE(copy.name, QStringLiteral("Beta search"));
    QVERIFY(!copy.connectionId);  // "Any connection"
    QVERIFY(f.prefs->getString(kSearchesKey)->contains(QStringLiteral("\"connectionId\":null")));
    // After Save as, the loaded id follows the copy, so the Save below writes to the copy, not to
    // Beta.
    QCOMPARE(f.screen->loadedSearchId(), std::optional(copy.id));

    // Save overwrites the new one's text only.
    setText(f, QStringLiteral("FIND {Gamma}"));
    click(f.find<QToolButton>("saveButton"));
    // Save changes only the loaded entry's text. It keeps the name, the null connection and the
    // list size, and leaves Beta's original text alone.
    QVERIFY(spinUntil([&] { return f.saved().searches().front().text == QStringLiteral("FIND {Gamma}"); }));
    QCOMPARE(f.saved().searches().front().name, QStringLiteral("Beta search"));
    QVERIFY(!f.saved().searches().front().connectionId);
    QCOMPARE(f.saved().itemById(betaId)->text, QStringLiteral("FIND {Beta} RETURNING Contact(Id, Email)"));
    QCOMPARE(f.saved().searches().size(), 3);
  }

  // Three ways to leave Save as: the Cancel button, Escape, or Save with a name of only spaces.
  void leavingSaveAsSavesNothing_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("cancel") << "cancel";
    QTest::newRow("escape") << "escape";
    QTest::newRow("blank name") << "blank";
  }
  void leavingSaveAsSavesNothing() {
    QFETCH(QString, how);
    SoslScreenFixture f;
    f.show();
    setText(f, QStringLiteral("FIND {Acme}"));
    f.settle();
    DialogFrame* saveAs = openSaveAs(f);
    QVERIFY(saveAs);
    // Nothing is loaded, so no name is offered.
    QCOMPARE(saveAs->findChild<QLineEdit*>(QStringLiteral("savedItemNameField"))->text(), QString());
    if (how == u"cancel") {
      QTest::mouseClick(saveAs->findChild<QPushButton*>(QStringLiteral("savedItemCancel")), Qt::LeftButton);
    } else if (how == u"escape") {
      QTest::keyClick(saveAs, Qt::Key_Escape);
    } else {
      // A name of only spaces counts as blank. The dialog still closes (waitForNoDialog below),
      // but nothing is saved.
      saveAs->findChild<QLineEdit*>(QStringLiteral("savedItemNameField"))->setText(QStringLiteral("   "));
      QTest::mouseClick(saveAs->findChild<QPushButton*>(QStringLiteral("savedItemSave")), Qt::LeftButton);
    }
    QVERIFY(f.waitForNoDialog());
    // Drains queued events and the pool, so any write would have landed before the store is
    // checked.
    drainQueuedAndPool();
    QVERIFY(f.saved().searches().isEmpty());
    // The key is absent, not holding an empty list: leaving the dialog wrote nothing at all.
    QVERIFY(!f.prefs->getString(kSearchesKey).has_value());
    QVERIFY(!f.screen->loadedSearchId());
    // Load stays off while the saved list is empty.
    QVERIFY(!f.find<QToolButton>("loadButton")->isEnabled());
  }

  void deletingTheLoadedSearchDisablesSave() {
    SoslScreenFixture f(true, std::nullopt, QString::fromLatin1(kStoredSearches));
    f.show();
    QVERIFY(spinUntil([&] { return f.saved().searches().size() == 2; }));
    f.settle();
    DialogFrame* load = openLoad(f);
    QVERIFY(load);
    // Loading Legacy sets the loaded id, which turns Save on.
    Q_EMIT tile(load, QStringLiteral("Legacy"))->picked();
    QVERIFY(f.waitForNoDialog());
    f.settle();
    QVERIFY(f.find<QToolButton>("saveButton")->isEnabled());

    load = openLoad(f);
    QVERIFY(load);
    // The delete entry in the tile's menu is found by its data "delete", not by its text.
    for (QAction* a : tile(load, QStringLiteral("Legacy"))->actionsMenu()->actions())
      if (a->data().toString() == u"delete") a->trigger();
    // Deleting the loaded search clears the loaded id, and the load dialog comes back with the
    // remaining list.
    QVERIFY(spinUntil([&] { return f.saved().searches().size() == 1; }));
    QVERIFY(!f.screen->loadedSearchId());
    DialogFrame* reopened = f.waitForDialog(QStringLiteral("savedItemsLoadDialog"));
    QVERIFY(reopened);
    QTest::keyClick(reopened, Qt::Key_Escape);
    QVERIFY(f.waitForNoDialog());
    f.settle();
    QVERIFY(!f.find<QToolButton>("saveButton")->isEnabled());
    // Save as stays on because the editor still holds Legacy's text. Save goes off because nothing
    // is loaded.
    QVERIFY(f.find<QToolButton>("saveAsButton")->isEnabled());
  }

  void emptyDialogThenRememberedSections() {
    SoslScreenFixture f;
    f.show();
    QVERIFY(!f.find<QToolButton>("loadButton")->isEnabled());
    // The button is off while there is nothing to load: the tab's dialog is
    // opened as the tab opens it, with its texts.
    LoadedIdCallback onLoadedIdChanged = [](std::optional<QString>) {};
    // With the button off, the dialog is opened through the same call the tab uses, with the
    // search texts and the preferences, connections and saved services.
    auto task = showSavedItemsLoadDialog(f.screen.get(), savedSearchTexts(),
                                         {&f.services->preferences(), &f.connections(), &f.saved()}, std::nullopt,
                                         std::move(onLoadedIdChanged));
    DialogFrame* empty = f.waitForDialog(QStringLiteral("savedItemsLoadDialog"));
    QVERIFY(empty);
    QCOMPARE(SoslScreenFixture::dialogText(empty, "savedItemsEmpty"), QStringLiteral("No saved searches."));
    QVERIFY(sections(empty).isEmpty());
    QTest::keyClick(empty, Qt::Key_Escape);
    // Awaiting the task after Escape lets the dialog's flow finish before the list is changed
    // below.
    await(std::move(task));

    // One search for A and one without a connection give two sections, with Unassigned second.
    await(f.saved().saveNew(QStringLiteral("Mine"), QStringLiteral("FIND {x}"), QStringLiteral("A")));
    await(f.saved().saveNew(QStringLiteral("Loose"), QStringLiteral("FIND {y}"), std::nullopt));
    f.settle();
    DialogFrame* load = openLoad(f);
    QVERIFY(load);
    QCOMPARE(sections(load).size(), 2);
    sections(load)[1]->toggle();  // close Unassigned
    QTest::keyClick(load, Qt::Key_Escape);
    QVERIFY(f.waitForNoDialog());
    // The section state is written when the dialog closes, so it is checked only after
    // waitForNoDialog.
    QVERIFY(f.prefs->getString(kSearchSectionsKey)->contains(QStringLiteral("\"Unassigned\":false")));
    load = openLoad(f);
    QVERIFY(load);
    // Reopening restores each section from the stored state: the A section open, Unassigned
    // closed.
    QVERIFY(sections(load)[0]->isExpanded());
    QVERIFY(!sections(load)[1]->isExpanded());
    QTest::keyClick(load, Qt::Key_Escape);
    QVERIFY(f.waitForNoDialog());
  }

  void refusedWriteLeavesMemoryAndStorageEqual() {
    SoslScreenFixture f(true, std::nullopt, QString::fromLatin1(kStoredSearches));
    f.show();
    QVERIFY(spinUntil([&] { return f.saved().searches().size() == 2; }));
    setText(f, QStringLiteral("FIND {Acme}"));
    f.settle();
    const std::optional<QString> before = f.prefs->getString(kSearchesKey);
    // With fail set, the store refuses writes. The alert below shows "disk full" as the failure
    // text.
    f.prefs->fail = true;
    DialogFrame* saveAs = openSaveAs(f);
    QVERIFY(saveAs);
    saveAs->findChild<QLineEdit*>(QStringLiteral("savedItemNameField"))->setText(QStringLiteral("Mine"));
    QTest::mouseClick(saveAs->findChild<QPushButton*>(QStringLiteral("savedItemSave")), Qt::LeftButton);
    DialogFrame* alert = f.waitForDialog(QStringLiteral("alert"));
    QVERIFY(alert);
    QCOMPARE(SoslScreenFixture::dialogText(alert, "dialogTitle"), QStringLiteral("Could not save the search"));
    QCOMPARE(SoslScreenFixture::dialogText(alert, "alertText"), QStringLiteral("disk full"));
    // After the refused write, memory and storage both keep the two entries, and nothing becomes
    // loaded.
    QCOMPARE(f.saved().searches().size(), 2);
    QCOMPARE(f.prefs->getString(kSearchesKey), before);
    QVERIFY(!f.screen->loadedSearchId());
    // Writes are allowed again before the fixture is torn down.
    f.prefs->fail = false;
  }
};

TAVREL_TEST_MAIN(SavedSearchesScreenTests)
#include "saved_searches_tests.moc"
