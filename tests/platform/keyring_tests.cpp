// Runs the real secret store against the session's Secret Service.
#include "platform/secret_store.h"
#include "support/await.h"
#include "support/test_main.h"

#include <QTest>
#include <QUuid>
#include <QCoro/QCoroTask>

using namespace tavrel;

class KeyringTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void writeReadDelete() {
    auto store = createSystemSecretStore();
    // A fresh random key per run keeps runs apart and away from real entries.
    const QString key = QStringLiteral("tavrel.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The first read shows a key that was never written reads as empty, not as an error.
    QCOMPARE(test::await(store->read(key)), std::nullopt);
    test::await(store->write(key, QStringLiteral("{\"accessToken\":\"é\"}")));
    QCOMPARE(test::await(store->read(key)), QStringLiteral("{\"accessToken\":\"é\"}"));
    // A second write replaces the value; the non-ASCII value before it checks that text survives
    // the round trip.
    test::await(store->write(key, QStringLiteral("second")));
    QCOMPARE(test::await(store->read(key)), QStringLiteral("second"));
    test::await(store->remove(key));
    QCOMPARE(test::await(store->read(key)), std::nullopt);
    // Deleting what is not there succeeds.
    test::await(store->remove(key));
  }
};

TAVREL_TEST_GUILESS_MAIN(KeyringTests)
#include "keyring_tests.moc"
