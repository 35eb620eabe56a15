#pragma once
// The Import tab's state without widgets: the loaded CSV, the target and its
// describe, the column mapping and the run's fields, with every operation on
// them that needs no widget. The tab shows what it holds and rebuilds on
// changed().
#include "import/column_mapping.h"
#include "import/csv_intake.h"
#include "import/outbound_payload.h"
#include "sobject/sobject_describe.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tavrel {

struct BulkIngestJob;
struct BulkIngestResultFiles;
struct SavedFieldMapping;

enum class ImportPhase { idle, creatingJob, uploadingCsv, closingJob, processing, fetchingResults, complete, failed };

enum class ReloadOutcome {
  skipped,    // an import runs, or no file is loaded
  changed,    // reloaded; the bytes differ from those held before (or none were held)
  unchanged,  // reloaded; the same bytes
  failed,     // error() holds why; what was loaded before stays
};

// The mapping list's field names: every field but compound addresses, sorted
// by code unit, without address parts whose flat twin is listed.
QStringList mappableFieldNames(const SObjectDescribe& describe);
// External ID candidates: the external-ID fields, then Id when it exists,
// sorted by name.
QList<SObjectFieldDescribe> externalIdFields(const SObjectDescribe& describe);
// Trimmed, lower-cased, everything outside a-z and 0-9 removed.
QString normalizeFieldName(const QString& text);

class ImportModel : public QObject {
  Q_OBJECT
 public:
  explicit ImportModel(QObject* parent = nullptr);
  ~ImportModel() override;

  // Tests read "files" through their own probe and skip the real pauses.
  void setFileAccess(std::shared_ptr<FileProbe> probe, WaitFn wait);

  // Several changes, one changed() at the end of the outermost batch.
  class Batch {
   public:
    explicit Batch(ImportModel& model) : _model(model) { ++_model._batchDepth; }
    ~Batch() { _model._endBatch(); }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    ImportModel& _model;
  };

  // The state, in the tab's order. Setters notify.
  const std::optional<QString>& connectionId() const { return _connectionId; }
  void setConnectionId(std::optional<QString> value) {
    _connectionId = std::move(value);
    _touch();
  }
  const std::optional<QString>& activeSavedMappingId() const { return _activeSavedMappingId; }
  void setActiveSavedMappingId(std::optional<QString> value) {
    _activeSavedMappingId = std::move(value);
    _touch();
  }
  bool sObjectsLoadScheduled() const { return _sObjectsLoadScheduled; }
  void setSObjectsLoadScheduled(bool value) {
    _sObjectsLoadScheduled = value;
    _touch();
  }
  const std::optional<QString>& csvPath() const { return _csvPath; }
  const std::optional<QByteArray>& csvBytes() const { return _csvBytes; }
  // Column names after trimming and folding, in file order, each once.
  const QStringList& headers() const { return _headers; }
  const CsvRows& rows() const { return _rows; }
  int reloadCount() const { return _reloadCount; }
  int csvGeneration() const { return _csvGeneration; }
  // A picked or reloaded file is still being read or parsed: what the tab
  // holds is about to be replaced, so no import may start on it.
  bool loadingCsv() const { return _loadingCsv; }
  const std::optional<QString>& selectedSObject() const { return _selectedSObject; }
  void setSelectedSObject(std::optional<QString> value) {
    _selectedSObject = std::move(value);
    _touch();
  }
  const QStringList& sObjectNames() const { return _sObjectNames; }
  void setSObjectNames(QStringList value) {
    _sObjectNames = std::move(value);
    _touch();
  }
  bool loadingSObjects() const { return _loadingSObjects; }
  void setLoadingSObjects(bool value) {
    _loadingSObjects = value;
    _touch();
  }
  const std::shared_ptr<const SObjectDescribe>& describe() const { return _describe; }
  void setDescribe(std::shared_ptr<const SObjectDescribe> value) {
    _describe = std::move(value);
    _touch();
  }
  bool loadingDescribe() const { return _loadingDescribe; }
  void setLoadingDescribe(bool value) {
    _loadingDescribe = value;
    _touch();
  }
  const ColumnMapping& mappingBySourceColumn() const { return _mappingBySourceColumn; }
  void setMappingBySourceColumn(ColumnMapping value) {
    _mappingBySourceColumn = std::move(value);
    _touch();
  }
  bool strictMapping() const { return _strictMapping; }
  void setStrictMapping(bool value) {
    _strictMapping = value;
    _touch();
  }
  const std::optional<QString>& externalIdField() const { return _externalIdField; }
  void setExternalIdField(std::optional<QString> value) {
    _externalIdField = std::move(value);
    _touch();
  }
  bool running() const { return _running; }
  void setRunning(bool value) {
    _running = value;
    _touch();
  }
  const std::shared_ptr<const BulkIngestJob>& job() const { return _job; }
  void setJob(std::shared_ptr<const BulkIngestJob> value) {
    _job = std::move(value);
    _touch();
  }
  const std::shared_ptr<const BulkIngestResultFiles>& results() const { return _results; }
  void setResults(std::shared_ptr<const BulkIngestResultFiles> value) {
    _results = std::move(value);
    _touch();
  }
  ImportPhase phase() const { return _phase; }
  void setPhase(ImportPhase value) {
    _phase = value;
    _touch();
  }
  const std::optional<QString>& error() const { return _error; }
  void setError(std::optional<QString> value) {
    _error = std::move(value);
    _touch();
  }

