/*
 * Serves the demo org's ingest-job endpoints: handle parses the path after jobs/ingest and
 * dispatches to _create, the upload PUT, _close, polling, deletion and the three result downloads.
 * Jobs live in _jobs keyed by id, while _order keeps creation order for eviction. A job must be
 * created, given data while Open, then closed with UploadComplete. _close runs _process at once,
 * which parses the upload with parseDemoCsv, matches each row against the shared DemoDataSet and
 * builds the result CSVs, but the job's visible state only reaches finalState after later polls.
 * _jobJson renders the job for the create, close and poll answers.
 */
#include "support/demo_org/demo_bulk.h"

#include "support/demo_org/demo_responses.h"
#include "support/demo_org/demo_soql.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringDecoder>

namespace tavrel::demo {

namespace {

using test::FakeResponse;

// Gives an empty string when the key is absent or holds a non-string value, so _create sees a
// number or null as an empty name and rejects it with its own error.
QString textMember(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? qs(it->get<std::string>()) : QString();
}

// Always wraps the value in double quotes and doubles any quote inside, so commas and line breaks
// stay in one cell: say "hi" becomes "say ""hi""" with the outer quotes added.
QString quoted(const QString& value) {
  QString out = value;
  out.replace(u'"', QStringLiteral("\"\""));
  return u'"' + out + u'"';
}

// Every cell is quoted, and the line always ends in LF whatever lineEnding the job asked for.
QByteArray csvLine(const QStringList& fields) {
  QStringList cells;
  cells.reserve(fields.size());
  for (const auto& f : fields) cells.append(quoted(f));
  return cells.join(u',').toUtf8() + '\n';
}

// Results can be fetched only in one of these states, and polls no longer move a job that has
// reached one; deletion needs one of these or Open.
bool isFinal(const QString& state) {
  return state == QLatin1String("JobComplete") || state == QLatin1String("Failed") ||
         state == QLatin1String("Aborted");
}

}  // namespace

// Works character by character with one flag for being inside quotes. quotedField remembers that
// the current field opened with a quote, so a later quote in it is kept as text, and rowHasContent
// decides whether text after the last line break forms a final row. A blank line still yields a
// row holding one empty field, while a trailing line break adds no extra row. Example: a,"b ""c"""
// followed by LF gives one row with the fields a and b "c".
QList<QStringList> parseDemoCsv(const QString& text) {
  QList<QStringList> rows;
  QStringList row;
  QString field;
  bool quotedField = false, inQuotes = false, rowHasContent = false;
  // A leading U+FEFF is skipped by starting the scan at index 1.
  qsizetype i = text.startsWith(QChar(0xFEFF)) ? 1 : 0;
  const auto endField = [&] {
    row.append(field);
    field.clear();
    quotedField = false;
  };
  const auto endRow = [&] {
    endField();
    rows.append(row);
    row.clear();
    rowHasContent = false;
  };
  for (; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (inQuotes) {
      // Inside quotes a doubled quote is one literal quote and a lone quote ends the quoting;
      // commas and line breaks in between, CRLF included, stay in the field.
      if (c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"') {
        field += u'"';
        ++i;
      } else if (c == u'"') {
        inQuotes = false;
      } else {
        field += c;
      }
      continue;
    }
    // A quote opens quoting only at the very start of a field that was not already quoted; after
    // the closing quote, further characters, quotes included, are appended as plain text, so "a"b
    // reads as ab.
    if (c == u'"' && field.isEmpty() && !quotedField) {
      inQuotes = quotedField = rowHasContent = true;
    } else if (c == u',') {
      endField();
      rowHasContent = true;
    } else if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
      // The LF that follows ends the row.
    } else if (c == u'\n') {
      endRow();
    } else {
      field += c;
      rowHasContent = true;
    }
  }
  // Flushes a last row that no LF ended. rowHasContent keeps a last row whose only field is quoted
  // and empty, or one that ends in a comma, which an empty field alone would not show.
  if (rowHasContent || !field.isEmpty()) endRow();
  return rows;
}

