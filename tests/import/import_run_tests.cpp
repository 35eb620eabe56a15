/*
 * Runs ImportRun against a fake Bulk org set up by RunFixture and checks the requests it sends,
 * the phases ImportModel passes through, the pauses between polls and what an error or refusal
 * leaves in the model. A run creates the job, uploads the payload, closes the job, polls it and
 * then downloads three result files, one request at a time. Requests are compared in the fixture's
 * "METHOD /path-after-jobs" form, and poll waits are recorded instead of slept, except in the one
 * test that uses the real timer. The refusal tests first seed an earlier run's state and then
 * check that nothing in it was replaced and no request was sent.
 */
#include "core/errors.h"
#include "run_fixture.h"
#include "support/received_files.h"
#include "support/test_main.h"

#include <QTest>

using namespace tavrel;
using namespace tavrel::test;
using namespace std::chrono_literals;

// Registers ImportPhase with Qt's meta-type system so it can be held in a QVariant.
Q_DECLARE_METATYPE(tavrel::ImportPhase)

namespace {

// Id of the job the fake org creates, used to build the expected request paths.
const QString kJob = QString::fromLatin1(FakeBulkOrg::kJobId);

// A state left by an earlier run, which a refused press must keep.
void seedEarlierRun(ImportModel& model) {
  // Held until the function ends, so the phase, job and results are all set under one Batch.
  ImportModel::Batch batch(model);
  model.setPhase(ImportPhase::complete);
  BulkIngestJob job;
  job.id = QStringLiteral("750EARLIER");
  job.state = QStringLiteral("JobComplete");
  model.setJob(std::make_shared<const BulkIngestJob>(job));
  // Only the successful-results file is present in the earlier run; the failed and unprocessed
  // files are std::nullopt.
  model.setResults(std::make_shared<const BulkIngestResultFiles>(
      BulkIngestResultFiles{receivedFile(QByteArray("a\n1\n")), std::nullopt, std::nullopt}));
}

}  // namespace

class ImportRunTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void happyPathRunsOneRequestAtATime() {
    RunFixture f;
    f.scriptResults();
    f.fake.polls = {f.fake.jobAnswer("UploadComplete"), f.fake.jobAnswer("InProgress", 1),
                    f.fake.jobAnswer("JobComplete", 2, 1)};
    const QByteArray payload = f.model.buildCsvPayload();
    f.runToEnd();

