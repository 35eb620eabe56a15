/*
 * Checks how connection records, tokens, the token store and app settings are read from and
 * written to JSON. Connections go through fromJson, encodeList and decodeList, displayName and
 * loginBaseUrl. Tokens go through toJson and fromJson, with their issuedAt rules. The store's
 * async calls run through test::await, which spins the event loop until the task ends and rethrows
 * what it threw, so a failing read surfaces here as an exception. The store keeps its text in a
 * MemorySecretStore whose values map the tests read and edit directly.
 */
#include "auth/salesforce_oauth.h"
#include "auth/token_store.h"
#include "connection/salesforce_connection.h"
#include "platform/preferences_store.h"
#include "state/app_settings.h"
#include "support/await.h"
#include "support/memory_secret_store.h"
#include "support/test_main.h"

#include <QTemporaryDir>
#include <QTest>
#include <QCoro/QCoroTask>

using namespace tavrel;
using namespace tavrel::test;
using HostType = SalesforceLoginHostType;

// Without this declaration QTest::addColumn and QFETCH cannot carry the host type through the data
// rows.
Q_DECLARE_METATYPE(tavrel::SalesforceLoginHostType)

namespace {
// Fixes id "1", name "A", client id "cid" and API version "60.0", so each check varies only the
// host type, custom domain and group.
SalesforceConnection conn(HostType type, QString domain = {}, QString group = {}) {
  return SalesforceConnection("1", "A", std::move(group), type, std::move(domain), "cid", "60.0");
}
}  // namespace

class RecordsTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // As these rows show, only the integer 1 or the text "1" gives sandbox. Integers above 2 and the
  // text "2" give customDomain. Negatives, the real 1.0, true, non-numeric text, null and a
  // missing key all fall back to production instead of failing the read.
  void fromJsonHostType_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<HostType>("expected");
    QTest::newRow("missing") << QByteArray() << HostType::production;
    QTest::newRow("null") << QByteArray("null") << HostType::production;
    QTest::newRow("int 1") << QByteArray("1") << HostType::sandbox;
    QTest::newRow("int 7") << QByteArray("7") << HostType::customDomain;
    QTest::newRow("int 3") << QByteArray("3") << HostType::customDomain;
    QTest::newRow("int -2") << QByteArray("-2") << HostType::production;
    QTest::newRow("text 1") << QByteArray("\"1\"") << HostType::sandbox;
    QTest::newRow("text 2") << QByteArray("\"2\"") << HostType::customDomain;
    QTest::newRow("real 1.0") << QByteArray("1.0") << HostType::production;
    QTest::newRow("text abc") << QByteArray("\"abc\"") << HostType::production;
    QTest::newRow("true") << QByteArray("true") << HostType::production;
  }
  void fromJsonHostType() {
    QFETCH(QByteArray, value);
    QFETCH(HostType, expected);
    // A null value leaves the key out altogether, unlike the "null" row, which writes an explicit
    // JSON null.
    QByteArray text = R"({"id":"1","name":"A")";
    if (!value.isNull()) text += R"(,"loginHostType":)" + value;
    text += "}";
    QCOMPARE(int(SalesforceConnection::fromJson(parseJson(text)).loginHostType), int(expected));
  }

  // A null group and missing optional strings read as empty, and a missing apiVersion reads as
  // "60.0". A present key of the wrong type, or a missing or null name, throws Json::type_error
  // rather than taking a default.
  void fromJsonDefaultsAndFailures() {
    const auto c = SalesforceConnection::fromJson(parseJson(R"({"id":"1","name":"A","group":null})"));
    QCOMPARE(c.group, QString(""));
    QCOMPARE(c.customDomain, QString(""));
    QCOMPARE(c.clientId, QString(""));
    QCOMPARE(c.apiVersion, QString("60.0"));
    for (const char* bad : {R"({"id":"1"})", R"({"id":1,"name":"A"})", R"({"id":"1","name":null})",
                            R"({"id":"1","name":"A","group":5})", R"({"id":"1","name":"A","apiVersion":60})"})
      QVERIFY_THROWS_EXCEPTION(Json::type_error, SalesforceConnection::fromJson(parseJson(bad)));
  }

  // Only the sandbox text is compared exactly. It pins the key order, shows the host type written
  // as an integer and shows the group's surrounding spaces kept. Every host type must come back
  // field for field.
  void roundTripAndKeyOrder() {
    for (HostType type : {HostType::production, HostType::sandbox, HostType::customDomain}) {
      const SalesforceConnection c("17", "Name", " G ", type, "acme.my", "client", "59.0");
      const QString text = SalesforceConnection::encodeList({c});
      if (type == HostType::sandbox)
        QCOMPARE(text, QStringLiteral(R"([{"id":"17","name":"Name","group":" G ","loginHostType":1,)"
                                      R"("customDomain":"acme.my","clientId":"client","apiVersion":"59.0"}])"));
      const auto back = SalesforceConnection::decodeList(text);
      QCOMPARE(back.size(), 1);
      QCOMPARE(back[0].id, c.id);
      QCOMPARE(back[0].name, c.name);
      QCOMPARE(back[0].group, c.group);
      QCOMPARE(int(back[0].loginHostType), int(type));
      QCOMPARE(back[0].customDomain, c.customDomain);
      QCOMPARE(back[0].clientId, c.clientId);
      QCOMPARE(back[0].apiVersion, c.apiVersion);
    }
  }

  // A top level that is not an array decodes to an empty list. Elements that are not objects are
  // skipped. An object element that fails to read, such as one without a name, throws and fails
  // the whole list instead of being dropped.
  void decodeList() {
    QCOMPARE(SalesforceConnection::decodeList(R"({"id":"1","name":"A"})").size(), 0);
    QCOMPARE(SalesforceConnection::decodeList("5").size(), 0);
    QCOMPARE(SalesforceConnection::decodeList(R"([1,"x",{"id":"1","name":"A"}])").size(), 1);
    QVERIFY_THROWS_EXCEPTION(Json::parse_error, SalesforceConnection::decodeList("[{"));
    QVERIFY_THROWS_EXCEPTION(Json::type_error,
                             SalesforceConnection::decodeList(R"([{"id":"1","name":"A"},{"id":"2"}])"));
  }

  void displayNameAndLoginBaseUrl() {
    QCOMPARE(conn(HostType::production, {}, "  Team A  ").displayName(), QString("A (Team A)"));
    QCOMPARE(conn(HostType::production, {}, "   ").displayName(), QString("A"));
    QCOMPARE(conn(HostType::production).loginBaseUrl(), QString("https://login.salesforce.com"));
    QCOMPARE(conn(HostType::sandbox).loginBaseUrl(), QString("https://test.salesforce.com"));
    QCOMPARE(conn(HostType::customDomain, "   ").loginBaseUrl(), QString("https://login.salesforce.com"));
    QCOMPARE(conn(HostType::customDomain, " acme.my.site.com ").loginBaseUrl(), QString("https://acme.my.site.com"));
    QCOMPARE(conn(HostType::customDomain, "HTTPS://Acme").loginBaseUrl(), QString("https://HTTPS://Acme"));
    QCOMPARE(conn(HostType::customDomain, "http://127.0.0.1:8080/").loginBaseUrl(), QString("http://127.0.0.1:8080/"));
    QCOMPARE(conn(HostType::sandbox, "acme").loginBaseUrl(), QString("https://test.salesforce.com"));
    QCOMPARE(toString(HostType::customDomain), QString("SalesforceLoginHostType.customDomain"));
  }

  // Every key is written even when empty, so refreshToken appears as null. issuedAt is written as
  // local ISO text with milliseconds and no zone when the local time is unambiguous.
  void tokensJson() {
    SalesforceTokens t;
    t.accessToken = "00D!tok";
    t.instanceUrl = "https://acme.example.com";
    t.tokenType = "Bearer";
    t.idUrl = "https://login.example.com/id/00D/005";
    t.issuedAt = QDateTime(QDate(2024, 5, 1), QTime(9, 30, 0, 123), Qt::LocalTime);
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
      // Converting to local time gives the same kind of value the app stores, so the offset rule
      // below is exercised on it.
      repeated.issuedAt = QDateTime::fromString(utcText, Qt::ISODate).toLocalTime();
      const Json written = repeated.toJson();
      QCOMPARE(qs(written["issuedAt"].get<std::string>()), expected);
      const auto again = SalesforceTokens::fromJson(parseJson(QByteArray::fromStdString(dumpJson(written))));
      QCOMPARE(again.issuedAt->toMSecsSinceEpoch(), repeated.issuedAt->toMSecsSinceEpoch());
      // The second write must match the first, so a value read back from offset text keeps enough
      // to write the same offset again.
      QCOMPARE(again.toJson()["issuedAt"], written["issuedAt"]);
    }
    // Unlike issuedAt, a missing accessToken or a wrongly typed accessToken or idUrl fails the
    // whole read.
    for (const char* bad : {R"({"instanceUrl":"i","tokenType":"t"})", R"({"accessToken":1,"instanceUrl":"i","tokenType":"t"})",
                            R"({"accessToken":"a","instanceUrl":"i","tokenType":"t","idUrl":3})"})
      QVERIFY_THROWS_EXCEPTION(Json::type_error, SalesforceTokens::fromJson(parseJson(bad)));
  }

  // Each connection's tokens sit under "salesforce.tokens.v1." plus its id, stored as exactly the
  // compact toJson text.
  void tokenStore() {
    MemorySecretStore secrets;
    TokenStore store(secrets);
    SalesforceTokens t;
    t.accessToken = "a";
    t.instanceUrl = "https://i";
    t.tokenType = "Bearer";
    // Five milliseconds checks that the stored text keeps sub-second precision through a write and
    // read.
    t.issuedAt = QDateTime(QDate(2024, 3, 10), QTime(1, 30, 0, 5), Qt::LocalTime);
    QCOMPARE(test::await(store.readTokensForConnection("1700")), std::nullopt);
    test::await(store.writeTokensForConnection("1700", t));
    QVERIFY(secrets.values.contains("salesforce.tokens.v1.1700"));
    QCOMPARE(secrets.values.value("salesforce.tokens.v1.1700"), qs(dumpJson(t.toJson())));
    const auto back = test::await(store.readTokensForConnection("1700"));
    QVERIFY(back);
    QCOMPARE(back->accessToken, QString("a"));
    QCOMPARE(back->issuedAt, t.issuedAt);

    // An empty value and JSON that is not an object read as no tokens. Malformed JSON throws
    // Json::parse_error and leaves the stored value in place. Clearing an id that was never
    // written succeeds.
    secrets.values["salesforce.tokens.v1.e"] = "";
    secrets.values["salesforce.tokens.v1.arr"] = "[1]";
    secrets.values["salesforce.tokens.v1.bad"] = "{oops";
    QCOMPARE(test::await(store.readTokensForConnection("e")), std::nullopt);
    QCOMPARE(test::await(store.readTokensForConnection("arr")), std::nullopt);
    QVERIFY_THROWS_EXCEPTION(Json::parse_error, test::await(store.readTokensForConnection("bad")));
    QVERIFY(secrets.values.contains("salesforce.tokens.v1.bad"));
    test::await(store.clearForConnection("1700"));
    test::await(store.clearForConnection("never"));
    QVERIFY(!secrets.values.contains("salesforce.tokens.v1.1700"));
  }

  // With no legacy key, nothing is written. A legacy value that is not an object is left where it
  // is. An object is moved verbatim to the connection's key, and the legacy key is removed.
  void legacyMigration() {
    MemorySecretStore secrets;
    TokenStore store(secrets);
    test::await(store.migrateLegacyTokensToConnection("9"));
    QVERIFY(secrets.values.isEmpty());
    secrets.values["salesforce.tokens.v1"] = "[]";
    test::await(store.migrateLegacyTokensToConnection("9"));
    QCOMPARE(secrets.values.keys(), QStringList{"salesforce.tokens.v1"});
    const QString record = R"({"accessToken":"a","refreshToken":"r","instanceUrl":"i","tokenType":"t","idUrl":null,"issuedAt":null})";
    secrets.values["salesforce.tokens.v1"] = record;
    test::await(store.migrateLegacyTokensToConnection("9"));
    QCOMPARE(secrets.values.keys(), QStringList{"salesforce.tokens.v1.9"});
    QCOMPARE(secrets.values.value("salesforce.tokens.v1.9"), record);
    // A failed write keeps the legacy record.
    secrets.values = {{"salesforce.tokens.v1", record}};
    // With writes failing, the move must throw before the legacy key is deleted.
    secrets.failWrites = true;
    QVERIFY_THROWS_EXCEPTION(std::exception, test::await(store.migrateLegacyTokensToConnection("9")));
    QVERIFY(secrets.values.contains("salesforce.tokens.v1"));
  }

  // A fresh file in a temporary directory gives the defaults. A stored host type is clamped as in
  // connection records: 5 reads as customDomain and -3 as production.
  void appSettings() {
    QTemporaryDir dir;
    PreferencesStore prefs(dir.filePath("preferences.json"));
    auto fresh = AppSettings::load(prefs);
    QCOMPARE(int(fresh->loginHostType), int(HostType::production));
    QCOMPARE(fresh->customDomain, QString(""));
    QCOMPARE(fresh->clientId, QString(""));
    QCOMPARE(fresh->apiVersion, QString("60.0"));
    prefs.setInt("loginHostType", 5);
    prefs.setString("customDomain", "acme");
    prefs.setString("apiVersion", "58.0");
    auto high = AppSettings::load(prefs);
    QCOMPARE(int(high->loginHostType), int(HostType::customDomain));
    QCOMPARE(high->customDomain, QString("acme"));
    QCOMPARE(high->apiVersion, QString("58.0"));
    prefs.setInt("loginHostType", -3);
    QCOMPARE(int(AppSettings::load(prefs)->loginHostType), int(HostType::production));
  }
};

TAVREL_TEST_GUILESS_MAIN(RecordsTests)
#include "records_tests.moc"