// Routes by method and by the one or two path segments after the job id. Anything else, and any id
// not in _jobs, evicted jobs included, answers notFound.
test::FakeResponse DemoBulkJobs::handle(const test::RecordedRequest& request, const QString& rest,
                                       const QString& apiPath) {
  // Trailing slashes are dropped first, so a path ending in / routes like the bare form.
  QString path = rest;
  while (path.endsWith(u'/')) path.chop(1);
  // With no segment left, only POST means anything: it creates a job.
  if (path.isEmpty()) return request.method == "POST" ? _create(request, apiPath) : notFound();
  if (!path.startsWith(u'/')) return notFound();
  const QStringList parts = path.mid(1).split(u'/');
  const auto it = _jobs.find(parts[0]);
  // parts[0] is the job id, looked up case-sensitively; more than two segments never names a
  // route.
  if (parts.size() > 2 || it == _jobs.end()) return notFound();
  Job& job = *it;

  if (parts.size() == 1) {
    if (request.method == "GET") {
      // Each poll after the close moves the job on.
      if (job.state == QLatin1String("UploadComplete") || job.state == QLatin1String("InProgress")) {
        // polls counts GETs since the close: with kPollsInProgress 2, polls 1 and 2 answer
        // InProgress and poll 3 moves to the finalState _process chose, JobComplete or Failed. An
        // Open, aborted or finished job is returned unchanged.
        ++job.polls;
        job.state = job.polls <= kPollsInProgress ? QStringLiteral("InProgress") : job.finalState;
      }
      return FakeResponse::json(_jobJson(job, apiPath));
    }
    if (request.method == "PATCH") return _close(job, request.body, apiPath);
    // A job can be deleted while Open or once final, not while it is being worked through. It
    // leaves both _jobs and _order, so the eviction count stays right.
    if (request.method == "DELETE") {
      if (!isFinal(job.state) && job.state != QLatin1String("Open"))
        return errorResponse("INVALIDJOBSTATE", QStringLiteral("Job is still being processed"));
      _jobs.erase(it);
      _order.removeAll(parts[0]);
      return FakeResponse::empty(204);
    }
    return notFound();
  }

  // The sub-resource name is matched ignoring case.
  const QString resource = parts[1].toLower();
  if (resource == QLatin1String("batches")) {
    if (request.method != "PUT") return notFound();
    if (job.state != QLatin1String("Open"))
      return errorResponse("INVALIDJOBSTATE", QStringLiteral("Data can only be uploaded to an Open job"), 409);
    // Each PUT replaces the whole upload rather than appending to it; nothing is parsed until the
    // job is closed.
    job.upload = request.body;
    return FakeResponse::empty(201);
  }
  if (request.method != "GET") return notFound();
  // All three result files need a final state. A job aborted before it was closed serves empty
  // bodies, since _process never filled them.
  if (!isFinal(job.state)) return errorResponse("INVALIDJOBSTATE", QStringLiteral("Job is not complete yet"));
  const auto csv = [](const QByteArray& body) { return FakeResponse::text(body, 200, "text/csv"); };
  if (resource == QLatin1String("successfulresults")) return csv(job.successfulResults);
  if (resource == QLatin1String("failedresults")) return csv(job.failedResults);
  if (resource == QLatin1String("unprocessedrecords")) return csv(job.unprocessedRecords);
  return notFound();
}

// Checks the request in a fixed order and answers the first problem found: the body is a JSON
// object, the object exists with restApi set, the operation is upsert, the object is deletable,
// the key field qualifies, and content type and delimiter are absent or CSV and COMMA.
test::FakeResponse DemoBulkJobs::_create(const test::RecordedRequest& request, const QString& apiPath) {
  const Json body = parseJsonOrDiscarded(request.body);
  if (!body.is_object()) return errorResponse("JSON_PARSER_ERROR", QStringLiteral("The job request is not a JSON object"));
  const QString objectName = textMember(body, "object");
  const QString operation = textMember(body, "operation");
  const QString keyField = textMember(body, "externalIdFieldName");
  const DemoObject* object = _data.object(objectName);
  if (!object || !object->restApi) return errorResponse("INVALIDJOB", QStringLiteral("InvalidJob : Unable to find object: ") + objectName);
  if (operation != QLatin1String("upsert"))
    return errorResponse("INVALIDJOB", QStringLiteral("InvalidJob : The demo org runs upsert jobs only, not: ") + operation);
  if (!object->deletable)
    return errorResponse("INVALIDJOB", QStringLiteral("InvalidJob : Entity %1 is not writable").arg(object->name));
  const DemoField* key = object->field(keyField);
  // Any field of type id qualifies as the upsert key. Otherwise the field's extra must carry
  // externalId true, as Warehouse_Code__c and ERP_Id__c do.
  const bool keyAllowed = key && (key->type == QLatin1String("id") || key->extra.value("externalId", false));
  if (!keyAllowed)
    return errorResponse("INVALIDJOB",
                 QStringLiteral("InvalidJob : Invalid field for upsert, must be an External Id custom or standard "
                                "indexed field: ") +
                     keyField);
  const QString contentType = textMember(body, "contentType");
  if (!contentType.isEmpty() && contentType != QLatin1String("CSV"))
    return errorResponse("INVALIDJOB", QStringLiteral("InvalidJob : Unsupported content type: ") + contentType);
  const QString delimiter = textMember(body, "columnDelimiter");
  if (!delimiter.isEmpty() && delimiter != QLatin1String("COMMA"))
    return errorResponse("INVALIDJOB", QStringLiteral("InvalidJob : The demo org reads comma-separated data only"));

  Job job;
  // Job ids come from the 750 prefix and a counter that only grows, so a deleted or evicted job's
  // id is not reused.
  job.id = demoRecordId(QStringLiteral("750"), _nextJob++);
  job.object = object->name;
  // The key is stored with the field's own spelling, since field() matched it ignoring case.
  job.externalIdFieldName = key->name;
  // Only an exact CRLF is kept; any other or missing value becomes LF.
  job.lineEnding = textMember(body, "lineEnding") == QLatin1String("CRLF") ? QStringLiteral("CRLF")
                                                                             : QStringLiteral("LF");
  job.state = QStringLiteral("Open");
  job.createdDate = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz+0000"));
  _jobs.insert(job.id, job);
  // Once more than kMaxJobs are held, the oldest are dropped from _jobs. The new job is last in
  // _order, so it is never the one evicted, and creating a twenty-first job removes the first.
  _order.append(job.id);
  while (_order.size() > kMaxJobs) _jobs.remove(_order.takeFirst());
  return FakeResponse::json(_jobJson(job, apiPath));
}

