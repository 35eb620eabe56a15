#include "core/errors.h"
#include "import/import_model.h"
#include "import_fixture.h"
#include "support/test_main.h"

#include <QDateTime>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// A file on disk that another program appends to every 100 ms, a few bytes
// at a time, so that most writes end inside a row. The writer runs on the
// test's clock, which the read's pauses move on: the writes fall between
// two reads, never during one. Its stamps may be ahead of that clock (a
// share whose clock is ahead).
class AppendedFile : public DiskFileProbe {
 public:
  static constexpr qint64 kEveryMs = 100;
  static constexpr qsizetype kChunk = 17;

  AppendedFile(QString path, qint64 aheadMs) : path(std::move(path)), aheadMs(aheadMs) {}
  const QString path;
  const qint64 aheadMs;
  QByteArray written;
  QByteArray pending;  // what the writer has yet to append
  qint64 clock = QDateTime::currentMSecsSinceEpoch();

  qint64 nowMs() override { return clock; }
  WaitFn waiter() {
    return [this](std::chrono::milliseconds pause) -> QCoro::Task<> {
      advance(pause.count());
      co_return;
    };
  }
  // Moves the clock on, the writer appending at each of its ticks.
  void advance(qint64 ms) {
    const qint64 end = clock + ms;
    for (qint64 tick = (clock / kEveryMs + 1) * kEveryMs; tick <= end && !pending.isEmpty(); tick += kEveryMs) {
      const QByteArray chunk = pending.left(kChunk);
      pending.remove(0, chunk.size());
      QFile file(path);
      QVERIFY(file.open(QIODevice::Append));
      file.write(chunk);
      file.flush();  // nothing may be written after the time is set
      QVERIFY(file.setFileTime(QDateTime::fromMSecsSinceEpoch(tick + aheadMs), QFileDevice::FileModificationTime));
      written += chunk;
    }
    clock = end;
  }
};

QByteArray rowsFrom(int first, int count) {
  QByteArray out;
  for (int i = first; i < first + count; ++i) out += QByteArray("K") + QByteArray::number(i).rightJustified(6, '0') + ",multi part note\n";
  return out;
}

}  // namespace

class ImportModelTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void startsEmpty() {
    ImportModel model;
    QVERIFY(!model.csvPath() && !model.csvBytes() && !model.error() && !model.describe() && !model.externalIdField());
    QVERIFY(model.headers().isEmpty() && model.rows().isEmpty() && model.mappingBySourceColumn().isEmpty());
    QCOMPARE(model.phase(), ImportPhase::idle);
    QCOMPARE(model.csvGeneration(), 0);
    QCOMPARE(model.reloadCount(), 0);
    QVERIFY(!model.strictMapping() && !model.running());
  }

  void headersFromTheFirstRow_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QStringList>("mapping");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("byte order mark dropped") << QByteArray("\xEF\xBB\xBFName,Email\r\nAda,a@x.org\r\n")
                                             << QStringList{"Name", "Email"}
                                             << QStringList{"Name->null", "Email->null"}
                                             << QStringList{"Name=Ada|Email=a@x.org"};
    QTest::newRow("empty name keeps its column position")
        << QByteArray(",B\nx,y") << QStringList{"B"} << QStringList{"B->null"} << QStringList{"B=y"};
    QTest::newRow("header only") << QByteArray("Name,Email\r\n") << QStringList{"Name", "Email"}
                                 << QStringList{"Name->null", "Email->null"} << QStringList{};
  }
  void headersFromTheFirstRow() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, headers);
    QFETCH(QStringList, mapping);
    QFETCH(QStringList, rows);
    ModelWithFile m;
    QSignalSpy changes(&m.model, &ImportModel::changed);
    m.open(bytes);
    QCOMPARE(m.model.headers(), headers);
    QCOMPARE(mappingTexts(m.model), mapping);
    QCOMPARE(rowTexts(m.model.rows()), rows);
    QCOMPARE(m.model.error(), std::nullopt);
    QCOMPARE(m.model.csvPath(), QStringLiteral("/data/in.csv"));
    QCOMPARE(m.model.csvBytes(), bytes);
    QCOMPARE(m.model.csvGeneration(), 1);
    QCOMPARE(changes.count(), 2);  // the reset, then the content in one change
  }

  void emptyFileKeepsItsPath_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("no bytes") << QByteArray();
    QTest::newRow("blank lines only") << QByteArray("\r\n , \r\n\n\xEF\xBB\xBF");
    QTest::newRow("byte order mark only") << QByteArray("\xEF\xBB\xBF");
  }
  void emptyFileKeepsItsPath() {
    QFETCH(QByteArray, bytes);
    ModelWithFile m;
    m.open(bytes);
    QCOMPARE(m.model.error(), QStringLiteral("CSV file is empty."));
    QCOMPARE(m.model.csvPath(), QStringLiteral("/data/in.csv"));
    QCOMPARE(m.model.csvBytes(), bytes);
    QVERIFY(m.model.headers().isEmpty() && m.model.mappingBySourceColumn().isEmpty());
    QCOMPARE(m.model.csvGeneration(), 1);
  }

  void pickResetsAndKeepsTargetChoices() {
    ModelWithFile m;
    m.model.setConnectionId(QStringLiteral("c1"));
    m.model.setSelectedSObject(QStringLiteral("Contact"));
    m.model.setExternalIdField(QStringLiteral("Email"));
    m.model.setStrictMapping(true);
    m.model.setActiveSavedMappingId(QStringLiteral("m1"));
    m.model.setPhase(ImportPhase::failed);
    m.model.setError(QStringLiteral("old"));
    m.open("Email\nx@y.org");
    QCOMPARE(m.model.activeSavedMappingId(), std::nullopt);
    QCOMPARE(m.model.phase(), ImportPhase::idle);
    QCOMPARE(m.model.error(), std::nullopt);
    QCOMPARE(m.model.connectionId(), QStringLiteral("c1"));
    QCOMPARE(m.model.selectedSObject(), QStringLiteral("Contact"));
    QCOMPARE(m.model.externalIdField(), QStringLiteral("Email"));
    QVERIFY(m.model.strictMapping());
  }

  void badFileLeavesTheResetState() {
    ModelWithFile m;
    m.open("Name\nAda");
    m.open("Name\nAd\xC3\x28", QStringLiteral("/data/bad.csv"));
    QCOMPARE(m.model.error(), QStringLiteral("Invalid UTF-8: byte 0x28 at offset 8."));
    QCOMPARE(m.model.csvPath(), std::nullopt);
    QCOMPARE(m.model.csvBytes(), std::nullopt);
    QVERIFY(m.model.headers().isEmpty() && m.model.rows().isEmpty() && m.model.mappingBySourceColumn().isEmpty());
    QCOMPARE(m.model.csvGeneration(), 1);

    m.open("Name\nAda");
    m.open(" Name ,Name\nfirst,second", QStringLiteral("/data/twice.csv"));
    QCOMPARE(m.model.error(),
             QStringLiteral("CSV header \"Name\" appears more than once (columns 1 and 2). Rename one of them and reload."));
    QCOMPARE(m.model.csvPath(), std::nullopt);
    QVERIFY(m.model.headers().isEmpty() && m.model.mappingBySourceColumn().isEmpty());

    m.file->failReads = true;
    m.open("Name\nAda");
    QCOMPARE(m.model.error(), QStringLiteral("Cannot open file: gone"));
    QCOMPARE(m.model.csvPath(), std::nullopt);
  }

  void reload() {
    ModelWithFile m;
    m.model.setDescribe(describeOf({{"Id", "id"}, {"Name", "string"}, {"Code__c", "string", true}}));
    m.open("Name,Code\nAda,1");
    m.model.chooseField(QStringLiteral("Code"), QStringLiteral("Code__c"));
    m.model.setActiveSavedMappingId(QStringLiteral("saved"));

    // Same bytes: reported unchanged, yet the mapping is rebuilt automatically.
    QCOMPARE(await(m.model.reloadCsvFromDisk()), ReloadOutcome::unchanged);
    QCOMPARE(mappingTexts(m.model), (QStringList{"Name->Name", "Code->null"}));
    QCOMPARE(m.model.activeSavedMappingId(), std::nullopt);
    QCOMPARE(m.model.reloadCount(), 1);
    QCOMPARE(m.model.csvGeneration(), 2);

    m.file->content = "Name,Code\nAda,2";
    QCOMPARE(await(m.model.reloadCsvFromDisk()), ReloadOutcome::changed);
    QCOMPARE(rowTexts(m.model.rows()), QStringList{"Name=Ada|Code=2"});
    QCOMPARE(m.model.reloadCount(), 2);

    // A failure keeps what was loaded and counts as a reload.
    m.file->content = "Name\n\xFF";
    QCOMPARE(await(m.model.reloadCsvFromDisk()), ReloadOutcome::failed);
    QCOMPARE(m.model.error(), QStringLiteral("Invalid UTF-8: byte 0xFF at offset 5."));
    QCOMPARE(rowTexts(m.model.rows()), QStringList{"Name=Ada|Code=2"});
    QCOMPARE(m.model.reloadCount(), 3);
    QCOMPARE(m.model.csvGeneration(), 3);
    m.file->content = "Name,Code\nAcme, Inc,3";
    QCOMPARE(await(m.model.reloadCsvFromDisk()), ReloadOutcome::failed);
    QCOMPARE(m.model.error(),
             QStringLiteral("Row 1 has more cells than the header (3 of 2). Quote values that hold a comma."));
    QCOMPARE(rowTexts(m.model.rows()), QStringList{"Name=Ada|Code=2"});
    QCOMPARE(m.model.reloadCount(), 4);
    QVERIFY(!m.model.loadingCsv());

    m.model.setRunning(true);
    QCOMPARE(await(m.model.reloadCsvFromDisk()), ReloadOutcome::skipped);
    QCOMPARE(m.model.reloadCount(), 4);
    ImportModel fresh;
    QCOMPARE(await(fresh.reloadCsvFromDisk()), ReloadOutcome::skipped);
  }

  // A file written while it is picked or reloaded is refused as a whole
  // instead of being taken with its last row cut, however far ahead of the
  // clock its stamps are.
  void fileStillBeingWrittenIsRefused_data() {
    QTest::addColumn<qint64>("aheadMs");
    QTest::newRow("stamped by the clock") << qint64(0);
    QTest::newRow("stamped 0.5 s ahead") << qint64(500);
    QTest::newRow("stamped 0.8 s ahead") << qint64(800);
    QTest::newRow("stamped an hour ahead") << qint64(3'600'000);
  }
  void fileStillBeingWrittenIsRefused() {
    QFETCH(qint64, aheadMs);
    QTemporaryDir dir;
    auto file = std::make_shared<AppendedFile>(dir.filePath(QStringLiteral("growing.csv")), aheadMs);
    const QByteArray whole = "Key,Note\n" + rowsFrom(1, 20);  // nearly three seconds of writes
    file->pending = whole;
    file->advance(AppendedFile::kEveryMs);  // the first write
    ImportModel model;
    model.setFileAccess(file, file->waiter());
    const QString refusal = QStringLiteral("CSV file is still changing. Reload it once it has been saved.");

    await(model.openCsvFile(file->path));
    QCOMPARE(model.error(), refusal);
    QVERIFY(!file->pending.isEmpty());  // refused while the writer was still at it
    QVERIFY(!model.csvPath() && !model.csvBytes() && model.headers().isEmpty() && model.rows().isEmpty());
    QCOMPARE(model.csvGeneration(), 0);
    QVERIFY(!model.loadingCsv());

    // Once the writer is done, the next pick waits for the file to settle
    // and takes it whole.
    file->advance(3000);
    QVERIFY(file->pending.isEmpty());
    await(model.openCsvFile(file->path));
    QCOMPARE(model.error(), std::nullopt);
    QCOMPARE(model.csvBytes(), whole);
    QCOMPARE(model.rows().size(), 20);
    QCOMPARE(rowText(model.rows(), 19), QStringLiteral("Key=K000020|Note=multi part note"));

    // Written to again: the reload fails and the earlier content stays.
    file->pending = rowsFrom(21, 10);
    file->advance(AppendedFile::kEveryMs);
    QCOMPARE(await(model.reloadCsvFromDisk()), ReloadOutcome::failed);
    QCOMPARE(model.error(), refusal);
    QCOMPARE(model.csvPath(), file->path);
    QCOMPARE(model.csvBytes(), whole);
    QCOMPARE(model.rows().size(), 20);
    QCOMPARE(model.reloadCount(), 1);
    QCOMPARE(model.csvGeneration(), 1);
  }

  // A whole file just saved, stamped by a writer whose clock may be ahead of
  // ours (a share, a disk): taken once it has held still for a second, four
  // pauses after the first read, also when our clock passes the stamp
  // meanwhile.
  void aFileJustSavedIsPickedOnceStillForASecond_data() {
    QTest::addColumn<qint64>("aheadMs");
    QTest::newRow("stamped by the clock") << qint64(0);
    QTest::newRow("stamped 0.3 s ahead") << qint64(300);
    QTest::newRow("stamped 0.5 s ahead") << qint64(500);
    QTest::newRow("stamped 0.8 s ahead") << qint64(800);
    QTest::newRow("stamped 1 s ahead") << qint64(1000);
    QTest::newRow("stamped 2 s ahead") << qint64(2000);
    QTest::newRow("stamped an hour ahead") << qint64(3'600'000);
  }
  void aFileJustSavedIsPickedOnceStillForASecond() {
    QFETCH(qint64, aheadMs);
    QTemporaryDir dir;
    auto file = std::make_shared<AppendedFile>(dir.filePath(QStringLiteral("saved.csv")), aheadMs);
    QFile written(file->path);
    QVERIFY(written.open(QIODevice::WriteOnly));
    written.write("Ext__c,Name\r\nK1,a\r\n");
    written.flush();
    QVERIFY(written.setFileTime(QDateTime::fromMSecsSinceEpoch(file->clock + aheadMs), QFileDevice::FileModificationTime));
    written.close();
    std::vector<std::chrono::milliseconds> pauses;
    const WaitFn moveClock = file->waiter();
    ImportModel model;
    model.setFileAccess(file, [&pauses, moveClock](std::chrono::milliseconds pause) {
      pauses.push_back(pause);
      return moveClock(pause);
    });
    await(model.openCsvFile(file->path));
    QCOMPARE(model.error(), std::nullopt);
    QCOMPARE(rowTexts(model.rows()), QStringList{"Ext__c=K1|Name=a"});
    QCOMPARE(pauses.size(), size_t(4));
  }

  void reloadReadsUntilTheFileHoldsStill() {
    ModelWithFile m;
    m.open("A\n1");
    m.file->changingReads = m.file->reads + 3;
    QCOMPARE(await(m.model.reloadCsvFromDisk()), ReloadOutcome::unchanged);
    QCOMPARE(m.pauses.size(), size_t(3));
  }

  void laterLoadWins() {
    ImportModel model;
    // Whether or not the first apply is still parsing when the second
    // starts, the second one's content is what stays.
    auto first = model.applyCsvBytes("Old\n1", QStringLiteral("/old.csv"));
    auto second = model.applyCsvBytes("New\n2", QStringLiteral("/new.csv"));
    await(std::move(first));
    QVERIFY(await(std::move(second)));
    QCOMPARE(model.headers(), QStringList{"New"});
    QCOMPARE(model.csvPath(), QStringLiteral("/new.csv"));
    QCOMPARE(rowTexts(model.rows()), QStringList{"New=2"});
  }

  void batchNotifiesOnce() {
    ImportModel model;
    QSignalSpy changes(&model, &ImportModel::changed);
    {
      ImportModel::Batch outer(model);
      model.setLoadingDescribe(true);
      {
        ImportModel::Batch inner(model);
        model.setSelectedSObject(QStringLiteral("Account"));
      }
      model.setDescribe(nullptr);
      QCOMPARE(changes.count(), 0);
    }
    QCOMPARE(changes.count(), 1);
  }
};

TAVREL_TEST_GUILESS_MAIN(ImportModelTests)
#include "import_model_tests.moc"
