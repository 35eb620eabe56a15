/*
 * Tests ConnectionsController against CountingPreferences and MemorySecretStore.
 * CountingPreferences counts writes and can be made to fail; MemorySecretStore counts removals and
 * can fail them. Fixture builds the settings, a controller whose id generator always returns one
 * fixed id, and a spy on changed. startWith seeds the stored list and active id, runs init, then
 * zeroes the spy and the write count so each test sees only its own effects. The cases cover
 * migration of legacy flat settings, a fresh default, unreadable lists, stale active ids, add,
 * delete, setActive, update, no-ops and failed writes.
 */
#include "auth/token_store.h"
#include "core/errors.h"
#include "platform/preferences_store.h"
#include "support/counting_preferences.h"
#include "state/app_settings.h"
#include "state/connections_controller.h"
#include "support/await.h"
#include "support/memory_secret_store.h"
#include "support/test_main.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tavrel;
using namespace tavrel::test;

namespace {

using tavrel::test::CountingPreferences;

// Preference keys are taken from the controller's own constants.
const QString kList = QString::fromLatin1(ConnectionsController::kConnectionsKey);
const QString kActive = QString::fromLatin1(ConnectionsController::kActiveIdKey);
const QString kBackup = QString::fromLatin1(ConnectionsController::kConnectionsBackupKey);

// A production connection with a fixed client id and version; only the id and name vary.
SalesforceConnection connectionNamed(const QString& id, const QString& name = QStringLiteral("N")) {
  return SalesforceConnection(id, name, QString(), SalesforceLoginHostType::production, QString(), "cid", "60.0");
}

struct Fixture {
  QTemporaryDir dir;
  CountingPreferences prefs{dir.filePath(QStringLiteral("preferences.json"))};
  MemorySecretStore secrets;
  TokenStore tokens{secrets};
  std::unique_ptr<AppSettings> settings;
  std::unique_ptr<ConnectionsController> controller;
  std::unique_ptr<QSignalSpy> spy;

  void start() {
    settings = AppSettings::load(prefs);
    controller = std::make_unique<ConnectionsController>(*settings, tokens, prefs,
                                                         [] { return QStringLiteral("1700000000000001"); });
    // The spy is created before init runs, so the notification from init itself is counted.
    spy = std::make_unique<QSignalSpy>(controller.get(), &ConnectionsController::changed);
  }
  void startWith(const QList<SalesforceConnection>& list, const std::optional<QString>& activeId) {
    prefs.setString(kList, SalesforceConnection::encodeList(list));
    if (activeId) prefs.setString(kActive, *activeId);
    start();
    await(controller->init());
    spy->clear();
    prefs.writes = 0;
  }
  QStringList ids() const {
    QStringList out;
    for (const auto& c : controller->connections()) out << c.id;
    return out;
  }
};

}  // namespace

class ConnectionsControllerTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void migratesTheLegacySettings() {
    Fixture f;
    // Legacy flat keys plus the token record under the unsuffixed key; loginHostType 1 is expected
    // to read as sandbox.
    f.prefs.setInt(QStringLiteral("loginHostType"), 1);
    f.prefs.setString(QStringLiteral("clientId"), QStringLiteral("legacy-client"));
    f.prefs.setString(QStringLiteral("apiVersion"), QStringLiteral("59.0"));
    f.secrets.values.insert(QStringLiteral("salesforce.tokens.v1"),
                            QStringLiteral("{\"accessToken\":\"a\",\"instanceUrl\":\"https://x\",\"tokenType\":\"Bearer\"}"));
    f.start();
    await(f.controller->init());
    // The whole migration produces a single notification.
    QCOMPARE(f.spy->count(), 1);
    QCOMPARE(f.ids(), QStringList{"1700000000000001"});
    const auto active = f.controller->active();
    QVERIFY(active);
    QCOMPARE(active->name, QStringLiteral("Default"));
    QCOMPARE(active->group, QString());
    QCOMPARE(int(active->loginHostType), int(SalesforceLoginHostType::sandbox));
    QCOMPARE(active->clientId, QStringLiteral("legacy-client"));
    QCOMPARE(active->apiVersion, QStringLiteral("59.0"));
    // Migration persists both the new one-entry list and its active id.
    QCOMPARE(f.prefs.getString(kActive), std::optional<QString>("1700000000000001"));
    QCOMPARE(SalesforceConnection::decodeList(*f.prefs.getString(kList)).size(), 1);
    // The legacy record now belongs to the new connection.
    QVERIFY(!f.secrets.values.contains(QStringLiteral("salesforce.tokens.v1")));
    QVERIFY(f.secrets.values.contains(QStringLiteral("salesforce.tokens.v1.1700000000000001")));
  }

  void newInstallationStartsWithDefault() {
    Fixture f;
    // With no stored list, init creates and stores a default connection from the settings defaults
    // and moves no secrets.
    f.start();
    await(f.controller->init());
    const auto active = f.controller->active();
    QVERIFY(active);
    QCOMPARE(int(active->loginHostType), int(SalesforceLoginHostType::production));
    QCOMPARE(active->clientId, QString());
    QCOMPARE(active->apiVersion, QStringLiteral("60.0"));
    QVERIFY(f.prefs.contains(kList));
    QVERIFY(f.prefs.contains(kActive));
    QVERIFY(f.secrets.values.isEmpty());
  }

  void emptyStoredListStaysEmpty() {
    Fixture f;
    f.prefs.setString(kList, QStringLiteral("[]"));
    // Reset so that only writes made by init are counted; an explicit empty list is kept as it is
    // and nothing is written back.
    f.prefs.writes = 0;
    f.start();
    await(f.controller->init());
    QCOMPARE(f.spy->count(), 1);
    QVERIFY(f.controller->connections().isEmpty());
    QVERIFY(!f.controller->active());
    QCOMPARE(f.prefs.writes, 0);
  }

  void unreadableListIsBackedUp_data() {
    QTest::addColumn<QString>("stored");
    // One bad entry makes the whole list unreadable, even with a valid entry beside it, as the
    // third row shows.
    QTest::newRow("not json") << QStringLiteral("[{\"id\":\"1\",\"name\":");
    QTest::newRow("id not text") << QStringLiteral("[{\"id\":1,\"name\":\"A\"}]");
    QTest::newRow("name missing") << QStringLiteral("[{\"id\":\"1\"},{\"id\":\"2\",\"name\":\"B\"}]");
  }
  void unreadableListIsBackedUp() {
    QFETCH(QString, stored);
    Fixture f;
    f.prefs.setString(kList, stored);
    f.prefs.setString(kActive, QStringLiteral("2"));
    f.start();
    bool failed = false;
    try {
      await(f.controller->init());
    } catch (const std::exception&) {
      failed = true;
    }
    QVERIFY(failed);
    QCOMPARE(f.spy->count(), 0);
    // A failed init leaves an empty list and sends no notification.
    QVERIFY(f.controller->connections().isEmpty());
    // The unreadable text is copied to the backup key before anything can overwrite the list.
    QCOMPARE(f.prefs.getString(kBackup), std::optional<QString>(stored));
    // A later save replaces the list, but the old text is still there.
    await(f.controller->add(connectionNamed(QStringLiteral("9"))));
    QCOMPARE(f.prefs.getString(kBackup), std::optional<QString>(stored));
    // Started without waiting, the failure is swallowed.
    Fixture g;
    g.prefs.setString(kList, stored);
    g.start();
    g.controller->startInit();
    QCOMPARE(g.spy->count(), 0);
  }

  // A save cut short between the list and the id leaves an id that names
  // no connection: it reads as none, and adding does not switch the active one.
  void staleActiveIdReadsAsNone() {
    Fixture f;
    f.startWith({connectionNamed("A"), connectionNamed("B")}, QStringLiteral("gone"));
    // activeId falls back to the first connection in the list, and init removed the stale key from
    // preferences.
    QCOMPARE(f.controller->activeId(), std::optional<QString>("A"));
    QVERIFY(!f.prefs.contains(kActive));
    const auto added = await(f.controller->add(connectionNamed("C")));
    QCOMPARE(added.id, QStringLiteral("C"));
    // New connections go to the front of the list.
    QCOMPARE(f.ids(), (QStringList{"C", "A", "B"}));
    QCOMPARE(f.controller->activeId(), std::optional<QString>("A"));
    // Adding writes the fallback id, so the key exists again.
    QCOMPARE(f.prefs.getString(kActive), std::optional<QString>("A"));
    QCOMPARE(f.spy->count(), 1);
  }

  void addToAnEmptyListMakesItActive() {
    Fixture f;
    f.startWith({}, std::nullopt);
    // With no active connection, the first one added becomes active and is persisted.
    await(f.controller->add(connectionNamed("A")));
    QCOMPARE(f.controller->activeId(), std::optional<QString>("A"));
    QCOMPARE(f.prefs.getString(kActive), std::optional<QString>("A"));
  }

  void deleteMovesTheActiveConnection() {
    Fixture f;
    f.startWith({connectionNamed("A"), connectionNamed("B")}, QStringLiteral("A"));
    f.secrets.values.insert(QStringLiteral("salesforce.tokens.v1.A"), QStringLiteral("{}"));
    // Deleting the active connection activates the next remaining one and removes the deleted
    // one's stored secret.
    await(f.controller->deleteConnection(QStringLiteral("A")));
    QCOMPARE(f.ids(), QStringList{"B"});
    QCOMPARE(f.prefs.getString(kActive), std::optional<QString>("B"));
    QVERIFY(!f.secrets.values.contains(QStringLiteral("salesforce.tokens.v1.A")));
    QCOMPARE(f.spy->count(), 1);

    // Deleting the last connection stores the list as [] and removes the active key.
    await(f.controller->deleteConnection(QStringLiteral("B")));
    QVERIFY(f.controller->connections().isEmpty());
    QVERIFY(!f.controller->active());
    QVERIFY(!f.prefs.contains(kActive));
    QCOMPARE(f.prefs.getString(kList), std::optional<QString>("[]"));
    QCOMPARE(f.spy->count(), 2);
  }

  void noOpsWriteAndEmitNothing() {
    Fixture f;
    f.startWith({connectionNamed("A"), connectionNamed("B")}, QStringLiteral("A"));
    // Setting the already-active id, and updating or deleting an id that does not exist, touch
    // neither preferences, secrets nor listeners.
    await(f.controller->setActive(QStringLiteral("A")));
    await(f.controller->update(connectionNamed("nobody")));
    await(f.controller->deleteConnection(QStringLiteral("nobody")));
    QCOMPARE(f.prefs.writes, 0);
    QCOMPARE(f.spy->count(), 0);
    QCOMPARE(f.secrets.removes, 0);
  }

  void setActiveAndUpdate() {
    Fixture f;
    f.startWith({connectionNamed("A"), connectionNamed("B")}, QStringLiteral("A"));
    await(f.controller->setActive(QStringLiteral("B")));
    QCOMPARE(f.controller->activeId(), std::optional<QString>("B"));
    QCOMPARE(f.prefs.writes, 1);  // the active id only
    // An unknown id is still written to preferences, but activeId falls back to the first
    // connection; the call still counts as a change and notifies.
    await(f.controller->setActive(QStringLiteral("unknown")));
    QCOMPARE(f.prefs.getString(kActive), std::optional<QString>("unknown"));
    QCOMPARE(f.controller->activeId(), std::optional<QString>("A"));
    QCOMPARE(f.spy->count(), 2);

    // Update replaces the entry in place and keeps its position, in memory and in the stored list.
    await(f.controller->update(connectionNamed("B", "Renamed")));
    QCOMPARE(f.ids(), (QStringList{"A", "B"}));
    QCOMPARE(f.controller->connections()[1].name, QStringLiteral("Renamed"));
    QCOMPARE(SalesforceConnection::decodeList(*f.prefs.getString(kList))[1].name, QStringLiteral("Renamed"));
    // A copy handed out earlier does not follow later changes.
    const auto copy = f.controller->connections();
    await(f.controller->add(connectionNamed("C")));
    QCOMPARE(copy.size(), 2);
  }

  void failedWriteKeepsTheChangeAndEmitsNothing() {
    Fixture f;
    f.startWith({connectionNamed("A")}, QStringLiteral("A"));
    // fail makes preference writes throw PlatformError. B is already in the in-memory list when
    // the write fails, so the change stays and no notification is sent.
    f.prefs.fail = true;
    QVERIFY_THROWS_EXCEPTION(PlatformError, await(f.controller->add(connectionNamed("B"))));
    QCOMPARE(f.ids(), (QStringList{"B", "A"}));
    QCOMPARE(f.spy->count(), 0);

    f.prefs.fail = false;
    // If removing the secret fails, A is still gone from the list and no notification is sent.
    f.secrets.failRemoves = true;
    QVERIFY_THROWS_EXCEPTION(PlatformError, await(f.controller->deleteConnection(QStringLiteral("A"))));
    QCOMPARE(f.ids(), QStringList{"B"});
    QCOMPARE(f.spy->count(), 0);
  }
};

TAVREL_TEST_MAIN(ConnectionsControllerTests)
#include "connections_controller_tests.moc"
