// The Import tab's saved-mapping dialogs against the real services: Save as
// and the active mapping, applying a pick to the tab, the sections and tiles
// of the load dialog, the tiles' actions, and the dialog closing for good
// once no candidate is left.
#include "import/saved_field_mappings.h"
#include "screens/import/saved_mapping_dialogs.h"
#include "support/saved_item_dialog_probe.h"

#include "import/import_fixture.h"
#include "import_tab_fixture.h"
#include "support/test_main.h"

#include <QCheckBox>
#include <QComboBox>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// Preference key under which the load dialog keeps which connection sections are open;
// sectionsAndTiles seeds it by hand and reads it back as JSON.
const QString kMappingSectionsKey = QString::fromLatin1(kSavedMappingsSectionsKey);
// Preference key holding the stored mappings themselves; renameAndMove compares its raw text
// before and after a cancelled Move to show nothing was written.
const QString kMappingsKey = QString::fromLatin1(SavedFieldMappingsController::kStorageKey);

// The tab on connection A with Depot__c chosen and a file loaded.
struct MappingTab : ImportTab, SavedItemDialogProbe {
  // The file is opened before the object is chosen, so the headers exist when the describe
  // arrives: with "Code__c,Name" both map to same-named fields without any click. Code__c is the
  // only field given true as the third argument, and it is the External ID the saved mapping later
  // records.
  explicit MappingTab(const QByteArray& csv) {
    f.orgA.setSObjects({{"Depot__c", true}});
    f.orgA.setDescribeFields("Depot__c", Json::array({field("Id", "id"), field("Name", "string"),
                                                      field("Code__c", "string", true),
                                                      field("Region__c", "string")}));
    show();
    openCsv(csv);
    chooseObject(QStringLiteral("Depot__c"));
  }

  // The same controller the tab and its dialogs use, taken from the fixture's services, so
  // mappings added here are the ones the load dialog lists.
  SavedFieldMappingsController& saved() { return f.services->get<SavedFieldMappingsController>(); }
  // Saves a mapping straight through the controller and returns it with its new id. Defaults give
  // no External ID, loose validation and the Depot__c object, so a candidate for the tab unless
  // another object is passed.
  SavedFieldMapping add(const char* name, const char* connection, ColumnMapping mapping,
                        std::optional<QString> externalId = std::nullopt, bool strict = false,
                        const char* object = "Depot__c") {
    SavedFieldMapping m = await(saved().saveNew(QString::fromLatin1(name), QString::fromLatin1(connection),
                                                QString::fromLatin1(object), std::move(mapping), std::move(externalId),
                                                strict));
    // Lets the tab see the new mapping before the test reads button states, since Load is enabled
    // only once a candidate exists.
    f.settle();
    return m;
  }
  // Returns the first stored mapping with exactly that name, or nullopt when none has it; the
  // tests use it after a rename, when the id is the thing that must not change.
  std::optional<SavedFieldMapping> byName(const QString& name) {
    for (const auto& m : saved().mappings())
      if (m.name == name) return m;
    return std::nullopt;
  }
  // Settles before looking the button up, so its enabled state reflects every change queued so
  // far.
  QToolButton* button(const char* name) {
    f.settle();
    return f.find<QToolButton>(name);
  }

  // The topmost dialog over the screen, or null when none is open.
  DialogFrame* top() { return DialogFrame::topDialog(f.screen.get()); }
  // Spins until the top dialog has the given object name and is not not_. Passing the dialog just
  // closed lets a caller wait for the new frame that reopens under the same name, as the load
  // dialog does after Rename and Move.
  DialogFrame* waitFor(const QString& objectName, DialogFrame* not_ = nullptr) {
    spinUntil([&] {
      DialogFrame* d = top();
      return d && d != not_ && d->objectName() == objectName;
    });
    // spinUntil's result is ignored above, so the condition is checked again and null returned on
    // a timeout, which the callers' QVERIFY then catches.
    DialogFrame* d = top();
    return d && d != not_ && d->objectName() == objectName ? d : nullptr;
  }
  // Clicks Load and waits for the load dialog; null if it never becomes the top dialog.
  DialogFrame* openLoad() {
    button("importLoadMapping")->click();
    return waitFor(QStringLiteral("savedItemsLoadDialog"));
  }
  // True once no dialog is on top, false if one is still open when spinUntil gives up.
  bool noDialog() {
    return spinUntil([&] { return !top(); });
  }