// Accepts only two transitions: Aborted from any state that is not final, and UploadComplete from
// Open with data. A missing or non-object body gives an empty state and the unknown-state error.
test::FakeResponse DemoBulkJobs::_close(Job& job, const QByteArray& body, const QString& apiPath) {
  const Json request = parseJsonOrDiscarded(body);
  const QString state = request.is_object() ? textMember(request, "state") : QString();
  if (state == QLatin1String("Aborted")) {
    if (isFinal(job.state)) return errorResponse("INVALIDJOBSTATE", QStringLiteral("Job is already finished"));
    job.state = job.finalState = state;
  } else if (state == QLatin1String("UploadComplete")) {
    if (job.state != QLatin1String("Open"))
      return errorResponse("INVALIDJOBSTATE", QStringLiteral("Only an Open job can be closed"));
    if (job.upload.isEmpty()) return errorResponse("INVALIDJOBSTATE", QStringLiteral("No data was uploaded to the job"));
    // _process runs before the state is set, so results and finalState are ready by the time polls
    // reach them; the job shows UploadComplete until polls move it on.
    _process(job);
    job.state = state;
  } else {
    return errorResponse("INVALIDJOBSTATE", QStringLiteral("Unknown job state: ") + state);
  }
  return FakeResponse::json(_jobJson(job, apiPath));
}

