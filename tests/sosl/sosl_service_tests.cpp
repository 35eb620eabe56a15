/*
 * Checks SalesforceSoslService::search against a fake org. It covers the shape of the GET request
 * sent, how each kind of reply becomes either a SoslSearchResult or a failure message, and
 * failures that come before or instead of a request. idsOf reads record ids from a result so the
 * tables can list the expected records.
 */
#include "core/errors.h"
#include "sosl/sosl_service.h"
#include "support/await.h"
#include "support/fake_org.h"
#include "support/fake_org_sosl.h"
#include "support/test_main.h"

#include <QTest>

using namespace tavrel;
using namespace tavrel::test;

namespace {

QStringList idsOf(const SoslSearchResult& result) {
  QStringList out;
  // A record without an Id shows as ?, so a missing id is visible in the comparison.
  for (const Json* record : result.records) out.append(qs(record->value("Id", std::string("?"))));
  return out;
}

}  // namespace

class SoslServiceTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void requestCarriesTheTextUntrimmedOnTheInstance() {
    FakeOrg org;
    FakeSoslOrg fake(org);
    HttpClient client;
    // The instance URL's own path and query are dropped.
    SalesforceTokens tokens = fake.tokens();
    // Only the scheme and host of the instance URL are used; the extra path and query must not
    // reach the request.
    tokens.instanceUrl = org.baseUrl() + QStringLiteral("/some/path?x=1");
    // Leading spaces, a trailing newline, reserved characters and a non-ASCII letter check that
    // the text is sent untrimmed and encoded intact.
    const QString sosl = QStringLiteral("  FIND {a+b & c #1 100% \u00e9} RETURNING Account(Id)\n");
    fake.setSearch(sosl, FakeResponse::json(FakeSoslOrg::searchRecords(Json::array())));

    test::await(SalesforceSoslService::search(QStringLiteral("60.0"), client, sosl, tokens));

