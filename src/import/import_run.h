#pragma once
// One press of "Run import": a Bulk API 2.0 upsert job for the Import tab's
// file, connection and object. It creates the job, uploads the payload,
// closes the upload, polls until the job ends and fetches the three result
// files, keeping the tab's model (phase, job, results, error, running) up to
// date on the way.
#include "import/csv_intake.h"
#include "import/import_model.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QCoro/QCoroTask>

#include <chrono>

namespace tavrel {

class AuthController;
class ConnectionsController;
class HttpClient;
class TokenStore;

// The shared services a run reaches the org through; all outlive the run.
struct ImportRunServices {
  AuthController* auth = nullptr;
  ConnectionsController* connections = nullptr;
  TokenStore* tokenStore = nullptr;
  HttpClient* client = nullptr;
};

inline constexpr std::chrono::milliseconds kImportPollInterval{2000};
// The most one Bulk API upload takes: 100 MiB of UTF-8.
inline constexpr qint64 kMaxBulkUploadBytes = 100LL * 1024 * 1024;

// The message that refuses a payload above kMaxBulkUploadBytes.
QString payloadTooLargeMessage(qint64 bytes);

// The step of the progress path a phase stands at: -1 before the first,
// 5 past the last; failed has none (-1).
int phaseIndex(ImportPhase phase);
// The word shown after "Status: ".
QString phaseStatusWord(ImportPhase phase);

class ImportRun : public QObject {
  Q_OBJECT
 public:
  ImportRun(ImportModel* model, ImportRunServices services, QObject* parent = nullptr);

  // The pause between polls; tests give their own.
  void setPollWait(WaitFn wait) { _pollWait = std::move(wait); }

  // The press of Run import. It takes everything the job needs from the
  // model at once and marks the run as going, so a second press, or a change
  // of connection, object or mapping while the tokens are read or a sign-in
  // runs, can neither start a second job nor mix what this one sends. Never
  // throws, so it may be started without being awaited.
  QCoro::Task<> runImport();

 private:
  QPointer<ImportModel> _model;
  ImportRunServices _services;
  WaitFn _pollWait;
};

}  // namespace tavrel
