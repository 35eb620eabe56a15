/*
 * Tests the saved-query dialogs (load, rename, set connection, save as, and saving over the loaded
 * query) against real connection and saved-query controllers that keep their data in test
 * preferences. DialogsFixture seeds three connections, saves five queries and shows a host window.
 * Each test starts a dialog as a coroutine task, waits for the frame it expects by object name,
 * drives it with mouse and keys, and then awaits the task for its result. When a load-dialog
 * action writes, the dialog closes and a fresh load dialog opens, and the original task still
 * resolves from it. The preferences write counter is zeroed after setup, so each test counts only
 * the writes its own dialog actions cause.
 */
#include "auth/token_store.h"
#include "screens/query/saved_query_dialogs.h"
#include "state/app_settings.h"
#include "state/connections_controller.h"
#include "support/await.h"
#include "support/memory_secret_store.h"
#include "support/saved_item_dialog_probe.h"
#include "widgets/elided_label.h"
#include "widgets/dialog_host.h"
#include "widgets/expandable_section.h"
#include "widgets/theme.h"

#include "soql/saved_items_fixture.h"
#include "support/test_main.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// Only the id and the display name vary between test connections; every other constructor argument
// stays fixed.
SalesforceConnection conn(const QString& id, const QString& name) {
  return SalesforceConnection(id, name, QString(), SalesforceLoginHostType::production, QString(), "cid", "60.0");
}

// The sections key holds a JSON object that maps a section title to a boolean, where false means
// the section is closed, as remembersClosedSections reads it back.
const QString kQuerySectionsKey = QString::fromLatin1(kSavedQueriesSectionsKey);
const QString kQueriesKey = QString::fromLatin1(SavedQueriesController::kStorageKey);

// Three connections (the third without saved queries), and five queries:
// two of Alpha, one of Beta, one of a deleted connection, one unassigned.
struct DialogsFixture : SavedItemDialogProbe {
  // The test preferences expose a writes counter and a fail flag, which the tests use to count
  // writes and to force failed writes.
  PreferencesDir d;
  MemorySecretStore secrets;
  // Members are initialized in declaration order, so secrets must stay declared above tokens,
  // which is built on it.
  TokenStore tokens{secrets};
  // These are created in the constructor body because they must read the preferences only after
  // the connection list and active id have been seeded.
  std::unique_ptr<AppSettings> settings;
  std::unique_ptr<ConnectionsController> connections;
  std::unique_ptr<SavedQueriesController> saved;
  // Every dialog is hosted in this window, and DialogFrame::topDialog(&window) finds the one
  // currently on top.
  QWidget window;
  // Ids come from saveNew, so tests look them up here by query name instead of hard-coding them.
  QMap<QString, QString> idOf;  // query name -> id
  // Holds one entry per call of the load dialog's loaded-id callback; an entry is nullopt when the
  // loaded query was cleared.
  QList<std::optional<QString>> loadedIdCalls;

