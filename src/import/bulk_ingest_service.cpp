/*
 * Talks to the ingest jobs resource of the connected org: each call builds its URL from the
 * instance URL, the API version's data path and a job suffix, then sends it through HttpClient as
 * a coroutine. A status outside 2xx becomes a StateError carrying the REST error line of the named
 * operation. Job answers must decode to a JSON object, which BulkIngestJob::fromJson turns into a
 * job with clamped counts. Result files stream into a ReceivedFile instead of being parsed.
 */
#include "import/bulk_ingest_service.h"

#include "core/errors.h"
#include "core/json_member.h"
#include "net/rest_error.h"
#include "core/url_helpers.h"
#include "import/csv_reader.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavrel {

namespace {

// A count the org reports. Clamped before any conversion so that a huge or
// negative number can never wrap or be undefined behaviour.
qint64 countMember(const Json& object, const char* key) {
  // A member that presentMember does not find counts as 0.
  const Json* value = presentMember(object, key);
  if (!value) return 0;
  constexpr qint64 max = std::numeric_limits<qint64>::max();
  switch (value->type()) {
    case Json::value_t::number_unsigned: {
      const auto n = value->get<Json::number_unsigned_t>();
      // An unsigned count above INT64_MAX, e.g. 2^64 - 1, clamps to INT64_MAX.
      return n > static_cast<Json::number_unsigned_t>(max) ? max : static_cast<qint64>(n);
    }
    // A negative integer count becomes 0.
    case Json::value_t::number_integer: return std::max<qint64>(value->get<Json::number_integer_t>(), 0);
    case Json::value_t::number_float: {
      // Fractions are cut toward zero, e.g. 3.9 becomes 3; -0.5 truncates to -0, which fails d > 0
      // and gives 0.
      const double d = std::trunc(value->get<double>());
      if (!(d > 0)) return 0;  // also NaN
      // 2^63 is the first double above the range.
      if (d >= 9223372036854775808.0) return max;
      // The cast is defined here because d lies strictly between 0 and 2^63.
      return static_cast<qint64>(d);
    }
    default:
      // Strings, booleans, arrays, objects and any other JSON kind make the count unreadable, so
      // the whole job parse throws.
      throw Json::type_error::create(302, std::string("bulk job \"") + key + "\" is not a number", nullptr);
  }
}

HttpHeaders jobHeaders(const SalesforceTokens& tokens, QByteArray accept, QByteArray contentType = QByteArray()) {
  HttpHeaders out = bearerHeaders(tokens.accessToken, std::move(accept));
  // A Content-Type is added only when given, so a GET without a body sends none.
  if (!contentType.isEmpty()) out.append({"Content-Type", std::move(contentType)});
  return out;
}

// "/<job id>" followed by an optional resource; the id is one path segment.
QByteArray jobSuffix(const QString& jobId, QByteArrayView resource = {}) {
  // The id is trimmed, and a blank id throws before any URL is built or request sent.
  const QString id = jobId.trimmed();
  if (id.isEmpty()) throw StateError(QStringLiteral("Bulk job id is required."));
  QByteArray out = '/' + encodePathSegment(id);
  // The resource is appended without encoding; callers pass fixed path words.
  if (!resource.isEmpty()) out += '/' + resource.toByteArray();
  return out;
}

// Parameters are taken by value so the coroutine frame owns them across the suspension in send.
QCoro::Task<HttpResponse> sendRequest(HttpClient& client, QByteArray method, QUrl url, HttpHeaders headers,
                                      QByteArray body, QString operation) {
  HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers = std::move(headers);
  request.body = std::move(body);
  request.operation = std::move(operation);
  co_return co_await client.send(std::move(request));
}

// The jobs resource of the connection, followed by an already-encoded suffix.
// Throws StateError on a blank API version.
QUrl _baseJobsUri(const SalesforceTokens& tokens, const QString& apiVersion, QByteArrayView encodedSuffix = {}) {
  // The encoded suffix follows "/jobs/ingest", e.g. "/<id>/batches" for an upload.
  return urlOnInstance(tokens.instanceUrl, dataPathPrefix(apiVersion) + "/jobs/ingest" + encodedSuffix.toByteArray());
}

QCoro::Task<BulkIngestJob> jobRequest(HttpClient& client, QByteArray method, QUrl url, HttpHeaders headers,
                                      QByteArray body, QString operation) {
  const HttpResponse response =
      co_await sendRequest(client, std::move(method), std::move(url), std::move(headers), std::move(body), operation);
  // The status is checked before the body is touched, so an error body is never decoded as a job.
  if (!isSuccessStatus(response.status)) throw StateError(restErrorLine(operation, response));
  Json decoded;
  try {
    decoded = parseJsonOrDiscarded(response.body);
  } catch (const JsonTooDeep&) {
    throw StateError(QStringLiteral("Unexpected bulk job response."));
  }
  if (!decoded.is_object()) throw StateError(QStringLiteral("Unexpected bulk job response."));
  BulkIngestJob job = BulkIngestJob::fromJson(decoded);
  // The error text is passed through messageTextFromBody, with the tokens the request sent, only
  // when the org reported one.
  if (job.errorMessage) job.errorMessage = messageTextFromBody(*job.errorMessage, response.sentTokens);
  co_return job;
}

QCoro::Task<> bodilessRequest(HttpClient& client, QByteArray method, QUrl url, HttpHeaders headers, QByteArray body,
                              QString operation) {
  const HttpResponse response =
      co_await sendRequest(client, std::move(method), std::move(url), std::move(headers), std::move(body), operation);
  // The body of a successful answer is ignored.
  if (!isSuccessStatus(response.status)) throw StateError(restErrorLine(operation, response));
}

// One result download: 404 and a blank 2xx body mean the org has no such file.
// The body goes to a file as it arrives, never decoded: the download writes
// what the org sent, and a file of hundreds of megabytes is not held in memory.
QCoro::Task<std::optional<ReceivedFile>> _getResultCsv(HttpClient& client, QUrl url, QString accessToken) {
  const QString operation = QStringLiteral("Fetch results");
  // The file and its sink exist before the request, so the body is written there as it arrives.
  ReceivedFile file = ReceivedFile::create();
  HttpRequest request;
  request.url = std::move(url);
  request.headers = bearerHeaders(accessToken, "text/csv");
  request.operation = operation;
  request.bodySink = file.sink();
  const HttpResponse response = co_await client.send(std::move(request));
  // 404 is tested before the general status check, so a missing file becomes nullopt and not an
  // error.
  if (response.status == 404) co_return std::nullopt;
  if (!isSuccessStatus(response.status)) throw StateError(restErrorLine(operation, response));
  // The blank test runs only on a successful answer, after the whole body has been written.
  if (isBlankBytes(file.bytes().view())) co_return std::nullopt;
  co_return file;
}

}  // namespace

