/*
 * Tests how SalesforceTokens converts to and from JSON and how TokenStore keeps one record per
 * connection in a secret store. tokensJson fixes the member order, the local-time text of
 * issuedAt, and the offsets written for the hour that repeats when clocks go back. tokenStore
 * writes, reads and clears records, and shows which stored texts read as none and which throw.
 * legacyMigration moves a record from the unsuffixed key to a per-connection key. The
 * MemorySecretStore's values map is inspected directly, and its failWrites flag makes every write
 * fail.
 */
#include "auth/salesforce_oauth.h"
#include "auth/token_store.h"
#include "core/json.h"
#include "support/await.h"
#include "support/memory_secret_store.h"
#include "support/test_main.h"

#include <QTest>
#include <QCoro/QCoroTask>

using namespace tavrel;
using namespace tavrel::test;

class TokenStoreTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void tokensJson() {
    SalesforceTokens t;
    t.accessToken = "00D!tok";
    t.instanceUrl = "https://acme.example.com";
    t.tokenType = "Bearer";
    t.idUrl = "https://login.example.com/id/00D/005";
    t.issuedAt = QDateTime(QDate(2024, 5, 1), QTime(9, 30, 0, 123), Qt::LocalTime);
    // An unset refreshToken is written as null. issuedAt is written as local time with
    // milliseconds and no offset.
    QCOMPARE(qs(dumpJson(t.toJson())),
             QStringLiteral(R"({"accessToken":"00D!tok","refreshToken":null,"instanceUrl":"https://acme.example.com",)"
                            R"("tokenType":"Bearer","idUrl":"https://login.example.com/id/00D/005",)"
                            R"("issuedAt":"2024-05-01T09:30:00.123"})"));
    const auto back = SalesforceTokens::fromJson(t.toJson());
    QCOMPARE(back.issuedAt, t.issuedAt);
    QCOMPARE(back.refreshToken, std::nullopt);
    QCOMPARE(back.idUrl, t.idUrl);

