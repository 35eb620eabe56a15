/*
 * Checks how SalesforceConnection reads its fields from JSON, writes and reads lists of
 * connections, and derives a display name and a login base URL. Data-driven rows feed the integer,
 * text and other JSON forms of loginHostType through fromJson. The list tests encode one
 * connection and decode it back, and also feed decodeList malformed input. The small conn helper
 * fixes every field except host type, custom domain and group, so each assertion varies only what
 * it checks.
 */
#include "connection/salesforce_connection.h"
#include "core/json.h"
#include "support/test_main.h"

#include <QTest>

using namespace tavrel;
using HostType = SalesforceLoginHostType;

// QTest::addColumn<HostType> needs the enum registered as a metatype to store it in a data row.
Q_DECLARE_METATYPE(tavrel::SalesforceLoginHostType)

namespace {
// Builds a connection with id "1", name "A", clientId "cid" and apiVersion "60.0"; only the host
// type, custom domain and group come from the caller.
SalesforceConnection conn(HostType type, QString domain = {}, QString group = {}) {
  return SalesforceConnection("1", "A", std::move(group), type, std::move(domain), "cid", "60.0");
}
}  // namespace

class SalesforceConnectionTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The rows pin the mapping. An integer, or text holding an integer, gives sandbox for 1 and
  // customDomain for 2, 3 or 7. Anything else gives production: a missing key, null, -2, a real
  // such as 1.0, non-numeric text, or a boolean.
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
    // A null value (the "missing" row) leaves the key out entirely, which differs from the "null"
    // row, where the key is written with a JSON null.
    QByteArray text = R"({"id":"1","name":"A")";
    if (!value.isNull()) text += R"(,"loginHostType":)" + value;
    text += "}";
    QCOMPARE(int(SalesforceConnection::fromJson(parseJson(text)).loginHostType), int(expected));
  }

  // Missing text fields and a null group read as empty strings, and a missing apiVersion reads as
  // "60.0". A required field that is missing, null or of the wrong JSON type throws
  // Json::type_error instead of being defaulted.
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

  // Only the sandbox case checks the exact text. It shows the key order, loginHostType written as
  // the integer 1, and the group's surrounding spaces kept as stored.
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

  // A top-level value that is not an array decodes to an empty list, and non-object elements are
  // skipped (three elements give one connection). Unparsable text throws parse_error. One bad
  // object throws type_error for the whole list instead of dropping that entry.
  void decodeList() {
    QCOMPARE(SalesforceConnection::decodeList(R"({"id":"1","name":"A"})").size(), 0);
    QCOMPARE(SalesforceConnection::decodeList("5").size(), 0);
    QCOMPARE(SalesforceConnection::decodeList(R"([1,"x",{"id":"1","name":"A"}])").size(), 1);
    QVERIFY_THROWS_EXCEPTION(Json::parse_error, SalesforceConnection::decodeList("[{"));
    QVERIFY_THROWS_EXCEPTION(Json::type_error,
                             SalesforceConnection::decodeList(R"([{"id":"1","name":"A"},{"id":"2"}])"));
  }

  void displayNameAndLoginBaseUrl() {
    // The group is trimmed and shown in parentheses after the name; a blank group leaves just the
    // name.
    QCOMPARE(conn(HostType::production, {}, "  Team A  ").displayName(), QString("A (Team A)"));
    QCOMPARE(conn(HostType::production, {}, "   ").displayName(), QString("A"));
    QCOMPARE(conn(HostType::production).loginBaseUrl(), QString("https://login.salesforce.com"));
    QCOMPARE(conn(HostType::sandbox).loginBaseUrl(), QString("https://test.salesforce.com"));
    // A custom domain is trimmed first; if nothing is left, the production login host is used.
    QCOMPARE(conn(HostType::customDomain, "   ").loginBaseUrl(), QString("https://login.salesforce.com"));
    QCOMPARE(conn(HostType::customDomain, " acme.my.site.com ").loginBaseUrl(), QString("https://acme.my.site.com"));
    QCOMPARE(conn(HostType::customDomain, "HTTPS://Acme").loginBaseUrl(), QString("https://HTTPS://Acme"));
    QCOMPARE(conn(HostType::customDomain, "http://127.0.0.1:8080/").loginBaseUrl(), QString("http://127.0.0.1:8080/"));
    // A custom domain has no effect unless the host type is customDomain.
    QCOMPARE(conn(HostType::sandbox, "acme").loginBaseUrl(), QString("https://test.salesforce.com"));
    QCOMPARE(toString(HostType::customDomain), QString("SalesforceLoginHostType.customDomain"));
  }
};

TAVREL_TEST_GUILESS_MAIN(SalesforceConnectionTests)
#include "salesforce_connection_tests.moc"
