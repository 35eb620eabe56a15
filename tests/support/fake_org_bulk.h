#pragma once
// Bulk API 2.0 ingest routes and the object list ("/sobjects") of the fake
// org: one scripted job (create, upload, close, a sequence of poll answers,
// three result files) and a log of every request with the times it arrived
// and was answered, so tests can see that no two were outstanding at once.
// Every route wants the bearer token `accessToken`; any other gets 401
// INVALID_SESSION_ID.
#include "auth/salesforce_oauth.h"
#include "support/fake_org.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <memory>
#include <optional>

namespace tavrel::test {

struct BulkLogEntry {
  RecordedRequest request;
  qint64 startedNs = 0;  // on the fake's own monotonic clock
  qint64 endedNs = -1;   // -1 until the answer is written
};

class FakeBulkOrg {
 public:
  static constexpr const char* kAccessToken = "00D!fake.bulk.access.token";
  static constexpr const char* kJobId = "7505g00000AbCdEAAV";

  explicit FakeBulkOrg(FakeOrg& org, QString apiVersion = QStringLiteral("60.0"));
  ~FakeBulkOrg();

  FakeOrg& org() { return _org; }
  SalesforceTokens tokens() const;
  // "/services/data/v60.0"
  QString dataPath() const;
  // "/services/data/v60.0/jobs/ingest"
  QString jobsPath() const;

  // ---- the script ----
  // The only token the routes accept.
  QString accessToken = QString::fromLatin1(kAccessToken);
  // The id the create hands out; requests for another id get 404.
  QString jobId = QString::fromLatin1(kJobId);
  // Replace the default answers: create 200 with the Open job, upload 201
  // empty, close 200 with the job in UploadComplete.
  std::optional<FakeResponse> createAnswer;
  std::optional<FakeResponse> uploadAnswer;
  std::optional<FakeResponse> closeAnswer;
  // Answers of the job's GET in turn; the last repeats. Empty: JobComplete.
  QList<FakeResponse> polls;
  // Result downloads by resource ("successfulResults", "failedResults",
  // "unprocessedrecords"); 404 when not set.
  QHash<QString, FakeResponse> results;
  // The object list; default: objectList(defaultObjects()).
  std::optional<FakeResponse> objectsAnswer;
  // How long each answer is held back, so that overlapping requests would
  // show in the log.
  int answerDelayMs = 3;
  // While set, answers wait until releaseHeldAnswers(): a test acts while
  // the client is sure to be waiting for one.
  bool holdAnswers = false;
  void releaseHeldAnswers();

  // ---- what was seen ----
  QList<BulkLogEntry> log;
  // True when every request arrived after the one before it was answered.
  bool atMostOneOutstanding() const;
  // The body of the last upload; empty before one.
  QByteArray uploaded() const;

  // ---- bodies ----
  // A job document as the org sends it, with the given state and counts.
  Json job(const QString& state, qint64 processed = 0, qint64 failed = 0) const;
  FakeResponse jobAnswer(const QString& state, qint64 processed = 0, qint64 failed = 0) const;
  // {"encoding":"UTF-8","maxBatchSize":200,"sobjects":[...]}
  static Json objectList(Json entries);
  // One entry of the list; `queryable` null leaves the key out.
  static Json objectEntry(const QString& name, std::optional<bool> queryable = true);
  static Json defaultObjects();
  static FakeResponse invalidSession();

 private:
  void _serve(const RecordedRequest& request, std::function<void(FakeResponse)> respond);
  FakeResponse _answer(const RecordedRequest& request);
  FakeResponse _jobResource(const RecordedRequest& request);

  FakeOrg& _org;
  QString _apiVersion;
  QElapsedTimer _clock;
  // Owns the held-back answers: they are dropped with this fake.
  std::unique_ptr<QObject> _context;
  int _pollsAnswered = 0;
  QList<std::function<void()>> _held;
};

}  // namespace tavrel::test
