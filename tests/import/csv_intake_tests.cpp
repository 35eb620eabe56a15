/*
 * Tests CSV intake in two parts. readStableFileBytes rereads a file until it stops changing,
 * pausing between reads, and gives up after six changing reads. intakeCsvBytes and intakeOf parse
 * the bytes into trimmed headers and "key=value" rows, fold address columns and refuse bad files
 * with user-facing text. GrowingFile stands in for a writer still filling the file. Its waiter
 * advances a simulated clock instead of sleeping, so each read sees what had been written by then
 * and the read's finish time can be checked exactly.
 */
#include "core/errors.h"
#include "import/csv_intake.h"
#include "import_fixture.h"
#include "support/test_main.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tavrel;
using namespace tavrel::test;
using namespace std::chrono_literals;

namespace {

// A file that a writer fills in steps on a clock of its own, which the read's
// pauses move on; the writer's clock may be ahead of the reader's.
class GrowingFile : public FileProbe {
 public:
  // Kept in ascending time order and never empty; each entry holds the whole file content as of
  // that write, not just the appended part.
  QList<std::pair<qint64, QByteArray>> writes;  // at ms, the whole content then
  // The reader's clock, moved only by the waiter's pauses.
  qint64 clock = 0;
  // Shifts only the modification time reported in stamps, not when a write becomes visible.
  qint64 aheadMs = 0;  // of the stamps

  // Reports the current content's size and its write time plus aheadMs as the modification time.
  FileStamp stamp(const QString&) override {
    const auto& w = _current();
    return {w.second.size(), w.first + aheadMs};
  }
  QByteArray read(const QString&) override { return _current().second; }
  qint64 nowMs() override { return clock; }
  // Its pauses return at once after adding their length to the clock, so a multi-second wait runs
  // instantly.
  WaitFn waiter() {
    return [this](std::chrono::milliseconds pause) -> QCoro::Task<> {
      clock += pause.count();
      co_return;
    };
  }

 private:
  // Returns the last write at or before the clock, relying on the ascending order; before any
  // write it falls back to the first.
  const std::pair<qint64, QByteArray>& _current() const {
    const std::pair<qint64, QByteArray>* latest = &writes.front();
    for (const auto& w : writes) {
      if (w.first <= clock) latest = &w;
    }
    return *latest;
  }
};

}  // namespace

class CsvIntakeTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // ScriptedFile reports a change on each of its first changingReads reads; the rows pin down how
  // many reads happen and whether the file is refused.
  void stableRead_data() {
    QTest::addColumn<int>("changingReads");
    QTest::addColumn<int>("reads");
    QTest::addColumn<bool>("refused");
    QTest::newRow("still at once") << 0 << 1 << false;
    QTest::newRow("still on the third read") << 2 << 3 << false;
    QTest::newRow("still on the sixth read") << 5 << 6 << false;
    // The sixth read is still changing, so the read is refused without a seventh attempt.
    QTest::newRow("six changing reads: refused, no seventh") << 6 << 6 << true;
    QTest::newRow("never still: refused after six") << 50 << 6 << true;
  }
  void stableRead() {
    QFETCH(int, changingReads);
    QFETCH(int, reads);
    QFETCH(bool, refused);
    auto file = std::make_shared<ScriptedFile>();
    file->content = "a,b\n1,2";
    file->changingReads = changingReads;
    std::vector<std::chrono::milliseconds> pauses;
    // The lambda captures a pointer to the vector so that recordPause can append each pause to the
    // vector this test checks.
    auto* log = &pauses;
    auto read = readStableFileBytes(QStringLiteral("/x.csv"), file,
                                    [log](std::chrono::milliseconds pause) { return recordPause(log, pause); });
    if (refused) {
      QCOMPARE(failureOf(std::move(read)), QStringLiteral("CSV file is still changing. Reload it once it has been saved."));
    } else {
      QCOMPARE(await(std::move(read)), QByteArray("a,b\n1,2"));
    }
    QCOMPARE(file->reads, reads);
    // A pause between two reads, none after the last.
    QCOMPARE(pauses, std::vector<std::chrono::milliseconds>(static_cast<size_t>(reads - 1), 250ms));
  }

  void stableReadOfMissingFileFailsWithThePlatformText() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("missing.csv"));
    // DiskFileProbe reads the real disk, and the refusal carries the platform's own text.
    const QString text = failureOf(readStableFileBytes(path, std::make_shared<DiskFileProbe>(), timerWait()));
    QCOMPARE(text, QStringLiteral("Cannot open file \"%1\": No such file or directory").arg(path));
  }

  // A "<Prefix>Address.<part>" column folds into its "<Prefix><Part>" twin when the twin exists.
  // Its value fills the twin only where the twin's cell is empty.
  void foldsAddressColumns_data() {
    QTest::addColumn<QString>("csv");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QStringList>("rows");
    // Paris fills the empty twin, while Lyon and Nantes keep their own. " " is not empty, so Rome
    // is dropped.
    QTest::newRow("twin empty takes the dotted value; filled twin keeps its own")
        << QStringLiteral("BillingAddress.city,BillingCity\nParis,\n,Lyon\nNice,Nantes\nRome, ")
        << QStringList{"BillingCity"}
        << QStringList{"BillingCity=Paris", "BillingCity=Lyon", "BillingCity=Nantes", "BillingCity= "};
    QTest::newRow("twin first in the file") << QStringLiteral("BillingCity,Name,BillingAddress.city\n,a,Paris")
                                            << QStringList{"BillingCity", "Name"}
                                            << QStringList{"BillingCity=Paris|Name=a"};
    QTest::newRow("short row: an absent twin counts as empty")
        << QStringLiteral("BillingAddress.city,BillingCity\nParis") << QStringList{"BillingCity"}
        << QStringList{"BillingCity=Paris"};
    // With an empty prefix, Address.street pairs with Street.
    QTest::newRow("Address.street folds into Street") << QStringLiteral("Address.street,Street\nMain St,")
                                                      << QStringList{"Street"} << QStringList{"Street=Main St"};
    QTest::newRow("without its twin the dotted column stays")
        << QStringLiteral("BillingAddress.city,Name\nParis,a") << QStringList{"BillingAddress.city", "Name"}
        << QStringList{"BillingAddress.city=Paris|Name=a"};
    // Only a lowercase part is folded, so ".City" stays separate.
    QTest::newRow("capital part is not folded")
        << QStringLiteral("BillingAddress.City,BillingCity\nParis,") << QStringList{"BillingAddress.City", "BillingCity"}
        << QStringList{"BillingAddress.City=Paris|BillingCity="};
    QTest::newRow("prefix without Address is not folded")
        << QStringLiteral("Billing.city,BillingCity\nParis,") << QStringList{"Billing.city", "BillingCity"}
        << QStringList{"Billing.city=Paris|BillingCity="};
  }
  void foldsAddressColumns() {
    QFETCH(QString, csv);
    QFETCH(QStringList, headers);
    QFETCH(QStringList, rows);
    const CsvIntake intake = intakeOf(csv);
    QCOMPARE(intake.headers, headers);
    QCOMPARE(rowTexts(intake.rows), rows);
  }

  void filtersCompoundFieldNames() {
    const QStringList names{"BillingAddress.city", "BillingCity",    "ShippingAddress.street",
                            "Address.street",      "Street",         "MailingAddress.postalCode",
                            "OtherAddress.Street", "OtherStreet"};
    // Dotted names whose twin is listed are dropped (BillingAddress.city, Address.street).
    // ShippingAddress.street has no ShippingStreet and stays, and the capitalized
    // OtherAddress.Street stays too.
    QCOMPARE(filterDuplicateCompoundFields(names),
             (QStringList{"BillingCity", "ShippingAddress.street", "Street", "MailingAddress.postalCode",
                          "OtherAddress.Street", "OtherStreet"}));
  }

  // Each file as the pick reads it: its headers and rows as "key=value"
  // lines, or the error that refuses it.
  void intake_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected");
    const auto refused = [](const QString& message) { return QStringList{QStringLiteral("error: ") + message}; };
    // Header names are trimmed (" Name " becomes Name) but cells are not. The empty-named column
    // is dropped with its cells, and a short row pads with "".
    QTest::newRow("short rows give \"\", values stay untrimmed")
        << QByteArray(" Name ,,Email\n a ,skip,e\nc\n") << QStringList{"Name|Email", "Name= a |Email=e", "Name=c|Email="};
    // A quote inside an unquoted field is kept as a literal character, so it does not open a field
    // that runs across lines.
    QTest::newRow("mid-field quotes on two lines")
        << QByteArray("Name,Size\nTV,55\" screen\nRadio,12\" box\n")
        << QStringList{"Name|Size", "Name=TV|Size=55\" screen", "Name=Radio|Size=12\" box"};
    // Text after a closing quote is appended to the quoted part: "a, b"c becomes "a, bc".
    QTest::newRow("a closed quote followed by text")
        << QByteArray("Name,Note\n\"Acme\" Inc,\"a, b\"c\n") << QStringList{"Name|Note", "Name=Acme Inc|Note=a, bc"};
    // Trailing cells that are empty, a tab or "" are ignored, and a row ending in CRLF reads like
    // LF.
    QTest::newRow("blank trailing cells are ignored")
        << QByteArray("Name,City\nA,B,,\t,\"\"\nC,D,\r\n") << QStringList{"Name|City", "Name=A|City=B", "Name=C|City=D"};
    QTest::newRow("empty header names are no repeat")
        << QByteArray("Name,,,Email\na,,,e") << QStringList{"Name|Email", "Name=a|Email=e"};
    QTest::newRow("an unclosed quote")
        << QByteArray("Name,Note\nA,\"open\nB,x\n") << refused("CSV file has an unclosed quote (the field starting on line 2).");
    // Only the first repeat is reported, with 1-based columns; Name at columns 1 and 5 goes
    // unmentioned.
    QTest::newRow("a repeated header")
        << QByteArray("Name,Email,Phone,Email,Name\na,b,c,d,e")
        << refused("CSV header \"Email\" appears more than once (columns 2 and 4). Rename one of them and reload.");
    // Headers are compared after trimming, so " Name" and "Name " collide.
    QTest::newRow("headers that differ only by spaces")
        << QByteArray("Id, Name,Name \n1,a,b")
        << refused("CSV header \"Name\" appears more than once (columns 2 and 3). Rename one of them and reload.");
    // The blank line is not counted, so the file's fourth line is "Row 2". Its five cells exceed
    // the two headers.
    QTest::newRow("a non-blank cell past the header, counted among data rows")
        << QByteArray("Name,City\nA,B\n\nAcme, Inc,Paris,,\n")
        << refused("Row 2 has more cells than the header (5 of 2). Quote values that hold a comma.");
  }
  void intake() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);
    QStringList got;
    try {
      const CsvIntake intake = intakeCsvBytes(bytes);
      // Headers and row texts form one list, so a whole file compares in one QCOMPARE.
      got = QStringList{intake.headers.join(u'|')} + rowTexts(intake.rows);
    } catch (const std::exception& e) {
      got = QStringList{QStringLiteral("error: ") + errorText(e)};
    }
    QCOMPARE(got, expected);
  }

  // A writer puts the header down, then a row every `everyMs`, stamping each
  // write on its own clock, which may run ahead of the reader's. Every read
  // is instant, so the stamps around each one agree even while it writes.
  // Whatever the writer's clock, the file is taken whole once it has been
  // still for a second, or refused; never taken cut.
  void stableReadWaitsForAFileStillBeingWritten_data() {
    QTest::addColumn<qint64>("aheadMs");
    QTest::addColumn<int>("rows");
    QTest::addColumn<qint64>("everyMs");
    QTest::addColumn<qint64>("takenAtMs");  // -1: refused
    // takenAtMs is the reader's clock when the read returns; -1 means the file is refused.
    const struct {
      const char* name;
      int rows;
      qint64 everyMs;
      qint64 takenAtMs;
    } writers[] = {
        // By the fifth read, the first a second after the first read.
        {"whole before the pick", 0, 0, 1000},
        // By the sixth read, the first a second after the first read of the last write.
        {"a row after 200 ms", 1, 200, 1250},
        {"a row every 100 ms", 20, 100, -1},
        {"a row every 300 ms", 4, 300, -1},
        {"a row every 500 ms", 4, 500, -1},
        {"a row every 900 ms", 3, 900, -1},
    };
    const struct {
      const char* name;
      qint64 aheadMs;
    } clocks[] = {{"by the clock", 0},       {"0.3 s ahead", 300}, {"0.5 s ahead", 500},
                  {"0.8 s ahead", 800},      {"1 s ahead", 1000},  {"2 s ahead", 2000},
                  {"an hour ahead", 3'600'000}};
    // 6 writers × 7 clocks gives 42 rows, and each writer's outcome must be the same under every
    // clock.
    for (const auto& writer : writers) {
      for (const auto& clock : clocks) {
        QTest::addRow("%s, %s", writer.name, clock.name)
            << clock.aheadMs << writer.rows << writer.everyMs << writer.takenAtMs;
      }
    }
  }
  void stableReadWaitsForAFileStillBeingWritten() {
    QFETCH(qint64, aheadMs);
    QFETCH(int, rows);
    QFETCH(qint64, everyMs);
    QFETCH(qint64, takenAtMs);
    auto file = std::make_shared<GrowingFile>();
    file->aheadMs = aheadMs;
    QByteArray content = "Name,Code\n";
    file->writes = {{0, content}};
    // content accumulates, so each write stores the whole file so far and the final content is
    // what a whole read returns. With a row every 300 ms the last write lands at 1200, too late to
    // be still a second later within six reads, so it is refused.
    for (int row = 1; row <= rows; ++row) file->writes.append({row * everyMs, content += "R" + QByteArray::number(row) + ",1\n"});
    auto read = readStableFileBytes(QStringLiteral("/x.csv"), file, file->waiter());
    if (takenAtMs < 0) {
      QCOMPARE(failureOf(std::move(read)), QStringLiteral("CSV file is still changing. Reload it once it has been saved."));
      return;
    }
    // The whole file, never an earlier cut.
    QCOMPARE(await(std::move(read)), content);
    // On the reader's clock: for one row at 200 ms, reads at 0, 250, ..., 1250 and the sixth read
    // at 1250 takes it.
    QCOMPARE(file->nowMs(), takenAtMs);
  }
};

// Runs the test class without a GUI application.
TAVREL_TEST_GUILESS_MAIN(CsvIntakeTests)
#include "csv_intake_tests.moc"
