/*
 * Plays the Bulk API 2.0 ingest endpoints and the object list on a shared FakeOrg. The constructor
 * routes every method under jobsPath(), plus the /sobjects list, to _serve as deferred handlers.
 * _serve logs each request with its arrival time and decides the answer at once through _answer:
 * the bearer check first, then the object list or _jobResource. It delivers that answer after
 * answerDelayMs on a timer tied to _context and stamps the end time then. While holdAnswers is
 * set, the delivery closures queue in _held until releaseHeldAnswers(); atMostOneOutstanding() and
 * uploaded() read the log afterwards.
 */
#include "support/fake_org_bulk.h"

#include <QTimer>

namespace tavrel::test {

namespace {
// Shapes both failure bodies here as a one-element array holding {errorCode, message}.
Json bulkErrorList(const char* code, const QString& message) {
  return Json::array({{{"errorCode", code}, {"message", ss(message)}}});
}
FakeResponse notFound() {
  return FakeResponse::json(bulkErrorList("NOT_FOUND", QStringLiteral("The requested resource does not exist")), 404);
}
}  // namespace

FakeBulkOrg::FakeBulkOrg(FakeOrg& org, QString apiVersion)
    : _org(org), _apiVersion(std::move(apiVersion)), _context(std::make_unique<QObject>()) {
  // The clock starts here, so every startedNs and endedNs in the log counts from construction.
  _clock.start();
  const auto serve = [this](const RecordedRequest& r, std::function<void(FakeResponse)> respond) {
    _serve(r, std::move(respond));
  };
  // Prefix routes for all five methods send every path under jobsPath() to _serve, so unknown
  // sub-paths and methods reach _jobResource and get its 404 body.
  for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) _org.routePrefixDeferred(method, jobsPath(), serve);
  _org.routeDeferred("GET", dataPath() + QStringLiteral("/sobjects"), serve);
}

FakeBulkOrg::~FakeBulkOrg() = default;

SalesforceTokens FakeBulkOrg::tokens() const {
  SalesforceTokens t;
  t.accessToken = accessToken;
  t.instanceUrl = _org.baseUrl();
  t.tokenType = QStringLiteral("Bearer");
  return t;
}

QString FakeBulkOrg::dataPath() const { return QStringLiteral("/services/data/v") + _apiVersion; }
QString FakeBulkOrg::jobsPath() const { return dataPath() + QStringLiteral("/jobs/ingest"); }

// An entry whose endedNs is still -1 counts as outstanding and fails the check; otherwise each
// request must start no earlier than the previous one ended. Example: (0,5),(5,9) passes,
// (0,5),(4,9) fails since 4 < 5; an empty log passes.
bool FakeBulkOrg::atMostOneOutstanding() const {
  for (qsizetype i = 0; i < log.size(); ++i) {
    if (log[i].endedNs < 0) return false;
    if (i > 0 && log[i].startedNs < log[i - 1].endedNs) return false;
  }
  return true;
}

// Walks from the newest entry, so after two uploads the later body is returned; any PUT counts,
// whatever its path or answer.
QByteArray FakeBulkOrg::uploaded() const {
  for (auto it = log.crbegin(); it != log.crend(); ++it)
    if (it->request.method == "PUT") return it->request.body;
  return {};
}

// The answer is decided on arrival, not on delivery, so script changes made while an answer is
// delayed or held do not alter it, and _pollsAnswered advances on arrival.
void FakeBulkOrg::_serve(const RecordedRequest& request, std::function<void(FakeResponse)> respond) {
  // Entries are appended here, so the index taken before the append addresses this request's entry
  // when the timer stamps it.
  const qsizetype index = log.size();
  log.append(BulkLogEntry{request, _clock.nsecsElapsed(), -1});
  FakeResponse answer = _answer(request);
  auto send = [this, index, answer, respond] {
    // With _context as the timer's context, a pending answer is dropped rather than delivered once
    // the fake is destroyed; endedNs is stamped only after respond returns.
    QTimer::singleShot(answerDelayMs, _context.get(), [this, index, answer, respond] {
      respond(answer);
      log[index].endedNs = _clock.nsecsElapsed();
    });
  };
  if (holdAnswers)
    _held.append(std::move(send));
  else
    send();
}

void FakeBulkOrg::releaseHeldAnswers() {
  holdAnswers = false;
  // holdAnswers is cleared first and _held is emptied by the exchange, so each held answer goes
  // out once, in arrival order, each still after answerDelayMs.
  for (const auto& send : std::exchange(_held, {})) send();
}

FakeResponse FakeBulkOrg::_answer(const RecordedRequest& request) {
  // The token check comes before any path matching, so with a wrong header even an unknown path
  // answers 401 rather than 404.
  if (request.header("Authorization") != "Bearer " + accessToken.toUtf8()) return invalidSession();
  if (request.path == dataPath() + QStringLiteral("/sobjects"))
    return objectsAnswer ? *objectsAnswer : FakeResponse::json(objectList(defaultObjects()));
  return _jobResource(request);
}

