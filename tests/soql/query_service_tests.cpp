/*
 * Exercises the query service against an in-process fake org. Each test scripts the fake's answers
 * by SOQL text or path, runs a service call through an HttpClient, and waits on it with
 * test::await or failureOf. It then checks both the result and the requests the fake recorded. The
 * helpers at the top build page bodies as raw bytes, so malformed, deeply nested or out-of-range
 * input reaches the readers unchanged. A reference path, parseJson plus flattenRecordRow, gives
 * the rows that the fast page reader must match key by key and kind by kind.
 */
#include "core/errors.h"
#include "import/bulk_ingest_service.h"
#include "results/record_flattening.h"
#include "soql/query_service.h"
#include "support/await.h"
#include "support/fake_org.h"
#include "support/fake_org_bulk.h"
#include "support/fake_org_query.h"
#include "support/test_main.h"

#include <QFloat16>  // QCOMPARE of two JSON values weighs QtTest's qfloat16 overload, which needs the type whole
#include <QTest>
#include <QtConcurrent/QtConcurrentMap>
#include <limits>
#include <sys/mman.h>
#include <unistd.h>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// `depth` nested lists or objects around a 1.
QByteArray nested(int depth, bool objects) {
  QByteArray out;
  // Each object level adds the five bytes of {"a": and one closing brace, six in all, plus one
  // byte for the 1. Lists need only two bytes per level, so this over-reserves for them. For
  // example, nested(2, true) is {"a":{"a":1}} and nested(2, false) is [[1]].
  out.reserve(depth * 6 + 1);
  for (int i = 0; i < depth; ++i) out += objects ? "{\"a\":" : "[";
  out += '1';
  for (int i = 0; i < depth; ++i) out += objects ? '}' : ']';
  return out;
}

// `depth` nested lists or objects, the innermost empty.
QByteArray nestedEmpty(int depth, bool objects) {
  // Builds depth-1 levels around a 1 and swaps that 1 for an empty container, which becomes the
  // depth-th level. nested never emits another '1', so replace touches exactly one byte. For
  // example, nestedEmpty(3, true) turns {"a":{"a":1}} into {"a":{"a":{}}}.
  QByteArray out = nested(depth - 1, objects);
  out.replace('1', objects ? "{}" : "[]");
  return out;
}

// A one-record page whose field F holds `value` (three levels of its own).
QByteArray pageWithField(const QByteArray& value) {
  // The page object, its records list and the record are three containers before F. A value nested
  // n deep therefore gives the field n+3 levels in all, which the nesting tests use to land
  // exactly on kMaxJsonDepth.
  return "{\"totalSize\":1,\"done\":true,\"records\":[{\"attributes\":{\"type\":\"Account\"},\"F\":" + value +
         "}]}";
}

// An empty page whose totalSize is spliced in as raw text. Numbers such as 1e400 or 2^64-1
// therefore reach the reader without first passing through the JSON library.
QByteArray pageWithTotal(const QByteArray& total) {
  return "{\"totalSize\":" + total + ",\"done\":true,\"records\":[]}";
}

// Rows as the reference reader makes them: the page as one JSON document,
// each record flattened from it.
Rows referenceRows(const QByteArray& body) {
  // One builder serves all of the page's records, just as SoqlQueryPage::read is given one. A
  // missing or non-list records member yields no rows, and non-object entries are skipped.
  // parseJson can throw, for example JsonTooDeep, and the nesting test catches that.
  RowBuilder builder;
  Rows out;
  const Json page = parseJson(body);
  if (const auto records = page.find("records"); records != page.end() && records->is_array())
    for (const Json& record : *records)
      if (record.is_object()) out.push_back(flattenRecordRow(builder, record));
  return out;
}

// Each row's keys, and each value with its kind, as one text.
QString describeRows(const Rows& rows) {
  // The kind is printed as a number beside the text form. Two cells with equal text but different
  // kinds, such as the number 1 and the text "1", therefore still compare unequal.
  QString out;
  for (const Row& row : rows) {
    for (size_t i = 0; i < row->size(); ++i) {
      const Cell cell = row->cell(i);
      out += qs(std::string(row->key(i))) + u'=' + QString::number(int(cell.kind())) + u':' + textForm(cell) + u';';
    }
    out += u'\n';
  }
  return out;
}

// A compact dump of a Json value as bytes, so that raw tails can be appended to a well-formed
// answer.
QByteArray bytes(const Json& value) { return QByteArray::fromStdString(dumpJson(value)); }

// A one-record page with an Id-shaped record, used wherever any well-formed page will do.
Json oneAccountPage() {
  return FakeQueryOrg::page(Json::array({FakeQueryOrg::record("Account", "001000000000001AAA", {{"Name", "Acme"}})}));
}

}  // namespace