  // The tile icon's iconName property: "check_circle" on the mapping the tab has active,
  // "list_alt" on the others.
  static QString iconOf(SavedItemTile* tile) {
    return tile->findChild<QLabel*>(QStringLiteral("savedItemTileIcon"))->property("iconName").toString();
  }
  static QString titleOf(DialogFrame* d) { return d->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(); }
};

}  // namespace

class ImportSavedMappingDialogTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Both headers match field names, so the tab starts with a full mapping but no saved one active:
  // Save as is on, Save is off.
  void saveAsMakesTheNewMappingActive() {
    MappingTab t("Code__c,Name\nD1,One\n");
    QCOMPARE(mappingTexts(t.model()), (QStringList{"Code__c->Code__c", "Name->Name"}));
    QVERIFY(t.button("importSaveMappingAs")->isEnabled());
    QVERIFY(!t.button("importSaveMapping")->isEnabled());

    // The dialog: no name to suggest yet, every connection and no empty
    // choice, the tab's connection chosen, the object named. A blank name
    // saves nothing.
    t.button("importSaveMappingAs")->click();
    DialogFrame* dialog = t.waitFor(QStringLiteral("savedItemSaveAsDialog"));
    QVERIFY(dialog);
    QCOMPARE(MappingTab::titleOf(dialog), QStringLiteral("Save field mapping as"));
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("savedItemNameField"));
    auto* picker = dialog->findChild<QComboBox*>(QStringLiteral("savedItemConnectionPicker"));
    QCOMPARE(name->text(), QString());
    QCOMPARE(name->placeholderText(), QStringLiteral("Name"));
    // Two connections, Alpha for A and Beta for B, with the tab's own connection preselected.
    QCOMPARE(picker->count(), 2);
    QCOMPARE(picker->itemText(0), QStringLiteral("Alpha"));
    QCOMPARE(picker->itemText(1), QStringLiteral("Beta"));
    QCOMPARE(picker->currentText(), QStringLiteral("Alpha"));
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("savedItemDetailLine"))->text(),
             QStringLiteral("sObject: Depot__c"));
    // Spaces only: the dialog still closes on Save but no mapping is created and nothing becomes
    // active.
    name->setText(QStringLiteral("   "));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("savedItemSave")), Qt::LeftButton);
    QVERIFY(t.noDialog());
    QVERIFY(t.saved().mappings().isEmpty());
    QVERIFY(!t.model().activeSavedMappingId());

    // Saved for Beta: the connection only labels the mapping.
    t.button("importSaveMappingAs")->click();
    dialog = t.waitFor(QStringLiteral("savedItemSaveAsDialog"));
    QVERIFY(dialog);
    // Padding is trimmed, so the stored name is "Depot import".
    dialog->findChild<QLineEdit*>(QStringLiteral("savedItemNameField"))->setText(QStringLiteral("  Depot import  "));
    picker = dialog->findChild<QComboBox*>(QStringLiteral("savedItemConnectionPicker"));
    picker->setCurrentIndex(1);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("savedItemSave")), Qt::LeftButton);
    // Saving is asynchronous, so the test waits for the store to hold exactly one mapping.
    QVERIFY(spinUntil([&] { return t.saved().mappings().size() == 1; }));
    const SavedFieldMapping made = t.saved().mappings().front();
    QCOMPARE(made.name, QStringLiteral("Depot import"));
    QCOMPARE(made.connectionId, QStringLiteral("B"));
    QCOMPARE(made.sobject, QStringLiteral("Depot__c"));
    // The whole current mapping of the tab is copied, together with its External ID Code__c.
    QCOMPARE(made.mappingBySourceColumn, t.model().mappingBySourceColumn());
    QCOMPARE(made.externalIdField.value_or(QString()), QStringLiteral("Code__c"));
    // The new mapping becomes active while the tab stays on A, though the mapping is labelled B.
    QVERIFY(spinUntil([&] { return t.model().activeSavedMappingId() == made.id; }));
    QCOMPARE(t.model().connectionId().value_or(QString()), QStringLiteral("A"));
    QVERIFY(t.button("importSaveMapping")->isEnabled());

    // Its tile carries the check mark.
    dialog = t.openLoad();
    QVERIFY(dialog);
    SavedItemTile* tile = MappingTab::tile(dialog, QStringLiteral("Depot import"));
    QVERIFY(tile && tile->isLoaded());
    QCOMPARE(MappingTab::iconOf(tile), QStringLiteral("check_circle"));
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(t.noDialog());

    // Save overwrites it in place.
    t.f.find<QCheckBox>("importStrictMapping")->click();
    t.button("importSaveMapping")->click();
    QVERIFY(spinUntil([&] { return t.saved().mappings().front().useStrictValidation; }));
    QCOMPARE(t.saved().mappings().size(), 1);
    // Same id and still Beta: Save rewrites the entry instead of adding one or relabelling it.
    QCOMPARE(t.saved().mappings().front().id, made.id);
    QCOMPARE(t.saved().mappings().front().connectionId, QStringLiteral("B"));

    // Save as again suggests the active mapping's name.
    t.button("importSaveMappingAs")->click();
    dialog = t.waitFor(QStringLiteral("savedItemSaveAsDialog"));
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<QLineEdit*>(QStringLiteral("savedItemNameField"))->text(),
             QStringLiteral("Depot import"));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("savedItemCancel")), Qt::LeftButton);
    QVERIFY(t.noDialog());
    QCOMPARE(t.saved().mappings().size(), 1);
  }

  // A pick keeps only targets the describe has, the earlier of two headers
  // sent to one field, and a saved External ID field only when the describe
  // has it (a candidate or not); the tab's connection and object stay.
  void loadingAppliesWhatTheDescribeHas() {
    // Headers Code, Name, Extra, Dup, Region against fields Id, Name, Code__c, Region__c.
    MappingTab t("Code,Name,Extra,Dup,Region\nD1,One,x,y,North\n");
    t.model().setExternalIdField(QStringLiteral("Code__c"));
    // Traced through the pick: Code keeps Code__c, " Name " is trimmed to Name, Gone__c is not in
    // the describe so Extra gets null, Dup loses Code__c to the earlier Code, Region stays null,
    // and Absent is no header so it is not shown. Missing__c is not described, so the tab keeps
    // its own Code__c.
    const SavedFieldMapping fromBeta =
        t.add("From Beta", "B",
              mappingOf({{"Code", "Code__c"}, {"Name", " Name "}, {"Extra", "Gone__c"}, {"Dup", "Code__c"},
                         {"Region", nullptr}, {"Absent", "Region__c"}}),
              QStringLiteral("Missing__c"), true);
    // Name is in the describe though not passed true like Code__c, and it is still applied as
    // External ID.
    const SavedFieldMapping nameKey =
        t.add("Name as key", "A", mappingOf({{"Region", "Region__c"}}), QStringLiteral("Name"));
    // Saved for another object, so it must not be offered on a Depot__c tab.
    t.add("Other object", "A", mappingOf({{"Code", "Code__c"}}), std::nullopt, false, "Other__c");

    // Loading a mapping labelled B must not send a single request to org B.
    const qsizetype requestsToB = t.f.orgB.org.requests.size();
    DialogFrame* dialog = t.openLoad();
    QVERIFY(dialog);
    QVERIFY(!MappingTab::tile(dialog, QStringLiteral("Other object")));
    QTest::mouseClick(MappingTab::tile(dialog, QStringLiteral("From Beta")), Qt::LeftButton);
    // Strict turning on is the sign the pick was applied.
    QVERIFY(spinUntil([&] { return t.model().strictMapping(); }));
    QVERIFY(t.noDialog());
    QCOMPARE(mappingTexts(t.model()),
             (QStringList{"Code->Code__c", "Name->Name", "Extra->null", "Dup->null", "Region->null"}));
    QCOMPARE(t.model().externalIdField().value_or(QString()), QStringLiteral("Code__c"));
    QVERIFY(t.model().strictMapping());
    QCOMPARE(t.model().activeSavedMappingId().value_or(QString()), fromBeta.id);
    QCOMPARE(t.model().connectionId().value_or(QString()), QStringLiteral("A"));
    QCOMPARE(t.model().selectedSObject().value_or(QString()), QStringLiteral("Depot__c"));
    QCOMPARE(t.f.orgB.org.requests.size(), requestsToB);

    // The applied mapping is now the one marked loaded in the dialog.
    dialog = t.openLoad();
    QVERIFY(dialog);
    QVERIFY(MappingTab::tile(dialog, QStringLiteral("From Beta"))->isLoaded());
    // A second pick replaces the whole mapping: every header it does not name falls to null, and
    // strict goes back off.
    QTest::mouseClick(MappingTab::tile(dialog, QStringLiteral("Name as key")), Qt::LeftButton);
    QVERIFY(spinUntil([&] { return !t.model().strictMapping(); }));
    QVERIFY(t.noDialog());
    QCOMPARE(mappingTexts(t.model()),
             (QStringList{"Code->null", "Name->null", "Extra->null", "Dup->null", "Region->Region__c"}));
    QCOMPARE(t.model().externalIdField().value_or(QString()), QStringLiteral("Name"));
    QVERIFY(!t.model().strictMapping());
    QCOMPARE(t.model().activeSavedMappingId().value_or(QString()), nameKey.id);
  }

  // One section per connection with candidates, by display name, and
  // "Unassigned" for a connection that is gone; tiles sorted ignoring case.
  void sectionsAndTiles() {
    MappingTab t("Code__c,Name\nD1,One\n");
    // Gets External ID Code__c and two targets, so its tile should read "2 mapped • External ID:
    // Code__c".
    t.add("beta layout", "A", mappingOf({{"Code__c", "Code__c"}, {"Name", "Name"}}), QStringLiteral("Code__c"));
    // A null target is not counted: one mapped, and no External ID part.
    t.add("Alpha layout", "A", mappingOf({{"Code__c", "Code__c"}, {"Name", nullptr}}));
    // A target of spaces counts as unmapped too, so Zeta reads "1 mapped".
    t.add("Zeta", "B", mappingOf({{"Name", "Name"}, {"Code__c", "  "}}), QStringLiteral("Name"));
    // Its connection id matches none of the fixture's, so it lands under "Unassigned".
    t.add("Orphan", "gone", mappingOf({{"Name", "Name"}}));
    // Unassigned is stored closed; Alpha's value is not a boolean.
    t.f.prefs->setString(kMappingSectionsKey, QStringLiteral("{\"Unassigned\":false,\"Alpha\":\"no\"}"));

    DialogFrame* dialog = t.openLoad();
    QVERIFY(dialog);
    QCOMPARE(MappingTab::titleOf(dialog), QStringLiteral("Saved field mappings"));
    // Connection sections in display-name order, Unassigned last.
    QCOMPARE(MappingTab::titles(dialog), (QStringList{"Alpha", "Beta", "Unassigned"}));
    const auto sections = MappingTab::sections(dialog);
    QCOMPARE(MappingTab::tileNames(sections[0]), (QStringList{"Alpha layout", "beta layout"}));
    QCOMPARE(MappingTab::tileNames(sections[2]), (QStringList{"Orphan"}));
    QVERIFY(sections[0]->isExpanded());  // a non-boolean entry counts as none
    QVERIFY(!sections[2]->isExpanded());

    SavedItemTile* beta = MappingTab::tile(dialog, QStringLiteral("beta layout"));
    QCOMPARE(beta->item().text, QStringLiteral("Depot__c \u2022 2 mapped \u2022 External ID: Code__c"));
    QCOMPARE(MappingTab::tile(dialog, QStringLiteral("Alpha layout"))->item().text,
             QStringLiteral("Depot__c \u2022 1 mapped"));
    QCOMPARE(MappingTab::tile(dialog, QStringLiteral("Zeta"))->item().text,
             QStringLiteral("Depot__c \u2022 1 mapped \u2022 External ID: Name"));
    QCOMPARE(MappingTab::iconOf(beta), QStringLiteral("list_alt"));
    QCOMPARE(beta->actionsButton()->toolTip(), QStringLiteral("Actions"));
    QStringList actions;
    for (QAction* a : beta->actionsMenu()->actions()) actions << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(actions, (QStringList{"Rename", "Move to connection", "-", "Delete"}));

    // Waits for section animations so the screenshot shows the settled dialog.
    QVERIFY(test::settleAnimations(t.f.screen.get()));
    QVERIFY(t.f.screen->grab().save(ImportTabFixture::screenshotPath(QStringLiteral("saved_mappings_dialog"))));

    // Opening or closing a section writes the whole map under display names.
    sections[1]->toggle();
    const Json stored = parseJson(t.f.prefs->getString(kMappingSectionsKey).value_or(QString()).toUtf8());
    QCOMPARE(stored, Json({{"Beta", false}, {"Unassigned", false}}));
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(t.noDialog());
    dialog = t.openLoad();
    QVERIFY(dialog);
    // The reopened dialog reads the stored map, so Beta starts closed.
    QVERIFY(!MappingTab::sections(dialog)[1]->isExpanded());
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(t.noDialog());
  }

  // Rename and Move change only the name or the connection, and reopen the
  // dialog; Cancel in Move changes nothing and keeps the dialog as it was.
  void renameAndMove() {
    MappingTab t("Code__c,Name\nD1,One\n");
    // Strict and an External ID are set so the test can check Rename and Move keep them.
    const SavedFieldMapping original =
        t.add("Depot map", "A", mappingOf({{"Code__c", "Code__c"}}), QStringLiteral("Code__c"), true);
    DialogFrame* dialog = t.openLoad();
    QVERIFY(dialog);

    MappingTab::trigger(MappingTab::tile(dialog, QStringLiteral("Depot map")), QStringLiteral("rename"));
    DialogFrame* rename = t.waitFor(QStringLiteral("savedItemRenameDialog"));
    QVERIFY(rename);
    QCOMPARE(MappingTab::titleOf(rename), QStringLiteral("Rename mapping"));
    auto* field = rename->findChild<QLineEdit*>(QStringLiteral("savedItemNameField"));
    // The rename field starts with the current name.
    QCOMPARE(field->text(), QStringLiteral("Depot map"));
    field->setText(QStringLiteral("  Renamed  "));
    QTest::keyClick(field, Qt::Key_Return);
    // The load dialog comes back as a fresh frame, so the old one is passed as not_.
    DialogFrame* reopened = t.waitFor(QStringLiteral("savedItemsLoadDialog"), dialog);
    QVERIFY(reopened);
    // Trimmed like Save as; same id, mapping and External ID show only the name changed.
    SavedFieldMapping renamed = *t.byName(QStringLiteral("Renamed"));
    QCOMPARE(renamed.id, original.id);
    QCOMPARE(renamed.mappingBySourceColumn, original.mappingBySourceColumn);
    QCOMPARE(renamed.externalIdField, original.externalIdField);
    QVERIFY(renamed.useStrictValidation);

    // Raw stored text, to prove later that Cancel in Move wrote nothing.
    const QString before = t.f.prefs->getString(kMappingsKey).value_or(QString());
    MappingTab::trigger(MappingTab::tile(reopened, QStringLiteral("Renamed")), QStringLiteral("connection"));
    DialogFrame* move = t.waitFor(QStringLiteral("savedItemSetConnectionDialog"));
    QVERIFY(move);
    QCOMPARE(MappingTab::titleOf(move), QStringLiteral("Move to connection"));
    QStringList rows, checked;
    // One row per connection; the row holding a rowCheck label is the mapping's current
    // connection.
    for (auto* row : move->findChildren<QPushButton*>(QStringLiteral("setConnectionRow"))) {
      rows << row->accessibleName();
      if (row->findChild<QLabel*>(QStringLiteral("rowCheck"))) checked << row->accessibleName();
    }
    QCOMPARE(rows, (QStringList{"Alpha", "Beta"}));
    QCOMPARE(checked, QStringList{"Alpha"});
    // Beta's login URL is shown once, as its row's subtitle.
    QStringList subtitles;
    for (auto* label : move->findChildren<QLabel*>())
      if (label->text() == t.f.connection("B").loginBaseUrl()) subtitles << label->text();
    QCOMPARE(subtitles.size(), 1);
    QTest::mouseClick(move->findChild<QPushButton*>(QStringLiteral("savedItemCancel")), Qt::LeftButton);
    // Cancel returns to the same load dialog frame rather than a reopened one.
    QVERIFY(spinUntil([&] { return t.top() == reopened; }));
    QCOMPARE(t.f.prefs->getString(kMappingsKey).value_or(QString()), before);

    MappingTab::trigger(MappingTab::tile(reopened, QStringLiteral("Renamed")), QStringLiteral("connection"));
    move = t.waitFor(QStringLiteral("savedItemSetConnectionDialog"));
    QVERIFY(move);
    // A click on a row moves the mapping at once, with no further confirmation.
    for (auto* row : move->findChildren<QPushButton*>(QStringLiteral("setConnectionRow")))
      if (row->accessibleName() == QLatin1String("Beta")) QTest::mouseClick(row, Qt::LeftButton);
    DialogFrame* moved = t.waitFor(QStringLiteral("savedItemsLoadDialog"), reopened);
    QVERIFY(moved);
    // The only candidate now sits under Beta, so Alpha's section disappears.
    QCOMPARE(MappingTab::titles(moved), QStringList{"Beta"});
    const SavedFieldMapping after = *t.byName(QStringLiteral("Renamed"));
    QCOMPARE(after.connectionId, QStringLiteral("B"));
    QCOMPARE(after.mappingBySourceColumn, original.mappingBySourceColumn);
    QVERIFY(after.useStrictValidation);
    // Moving a mapping does not move the tab to its connection.
    QCOMPARE(t.model().connectionId().value_or(QString()), QStringLiteral("A"));
    QTest::keyClick(moved, Qt::Key_Escape);
    QVERIFY(t.noDialog());
  }

  // A mapping whose connection was deleted still enables Load and is listed
  // under "Unassigned"; deleting the active mapping clears it, so Save goes
  // off, and deleting the last candidate closes the dialog for good.
  void deletingTheLastCandidateClosesTheDialog() {
    MappingTab t("Code__c,Name\nD1,One\n");
    // Labelled with a connection that does not exist.
    const SavedFieldMapping orphan = t.add("Orphan", "gone", mappingOf({{"Name", "Name"}}));
    // Not a candidate: it names another object.
    const SavedFieldMapping other = t.add("Other object", "A", mappingOf({{"Name", "Name"}}), std::nullopt, false,
                                          "Other__c");
    QVERIFY(t.button("importLoadMapping")->isEnabled());
    DialogFrame* dialog = t.openLoad();
    QVERIFY(dialog);
    // Only the orphan is offered, under Unassigned.
    QCOMPARE(MappingTab::titles(dialog), QStringList{"Unassigned"});
    QTest::mouseClick(MappingTab::tile(dialog, QStringLiteral("Orphan")), Qt::LeftButton);
    // The header Code__c is not in the orphan's mapping and ends without a target.
    QVERIFY(spinUntil([&] { return mappingTexts(t.model()) == QStringList{"Code__c->null", "Name->Name"}; }));
    QVERIFY(t.noDialog());
    QCOMPARE(t.model().activeSavedMappingId().value_or(QString()), orphan.id);
    QVERIFY(t.button("importSaveMapping")->isEnabled());

    dialog = t.openLoad();
    QVERIFY(dialog);
    // Delete acts straight away and the dialog closes with its last candidate gone.
    MappingTab::trigger(MappingTab::tile(dialog, QStringLiteral("Orphan")), QStringLiteral("delete"));
    QVERIFY(t.noDialog());
    drainQueuedAndPool();  // no dialog comes back
    QVERIFY(!t.top());
    QVERIFY(!t.model().activeSavedMappingId());
    QVERIFY(!t.button("importSaveMapping")->isEnabled());
    // Load turns off, as the remaining mapping is for Other__c.
    QVERIFY(!t.button("importLoadMapping")->isEnabled());
    QCOMPARE(t.saved().mappings().size(), 1);
    QCOMPARE(t.saved().mappings().front().id, other.id);
  }
};

TAVREL_TEST_MAIN(ImportSavedMappingDialogTests)
#include "import_saved_mapping_dialog_tests.moc"
