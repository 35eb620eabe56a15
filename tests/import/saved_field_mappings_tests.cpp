// Saved field mappings: reading what is stored, the stored form, and how
// each change is written.
#include "core/errors.h"
#include "import/saved_field_mappings.h"
#include "import_fixture.h"
#include "support/await.h"
#include "support/counting_preferences.h"
#include "support/test_main.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// Preferences key under which the whole list of saved mappings is stored as one JSON text.
const QString kKey = QString::fromLatin1(SavedFieldMappingsController::kStorageKey);

struct Prefs {
  // Declared before prefs so the directory exists when prefs is built from a path inside it.
  QTemporaryDir dir;
  CountingPreferences prefs{dir.filePath(QStringLiteral("preferences.json"))};
};

// One line per record: id|name|connection|object|mapping|external id|strict.
QStringList summary(const QList<SavedFieldMapping>& list) {
  QStringList out;
  for (const SavedFieldMapping& m : list) {
    QStringList mapping;
    for (const ColumnMapping::Entry& e : m.mappingBySourceColumn.entries())
      mapping << e.header + QStringLiteral("->") + e.target.value_or(QStringLiteral("null"));
    out << QStringList{m.id, m.name, m.connectionId, m.sobject, mapping.join(u','),
                       m.externalIdField.value_or(QStringLiteral("null")), m.useStrictValidation ? "true" : "false"}
               .join(u'|');
  }
  return out;
}

// Stored texts and what loading them gives.
struct LoadCase {
  const char* name;
  QString stored;
  QStringList expected;
  // Whether loading must copy the stored text, unchanged, to the backup key.
  bool backup;
};

// An entry with a blank name, a non-string id or a non-boolean strict flag is skipped while later
// entries are kept, and the text is backed up. Strings are kept untrimmed (" 3 ", " Name "), a
// number target is kept by its text ("5"), and blank targets and a blank External ID become null,
// none of which needs a backup. Text that is not a JSON array loses everything and is backed up,
// while blank text loads as empty with no backup.
QList<LoadCase> loadCases() {
  const QString good = QStringLiteral("{\"id\":\"2\",\"name\":\"Keep\",\"connectionId\":\"A\",\"sobject\":\"Account\"}");
  const QStringList kept{"2|Keep|A|Account||null|false"};
  return {
      {"blank name dropped",
       QStringLiteral("[{\"id\":\"1\",\"name\":\"  \",\"connectionId\":\"A\",\"sobject\":\"Account\"},") + good + "]", kept, true},
      {"values by their text form",
       QStringLiteral("[{\"id\":\" 3 \",\"name\":\"N\",\"connectionId\":\"A\",\"sobject\":\"Site__c\","
                      "\"mappingBySourceColumn\":{\"a\":5,\"b\":\"   \",\"c\":null,\"d\":\" Name \"},"
                      "\"externalIdField\":\"  \",\"useStrictValidation\":true}]"),
       {" 3 |N|A|Site__c|a->5,b->null,c->null,d-> Name |null|true"}, false},
      {"missing strict flag and mapping",
       QStringLiteral("[{\"id\":\"4\",\"name\":\"N\",\"connectionId\":\"A\",\"sobject\":\"X\",\"externalIdField\":\"Code__c\"}]"),
       {"4|N|A|X||Code__c|false"}, false},
      {"numeric id skipped, later entries kept",
       QStringLiteral("[{\"id\":7,\"name\":\"N\",\"connectionId\":\"A\",\"sobject\":\"X\"},") + good + "]", kept, true},
      {"wrongly typed strict flag skipped",
       QStringLiteral("[{\"id\":\"5\",\"name\":\"N\",\"connectionId\":\"A\",\"sobject\":\"X\",\"useStrictValidation\":\"yes\"},") +
           good + "]",
       kept, true},
      {"an object", QStringLiteral("{}"), {}, true},
      {"a string", QStringLiteral("\"x\""), {}, true},
      {"not JSON", QStringLiteral("[{\"id\":"), {}, true},
      {"blank", QStringLiteral("   "), {}, false},
  };
}

QString storedSitesText(const QString& id) {
  // Keys are written in a fixed order, and the mapping keeps its insertion order (Zeta before
  // Alpha), not sorted order. A blank External ID is stored as null.
  return QStringLiteral("[{\"id\":\"%1\",\"name\":\"Sites\",\"connectionId\":\"A\",\"sobject\":\"Site__c\","
                        "\"mappingBySourceColumn\":{\"Zeta\":\"Name\",\"Alpha\":null},\"externalIdField\":null,"
                        "\"useStrictValidation\":true}]")
      .arg(id);
}

}  // namespace

class SavedFieldMappingsTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void loadsWhatCanBeRead_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("backup");
    for (const LoadCase& c : loadCases()) QTest::newRow(c.name) << c.stored << c.expected << c.backup;
  }
  void loadsWhatCanBeRead() {
    QFETCH(QString, stored);
    QFETCH(QStringList, expected);
    QFETCH(bool, backup);
    Prefs p;
    p.prefs.setString(kKey, stored);
    SavedFieldMappingsController c(p.prefs);
    QSignalSpy spy(&c, &SavedFieldMappingsController::changed);
    await(c.init());
    // init emits changed exactly once, whatever the stored text held.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(summary(c.mappings()), expected);
    QCOMPARE(p.prefs.getString(c.backupKey()).has_value(), backup);
    if (backup) QCOMPARE(*p.prefs.getString(c.backupKey()), stored);
  }

  void storedFormKeepsItsKeyOrder() {
    Prefs p;
    SavedFieldMappingsController c(p.prefs);
    await(c.init());
    // saveNew trims the name, connection and object, as the stored text compared below shows.
    const SavedFieldMapping saved = await(c.saveNew(QStringLiteral(" Sites "), QStringLiteral(" A "),
                                                    QStringLiteral(" Site__c "),
                                                    mappingOf({{"Zeta", "Name"}, {"Alpha", nullptr}}),
                                                    QStringLiteral("   "), true));
    QCOMPARE(*p.prefs.getString(kKey), storedSitesText(saved.id));
    const std::optional<SavedFieldMapping> back = SavedFieldMapping::fromJson(saved.toJson());
    QVERIFY(back);
    QCOMPARE(summary({*back}), summary({saved}));
  }

  void changesAreWrittenInPlace() {
    Prefs p;
    SavedFieldMappingsController c(p.prefs);
    await(c.init());
    QSignalSpy spy(&c, &SavedFieldMappingsController::changed);
    const SavedFieldMapping first =
        await(c.saveNew("First", "A", "X", mappingOf({{"h", "F"}}), QStringLiteral("F"), false));
    const SavedFieldMapping second = await(c.saveNew("Second", "B", "X", ColumnMapping(), std::nullopt, false));
    // Ids are numeric text that grows with each save, and the newest mapping is listed first.
    QVERIFY(second.id.toLongLong() > first.id.toLongLong());
    QCOMPARE(summary(c.mappings()).size(), 2);
    QCOMPARE(c.mappings().front().id, second.id);  // newest first

    // update replaces the record in its place in the list instead of moving it to the front.
    await(c.update(first.id, "Renamed", "A", "X", mappingOf({{"h", "G"}}), QStringLiteral("G"), true));
    QCOMPARE(c.mappings().back().id, first.id);  // in its place
    QCOMPARE(summary({c.mappings().back()}), QStringList{first.id + "|Renamed|A|X|h->G|G|true"});
    QCOMPARE(spy.count(), 3);

    const int writes = p.prefs.writes;
    // Updating an unknown id neither writes nor signals, but deleting an unknown id still writes
    // the list and emits changed.
    await(c.update("nope", "N", "A", "X", ColumnMapping(), std::nullopt, false));
    QCOMPARE(p.prefs.writes, writes);
    QCOMPARE(spy.count(), 3);
    await(c.deleteMapping("nope"));
    QCOMPARE(p.prefs.writes, writes + 1);
    QCOMPARE(spy.count(), 4);
    await(c.deleteMapping(second.id));
    QCOMPARE(summary(c.mappings()).size(), 1);
  }

  void aFailedWriteChangesNothing() {
    Prefs p;
    SavedFieldMappingsController c(p.prefs);
    await(c.init());
    const SavedFieldMapping kept = await(c.saveNew("Kept", "A", "X", ColumnMapping(), std::nullopt, false));
    QSignalSpy spy(&c, &SavedFieldMappingsController::changed);
    // From here on every preferences write fails with "disk full", which each call passes on as
    // its error, leaving the list and signals untouched.
    p.prefs.fail = true;
    QCOMPARE(failureOf(c.saveNew("New", "A", "X", ColumnMapping(), std::nullopt, false)), QStringLiteral("disk full"));
    QCOMPARE(failureOf(c.update(kept.id, "Other", "A", "X", ColumnMapping(), std::nullopt, true)),
             QStringLiteral("disk full"));
    QCOMPARE(failureOf(c.deleteMapping(kept.id)), QStringLiteral("disk full"));
    QCOMPARE(spy.count(), 0);
    QCOMPARE(summary(c.mappings()), QStringList{kept.id + "|Kept|A|X||null|false"});
  }
};

TAVREL_TEST_GUILESS_MAIN(SavedFieldMappingsTests)
#include "saved_field_mappings_tests.moc"