// Each private slot is a QtTest case. A slot ending in _data fills the table that the slot of the
// same name reads with QFETCH, and that slot runs once per row.
class QueryServiceTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // All four calls share one client and one token set, so the recorded requests differ only in
  // what the service builds. The describe name is passed with spaces around it to show that it is
  // trimmed before use.
  void requestsUseExactPathsEncodingAndHeaders() {
    FakeOrg org;
    FakeQueryOrg fake(org);
    const QString soql = QStringLiteral("SELECT Id FROM Account WHERE Name = 'a+b & c'");
    fake.setQuery(soql, FakeResponse::json(oneAccountPage()));
    fake.setToolingQuery(soql, FakeResponse::json(oneAccountPage()));
    fake.setExplain(soql, FakeResponse::json({{"plans", Json::array()}}));
    fake.setDescribe(QStringLiteral("Account"), FakeResponse::json(FakeQueryOrg::describeBody("Account", Json::array())));
    HttpClient client;
    // The tokens come from the fake, so the Authorization header can be checked against the same
    // access token below.
    const SalesforceTokens tokens = fake.tokens();

    test::await(SalesforceQueryService::query("60.0", client, soql, tokens));
    test::await(SalesforceQueryService::queryTooling("60.0", client, soql, tokens));
    test::await(SalesforceQueryService::explain("60.0", client, soql, tokens));
    test::await(SalesforceQueryService::describe("60.0", client, " Account ", tokens));

    // This is form encoding as the fake records it. Spaces become +, = becomes %3D, ' becomes %27,
    // a literal + becomes %2B and & becomes %26, so the text 'a+b & c' cannot be mistaken for
    // query-string syntax.
    const QByteArray encoded = "SELECT+Id+FROM+Account+WHERE+Name+%3D+%27a%2Bb+%26+c%27";
    QCOMPARE(org.requests.size(), 4);
    QCOMPARE(org.requests[0].path, QStringLiteral("/services/data/v60.0/query"));
    QCOMPARE(org.requests[0].rawQuery, "q=" + encoded);
    QCOMPARE(org.requests[1].path, QStringLiteral("/services/data/v60.0/tooling/query"));
    QCOMPARE(org.requests[1].rawQuery, "q=" + encoded);
    // Explain uses the query path with a trailing slash, and it carries an explain parameter
    // instead of q.
    QCOMPARE(org.requests[2].path, QStringLiteral("/services/data/v60.0/query/"));
    QCOMPARE(org.requests[2].rawQuery, "explain=" + encoded);
    QCOMPARE(org.requests[3].path, QStringLiteral("/services/data/v60.0/sobjects/Account/describe"));
    QVERIFY(org.requests[3].rawQuery.isEmpty());
    // All four operations are plain GETs that carry the bearer token and ask for JSON.
    for (const auto& r : org.requests) {
      QCOMPARE(r.method, QByteArray("GET"));
      QCOMPARE(r.header("Authorization"), "Bearer " + tokens.accessToken.toUtf8());
      QCOMPARE(r.header("Accept"), QByteArray("application/json"));
    }
  }

  // The fake is given version 60.0 explicitly, matching the path checked below.
  void pathSegmentsAreEncoded() {
    FakeOrg org;
    FakeQueryOrg fake(org, QStringLiteral("60.0"));
    HttpClient client;
    // A name cannot walk out of its segment; the org sees one odd segment.
    failureOf(SalesforceQueryService::describe("60.0", client, "../limits?x=1", fake.tokens()));
    QCOMPARE(org.requests.size(), 1);
    // rawPath is compared instead of the decoded path. This shows that /, ? and = were
    // percent-encoded inside the one segment rather than normalised away.
    QCOMPARE(org.requests[0].rawPath, QByteArray("/services/data/v60.0/sobjects/..%2Flimits%3Fx%3D1/describe"));
    QVERIFY(org.requests[0].rawQuery.isEmpty());

    // A blank API version is refused before anything is sent.
    QVERIFY(failureOf(SalesforceQueryService::query(" ", client, "SELECT Id FROM Account", fake.tokens()))
                .startsWith(QStringLiteral("Bad state: ")));
    // The count is still 1, so the blank version failed before any request was made.
    QCOMPARE(org.requests.size(), 1);
  }

  // Each row names an operation, the status and body the fake sends, and the prefix of the failure
  // text that is expected.
  void queryFailures_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");

    // The message here is only white space, so the expected failure falls back to the whole body,
    // trimmed of its leading spaces and trailing newline.
    const QByteArray blankMessage = "  [{\"errorCode\":\"MALFORMED_QUERY\",\"message\":\"  \"}]\n";
    QTest::newRow("400 list message") << "query" << 400
                                      << QByteArray("[{\"message\":\"unexpected token: 'FROMM'\",\"errorCode\":\"MALFORMED_QUERY\"}]")
                                      << "Bad state: Query failed (400): unexpected token: 'FROMM'";
    // For a 401 carrying INVALID_SESSION_ID, a fixed log-in-again text replaces whatever message
    // came with it.
    QTest::newRow("401 session, any message") << "tooling" << 401
                                              << QByteArray("[{\"message\":\"whatever\",\"errorCode\":\"INVALID_SESSION_ID\"}]")
                                              << "Bad state: Your Salesforce session has expired or is invalid. Please log in again.";
    QTest::newRow("400 blank message keeps body") << "query" << 400 << blankMessage
                                                  << "Bad state: Query failed (400): " + QString::fromUtf8(blankMessage).trimmed();
    // An empty body gives the status followed by a full stop and no colon. A text body, as in the
    // next row, is trimmed and appended after a colon.
    QTest::newRow("500 empty") << "explain" << 500 << QByteArray() << "Bad state: Query failed (500).";
    QTest::newRow("500 text") << "query" << 500 << QByteArray("  down for maintenance \n")
                              << "Bad state: Query failed (500): down for maintenance";
    // The 302 row also gets a Location header in queryFailures. The service reports the 302
    // itself, and the single recorded request shows that nothing else was fetched.
    QTest::newRow("redirect not followed") << "query" << 302 << QByteArray() << "Bad state: Query failed (302).";
    // A list is valid JSON but not a page object, so it is refused as an unexpected response. A
    // bare number given to explain is refused the same way.
    QTest::newRow("200 list page") << "query" << 200 << QByteArray("[]") << "Bad state: Unexpected query response.";
    QTest::newRow("200 number plan") << "explain" << 200 << QByteArray("3")
                                     << "Bad state: Unexpected query plan response.";
    // Whatever does not parse reads as the operation's own line, never the
    // JSON library's.
    const QString unexpectedPage = QStringLiteral("Bad state: Unexpected query response.");
    const QString unexpectedPlan = QStringLiteral("Bad state: Unexpected query plan response.");
    const QString unexpectedDescribe = QStringLiteral("Bad state: Unexpected describe response.");
    QTest::newRow("200 not JSON") << "query" << 200 << QByteArray("<html>") << unexpectedPage;
    // 1e400 is outside the range of a double, so the number is refused and the failure is the
    // operation's own unexpected-response line.
    QTest::newRow("number out of range") << "tooling" << 200 << QByteArray(R"({"totalSize":1e400,"records":[]})")
                                         << unexpectedPage;
    QTest::newRow("plan not JSON") << "explain" << 200 << QByteArray("{\"plans\":[") << unexpectedPlan;
    QTest::newRow("plan number out of range") << "explain" << 200 << QByteArray(R"({"plans":[{"cost":1e400}]})")
                                              << unexpectedPlan;
    QTest::newRow("describe without fields") << "describe" << 200 << QByteArray(R"({"name":"Account"})")
                                             << unexpectedDescribe;
    QTest::newRow("describe fields not a list") << "describe" << 200
                                                << QByteArray(R"({"name":"Account","fields":{"Id":{}}})")
                                                << unexpectedDescribe;
    QTest::newRow("describe number out of range") << "describe" << 200
                                                  << QByteArray(R"({"name":"Account","fields":[],"n":-1e400})")
                                                  << unexpectedDescribe;
    // Text where a number, flag or URL is expected still parses as JSON. These rows therefore
    // expect the JSON library's type_error text, and only its prefix is matched.
    QTest::newRow("totalSize text") << "query" << 200 << QByteArray("{\"totalSize\":\"2\",\"records\":[]}")
                                    << "[json.exception.type_error";
    QTest::newRow("done text") << "query" << 200 << QByteArray("{\"done\":\"yes\"}") << "[json.exception.type_error";
    QTest::newRow("next url number") << "query" << 200 << QByteArray("{\"nextRecordsUrl\":5}")
                                     << "[json.exception.type_error";
    // Pages the fast reader refuses read the same as any other that does not parse.
    QTest::newRow("1e400 in a record") << "query" << 200 << pageWithField("1e400") << unexpectedPage;
    QTest::newRow("-1e400 as totalSize") << "tooling" << 200 << pageWithTotal("-1e400") << unexpectedPage;
    QTest::newRow("cut short") << "query" << 200 << QByteArray("{\"records\":[{\"Id\":\"a\"}") << unexpectedPage;
    QTest::newRow("bad UTF-8") << "query" << 200 << pageWithField("\"\xff\"") << unexpectedPage;
    QTest::newRow("lone surrogate") << "query" << 200 << pageWithField("\"\\ud800\"") << unexpectedPage;
    QTest::newRow("trailing text") << "query" << 200 << QByteArray("{\"records\":[]} x") << unexpectedPage;
  }
  // operation picks which of the four service calls runs, and the failure text is taken through
  // failureOf in every case.
  void queryFailures() {
    QFETCH(QString, operation);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    FakeOrg org;
    FakeQueryOrg fake(org);
    const QString soql = QStringLiteral("SELECT Id FROM Account");
    // One response object serves all four operations, since only the one named by the row is
    // called. Each row therefore records exactly one request.
    FakeResponse response = FakeResponse::text(body, status, "application/json");
    // Location points back at the fake. If the client followed the redirect, a second request
    // would show up in org.requests.
    if (status == 302) response.headers.append({"Location", (org.baseUrl() + "/elsewhere").toUtf8()});
    fake.setQuery(soql, response);
    fake.setToolingQuery(soql, response);
    fake.setExplain(soql, response);
    fake.setDescribe(QStringLiteral("Account"), response);
    HttpClient client;
    QString text;
    if (operation == "describe")
      text = failureOf(SalesforceQueryService::describe("60.0", client, QStringLiteral("Account"), fake.tokens()));
    if (operation == "query") text = failureOf(SalesforceQueryService::query("60.0", client, soql, fake.tokens()));
    if (operation == "tooling")
      text = failureOf(SalesforceQueryService::queryTooling("60.0", client, soql, fake.tokens()));
    if (operation == "explain") text = failureOf(SalesforceQueryService::explain("60.0", client, soql, fake.tokens()));
    // startsWith lets the type_error rows match only the library's prefix, and QVERIFY2 prints the
    // actual text when a row fails.
    QVERIFY2(text.startsWith(expected), qPrintable(text));
    QCOMPARE(org.requests.size(), 1);
  }

  // An answer is one JSON value: a NUL and whatever follows it, or text
  // after the value, make it one that does not parse, never a shorter one.
  void answerIsOneJsonValue_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("tail");  // after a well-formed answer
    QTest::addColumn<QString>("expected");
    // The explicit length of 6 keeps the leading NUL, which the const char* constructor alone
    // would treat as the end of the string. The six bytes are one NUL followed by the five bytes
    // {"x":.
    const QByteArray nulThenValue("\0{\"x\":", 6);
    const QByteArray nulAtTheEnd("\0", 1);
    const QString page = QStringLiteral("Bad state: Unexpected query response.");
    const QString describe = QStringLiteral("Bad state: Unexpected describe response.");
    const QString job = QStringLiteral("Bad state: Unexpected bulk job response.");
    // The same four tails are tried on a query page, a describe body and a bulk job, each with its
    // own unexpected-response line.
    const std::pair<const char*, QString> operations[] = {{"query", page}, {"describe", describe}, {"job", job}};
    for (const auto& [operation, unexpected] : operations) {
      QTest::addRow("%s, NUL and a second value", operation) << operation << nulThenValue << unexpected;
      QTest::addRow("%s, NUL at the end", operation) << operation << nulAtTheEnd << unexpected;
      QTest::addRow("%s, a second value", operation) << operation << QByteArray(" {}") << unexpected;
      // Trailing white space is accepted, so this row expects failureOf's "<no failure>" text,
      // meaning the call succeeded.
      QTest::addRow("%s, white space", operation) << operation << QByteArray(" \r\n\t") << QStringLiteral("<no failure>");
    }
  }
  void answerIsOneJsonValue() {
    QFETCH(QString, operation);
    QFETCH(QByteArray, tail);
    QFETCH(QString, expected);
    FakeOrg org;
    HttpClient client;
    // Each answer is a well-formed compact value with the row's raw tail appended after it, sent
    // with status 200 as JSON.
    const auto answer = [&](const Json& value) { return FakeResponse::text(bytes(value) + tail, 200, "application/json"); };
    QString text;
    if (operation == "job") {
      FakeBulkOrg fake(org);
      // The job's single poll carries the tail, and getJob reads that poll as its one answer.
      fake.polls = {answer(fake.job("InProgress"))};
      text = failureOf(SalesforceBulkIngestService::getJob("60.0", client, fake.jobId, fake.tokens()));
    } else {
      FakeQueryOrg fake(org);
      const QString soql = QStringLiteral("SELECT Id FROM Account");
      fake.setQuery(soql, answer(oneAccountPage()));
      fake.setDescribe("Account", answer(FakeQueryOrg::describeBody("Account", Json::array())));
      text = operation == "query"
                 ? failureOf(SalesforceQueryService::query("60.0", client, soql, fake.tokens()))
                 : failureOf(SalesforceQueryService::describe("60.0", client, "Account", fake.tokens()));
    }
    QCOMPARE(text, expected);
  }

  void pagesAndPlans() {
    // Missing totalSize counts the kept records; missing done is true;
    // non-object records are skipped; a real totalSize is truncated.
    const auto read = [](const Json& answer) {
      RowBuilder rows;
      return SoqlQueryPage::read(QByteArray::fromStdString(answer.dump()), rows);
    };
    // Trace: of the four entries, 7 and null are not objects, so two rows remain. totalSize is
    // absent, so it becomes 2. A null nextRecordsUrl means there is no next page.
    const Json answer = {{"records", Json::array({{{"Id", "a"}}, 7, nullptr, {{"Id", "b"}}})}, {"nextRecordsUrl", nullptr}};
    SoqlQueryPage page = read(answer);
    QCOMPARE(page.totalSize, qint64(2));
    QVERIFY(page.done);
    QVERIFY(!page.nextRecordsUrl);
    QCOMPARE(page.rows.size(), size_t(2));
    QCOMPARE(textForm(page.rows[1]->find("Id")), QStringLiteral("b"));
    QCOMPARE(page.body, QByteArray::fromStdString(answer.dump()));  // kept as it came

    // 12.9 truncates toward zero to 12, done false is kept, and records given as a text yields no
    // rows rather than a failure.
    page = read({{"totalSize", 12.9}, {"done", false}, {"records", "x"}});
    QCOMPARE(page.totalSize, qint64(12));
    QVERIFY(!page.done);
    QVERIFY(page.rows.empty());

    FakeOrg org;
    FakeQueryOrg fake(org);
    // The fake answers explain with a bare list, and the test expects that list back under a plans
    // key.
    fake.setExplain("SELECT Id FROM Account", FakeResponse::json(Json::array({{{"cardinality", 1}}})));
    HttpClient client;
    const Json plan = test::await(SalesforceQueryService::explain("60.0", client, "SELECT Id FROM Account", fake.tokens()));
    QCOMPARE(plan, Json({{"plans", Json::array({{{"cardinality", 1}}})}}));
  }

  // The page reader gives exactly the rows of the page read as a JSON
  // document: the same keys in the same order, the same kinds and values.
  void readerMatchesTheDocument_data() {
    QTest::addColumn<QByteArray>("body");
    // totalSize 9 matches none of the record counts, because only the rows are compared here.
    const auto page = [](const QByteArray& records) { return "{\"totalSize\":9,\"done\":true,\"records\":[" + records + "]}"; };
    QTest::newRow("a query record") << page(
        "{\"attributes\":{\"type\":\"Opportunity\",\"url\":\"/o/1\"},\"Id\":\"006A\",\"Amount\":1000.5,"
        "\"Probability\":10,\"IsWon\":false,\"NextStep\":null,\"Account\":{\"attributes\":{\"type\":\"Account\"},"
        "\"Name\":\"Acme\",\"Owner\":{\"Name\":\"Bo\"}},\"Items\":{\"totalSize\":1,\"done\":true,\"records\":"
        "[{\"attributes\":{\"type\":\"Item\"},\"Id\":\"00k\",\"Quantity\":2}]},\"Tags\":[1,\"a\",{\"b\":null}]}");
    // These are boundary numbers: the signed 64-bit limits and the values just past them, 2^64-1,
    // a large double, the smallest subnormal double, and decimals with trailing zeros or
    // exponents. Each must keep the same kind and text in both readers.
    QTest::newRow("numbers") << page(
        "{\"a\":0,\"b\":-5,\"c\":9223372036854775807,\"d\":9223372036854775808,\"e\":18446744073709551615,"
        "\"f\":-9223372036854775808,\"g\":1e308,\"h\":5e-324,\"i\":0.1,\"j\":1E2,\"k\":0.0,\"l\":12.50}");
    QTest::newRow("negative zero") << page("{\"a\":-0,\"b\":-0.0,\"c\":[-0],\"d\":{\"e\":-0}}");
    QTest::newRow("integers past 64 bits") << page("{\"a\":18446744073709551616,\"b\":-9223372036854775809}");
    QTest::newRow("texts") << page("{\"a\":\"\\u00e9\\ud83d\\ude00\\n\\\"\",\"b\":\"\\u0000x\",\"c\":\"\xc3\xa9\",\"d\":\"\"}");
    // Attributes with type and url of the wrong kinds, blank, padded or made of control characters
    // must flatten the same way in both readers.
    QTest::newRow("attributes of every kind") << page(
        "{\"Id\":\"1\",\"attributes\":{\"type\":5,\"url\":\"  \"}},{\"attributes\":{\"type\":null,\"url\":\"\xe3\x80\x80\"}},"
        "{\"attributes\":{\"type\":\" T \",\"url\":[\"u\"]}},{\"attributes\":\"x\",\"Id\":\"2\"},{\"attributes\":{}},"
        "{\"attributes\":{\"type\":\"\\u0001\",\"url\":\"\\u007f\"}},{\"attributes\":{\"type\":\"\\t\\r\\n\"}}");
    QTest::newRow("records that are no maps") << page("7,null,[],\"x\",{\"Id\":\"a\"},true");
    // S, T and U each break one part of the nested-result shape, with a text totalSize, a numeric
    // done and an object records. V is empty. Both readers must agree on all four.
    QTest::newRow("subquery-shaped but not typed") << page(
        "{\"S\":{\"totalSize\":\"2\",\"done\":true,\"records\":[]},\"T\":{\"totalSize\":1,\"done\":1,\"records\":[]},"
        "\"U\":{\"totalSize\":1,\"done\":true,\"records\":{}},\"V\":{}}");
    QTest::newRow("repeated keys") << page(
        "{\"a\":{\"x\":1},\"b\":2,\"a\":{\"y\":2}},{\"a\":{\"x\":1,\"x\":{\"z\":2}}},"
        "{\"attributes\":{\"type\":\"A\",\"type\":\"B\"}},{\"S\":{\"totalSize\":1,\"done\":true,\"records\":[],\"records\":[{\"i\":1}]}}");
    // The page itself repeats records, and the rows must come from whichever list the document
    // reader keeps.
    QTest::newRow("repeated records") << QByteArray("{\"records\":[{\"a\":1}],\"done\":true,\"records\":[{\"b\":2}]}");
    // A UTF-8 byte-order mark before the page must be read, and read the same way, since neither
    // reader call here is guarded.
    QTest::newRow("byte-order mark") << "\xef\xbb\xbf" + page("{\"a\":1}");
    // The field's nesting plus the page's three levels reach exactly kMaxJsonDepth, the deepest
    // nesting still taken.
    QTest::newRow("200 levels") << pageWithField(nested(kMaxJsonDepth - 3, true));
    QTest::newRow("empty keys") << page(
        "{\"\":{\"Name\":\"Acme\",\"\":{\"x\":1}},\"A\":{\"\":{\"B\":2}},\"C\":{\"\":5}},{\"\":\"v\"}");
  }
  void readerMatchesTheDocument() {
    QFETCH(QByteArray, body);
    RowBuilder builder;
    const SoqlQueryPage page = SoqlQueryPage::read(body, builder);
    // referenceRows parses the whole body as one document, so this compares the fast reader
    // against the library's view, row by row and kind by kind.
    QCOMPARE(describeRows(page.rows), describeRows(referenceRows(body)));
  }

  // The page reader and the document reader take and refuse the same
  // nesting, an empty innermost container included. The page, its records
  // and the record are three levels of it.
  void readersTakeTheSameNesting_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("taken");
    for (const bool objects : {false, true}) {
      const char* kind = objects ? "objects" : "lists";
      for (const int levels : {kMaxJsonDepth, kMaxJsonDepth + 1}) {
        // Each container kind is tried at exactly the limit, which is taken, and one level past
        // it, which is refused. levels-3 offsets the three levels that pageWithField adds.
        const bool taken = levels <= kMaxJsonDepth;
        QTest::addRow("%d levels of %s around a value", levels, kind)
            << pageWithField(nested(levels - 3, objects)) << taken;
        // The empty-innermost variant checks that an empty container counts as a level just as a
        // filled one does.
        QTest::addRow("%d levels of %s, the innermost empty", levels, kind)
            << pageWithField(nestedEmpty(levels - 3, objects)) << taken;
      }
    }
  }
  void readersTakeTheSameNesting() {
    QFETCH(QByteArray, body);
    QFETCH(bool, taken);
    RowBuilder builder;
    std::optional<Rows> page;
    // Either reader may refuse, which leaves its optional empty. The page reader must refuse with
    // exactly the nesting message.
    try {
      page = SoqlQueryPage::read(body, builder).rows;
    } catch (const StateError& error) {
      QCOMPARE(error.message(), QStringLiteral("Unexpected query response: nested too deeply."));
    }
    std::optional<Rows> document;
    try {
      document = referenceRows(body);
    } catch (const JsonTooDeep&) {
    }
    QCOMPARE(page.has_value(), taken);
    QCOMPARE(document.has_value(), taken);
    // Rows are compared only when both readers took the page.
    if (taken) QCOMPARE(describeRows(*page), describeRows(*document));
  }

  // The SIMD reader may read a little past a page's last byte, so a page
  // that ends right before memory no one may read still comes out whole.
  void pageEndingBeforeUnreadableMemoryIsRead() {
    // Two pages are mapped and the second is made inaccessible. Any read past the body's last byte
    // then faults instead of passing unnoticed.
    const size_t pageSize = size_t(sysconf(_SC_PAGESIZE));
    void* const mapped = mmap(nullptr, 2 * pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    QVERIFY(mapped != MAP_FAILED);
    // The deleter unmaps both pages on every exit, including the early return of a failing
    // QCOMPARE below.
    const std::unique_ptr<void, std::function<void(void*)>> unmap(mapped, [=](void* p) { munmap(p, 2 * pageSize); });
    char* const guard = static_cast<char*>(mapped) + pageSize;
    QCOMPARE(mprotect(guard, pageSize, PROT_NONE), 0);
    const QByteArray body = pageWithField("\"a text near the very end\"");
    // The body is placed so that its last byte is the final readable byte before the guard page.
    // This requires the body to be shorter than one page.
    char* const at = guard - body.size();
    std::memcpy(at, body.constData(), size_t(body.size()));
    RowBuilder builder;
    // fromRawData wraps the mapped bytes without copying, so the reader sees exactly this memory
    // and not a padded buffer.
    const SoqlQueryPage page = SoqlQueryPage::read(QByteArray::fromRawData(at, body.size()), builder);
    QCOMPARE(describeRows(page.rows), describeRows(referenceRows(body)));
  }

  // Pages read one after another, large after small and small after large,
  // and many at the same time on the thread pool: each comes out as the
  // document reader reads it.
  void pagesReadTogetherEachComeOutWhole() {
    QList<QByteArray> bodies;
    // Every third body (i = 0, 3, …, 21, eight in all) holds a 200,000-character text, and the
    // rest hold 20+i characters. Each is filled with its own letter, 'a' through 'x', so sizes
    // alternate and leftovers from an earlier read would show.
    for (int i = 0; i < 24; ++i)
      bodies << pageWithField("\"" + QByteArray(i % 3 == 0 ? 200000 : 20 + i, char('a' + i)) + "\"");
    // Each call builds its own RowBuilder, so any state shared between concurrent reads can only
    // live inside the reader itself.
    const auto read = [](const QByteArray& body) {
      RowBuilder builder;
      return describeRows(SoqlQueryPage::read(body, builder).rows);
    };
    for (const QByteArray& body : bodies) QCOMPARE(read(body), describeRows(referenceRows(body)));
    // blockingMapped runs read on the global thread pool and returns the results in input order,
    // so together[i] still pairs with bodies[i].
    const QList<QString> together = QtConcurrent::blockingMapped(bodies, read);
    for (qsizetype i = 0; i < bodies.size(); ++i) QCOMPARE(together[i], describeRows(referenceRows(bodies[i])));
  }

  // A key a record repeats keeps only its last value, wherever the first
  // one stood: the earlier map's members go with it.
  void repeatedKeyKeepsItsLastValue_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QByteArray>("row");
    // Keys of nested maps are joined with dots. The second a replaces the first map, so a.x
    // disappears and only a.y is left.
    QTest::newRow("map then map") << QByteArray("{\"a\":{\"x\":1},\"a\":{\"y\":2}}") << QByteArray("{\"a.y\":2}");
    QTest::newRow("value then map") << QByteArray("{\"a\":1,\"b\":2,\"a\":{\"y\":2}}") << QByteArray("{\"a.y\":2,\"b\":2}");
    QTest::newRow("map then value") << QByteArray("{\"a\":{\"x\":1,\"z\":3},\"b\":2,\"a\":null}")
                                    << QByteArray("{\"a\":null,\"b\":2}");
    QTest::newRow("inside a map") << QByteArray("{\"a\":{\"x\":1,\"x\":{\"z\":2}}}") << QByteArray("{\"a.x.z\":2}");
    // The url of the later attributes map becomes __sfUrl. The earlier map, type included, leaves
    // no trace.
    QTest::newRow("attributes") << QByteArray("{\"attributes\":{\"type\":\"A\"},\"Id\":\"1\",\"attributes\":{\"url\":\"/u\"}}")
                                << QByteArray("{\"__sfUrl\":\"/u\",\"Id\":\"1\"}");
  }
  void repeatedKeyKeepsItsLastValue() {
    QFETCH(QByteArray, record);
    QFETCH(QByteArray, row);
    RowBuilder builder;
    // A bare records list, with no totalSize or done, is enough for the reader.
    const SoqlQueryPage page = SoqlQueryPage::read("{\"records\":[" + record + "]}", builder);
    QCOMPARE(page.rows.size(), size_t(1));
    // Comparing the compact dump checks key order as well as values.
    QCOMPARE(QByteArray::fromStdString(page.rows[0]->toJson().dump()), row);
  }

  // queryNext takes the next-page URL as given, with no API version argument.
  void nextPagesStayOnTheInstance() {
    FakeOrg org;
    FakeQueryOrg fake(org);
    // The next-page path sits under the fake's data path. The query string is added separately to
    // check that it is forwarded as raw bytes.
    const QString next = fake.dataPath() + "/query/01gD0000000001-2000";
    fake.setNextPage(next, FakeResponse::json(oneAccountPage()));
    HttpClient client;
    const SoqlQueryPage page =
        test::await(SalesforceQueryService::queryNext(client, next + "?batch=a%2Bb", fake.tokens()));
    QCOMPARE(page.rows.size(), size_t(1));
    QCOMPARE(org.requests.size(), 1);
    QCOMPARE(org.requests[0].path, next);
    // The %2B stays encoded, because the query part of the next URL is passed on verbatim.
    QCOMPARE(org.requests[0].rawQuery, QByteArray("batch=a%2Bb"));
    QCOMPARE(org.requests[0].header("Authorization"), "Bearer " + fake.tokens().accessToken.toUtf8());

    // Another host, in any spelling, is refused without a request.
    for (const QString& bad : {QStringLiteral("//evil.example/services/data/v60.0/query/01g-2000"),
                              QStringLiteral("https://evil.example/services/data/v60.0/query/01g-2000"),
                              QStringLiteral("services/data/v60.0/query/01g-2000")}) {
      const QString text = failureOf(SalesforceQueryService::queryNext(client, bad, fake.tokens()));
      QVERIFY2(text.startsWith(QStringLiteral("Bad state: ")), qPrintable(text));
    }
    // The count is still the single request from the first call, so none of the refused URLs was
    // sent.
    QCOMPARE(org.requests.size(), 1);
  }

  // Describe results are cached by API version and trimmed name, with case kept. Only successful
  // results are cached.
  void describeCacheByTrimmedCaseSensitiveName() {
    FakeOrg org;
    FakeQueryOrg fake(org);
    HttpClient client;
    const SalesforceTokens tokens = fake.tokens();
    const Json body = FakeQueryOrg::describeBody("Account", Json::array({FakeQueryOrg::field("Name", "string")}));
    fake.setDescribe("Account", FakeResponse::json(body));
    fake.setDescribe("account", FakeResponse::json(body));

    QCOMPARE(test::await(SalesforceQueryService::describe("60.0", client, "Account", tokens)).name,
             QStringLiteral("Account"));
    // " Account " trims to the cached key, so the fake still counts one describe of Account.
    test::await(SalesforceQueryService::describe("60.0", client, " Account ", tokens));
    QCOMPARE(fake.describeRequests("Account"), 1);
    test::await(SalesforceQueryService::describe("60.0", client, "account", tokens));
    QCOMPARE(fake.describeRequests("account"), 1);
    // A new API version is a new key.
    FakeQueryOrg v61(org, QStringLiteral("61.0"));
    v61.setDescribe("Account", FakeResponse::json(body));
    SalesforceTokens same = tokens;
    test::await(SalesforceQueryService::describe("61.0", client, "Account", same));
    QCOMPARE(v61.describeRequests("Account"), 1);

    // Failures are not kept: the next call asks again and can succeed.
    fake.setDescribe("Contact", FakeResponse::json(Json::array({{{"errorCode", "X"}, {"message", "ignored"}}}), 503));
    QCOMPARE(failureOf(SalesforceQueryService::describe("60.0", client, "Contact", tokens)),
             QStringLiteral("Bad state: Describe failed (503)."));
    fake.setDescribe("Contact", FakeResponse::json(FakeQueryOrg::describeBody("Contact", Json::array())));
    QCOMPARE(test::await(SalesforceQueryService::describe("60.0", client, "Contact", tokens)).name,
             QStringLiteral("Contact"));
    // Contact was requested twice. The failed 503 was not cached, so the second call asked again
    // and got the good body.
    QCOMPARE(fake.describeRequests("Contact"), 2);

    // A list in place of a describe object is refused as unexpected.
    fake.setDescribe("Lead", FakeResponse::json(Json::array()));
    QCOMPARE(failureOf(SalesforceQueryService::describe("60.0", client, "Lead", tokens)),
             QStringLiteral("Bad state: Unexpected describe response."));
    const int before = org.requests.size();
    // A blank name fails before sending anything, so the request count is unchanged.
    QCOMPARE(failureOf(SalesforceQueryService::describe("60.0", client, "  ", tokens)),
             QStringLiteral("Bad state: sObject name is required."));
    QCOMPARE(org.requests.size(), before);
  }

  void defaultCurrencyChainAndCache() {
    FakeOrg org;
    FakeQueryOrg fake(org);
    // setIdentityUser lets the identity URL answer with the user id used in userSoql.
    fake.setIdentityUser();
    const QString orgSoql = QStringLiteral("SELECT DefaultCurrencyIsoCode FROM Organization");
    const QString userSoql = QStringLiteral("SELECT CurrencyIsoCode FROM User WHERE Id = '005000000000001AAA'");
    // LIMIT 2 is enough to tell one active currency type from several without fetching them all.
    const QString typeSoql =
        QStringLiteral("SELECT IsoCode FROM CurrencyType WHERE IsActive = true ORDER BY IsCorporate DESC LIMIT 2");
    // Lower case does not count, a failing user query is skipped, the one
    // active currency type answers.
    fake.setQuery(orgSoql, FakeResponse::json(FakeQueryOrg::page(Json::array({{{"DefaultCurrencyIsoCode", "eur"}}}))));
    fake.setQuery(userSoql, FakeQueryOrg::serverErrorEmpty());
    // " CHF " comes back trimmed to CHF.
    fake.setQuery(typeSoql, FakeResponse::json(FakeQueryOrg::page(Json::array({{{"IsoCode", " CHF "}}}))));
    HttpClient client;
    const SalesforceTokens tokens = fake.tokens();

    QCOMPARE(test::await(SalesforceQueryService::defaultCurrencyIsoCode("60.0", client, tokens)),
             std::optional<QString>(QStringLiteral("CHF")));
    // The three look-ups run at once, so they arrive in any order.
    QStringList sent = fake.sentQueries();
    sent.sort();
    QCOMPARE(sent, QStringList({userSoql, orgSoql, typeSoql}));
    // The identity URL is read once, with the same bearer token as the queries.
    QCOMPARE(org.requestsTo(QUrl(fake.identityUrl()).path()).size(), 1);
    QCOMPARE(org.requestsTo(QUrl(fake.identityUrl()).path())[0].header("Authorization"),
             "Bearer " + tokens.accessToken.toUtf8());

    org.clearRequests();
    QCOMPARE(test::await(SalesforceQueryService::defaultCurrencyIsoCode("60.0", client, tokens)),
             std::optional<QString>(QStringLiteral("CHF")));
    // The second call is answered from the cache without any request.
    QCOMPARE(org.requests.size(), 0);

    // Nothing found: null, nothing kept, asked again next time.
    FakeQueryOrg empty(org);
    // An empty user_id stops the chain before any user query is built.
    empty.setIdentity(FakeResponse::json({{"user_id", ""}}));
    const SalesforceTokens emptyTokens = empty.tokens();
    QCOMPARE(test::await(SalesforceQueryService::defaultCurrencyIsoCode("60.0", client, emptyTokens)), std::nullopt);
    const int firstRound = org.requests.size();
    QCOMPARE(firstRound, 3);  // org query (400), identity, currency type (400)
    QCOMPARE(test::await(SalesforceQueryService::defaultCurrencyIsoCode("60.0", client, emptyTokens)), std::nullopt);
    // Nothing was cached for the null result, so a second call repeats all three requests, six in
    // all.
    QCOMPARE(org.requests.size(), 2 * firstRound);

    // Answered at once or not, the organisation's code wins over the user's
    // in an org without multiple currencies (it has no CurrencyType).
    FakeQueryOrg both(org);
    both.setIdentityUser();
    both.setQuery(orgSoql, FakeResponse::json(FakeQueryOrg::page(Json::array({{{"DefaultCurrencyIsoCode", "USD"}}}))));
    both.setQuery(userSoql, FakeResponse::json(FakeQueryOrg::page(Json::array({{{"CurrencyIsoCode", "EUR"}}}))));
    // With CurrencyType refused as INVALID_TYPE, the expected answer is the org's USD rather than
    // the user's EUR.
    both.setQuery(typeSoql, FakeResponse::json(Json::array({{{"message", "sObject type 'CurrencyType' is not supported."},
                                                             {"errorCode", "INVALID_TYPE"}}}),
                                               400));
    QCOMPARE(test::await(SalesforceQueryService::defaultCurrencyIsoCode("60.0", client, both.tokens())),
             std::optional<QString>(QStringLiteral("USD")));
  }

  // Each row is the CurrencyType answer, while the org query itself always says USD.
  void noDefaultCurrencyUnlessTheOrgHasOne_data() {
    QTest::addColumn<int>("status");  // of the currency types' answer
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("two active currencies") << 200 << QByteArray("[{\"IsoCode\":\"USD\"},{\"IsoCode\":\"GBP\"}]");
    QTest::newRow("none listed") << 200 << QByteArray("[]");
    QTest::newRow("server error") << 500 << QByteArray();
    QTest::newRow("other 400") << 400 << QByteArray("[{\"errorCode\":\"MALFORMED_QUERY\",\"message\":\"x\"}]");
  }
  void noDefaultCurrencyUnlessTheOrgHasOne() {
    // Only an org with a single currency has a currency for every record;
    // an org with several, or one that does not say, has none.
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    FakeOrg org;
    FakeQueryOrg fake(org);
    fake.setIdentityUser();
    fake.setQuery(QStringLiteral("SELECT DefaultCurrencyIsoCode FROM Organization"),
                  FakeResponse::json(FakeQueryOrg::page(Json::array({{{"DefaultCurrencyIsoCode", "USD"}}}))));
    const QString typeSoql =
        QStringLiteral("SELECT IsoCode FROM CurrencyType WHERE IsActive = true ORDER BY IsCorporate DESC LIMIT 2");
    // For 200 rows the listed records are wrapped in a page. Other statuses send the body as it
    // is, with that status.
    if (status == 200)
      fake.setQuery(typeSoql, FakeResponse::json(FakeQueryOrg::page(parseJson(body))));
    else
      fake.setQuery(typeSoql, FakeResponse::text(body, status, "application/json"));
    HttpClient client;
    // The org's USD is available in every row, yet the answer is null. None of these rows is the
    // INVALID_TYPE answer that let the org's code stand in defaultCurrencyChainAndCache.
    QCOMPARE(test::await(SalesforceQueryService::defaultCurrencyIsoCode("60.0", client, fake.tokens())), std::nullopt);
  }

  // Both settings left open by the organisation: the user's identity is read
  // once for both, and the user's fields only after the organisation's answers.
  void currencySettingsReadTheUserOnce() {
    FakeOrg org;
    FakeQueryOrg fake(org);
    fake.setIdentityUser();
    const QString orgCurrency = QStringLiteral("SELECT DefaultCurrencyIsoCode FROM Organization");
    const QString orgLocale = QStringLiteral("SELECT CurrencyLocaleKey, LocaleSidKey FROM Organization");
    const QString types =
        QStringLiteral("SELECT IsoCode FROM CurrencyType WHERE IsActive = true ORDER BY IsCorporate DESC LIMIT 2");
    const QString userCurrency = QStringLiteral("SELECT CurrencyIsoCode FROM User WHERE Id = '005000000000001AAA'");
    const QString userLocale = QStringLiteral("SELECT LocaleSidKey FROM User WHERE Id = '005000000000001AAA'");
    // The org gives a lower-case eur and its locale query fails. The expected values are the
    // user's CHF and fr_CH, not the single currency type's GBP.
    fake.setQuery(orgCurrency, FakeResponse::json(FakeQueryOrg::page(Json::array({{{"DefaultCurrencyIsoCode", "eur"}}}))));
    fake.setQuery(orgLocale, FakeQueryOrg::invalidSession());
    fake.setQuery(types, FakeResponse::json(FakeQueryOrg::page(Json::array({{{"IsoCode", "GBP"}}}))));
    fake.setQuery(userCurrency, FakeResponse::json(FakeQueryOrg::page(Json::array({{{"CurrencyIsoCode", "CHF"}}}))));
    fake.setQuery(userLocale, FakeResponse::json(FakeQueryOrg::page(Json::array({{{"LocaleSidKey", "fr_CH"}}}))));
    HttpClient client;

    CurrencySettings settings = test::await(SalesforceQueryService::currencySettings("60.0", client, fake.tokens()));
    // stillGoing is awaited so that every background request has finished before the requests are
    // counted.
    test::await(std::move(settings.stillGoing));
    QCOMPARE(settings.defaultCurrencyIsoCode, std::optional<QString>(QStringLiteral("CHF")));
    QCOMPARE(settings.currencyLocaleKey, std::optional<QString>(QStringLiteral("fr_CH")));
    QCOMPARE(org.requestsTo(QUrl(fake.identityUrl()).path()).size(), 1);
    QStringList sent = fake.sentQueries();
    QStringList expected{orgCurrency, types, orgLocale, userCurrency, userLocale};
    sent.sort();
    expected.sort();
    QCOMPARE(sent, expected);
    // answersSentBefore counts the answers the fake had sent when a request arrived. Before the
    // user queries, the only requests are the three organisation-level queries and the identity
    // read, so at least four answers means all of those were answered.
    for (const RecordedRequest& r : org.requests)
      if (r.queryValue(QStringLiteral("q")).contains(QLatin1String("FROM User")))
        QVERIFY2(r.answersSentBefore >= 4, qPrintable(r.queryValue(QStringLiteral("q"))));
  }

  void currencyLocaleKeyFallbacks() {
    FakeOrg org;
    HttpClient client;
    const QString orgSoql = QStringLiteral("SELECT CurrencyLocaleKey, LocaleSidKey FROM Organization");

    // Blank currency locale falls back to the org's locale.
    FakeQueryOrg a(org);
    // The blank CurrencyLocaleKey falls back to LocaleSidKey, trimmed from " de_DE ".
    a.setQuery(orgSoql, FakeResponse::json(FakeQueryOrg::page(
                            Json::array({{{"CurrencyLocaleKey", " "}, {"LocaleSidKey", " de_DE "}}}))));
    QCOMPARE(test::await(SalesforceQueryService::currencyLocaleKey("60.0", client, a.tokens())),
             std::optional<QString>(QStringLiteral("de_DE")));
    QCOMPARE(org.requests.size(), 2);  // the user's look-up starts at once too (its identity is missing)

    // Org query fails: the user's locale through the identity URL.
    FakeQueryOrg b(org);
    // The org query fails with an invalid session, and the user's locale still answers.
    b.setQuery(orgSoql, FakeQueryOrg::invalidSession());
    b.setIdentityUser();
    b.setQuery(QStringLiteral("SELECT LocaleSidKey FROM User WHERE Id = '005000000000001AAA'"),
               FakeResponse::json(FakeQueryOrg::page(Json::array({{{"LocaleSidKey", "fr_CH"}}}))));
    QCOMPARE(test::await(SalesforceQueryService::currencyLocaleKey("60.0", client, b.tokens())),
             std::optional<QString>(QStringLiteral("fr_CH")));

    // An empty identity URL skips the user step without a request.
    FakeQueryOrg c(org);
    SalesforceTokens noId = c.tokens();
    // An idUrl of only white space counts as empty.
    noId.idUrl = QStringLiteral("  ");
    org.clearRequests();
    QCOMPARE(test::await(SalesforceQueryService::currencyLocaleKey("60.0", client, noId)), std::nullopt);
    // Only the org query is sent, and it fails because this fake sets none. No identity request
    // follows.
    QCOMPARE(org.requests.size(), 1);

    // A user id that is not Id-shaped never reaches a query.
    FakeQueryOrg d(org);
    // This user id contains quotes, so it is not Id-shaped and is not put into a WHERE clause.
    // Only the org query is sent.
    d.setIdentity(FakeResponse::json({{"user_id", "005' OR Name != '"}}));
    org.clearRequests();
    QCOMPARE(test::await(SalesforceQueryService::currencyLocaleKey("60.0", client, d.tokens())), std::nullopt);
    QCOMPARE(d.sentQueries(), QStringList({orgSoql}));

    // Network failure is swallowed too.
    SalesforceTokens dead = d.tokens();
    // Port 1 on loopback normally refuses connections, so both the org query and the identity read
    // fail at the network level.
    dead.instanceUrl = QStringLiteral("http://127.0.0.1:1");
    dead.idUrl = QStringLiteral("http://127.0.0.1:1/id/x/y");
    QCOMPARE(test::await(SalesforceQueryService::currencyLocaleKey("60.0", client, dead)), std::nullopt);
  }

  // What a hostile or broken org can send: each row gives its exact message
  // or count, and nothing recursive ever sees a document deeper than the limit.
  void hostileAnswers_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("failure");  // empty: the page is read
    QTest::addColumn<qint64>("totalSize");
    // Each 100,000-level body must be refused with this nesting message before any recursive code
    // walks it.
    const QString tooDeep = QStringLiteral("Bad state: Unexpected query response: nested too deeply.");
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    QTest::newRow("100,000-deep list in a field") << 200 << pageWithField(nested(100'000, false)) << tooDeep << 0LL;
    QTest::newRow("100,000-deep object in a field") << 200 << pageWithField(nested(100'000, true)) << tooDeep << 0LL;
    // Without the page wrapper the whole body is the deep value, which checks that the limit holds
    // from the top level too.
    QTest::newRow("100,000-deep list") << 200 << nested(100'000, false) << tooDeep << 0LL;
    QTest::newRow("100,000-deep object") << 200 << nested(100'000, true) << tooDeep << 0LL;
    QTest::newRow("200 levels") << 200 << pageWithField(nested(kMaxJsonDepth - 3, true)) << QString() << 1LL;
    // kMaxJsonDepth-2 levels of lists plus the page's three levels is one past the limit.
    QTest::newRow("201 levels") << 200 << pageWithField(nested(kMaxJsonDepth - 2, false)) << tooDeep << 0LL;
    // A 10 MB text body is cut to its first 1000 characters in the failure text, followed by one
    // ellipsis character, U+2026.
    QTest::newRow("10 MB error body") << 500 << QByteArray(10'000'000, 'x')
                                      << "Bad state: Query failed (500): " + QString(1000, u'x') + QChar(0x2026)
                                      << 0LL;
    // totalSize is clamped: 1e300 and 2^64-1 become the largest qint64, -5 becomes 0, and 3.7
    // truncates to 3.
    QTest::newRow("totalSize 1e300") << 200 << pageWithTotal("1e300") << QString() << largest;
    QTest::newRow("totalSize 2^64-1") << 200 << pageWithTotal("18446744073709551615") << QString() << largest;
    QTest::newRow("totalSize -5") << 200 << pageWithTotal("-5") << QString() << 0LL;
    QTest::newRow("totalSize 3.7") << 200 << pageWithTotal("3.7") << QString() << 3LL;
  }
  void hostileAnswers() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, failure);
    QFETCH(qint64, totalSize);
    FakeOrg org;
    FakeQueryOrg fake(org);
    const QString soql = QStringLiteral("SELECT F FROM Account");
    fake.setQuery(soql, FakeResponse::text(body, status, "application/json"));
    HttpClient client;
    // A row that expects a failure ends here. The rest checks a page that was read.
    if (!failure.isEmpty()) {
      QCOMPARE(failureOf(SalesforceQueryService::query("60.0", client, soql, fake.tokens())), failure);
      return;
    }
    const SoqlQueryPage page = test::await(SalesforceQueryService::query("60.0", client, soql, fake.tokens()));
    QCOMPARE(page.totalSize, totalSize);
    // What was accepted goes through the recursive walks whole.
    std::string path = "F";
    // F followed by kMaxJsonDepth-3 ".a" steps reaches the 1 in the 200-level row. The totalSize
    // rows have no records, so the loop below does nothing for them.
    for (int i = 0; i < kMaxJsonDepth - 3; ++i) path += ".a";
    for (const Row& row : page.rows) QCOMPARE(row->find(path).toJson(), Json(1));
    // Re-parsing the kept body and pretty-printing it adds indentation and newlines. A longer text
    // shows that the recursive printer walked the whole accepted document.
    QVERIFY(prettyJsonText(parseJson(page.body)).size() > size_t(body.size()));
  }
};

// Q_OBJECT is declared in this .cpp, so the moc output included below must be compiled as part of
// this file.
TAVREL_TEST_GUILESS_MAIN(QueryServiceTests)
#include "query_service_tests.moc"