  // --- CSV intake ---
  // What picking a file does once the dialog has given a path: reset, stable
  // read, apply, automatic mapping. A failure leaves the reset state and the
  // error's text in error().
  QCoro::Task<> openCsvFile(QString path);
  QCoro::Task<QByteArray> readStableFileBytes(QString path);
  // Decodes and parses off the UI thread, then installs the content in one
  // change. Throws the decoder's error and changes nothing then. False when
  // a later load took over meanwhile; its result is dropped.
  QCoro::Task<bool> applyCsvBytes(QByteArray bytes, QString path);
  // Reads the same path again; error() and reloadCount() tell the rest.
  QCoro::Task<ReloadOutcome> reloadCsvFromDisk();

  // --- Field mapping ---
  // Whether a header other than `header` maps to `target` (both trimmed).
  bool isTargetFieldUsed(const QString& target, const QString& header) const;
  // Later headers lose a target that an earlier header holds.
  void enforceUniqueTargetMappings();
  // Maps headers to fields by normalised name and picks the External ID
  // field when none is chosen. Needs headers and a describe.
  void autoMapIfPossible();
  // A row's Field choice: "" means no field. Takes the field from any
  // other header that holds it.
  void chooseField(const QString& header, const QString& field);
  void removeMapping(const QString& header);
  // Applies a saved mapping in one change: each header takes its saved target
  // when that is a field of the describe, else none; later headers lose a
  // target an earlier one holds; the saved External ID field is taken only
  // when it is a field of the describe; the strict flag follows; the mapping
  // becomes the active one. Does nothing without a describe.
  void applySavedMapping(const SavedFieldMapping& saved);
  // The fields a header's choice offers: those no other header holds, and
  // the header's own target.
  QStringList fieldChoices(const QString& header, const QStringList& mappableNames) const;
  bool isValidMapping() const;
  // Mapping entries with a non-blank target: the Mapped counter's n (of headers().size()).
  int mappedCount() const;

  // --- Outbound payload ---
  // Throws StateError with the strict-mode message.
  QByteArray buildCsvPayload() const;
  // The same bytes, built off the UI thread.
  QCoro::Task<QByteArray> buildCsvPayloadInBackground() const;

 Q_SIGNALS:
  void changed();

 private:
  void _touch();
  void _endBatch();
  void _clearMappingAndRun();
  OutboundOptions _outboundOptions() const;
  // Takes a ticket for a load; a load whose ticket is no longer the latest stops.
  quint64 _startLoad() { return ++_loadTicket; }
  // A pick or reload from its start to its end: it holds loadingCsv() set
  // (the caller notifies), the content it applies clears it in the same
  // change, and should it end otherwise, the latest load clears it then.
  struct CsvLoadScope {
    QPointer<ImportModel> model;
    quint64 ticket;
    CsvLoadScope(ImportModel* owner, quint64 load) : model(owner), ticket(load) {}
    CsvLoadScope(const CsvLoadScope&) = delete;
    CsvLoadScope& operator=(const CsvLoadScope&) = delete;
    ~CsvLoadScope() {
      if (model && !model->_superseded(ticket) && model->_loadingCsv) {
        model->_loadingCsv = false;
        model->_touch();
      }
    }
  };
  CsvLoadScope _startCsvLoad() {
    _loadingCsv = true;
    return CsvLoadScope(this, _startLoad());
  }
  bool _superseded(quint64 ticket) const { return ticket != _loadTicket; }
  QCoro::Task<bool> _applyCsvBytes(QByteArray bytes, QString path, quint64 ticket);

  std::optional<QString> _connectionId;
  std::optional<QString> _activeSavedMappingId;
  bool _sObjectsLoadScheduled = false;
  std::optional<QString> _csvPath;
  std::optional<QByteArray> _csvBytes;
  QStringList _headers;
  CsvRows _rows;
  int _reloadCount = 0;
  int _csvGeneration = 0;
  bool _loadingCsv = false;
  std::optional<QString> _selectedSObject;
  QStringList _sObjectNames;
  bool _loadingSObjects = false;
  std::shared_ptr<const SObjectDescribe> _describe;
  bool _loadingDescribe = false;
  ColumnMapping _mappingBySourceColumn;
  bool _strictMapping = false;
  std::optional<QString> _externalIdField;
  bool _running = false;
  std::shared_ptr<const BulkIngestJob> _job;
  std::shared_ptr<const BulkIngestResultFiles> _results;
  ImportPhase _phase = ImportPhase::idle;
  std::optional<QString> _error;

  std::shared_ptr<FileProbe> _probe;
  WaitFn _wait;
  quint64 _loadTicket = 0;
  int _batchDepth = 0;
  bool _pendingChange = false;
};

}  // namespace tavrel
