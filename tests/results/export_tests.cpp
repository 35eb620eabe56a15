/*
 * Checks the CSV, JSON and XLSX exporters against the shared fixture byte for byte or cell for
 * cell, and checks saving to a file the user picks. Workbooks and one CSV are read back by
 * /usr/bin/python3 in a child process, so those tests need it installed; readWorkbook turns the
 * reader script's JSON output into Sheet values. The save tests use a fake dialog whose savePath
 * stands for the user's choice, with no path meaning cancel.
 */
#include "core/errors.h"
#include "export_fixture.h"
#include "results/exporters.h"
#include "results/save_file.h"
#include "support/await.h"
#include "support/fake_plugins.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace tavrel;

namespace {

// One worksheet as the reader reports it; cellTypes holds one type code per cell.
struct Sheet {
  QString name;
  QList<QStringList> rows;
  QStringList cellTypes;
  bool active = false;    // the sheet the workbook opens on
  bool selected = false;  // its tab is selected
};

// Opens the workbook with Python's standard library (zipfile + XML), which
// shares nothing with the writer.
QList<Sheet> readWorkbook(const QByteArray& bytes) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("book.xlsx"));
  QFile file(path);
  // Any failure gives an empty list, which the callers' size checks then reject.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
  file.close();
  QProcess python;
  // TAVREL_TEST_SOURCE_DIR is joined to the script name as one string literal.
  python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(TAVREL_TEST_SOURCE_DIR "/read_xlsx.py"), path});
  // Waits up to 30 s; a hang or a nonzero exit is logged with the reader's stderr and reads as no
  // sheets.
  if (!python.waitForFinished(30000) || python.exitCode() != 0) {
    qWarning() << "reader failed:" << python.readAllStandardError();
    return {};
  }
  QList<Sheet> sheets;
  // Expects an object whose "sheets" list holds name, rows, types, active and selected; missing
  // keys read as empty or false.
  const QJsonArray list = QJsonDocument::fromJson(python.readAllStandardOutput()).object()["sheets"].toArray();
  for (const auto& entry : list) {
    const QJsonObject s = entry.toObject();
    Sheet sheet;
    sheet.name = s["name"].toString();
    for (const auto& r : s["rows"].toArray()) {
      QStringList cells;
      for (const auto& c : r.toArray()) cells.append(c.toString());
      sheet.rows.append(cells);
    }
    for (const auto& t : s["types"].toArray()) sheet.cellTypes.append(t.toString());
    sheet.active = s["active"].toBool();
    sheet.selected = s["selected"].toBool();
    sheets.append(sheet);
  }
  return sheets;
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class ExportTests : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void csvWritesEveryValueKindExactly() {
    QCOMPARE(exportCsvBytes(test::kFixtureColumns, test::fixtureRows()), QByteArray(test::kFixtureCsv));
  }

  void csvWithoutRowsIsTheHeaderOnly() {
    // With no rows the header has no line break after it; with no columns and no rows the output
    // is empty.
    QCOMPARE(exportCsvBytes({"Id", "Name"}, {}), QByteArray("Id,Name"));
    QCOMPARE(exportCsvBytes({}, {}), QByteArray());
    // Rows without columns still give one (empty) record each.
    QCOMPARE(exportCsvBytes({}, {makeRow(Json::object()), makeRow(Json::object())}), QByteArray("\r\n\r\n"));
  }

  void csvKeepsNonAsciiTextAsUtf8WithoutBom() {
    const Rows rows{makeRow(Json{{"Name", "Zoë ✓ 😀"}})};
    // The expected bytes are the UTF-8 form of the name, with no byte-order mark before the
    // header.
    QCOMPARE(exportCsvBytes({"Name"}, rows), QByteArray("Name\r\nZo\xc3\xab \xe2\x9c\x93 \xf0\x9f\x98\x80"));
  }

  // Python's csv module, like most spreadsheets, skips blank lines.
  void csvOneColumnEmptyCellsSurviveAReader() {
    // An absent key, an empty string and null must each come back as one empty cell.
    const Rows rows{makeRow(Json{{"Name", "a"}}), makeRow(Json::object()), makeRow(Json{{"Name", ""}}),
                    makeRow(Json{{"Name", "b"}}), makeRow(Json{{"Name", nullptr}})};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("one.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(exportCsvBytes({"Name"}, rows));
    file.close();
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv,json,sys; print(json.dumps(list(csv.reader(open(sys.argv[1], newline='')))))"),
                  path});
    QVERIFY(python.waitForFinished(30000));
    QCOMPARE(python.exitCode(), 0);
    const QJsonArray records = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    // Every empty cell survives as [""], so the exporter must not write a one-column empty record
    // as a blank line.
    QCOMPARE(records, QJsonArray({QJsonArray{"Name"}, QJsonArray{"a"}, QJsonArray{""}, QJsonArray{""},
                                  QJsonArray{"b"}, QJsonArray{""}}));
    // Two columns need no quotes: the comma keeps the line.
    QCOMPARE(exportCsvBytes({"A", "B"}, {makeRow(Json::object())}), QByteArray("A,B\r\n,"));
  }

  void jsonWritesWholeRowsExactly() {
    QCOMPARE(exportJsonBytes(test::fixtureRows()), QByteArray(test::kFixtureJson));
    // No rows gives "[]" with no line breaks.
    QCOMPARE(exportJsonBytes({}), QByteArray("[]"));
  }

  void xlsxHoldsTheDefaultSheetThenTheDataSheetAsText() {
    // The name given goes to the second sheet; the first is an empty "Sheet1".
    const QByteArray bytes = exportXlsxBytes(test::kFixtureColumns, test::fixtureRows(), QStringLiteral("Results"));
    const QList<Sheet> sheets = readWorkbook(bytes);
    QCOMPARE(sheets.size(), 2);
    QCOMPARE(sheets[0].name, QStringLiteral("Sheet1"));
    QVERIFY(sheets[0].rows.isEmpty());
    QCOMPARE(sheets[1].name, QStringLiteral("Results"));
    QCOMPARE(sheets[1].rows, test::kFixtureCells);
    // No numeric or boolean cells: every cell is a text cell.
    for (const QString& type : sheets[1].cellTypes) QVERIFY2(type == "s" || type == "inlineStr", qPrintable(type));
    // Spreadsheets open on the rows, not on the empty first sheet.
    QVERIFY(!sheets[0].active && !sheets[0].selected);
    QVERIFY(sheets[1].active && sheets[1].selected);
  }

  void xlsxWithoutRowsHasTheHeaderRow() {
    const QList<Sheet> sheets = readWorkbook(exportXlsxBytes({"Id", "Name"}, {}, QStringLiteral("SOSL")));
    QCOMPARE(sheets.size(), 2);
    QCOMPARE(sheets[1].name, QStringLiteral("SOSL"));
    QCOMPARE(sheets[1].rows, QList<QStringList>{QStringList({"Id", "Name"})});
  }

  void xlsxCutsOverlongCellsInsteadOfDroppingThem() {
    // The limit falls inside a surrogate pair: the whole character goes.
    const std::string longText = (QString(32766, 'x') + QString::fromUtf8("\xf0\x9f\x98\x80") + "tail").toStdString();
    // "after" in the next column shows that the cut does not drop or shift neighbouring cells.
    const Rows rows{makeRow(Json{{"A", longText}, {"B", "after"}, {"C", "ctl\x01" "char"}, {"D", "a_x0041_b_x00_"}})};
    const QList<Sheet> sheets = readWorkbook(exportXlsxBytes({"A", "B", "C", "D"}, rows, QStringLiteral("Results")));
    QCOMPARE(sheets.size(), 2);
    QCOMPARE(sheets[1].rows.size(), 2);
    const QStringList cells = sheets[1].rows[1];
    QCOMPARE(cells.size(), 4);
    QCOMPARE(cells[0], QString(32766, 'x'));
    QCOMPARE(cells[1], QStringLiteral("after"));
    // A control character cannot stand in XML as it is; it is escaped and the file still opens.
    QCOMPARE(cells[2], QStringLiteral("ctl\x01" "char"));
    // Text that looks like such an escape comes back as written.
    QCOMPARE(cells[3], QStringLiteral("a_x0041_b_x00_"));
  }

  void xlsxDataSheetNamedLikeTheDefaultIsThatSheet() {
    // Naming the data sheet "Sheet1" gives a single sheet holding the data instead of an empty
    // default plus a second sheet.
    const QList<Sheet> sheets = readWorkbook(exportXlsxBytes({"Id"}, {makeRow(Json{{"Id", "1"}})}, "Sheet1"));
    QCOMPARE(sheets.size(), 1);
    QCOMPARE(sheets[0].rows, (QList<QStringList>{{"Id"}, {"1"}}));
  }

  void xlsxWriterFailureRaisesInsteadOfGivingNoBytes_data() {
    QTest::addColumn<QString>("sheetName");
    // Each name makes the workbook writer fail; that failure must surface as PlatformError rather
    // than as empty bytes.
    QTest::newRow("bracket") << QStringLiteral("Bad[name]");
    QTest::newRow("too long") << QString(32, 'n');
    QTest::newRow("empty") << QString();
  }
  void xlsxWriterFailureRaisesInsteadOfGivingNoBytes() {
    QFETCH(QString, sheetName);
    QVERIFY_THROWS_EXCEPTION(PlatformError, exportXlsxBytes({"Id"}, {}, sheetName));
  }

  void saveWritesTheChosenPathExactly() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out"));
    // A longer older file at the path first shows the new bytes replace it rather than overwriting
    // only its start.
    writeOld(path);
    test::FakeFileDialogs dialogs;
    dialogs.savePath = path;
    const QList<FileTypeGroup> groups{{QStringLiteral("CSV"), {QStringLiteral("csv")}}};
    const QByteArray bytes("a,b\r\n1,2");
    const QString mime = QStringLiteral("text/csv"), name = QStringLiteral("soql_results.csv");
    const std::optional<QString> saved = test::await(saveBytesToUserSelectedFile(dialogs, groups, bytes, mime, name));
    // The result is the path actually written.
    QCOMPARE(saved, std::optional<QString>(path));
    QCOMPARE(dialogs.lastSuggestedName, QStringLiteral("soql_results.csv"));
    QCOMPARE(dialogs.lastGroups.size(), 1);
    QCOMPARE(dialogs.lastGroups[0].extensions, QStringList{"csv"});
    // No extension added, the earlier file replaced, nothing left beside it.
    QCOMPARE(readFile(path), QByteArray("a,b\r\n1,2"));
    // Only "out" is in the folder: no extension appended and no temporary copy left.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"out"});
  }

  void cancelWritesNothing() {
    QTemporaryDir dir;
    test::FakeFileDialogs dialogs;  // no path: the user cancels
    const QList<FileTypeGroup> groups;
    const QByteArray bytes("x");
    const QString mime, name = QStringLiteral("a.json");
    const auto saved = test::await(saveBytesToUserSelectedFile(dialogs, groups, bytes, mime, name));
    // Cancelling gives no path and no file.
    QVERIFY(!saved.has_value());
    QVERIFY(QDir(dir.path()).isEmpty());
  }

  void writeFailureRaisesAndKeepsTheOldFile_data() {
    QTest::addColumn<QString>("relativePath");
    QTest::newRow("missing folder") << QStringLiteral("no/such/folder/out.csv");
    QTest::newRow("path is a folder") << QStringLiteral("folder");
  }
  void writeFailureRaisesAndKeepsTheOldFile() {
    QFETCH(QString, relativePath);
    QTemporaryDir dir;
    // The folder exists in both rows; in the second it is itself the chosen path.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const QString path = dir.filePath(relativePath);
    test::FakeFileDialogs dialogs;
    dialogs.savePath = path;
    const QList<FileTypeGroup> groups;
    const QByteArray bytes("new");
    const QString mime, name = QStringLiteral("out.csv");
    // The write failure comes through the awaited task as PlatformError.
    QVERIFY_THROWS_EXCEPTION(PlatformError,
                             test::await(saveBytesToUserSelectedFile(dialogs, groups, bytes, mime, name)));
    QVERIFY(QFileInfo(dir.filePath("folder")).isDir());
    // The folder is untouched and nothing partial or temporary is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"folder"});
  }

 private:
  static void writeOld(const QString& path) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Longer than "a,b\r\n1,2", so any leftover tail would show in the comparison.
    f.write("old contents that are longer");
  }
};

TAVREL_TEST_GUILESS_MAIN(ExportTests)
#include "export_tests.moc"
