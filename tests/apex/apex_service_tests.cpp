/*
 * Tests SalesforceApexService::executeAnonymous without a controller: how the request is built,
 * that a run is not sent twice when a kept connection drops, and how each status and body becomes
 * a result or an error. The request is a GET on the tooling path carrying the text URL-encoded in
 * anonymousBody, with a bearer token and no body. A 200 object comes back whole as raw JSON, with
 * type checks on a few known fields. Unusable bodies and HTTP error statuses become "Bad state"
 * messages, while a refused connection passes through unwrapped.
 */
#include "apex/apex_service.h"
#include "core/errors.h"
#include "net/http_test_servers.h"
#include "support/await.h"
#include "support/fake_org.h"
#include "support/fake_org_sosl.h"
#include "support/test_main.h"

#include <QTest>

using namespace tavrel;
using namespace tavrel::test;

class ApexServiceTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void requestCarriesTheTextOnTheToolingPath() {
    FakeOrg org;
    FakeSoslOrg fake(org);
    HttpClient client;
    // The text mixes characters that are special in a query string (&, #, %, +), a line break and
    // a non-ASCII letter, so the encoding check covers each kind.
    const QString apex = QStringLiteral("Integer n = 1 + 2;\n// & # 100% \u00e9\nSystem.debug(n);");
    test::await(SalesforceApexService::executeAnonymous(apex, QStringLiteral("60.0"), client, fake.tokens()));

