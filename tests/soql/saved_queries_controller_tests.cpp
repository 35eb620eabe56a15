/*
 * Exercises the saved-query controller against a real preferences file. Each test builds a
 * PreferencesDir, constructs the controller on its store, and awaits init or a write. It then
 * checks the in-memory list, the count of changed signals, the raw stored JSON and the store's
 * write count. Seeding the store with setString before the controller is built stands in for data
 * left by an earlier session. A second controller on the same store shows what a restart would
 * read back. Setting the store's fail flag makes later writes throw, which the tests use to check
 * that nothing is half-applied.
 */
#include "core/errors.h"
#include "soql/saved_queries_controller.h"
#include "support/await.h"

#include "saved_items_fixture.h"
#include "support/test_main.h"

#include <QSet>
#include <QSignalSpy>
#include <QTest>

using namespace tavrel;
using namespace tavrel::test;

namespace {

const QString kKey = QString::fromLatin1(SavedQueriesController::kStorageKey);

QStringList ids(const QList<SavedSoqlQuery>& list) {
  QStringList out;
  for (const auto& q : list) out << q.id;
  return out;
}

// Maps a missing key to a marker, so that an absent entry and an empty string compare differently.
QString stored(PreferencesStore& prefs) { return prefs.getString(kKey).value_or(QStringLiteral("<absent>")); }

}  // namespace

class SavedQueriesControllerTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Expects saveNew to store the text unchanged but trim the connection id, turning an all-blank
  // one into null. The newest entry goes first, and keys are written in the order id, name, soql,
  // connectionId.
  void writesTheListNewestFirstWithFixedKeyOrder() {
    PreferencesDir d;
    SavedQueriesController c(d.prefs);
    await(c.init());
    QSignalSpy spy(&c, &SavedQueriesController::changed);
    const SavedSoqlQuery a = await(c.saveNew(QStringLiteral("A"), QStringLiteral(" SELECT Id FROM Account "),
                                             QStringLiteral("  c1 ")));
    const SavedSoqlQuery b = await(c.saveNew(QStringLiteral("A"), QStringLiteral("SELECT \"x\""), QStringLiteral("   ")));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(a.connectionId, std::optional<QString>(QStringLiteral("c1")));
    QVERIFY(!b.connectionId);
    QCOMPARE(ids(c.queries()), (QStringList{b.id, a.id}));
    QCOMPARE(stored(d.prefs),
             QStringLiteral("[{\"id\":\"%1\",\"name\":\"A\",\"soql\":\"SELECT \\\"x\\\"\",\"connectionId\":null},"
                            "{\"id\":\"%2\",\"name\":\"A\",\"soql\":\" SELECT Id FROM Account \",\"connectionId\":\"c1\"}]")
                 .arg(b.id, a.id));

    // update keeps the position; a fresh controller reads the same order back.
    await(c.update(a.id, QStringLiteral("Renamed"), QStringLiteral("SELECT 1"), QStringLiteral(" c2 ")));
    SavedQueriesController again(d.prefs);
    await(again.init());
    QCOMPARE(ids(again.queries()), (QStringList{b.id, a.id}));
    QCOMPARE(again.queries().at(1).name, QStringLiteral("Renamed"));
    QCOMPARE(again.queries().at(1).connectionId, std::optional<QString>(QStringLiteral("c2")));

    await(c.deleteItem(b.id));
    QCOMPARE(ids(c.queries()), (QStringList{a.id}));
    QVERIFY(!stored(d.prefs).contains(b.id));
  }

  void skipsMalformedElementsAndKeepsReading() {
    PreferencesDir d;
    // Seeded before the controller exists, so writesBefore counts only the writes the controller
    // itself makes.
    d.prefs.setString(kKey, QString::fromLatin1(kStoredQueriesFixture));
    const int writesBefore = d.prefs.writes;
    SavedQueriesController c(d.prefs);
    QSignalSpy spy(&c, &SavedQueriesController::changed);
    await(c.init());
    QCOMPARE(spy.count(), 1);
    const auto list = c.queries();
    QCOMPARE(ids(list), (QStringList{"3", "2", "1", "0"}));
    QCOMPARE(list[0].connectionId, std::optional<QString>(QStringLiteral("c1")));
    QCOMPARE(list[1].connectionId, std::optional<QString>(QStringLiteral("c2")));  // legacy "group"
    QCOMPARE(list[2].connectionId, std::optional<QString>(QStringLiteral("c3")));  // blank falls back
    QCOMPARE(list[3].connectionId, std::optional<QString>(QStringLiteral(" c1 ")));  // read as stored
    QCOMPARE(list[3].text, QStringLiteral(" SELECT 0 "));
    // The skipped elements survive in the backup; the list itself is untouched.
    QCOMPARE(d.prefs.getString(c.backupKey()), std::optional<QString>(QString::fromLatin1(kStoredQueriesFixture)));
    QCOMPARE(stored(d.prefs), QString::fromLatin1(kStoredQueriesFixture));
    // Exactly one write, the backup, so loading never rewrites the list even after dropping four
    // of its elements.
    QCOMPARE(d.prefs.writes, writesBefore + 1);
  }

  void unreadableText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("backedUp");
    // Text that is not JSON or not an array is backed up before being treated as empty; blank text
    // and an empty array are simply empty and leave no backup.
    QTest::newRow("not JSON") << QStringLiteral("[{\"id\":") << true;
    QTest::newRow("not an array") << QStringLiteral("{\"id\":\"1\"}") << true;
    QTest::newRow("blank") << QStringLiteral("  ") << false;
    QTest::newRow("empty array") << QStringLiteral("[]") << false;
  }
  void unreadableText() {
    QFETCH(QString, text);
    QFETCH(bool, backedUp);
    PreferencesDir d;
    d.prefs.setString(kKey, text);
    SavedQueriesController c(d.prefs);
    QSignalSpy spy(&c, &SavedQueriesController::changed);
    await(c.init());
    // changed fires once even when nothing could be loaded.
    QCOMPARE(spy.count(), 1);
    QVERIFY(c.queries().isEmpty());
    QCOMPARE(d.prefs.getString(c.backupKey()), backedUp ? std::optional<QString>(text) : std::nullopt);
    QCOMPARE(stored(d.prefs), text);
  }

  void failedWriteLeavesMemoryAndStorageEqual_data() {
    QTest::addColumn<QString>("operation");
    QTest::newRow("saveNew") << QStringLiteral("saveNew");
    QTest::newRow("update") << QStringLiteral("update");
    QTest::newRow("delete") << QStringLiteral("delete");
  }
  void failedWriteLeavesMemoryAndStorageEqual() {
    QFETCH(QString, operation);
    PreferencesDir d;
    SavedQueriesController c(d.prefs);
    await(c.init());
    const auto first = await(c.saveNew(QStringLiteral("One"), QStringLiteral("SELECT 1"), std::nullopt));
    const QString before = stored(d.prefs);
    QSignalSpy spy(&c, &SavedQueriesController::changed);
    // From here every write the store attempts throws, and the test expects a PlatformError saying
    // disk full to reach the caller.
    d.prefs.fail = true;
    try {
      if (operation == QLatin1String("saveNew"))
        await(c.saveNew(QStringLiteral("Two"), QStringLiteral("SELECT 2"), std::nullopt));
      else if (operation == QLatin1String("update"))
        await(c.update(first.id, QStringLiteral("New"), QStringLiteral("SELECT 3"), QStringLiteral("c1")));
      else
        await(c.deleteItem(first.id));
      QFAIL("the write failure did not reach the caller");
    } catch (const PlatformError& e) {
      QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("disk full"));
    }
    // No signal, the old list in memory and the old stored text together show the failed write
    // left no partial change.
    QCOMPARE(spy.count(), 0);
    QCOMPARE(c.queries().size(), 1);
    QCOMPARE(c.queries().at(0).name, QStringLiteral("One"));
    QCOMPARE(stored(d.prefs), before);
    d.prefs.fail = false;
    // A fresh controller, after the flag is cleared, confirms that storage still holds only the
    // first query.
    SavedQueriesController reread(d.prefs);
    await(reread.init());
    QCOMPARE(reread.queries().at(0).name, QStringLiteral("One"));
  }

  void unknownIdsAndSaveBeforeInit() {
    PreferencesDir d;
    d.prefs.setString(kKey, QStringLiteral("[{\"id\":\"1\",\"name\":\"Kept\",\"soql\":\"SELECT 1\",\"connectionId\":null}]"));
    SavedQueriesController c(d.prefs);
    QSignalSpy spy(&c, &SavedQueriesController::changed);
    // A save that comes before the first load must not drop what is stored.
    const auto added = await(c.saveNew(QStringLiteral("New"), QStringLiteral("SELECT 2"), std::nullopt));
    // The stored entry sits behind the new one, which takes the front as newest.
    QCOMPARE(ids(c.queries()), (QStringList{added.id, "1"}));
    await(c.init());
    // A later init keeps the same two entries rather than duplicating or replacing them.
    QCOMPARE(ids(c.queries()), (QStringList{added.id, "1"}));
    spy.clear();

    const int writes = d.prefs.writes;
    // An unknown id on update writes nothing and emits nothing.
    await(c.update(QStringLiteral("nope"), QStringLiteral("x"), QStringLiteral("y"), std::nullopt));
    QCOMPARE(d.prefs.writes, writes);
    QCOMPARE(spy.count(), 0);
    // Deleting an unknown id, by contrast, is expected to write once and emit changed once while
    // leaving both entries in place.
    await(c.deleteItem(QStringLiteral("nope")));
    QCOMPARE(d.prefs.writes, writes + 1);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(c.queries().size(), 2);
  }

  void idsAreUniqueAndRising() {
    PreferencesDir d;
    SavedQueriesController c(d.prefs);
    await(c.init());
    QSet<QString> seen;
    qint64 last = 0;
    // Fifty saves in a tight loop must still get distinct ids that parse as rising integers;
    // toLongLong yields 0 for a non-number, which fails the check against last starting at 0.
    for (int i = 0; i < 50; ++i) {
      const auto q = await(c.saveNew(QStringLiteral("Same"), QStringLiteral("SELECT 1"), std::nullopt));
      QVERIFY2(!seen.contains(q.id), qPrintable(q.id));
      seen.insert(q.id);
      QVERIFY(q.id.toLongLong() > last);
      last = q.id.toLongLong();
    }
    QCOMPARE(c.queries().size(), 50);
  }
};

TAVREL_TEST_GUILESS_MAIN(SavedQueriesControllerTests)
#include "saved_queries_controller_tests.moc"