// Parses the upload, checks the header against the object's fields, then handles each data row on
// its own. Each row is appended to one of the three result CSVs, which start with their header
// lines. The data set is only read.
void DemoBulkJobs::_process(Job& job) {
  const DemoObject* object = _data.object(job.object);
  // The whole upload is decoded in one call, and hasError then reports any bytes that were not
  // valid UTF-8.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(job.upload);
  const QList<QStringList> rows = parseDemoCsv(text);
  const QStringList header = rows.isEmpty() ? QStringList() : rows.front();
  job.successfulResults = csvLine(QStringList{"sf__Id", "sf__Created"} + header);
  job.failedResults = csvLine(QStringList{"sf__Id", "sf__Error"} + header);
  job.unprocessedRecords = csvLine(header);

  // A column the object does not have fails the whole job, as the real org does.
  QString problem;
  // Only the first problem is kept: invalid UTF-8, then the first header column that is not a
  // field of the object, then a missing key column.
  if (decoder.hasError()) problem = QStringLiteral("InvalidBatch : The data is not valid UTF-8");
  for (const QString& column : header)
    if (problem.isEmpty() && !object->field(column))
      problem = QStringLiteral("InvalidBatch : Field name not found : ") + column;
  // Position of the key column, found ignoring case, or -1 when no column matches.
  const qsizetype keyColumn = [&] {
    for (qsizetype i = 0; i < header.size(); ++i)
      if (header[i].compare(job.externalIdFieldName, Qt::CaseInsensitive) == 0) return i;
    return qsizetype(-1);
  }();
  if (problem.isEmpty() && keyColumn < 0)
    problem = QStringLiteral("InvalidBatch : The upsert field %1 is missing from the header").arg(job.externalIdFieldName);
  if (!problem.isEmpty()) {
    job.finalState = QStringLiteral("Failed");
    job.errorMessage = problem;
    // A job-level failure processes nothing: every data row goes to unprocessedRecords, and
    // processed and failed stay 0.
    for (qsizetype r = 1; r < rows.size(); ++r) job.unprocessedRecords += csvLine(rows[r]);
    return;
  }

  // The key field is known to exist here, because every header column passed the field check and
  // one of them matched it.
  const bool byId = object->field(job.externalIdFieldName)->type == QLatin1String("id");
  // 15 or 18 letters and digits, the two id lengths DemoDataSet::find accepts.
  static const QRegularExpression idShape(QStringLiteral("^[A-Za-z0-9]{15}([A-Za-z0-9]{3})?$"));
  for (qsizetype r = 1; r < rows.size(); ++r) {
    const QStringList& row = rows[r];
    // Every data row counts as processed, failed ones included.
    ++job.processed;
    const auto fail = [&](const QString& id, const QString& message) {
      ++job.failed;
      job.failedResults += csvLine(QStringList{id, message} + row);
    };
    // A row whose value count differs from the header's fails with an empty id. Example: a blank
    // line parses as one empty field and fails under a three-column header.
    if (row.size() != header.size()) {
      fail(QString(), QStringLiteral("INVALID_FIELD:The row has %1 values, the header %2:--")
                          .arg(row.size())
                          .arg(header.size()));
      continue;
    }
    // The key value is trimmed before matching; an empty key means the row creates a record.
    const QString key = row[keyColumn].trimmed();
    QString matched;
    if (byId && !key.isEmpty()) {
      if (!idShape.match(key).hasMatch()) {
        fail(QString(), QStringLiteral("MALFORMED_ID:%1: id value of incorrect type: %2:--").arg(job.externalIdFieldName, key));
        continue;
      }
      const DemoDataSet::Found found = _data.find(key);
      // A well-formed id must name an existing record of this job's object; an id of another
      // object fails like an unknown one.
      if (!found.record || found.object != object) {
        fail(QString(), QStringLiteral("INVALID_CROSS_REFERENCE_KEY:invalid cross reference id:--"));
        continue;
      }
      // The reported id is the record's stored Id rather than the text of the row.
      matched = textMember(*found.record, "Id");
    } else if (!key.isEmpty()) {
      const std::string wanted = ss(key);
      // External ids are found by a linear scan comparing exact, case-sensitive strings, and the
      // first match wins. A record whose key is null, as ERP_Id__c is on some warehouses, never
      // matches.
      for (const Json& record : object->records) {
        const auto it = record.find(ss(job.externalIdFieldName));
        if (it != record.end() && it->is_string() && it->get<std::string>() == wanted) {
          matched = textMember(record, "Id");
          break;
        }
      }
    }
    const bool created = matched.isEmpty();
    // Unmatched rows get an id made from the object's key prefix and a serial above 900000 that
    // keeps counting across jobs. No record is added, so the same key in two rows or two jobs
    // creates twice. Example: the first created warehouse gets a0W000000900001EAA.
    if (created) matched = demoRecordId(object->keyPrefix, 900000 + _nextRecord++);
    job.successfulResults += csvLine(QStringList{matched, created ? "true" : "false"} + row);
  }
  // Reached whenever the header passed, even if every row failed.
  job.finalState = QStringLiteral("JobComplete");
}

Json DemoBulkJobs::_jobJson(const Job& job, const QString& apiPath) const {
  Json j = Json::object();
  j["id"] = ss(job.id);
  j["operation"] = "upsert";
  j["object"] = ss(job.object);
  j["createdById"] = ss(DemoDataSet::userId());
  j["createdDate"] = ss(job.createdDate);
  j["systemModstamp"] = ss(job.createdDate);
  j["state"] = ss(job.state);
  j["externalIdFieldName"] = ss(job.externalIdFieldName);
  j["concurrencyMode"] = "Parallel";
  j["contentType"] = "CSV";
  // apiVersion is the number after the v in apiPath, so /services/data/v60.0 gives 60.0.
  j["apiVersion"] = apiPath.mid(QStringLiteral("/services/data/v").size()).toDouble();
  // contentUrl is present only while the job accepts data. It is relative, because the leading
  // slash of apiPath is dropped.
  if (job.state == QLatin1String("Open"))
    j["contentUrl"] = ss(apiPath.mid(1) + QStringLiteral("/jobs/ingest/") + job.id + QStringLiteral("/batches"));
  j["lineEnding"] = ss(job.lineEnding);
  j["columnDelimiter"] = "COMMA";
  const bool done = isFinal(job.state);
  // Counts and processing time stay 0 until the job is final, so an in-progress poll shows no
  // records done.
  j["numberRecordsProcessed"] = done ? job.processed : 0;
  j["numberRecordsFailed"] = done ? job.failed : 0;
  j["retries"] = 0;
  j["totalProcessingTime"] = done ? 120 : 0;
  if (done && !job.errorMessage.isEmpty()) j["errorMessage"] = ss(job.errorMessage);
  return j;
}

}  // namespace tavrel::demo