BulkIngestJob BulkIngestJob::fromJson(const Json& object) {
  BulkIngestJob job;
  if (const Json* id = presentMember(object, "id")) job.id = jsonValueText(*id);
  // A state that is not a JSON string leaves state empty, which getJob then rejects.
  if (const Json* state = presentMember(object, "state"); state && state->is_string()) job.state = jsonValueText(*state);
  job.numberRecordsProcessed = countMember(object, "numberRecordsProcessed");
  job.numberRecordsFailed = countMember(object, "numberRecordsFailed");
  if (const Json* message = presentMember(object, "errorMessage")) job.errorMessage = jsonValueText(*message);
  return job;
}

// Object and external id field names are trimmed; the job declares CSV with CRLF line endings and
// comma delimiters, so the uploaded bytes must be in that form.
QCoro::Task<BulkIngestJob> SalesforceBulkIngestService::createUpsertJob(QString apiVersion,
                                                                        QString externalIdFieldName,
                                                                        HttpClient& client, QString sObjectName,
                                                                        SalesforceTokens tokens) {
  QUrl url = _baseJobsUri(tokens, apiVersion);
  Json request = Json::object();
  request["object"] = ss(sObjectName.trimmed());
  request["operation"] = "upsert";
  request["externalIdFieldName"] = ss(externalIdFieldName.trimmed());
  request["contentType"] = "CSV";
  request["lineEnding"] = "CRLF";
  request["columnDelimiter"] = "COMMA";
  QByteArray body = QByteArray::fromStdString(dumpJson(request));
  const BulkIngestJob job = co_await jobRequest(client, "POST", std::move(url),
                                                jobHeaders(tokens, "application/json", "application/json"),
                                                std::move(body), QStringLiteral("Create bulk job"));
  // Without an id there is no job to upload to.
  if (job.id.trimmed().isEmpty()) throw StateError(QStringLiteral("Unexpected bulk job response."));
  co_return job;
}