    QCOMPARE(org.requests.size(), 1);
    const RecordedRequest& r = org.requests[0];
    QCOMPARE(r.method, QByteArray("GET"));
    QCOMPARE(r.path, fake.searchPath());
    // Spaces are sent as + and everything else percent-encoded as UTF-8, so é becomes %C3%A9 and
    // the newline %0A. The next line checks the query decodes back to the exact text.
    QCOMPARE(r.rawQuery, QByteArray("q=++FIND+%7Ba%2Bb+%26+c+%231+100%25+%C3%A9%7D+RETURNING+Account%28Id%29%0A"));
    QCOMPARE(r.queryValue(QStringLiteral("q")), sosl);
    QCOMPARE(r.header("Authorization"), "Bearer " + tokens.accessToken.toUtf8());
    QCOMPARE(r.header("Accept"), QByteArray("application/json"));
    // A GET carries no body and so no Content-Type.
    QVERIFY(r.header("Content-Type").isEmpty());
    QVERIFY(r.body.isEmpty());
  }

  void replies_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");  // empty: the search succeeds
    QTest::addColumn<QStringList>("ids");

    const QByteArray session = "[{\"message\":\"Session expired\",\"errorCode\":\"INVALID_SESSION_ID\"}]";
    const QByteArray blankMessage = " [{\"errorCode\":\"MALFORMED_SEARCH\",\"message\":\"  \"}] \n";
    const QStringList none;
    QTest::newRow("searchRecords empty") << 200 << QByteArray("{\"searchRecords\":[],\"metadata\":{}}") << "" << none;
    // A null searchRecords falls back to a records list.
    QTest::newRow("searchRecords null, records list")
        << 200 << QByteArray("{\"searchRecords\":null,\"records\":[{\"Id\":\"a\"}]}") << "" << QStringList{"a"};
    // In a bare list, only object entries become records; numbers, null, strings and nested lists
    // are skipped.
    QTest::newRow("list, non-objects dropped")
        << 200 << QByteArray("[{\"Id\":\"a\"},3,null,\"x\",[{\"Id\":\"n\"}],{\"Id\":\"b\"}]") << ""
        << QStringList{"a", "b"};
    // On a 200 reply, an object with message or errorCode and no record list is a failure. The
    // message is trimmed, and a missing one reads Unknown error.
    QTest::newRow("only message") << 200 << QByteArray("{\"message\":\" too broad \"}")
                                  << "Bad state: SOSL search failed: too broad" << none;
    QTest::newRow("only errorCode") << 200 << QByteArray("{\"errorCode\":\"X\"}")
                                    << "Bad state: SOSL search failed (X): Unknown error" << none;
    QTest::newRow("code and message") << 200 << QByteArray("{\"errorCode\":\"E\",\"message\":\"m\",\"records\":3}")
                                      << "Bad state: SOSL search failed (E): m" << none;
    // Any other object is reported with its keys, sorted and joined by commas; an empty object
    // lists none.
    QTest::newRow("empty object") << 200 << QByteArray("{}") << "Bad state: Unexpected SOSL response. Keys: " << none;
    // A blank message does not count as one, so the keys are listed instead.
    QTest::newRow("keys sorted") << 200 << QByteArray("{\"b\":1,\"a\":2,\"message\":\" \"}")
                                 << "Bad state: Unexpected SOSL response. Keys: a, b, message" << none;
    QTest::newRow("text") << 200 << QByteArray("\"x\"") << "Bad state: Unexpected SOSL response (string)." << none;
    QTest::newRow("number") << 200 << QByteArray("2.5") << "Bad state: Unexpected SOSL response (number)." << none;
    QTest::newRow("boolean") << 200 << QByteArray("true") << "Bad state: Unexpected SOSL response (boolean)." << none;
    // A 401 gives a fixed session message whatever the body holds.
    QTest::newRow("401 session, any message")
        << 401 << session << "Bad state: Your Salesforce session has expired or is invalid. Please log in again."
        << none;
    // Other error statuses show the status and the message from the error list.
    QTest::newRow("400 same list") << 400 << session << "Bad state: SOSL search failed (400): Session expired" << none;
    // When that message is blank, the trimmed body is shown instead.
    QTest::newRow("400 blank message keeps body")
        << 400 << blankMessage << "Bad state: SOSL search failed (400): " + QString::fromUtf8(blankMessage).trimmed()
        << none;
    QTest::newRow("500 empty") << 500 << QByteArray() << "Bad state: SOSL search failed (500)." << none;
    QTest::newRow("404 text") << 404 << QByteArray("  Not Found \n") << "Bad state: SOSL search failed (404): Not Found"
                              << none;
    // Redirects are not followed; a 302 is reported like any other error status.
    QTest::newRow("302 not followed") << 302 << QByteArray() << "Bad state: SOSL search failed (302)." << none;
    QTest::newRow("200 empty") << 200 << QByteArray(" \n") << "Bad state: SOSL search failed: empty response body."
                               << none;
    QTest::newRow("200 null") << 200 << QByteArray("null")
                              << "Bad state: SOSL search failed: invalid JSON response: null" << none;
    QTest::newRow("200 not JSON") << 200 << QByteArray(" <html>down</html> ")
                                  << "Bad state: SOSL search failed: invalid JSON response: <html>down</html>" << none;
    QTest::newRow("200 bytes that are no text") << 200 << QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xed\xc1")
                                                << "Bad state: SOSL search failed: invalid JSON response." << none;
    // 100000 opening brackets must be refused with a depth message.
    QTest::newRow("nested too deeply") << 200 << QByteArray(100000, '[')
                                       << "Bad state: Unexpected SOSL response: nested too deeply." << none;
    // A long body is cut to 1000 characters followed by an ellipsis in the message.
    QTest::newRow("200 not JSON, long body cut")
        << 200 << QByteArray(5000, 'x')
        << "Bad state: SOSL search failed: invalid JSON response: " + QString(1000, u'x') + u'\u2026' << none;
  }
  void replies() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    QFETCH(QStringList, ids);
    FakeOrg org;
    FakeSoslOrg fake(org);
    FakeResponse response = FakeResponse::text(body, status, "application/json");
    // The Location header gives the client a target, so the 302 row shows it is still not
    // followed.
    if (status == 302) response.headers.append({"Location", (org.baseUrl() + "/elsewhere").toUtf8()});
    fake.setSearchFallback(response);
    HttpClient client;
    const QString sosl = QStringLiteral("FIND {Acme}");
    if (error.isEmpty()) {
      const SoslSearchResult result = test::await(SalesforceSoslService::search("60.0", client, sosl, fake.tokens()));
      QCOMPARE(idsOf(result), ids);
      // The whole reply, not only its record list.
      QCOMPARE(*result.raw, parseJson(body));
    } else {
      QCOMPARE(failureOf(SalesforceSoslService::search("60.0", client, sosl, fake.tokens())), error);
    }
    // Each reply comes from exactly one request; nothing is retried.
    QCOMPARE(org.requests.size(), 1);
  }

  void platformFailuresPassThrough() {
    HttpClient client;
    const QString text =
        failureOf(SalesforceSoslService::search("60.0", client, "FIND {Acme}", FakeSoslOrg::refusedTokens()));
    // A failure from the request itself keeps its own message, without the Bad state prefix.
    QVERIFY2(!text.startsWith(QStringLiteral("Bad state")) && text.contains(QStringLiteral("refused")),
             qPrintable(text));
    // Nothing is sent without a version or on an instance that is no URL.
    QVERIFY(failureOf(SalesforceSoslService::search(" ", client, "FIND {Acme}", FakeSoslOrg::refusedTokens()))
                .startsWith(QStringLiteral("Bad state: ")));
    SalesforceTokens broken = FakeSoslOrg::refusedTokens();
    broken.instanceUrl = QStringLiteral("not a url");
    QCOMPARE(failureOf(SalesforceSoslService::search("60.0", client, "FIND {Acme}", broken)),
             QStringLiteral("Bad state: Invalid instance URL: not a url"));
  }
};

TAVREL_TEST_GUILESS_MAIN(SoslServiceTests)
#include "sosl_service_tests.moc"
