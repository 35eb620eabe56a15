/*
 * Tests the bulk ingest service against a scripted fake org, and once against a local demo org
 * reached through OAuth. The fake records each request, so tests can check method, raw path,
 * query, headers and body in order. They also check the error line for each kind of failed answer,
 * how job JSON is read into a job, stalls under a short time limit, escaping of job ids, result
 * downloads (including gzip and a 100 MB upload) and a whole job on the demo org. The `run` and
 * `script` helpers map one `Operation` to its service call and to the fake's answer slot, so
 * data-driven tests cover every operation with the same rows.
 */
#include "auth/salesforce_oauth.h"
#include "core/errors.h"
#include "net/rest_error.h"
#include "import/bulk_ingest_service.h"
#include "state/org_access.h"
#include "support/await.h"
#include "support/compressible_answers.h"
#include "support/cut_answers.h"
#include "support/demo_org/demo_bulk.h"
#include "support/demo_org/demo_org.h"
#include "support/fake_oauth.h"
#include "support/fake_org.h"
#include "support/fake_org_bulk.h"
#include "support/workspace_org.h"
#include "support/test_main.h"

#include <QTest>
#include <limits>

using namespace tavrel;
using namespace tavrel::test;
using Service = SalesforceBulkIngestService;

namespace {

// Serializes a Json value into the raw bytes a fake answer serves as its body.
QByteArray bytes(const Json& value) { return QByteArray::fromStdString(dumpJson(value)); }

// Flattens a job into "id|state|processed|failed|error" so one QCOMPARE checks every field. An
// absent errorMessage prints as "<null>", which keeps it apart from an empty message; an open job
// with no counts reads "750x|Open|0|0|<null>".
QString jobSummary(const BulkIngestJob& job) {
  return QStringLiteral("%1|%2|%3|%4|%5")
      .arg(job.id, job.state)
      .arg(job.numberRecordsProcessed)
      .arg(job.numberRecordsFailed)
      .arg(job.errorMessage.value_or(QStringLiteral("<null>")));
}

// An absent result file prints as "<null>", so a missing file and an empty one compare
// differently.
QByteArray fileBytes(const std::optional<ReceivedFile>& file) { return file ? file->readAll() : "<null>"; }

// The five operations, run one at a time against a scripted fake.
enum Operation { opCreate, opUpload, opClose, opGet, opFetch };
// Indexed by Operation, so the order must follow the enum; the same names open the expected error
// lines ("<name> failed (...)") and the stall lines.
const char* const kOperationNames[] = {"Create bulk job", "Upload CSV", "Close bulk job", "Get bulk job",
                                       "Fetch results"};

// Calls the service for one operation with fixed arguments and drops the result; tests use it
// where only the failure text matters. Every call except create addresses the fake's own jobId.
QCoro::Task<> run(Operation op, HttpClient& client, const FakeBulkOrg& fake, SalesforceTokens tokens) {
  switch (op) {
    case opCreate: co_await Service::createUpsertJob("60.0", "External_Id__c", client, "Account", tokens); break;
    case opUpload: co_await Service::uploadJobCsv("60.0", "Name\r\nAcme\r\n", client, fake.jobId, tokens); break;
    case opClose: co_await Service::closeJob("60.0", client, fake.jobId, tokens); break;
    case opGet: co_await Service::getJob("60.0", client, fake.jobId, tokens); break;
    case opFetch: co_await Service::fetchResultFiles("60.0", client, fake.jobId, tokens); break;
  }
}

// Puts one answer in the slot the fake serves for that operation. For get it replaces the whole
// poll list with that single answer. For fetch it sets only successfulResults, the first of the
// three downloads, and a failure there stops the rest.
void script(FakeBulkOrg& fake, Operation op, const FakeResponse& answer) {
  switch (op) {
    case opCreate: fake.createAnswer = answer; break;
    case opUpload: fake.uploadAnswer = answer; break;
    case opClose: fake.closeAnswer = answer; break;
    case opGet: fake.polls = {answer}; break;
    case opFetch: fake.results.insert(QStringLiteral("successfulResults"), answer); break;
  }
}

}  // namespace

class BulkIngestTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Walks one job through all nine requests (create, upload, close, three polls, three downloads)
  // and then checks each entry of the fake's request log against the expected list, field by
  // field.
  void fullJobRequestLog() {
    FakeOrg org;
    FakeBulkOrg fake(org);
    // Each getJob call takes the next poll in order; the numeric arguments show up as processed
    // and failed, so ("JobComplete", 2, 1) summarizes as "|JobComplete|2|1|".
    fake.polls = {fake.jobAnswer("UploadComplete"), fake.jobAnswer("InProgress", 1), fake.jobAnswer("JobComplete", 2, 1)};
    const QByteArray success = "\"sf__Id\",\"sf__Created\",Name\n\"001000000000001AAA\",\"true\",Acme\n";
    const QByteArray failure = "\"sf__Id\",\"sf__Error\",Name\n\"\",\"REQUIRED_FIELD_MISSING:Name:--\",\n";
    fake.results.insert("successfulResults", FakeResponse::text(success, 200, "text/csv"));
    fake.results.insert("failedResults", FakeResponse::text(failure, 200, "text/csv"));
    fake.results.insert("unprocessedrecords", FakeResponse::text("Name\n", 200, "text/csv"));
    HttpClient client;
    const SalesforceTokens tokens = fake.tokens();
    // Padding around the version, names and job id never reaches the org.
    const QString version = QStringLiteral(" 60.0 ");
    const QString id = u' ' + fake.jobId + u'\t';
    // Holds a quoted comma and an empty key cell; the expected PUT body below is this exact byte
    // array, so the upload must pass the CSV through unchanged.
    const QByteArray csv = "Name,External_Id__c\r\n\"Acme, Inc.\",A-1\r\n,A-2\r\n";

    const BulkIngestJob created =
        await(Service::createUpsertJob(version, " External_Id__c ", client, " Account ", tokens));
    // A freshly created job is Open, with zero counts and no error.
    QCOMPARE(jobSummary(created), fake.jobId + "|Open|0|0|<null>");
    await(Service::uploadJobCsv(version, csv, client, id, tokens));
    await(Service::closeJob(version, client, id, tokens));
    QStringList states;
    for (int i = 0; i < 3; ++i) states << jobSummary(await(Service::getJob(version, client, id, tokens)));
    QCOMPARE(states, (QStringList{fake.jobId + "|UploadComplete|0|0|<null>", fake.jobId + "|InProgress|1|0|<null>",
                                  fake.jobId + "|JobComplete|2|1|<null>"}));
    const BulkIngestResultFiles files = await(Service::fetchResultFiles(version, client, id, tokens));
    QCOMPARE(fileBytes(files.successfulResultsCsv), success);
    QCOMPARE(fileBytes(files.failedResultsCsv), failure);
    QCOMPARE(fileBytes(files.unprocessedRecordsCsv), QByteArray("Name\n"));

    // GET requests send no body, so their expected Content-Type and body are empty.
    struct Expected {
      QByteArray method, path, accept, contentType, body;
    };
    // Built from the unpadded jobId, so matching paths prove the tabs and spaces around `id` were
    // stripped before the path was formed.
    const QByteArray job = "/services/data/v60.0/jobs/ingest/" + fake.jobId.toUtf8();
    // The create body names the trimmed object and key field and fixes CSV, CRLF and comma. Result
    // downloads ask for text/csv, and every other call asks for JSON.
    const QList<Expected> expected = {
        {"POST", "/services/data/v60.0/jobs/ingest", "application/json", "application/json",
         "{\"object\":\"Account\",\"operation\":\"upsert\",\"externalIdFieldName\":\"External_Id__c\",\"contentType\":\"CSV\",\"lineEnding\":\"CRLF\",\"columnDelimiter\":\"COMMA\"}"},
        {"PUT", job + "/batches", "application/json", "text/csv", csv},
        {"PATCH", job, "application/json", "application/json", "{\"state\":\"UploadComplete\"}"},
        {"GET", job, "application/json", {}, {}},
        {"GET", job, "application/json", {}, {}},
        {"GET", job, "application/json", {}, {}},
        {"GET", job + "/successfulResults", "text/csv", {}, {}},
        {"GET", job + "/failedResults", "text/csv", {}, {}},
        {"GET", job + "/unprocessedrecords", "text/csv", {}, {}},
    };
    // Equal counts mean no retries or extra calls slipped in between the nine expected ones.
    QCOMPARE(fake.log.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
      const RecordedRequest& r = fake.log[i].request;
      const Expected& e = expected[i];
      QCOMPARE(r.method, e.method);
      QCOMPARE(r.rawPath, e.path);
      QVERIFY(r.rawQuery.isEmpty());
      QCOMPARE(r.header("Authorization"), "Bearer " + tokens.accessToken.toUtf8());
      QCOMPARE(r.header("Accept"), e.accept);
      QCOMPARE(r.header("Content-Type"), e.contentType);
      QCOMPARE(r.body, e.body);
    }
    // Asks the fake whether at most one request was outstanding at any time, which holds when each
    // call is awaited before the next starts.
    QVERIFY(fake.atMostOneOutstanding());
  }

  // Gives five rows for each of the five operations: an expired token, a JSON error list, a padded
  // text body, an empty body and an HTML page. Together they show how the error line is built from
  // status and body.
  void errorLines_data() {
    QTest::addColumn<int>("operation");
    QTest::addColumn<bool>("wrongToken");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    for (int op = opCreate; op <= opFetch; ++op) {
      const QString name = QString::fromLatin1(kOperationNames[op]);
      // Names each row "<operation>: <label>", for example "Upload CSV: empty body".
      const auto row = [&](const char* label) -> QTestData& { return QTest::addRow("%s: %s", kOperationNames[op], label); };
      // Status and body are unused here because the fake stays unscripted; only the token differs,
      // and the line is kSessionExpiredText.
      row("wrong token") << op << true << 0 << QByteArray() << QString::fromLatin1(kSessionExpiredText);
      // The message from the JSON list is kept as received. Its leading space therefore produces
      // two spaces after the colon, and its trailing space is kept too.
      row("message as received")
          << op << false << 400
          << bytes(Json::array({{{"errorCode", "INVALIDJOB"}, {"message", " Unable to find object: Acount "}}}))
          << name + " failed (400):  Unable to find object: Acount ";
      // A plain-text body is trimmed of surrounding white space before it goes into the line.
      row("trimmed body") << op << false << 500 << QByteArray("\n  Internal trouble \r\n")
                          << name + " failed (500): Internal trouble";
      // With no body the line ends at the status with a period and no colon.
      row("empty body") << op << false << 400 << QByteArray() << name + " failed (400).";
      // An HTML page is quoted as text, trimmed of its final newline.
      row("HTML 503") << op << false << 503 << QByteArray("<html><body>Down for maintenance</body></html>\n")
                      << name + " failed (503): <html><body>Down for maintenance</body></html>";
    }
  }

  void errorLines() {
    QFETCH(int, operation);
    QFETCH(bool, wrongToken);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    FakeOrg org;
    FakeBulkOrg fake(org);
    SalesforceTokens tokens = fake.tokens();
    if (wrongToken)
      tokens.accessToken = QStringLiteral("00D!expired");
    else
      script(fake, Operation(operation), FakeResponse::text(body, status, "text/html"));
    HttpClient client;
    // failureOf yields the error text, which carries the "Bad state: " prefix for each of these
    // failures.
    QCOMPARE(failureOf(run(Operation(operation), client, fake, tokens)), "Bad state: " + expected);
    // One request only: a failed answer, including the expired token, is not retried.
    QCOMPARE(fake.log.size(), 1);
  }

  // Rows show how BulkIngestJob::fromJson reads each field when it is missing, null, of another
  // JSON type or out of range.
  void jobFromJson_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");  // jobSummary, or the failure
    // Counts that overflow are clamped to this qint64 maximum.
    const QString max = QString::number(std::numeric_limits<qint64>::max());
    QTest::newRow("counts absent") << QByteArray("{\"id\":\"750x\",\"state\":\"Open\"}") << "750x|Open|0|0|<null>";
    // Whole real numbers are truncated: 3.0 becomes 3 and 2.9 becomes 2. A missing state reads as
    // empty.
    QTest::newRow("whole real truncated")
        << QByteArray("{\"id\":\"750x\",\"numberRecordsProcessed\":3.0,\"numberRecordsFailed\":2.9}") << "750x||3|2|<null>";
    // Nulls count as absent: id and state are empty, counts are 0, and errorMessage stays null.
    QTest::newRow("nulls") << QByteArray("{\"id\":null,\"state\":null,\"numberRecordsFailed\":null,\"errorMessage\":null}")
                           << "||0|0|<null>";
    // Numeric id and errorMessage are taken in text form ("750", "42"), but a numeric state
    // becomes empty.
    QTest::newRow("text form of numbers, a state only as text")
        << QByteArray("{\"id\":750,\"state\":1.5,\"errorMessage\":42}") << "750||0|0|42";
    // 1e300 clamps to the qint64 maximum, and -4 clamps to 0.
    QTest::newRow("huge and negative clamped")
        << QByteArray("{\"numberRecordsProcessed\":1e300,\"numberRecordsFailed\":-4}") << "||" + max + "|0|<null>";
    // 2^64-1 is beyond qint64 and clamps to the maximum, while -1e300 clamps to 0.
    QTest::newRow("beyond 64 bits")
        << QByteArray("{\"numberRecordsProcessed\":18446744073709551615,\"numberRecordsFailed\":-1e300}")
        << "||" + max + "|0|<null>";
    QTest::newRow("error message kept")
        << QByteArray("{\"id\":\"750x\",\"state\":\"Failed\",\"errorMessage\":\"InvalidBatch : Field name not found : Foo\"}")
        << "750x|Failed|0|0|InvalidBatch : Field name not found : Foo";
    // A count sent as a string is refused, not converted, and the error names the field.
    QTest::newRow("count as text")
        << QByteArray("{\"numberRecordsFailed\":\"3\"}")
        << "[json.exception.type_error.302] bulk job \"numberRecordsFailed\" is not a number";
    QTest::newRow("count as boolean")
        << QByteArray("{\"numberRecordsProcessed\":true}")
        << "[json.exception.type_error.302] bulk job \"numberRecordsProcessed\" is not a number";
  }

  // Catches everything so a success and a failure both compare as one text.
  void jobFromJson() {
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    QString got;
    try {
      got = jobSummary(BulkIngestJob::fromJson(parseJson(json)));
    } catch (...) {
      got = currentErrorText();
    }
    QCOMPARE(got, expected);
  }

  // Shows that create and get answers which are not a single job object with an id all fail with
  // the same generic line.
  void jobAnswers() {
    FakeOrg org;
    FakeBulkOrg fake(org);
    HttpClient client;
    const SalesforceTokens tokens = fake.tokens();
    // Swaps in the next create answer and starts a new create, so each use makes exactly one
    // request.
    const auto createWith = [&](FakeResponse answer) {
      fake.createAnswer = std::move(answer);
      return Service::createUpsertJob("60.0", "Id", client, "Account", tokens);
    };
    // A 201 answer carrying the job object is accepted.
    QCOMPARE(jobSummary(await(createWith(FakeResponse::json(fake.job("Open"), 201)))), fake.jobId + "|Open|0|0|<null>");
    // A job wrapped in an array is refused.
    QCOMPARE(failureOf(createWith(FakeResponse::json(Json::array({fake.job("Open")})))),
             QStringLiteral("Bad state: Unexpected bulk job response."));
    // Without an id the job could not be addressed: no "/jobs/ingest//batches".
    QCOMPARE(failureOf(createWith(FakeResponse::json({{"state", "Open"}}))),
             QStringLiteral("Bad state: Unexpected bulk job response."));
    // A 200 answer that is not JSON is refused the same way.
    QCOMPARE(failureOf(createWith(FakeResponse::text("<html>ok</html>", 200, "text/html"))),
           QStringLiteral("Bad state: Unexpected bulk job response."));

    // A poll answered with an empty JSON array is refused.
    fake.polls = {FakeResponse::json(Json::array())};
    QCOMPARE(failureOf(Service::getJob("60.0", client, fake.jobId, tokens)),
             QStringLiteral("Bad state: Unexpected bulk job response."));
    // Nested past the decoder's limit: the same line, not the decoder's.
    QByteArray deep;
    // Opens 300 nested objects, each with key "a", and the next line closes them around a 1, so
    // the body is well-formed JSON 300 levels deep.
    for (int i = 0; i < 300; ++i) deep += "{\"a\":";
    deep += "1" + QByteArray(300, '}');
    fake.polls = {FakeResponse::text(deep, 200, "application/json")};
    QCOMPARE(failureOf(Service::getJob("60.0", client, fake.jobId, tokens)),
             QStringLiteral("Bad state: Unexpected bulk job response."));
    // The same over-deep body on a 201 create also gives the generic line.
    QCOMPARE(failureOf(createWith(FakeResponse::text(deep, 201, "application/json"))),
             QStringLiteral("Bad state: Unexpected bulk job response."));
  }

  // A request that stalls is named by its own operation, as its error line is.
  void stallsNameTheirOperation_data() {
    // Each bulk operation gets a row, plus one for fetchSObjects so that its stall line can be
    // compared too.
    QTest::addColumn<int>("operation");  // opCreate..opFetch, or -1 for the object list
    QTest::addColumn<QString>("name");
    // The row name equals the operation name expected in the stall line.
    for (int op = opCreate; op <= opFetch; ++op) QTest::newRow(kOperationNames[op]) << op << kOperationNames[op];
    QTest::newRow("List sObjects") << -1 << "List sObjects";
  }
  void stallsNameTheirOperation() {
    QFETCH(int, operation);
    QFETCH(QString, name);
    // WorkspaceOrg supplies the auth, connections, token store and client that fetchSObjects
    // needs; the bulk fake shares its org.
    WorkspaceOrg ws;
    FakeBulkOrg fake(ws.org);
    // Stores tokens under connection "A", which the object-list fetch looks up.
    await(ws.tokenStore.writeTokensForConnection(QStringLiteral("A"), fake.tokens()));
    // Every answer arrives after 1000 ms, well past the 100 ms limit below.
    fake.answerDelayMs = 1000;
    // The 100 ms limit is the one the line reports as "0.1 s"; the 60 s limit sits well above the
    // 1 s delay.
    ws.client.setTimeLimits({std::chrono::milliseconds(60'000), std::chrono::milliseconds(100)});
    const QString failure =
        operation < 0
            ? failureOf(fetchSObjects(ws.auth, QStringLiteral("A"), ws.connections, ws.client, ws.tokenStore,
                                      ObjectListTexts::listSObjects()))
            : failureOf(run(Operation(operation), ws.client, fake, fake.tokens()));
    QCOMPARE(failure, "Bad state: " + name + " failed: no answer from the server in 0.1 s.");
  }

  void jobIdsStayInTheirSegment() {
    FakeOrg org;
    FakeBulkOrg fake(org);
    HttpClient client;
    const SalesforceTokens tokens = fake.tokens();
    // The org sees one odd segment (and answers 404), never a walk up the path.
    failureOf(Service::getJob("60.0", client, "../750?x=1", tokens));
    QCOMPARE(fake.log.size(), 1);
    QCOMPARE(fake.log[0].request.rawPath, QByteArray("/services/data/v60.0/jobs/ingest/..%2F750%3Fx%3D1"));
    QVERIFY(fake.log[0].request.rawQuery.isEmpty());

    // A blank id or version is refused before anything is sent.
    const QString blankId = QStringLiteral("Bad state: Bulk job id is required.");
    // An id of only white space is blank, like an empty one.
    QCOMPARE(failureOf(Service::uploadJobCsv("60.0", "Name\r\n", client, " ", tokens)), blankId);
    QCOMPARE(failureOf(Service::closeJob("60.0", client, QString(), tokens)), blankId);
    QCOMPARE(failureOf(Service::getJob("60.0", client, "\t", tokens)), blankId);
    QCOMPARE(failureOf(Service::fetchResultFiles("60.0", client, " ", tokens)), blankId);
    // A blank version is refused as well; only the prefix is checked.
    QVERIFY(failureOf(Service::createUpsertJob(" ", "Id", client, "Account", tokens)).startsWith("Bad state: "));
    // Still only the single request from the start: none of the blank calls reached the org.
    QCOMPARE(fake.log.size(), 1);
  }

  // Statuses and bodies are listed in download order (successfulResults, failedResults,
  // unprocessedrecords), which matters because a failure stops the later downloads.
  void resultDownloads_data() {
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<QList<QByteArray>>("bodies");
    QTest::addColumn<QByteArray>("expected");  // the three files joined by "|", or the failure
    QTest::addColumn<int>("requests");
    const QByteArray list500 = bytes(Json::array({{{"errorCode", "UNKNOWN_EXCEPTION"}, {"message", "Results lost"}}}));
    // A 404, or a 200 or 204 whose body holds only white space, gives an absent file. A body of a
    // no-break space, a byte order mark and a newline also counts as blank.
    QTest::newRow("404 and blank bodies are absent")
        << QList<int>{404, 200, 204} << QList<QByteArray>{"", " \r\n\t", "\xC2\xA0\xEF\xBB\xBF\n"}
        << QByteArray("<null>|<null>|<null>") << 3;
    // A body that is not blank comes back untrimmed.
    QTest::newRow("surrounding white space kept")
        << QList<int>{200, 200, 200} << QList<QByteArray>{"\n\"sf__Id\"\n  ", "a\n", " b"}
        << QByteArray("\n\"sf__Id\"\n  |a\n| b") << 3;
    // Bytes are not re-encoded: the byte order mark and bytes that are not valid UTF-8 pass
    // through.
    QTest::newRow("bytes as received: byte order mark, a byte that is no UTF-8")
        << QList<int>{200, 200, 200} << QList<QByteArray>{"\xEF\xBB\xBFsf__Id\n1\xFF\n", "\xC3(", " \xFF"}
        << QByteArray("\xEF\xBB\xBFsf__Id\n1\xFF\n|\xC3(| \xFF") << 3;
    // The first download fails with a JSON error list, and its message forms the line; the other
    // two are never requested.
    QTest::newRow("a 500 first stops the others")
        << QList<int>{500, 200, 200} << QList<QByteArray>{list500, "a\n", "b\n"}
        << QByteArray("Bad state: Fetch results failed (500): Results lost") << 1;
    // A failure on the last download throws after all three requests, and the two files already
    // fetched are not returned.
    QTest::newRow("a failure last loses the earlier files")
        << QList<int>{200, 200, 502} << QList<QByteArray>{"a\n", "b\n", ""}
        << QByteArray("Bad state: Fetch results failed (502).") << 3;
  }

  void resultDownloads() {
    QFETCH(QList<int>, statuses);
    QFETCH(QList<QByteArray>, bodies);
    QFETCH(QByteArray, expected);
    QFETCH(int, requests);
    FakeOrg org;
    FakeBulkOrg fake(org);
    // Must follow the column order used in resultDownloads_data.
    const char* resources[] = {"successfulResults", "failedResults", "unprocessedrecords"};
    for (int i = 0; i < 3; ++i) fake.results.insert(resources[i], FakeResponse::text(bodies[i], statuses[i], "text/csv"));
    HttpClient client;
    QByteArray got;
    try {
      const BulkIngestResultFiles files = await(Service::fetchResultFiles("60.0", client, fake.jobId, fake.tokens()));
      // Joins the three files with '|' so one comparison covers them all.
      got = fileBytes(files.successfulResultsCsv) + '|' + fileBytes(files.failedResultsCsv) + '|' +
            fileBytes(files.unprocessedRecordsCsv);
    } catch (...) {
      got = currentErrorText().toUtf8();
    }
    QCOMPARE(got, expected);
    QCOMPARE(fake.log.size(), requests);
    QVERIFY(fake.atMostOneOutstanding());
  }

  // Failed rows that share one error compress some 70:1: that file comes
  // back whole, and the other two with it.
  void failedRowsOfOneErrorComeBackWhole() {
    FakeOrg org;
    FakeBulkOrg fake(org);
    const QByteArray successful = "\"sf__Id\",\"sf__Created\",External_Id__c\n";
    // 60,000 failed rows sharing one error.
    const QByteArray failed = failedResultsOfOneError(60'000);
    const QByteArray unprocessed = "External_Id__c\n";
    // Each answer is gzip-compressed, so the service must inflate them; the failed file expands
    // far beyond its compressed size.
    fake.results.insert("successfulResults", gzipAnswer(FakeResponse::text(successful, 200, "text/csv")));
    fake.results.insert("failedResults", gzipAnswer(FakeResponse::text(failed, 200, "text/csv")));
    fake.results.insert("unprocessedrecords", gzipAnswer(FakeResponse::text(unprocessed, 200, "text/csv")));
    HttpClient client;
    const BulkIngestResultFiles files = await(Service::fetchResultFiles("60.0", client, fake.jobId, fake.tokens()));
    QCOMPARE(fileBytes(files.successfulResultsCsv), successful);
    const QByteArray received = fileBytes(files.failedResultsCsv);
    // Sizes are compared first, so a cut file fails with two lengths instead of a dump of
    // megabytes.
    QCOMPARE(received.size(), failed.size());
    QVERIFY(received == failed);
    QCOMPARE(fileBytes(files.unprocessedRecordsCsv), unprocessed);
  }

  // The import benchmark sends uploads of this size to the fake org.
  void uploadOf100MegabytesArrivesWhole() {
    FakeOrg org;
    FakeBulkOrg fake(org);
    HttpClient client;
    QByteArray csv(100 * 1024 * 1024, 'x');
    // A newline every 97 bytes gives the data a period that does not line up with power-of-two
    // chunk sizes, so a dropped or reordered chunk would not compare equal.
    for (qsizetype i = 0; i < csv.size(); i += 97) csv[i] = '\n';
    // This await gets a 60 s limit for the large transfer.
    await(Service::uploadJobCsv("60.0", csv, client, fake.jobId, fake.tokens()), 60000);
    QCOMPARE(fake.uploaded().size(), csv.size());
    QVERIFY(fake.uploaded() == csv);
  }

  void demoOrgRunsAJobFromTheUploadedRows() {
    // A local demo org that runs the OAuth login and the bulk job endpoints over real HTTP.
    demo::DemoOrg demoOrg;
    QVERIFY(demoOrg.isListening());
    HttpClient client;
    FakeBrowser browser;
    const SalesforceConnection connection(QStringLiteral("demo"), QStringLiteral("Demo"), QString(),
                                          SalesforceLoginHostType::customDomain, demoOrg.baseUrl(),
                                          QString::fromLatin1(demo::DemoOrg::kClientId), QStringLiteral("60.0"));
    const SalesforceOauth oauth(&browser, 0);
    const SalesforceTokens tokens = await(oauth.login(connection, client));
    // The Id of the first Account in the demo data, so the upload can update an existing record.
    const QString existing = qs(demoOrg.data().object("Account")->records.front().at("Id").get<std::string>());

    const BulkIngestJob job = await(Service::createUpsertJob("60.0", "Id", client, "Account", tokens));
    QCOMPARE(job.state, QStringLiteral("Open"));
    // Three rows: an update of the existing Account with a quoted comma, an insert with an empty
    // Id, and an Id the org cannot parse.
    const QByteArray csv = "Id,Name\r\n" + existing.toUtf8() + ",\"Renamed, Ltd\"\r\n,New Co\r\nnot-an-id,Bad\r\n";
    await(Service::uploadJobCsv("60.0", csv, client, job.id, tokens));
    await(Service::closeJob("60.0", client, job.id, tokens));
    QStringList states;
    // The demo job reports InProgress on two polls before JobComplete.
    for (int i = 0; i < 3; ++i) states << await(Service::getJob("60.0", client, job.id, tokens)).state;
    QCOMPARE(states, (QStringList{"InProgress", "InProgress", "JobComplete"}));
    // A fourth poll reads the final counts: 3 rows processed, 1 failed.
    const BulkIngestJob done = await(Service::getJob("60.0", client, job.id, tokens));
    QCOMPARE(done.numberRecordsProcessed, qint64(3));
    QCOMPARE(done.numberRecordsFailed, qint64(1));

    const BulkIngestResultFiles files = await(Service::fetchResultFiles("60.0", client, job.id, tokens));
    const QList<QStringList> successful = demo::parseDemoCsv(QString::fromUtf8(fileBytes(files.successfulResultsCsv)));
    // A header plus the updated and inserted rows.
    QCOMPARE(successful.size(), 3);
    QCOMPARE(successful[0], (QStringList{"sf__Id", "sf__Created", "Id", "Name"}));
    // The update returns its own Id with sf__Created "false", and the quoted comma survives the
    // round trip.
    QCOMPARE(successful[1], (QStringList{existing, "false", existing, "Renamed, Ltd"}));
    QCOMPARE(successful[2].mid(1), (QStringList{"true", "", "New Co"}));
    // The new record's Id is generated, so only its three-character prefix is compared with the
    // existing Account Id.
    QCOMPARE(successful[2][0].left(3), existing.left(3));
    const QList<QStringList> failed = demo::parseDemoCsv(QString::fromUtf8(fileBytes(files.failedResultsCsv)));
    QCOMPARE(failed.size(), 2);
    // Row 1 is the failed record: its Id column (index 2) keeps the input, and sf__Error (index 1)
    // holds the org's error.
    QCOMPARE(failed[1][2], QStringLiteral("not-an-id"));
    QVERIFY(failed[1][1].startsWith(QStringLiteral("MALFORMED_ID:")));
    // No rows were left unprocessed, so the file is only the quoted header.
    QCOMPARE(fileBytes(files.unprocessedRecordsCsv), QByteArray("\"Id\",\"Name\"\n"));

    // An object or key the org does not have is the create's error line.
    QCOMPARE(failureOf(Service::createUpsertJob("60.0", "Name", client, "Account", tokens)),
             QStringLiteral("Bad state: Create bulk job failed (400): InvalidJob : Invalid field for upsert, must be "
                            "an External Id custom or standard indexed field: Name"));
  }
};

// Runs the test class without a GUI application.
TAVREL_TEST_GUILESS_MAIN(BulkIngestTests)
#include "bulk_ingest_tests.moc"