QCoro::Task<> SalesforceBulkIngestService::uploadJobCsv(QString apiVersion, QByteArray csvBytes, HttpClient& client,
                                                        QString jobId, SalesforceTokens tokens) {
  // The CSV is sent with PUT to the job's batches resource, with the CSV content type.
  QUrl url = _baseJobsUri(tokens, apiVersion, jobSuffix(jobId, "batches"));
  co_await bodilessRequest(client, "PUT", std::move(url), jobHeaders(tokens, "application/json", "text/csv"),
                           std::move(csvBytes), QStringLiteral("Upload CSV"));
}

QCoro::Task<> SalesforceBulkIngestService::closeJob(QString apiVersion, HttpClient& client, QString jobId,
                                                    SalesforceTokens tokens) {
  QUrl url = _baseJobsUri(tokens, apiVersion, jobSuffix(jobId));
  // The fixed body sets the state to UploadComplete.
  co_await bodilessRequest(client, "PATCH", std::move(url), jobHeaders(tokens, "application/json", "application/json"),
                           QByteArray(R"({"state":"UploadComplete"})"), QStringLiteral("Close bulk job"));
}

QCoro::Task<BulkIngestJob> SalesforceBulkIngestService::getJob(QString apiVersion, HttpClient& client, QString jobId,
                                                               SalesforceTokens tokens) {
  QUrl url = _baseJobsUri(tokens, apiVersion, jobSuffix(jobId));
  BulkIngestJob job = co_await jobRequest(client, "GET", std::move(url), jobHeaders(tokens, "application/json"),
                                          QByteArray(), QStringLiteral("Get bulk job"));
  // Polling waits for a state; an answer without one would be polled for ever.
  if (job.state.trimmed().isEmpty()) throw StateError(QStringLiteral("Unexpected bulk job response."));
  co_return job;
}

QCoro::Task<BulkIngestResultFiles> SalesforceBulkIngestService::fetchResultFiles(QString apiVersion,
                                                                                 HttpClient& client, QString jobId,
                                                                                 SalesforceTokens tokens) {
  // Every address is built before the first request, so a bad id sends nothing.
  QUrl successful = _baseJobsUri(tokens, apiVersion, jobSuffix(jobId, "successfulResults"));
  QUrl failed = _baseJobsUri(tokens, apiVersion, jobSuffix(jobId, "failedResults"));
  QUrl unprocessed = _baseJobsUri(tokens, apiVersion, jobSuffix(jobId, "unprocessedrecords"));
  BulkIngestResultFiles files;
  // Downloads run one after another; if one throws, the later files are never requested and files
  // already received are dropped with the frame.
  files.successfulResultsCsv = co_await _getResultCsv(client, std::move(successful), tokens.accessToken);
  files.failedResultsCsv = co_await _getResultCsv(client, std::move(failed), tokens.accessToken);
  files.unprocessedRecordsCsv = co_await _getResultCsv(client, std::move(unprocessed), tokens.accessToken);
  co_return files;
}

}  // namespace tavrel
