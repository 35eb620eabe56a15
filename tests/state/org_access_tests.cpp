/*
 * Tests fetchSObjects and requireTokens against FakeBulkOrg, which serves the object-list route on
 * the fake org and logs each request. Each ObjectListFixture loads connection A and stores tokens
 * that the route accepts. objectsAnswer replaces the route's reply, so one data-driven test checks
 * how names are filtered and sorted. The same test checks how malformed bodies, error bodies and
 * an expired session become error texts. The other tests check the request's path and headers,
 * lookup by id, and the sign-in started when no tokens are stored.
 */
#include "core/errors.h"
#include "net/rest_error.h"
#include "state/org_access.h"
#include "state/auth_fixture.h"
#include "support/fake_org_bulk.h"
#include "support/test_main.h"

#include <QTest>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// A connection "A" whose stored tokens the object-list route accepts.
struct ObjectListFixture : AuthFixture {
  FakeBulkOrg bulk{org};
  ObjectListFixture() {
    load({connection(QStringLiteral("A"), QStringLiteral("Alpha"))}, QStringLiteral("A"));
    store(QStringLiteral("A"), bulk.tokens());
  }
  QCoro::Task<QStringList> fetch(QString id = QStringLiteral("A")) {
    return fetchSObjects(auth, std::move(id), connections, client, tokenStore, ObjectListTexts::listSObjects());
  }
};

// Serialises a JSON value into a response body.
QByteArray body(const Json& value) { return QByteArray::fromStdString(dumpJson(value)); }

// Wraps the entries in the fake's object-list envelope.
Json entries(std::initializer_list<Json> list) {
  Json array = Json::array();
  for (const Json& entry : list) array.push_back(entry);
  return FakeBulkOrg::objectList(std::move(array));
}

}  // namespace

class OrgAccessTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void objectListAnswers_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    // Names joined by "," or, for a failure, its text.
    QTest::addColumn<QString>("expected");

    using E = FakeBulkOrg;
    // queryable false drops an entry, while an absent or null value keeps it. Names sort by UTF-16
    // code unit, so uppercase comes before lowercase: Account, Beta, Zeta, apple.
    QTest::newRow("queryable false dropped, absent and null kept, code-unit order")
        << 200
        << body(entries({E::objectEntry("apple"), E::objectEntry("Zeta", std::nullopt),
                         E::objectEntry("AccountHistory", false), E::objectEntry("Account"),
                         {{"name", "Beta"}, {"queryable", nullptr}}}))
        << "Account,Beta,Zeta,apple";
    QTest::newRow("every entry unqueryable") << 200
                                              << body(entries({E::objectEntry("A", false), E::objectEntry("B", false)}))
                                              << "";
    // Entries without a name, with a null or empty name, or that are not objects are skipped; a
    // name of the wrong type is an error, as the rows below show.
    QTest::newRow("entries without a usable name and non-objects skipped")
        << 200
        << body(entries({{{"queryable", true}}, {{"name", nullptr}}, {{"name", ""}}, "Account", 5, E::objectEntry("Lead")}))
        << "Lead";
    // No list is no answer, not an org without objects.
    QTest::newRow("sobjects not a list") << 200 << body({{"sobjects", {{"name", "Account"}}}})
                                         << "Bad state: Unexpected sObjects response.";
    QTest::newRow("sobjects missing") << 200 << body({{"encoding", "UTF-8"}})
                                      << "Bad state: Unexpected sObjects response.";
    // 1e400 is beyond double range; the failed parse reads as an unexpected response.
    QTest::newRow("number out of range") << 200 << QByteArray(R"({"maxBatchSize":1e400,"sobjects":[]})")
                                         << "Bad state: Unexpected sObjects response.";
    // A name or queryable of the wrong type throws a JSON type error whose text passes through
    // unchanged.
    QTest::newRow("name not text")
        << 200 << body(entries({E::objectEntry("Account"), {{"name", 5}, {"queryable", true}}}))
        << "[json.exception.type_error.302] sObjects entry \"name\" is not text";
    QTest::newRow("queryable not a boolean")
        << 200 << body(entries({{{"name", "Account"}, {"queryable", "true"}}}))
        << "[json.exception.type_error.302] sObjects entry \"queryable\" is not a boolean";
    QTest::newRow("a list body") << 200 << QByteArray("[]") << "Bad state: Unexpected sObjects response.";
    QTest::newRow("not JSON") << 200 << QByteArray("<html>Down</html>") << "Bad state: Unexpected sObjects response.";
    // The message from an error array is appended after the status; an empty body gives the status
    // alone.
    QTest::newRow("error line")
        << 500 << body(Json::array({{{"errorCode", "UNKNOWN_EXCEPTION"}, {"message", "It broke"}}}))
        << "Bad state: List sObjects failed (500): It broke";
    QTest::newRow("empty error body") << 503 << QByteArray() << "Bad state: List sObjects failed (503).";
    // A 401 carrying the fake's invalid-session body gives the shared session-expired text.
    QTest::newRow("expired session")
        << 401 << FakeBulkOrg::invalidSession().body
        << "Bad state: " + QString::fromLatin1(kSessionExpiredText);
  }

  void objectListAnswers() {
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(QString, expected);
    ObjectListFixture f;
    // This answer replaces the route's default list for this row.
    f.bulk.objectsAnswer = FakeResponse::text(answer, status, "application/json");
    QString got;
    try {
      // Names are joined with commas, so an empty list compares equal to the empty string.
      got = await(f.fetch()).join(u',');
    } catch (...) {
      got = currentErrorText();
    }
    QCOMPARE(got, expected);
  }

  void objectListRequest() {
    ObjectListFixture f;
    // The connection's version is trimmed on its way into the path.
    const SalesforceConnection spaced(QStringLiteral("S"), QStringLiteral("Spaced"), QString(),
                                      SalesforceLoginHostType::customDomain, f.org.baseUrl(), f.oauth.clientId,
                                      QStringLiteral(" 60.0 "));
    await(f.connections.add(spaced));
    f.store(QStringLiteral("S"), f.bulk.tokens());
    // With no override, the route answers Account and Contact.
    QCOMPARE(await(f.fetch(QStringLiteral("S"))), (QStringList{"Account", "Contact"}));
    QCOMPARE(f.bulk.log.size(), 1);
    const RecordedRequest& r = f.bulk.log[0].request;
    QCOMPARE(r.method, QByteArray("GET"));
    QCOMPARE(r.rawPath, QByteArray("/services/data/v60.0/sobjects"));
    QCOMPARE(r.header("Authorization"), "Bearer " + f.bulk.accessToken.toUtf8());
    QCOMPARE(r.header("Accept"), QByteArray("application/json"));

    // An unknown connection is refused before the store or the org is asked.
    const int reads = f.secrets.reads;
    QCOMPARE(failureOf(f.fetch(QStringLiteral("gone"))), QStringLiteral("Bad state: Connection not found."));
    QCOMPARE(f.secrets.reads, reads);
    QCOMPARE(f.bulk.log.size(), 1);
  }

  void connectionById() {
    ObjectListFixture f;
    // Lookup by id is exact and case-sensitive; a missing or absent id yields nothing.
    QCOMPARE(tavrel::connectionById(f.connections, QStringLiteral("A"))->name, QStringLiteral("Alpha"));
    QVERIFY(!tavrel::connectionById(f.connections, QStringLiteral("a")));
    QVERIFY(!tavrel::connectionById(f.connections, std::nullopt));
  }

  void storedTokensNeedNoSignIn() {
    ObjectListFixture f;
    // Stored tokens are returned without opening the browser.
    const SalesforceTokens tokens = await(requireTokens(f.auth, QStringLiteral("A"), f.tokenStore, kLoginRequired));
    QCOMPARE(tokens.accessToken, f.bulk.accessToken);
    QVERIFY(f.browser.opened.isEmpty());
  }

  void missingTokensStartTheSignIn() {
    ObjectListFixture f;
    await(f.tokenStore.clearForConnection(QStringLiteral("A")));
    // After the record is cleared, the fake sign-in stores FakeOAuth's token, so the route is set
    // to accept that token.
    f.bulk.accessToken = QString::fromLatin1(FakeOAuth::kAccessToken);
    QCOMPARE(await(f.fetch()), (QStringList{"Account", "Contact"}));
    QCOMPARE(f.browser.opened.size(), 1);
    QCOMPARE(f.bulk.log.size(), 1);
  }

  void signInThatStoresNothing() {
    ObjectListFixture f;
    await(f.tokenStore.clearForConnection(QStringLiteral("A")));
    // dropWrites discards the sign-in's write, so no tokens can be read back; the caller gets the
    // login-required text and the org is never asked.
    f.secrets.dropWrites = true;
    QCOMPARE(failureOf(f.fetch()), QStringLiteral("Bad state: Login required to continue."));
    QCOMPARE(f.browser.opened.size(), 1);
    QVERIFY(f.bulk.log.isEmpty());
  }

  void failedSignInPassesThrough() {
    ObjectListFixture f;
    await(f.tokenStore.clearForConnection(QStringLiteral("A")));
    // The browser failure's text comes through unchanged instead of being replaced by the
    // login-required text.
    f.browser.refuse = true;
    QCOMPARE(failureOf(requireTokens(f.auth, QStringLiteral("A"), f.tokenStore, kLoginRequired)),
             QStringLiteral("Bad state: Unable to open system browser for login."));
  }
};

TAVREL_TEST_GUILESS_MAIN(OrgAccessTests)
#include "org_access_tests.moc"
