/*
 * Carries one Run import press to its end. runImport checks the model, copies the connection id,
 * API version, object, mapping, rows and options into a RunInputs held by shared_ptr, and marks
 * the model running. It then reads tokens and builds the payload off the UI thread, and drives the
 * Bulk job through create, upload, close, polling and the result fetch. After every await it
 * checks that neither the run nor the model has been destroyed. Each failure path turns the
 * exception into error() text and clears running in one batched change.
 */
#include "import/import_run.h"

#include "auth/token_store.h"
#include "core/background.h"
#include "core/errors.h"
#include "import/bulk_ingest_service.h"
#include "import/csv_reader.h"
#include "import/outbound_payload.h"
#include "state/auth_controller.h"
#include "state/connections_controller.h"
#include "state/org_access.h"

#include <memory>

namespace tavrel {

namespace {

// Compared as the org may spell them: any case, blanks around.
bool isState(const QString& state, QLatin1StringView name) {
  // Trims before a case-insensitive compare, so " jobcomplete " equals JobComplete.
  return state.trimmed().compare(name, Qt::CaseInsensitive) == 0;
}

// Any other state, including one this code does not know, keeps the poll loop going.
bool isFinalState(const QString& state) {
  return isState(state, QLatin1StringView("JobComplete")) || isState(state, QLatin1StringView("Failed")) ||
         isState(state, QLatin1StringView("Aborted"));
}

// What a run sends, taken when Run is pressed.
struct RunInputs {
  QString connectionId;
  QString apiVersion;
  QString sObject;
  QString externalIdField;
  ColumnMapping mapping;
  CsvRows rows;
  OutboundOptions options;
};

// Runs on a background thread through runInBackground; both the strict-mode Id refusal and the
// size refusal are StateErrors, which runImport's first catch turns into error() text.
QByteArray buildPayload(const RunInputs& inputs) {
  QByteArray payload = buildCsvPayload(inputs.mapping, inputs.rows, inputs.options);
  // The limit is checked on the finished UTF-8 bytes: exactly 100 MiB passes, one byte more is
  // refused.
  if (payload.size() > kMaxBulkUploadBytes) throw StateError(payloadTooLargeMessage(payload.size()));
  return payload;
}

}  // namespace

QString payloadTooLargeMessage(qint64 bytes) {
  // One decimal of MiB, for example 157286400 bytes / 1048576 gives "150.0".
  const QString mib = QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1);
  return QStringLiteral(
             "CSV payload is too large for one Bulk API upload (%1 MB; the limit is 100 MB). Split the file and "
             "import the parts one after another.")
      .arg(mib);
}

int phaseIndex(ImportPhase phase) {
  switch (phase) {
    case ImportPhase::idle: return -1;
    case ImportPhase::creatingJob: return 0;
    case ImportPhase::uploadingCsv: return 1;
    case ImportPhase::closingJob: return 2;
    case ImportPhase::processing: return 3;
    case ImportPhase::fetchingResults: return 4;
    case ImportPhase::complete: return 5;
    case ImportPhase::failed: return -1;
  }
  // Reached only for a value outside the listed enumerators.
  return -1;
}

QString phaseStatusWord(ImportPhase phase) {
  switch (phase) {
    case ImportPhase::idle: return QStringLiteral("Idle");
    case ImportPhase::creatingJob: return QStringLiteral("Creating job");
    case ImportPhase::uploadingCsv: return QStringLiteral("Uploading CSV");
    case ImportPhase::closingJob: return QStringLiteral("Closing job");
    case ImportPhase::processing: return QStringLiteral("Processing");
    case ImportPhase::fetchingResults: return QStringLiteral("Fetching results");
    case ImportPhase::complete: return QStringLiteral("Complete");
    case ImportPhase::failed: return QStringLiteral("Failed");
  }
  return {};
}

ImportRun::ImportRun(ImportModel* model, ImportRunServices services, QObject* parent)
    : QObject(parent), _model(model), _services(services), _pollWait(timerWait()) {}

