#pragma once
// Client of the Bulk API 2.0 ingest jobs: one upsert job is created, given
// its CSV, closed, polled and asked for its three result files.
#include "auth/salesforce_oauth.h"
#include "net/http_client.h"
#include "core/json.h"
#include "core/received_file.h"

#include <QByteArray>
#include <QString>
#include <QCoro/QCoroTask>
#include <optional>

namespace tavrel {

// A job as the org last reported it.
struct BulkIngestJob {
  QString id;     // "" when the answer has none
  QString state;  // as the org spells it; "" when absent or not text
  qint64 numberRecordsProcessed = 0;
  qint64 numberRecordsFailed = 0;
  std::optional<QString> errorMessage;

  // "id" and "errorMessage" take the value's text form, "state" only text
  // (null counts as absent). The counts must be numbers: fractions are
  // truncated and values outside 0..INT64_MAX clamped; any other kind throws
  // Json::type_error. Other keys are ignored.
  static BulkIngestJob fromJson(const Json& object);
};

// The result files of a finished job, each the bytes exactly as received
// (a byte order mark or a byte that is no UTF-8 included), kept in a
// temporary file that goes with the last copy; nullopt when the org has none
// (404) or sent an empty or blank body.
struct BulkIngestResultFiles {
  std::optional<ReceivedFile> successfulResultsCsv;
  std::optional<ReceivedFile> failedResultsCsv;
  std::optional<ReceivedFile> unprocessedRecordsCsv;
};

// Stateless. A failed answer raises StateError with the REST error line of its
// operation; HTTP client failures pass through as they are.
class SalesforceBulkIngestService {
 public:
  static QCoro::Task<BulkIngestJob> createUpsertJob(QString apiVersion, QString externalIdFieldName,
                                                    HttpClient& client, QString sObjectName,
                                                    SalesforceTokens tokens);
  // The bytes go out whole, as they are.
  static QCoro::Task<> uploadJobCsv(QString apiVersion, QByteArray csvBytes, HttpClient& client, QString jobId,
                                    SalesforceTokens tokens);
  // Marks the upload complete so that the org starts processing.
  static QCoro::Task<> closeJob(QString apiVersion, HttpClient& client, QString jobId, SalesforceTokens tokens);
  // An answer without a text "state" raises "Unexpected bulk job response.".
  static QCoro::Task<BulkIngestJob> getJob(QString apiVersion, HttpClient& client, QString jobId,
                                           SalesforceTokens tokens);
  // The three downloads one after the other; the first failure ends it.
  static QCoro::Task<BulkIngestResultFiles> fetchResultFiles(QString apiVersion, HttpClient& client, QString jobId,
                                                             SalesforceTokens tokens);
};

}  // namespace tavrel