  // Passing false leaves the saved list empty, which the empty-dialog test and the long-names test
  // need.
  explicit DialogsFixture(bool withQueries = true) {
    const QList<SalesforceConnection> list{conn("c1", "Alpha"), conn("c2", "Beta"), conn("c3", "Gamma")};
    d.prefs.setString(QString::fromLatin1(ConnectionsController::kConnectionsKey), SalesforceConnection::encodeList(list));
    d.prefs.setString(QString::fromLatin1(ConnectionsController::kActiveIdKey), QStringLiteral("c1"));
    settings = AppSettings::load(d.prefs);
    connections = std::make_unique<ConnectionsController>(*settings, tokens, d.prefs);
    // The connections controller must finish init before the saved-query controller is created and
    // before queries are added to Alpha and Beta.
    await(connections->init());
    saved = std::make_unique<SavedQueriesController>(d.prefs);
    await(saved->init());
    if (withQueries) {
      // saveNew puts each new query first, so the stored order becomes Alpha new, Alpha old, Beta
      // query, Orphan, Unassigned one. Tile order within sections and
      // saveOverwritesTheLoadedQuery's index 2 depend on this.
      add("Unassigned one", "SELECT Id FROM Lead", std::nullopt);
      // "gone" matches no connection, so this query stands for one whose connection was deleted;
      // the dialog lists it under Unassigned.
      add("Orphan", "SELECT Id FROM Case", QStringLiteral("gone"));
      add("Beta query", "SELECT Id, Name FROM Contact WHERE CreatedDate = LAST_N_DAYS:30 ORDER BY Name", QStringLiteral("c2"));
      add("Alpha old", "SELECT Id FROM Account", QStringLiteral("c1"));
      add("Alpha new",
          "SELECT Id, Name, Industry, AnnualRevenue, (SELECT Id, Email FROM Contacts) FROM Account\n"
          "WHERE Industry != null AND AnnualRevenue > 1000000\nORDER BY AnnualRevenue DESC LIMIT 200",
          QStringLiteral("c1"));
    }
    window.resize(900, 700);
    window.setObjectName(QStringLiteral("testWindow"));
    window.setAutoFillBackground(true);
    window.show();
    // Screenshots, focus checks and widget sizes all need the window actually exposed, not just
    // shown.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Seeding and the five saveNew calls wrote to preferences, so the counter is reset to let
    // tests assert exact counts of 0 or 1.
    d.prefs.writes = 0;
  }
  void add(const char* name, const char* soql, std::optional<QString> connection) {
    idOf[QString::fromLatin1(name)] =
        await(saved->saveNew(QString::fromLatin1(name), QString::fromLatin1(soql), std::move(connection))).id;
  }

  // Save as, started from the loaded "Alpha new" query.
  auto openSaveAs() {
    // Passes the active connection (c1), Alpha new as the loaded query and new text. The dialog
    // therefore prefills the name "Alpha new" and preselects Alpha.
    return showSaveQueryAsDialog(&window, d.prefs, *connections, connections->activeId(), *saved, idOf["Alpha new"],
                                 QStringLiteral("SELECT Name FROM User"));
  }

  // The returned task yields the picked query, or nullopt if the dialog is closed without a pick.
  QCoro::Task<std::optional<SavedSoqlQuery>> openLoad(std::optional<QString> loadedId = std::nullopt) {
    LoadedIdCallback onChanged = [this](std::optional<QString> id) { loadedIdCalls << id; };
    return showSavedQueriesLoadDialog(&window, d.prefs, *connections, *saved, std::move(loadedId), std::move(onChanged));
  }

  // Spins until the top dialog carries the wanted object name.
  DialogFrame* waitFor(const QString& objectName) {
    DialogFrame* found = nullptr;
    spinUntil([&] {
      found = DialogFrame::topDialog(&window);
      return found && found->objectName() == objectName;
    });
    // Checks again after spinUntil, so that if spinUntil gives up, a missing dialog or one with
    // another name yields nullptr rather than whatever was last on top.
    return found && found->objectName() == objectName ? found : nullptr;
  }
  DialogFrame* loadDialog() { return waitFor(QStringLiteral("savedItemsLoadDialog")); }

  // Returns the first query with that name in list order; after a save-as that reuses a name, two
  // queries can match.
  std::optional<SavedSoqlQuery> byName(const QString& name) const {
    for (const auto& q : saved->queries())
      if (q.name == name) return q;
    return std::nullopt;
  }
};

}  // namespace

class SavedItemDialogsTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Applies the theme to the application once, before any test slot runs.
  void initTestCase() { theme::apply(*qApp); }

  void loadDialogGroupsByConnectionThenUnassigned() {
    DialogsFixture f;
    auto task = f.openLoad(f.idOf["Alpha new"]);
    DialogFrame* dialog = f.loadDialog();
    QVERIFY(dialog);
    // Connection-list order, Unassigned last; no section for Gamma; the
    // query of a deleted connection stays reachable under Unassigned.
    QCOMPARE(DialogsFixture::titles(dialog), (QStringList{"Alpha", "Beta", "Unassigned"}));
    // Sections come back in the same order as the titles compared above: Alpha, Beta, Unassigned.
    const auto sections = DialogsFixture::sections(dialog);
    QCOMPARE(DialogsFixture::tileNames(sections[0]), (QStringList{"Alpha new", "Alpha old"}));
    QCOMPARE(DialogsFixture::tileNames(sections[1]), (QStringList{"Beta query"}));
    QCOMPARE(DialogsFixture::tileNames(sections[2]), (QStringList{"Orphan", "Unassigned one"}));
    // Only the tile whose id was passed to openLoad as loadedId is marked as loaded.
    QVERIFY(DialogsFixture::tile(dialog, "Alpha new")->isLoaded());
    QVERIFY(!DialogsFixture::tile(dialog, "Alpha old")->isLoaded());
    QCOMPARE(DialogsFixture::tile(dialog, "Beta query")->actionsButton()->toolTip(), QStringLiteral("Actions"));
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("Saved queries"));
    QVERIFY(!dialog->findChild<QLabel*>(QStringLiteral("savedItemsEmpty")));

    // Screenshots go under TAVREL_BUILD_DIR when that is set, otherwise under the system temp
    // directory.
    const QString dir = qEnvironmentVariable("TAVREL_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    // Waits for animations to finish so the grabbed image shows the settled layout.
    QVERIFY(test::settleAnimations(&f.window));
    QVERIFY(f.window.grab().save(dir + QStringLiteral("/saved_queries_load_dialog.png")));

    // Closing without a pick resolves the task to nullopt and never calls the loaded-id callback.
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("savedItemsClose")), Qt::LeftButton);
    QVERIFY(!await(std::move(task)));
    QVERIFY(f.loadedIdCalls.isEmpty());
  }

  void emptyDialogShowsTheEmptyLine() {
    DialogsFixture f(false);
    auto task = f.openLoad();
    DialogFrame* dialog = f.loadDialog();
    QVERIFY(dialog);
    QVERIFY(DialogsFixture::sections(dialog).isEmpty());
    auto* empty = dialog->findChild<QLabel*>(QStringLiteral("savedItemsEmpty"));
    QVERIFY(empty);
    QCOMPARE(empty->text(), QStringLiteral("No saved queries."));
    // Escape closes the dialog the same way the Close button does.
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(!await(std::move(task)));
  }

  // A null QString means nothing is written to the key. Unparseable text and non-object JSON close
  // nothing. Inside the object only boolean values count: "Alpha":"no" is ignored, and "Old" names
  // no present section.
  void remembersClosedSections_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("closedAtStart");
    QTest::newRow("nothing stored") << QString() << QStringList{};
    QTest::newRow("not JSON") << QStringLiteral("{nope") << QStringList{};
    QTest::newRow("not an object") << QStringLiteral("[false]") << QStringList{};
    QTest::newRow("non-boolean ignored") << QStringLiteral("{\"Unassigned\":false,\"Alpha\":\"no\",\"Old\":true}")
                                         << QStringList{"Unassigned"};
  }
  void remembersClosedSections() {
    QFETCH(QString, stored);
    QFETCH(QStringList, closedAtStart);
    DialogsFixture f;
    // isNull separates the "nothing stored" row from a stored string, so that row leaves the key
    // unset.
    if (!stored.isNull()) f.d.prefs.setString(kQuerySectionsKey, stored);
    auto task = f.openLoad();
    DialogFrame* dialog = f.loadDialog();
    QVERIFY(dialog);
    QStringList closed;
    for (auto* s : DialogsFixture::sections(dialog))
      if (!s->isExpanded()) closed << s->title();
    QCOMPARE(closed, closedAtStart);

    // Toggling writes the map at once, so the preferences are read back directly without awaiting
    // anything.
    DialogsFixture::sections(dialog)[0]->toggle();  // close Alpha
    const Json map = parseJson(f.d.prefs.getString(kQuerySectionsKey).value_or(QString()).toUtf8());
    QCOMPARE(map.value("Alpha", true), false);
    // Rewriting the map keeps entries for titles that have no section now, here "Old".
    if (stored.contains(QLatin1String("Old"))) QCOMPARE(map.value("Old", false), true);  // entries are kept
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(!await(std::move(task)));

    // A second load dialog rebuilds its sections from the stored map: Alpha opens closed, Beta
    // open.
    auto again = f.openLoad();
    dialog = f.loadDialog();
    QVERIFY(dialog);
    QVERIFY(!DialogsFixture::sections(dialog)[0]->isExpanded());
    QVERIFY(DialogsFixture::sections(dialog)[1]->isExpanded());
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(!await(std::move(again)));
  }

  void renameReopensAndAPickThereLoads() {
    DialogsFixture f;
    auto task = f.openLoad();
    DialogFrame* dialog = f.loadDialog();
    QVERIFY(dialog);
    DialogsFixture::trigger(DialogsFixture::tile(dialog, "Beta query"), QStringLiteral("rename"));
    DialogFrame* rename = f.waitFor(QStringLiteral("savedItemRenameDialog"));
    QVERIFY(rename);
    auto* field = rename->findChild<QLineEdit*>(QStringLiteral("savedItemNameField"));
    QCOMPARE(field->text(), QStringLiteral("Beta query"));
    // Surrounding spaces are trimmed, so the stored name becomes "Beta renamed".
    field->setText(QStringLiteral("  Beta renamed  "));
    QTest::keyClick(field, Qt::Key_Return);  // Enter saves

    // A successful rename closes the first load dialog and opens a new one, which is why the check
    // demands a top dialog other than the original.
    QVERIFY(spinUntil([&] {
      DialogFrame* top = DialogFrame::topDialog(&f.window);
      return top && top != dialog && top->objectName() == QLatin1String("savedItemsLoadDialog");
    }));
    DialogFrame* reopened = DialogFrame::topDialog(&f.window);
    // Exactly one dialog is open afterwards, so the original was closed and not merely covered.
    QCOMPARE(DialogFrame::openDialogs(&f.window).size(), 1);
    QVERIFY(DialogsFixture::tile(reopened, "Beta renamed"));
    // Renaming keeps the query's id and its connection, c2.
    QCOMPARE(f.byName("Beta renamed")->id, f.idOf["Beta query"]);
    QCOMPARE(f.byName("Beta renamed")->connectionId, std::optional<QString>(QStringLiteral("c2")));

    // A pick in the reopened dialog resolves the task from the first openLoad and fires the
    // callback once, with the picked id.
    QTest::mouseClick(DialogsFixture::tile(reopened, "Alpha old"), Qt::LeftButton);
    const auto picked = await(std::move(task));
    QVERIFY(picked);
    QCOMPARE(picked->id, f.idOf["Alpha old"]);
    QCOMPARE(picked->text, QStringLiteral("SELECT Id FROM Account"));
    QCOMPARE(f.loadedIdCalls, (QList<std::optional<QString>>{f.idOf["Alpha old"]}));
  }

  void renameLeftOrBlankChangesNothing() {
    DialogsFixture f;
    auto task = f.openLoad();
    DialogFrame* dialog = f.loadDialog();
    DialogsFixture::trigger(DialogsFixture::tile(dialog, "Orphan"), QStringLiteral("rename"));
    DialogFrame* rename = f.waitFor(QStringLiteral("savedItemRenameDialog"));
    // A name of only spaces trims to empty, so saving changes nothing. The original dialog comes
    // back on top instead of a reopened one, with zero writes.
    rename->findChild<QLineEdit*>(QStringLiteral("savedItemNameField"))->setText(QStringLiteral("   "));
    QTest::mouseClick(rename->findChild<QPushButton*>(QStringLiteral("savedItemSave")), Qt::LeftButton);
    QVERIFY(spinUntil([&] { return DialogFrame::topDialog(&f.window) == dialog; }));
    QCOMPARE(f.d.prefs.writes, 0);
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(!await(std::move(task)));
  }

  void setConnection_data() {
    // A cancel or escape row closes the picker; any other value names the row to click, by its
    // accessible name.
    QTest::addColumn<QString>("choice");  // cancel, escape, or the row's title
    // Whether the choice should cause exactly one preferences write is given by the next column.
    QTest::addColumn<QString>("expected");  // "" for none
    QTest::addColumn<bool>("written");
    QTest::newRow("cancel keeps it") << "cancel" << "c1" << false;
    QTest::newRow("escape keeps it") << "escape" << "c1" << false;
    // Choosing the connection the query already has writes nothing and returns to the original
    // dialog.
    QTest::newRow("current writes nothing") << "Alpha" << "c1" << false;
    QTest::newRow("unassigned removes it") << "Unassigned" << "" << true;
    QTest::newRow("another moves it") << "Beta" << "c2" << true;
  }
  void setConnection() {
    QFETCH(QString, choice);
    QFETCH(QString, expected);
    QFETCH(bool, written);
    DialogsFixture f;
    auto task = f.openLoad();
    DialogFrame* dialog = f.loadDialog();
    DialogsFixture::trigger(DialogsFixture::tile(dialog, "Alpha old"), QStringLiteral("connection"));
    DialogFrame* picker = f.waitFor(QStringLiteral("savedItemSetConnectionDialog"));
    QVERIFY(picker);
    QStringList rows, checked;
    QPushButton* target = nullptr;
    // Rows are told apart by accessible name; the row of the current connection carries a rowCheck
    // label.
    for (auto* row : picker->findChildren<QPushButton*>(QStringLiteral("setConnectionRow"))) {
      rows << row->accessibleName();
      if (row->findChild<QLabel*>(QStringLiteral("rowCheck"))) checked << row->accessibleName();
      if (row->accessibleName() == choice) target = row;
    }
    // Unassigned comes first, then every connection in list order, including Gamma, which has no
    // saved queries.
    QCOMPARE(rows, (QStringList{"Unassigned", "Alpha", "Beta", "Gamma"}));
    QCOMPARE(checked, QStringList{"Alpha"});
    if (choice == QLatin1String("cancel"))
      QTest::mouseClick(picker->findChild<QPushButton*>(QStringLiteral("savedItemCancel")), Qt::LeftButton);
    else if (choice == QLatin1String("escape"))
      QTest::keyClick(picker, Qt::Key_Escape);
    else
      QTest::mouseClick(target, Qt::LeftButton);

    // A write reopens the load dialog; without a write the original dialog simply returns to the
    // top.
    if (written) {
      QVERIFY(spinUntil([&] {
        DialogFrame* top = DialogFrame::topDialog(&f.window);
        return top && top != dialog && top->objectName() == QLatin1String("savedItemsLoadDialog");
      }));
    } else {
      QVERIFY(spinUntil([&] { return DialogFrame::topDialog(&f.window) == dialog; }));
    }
    QCOMPARE(f.d.prefs.writes, written ? 1 : 0);
    const auto q = f.byName("Alpha old");
    QCOMPARE(q->connectionId.value_or(QString()), expected);
    // Closes whichever load dialog is on top now, which is the reopened one when a write happened.
    QTest::keyClick(DialogFrame::topDialog(&f.window), Qt::Key_Escape);
    QVERIFY(!await(std::move(task)));
  }

  void deletingTheLoadedQueryClearsIt() {
    DialogsFixture f;
    auto task = f.openLoad(f.idOf["Alpha new"]);
    DialogFrame* dialog = f.loadDialog();
    // Deleting the loaded query calls the callback with nullopt, reopens the dialog with no tile
    // marked loaded, and removes the id from the stored JSON.
    DialogsFixture::trigger(DialogsFixture::tile(dialog, "Alpha new"), QStringLiteral("delete"));
    QVERIFY(spinUntil([&] {
      DialogFrame* top = DialogFrame::topDialog(&f.window);
      return top && top != dialog && top->objectName() == QLatin1String("savedItemsLoadDialog");
    }));
    DialogFrame* reopened = DialogFrame::topDialog(&f.window);
    QCOMPARE(f.loadedIdCalls, (QList<std::optional<QString>>{std::nullopt}));
    QVERIFY(!DialogsFixture::tile(reopened, "Alpha new"));
    for (auto* t : reopened->findChildren<SavedItemTile*>()) QVERIFY(!t->isLoaded());
    QVERIFY(!f.d.prefs.getString(kQueriesKey)->contains(f.idOf["Alpha new"]));
    // Saving the deleted one writes nothing.
    f.d.prefs.writes = 0;
    // Saving over an id that no longer exists returns a falsy result and writes nothing.
    QVERIFY(!await(saveExistingQuery(&f.window, *f.saved, f.idOf["Alpha new"], QStringLiteral("SELECT 1"))));
    QCOMPARE(f.d.prefs.writes, 0);
    QTest::keyClick(reopened, Qt::Key_Escape);
    QVERIFY(!await(std::move(task)));
  }

  void saveAs_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pick");  // picker item, or "cancel"
    QTest::addColumn<bool>("saves");
    // The name trims to the existing "Alpha new", but save-as still adds a sixth query instead of
    // overwriting.
    QTest::newRow("same name adds a second") << "  Alpha new  " << "Beta" << true;
    QTest::newRow("unassigned") << "Mine" << "Unassigned" << true;
    QTest::newRow("blank name saves nothing") << "   " << "Beta" << false;
    QTest::newRow("cancel") << "Mine" << "cancel" << false;
  }
  void saveAs() {
    QFETCH(QString, name);
    QFETCH(QString, pick);
    QFETCH(bool, saves);
    DialogsFixture f;
    auto task = f.openSaveAs();
    DialogFrame* dialog = f.waitFor(QStringLiteral("savedItemSaveAsDialog"));
    QVERIFY(dialog);
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("savedItemNameField"));
    auto* picker = dialog->findChild<QComboBox*>(QStringLiteral("savedItemConnectionPicker"));
    QCOMPARE(field->text(), QStringLiteral("Alpha new"));  // the loaded query's name
    QCOMPARE(field->placeholderText(), QStringLiteral("Name"));  // hinted, not labelled
    QCOMPARE(DialogsFixture::nameFieldLabel(dialog), QString());
    QCOMPARE(picker->currentText(), QStringLiteral("Alpha"));  // the active connection
    QCOMPARE(picker->itemText(0), QStringLiteral("Unassigned"));
    // One Unassigned entry plus the three connections.
    QCOMPARE(picker->count(), 4);
    field->setText(name);
    if (pick == QLatin1String("cancel")) {
      QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("savedItemCancel")), Qt::LeftButton);
    } else {
      // findText turns the row's title into the picker index to select.
      picker->setCurrentIndex(picker->findText(pick));
      QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("savedItemSave")), Qt::LeftButton);
    }
    const auto result = await(std::move(task));
    QCOMPARE(result.has_value(), saves);
    QCOMPARE(f.d.prefs.writes, saves ? 1 : 0);
    // Five queries from setup, plus one when the save goes through.
    QCOMPARE(f.saved->queries().size(), saves ? 6 : 5);
    if (!saves) return;
    // A new save is placed first in the list, as in the fixture's own saves.
    QCOMPARE(f.saved->queries().first().id, result->id);
    QCOMPARE(result->name, name.trimmed());
    QCOMPARE(result->text, QStringLiteral("SELECT Name FROM User"));
    // Picking Unassigned stores no connection id.
    QCOMPARE(result->connectionId, pick == QLatin1String("Beta") ? std::optional<QString>("c2") : std::nullopt);
  }

  // The prefilled name is selected and focused, so typing replaces it; Enter saves.
  void saveAsTypingReplacesTheNameAndEnterSaves() {
    DialogsFixture f;
    auto task = f.openSaveAs();
    DialogFrame* dialog = f.waitFor(QStringLiteral("savedItemSaveAsDialog"));
    QVERIFY(dialog);
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("savedItemNameField"));
    QCOMPARE(f.window.focusWidget(), field);
    QCOMPARE(field->selectedText(), QStringLiteral("Alpha new"));
    // The prefilled name is selected, so typed characters replace it rather than append to it.
    QTest::keyClicks(field, QStringLiteral("Typed"));
    QTest::keyClick(field, Qt::Key_Return);
    const auto result = await(std::move(task));
    QVERIFY(result);
    QCOMPARE(result->name, QStringLiteral("Typed"));
  }

  // Names too long for their place are cut with an ellipsis, not clipped,
  // and never widen a dialog: tile titles, the rows of Set connection and
  // the save-as picker.
  void longNamesAreCutWithAnEllipsis() {
    DialogsFixture f(false);
    // Tripling the phrases makes both names far wider than the dialog card, which the checks below
    // cap at 520 px.
    const QString longName = QStringLiteral("Opportunities closed last quarter by region and owner ").repeated(3);
    const QString longConnection = QStringLiteral("Production org of the northern sales division ").repeated(3);
    await(f.connections->add(conn("c4", longConnection)));
    // Making c4 active puts the long connection into the save-as picker's preselection later on.
    await(f.connections->setActive(QStringLiteral("c4")));
    await(f.saved->saveNew(longName, QStringLiteral("SELECT Id FROM Opportunity"), QStringLiteral("c4")));
    const QString dir = qEnvironmentVariable("TAVREL_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    // Returns true only when the shown text differs from the full text, ends with U+2026, and fits
    // within the label's width. This tells eliding apart from clipping or widening.
    const auto cut = [](const QLabel* label, const QString& full) {
      return label->text() != full && label->text().endsWith(QChar(0x2026)) &&
             label->fontMetrics().horizontalAdvance(label->text()) <= label->width();
    };

    auto task = f.openLoad();
    DialogFrame* dialog = f.loadDialog();
    QVERIFY(dialog);
    QVERIFY(test::settleAnimations(&f.window));
    QWidget* card = dialog->findChild<QWidget*>(QStringLiteral("dialogCard"));
    QVERIFY(card->width() <= 520);
    SavedItemTile* tile = DialogsFixture::tile(dialog, longName);
    QVERIFY(cut(tile->title(), longName));
    // The tile's right edge stays inside the card, so the long title did not push the tile wider.
    QVERIFY(tile->mapTo(card, tile->rect().topRight()).x() < card->width());
    QVERIFY(f.window.grab().save(dir + QStringLiteral("/saved_items_long_names.png")));

    DialogsFixture::trigger(tile, QStringLiteral("connection"));
    DialogFrame* picker = f.waitFor(QStringLiteral("savedItemSetConnectionDialog"));
    QVERIFY(picker);
    // Lets the picker's layout settle before its card and row widths are measured.
    QCoreApplication::processEvents();
    QVERIFY(picker->findChild<QWidget*>(QStringLiteral("dialogCard"))->width() <= 520);
    bool found = false;
    for (auto* row : picker->findChildren<QPushButton*>(QStringLiteral("setConnectionRow")))
      if (row->accessibleName() == longConnection) {
        found = true;
        QVERIFY(cut(row->findChild<QLabel*>(QStringLiteral("rowTitle")), longConnection));
      }
    QVERIFY(found);
    QTest::keyClick(picker, Qt::Key_Escape);
    QVERIFY(spinUntil([&] { return DialogFrame::topDialog(&f.window) == dialog; }));
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(!await(std::move(task)));

    // No loaded query is passed, so the name starts empty and the picker preselects the active
    // connection, c4.
    auto save = showSaveQueryAsDialog(&f.window, f.d.prefs, *f.connections, f.connections->activeId(), *f.saved,
                                      std::nullopt, QStringLiteral("SELECT 1"));
    DialogFrame* saveAs = f.waitFor(QStringLiteral("savedItemSaveAsDialog"));
    QVERIFY(saveAs);
    QCoreApplication::processEvents();
    QWidget* saveCard = saveAs->findChild<QWidget*>(QStringLiteral("dialogCard"));
    auto* combo = saveAs->findChild<ElidedComboBox*>(QStringLiteral("savedItemConnectionPicker"));
    QVERIFY(combo);
    QCOMPARE(combo->currentText(), longConnection);
    // The combo's current text stays the full name, while shownText is the elided text it actually
    // draws.
    QVERIFY(combo->shownText() != longConnection && combo->shownText().endsWith(QChar(0x2026)));
    QVERIFY(saveCard->width() <= 520);
    QVERIFY(combo->mapTo(saveCard, combo->rect().topRight()).x() < saveCard->width());
    QVERIFY(f.window.grab().save(dir + QStringLiteral("/save_as_long_connection.png")));
    QTest::keyClick(saveAs, Qt::Key_Escape);
    QVERIFY(!await(std::move(save)));
  }

  void saveOverwritesTheLoadedQuery() {
    DialogsFixture f;
    // Both a missing id and an unknown id return a falsy result and write nothing.
    QVERIFY(!await(saveExistingQuery(&f.window, *f.saved, std::nullopt, QStringLiteral("SELECT 1"))));
    QVERIFY(!await(saveExistingQuery(&f.window, *f.saved, QStringLiteral("unknown"), QStringLiteral("SELECT 1"))));
    QCOMPARE(f.d.prefs.writes, 0);
    QVERIFY(await(saveExistingQuery(&f.window, *f.saved, f.idOf["Beta query"], QStringLiteral("SELECT 2"))));
    const auto q = f.byName("Beta query");
    QCOMPARE(q->text, QStringLiteral("SELECT 2"));
    QCOMPARE(q->connectionId, std::optional<QString>("c2"));
    // Saving over a query keeps its index (2, by the fixture's newest-first order) along with its
    // connection.
    QCOMPARE(f.saved->queries().at(2).id, q->id);  // stays in place
  }

  void refusedWriteShowsAnAlertAndChangesNothing() {
    DialogsFixture f;
    const QString before = *f.d.prefs.getString(kQueriesKey);
    const auto listBefore = f.saved->queries();
    // From here on every preferences write fails.
    f.d.prefs.fail = true;

    auto task = f.openLoad();
    DialogFrame* dialog = f.loadDialog();
    DialogsFixture::trigger(DialogsFixture::tile(dialog, "Orphan"), QStringLiteral("delete"));
    DialogFrame* alert = f.waitFor(QStringLiteral("alert"));
    QVERIFY(alert);
    // The failed delete surfaces in an alert whose text must be "disk full", and the Orphan tile
    // is still shown after dismissal.
    QCOMPARE(alert->findChild<QLabel*>(QStringLiteral("alertText"))->text(), QStringLiteral("disk full"));
    QTest::mouseClick(alert->findChild<QPushButton*>(QStringLiteral("alertOk")), Qt::LeftButton);
    QVERIFY(spinUntil([&] { return DialogFrame::topDialog(&f.window) == dialog; }));
    QVERIFY(DialogsFixture::tile(dialog, "Orphan"));
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(!await(std::move(task)));

    // A failed save over an existing query also raises an alert; Escape dismisses it and the task
    // yields a falsy result.
    auto save = saveExistingQuery(&f.window, *f.saved, f.idOf["Orphan"], QStringLiteral("SELECT 9"));
    alert = f.waitFor(QStringLiteral("alert"));
    QVERIFY(alert);
    QTest::keyClick(alert, Qt::Key_Escape);
    QVERIFY(!await(std::move(save)));

    // Both the stored JSON and the in-memory list match their state before the failures, so failed
    // writes change nothing in memory either.
    QCOMPARE(*f.d.prefs.getString(kQueriesKey), before);
    QCOMPARE(f.saved->queries().size(), listBefore.size());
    for (int i = 0; i < listBefore.size(); ++i) {
      QCOMPARE(f.saved->queries().at(i).id, listBefore.at(i).id);
      QCOMPARE(f.saved->queries().at(i).text, listBefore.at(i).text);
    }
  }
};

TAVREL_TEST_MAIN(SavedItemDialogsTests)
#include "saved_item_dialogs_tests.moc"