    QCOMPARE(org.requests.size(), 1);
    const RecordedRequest& r = org.requests[0];
    QCOMPARE(r.method, QByteArray("GET"));
    QCOMPARE(r.path, QStringLiteral("/services/data/v60.0/tooling/executeAnonymous"));
    // Spaces become "+", and reserved characters, parentheses, the line break and the UTF-8 bytes
    // of the accented letter are percent-encoded; decoding gives back the exact text.
    QCOMPARE(r.rawQuery, QByteArray("anonymousBody=Integer+n+%3D+1+%2B+2%3B%0A%2F%2F+%26+%23+100%25+%C3%A9%0A"
                                    "System.debug%28n%29%3B"));
    QCOMPARE(r.queryValue(QStringLiteral("anonymousBody")), apex);
    QCOMPARE(r.header("Authorization"), "Bearer " + fake.tokens().accessToken.toUtf8());
    QCOMPARE(r.header("Accept"), QByteArray("application/json"));
    // A GET here carries neither a body nor a Content-Type.
    QVERIFY(r.header("Content-Type").isEmpty());
    QVERIFY(r.body.isEmpty());
  }

  // It runs the user's code: when a kept connection ends after the server
  // read the request and before any answer, the run is not sent again.
  void aRunGoesOnceWhenTheConnectionEndsUnanswered() {
    // Three scripted replies in turn: the warm-up GET below takes the first, and the empty second
    // one ends the connection without an answer; the third is there for a resend.
    WireServer server({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}", QByteArray(),
                       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}"});
    HttpClient client;
    test::await(client.get(server.url()));
    SalesforceTokens tokens;
    tokens.accessToken = QStringLiteral("tok");
    tokens.instanceUrl = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    // The run reuses the warm-up's kept connection, meets the empty reply and fails instead of
    // trying again.
    QCOMPARE(failureOf(SalesforceApexService::executeAnonymous(QStringLiteral("delete [SELECT Id FROM Account];"),
                                                                QStringLiteral("60.0"), client, tokens)),
             QStringLiteral("Apex execution failed: the connection closed before the whole answer arrived."));
    // Two request lines, the warm-up and one run; a resend would have made three.
    QCOMPARE(server.requestLines.size(), 2);
  }

  void replies_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");  // empty: the call succeeds with the whole object

    // Its only message is a single space, wrapped in outer whitespace, to show that a blank
    // message falls back to the trimmed body.
    const QByteArray blankMessage = " [{\"errorCode\":\"UNKNOWN\",\"message\":\" \"}]\n";
    QTest::newRow("success") << 200 << QByteArray(dumpJson(FakeSoslOrg::apexSuccess()).c_str()) << "";
    QTest::newRow("compile problem is an answer")
        << 200 << QByteArray(dumpJson(FakeSoslOrg::apexCompileProblem(1, 9, "Unexpected token '<EOF>'.")).c_str())
        << "";
    // Fractional numbers, nulls and unknown keys are accepted; only the wrong JSON type on
    // success, compiled, line or column is rejected.
    QTest::newRow("fractions, nulls and extra keys")
        << 200 << QByteArray("{\"line\":3.7,\"column\":null,\"success\":null,\"extra\":[1]}") << "";
    QTest::newRow("success as text") << 200 << QByteArray("{\"success\":\"true\"}")
                                     << "[json.exception.type_error.302] execute anonymous answer \"success\" is not a "
                                        "boolean but string";
    QTest::newRow("compiled as number") << 200 << QByteArray("{\"compiled\":1}")
                                        << "[json.exception.type_error.302] execute anonymous answer \"compiled\" is "
                                           "not a boolean but number";
    QTest::newRow("line as text") << 200 << QByteArray("{\"line\":\"3\"}")
                                  << "[json.exception.type_error.302] execute anonymous answer \"line\" is not a "
                                     "number but string";
    QTest::newRow("column as boolean") << 200 << QByteArray("{\"column\":true}")
                                       << "[json.exception.type_error.302] execute anonymous answer \"column\" is not "
                                          "a number but boolean";
    // Any 200 body that is not a JSON object, including one that does not parse, gets the same
    // message.
    QTest::newRow("empty list") << 200 << QByteArray("[]") << "Bad state: Unexpected execute anonymous response.";
    QTest::newRow("null") << 200 << QByteArray("null") << "Bad state: Unexpected execute anonymous response.";
    QTest::newRow("not JSON") << 200 << QByteArray("<html>") << "Bad state: Unexpected execute anonymous response.";
    // A key followed by 100000 opening brackets still yields the same message as other unusable
    // bodies.
    QTest::newRow("nested too deeply") << 200 << QByteArray(100000, '[').prepend("{\"a\":")
                                       << "Bad state: Unexpected execute anonymous response.";
    // On 401 only the INVALID_SESSION_ID code gets the session message; another code falls back to
    // the server's message.
    QTest::newRow("401 session")
        << 401 << QByteArray("[{\"message\":\"whatever\",\"errorCode\":\"INVALID_SESSION_ID\"}]")
        << "Bad state: Your Salesforce session has expired or is invalid. Please log in again.";
    QTest::newRow("401 other code") << 401 << QByteArray("[{\"message\":\"No access\",\"errorCode\":\"API_DISABLED\"}]")
                                    << "Bad state: Apex execution failed (401): No access";
    // The message is not trimmed, so both spaces around "bad" stay.
    QTest::newRow("message kept as it came")
        << 400 << QByteArray("[{\"message\":\" bad \",\"errorCode\":\"X\"}]")
        << "Bad state: Apex execution failed (400):  bad ";
    QTest::newRow("400 blank message keeps body")
        << 400 << blankMessage << "Bad state: Apex execution failed (400): " + QString::fromUtf8(blankMessage).trimmed();
    // An empty or whitespace-only error body gives only the status code.
    QTest::newRow("500 empty") << 500 << QByteArray() << "Bad state: Apex execution failed (500).";
    QTest::newRow("500 blank") << 500 << QByteArray(" \r\n ") << "Bad state: Apex execution failed (500).";
  }
  void replies() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    FakeOrg org;
    FakeSoslOrg fake(org);
    fake.setExecuteAnonymousFallback(FakeResponse::text(body, status, "application/json"));
    HttpClient client;
    const QString apex = QStringLiteral("System.debug(1);");
    // An empty expected error means success, and raw must equal the body parsed on its own.
    if (error.isEmpty()) {
      const ApexExecuteResult result =
          test::await(SalesforceApexService::executeAnonymous(apex, "60.0", client, fake.tokens()));
      QCOMPARE(result.raw, parseJson(body));
    } else {
      const QString text = failureOf(SalesforceApexService::executeAnonymous(apex, "60.0", client, fake.tokens()));
      QVERIFY2(text.startsWith(error), qPrintable(text));
    }
    // Exactly one request per call, whatever the answer.
    QCOMPARE(org.requests.size(), 1);
  }

  // With tokens whose connection is refused, the platform error is not wrapped as "Bad state" and
  // still mentions the refusal.
  void platformFailuresPassThrough() {
    HttpClient client;
    const QString text = failureOf(
        SalesforceApexService::executeAnonymous("System.debug(1);", "60.0", client, FakeSoslOrg::refusedTokens()));
    QVERIFY2(!text.startsWith(QStringLiteral("Bad state")) && text.contains(QStringLiteral("refused")),
             qPrintable(text));
  }
};

TAVREL_TEST_GUILESS_MAIN(ApexServiceTests)
#include "apex_service_tests.moc"