    // Expected order: create (POST), upload the CSV to the job's batches (PUT), close (PATCH),
    // poll the job, then fetch the successful, failed and unprocessed result files.
    QCOMPARE(f.requests(), (QStringList{"POST /", "PUT /" + kJob + "/batches", "PATCH /" + kJob, "GET /" + kJob,
                                        "GET /" + kJob, "GET /" + kJob, "GET /" + kJob + "/successfulResults",
                                        "GET /" + kJob + "/failedResults", "GET /" + kJob + "/unprocessedrecords"}));
    QVERIFY(f.fake.atMostOneOutstanding());
    // The bytes uploaded equal what the model built before the press, which shows the run sends
    // the payload unchanged.
    QCOMPARE(f.fake.uploaded(), payload);
    QCOMPARE(f.fake.uploaded(), QByteArray("External_Id__c,Name\r\nA-1,Acme\r\nA-2,\"Beta, Inc.\""));
    QCOMPARE(f.pauses, (std::vector<std::chrono::milliseconds>{2000ms, 2000ms}));
    // idle while starting: the press marks the run before the tokens are read
    QCOMPARE(f.phases, (QList<ImportPhase>{ImportPhase::idle, ImportPhase::creatingJob, ImportPhase::uploadingCsv,
                                           ImportPhase::closingJob, ImportPhase::processing,
                                           ImportPhase::fetchingResults, ImportPhase::complete}));
    QVERIFY(!f.model.running());
    QVERIFY(!f.model.error());
    QCOMPARE(f.model.job()->state, QStringLiteral("JobComplete"));
    QCOMPARE(f.model.job()->numberRecordsProcessed, 2);
    QVERIFY(f.model.results()->successfulResultsCsv->readAll().startsWith("\"sf__Id\""));
    // The fake answers 404 for unscripted files, and a 404 leaves that file unset without failing
    // the run.
    QVERIFY(!f.model.results()->unprocessedRecordsCsv);  // 404: no such file
  }

  // Between two polls the run asks the clock for 2 s, and the clock's timer
  // does not end that wait sooner (a coarse timer may end it 5 % early).
  void pollsWaitTwoSecondsOnTheClock() {
    RunFixture f;
    std::vector<std::chrono::milliseconds> asked;
    const WaitFn clock = timerWait();
    // Wraps the real timer so each requested pause is recorded and still actually waited.
    f.run.setPollWait([&asked, clock](std::chrono::milliseconds pause) {
      asked.push_back(pause);
      return clock(pause);
    });
    f.fake.polls = {f.fake.jobAnswer("InProgress"), f.fake.jobAnswer("JobComplete")};
    await(f.run.runImport());
    QCOMPARE(asked, std::vector<std::chrono::milliseconds>{2000ms});
    QList<qint64> polls;
    for (const BulkLogEntry& e : f.fake.log)
      if (e.request.method == "GET" && e.request.path.endsWith(kJob)) polls.append(e.startedNs);
    QCOMPARE(polls.size(), 2);
    // The gap is measured between the start times, in nanoseconds, of the two job polls. It must
    // be at least 1.95 s, 50 ms under the 2 s asked for, so a wait that ended 5 % early (1.9 s)
    // would fail.
    QVERIFY2(polls[1] - polls[0] >= 1'950'000'000, qPrintable(QString::number(polls[1] - polls[0])));
    QCOMPARE(f.model.phase(), ImportPhase::complete);
  }

  void jobsEndingBadlyStillFetchTheirFiles_data() {
    QTest::addColumn<QString>("state");
    QTest::newRow("failed") << "Failed";
    QTest::newRow("aborted") << "Aborted";
    QTest::newRow("case of the org's choosing") << "ABORTED";
  }
  // A job that ends Failed or Aborted, in any letter case, still has its three files fetched: 8
  // requests ending with unprocessedrecords. The phase becomes failed, but error() stays empty
  // because the run itself did not fail, and the job's errorMessage is kept. The two polls are
  // separated by a single pause.
  void jobsEndingBadlyStillFetchTheirFiles() {
    QFETCH(QString, state);
    RunFixture f;
    f.scriptResults();
    Json job = f.fake.job(state, 2, 2);
    job["errorMessage"] = "InvalidBatch : Field name not found : Nope";
    f.fake.polls = {f.fake.jobAnswer("InProgress"), FakeResponse::json(job)};
    f.runToEnd();
    QCOMPARE(f.requests().size(), 8);
    QCOMPARE(f.requests().last(), "GET /" + kJob + "/unprocessedrecords");
    QCOMPARE(f.model.phase(), ImportPhase::failed);
    QVERIFY(!f.model.error());
    QVERIFY(f.model.results());
    QCOMPARE(f.model.job()->errorMessage, QStringLiteral("InvalidBatch : Field name not found : Nope"));
    QCOMPARE(f.pauses.size(), size_t(1));
  }

  void errorsEndTheRunAsFailed_data() {
    QTest::addColumn<int>("step");  // 0 create, 1 second poll, 2 a download
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("keptJobState");
    QTest::newRow("create 400") << 0
                                << "Bad state: Create bulk job failed (400): InvalidJob : Field External_Id__c not found"
                                << "";
    QTest::newRow("poll 500 keeps the last job") << 1 << "Bad state: Get bulk job failed (500): Server down"
                                                 << "InProgress";
    QTest::newRow("fetch 500") << 2 << "Bad state: Fetch results failed (500): Server down" << "JobComplete";
  }
  // Any failed request ends the run in the failed phase with "Bad state: <step> failed (<status>):
  // <message>", taken from the org's error array. The earlier run's results are cleared, and the
  // job is whatever was last received: none after a failed create, InProgress after a failed
  // second poll, and JobComplete after a failed download.
  void errorsEndTheRunAsFailed() {
    QFETCH(int, step);
    QFETCH(QString, error);
    QFETCH(QString, keptJobState);
    RunFixture f;
    seedEarlierRun(f.model);
    const FakeResponse down = FakeResponse::json(
        Json::array({{{"errorCode", "SERVER_ERROR"}, {"message", "Server down"}}}), 500);
    if (step == 0)
      f.fake.createAnswer = FakeResponse::json(
          Json::array({{{"errorCode", "INVALIDJOB"}, {"message", "InvalidJob : Field External_Id__c not found"}}}),
          400);
    if (step == 1) f.fake.polls = {f.fake.jobAnswer("InProgress"), down};
    if (step == 2) f.fake.results.insert(QStringLiteral("successfulResults"), down);
    f.runToEnd();
    QCOMPARE(f.model.error(), std::optional<QString>(error));
    QCOMPARE(f.model.phase(), ImportPhase::failed);
    QVERIFY(!f.model.results());
    QVERIFY(!f.model.running());
    // With no job kept, the expected state is the empty string from the first row.
    QCOMPARE(f.model.job() ? f.model.job()->state : QString(), keptJobState);
    if (step == 0) QCOMPARE(f.requests(), QStringList{"POST /"});
  }

  // Polling waits for one of three states, however the org spells them; an
  // answer without a text state ends the run instead of polling for ever.
  void pollAnswersWithoutAKnownState_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("error");  // empty: the run completes
    QTest::newRow("no state") << QByteArray(R"({"id":"7505g00000AbCdEAAV","numberRecordsProcessed":2})")
                              << "Bad state: Unexpected bulk job response.";
    QTest::newRow("state not text") << QByteArray(R"({"id":"7505g00000AbCdEAAV","state":3})")
                                    << "Bad state: Unexpected bulk job response.";
    QTest::newRow("spaced and upper case") << QByteArray(R"({"id":"7505g00000AbCdEAAV","state":"JOBCOMPLETE "})")
                                           << QString();
  }
  // A missing or non-string state ends the run after five requests (create, upload, close, two
  // polls), keeping the first poll's job. "JOBCOMPLETE " with a trailing space is matched after
  // trimming and ignoring case, but it is stored exactly as received, and the run goes on to all
  // three downloads.
  void pollAnswersWithoutAKnownState() {
    QFETCH(QByteArray, answer);
    QFETCH(QString, error);
    RunFixture f;
    f.scriptResults();
    f.fake.polls = {f.fake.jobAnswer("InProgress"), FakeResponse::text(answer, 200, "application/json")};
    f.runToEnd();
    QCOMPARE(f.model.error(), error.isEmpty() ? std::nullopt : std::optional<QString>(error));
    QCOMPARE(f.model.phase(), error.isEmpty() ? ImportPhase::complete : ImportPhase::failed);
    QVERIFY(!f.model.running());
    // A failed run keeps the job as last polled with a state.
    QCOMPARE(f.model.job()->state, error.isEmpty() ? QStringLiteral("JOBCOMPLETE ") : QStringLiteral("InProgress"));
    QCOMPARE(f.requests().size(), error.isEmpty() ? 8 : 5);
  }

  void refusalsBeforeTheJobLeaveTheTabAsItWas_data() {
    QTest::addColumn<int>("setup");
    QTest::addColumn<QString>("error");
    QTest::newRow("External ID not mapped")
        << 0 << "Mapping is incomplete. Make sure you selected an External ID field and mapped it from the CSV.";
    QTest::newRow("no connection") << 1 << "Select a connection first.";
    QTest::newRow("blank connection") << 2 << "Select a connection first.";
    QTest::newRow("unknown connection") << 3 << "Connection not found.";
    QTest::newRow("strict Id check")
        << 4 << "Bad state: Invalid Id value in row 3 for ParentId: \"bogus\"";
  }
  // Each case is set up before seedEarlierRun, so the run is refused with the earlier state in
  // place. Comparing the shared pointers shows the job and results objects were not replaced, the
  // phase stays complete and the fake logged no request. In case 4, the blank ParentId on row 2
  // passes and the run stops on row 3's bogus value.
  void refusalsBeforeTheJobLeaveTheTabAsItWas() {
    QFETCH(int, setup);
    QFETCH(QString, error);
    RunFixture f;
    switch (setup) {
      case 0: f.model.removeMapping(QStringLiteral("External_Id__c")); break;
      case 1: f.model.setConnectionId(std::nullopt); break;
      case 2: f.model.setConnectionId(QStringLiteral("  ")); break;
      case 3: f.model.setConnectionId(QStringLiteral("gone")); break;
      case 4:
        f.load("External_Id__c,Name,ParentId\r\nA-1,a,001000000000001AAA\r\nA-2,b,\r\nA-3,c,bogus\r\n");
        f.model.setStrictMapping(true);
        break;
    }
    seedEarlierRun(f.model);
    const auto job = f.model.job();
    const auto results = f.model.results();
    f.runToEnd();
    QCOMPARE(f.model.error(), std::optional<QString>(error));
    QCOMPARE(f.model.phase(), ImportPhase::complete);
    QVERIFY(f.model.job() == job);
    QVERIFY(f.model.results() == results);
    QVERIFY(!f.model.running());
    QVERIFY(f.fake.log.isEmpty());
  }

  void anOversizedPayloadIsRefusedBeforeAnyRequest() {
    RunFixture f;
    // One value makes the payload one byte longer than the limit.
    const QByteArray header = "External_Id__c\r\n";
    // sizeof counts the string's terminating zero, hence the minus 1. With one column, one row and
    // no final line end, the payload is the header plus the value, exactly one byte over
    // kMaxBulkUploadBytes.
    const qsizetype valueSize = kMaxBulkUploadBytes + 1 - qsizetype(sizeof("External_Id__c\r\n") - 1);
    f.load(header + QByteArray(valueSize, 'x'));
    f.runToEnd();
    QCOMPARE(f.model.error(),
             std::optional<QString>("Bad state: CSV payload is too large for one Bulk API upload (100.0 MB; the limit "
                                    "is 100 MB). Split the file and import the parts one after another."));
    QVERIFY(f.fake.log.isEmpty());
    // No earlier run is seeded here, so the phase staying idle shows the refusal happened before
    // the job started.
    QCOMPARE(f.model.phase(), ImportPhase::idle);
    // The size is given in units of 1,048,576 bytes to one decimal: 115,600,000 / 1,048,576 ≈
    // 110.24, which is shown as 110.2.
    QCOMPARE(payloadTooLargeMessage(115'600'000).left(72),
             QStringLiteral("CSV payload is too large for one Bulk API upload (110.2 MB; the limit is"));
  }

  // The run takes its connection, object, mapping and payload at the press. A second press while
  // the first is running sends no request, so only one POST is made. Changes made afterwards are
  // not seen: the job is created for Account with connection A's token and the original payload.
  void thePressTakesItsInputsAtOnce() {
    RunFixture f;
    const QByteArray payload = f.model.buildCsvPayload();
    auto first = f.run.runImport();
    QVERIFY(f.model.running());  // already while the tokens are read
    // A second press, and changes of every input, while the first starts.
    auto second = f.run.runImport();
    f.model.setConnectionId(QStringLiteral("B"));
    f.model.setSelectedSObject(QStringLiteral("Contact"));
    f.model.chooseField(QStringLiteral("Name"), QString());
    await(std::move(second));
    await(std::move(first));
    QCOMPARE(f.requests().count(QStringLiteral("POST /")), 1);
    const Json created = Json::parse(f.fake.log.front().request.body.toStdString());
    QVERIFY(created["object"] == "Account");
    QCOMPARE(f.fake.log.front().request.header("Authorization"), "Bearer " + f.fake.accessToken.toUtf8());
    QCOMPARE(f.fake.uploaded(), payload);
    QCOMPARE(f.model.phase(), ImportPhase::complete);
  }

  void aRunWhoseTabIsGoneStopsSilently() {
    RunFixture f;
    // Made on the heap so it can be deleted while its task is still waiting on the held create
    // request.
    auto* run = new ImportRun(&f.model, ImportRunServices{&f.ws.auth, &f.ws.connections, &f.ws.tokenStore,
                                                          &f.ws.client});
    f.fake.holdAnswers = true;
    auto task = run->runImport();
    QVERIFY(spinUntil([&] { return !f.fake.log.isEmpty(); }));
    delete run;
    f.fake.releaseHeldAnswers();
    // Once the run is deleted, the released answer does not move it on: only the POST was sent and
    // the phase stays creatingJob.
    await(std::move(task));
    QVERIFY(settleRequests(f.ws.client));
    QCOMPARE(f.requests(), QStringList{"POST /"});
    QCOMPARE(f.model.phase(), ImportPhase::creatingJob);
  }
};

TAVREL_TEST_GUILESS_MAIN(ImportRunTests)
#include "import_run_tests.moc"