    // issuedAt never fails the read.
    for (const char* v : {R"("garbage")", "12", "null"}) {
      // A string that does not parse, a number and null each read back as no issuedAt.
      const QByteArray text = QByteArray(R"({"accessToken":"a","instanceUrl":"i","tokenType":"t","issuedAt":)") + v + "}";
      QCOMPARE(SalesforceTokens::fromJson(parseJson(text)).issuedAt, std::nullopt);
    }
    // A zone designator is honoured and read as local time.
    const auto utc = SalesforceTokens::fromJson(
        parseJson(R"({"accessToken":"a","instanceUrl":"i","tokenType":"t","issuedAt":"2024-01-01T12:00:00Z"})"));
    QCOMPARE(utc.issuedAt->toUTC(), QDateTime(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC));
    // Both instants of the hour that repeats when clocks go back carry their offset, so a write and a read keep
    // the instant and a second write the text; an ordinary time is written without one.
    const std::pair<QString, QString> repeatedHour[] = {
        {QStringLiteral("2024-11-03T05:30:00Z"), QStringLiteral("2024-11-03T01:30:00.000-04:00")},
        {QStringLiteral("2024-11-03T06:30:00Z"), QStringLiteral("2024-11-03T01:30:00.000-05:00")},
        {QStringLiteral("2024-11-03T04:30:00Z"), QStringLiteral("2024-11-03T00:30:00.000")},
        {QStringLiteral("2024-11-03T07:30:00Z"), QStringLiteral("2024-11-03T02:30:00.000")}};
    for (const auto& [utcText, expected] : repeatedHour) {
      SalesforceTokens repeated = t;
      // The expected texts hold only in a local zone that moves from -04:00 to -05:00 at 06:00 UTC
      // on 2024-11-03.
      repeated.issuedAt = QDateTime::fromString(utcText, Qt::ISODate).toLocalTime();
      const Json written = repeated.toJson();
      QCOMPARE(qs(written["issuedAt"].get<std::string>()), expected);
      const auto again = SalesforceTokens::fromJson(parseJson(QByteArray::fromStdString(dumpJson(written))));
      QCOMPARE(again.issuedAt->toMSecsSinceEpoch(), repeated.issuedAt->toMSecsSinceEpoch());
      // Writing the value that was read back produces the same issuedAt text again.
      QCOMPARE(again.toJson()["issuedAt"], written["issuedAt"]);
    }
    // A missing access token, an access token that is not text, and an idUrl that is not text each
    // throw type_error.
    for (const char* bad : {R"({"instanceUrl":"i","tokenType":"t"})", R"({"accessToken":1,"instanceUrl":"i","tokenType":"t"})",
                            R"({"accessToken":"a","instanceUrl":"i","tokenType":"t","idUrl":3})"})
      QVERIFY_THROWS_EXCEPTION(Json::type_error, SalesforceTokens::fromJson(parseJson(bad)));
  }

  void tokenStore() {
    MemorySecretStore secrets;
    TokenStore store(secrets);
    SalesforceTokens t;
    t.accessToken = "a";
    t.instanceUrl = "https://i";
    t.tokenType = "Bearer";
    t.issuedAt = QDateTime(QDate(2024, 3, 10), QTime(1, 30, 0, 5), Qt::LocalTime);
    // A connection with nothing stored reads as nullopt rather than failing.
    QCOMPARE(test::await(store.readTokensForConnection("1700")), std::nullopt);
    test::await(store.writeTokensForConnection("1700", t));
    QVERIFY(secrets.values.contains("salesforce.tokens.v1.1700"));
    // The stored text is exactly the compact dump of toJson().
    QCOMPARE(secrets.values.value("salesforce.tokens.v1.1700"), qs(dumpJson(t.toJson())));
    const auto back = test::await(store.readTokensForConnection("1700"));
    QVERIFY(back);
    QCOMPARE(back->accessToken, QString("a"));
    QCOMPARE(back->issuedAt, t.issuedAt);

    // An empty string and non-object JSON read as nullopt. Malformed JSON throws parse_error and
    // the bad record stays in place.
    secrets.values["salesforce.tokens.v1.e"] = "";
    secrets.values["salesforce.tokens.v1.arr"] = "[1]";
    secrets.values["salesforce.tokens.v1.bad"] = "{oops";
    QCOMPARE(test::await(store.readTokensForConnection("e")), std::nullopt);
    QCOMPARE(test::await(store.readTokensForConnection("arr")), std::nullopt);
    QVERIFY_THROWS_EXCEPTION(Json::parse_error, test::await(store.readTokensForConnection("bad")));
    QVERIFY(secrets.values.contains("salesforce.tokens.v1.bad"));
    test::await(store.clearForConnection("1700"));
    // Clearing a connection that was never stored does not throw.
    test::await(store.clearForConnection("never"));
    QVERIFY(!secrets.values.contains("salesforce.tokens.v1.1700"));
  }

  void legacyMigration() {
    MemorySecretStore secrets;
    TokenStore store(secrets);
    // With no legacy record, migration writes nothing.
    test::await(store.migrateLegacyTokensToConnection("9"));
    QVERIFY(secrets.values.isEmpty());
    // A legacy record that is not an object is left under its old key, and no per-connection key
    // is created.
    secrets.values["salesforce.tokens.v1"] = "[]";
    test::await(store.migrateLegacyTokensToConnection("9"));
    QCOMPARE(secrets.values.keys(), QStringList{"salesforce.tokens.v1"});
    const QString record = R"({"accessToken":"a","refreshToken":"r","instanceUrl":"i","tokenType":"t","idUrl":null,"issuedAt":null})";
    secrets.values["salesforce.tokens.v1"] = record;
    // A valid record is moved unchanged to the key for connection 9, and the legacy key is
    // removed.
    test::await(store.migrateLegacyTokensToConnection("9"));
    QCOMPARE(secrets.values.keys(), QStringList{"salesforce.tokens.v1.9"});
    QCOMPARE(secrets.values.value("salesforce.tokens.v1.9"), record);
    // A failed write keeps the legacy record.
    secrets.values = {{"salesforce.tokens.v1", record}};
    // With writes failing, migration throws, and the legacy record is not deleted.
    secrets.failWrites = true;
    QVERIFY_THROWS_EXCEPTION(std::exception, test::await(store.migrateLegacyTokensToConnection("9")));
    QVERIFY(secrets.values.contains("salesforce.tokens.v1"));
  }
};

TAVREL_TEST_GUILESS_MAIN(TokenStoreTests)
#include "token_store_tests.moc"
