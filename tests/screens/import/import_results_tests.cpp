/*
 * Exercises the import results card and its CSV grid. The card is driven through an `ImportModel`
 * whose phase, job and result files the card renders on `flush`, and `RunFixture` drives full runs
 * against a fake org. The tests check the five-step progress path, the job status panel, and the
 * three result tabs with their download buttons. They also cover CSV parsing into the grid
 * (including background reads and reuse of already-read files), the layout breakpoint, byte-exact
 * downloads, and how a cut result file fails the whole run.
 */
#include "core/background.h"
#include "grid_view/results_grid.h"
#include "import/run_fixture.h"
#include "support/cut_answers.h"
#include "support/received_files.h"
#include "screens/import/import_results_card.h"
#include "support/fake_plugins.h"
#include "widgets/dialog_host.h"
#include "widgets/theme.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

using namespace tavrel;
using namespace tavrel::test;

// Registers these types with Qt's meta-type system so they can be used as `QTest` data columns.
Q_DECLARE_METATYPE(tavrel::ImportPhase)
Q_DECLARE_METATYPE(tavrel::test::FakeResponse)

namespace {

// Uses `TAVREL_BUILD_DIR` when set, else the system temp directory, and creates the screenshots
// folder if needed.
QString screenshotDir() {
  const QString dir = qEnvironmentVariable("TAVREL_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/screenshots");
  QDir().mkpath(dir);
  return dir;
}

// Each step as "icon:colour", the colour by role (p primary, o outline, e error).
QString stepsText(const ImportPath& path) {
  // "?" marks any colour outside the three theme roles, so an unexpected colour shows up in the
  // compared string.
  QStringList parts;
  for (int i = 0; i < kImportSteps; ++i) {
    const QColor c = path.step(i)->color();
    const QString role = c == theme::primary ? "p" : c == theme::outline ? "o" : c == theme::error ? "e" : "?";
    parts.append(path.step(i)->iconName() + u':' + role);
  }
  return parts.join(u' ');
}

// `isVisibleTo` judges visibility against the root widget, so a label hidden by the card reads as
// "<hidden>" even before the window is mapped. A missing label reads the same way.
QString labelText(const QWidget& root, const char* name) {
  const auto* label = root.findChild<QLabel*>(QString::fromLatin1(name));
  return label && label->isVisibleTo(&root) ? label->text() : QStringLiteral("<hidden>");
}

// Each optional byte array becomes a received file or none, so a test can leave any of the
// successful, failed or unprocessed files absent.
std::shared_ptr<const BulkIngestResultFiles> files(std::optional<QByteArray> successful,
                                                   std::optional<QByteArray> failed,
                                                   std::optional<QByteArray> unprocessed) {
  return std::make_shared<const BulkIngestResultFiles>(
      BulkIngestResultFiles{receivedFile(successful), receivedFile(failed), receivedFile(unprocessed)});
}

// Rows as "key=value" pairs, null shown as <null>.
QString rowText(const Row& row) {
  // Only keyed cells appear, in the row's key order, so unkeyed blank columns drop out of the
  // text.
  QStringList parts;
  for (size_t i = 0; i < row->size(); ++i) {
    const Cell value = row->cell(i);
    parts.append(qs(std::string(row->key(i))) + u'=' + (value.isNull() ? QStringLiteral("<null>") : textForm(value)));
  }
  return parts.join(u'|');
}

// Each id is "001" followed by the row index zero-padded to 15 digits: row 0 gives
// "001000000000000000" and row 12 gives "001000000000000012".
QByteArray numberedCsv(int rows) {
  QString text = QStringLiteral("sf__Id,Name\n");
  for (int i = 0; i < rows; ++i) text += QStringLiteral("001%1,Row %2\n").arg(i, 15, 10, QLatin1Char('0')).arg(i);
  return text.toUtf8();
}

// `model` and `dialogs` are declared before `card`, so they are built first and exist when the
// card's initialiser takes their addresses.
struct CardFixture {
  ImportModel model;
  FakeFileDialogs dialogs;
  ImportResultsCard card{&model, &dialogs};
  CardFixture(int width = 1100, int height = 640) {
    card.resize(width, height);
    card.show();
  }
  // Applies pending model changes to the card synchronously.
  void update() { card.flush(); }
};

}  // namespace

class ImportResultsTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The theme is applied first so the step colours compare equal to the theme's primary, outline
  // and error colours.
  void initTestCase() { theme::apply(*qApp); }

  // Each path lists five steps as "icon:role". Pending steps are outline, reached steps are
  // primary, and every step turns to an error icon when the run fails.
  void pathFollowsThePhase_data() {
    QTest::addColumn<ImportPhase>("phase");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("status");
    QTest::newRow("idle") << ImportPhase::idle << false
                          << "playlist_add:o upload_file:o lock:o sync:o fact_check:o" << "Status: Idle";
    QTest::newRow("uploading") << ImportPhase::uploadingCsv << true
                               << "check:p sync:p lock:o sync:o fact_check:o" << "Status: Uploading CSV";
    QTest::newRow("processing, not running") << ImportPhase::processing << false
                                             << "check:p check:p check:p sync:p fact_check:o" << "Status: Processing";
    QTest::newRow("fetching") << ImportPhase::fetchingResults << true << "check:p check:p check:p check:p sync:p"
                              << "Status: Fetching results";
    QTest::newRow("complete") << ImportPhase::complete << false << "check:p check:p check:p check:p check:p"
                              << "Status: Complete";
    QTest::newRow("failed") << ImportPhase::failed << false
                            << "error_outline:e error_outline:e error_outline:e error_outline:e error_outline:e"
                            << "Status: Failed";
  }
  void pathFollowsThePhase() {
    QFETCH(ImportPhase, phase);
    QFETCH(bool, running);
    QFETCH(QString, steps);
    QFETCH(QString, status);
    CardFixture f;
    f.model.setPhase(phase);
    f.model.setRunning(running);
    f.update();
    QCOMPARE(stepsText(*f.card.path()), steps);
    QCOMPARE(f.card.path()->statusLabel()->text(), status);
    // The status label's style carries the error colour only in the failed phase.
    QCOMPARE(f.card.path()->statusLabel()->styleSheet().contains(theme::error.name()), phase == ImportPhase::failed);
  }

  // Before any job, only the "No job started yet." text shows and the job fields are hidden.
  void statusPanelShowsTheJob() {
    CardFixture f;
    QCOMPARE(labelText(f.card, "importNoJob"), QStringLiteral("No job started yet."));
    QCOMPARE(labelText(f.card, "importJobId"), QStringLiteral("<hidden>"));
    BulkIngestJob job;
    job.id = QStringLiteral("750xx");
    job.state = QStringLiteral("Failed");
    job.numberRecordsProcessed = 12;
    job.numberRecordsFailed = 3;
    job.errorMessage = QStringLiteral("InvalidBatch : <b>Field</b> name not found");
    f.model.setJob(std::make_shared<const BulkIngestJob>(job));
    f.update();
    QCOMPARE(labelText(f.card, "importNoJob"), QStringLiteral("<hidden>"));
    QCOMPARE((QStringList{labelText(f.card, "importJobId"), labelText(f.card, "importJobState"),
                          labelText(f.card, "importJobProcessed"), labelText(f.card, "importJobFailed"),
                          labelText(f.card, "importJobError")}),
             (QStringList{"Job: 750xx", "State: Failed", "Processed: 12", "Failed: 3",
                          "InvalidBatch : <b>Field</b> name not found"}));
    // The error label is plain text, so markup in the job's message is shown literally rather than
    // rendered.
    QCOMPARE(f.card.findChild<QLabel*>("importJobError")->textFormat(), Qt::PlainText);
    // A whitespace-only error message hides the error label.
    job.errorMessage = QStringLiteral("  ");
    f.model.setJob(std::make_shared<const BulkIngestJob>(job));
    f.update();
    QCOMPARE(labelText(f.card, "importJobError"), QStringLiteral("<hidden>"));
  }

  // Tabs stay hidden until results exist. Here the failed file is absent while the other two are
  // present.
  void filesPanelShowsTheThreeFiles() {
    CardFixture f;
    QCOMPARE(labelText(f.card, "importNoFiles"), QStringLiteral("No result files yet."));
    QVERIFY(!f.card.tabs()->isVisibleTo(&f.card));
    f.model.setResults(files(QByteArray("sf__Id,Name\n001,Acme\n"), std::nullopt, QByteArray("Name\n")));
    f.update();
    QVERIFY(f.card.tabs()->isVisibleTo(&f.card));
    QStringList tabs, tips;
    QList<bool> enabled, noData;
    for (int i = 0; i < 3; ++i) {
      tabs.append(f.card.tabs()->tabText(i));
      tips.append(f.card.downloadButton(i)->toolTip());
      enabled.append(f.card.downloadButton(i)->isEnabled());
      noData.append(f.card.resultGrid(i)->showsNoData());
    }
    QCOMPARE(tabs, (QStringList{"Successful", "Failed", "Unprocessed"}));
    QCOMPARE(tips, (QStringList{"Download successful", "Download failed", "Download unprocessed"}));
    // The absent failed file gets a disabled download button and a grid showing no data.
    QCOMPARE(enabled, (QList<bool>{true, false, true}));
    QCOMPARE(noData, (QList<bool>{false, true, false}));
    // Each tab's download button sits on the right side of its tab in the tab bar.
    QCOMPARE(f.card.tabs()->tabBar()->tabButton(1, QTabBar::RightSide), f.card.downloadButton(1));
  }

  // Rows show how the grid reads a CSV file. Blank text or a lone byte order mark count as no
  // data, a header alone gives columns with no rows, and the shown rows are capped.
  void resultFileInTheGrid_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("noData");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("firstRow");
    QTest::newRow("blank") << QByteArray(" \r\n ") << true << QStringList() << 0 << "";
    QTest::newRow("byte order mark only") << QByteArray("\xEF\xBB\xBF") << true << QStringList() << 0 << "";
    QTest::newRow("header only") << QByteArray("\"sf__Id\",\"sf__Error\",Name\n") << false
                                 << QStringList{"sf__Id", "sf__Error", "Name"} << 0 << "";
    // The byte order mark is stripped and headers keep their spaces. The blank header gets no key,
    // so its "x" value is dropped. The missing Extra cell is null, and the second "Name" overrides
    // the first.
    QTest::newRow("columns untrimmed, blank ones unkeyed, short rows null, later twin wins")
        << QByteArray("\xEF\xBB\xBF Id ,,Name,Name,Extra\r\n1,x,first,second\r\n") << false
        << QStringList{" Id ", "", "Name", "Name", "Extra"} << 1 << " Id =1|Name=second|Extra=<null>";
    QTest::newRow("a byte that is no UTF-8 reads as U+FFFD")
        << QByteArray("sf__Id,Name\n001,Caf\xE9\n") << false << QStringList{"sf__Id", "Name"} << 1
        << "sf__Id=001|Name=Caf\uFFFD";
    // A 5,000-row file shows only its first 2,000 rows.
    QTest::newRow("5,000 rows show 2,000") << numberedCsv(5000) << false << QStringList{"sf__Id", "Name"} << 2000
                                           << "sf__Id=001000000000000000|Name=Row 0";
  }
  void resultFileInTheGrid() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, noData);
    QFETCH(QStringList, columns);
    QFETCH(int, rows);
    QFETCH(QString, firstRow);
    CsvResultsGrid grid;
    grid.setFile(receivedFile(bytes));
    QCOMPARE(grid.showsNoData(), noData);
    if (noData) return;
    const ResultsGridParams& p = grid.grid()->params();
    QCOMPARE(p.columns, columns);
    QCOMPARE(int(p.rows.size()), rows);
    // The total equals the shown row count, so a capped file reports 2,000, not 5,000.
    QCOMPARE(p.totalSize, qint64(rows));
    // The grid is set to fit its columns on new results, draw booleans as icons, not link ids
    // inline, and use 36 px rows.
    QVERIFY(p.autoFitOnNewResults && p.booleanIcons && !p.inlineIdLinks && p.rowHeight == 36);
    if (rows > 0) QCOMPARE(rowText(p.rows.front()), firstRow);
  }

  // A large file is read on the thread pool: what was shown stays until its
  // rows are applied in one step, and a newer file supersedes a read still
  // running.
  void aLargeFileIsReadOffTheUiThread() {
    // Lowering the threshold to one byte sends even the three-row file to a background read.
    CsvResultsGrid grid;
    grid.setReadInBackgroundFrom(1);  // every file that has a byte
    QSignalSpy shown(&grid, &CsvResultsGrid::fileShown);
    grid.setFile(receivedFile(numberedCsv(3)));
    // While that read runs, nothing has been applied yet, so the grid still shows no data.
    QVERIFY(grid.isReading());
    QVERIFY(grid.showsNoData());
    QVERIFY(shown.wait(30000));
    QCOMPARE(int(grid.grid()->params().rows.size()), 3);
    QCOMPARE(rowText(grid.grid()->params().rows.front()), QStringLiteral("sf__Id=001000000000000000|Name=Row 0"));
    // The 5,000-row read starts, but the three rows already shown stay until it is applied.
    grid.setFile(receivedFile(numberedCsv(5000)));
    QCOMPARE(int(grid.grid()->params().rows.size()), 3);
    // The two-row file supersedes the unfinished 5,000-row read, and the next `fileShown` belongs
    // to it.
    grid.setFile(receivedFile(numberedCsv(2)));
    QVERIFY(shown.wait(30000));
    // The first read ends too; its rows are dropped.
    backgroundPool().waitForDone();
    QCoreApplication::processEvents();
    // Only two files were shown; the superseded read finished without being applied, leaving the
    // two-row file in the grid.
    QCOMPARE(shown.size(), 2);
    QVERIFY(!grid.isReading());
    QCOMPARE(int(grid.grid()->params().rows.size()), 2);
  }

  // The open quote never closes, so the reader refuses the file. The raw text is shown in the
  // preview box instead, with the invalid byte as U+FFFD.
  void aFileTheReaderRefusesShowsItsRawLines() {
    CsvResultsGrid grid;
    grid.setFile(receivedFile(QByteArray("Name,Note\nA,\"open\nB\xFF\n")));
    const auto* box = grid.findChild<QPlainTextEdit*>(QStringLiteral("csvPreviewBox"));
    QVERIFY(box && box->isVisibleTo(&grid));
    QCOMPARE(box->toPlainText(), QStringLiteral("Name,Note\nA,\"open\nB\uFFFD\n"));
  }

  void aFileIsReadOncePerText() {
    CardFixture f;
    // 50,000 rows make a repeated parse visible through `parseCount`.
    QByteArray big = numberedCsv(50000);
    f.model.setResults(files(big, std::nullopt, std::nullopt));
    f.update();
    // Other changes rebuild the card; the file is not read again.
    f.model.setPhase(ImportPhase::complete);
    f.model.setError(QStringLiteral("x"));
    f.update();
    QCOMPARE(f.card.resultGrid(0)->parseCount(), 1);
    // Equal bytes in a new result are the same file.
    f.model.setResults(files(QByteArray(big.constData(), big.size()), std::nullopt, std::nullopt));
    f.update();
    QCOMPARE(f.card.resultGrid(0)->parseCount(), 1);
    // Different content is parsed again, raising the count to two and showing its three rows.
    f.model.setResults(files(numberedCsv(3), std::nullopt, std::nullopt));
    f.update();
    QCOMPARE(f.card.resultGrid(0)->parseCount(), 2);
    QCOMPARE(int(f.card.resultGrid(0)->grid()->params().rows.size()), 3);
  }

  // At 900 px wide the status and files panels stand side by side, the status panel taking about
  // three eighths of the width.
  void panelsStandSideBySideFromNineHundred() {
    CardFixture f(900, 600);
    QApplication::processEvents();
    f.card.layout()->activate();
    QVERIFY(f.card.sideBySide());
    const QWidget* status = f.card.findChild<QWidget*>("importStatusPanel");
    const QWidget* filesPanel = f.card.findChild<QWidget*>("importFilesPanel");
    QVERIFY(status->geometry().right() < filesPanel->geometry().left());
    const double share = double(status->width()) / (status->width() + filesPanel->width());
    // Allows 3 percentage points of slack for spacing and rounding around the 3/8 share.
    QVERIFY2(std::abs(share - 3.0 / 8.0) < 0.03, qPrintable(QString::number(share)));
    // One pixel narrower, the panels stack with the status panel above the files panel.
    f.card.resize(899, 600);
    QVERIFY(spinUntil([&] { return !f.card.sideBySide(); }));
    f.card.layout()->activate();
    QVERIFY(status->geometry().bottom() < filesPanel->geometry().top());
  }

  void downloadWritesTheBytesAsReceived() {
    QTemporaryDir dir;
    CardFixture f;
    // A byte order mark and a byte that is no UTF-8 reach the file unchanged.
    const QByteArray bytes = "\xEF\xBB\xBF\"sf__Id\",\"sf__Error\",Name\n\"\",\"X\",Caf\xE9 Ol\xC3\xA9\n";
    f.model.setResults(files(std::nullopt, bytes, std::nullopt));
    f.update();
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    // The fake dialog returns this path, as if the user had chosen it.
    f.dialogs.savePath = path;
    f.card.downloadButton(1)->click();
    QVERIFY(spinUntil([&] { return QFile::exists(path); }));
    // The suggested file name comes from the file kind ("failed"), and the filter offers only CSV.
    QCOMPARE(f.dialogs.lastSuggestedName, QStringLiteral("bulk_failed_results.csv"));
    QCOMPARE(f.dialogs.lastGroups.size(), 1);
    QCOMPARE(f.dialogs.lastGroups[0].label, QStringLiteral("CSV"));
    QCOMPARE(f.dialogs.lastGroups[0].extensions, QStringList{"csv"});
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // The saved file is the received bytes unchanged, even though the grid decodes the Latin-1 é
    // as U+FFFD while keeping the valid UTF-8 é in Olé.
    QCOMPARE(written.readAll(), bytes);
    QCOMPARE(rowText(f.card.resultGrid(1)->grid()->params().rows.front()),
             QStringLiteral("sf__Id=|sf__Error=X|Name=Caf\uFFFD Olé"));
    // A cancelled dialog writes nothing and shows nothing.
    f.dialogs.savePath.reset();
    // With no save path the download ends without writing; only out.csv exists and no dialog is
    // open.
    await(f.card.downloadResult(receivedFile(bytes), QStringLiteral("successful")));
    QCOMPARE(f.dialogs.lastSuggestedName, QStringLiteral("bulk_successful_results.csv"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"out.csv"});
    QVERIFY(!DialogFrame::topDialog(&f.card));
  }

  // Fetched from the org, kept on disk and saved: a byte order mark and a
  // byte that is no UTF-8 arrive in the saved file unchanged.
  void aFetchedFileIsSavedByteForByte() {
    QTemporaryDir dir;
    RunFixture run;
    const QByteArray bytes = "\xEF\xBB\xBF\"sf__Id\",\"sf__Created\",Name\n\"001\",\"true\",Caf\xE9\n";
    // The fake org serves these bytes as the successful results, and the job is complete on its
    // first poll.
    run.fake.results.insert(QStringLiteral("successfulResults"), FakeResponse::text(bytes, 200, "text/csv"));
    run.fake.polls = {run.fake.jobAnswer("JobComplete", 1)};
    FakeFileDialogs dialogs;
    ImportResultsCard card(&run.model, &dialogs);
    run.runToEnd();
    card.flush();
    // The fetched file is kept on disk in the received-files folder, and that temporary path is
    // later used to check clean-up.
    const QString temporary = run.model.results()->successfulResultsCsv->path();
    QCOMPARE(QFileInfo(temporary).absolutePath(), QFileInfo(ReceivedFile::folder()).absoluteFilePath());
    const QString out = dir.filePath(QStringLiteral("out.csv"));
    dialogs.savePath = out;
    await(card.downloadResult(*run.model.results()->successfulResultsCsv, QStringLiteral("successful")));
    QFile written(out);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), bytes);
    QCOMPARE(rowText(card.resultGrid(0)->grid()->params().rows.front()),
             QStringLiteral("sf__Id=001|sf__Created=true|Name=Caf\uFFFD"));
    // Cleared results take their file with them.
    run.model.setResults(nullptr);
    card.flush();
    // After the results are cleared and the card flushed, the temporary file no longer exists.
    QVERIFY(!QFile::exists(temporary));
  }

  // A result file that did not arrive whole fails the run with the fetch's
  // error line: no file of the run is kept, shown or offered for download,
  // not even the one fetched whole before it.
  void aCutResultFileIsNoResult_data() {
    QTest::addColumn<FakeResponse>("answer");
    QTest::addColumn<QString>("failure");  // none for a whole file
    QTest::addColumn<QByteArray>("file");    // what a whole one keeps
    // Builds a 200-row failed-results file large enough for the cut variants to end partway
    // through.
    QByteArray failed = "\"sf__Id\",\"sf__Error\",External_Id__c,Name\n";
    for (int i = 0; i < 200; ++i)
      failed += "\"\",\"DUPLICATE_VALUE:duplicate value found:--\",A-" + QByteArray::number(i) + ",Beta\n";
    const FakeResponse whole = FakeResponse::text(failed, 200, "text/csv");
    QTest::newRow("whole") << whole << QString() << failed;
    // The same whole file sent gzip-compressed must be accepted too.
    QTest::newRow("whole, gzipped") << gzipAnswer(whole) << QString() << failed;
    // Each cut variant expects the run to fail with "Fetch results failed: " followed by that
    // variant's own failure text.
    for (const CutAnswer& cut : cutAnswers(whole))
      QTest::newRow(cut.name) << cut.response << QStringLiteral("Fetch results failed: ") + cut.failure << QByteArray();
  }
  void aCutResultFileIsNoResult() {
    QFETCH(FakeResponse, answer);
    QFETCH(QString, failure);
    QFETCH(QByteArray, file);
    RunFixture run;
    // Scripts a run whose other result files arrive whole, so only the failed file varies.
    run.scriptResults();
    run.fake.results.insert(QStringLiteral("failedResults"), answer);
    FakeFileDialogs dialogs;
    ImportResultsCard card(&run.model, &dialogs);
    card.show();
    run.runToEnd();
    card.flush();
    // A whole file leaves no error, keeps the exact bytes and shows the tabs.
    if (failure.isEmpty()) {
      QVERIFY(!run.model.error());
      QCOMPARE(run.model.results()->failedResultsCsv->readAll(), file);
      QVERIFY(card.tabs()->isVisibleTo(&card));
      return;
    }
    // A cut file fails the run and clears all results, so the tabs hide and the empty-files text
    // returns.
    QCOMPARE(run.model.error(), std::optional<QString>(failure));
    QCOMPARE(run.model.phase(), ImportPhase::failed);
    QVERIFY(!run.model.results());
    QVERIFY(!card.tabs()->isVisibleTo(&card));
    QCOMPARE(labelText(card, "importNoFiles"), QStringLiteral("No result files yet."));
  }

  void aFailedWriteShowsExportFailed() {
    CardFixture f;
    // The chosen path lies in a directory that does not exist, so writing the file fails.
    f.dialogs.savePath = QStringLiteral("/nonexistent-dir/x/bulk_unprocessed_results.csv");
    // The download task is kept, not awaited, so the test can find and close the alert while the
    // task is still pending.
    auto task = f.card.downloadResult(receivedFile(QByteArray("Name\nA\n")), QStringLiteral("unprocessed"));
    DialogFrame* alert = nullptr;
    QVERIFY(spinUntil([&] { return (alert = DialogFrame::topDialog(&f.card)) != nullptr; }));
    QCOMPARE(alert->findChild<QLabel*>("dialogTitle")->text(), QStringLiteral("Export failed"));
    closeDialog(alert->content());
    await(std::move(task));
  }

  void completeRunScreenshot() {
    RunFixture run;
    run.scriptResults();
    // The job is in progress on the first poll and complete on the second, with 2 records
    // processed.
    run.fake.polls = {run.fake.jobAnswer("InProgress", 1), run.fake.jobAnswer("JobComplete", 2, 1)};
    FakeFileDialogs dialogs;
    ImportResultsCard card(&run.model, &dialogs);
    card.resize(1100, 560);
    card.show();
    run.runToEnd();
    card.flush();
    QCOMPARE(stepsText(*card.path()), QStringLiteral("check:p check:p check:p check:p check:p"));
    QCOMPARE(card.path()->statusLabel()->text(), QStringLiteral("Status: Complete"));
    QCOMPARE(labelText(card, "importJobProcessed"), QStringLiteral("Processed: 2"));
    // The failed file's grid shows the scripted failed-results columns, while the unprocessed grid
    // shows no data.
    QCOMPARE(card.resultGrid(1)->grid()->params().columns,
             (QStringList{"sf__Id", "sf__Error", "External_Id__c", "Name"}));
    QVERIFY(card.resultGrid(2)->showsNoData());
    // Animations and queued events are finished before grabbing so the image shows the final
    // state.
    QVERIFY(settleAnimations(&card));
    drainQueued();
    QVERIFY(card.grab().save(screenshotDir() + QStringLiteral("/import_results_complete.png")));
  }
};

TAVREL_TEST_MAIN(ImportResultsTests)
#include "import_results_tests.moc"