FakeResponse FakeBulkOrg::_jobResource(const RecordedRequest& request) {
  // rest is empty for the collection, '/<id>' or '/<id>/<resource>' otherwise; a path such as
  // jobsPath()+"x" shares the prefix without being below it, hence the slash check.
  QString rest = request.path.mid(jobsPath().size());
  if (!rest.isEmpty() && !rest.startsWith(u'/')) return notFound();
  // Other clients add a trailing slash or spell the resources in other cases.
  while (rest.endsWith(u'/')) rest.chop(1);
  if (rest.isEmpty()) {
    if (request.method != "POST") return notFound();
    return createAnswer ? *createAnswer : jobAnswer(QStringLiteral("Open"));
  }
  const QStringList parts = rest.mid(1).split(u'/');
  // More than two segments or another id gives 404; the id compare is case-sensitive, while the
  // resource names below are not.
  if (parts.size() > 2 || parts[0] != jobId) return notFound();
  if (parts.size() == 1) {
    if (request.method == "PATCH") return closeAnswer ? *closeAnswer : jobAnswer(QStringLiteral("UploadComplete"));
    if (request.method == "DELETE") return FakeResponse::empty(204);
    if (request.method != "GET") return notFound();
    if (polls.isEmpty()) return jobAnswer(QStringLiteral("JobComplete"));
    // Each GET takes the next poll, then the last one repeats: with three polls, GETs 1 to 3 get
    // polls[0] to polls[2] and every later GET gets polls[2].
    return polls[std::min<qsizetype>(_pollsAnswered++, polls.size() - 1)];
  }
  const QString resource = parts[1];
  if (resource.compare(QStringLiteral("batches"), Qt::CaseInsensitive) == 0)
    return request.method == "PUT" ? (uploadAnswer ? *uploadAnswer : FakeResponse::empty(201)) : notFound();
  if (request.method != "GET") return notFound();
  // The search is linear and ignores case, so "failedresults" finds a "failedResults" key.
  for (auto it = results.constBegin(); it != results.constEnd(); ++it)
    if (it.key().compare(resource, Qt::CaseInsensitive) == 0) return *it;
  return notFound();
}

Json FakeBulkOrg::job(const QString& state, qint64 processed, qint64 failed) const {
  Json j = Json::object();
  j["id"] = ss(jobId);
  j["operation"] = "upsert";
  j["object"] = "Account";
  j["createdById"] = "005000000000001AAA";
  j["createdDate"] = "2024-05-01T09:30:00.000+0000";
  j["systemModstamp"] = "2024-05-01T09:30:01.000+0000";
  j["state"] = ss(state);
  j["externalIdFieldName"] = "External_Id__c";
  j["concurrencyMode"] = "Parallel";
  j["contentType"] = "CSV";
  // The version text becomes a JSON number: "60.0" gives 60.0.
  j["apiVersion"] = std::stod(ss(_apiVersion));
  // contentUrl is jobsPath() without its leading slash, followed by the id and "/batches".
  j["contentUrl"] = ss(jobsPath().mid(1) + u'/' + jobId + QStringLiteral("/batches"));
  j["lineEnding"] = "CRLF";
  j["columnDelimiter"] = "COMMA";
  j["numberRecordsProcessed"] = processed;
  j["numberRecordsFailed"] = failed;
  return j;
}

FakeResponse FakeBulkOrg::jobAnswer(const QString& state, qint64 processed, qint64 failed) const {
  return FakeResponse::json(job(state, processed, failed));
}

Json FakeBulkOrg::objectList(Json entries) {
  return {{"encoding", "UTF-8"}, {"maxBatchSize", 200}, {"sobjects", std::move(entries)}};
}

Json FakeBulkOrg::objectEntry(const QString& name, std::optional<bool> queryable) {
  Json e = Json::object();
  e["activateable"] = false;
  e["createable"] = true;
  // custom follows the "__c" suffix of the name; a null queryable leaves the key out.
  e["custom"] = name.endsWith(QStringLiteral("__c"));
  e["label"] = ss(name);
  e["name"] = ss(name);
  if (queryable) e["queryable"] = *queryable;
  e["urls"] = {{"sobject", ss("/services/data/v60.0/sobjects/" + name)}};
  return e;
}

// Account and Contact come out queryable, and AccountHistory not queryable.
Json FakeBulkOrg::defaultObjects() {
  return Json::array({objectEntry(QStringLiteral("Account")), objectEntry(QStringLiteral("Contact")),
                      objectEntry(QStringLiteral("AccountHistory"), false)});
}

FakeResponse FakeBulkOrg::invalidSession() {
  return FakeResponse::json(bulkErrorList("INVALID_SESSION_ID", QStringLiteral("Session expired or invalid")), 401);
}

}  // namespace tavrel::test
