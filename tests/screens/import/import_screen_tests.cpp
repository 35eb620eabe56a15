// The Import tab against fake orgs, with the fake open-file dialog: the
// connection it works on, the object list and field, the file preview, the
// mapping card with its toolbar, the disabled reasons, late answers and the
// two layouts of the cards.
#include "grid_view/results_grid.h"
#include "import/saved_field_mappings.h"
#include "widgets/snack_bar.h"
#include "widgets/theme.h"

#include "import_tab_fixture.h"
#include "support/test_main.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCompleter>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// The disk, with every read held until the test lets it go.
class HeldFile : public DiskFileProbe {
 public:
  // Released once per read as it starts, so the test knows a read is in progress.
  QSemaphore entered;
  // Each read waits here until the test releases it.
  QSemaphore release;
  // Signals first, then blocks, then reads the real file. Reads must run off the test's thread:
  // the test waits on entered while the read waits on release.
  QByteArray read(const QString& path) override {
    entered.release();
    release.acquire();
    return DiskFileProbe::read(path);
  }
};

}  // namespace


class ImportScreenTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The screenshots show the tab in the application's look.
  void initTestCase() { theme::apply(*qApp); }

  // The reason under Run names the first unmet step, and each step clears in turn.
  void disabledReasonsInOrder() {
    ImportTab t;
    t.f.orgA.setSObjects({{"Plain__c", true}, {"Thing__c", true}});
    t.f.orgA.setDescribeFields("Plain__c", Json::array({field("Name", "string")}));
    t.f.orgA.setDescribeFields("Thing__c", Json::array({field("Id", "id"), field("Name", "string"),
                                                        field("Code__c", "string", true),
                                                        field("Legacy__c", "string", true)}));
    t.show();
    // With no file yet, the tab has already taken connection A.
    QCOMPARE(t.model().connectionId().value_or(QString()), QStringLiteral("A"));
    QCOMPARE(t.reason(), QStringLiteral("Select a CSV file with at least 1 row."));

    t.openCsv(QByteArray("Label,Value\n"));  // a header row only
    QCOMPARE(t.model().headers(), (QStringList{"Label", "Value"}));
    QCOMPARE(t.reason(), QStringLiteral("Select a CSV file with at least 1 row."));
    t.openCsv(QByteArray("Label,Value\nk1,v1\nk2,v2\n"));
    QCOMPARE(t.reason(), QStringLiteral("Select a target sObject."));

    // Holds the describe so the loading state stays visible long enough to check.
    t.f.orgA.hold = true;
    t.chooseObject(QStringLiteral("Plain__c"), false);
    QVERIFY(spinUntil([&] { return t.f.orgA.heldCount() == 1; }));
    t.f.settle();
    QCOMPARE(t.reason(), QStringLiteral("Load fields by selecting a target sObject."));
    QVERIFY(t.f.find<QWidget>("importLoadingFields")->isVisible());
    // Hold is turned off before release so later requests answer at once.
    t.f.orgA.hold = false;
    t.f.orgA.releaseHeld();
    QVERIFY(spinUntil([&] { return !t.model().loadingDescribe(); }));
    // Plain__c describes only Name, with no third argument, so nothing can serve as External ID.
    QCOMPARE(t.reason(), QStringLiteral("Selected sObject has no External ID fields."));
    QVERIFY(t.f.find<QWidget>("importExternalIdNone")->isVisible());
    QCOMPARE(t.f.find<QLineEdit>("importNoExternalIds")->text(),
             QStringLiteral("No External ID fields available for this sObject."));

    // Three candidates and no header named like one: none is chosen.
    t.chooseObject(QStringLiteral("Thing__c"));
    QCOMPARE(t.reason(), QStringLiteral("Select an External ID field."));
    auto* idCombo = t.f.find<QComboBox>("importExternalIdCombo");
    QVERIFY(idCombo->isVisible());
    QCOMPARE(idCombo->currentIndex(), -1);
    // Neither Label nor Value maps to Code__c yet, so the chosen External ID is still unmapped.
    ImportTabFixture::choose(idCombo, idCombo->findText("Code__c"));
    QCOMPARE(t.reason(), QStringLiteral("Map at least one CSV column, and make sure External ID is mapped."));

    // Row 0 is Label; sending it to Code__c maps a column and the External ID together, which
    // clears every reason.
    QComboBox* labelField = t.f.find<QWidget>("importMappingRow0")->findChild<QComboBox*>("importMappingField");
    ImportTabFixture::choose(labelField, labelField->findText("Code__c"));
    QCOMPARE(t.reason(), QString());
    QCOMPARE(t.f.find<QToolButton>("importRun")->toolTip(), QStringLiteral("Run import"));

    // A chosen connection deleted elsewhere counts as none.
    await(t.f.connections().deleteConnection(QStringLiteral("A")));
    QCOMPARE(t.reason(), QStringLiteral("Select a connection."));
    QCOMPARE(t.f.find<ConnectionPicker>("importConnectionPicker")->comboBox()->currentIndex(), -1);
  }

  void firstVisitLoadsOnceAndKeepsItsConnection() {
    ImportTab t;
    // Contact passes true, Account nullopt and Hidden__c false; only Hidden__c is left out, and
    // the list comes sorted.
    t.f.orgA.setSObjects({{"Contact", true}, {"Account", std::nullopt}, {"Hidden__c", false}});
    t.show();
    QCOMPARE(t.model().sObjectNames(), (QStringList{"Account", "Contact"}));
    // One request for the object list on the first visit.
    QCOMPARE(t.f.orgA.comparePaths(), QStringList{"/sobjects"});
    QCOMPARE(t.f.find<ConnectionPicker>("importConnectionPicker")->selectedId().value_or(QString()),
             QStringLiteral("A"));

    // Switching the app's active connection leaves the tab on A and sends no new requests to
    // either org.
    await(t.f.connections().setActive(QStringLiteral("B")));
    QVERIFY(spinUntil([&] { return t.f.auth().status == AuthStatus::authenticated; }));
    t.f.settle();
    QCOMPARE(t.model().connectionId().value_or(QString()), QStringLiteral("A"));
    QCOMPARE(t.f.find<ConnectionPicker>("importConnectionPicker")->selectedId().value_or(QString()),
             QStringLiteral("A"));
    QCOMPARE(t.f.orgA.comparePaths(), QStringList{"/sobjects"});
    QVERIFY(t.f.orgB.comparePaths().isEmpty());

    // Picking B in the tab resets the object and loads B's list.
    t.f.orgB.setSObjects({{"Lead", true}});
    // Contact has no describe on A, so this describe fails, but the switch below comes first.
    t.chooseObject(QStringLiteral("Contact"), false);
    t.pickConnection(QStringLiteral("B"));
    QVERIFY(spinUntil([&] { return !t.model().loadingSObjects() && !t.model().loadingDescribe(); }));
    QCOMPARE(t.model().sObjectNames(), QStringList{"Lead"});
    QVERIFY(!t.model().error());  // A's failed describe came too late to show
    // Changing connection clears the chosen object and its text.
    QVERIFY(!t.model().selectedSObject());
    QVERIFY(t.objectField()->text().isEmpty());
  }

  void objectFieldMatchesByPrefix() {
    ImportTab t;
    t.f.orgA.setSObjects({{"Account", true}, {"AccountContactRole", true}, {"Contact", true}, {"PersonAccount", true}});
    t.f.orgA.setDescribeFields("Account", Json::array({field("Id", "id"), field("Name", "string")}));
    t.show();
    QLineEdit* input = t.objectField();
    // Matching ignores case and wants a prefix: PersonAccount contains "acc" but is not offered.
    QTest::keyClicks(input, "ACC");
    QCOMPARE(t.f.screen->offeredSObjectNames(), (QStringList{"Account", "AccountContactRole"}));
    input->clear();
    QTest::keyClicks(input, " ");
    QCOMPARE(t.f.screen->offeredSObjectNames().size(), 4);  // a blank text offers every name

    t.chooseObject(QStringLiteral("Account"));
    QVERIFY(t.model().describe());
    QCOMPARE(input->text(), QStringLiteral("Account"));
    QTest::keyClick(input, Qt::Key_Space);  // "Account " still names it
    QVERIFY(t.model().describe());
    // Two Backspaces leave "Accoun", which names no object, so selection, describe and External ID
    // all clear.
    QTest::keyClick(input, Qt::Key_Backspace);
    QTest::keyClick(input, Qt::Key_Backspace);  // "Accoun"
    QVERIFY(!t.model().selectedSObject());
    QVERIFY(!t.model().describe());
    QVERIFY(!t.model().externalIdField());
  }

  // Letters typed while a slow org's list loads stay; the options open when
  // it comes, and Enter takes the first.
  void typingWhileTheObjectListLoads() {
    ImportTab t;
    t.f.orgA.setSObjects({{"Account", true}, {"Contact", true}, {"ContactPoint", true}});
    t.f.orgA.setDescribeFields("Contact", Json::array({field("Id", "id"), field("Code__c", "string", true)}));
    // Every answer from A comes 300 ms late, so typing happens while the list loads.
    t.f.orgA.org.answerDelayMs = 300;
    t.f.show();
    QLineEdit* input = t.objectField();
    // Focusing the field starts the list load.
    QTest::mouseClick(input, Qt::LeftButton);
    QVERIFY(t.model().loadingSObjects());
    QTest::keyClicks(input, "co");
    QVERIFY(spinUntil([&] { return !t.model().loadingSObjects(); }));
    t.f.settle();
    // The letters survive the list's arrival, and the completer opens on its own.
    QCOMPARE(input->text(), QStringLiteral("co"));
    QVERIFY(t.f.find<QCompleter>("importSObjectCompleter")->popup()->isVisible());
    QCOMPARE(t.f.screen->offeredSObjectNames(), (QStringList{"Contact", "ContactPoint"}));
    // Enter takes the first offered name, Contact, and starts its describe.
    QTest::keyClick(input, Qt::Key_Return);
    QCOMPARE(t.model().selectedSObject().value_or(QString()), QStringLiteral("Contact"));
    QCOMPARE(input->text(), QStringLiteral("Contact"));
    QVERIFY(spinUntil([&] { return t.model().describe() != nullptr; }));
  }

  // The object field takes up to 280 of its row and the path up to 520;
  // both narrow with a narrow window instead of running out of it.
  void objectFieldAndPathFitTheirRow_data() {
    QTest::addColumn<int>("windowWidth");
    QTest::newRow("wide") << 1280;
    QTest::newRow("narrow") << 300;
  }
  void objectFieldAndPathFitTheirRow() {
    QFETCH(int, windowWidth);
    ImportTab t;
    t.show({windowWidth, 800});
    // A 120-letter name makes the path far too long for its label, so it must be elided.
    const QString path = t.writeCsv(QString(120, QLatin1Char('p')) + QStringLiteral(".csv"), "Name\nA\n");
    t.openCsv(path);
    QWidget* row = t.f.find<QWidget>("importPickerRow");
    QWidget* box = t.f.find<QWidget>("importSObjectBox");
    auto* label = t.f.find<QLabel>("importCsvPath");
    QWidget* reload = t.f.find<QWidget>("importReloadCsv");
    // The row settles over several layout passes once the path shows.
    QVERIFY(spinUntil([&] { return label->width() == std::min(520, row->width() - reload->width() - 4); }));
    // The row is narrower than 280 only in the 300-wide window.
    QCOMPARE(row->width() < 280, windowWidth < 400);
    // The box takes min(280, row): with a 260 row it is 260, with a wide row 280.
    QCOMPARE(box->width(), std::min(280, row->width()));
    QCOMPARE(label->width(), std::min(520, row->width() - reload->width() - 4));
    // The path box ends inside the row instead of past it.
    QVERIFY(t.f.find<QWidget>("importPathBox")->geometry().right() < row->width());
    // The elided path ends with an ellipsis and fits its label's width.
    QVERIFY(label->text().endsWith(QChar(0x2026)));
    QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->width());
  }

  void previewShowsTheFirstAndLastRows() {
    struct Case {
      int rows;
      QList<qint64> numbers;
    };
    // For 60 rows the preview holds rows 1 to 25 and 36 to 60, fifty rows; for 30 rows it holds
    // all of them.
    QList<qint64> sixty;
    for (qint64 i = 1; i <= 25; ++i) sixty << i;
    for (qint64 i = 36; i <= 60; ++i) sixty << i;
    QList<qint64> thirty;
    for (qint64 i = 1; i <= 30; ++i) thirty << i;
    ImportTab t;
    t.show();
    // Before any file the preview says so and shows its hint.
    QCOMPARE(t.f.find<QLabel>("importPreviewEmpty")->text(), QStringLiteral("No file selected."));
    QVERIFY(t.f.find<QLabel>("importPreviewHint")->isVisible());
    for (const Case& c : {Case{60, sixty}, Case{30, thirty}}) {
      QByteArray csv = "Name,Code\n";
      for (int i = 1; i <= c.rows; ++i) csv += "n" + QByteArray::number(i) + ",c" + QByteArray::number(i) + "\n";
      t.openCsv(t.writeCsv(QStringLiteral("rows%1.csv").arg(c.rows), csv));
      // The counts give the file's full row count, not the number shown.
      QCOMPARE(t.f.find<QLabel>("importPreviewCounts")->text(), QStringLiteral("Rows: %1  Columns: 2").arg(c.rows));
      auto* grid = t.f.find<ResizableResultsGrid>("importPreviewGrid");
      // The "#" column carries each row's number in the file, which is how the gap is seen.
      QCOMPARE(grid->params().columns, (QStringList{"#", "Name", "Code"}));
      QList<qint64> numbers;
      for (const Row& row : grid->params().rows) numbers << row->find("#").integerValue();
      QCOMPARE(numbers, c.numbers);
      // totalSize is the number of shown rows: 50 for the 60-row file.
      QCOMPARE(grid->params().totalSize, qint64(c.numbers.size()));
      // The last shown row is the file's last.
      QCOMPARE(textForm(grid->params().rows.back()->find("Code")), QStringLiteral("c%1").arg(c.rows));
    }

    // A reload of the same bytes still starts a fresh grid.
    auto* before = t.f.find<ResizableResultsGrid>("importPreviewGrid");
    // The key joins a version, the reload count and the byte size; the size is unchanged by the
    // reload, so only the other parts tell the grids apart.
    const QString keyBefore = before->property("previewKey").toString();
    t.f.find<QToolButton>("importReloadCsv")->click();
    QVERIFY(spinUntil([&] { return t.model().reloadCount() == 1; }));
    t.f.settle();
    // Runs pending deletions so the old grid is gone and find returns the new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* after = t.f.find<ResizableResultsGrid>("importPreviewGrid");
    QVERIFY(after != before);
    // After the two opens the key reads v2 and r0, after one reload v3 and r1.
    QCOMPARE(keyBefore, QStringLiteral("csvPreview:v2:r0:%1").arg(t.model().csvBytes()->size()));
    QCOMPARE(after->property("previewKey").toString(),
             QStringLiteral("csvPreview:v3:r1:%1").arg(t.model().csvBytes()->size()));
  }

  void mappingRowsOfferWhatIsFree() {
    ImportTab t;
    t.f.orgA.setSObjects({{"Site__c", true}});
    t.f.orgA.setDescribeFields("Site__c", Json::array({field("Id", "id"), field("Name", "string"),
                                                       field("Code__c", "string", true), field("Notes__c", "string"),
                                                       field("BillingAddress", "address"),
                                                       field("BillingCity", "string")}));
    t.show();
    t.openCsv(QByteArray("Name,Code,Notes\nA,1,x\n"));
    t.chooseObject(QStringLiteral("Site__c"));
    // Returns the item texts of one row's target combo together with the combo.
    const auto entries = [&](int row) {
      QComboBox* combo = t.f.find<QWidget>(qPrintable(QStringLiteral("importMappingRow%1").arg(row)))
                             ->findChild<QComboBox*>("importMappingField");
      QStringList out;
      for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
      return std::make_pair(out, combo);
    };
    // Name was mapped automatically: other rows do not offer it, its own row does.
    QCOMPARE(entries(0).first, (QStringList{"—", "BillingCity", "Code__c", "Id", "Name", "Notes__c"}));
    QCOMPARE(entries(0).second->currentText(), QStringLiteral("Name"));
    QCOMPARE(entries(1).first, (QStringList{"—", "BillingCity", "Code__c", "Id", "Notes__c"}));
    // Header "Code" matches no field name, so it starts unmapped.
    QCOMPARE(entries(1).second->currentIndex(), -1);
    // One of three headers mapped.
    QCOMPARE(t.f.find<QLabel>("importMappedCount")->text(), QStringLiteral("Mapped: 1 / 3"));

    // Code__c, now taken by Code, leaves the offer of Notes.
    ImportTabFixture::choose(entries(1).second, entries(1).first.indexOf("Code__c"));
    t.f.settle();
    QCOMPARE(entries(2).first, (QStringList{"—", "BillingCity", "Id", "Notes__c"}));
    QCOMPARE(t.model().mappedCount(), 2);

    // "—" and Remove mapping both leave the header without a target.
    ImportTabFixture::choose(entries(1).second, 0);
    t.f.settle();
    // The header stays in the mapping with no target, rather than being removed.
    QCOMPARE(t.model().mappingBySourceColumn().target("Code"), std::nullopt);
    QVERIFY(t.model().mappingBySourceColumn().contains("Code"));
    // Row 0 holds Name, the only mapping left.
    auto* remove = t.f.find<QWidget>("importMappingRow0")->findChild<QToolButton*>("importRemoveMapping");
    QVERIFY(remove->isEnabled());
    remove->click();
    t.f.settle();
    QCOMPARE(t.model().mappedCount(), 0);
    // With nothing mapped, Remove mapping and Clear mapping are both off.
    QVERIFY(!remove->isEnabled());
    QVERIFY(!t.f.find<QToolButton>("importClearMapping")->isEnabled());

    // Auto-map fields maps Name again; Clear mapping keeps every header.
    t.f.find<QToolButton>("importAutoMap")->click();
    t.f.settle();
    QCOMPARE(t.model().mappedCount(), 1);
    QVERIFY(t.f.find<QToolButton>("importSaveMappingAs")->isEnabled());
    QVERIFY(!t.f.find<QToolButton>("importSaveMapping")->isEnabled());  // no saved mapping is active
    t.f.find<QToolButton>("importClearMapping")->click();
    t.f.settle();
    // Clear keeps the three headers with null targets.
    QCOMPARE(t.model().mappingBySourceColumn().size(), 3);
    QCOMPARE(t.model().mappedCount(), 0);

    auto* strict = t.f.find<QCheckBox>("importStrictMapping");
    strict->click();
    QVERIFY(t.model().strictMapping());
  }

  // Load is enabled by a saved mapping of the object under any connection;
  // Save overwrites the active one with the tab's mapping and keeps its name,
  // connection and object.
  void saveOverwritesTheActiveMapping() {
    ImportTab t;
    t.f.orgA.setSObjects({{"Depot__c", true}});
    t.f.orgA.setDescribeFields("Depot__c", Json::array({field("Id", "id"), field("Name", "string"),
                                                        field("Code__c", "string", true)}));
    t.show();
    t.openCsv(QByteArray("Code__c,Name\nD1,One\n"));
    t.chooseObject(QStringLiteral("Depot__c"));
    auto* load = t.f.find<QToolButton>("importLoadMapping");
    auto* save = t.f.find<QToolButton>("importSaveMapping");
    QVERIFY(!load->isEnabled());
    auto& saved = t.f.services->get<SavedFieldMappingsController>();
    // Code__c is present with no target, so the saved mapping maps nothing.
    ColumnMapping old;
    old.set(QStringLiteral("Code__c"), std::nullopt);
    // Labelled B while the tab is on A, yet it enables Load.
    const SavedFieldMapping other = await(saved.saveNew(QStringLiteral("Elsewhere"), QStringLiteral("B"),
                                                        QStringLiteral("Depot__c"), old, std::nullopt, false));
    t.f.settle();
    QVERIFY(load->isEnabled());
    // Save stays off until a saved mapping is active.
    QVERIFY(!save->isEnabled());

    // Made active through the model, without the load dialog.
    t.model().setActiveSavedMappingId(other.id);
    t.f.find<QCheckBox>("importStrictMapping")->click();
    t.f.settle();
    QVERIFY(save->isEnabled());
    save->click();
    QVERIFY(spinUntil([&] { return saved.mappings().front().useStrictValidation; }));
    const SavedFieldMapping written = saved.mappings().front();
    QCOMPARE(written.id, other.id);
    QCOMPARE(written.name, QStringLiteral("Elsewhere"));
    QCOMPARE(written.connectionId, QStringLiteral("B"));
    // The tab's mapping and External ID replace the stored ones; name, connection B and id stay.
    QCOMPARE(written.mappingBySourceColumn, t.model().mappingBySourceColumn());
    QCOMPARE(written.externalIdField.value_or(QString()), QStringLiteral("Code__c"));
    QCOMPARE(t.model().connectionId().value_or(QString()), QStringLiteral("A"));

    // A new file clears the active mapping, and Save with it.
    t.openCsv(QByteArray("Code__c,Name\nD2,Two\n"));
    QVERIFY(!save->isEnabled());
  }

  void lateAnswersAreDropped() {
    ImportTab t;
    t.f.orgA.setSObjects({{"FromA__c", true}});
    t.f.orgB.setSObjects({{"Account", true}, {"Contact", true}});
    t.f.orgB.setDescribeFields("Account", Json::array({field("Id", "id")}));
    t.f.orgB.setDescribeFields("Contact", Json::array({field("Id", "id"), field("LastName", "string")}));
    // A's object list request is held from the first visit.
    t.f.orgA.hold = true;
    t.f.show();
    QVERIFY(spinUntil([&] { return t.f.orgA.heldCount() == 1; }));

    // A's list answers after B was chosen: it is dropped.
    t.pickConnection(QStringLiteral("B"));
    QVERIFY(spinUntil([&] { return t.model().sObjectNames().size() == 2; }));
    QVERIFY(!t.model().loadingSObjects());
    t.f.orgA.releaseHeld();
    QVERIFY(spinUntil([&] { return t.f.orgA.heldCount() == 0; }));
    // Drains requests so A's dropped answer has had every chance to land.
    QVERIFY(settleRequests(t.f.services->get<HttpClient>()));
    QCOMPARE(t.model().sObjectNames(), (QStringList{"Account", "Contact"}));
    QVERIFY(!t.model().error());

    // Account's describe answers after Contact was chosen: it is dropped.
    t.f.orgB.hold = true;
    // Both describes are held, so Account's can be released after Contact was chosen.
    t.chooseObject(QStringLiteral("Account"), false);
    QVERIFY(spinUntil([&] { return t.f.orgB.heldCount() == 1; }));
    t.chooseObject(QStringLiteral("Contact"), false);
    QVERIFY(spinUntil([&] { return t.f.orgB.heldCount() == 2; }));
    t.f.orgB.hold = false;
    t.f.orgB.releaseHeld();
    QVERIFY(spinUntil([&] { return !t.model().loadingDescribe(); }));
    QVERIFY(settleRequests(t.f.services->get<HttpClient>()));
    // Only Contact's describe is applied and the selection stays on Contact.
    QVERIFY(t.model().describe());
    QCOMPARE(t.model().describe()->name, QStringLiteral("Contact"));
    QCOMPARE(t.model().selectedSObject().value_or(QString()), QStringLiteral("Contact"));
  }

  void cardsSideBySideFrom980() {
    ImportTab t;
    t.f.orgA.setSObjects({{"Account", true}});
    t.f.orgA.setDescribeFields("Account", Json::array({field("Id", "id"), field("Name", "string"),
                                                       field("AccountNumber", "string", true),
                                                       field("BillingCity", "string")}));
    t.show({1280, 800});
    // Forty rows, so the preview and mapping cards have content for the screenshots.
    QByteArray csv = "AccountNumber,Name,BillingAddress.city,BillingCity\n";
    for (int i = 1; i <= 40; ++i)
      csv += "ACC-" + QByteArray::number(1000 + i) + ",Account " + QByteArray::number(i) + ",Oslo,\n";
    t.openCsv(t.writeCsv(QStringLiteral("accounts.csv"), csv));
    t.chooseObject(QStringLiteral("Account"));
    QCOMPARE(t.reason(), QString());
    QVERIFY(t.f.screen->wideLayout());
    QVERIFY(settleAnimations(t.f.screen.get()));
    drainQueued();
    // Converted to RGB32 so pixels compare equal to theme colours.
    const QImage wideShot = t.f.screen->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(wideShot.save(ImportTabFixture::screenshotPath(QStringLiteral("import_tab_wide"))));
    // The steps and the job's lines lie on the results card's colour, with
    // no square of the page's behind them.
    auto* steps = t.f.find<QWidget>("importStatusPanel");
    const QRect stepsArea(steps->mapTo(t.f.screen.get(), QPoint()), steps->size());
    int pagePixels = 0;
    // Counts pixels of the page's surface colour inside the status panel, in screen coordinates.
    for (int y = stepsArea.top(); y <= stepsArea.bottom(); ++y)
      for (int x = stepsArea.left(); x <= stepsArea.right(); ++x)
        pagePixels += QColor(wideShot.pixel(x, y)) == theme::surface ? 1 : 0;
    QCOMPARE(pagePixels, 0);

    // The cards' area is the screen less its 16 px margins.
    auto* cards = t.f.find<QWidget>("importCards");
    // The layout switches at a card width of 980 and switches back at 979.
    for (const auto& [width, wide] : {std::pair{979, false}, std::pair{980, true}, std::pair{979, false}}) {
      t.f.screen->resize(width + 32, 800);
      QCoreApplication::processEvents();
      QCOMPARE(cards->width(), width);
      QCOMPARE(t.f.screen->wideLayout(), wide);
    }
    // Card heights, checked in the stacked layout left by the last 979 width.
    QCOMPARE(t.f.find<QFrame>("importPreviewCard")->height(), 320);
    QCOMPARE(t.f.find<QFrame>("importMappingCard")->height(), 520);
    QCOMPARE(t.f.find<QFrame>("importResultsCard")->height(), 420);
    // A 900-wide screen stacks the cards; the scroll is reset so the screenshot shows the top.
    t.f.screen->resize(900, 800);
    t.f.settle();
    t.f.find<QScrollArea>("importCardsStacked")->verticalScrollBar()->setValue(0);
    QVERIFY(settleAnimations(t.f.screen.get()));
    drainQueued();
    QVERIFY(t.f.screen->grab().save(ImportTabFixture::screenshotPath(QStringLiteral("import_tab_stacked"))));
  }

  void runWaitsWhileAFileIsRead() {
    ImportTab t;
    t.f.orgA.setSObjects({{"Thing__c", true}});
    t.f.orgA.setDescribeFields("Thing__c", Json::array({field("Id", "id"), field("Code__c", "string", true)}));
    t.show();
    t.openCsv(QByteArray("Code__c\nk1\n"));
    t.chooseObject(QStringLiteral("Thing__c"));
    QCOMPARE(t.reason(), QString());

    // A reload whose read is held back: nothing may run on the file it replaces.
    auto file = std::make_shared<HeldFile>();
    // Puts the held disk under the tab, so the next read blocks inside HeldFile.
    t.model().setFileAccess(file, timerWait());
    t.f.find<QToolButton>("importReloadCsv")->click();
    // Waits up to 30 s for the reload's read to start.
    QVERIFY(file->entered.tryAcquire(1, 30000));
    QCOMPARE(t.reason(), QStringLiteral("Reading CSV file…"));
    // Run is asked for while the read is held; it returns without running.
    await(t.f.screen->importRun().runImport());
    QVERIFY(!t.model().running());
    QCOMPARE(t.model().phase(), ImportPhase::idle);
    // Letting the read finish completes the reload and clears the reason.
    file->release.release();
    QVERIFY(spinUntil([&] { return t.model().reloadCount() == 1; }));
    QCOMPARE(t.reason(), QString());
  }

  void reloadSaysWhetherTheFileChanged() {
    ImportTab t;
    t.show();
    const QString path = t.writeCsv(QStringLiteral("r.csv"), "Name\nOne\n");
    t.openCsv(path);
    SnackBarHost* host = SnackBarHost::of(t.f.screen.get());
    // Clicks Reload and waits for that reload to finish.
    const auto reload = [&](int count) {
      t.f.find<QToolButton>("importReloadCsv")->click();
      QVERIFY(spinUntil([&] { return t.model().reloadCount() == count; }));
      t.f.settle();
    };
    // The last snack bar shown, gone or not: a busy machine may outlast its time.
    const auto said = [&] { return host->history().isEmpty() ? QString() : host->history().last(); };
    // Same bytes: reported as unchanged.
    reload(1);
    QCOMPARE(said(), QStringLiteral("CSV reloaded (content unchanged)."));
    // Same path, new content: reported as changed.
    t.writeCsv(QStringLiteral("r.csv"), "Name\nTwo\n");
    reload(2);
    QCOMPARE(said(), QStringLiteral("CSV reloaded (content changed)."));
    // The file is gone; the snack bar carries the model's error text.
    QFile::remove(path);
    reload(3);
    QCOMPARE(said(), QStringLiteral("Reload failed: ") + t.model().error().value_or(QString()));
    QVERIFY(t.f.find<QLabel>("importError")->isVisible());
    QCOMPARE(t.model().headers(), QStringList{"Name"});  // what was loaded stays
  }
};

TAVREL_TEST_MAIN(ImportScreenTests)
#include "import_screen_tests.moc"