QCoro::Task<> ImportRun::runImport() {
  ImportModel* model = _model.data();
  // These returns are silent: a run already going, or a file still loading whose content is about
  // to be replaced, leaves error() untouched.
  if (!model || model->running() || model->loadingCsv()) co_return;
  // A missing describe, object or External ID field also returns silently; only the mapping check
  // below writes a message.
  if (!model->describe() || !model->selectedSObject() || !model->externalIdField()) co_return;
  if (!model->isValidMapping()) {
    model->setError(QStringLiteral(
        "Mapping is incomplete. Make sure you selected an External ID field and mapped it from the CSV."));
    co_return;
  }
  const std::optional<QString>& connectionId = model->connectionId();
  if (isMissingOrBlankText(connectionId)) {
    model->setError(QStringLiteral("Select a connection first."));
    co_return;
  }
  // The connection supplies the API version used by every Bulk call below.
  const std::optional<SalesforceConnection> connection = connectionById(*_services.connections, connectionId);
  if (!connection) {
    model->setError(QStringLiteral("Connection not found."));
    co_return;
  }

  // Shared so the background build lambda keeps the snapshot alive by its own copy of the pointer
  // while this coroutine is suspended.
  auto inputs = std::make_shared<RunInputs>();
  inputs->connectionId = *connectionId;
  inputs->apiVersion = connection->apiVersion;
  inputs->sObject = *model->selectedSObject();
  inputs->externalIdField = *model->externalIdField();
  inputs->mapping = model->mappingBySourceColumn();
  inputs->rows = model->rows();
  inputs->options = {model->strictMapping(), model->describe(), model->externalIdField()};
  // From here the tab treats the run as going: Run and the inputs stay
  // disabled until the end, whatever the token read or a sign-in awaits.
  model->setRunning(true);

  QPointer<ImportRun> self(this);
  QPointer<ImportModel> guard(model);
  // True once either the run or the model has been destroyed; after that the coroutine must not
  // touch model or this, so every await is followed by this check.
  const auto gone = [&] { return !self || !guard; };

  SalesforceTokens tokens;
  QByteArray payload;
  // Token read and payload build share one catch: a failure there only sets the error and clears
  // running, leaving phase, job and results as they were.
  try {
    tokens = co_await requireTokens(*_services.auth, inputs->connectionId, *_services.tokenStore, kLoginRequired);
    if (gone()) co_return;
    auto build = [inputs] { return buildPayload(*inputs); };
    payload = co_await runInBackground(std::move(build));
  } catch (...) {
    if (gone()) co_return;
    // One batch, so error and running change in a single changed() and the tab never shows the
    // error while still running.
    ImportModel::Batch batch(*model);
    model->setError(currentErrorText());
    model->setRunning(false);
    co_return;
  }
  if (gone()) co_return;

  {
    // The previous run's job and results are cleared only here, after the payload built, so a
    // failed build keeps them on screen.
    ImportModel::Batch batch(*model);
    model->setError(std::nullopt);
    model->setJob(nullptr);
    model->setResults(nullptr);
    model->setPhase(ImportPhase::creatingJob);
  }

  HttpClient& client = *_services.client;
  const QString& version = inputs->apiVersion;
  try {
    const BulkIngestJob created =
        co_await SalesforceBulkIngestService::createUpsertJob(version, inputs->externalIdField, client,
                                                              inputs->sObject, tokens);
    if (gone()) co_return;
    const QString jobId = created.id;

    model->setPhase(ImportPhase::uploadingCsv);
    co_await SalesforceBulkIngestService::uploadJobCsv(version, std::move(payload), client, jobId, tokens);
    if (gone()) co_return;

    model->setPhase(ImportPhase::closingJob);
    co_await SalesforceBulkIngestService::closeJob(version, client, jobId, tokens);
    if (gone()) co_return;

    model->setPhase(ImportPhase::processing);
    // Kept past the loop to choose complete or failed once the results are fetched.
    QString lastState;
    for (;;) {
      const BulkIngestJob polled = co_await SalesforceBulkIngestService::getJob(version, client, jobId, tokens);
      if (gone()) co_return;
      model->setJob(std::make_shared<const BulkIngestJob>(polled));
      lastState = polled.state;
      if (isFinalState(lastState)) break;
      // Waits kImportPollInterval (2 s) through _pollWait, which tests replace; the loop has no
      // count limit and ends only on a final state or when the run or model is gone.
      co_await _pollWait(kImportPollInterval);
      if (gone()) co_return;
    }

    model->setPhase(ImportPhase::fetchingResults);
    BulkIngestResultFiles files = co_await SalesforceBulkIngestService::fetchResultFiles(version, client, jobId, tokens);
    if (gone()) co_return;
    ImportModel::Batch batch(*model);
    model->setResults(std::make_shared<const BulkIngestResultFiles>(std::move(files)));
    // Failed and Aborted both end in the failed phase, yet their result files are still stored.
    const bool complete = isState(lastState, QLatin1StringView("JobComplete"));
    model->setPhase(complete ? ImportPhase::complete : ImportPhase::failed);
    model->setRunning(false);
    co_return;
  } catch (...) {
    if (gone()) co_return;
    ImportModel::Batch batch(*model);
    model->setError(currentErrorText());
    model->setResults(nullptr);
    model->setPhase(ImportPhase::failed);
    model->setRunning(false);
  }
}

}  // namespace tavrel
