/*
 * Tests the JSON-file preferences store. Typed values are written on each change and read back by
 * a new instance. A corrupt file is renamed aside rather than lost. Old temporary copies from
 * interrupted atomic writes are deleted when a store is built. A write that fails leaves both
 * memory and disk unchanged. FailingStore overrides the protected write hook so that last case can
 * throw on demand.
 */
#include "core/errors.h"
#include "platform/preferences_store.h"
#include "support/test_main.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

using namespace tavrel;

namespace {
// Throws PlatformError from writeFile while `fail` is set; otherwise it defers to the real write.
class FailingStore : public PreferencesStore {
 public:
  using PreferencesStore::PreferencesStore;
  bool fail = false;

 protected:
  void writeFile(const QByteArray& bytes) override {
    if (fail) throw PlatformError(QStringLiteral("disk full"));
    PreferencesStore::writeFile(bytes);
  }
};
}  // namespace

class PreferencesTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void typedValuesWriteThroughAndReload() {
    QTemporaryDir dir;
    // The "sub" folder does not exist yet; the first write must create it.
    const QString path = dir.filePath("sub/preferences.json");
    {
      PreferencesStore store(path);
      store.setString("s", "text");
      store.setInt("i", 42);
      store.setBool("b", true);
      store.setDouble("d", 36.0);
      store.setDouble("half", 0.5);
      // The file exists while the store is still alive, so each setter writes through rather than
      // waiting for destruction.
      QVERIFY(QFile::exists(path));
    }
    PreferencesStore reloaded(path);
    QCOMPARE(reloaded.getString("s"), QString("text"));
    QCOMPARE(reloaded.getInt("i"), 42);
    QCOMPARE(reloaded.getBool("b"), true);
    QCOMPARE(reloaded.getDouble("d"), 36.0);  // a whole double stays a double
    QCOMPARE(reloaded.getDouble("half"), 0.5);
    // Another type reads as absent.
    QVERIFY(!reloaded.getInt("d"));
    QVERIFY(!reloaded.getDouble("i"));
    QVERIFY(!reloaded.getString("i"));
    QVERIFY(!reloaded.getBool("s"));
    reloaded.remove("s");
    // remove writes through as well: a fresh instance no longer sees "s".
    QVERIFY(!PreferencesStore(path).getString("s"));
  }

  void corruptFileIsSetAside() {
    QTemporaryDir dir;
    const QString path = dir.filePath("preferences.json");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("{not json");
    f.close();
    PreferencesStore store(path);
    QVERIFY(!store.contains("anything"));
    // Exactly one copy named with a ".corrupt-" suffix holds the original bytes; the store starts
    // empty and still writes a new file at the original path.
    const QStringList aside = QDir(dir.path()).entryList({"preferences.json.corrupt-*"});
    QCOMPARE(aside.size(), 1);
    QFile kept(dir.filePath(aside.front()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("{not json"));
    store.setInt("x", 1);
    QCOMPARE(PreferencesStore(path).getInt("x"), 1);
  }

  // Writes cut short by a kill leave "<file>.XXXXXX" copies; stale ones go at
  // start, a fresh one (another instance writing now) and other files stay.
  void leftoverTemporaryFilesAreRemovedAtStart() {
    QTemporaryDir dir;
    const QString path = dir.filePath("preferences.json");
    const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const auto make = [&](const QString& name, bool stale) {
      QFile f(dir.filePath(name));
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("{\"half\":");
      f.flush();  // nothing may be written after the time is set
      if (stale) QVERIFY(f.setFileTime(old, QFileDevice::FileModificationTime));
    };
    // All seven are an hour old, but only the three named like the writer's copies are removed;
    // "fresh1", "backup2", the corrupt copy and another file's copy stay.
    for (const char* name : {"preferences.json.MgbShK", "preferences.json.zBRPwn", "preferences.json.vKgZNc",
                             "preferences.json.fresh1", "preferences.json.backup2", "preferences.json.corrupt-1",
                             "other.json.abcdef"})
      make(name, true);
    // A recent copy may belong to a write in progress, so it stays.
    make("preferences.json.nowNow", false);
    PreferencesStore store(path);
    QStringList left = QDir(dir.path()).entryList(QDir::Files);
    left.sort();
    QCOMPARE(left, (QStringList{"other.json.abcdef", "preferences.json.backup2", "preferences.json.corrupt-1",
                                "preferences.json.fresh1", "preferences.json.nowNow"}));
  }

  // The copies a killed write leaves are named by the same generator the
  // store's atomic write uses, so the clean-up must know every name it makes.
  void copiesNamedAsTheWriterNamesThemGo() {
    QTemporaryDir dir;
    const QString path = dir.filePath("preferences.json");
    const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-120);
    for (int i = 0; i < 200; ++i) {
      // With the target path as its template, QTemporaryFile appends the same kind of random
      // suffix the atomic write uses.
      QTemporaryFile copy(path);
      // Turning off auto-remove keeps the copy on disk after the object goes, as a killed write
      // would.
      copy.setAutoRemove(false);
      QVERIFY(copy.open());
      QVERIFY(!copy.fileName().isEmpty());  // gives an unnamed file its name
      copy.write("{\"half\":");
      copy.flush();
      // Two minutes old is already old enough for the clean-up to remove it.
      QVERIFY(copy.setFileTime(old, QFileDevice::FileModificationTime));
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 200);
    PreferencesStore store(path);
    // Every one of the 200 generated names is recognised and removed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
  }

  void failedWriteReachesTheCallerAndChangesNothing() {
    QTemporaryDir dir;
    const QString path = dir.filePath("preferences.json");
    FailingStore store(path);
    store.setString("k", "old");
    store.fail = true;
    QVERIFY_THROWS_EXCEPTION(PlatformError, store.setString("k", "new"));
    // After the failed set, the in-memory value is still "old".
    QCOMPARE(store.getString("k"), QString("old"));
    QVERIFY_THROWS_EXCEPTION(PlatformError, store.remove("k"));
    // remove also throws, and a new instance still reads "old" from the file, so the failed writes
    // changed nothing on disk.
    QCOMPARE(PreferencesStore(path).getString("k"), QString("old"));
  }
};

TAVREL_TEST_GUILESS_MAIN(PreferencesTests)
#include "preferences_tests.moc"
