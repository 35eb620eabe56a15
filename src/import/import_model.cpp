/*
 * Loads a CSV file into headers and rows, maps each header column to a field of the described
 * object, and builds the outbound CSV payload from that mapping. openCsvFile and reloadCsvFromDisk
 * read settled bytes through the file probe, parse them off the UI thread in _applyCsvBytes, and
 * apply the result only while their ticket is not superseded, so a newer load always wins. The
 * mapping methods keep each trimmed target on at most one column. Changes made while _batchDepth
 * is above zero are folded by _touch and _endBatch into a single changed signal.
 */
#include "import/import_model.h"

#include "core/background.h"
#include "core/errors.h"
#include "import/csv_reader.h"
#include "import/saved_field_mappings.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QSet>

#include <algorithm>

namespace tavrel {

namespace {

bool isAddressType(const SObjectFieldDescribe& field) {
  // The type is lowered first, so "Address" and "address" both count as compound and are never
  // offered as targets.
  return field.type.toLower() == QLatin1String("address");
}

}  // namespace

QStringList mappableFieldNames(const SObjectDescribe& describe) {
  QStringList names;
  for (const SObjectFieldDescribe& field : describe.fields) {
    if (!isAddressType(field)) names.append(field.name);
  }
  // Sorting comes first so the result is in name order after filterDuplicateCompoundFields drops
  // each address-like name whose flat twin is also listed.
  std::sort(names.begin(), names.end());  // QString's operator< compares code units
  return filterDuplicateCompoundFields(names);
}

QList<SObjectFieldDescribe> externalIdFields(const SObjectDescribe& describe) {
  QList<SObjectFieldDescribe> candidates;
  for (const SObjectFieldDescribe& field : describe.fields) {
    if (field.externalId) candidates.append(field);
  }
  // Id is added when the describe has it and no external-id field is already named Id, then
  // everything is ordered by name.
  const SObjectFieldDescribe* id = describe.fields.find(QStringLiteral("Id"));
  const bool listed = std::any_of(candidates.cbegin(), candidates.cend(),
                                  [](const SObjectFieldDescribe& f) { return f.name == QLatin1String("Id"); });
  if (id && !listed) candidates.append(*id);
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const SObjectFieldDescribe& a, const SObjectFieldDescribe& b) { return a.name < b.name; });
  return candidates;
}

QString normalizeFieldName(const QString& text) {
  // Keeps only ASCII letters and digits after trimming and lowering: " Billing_City " gives
  // "billingcity", and "Größe" gives "gre".
  const QString lower = trimText(text).toLower();
  QString out;
  out.reserve(lower.size());
  for (const QChar c : lower) {
    if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) out.append(c);
  }
  return out;
}

ImportModel::ImportModel(QObject* parent)
    : QObject(parent), _probe(std::make_shared<DiskFileProbe>()), _wait(timerWait()) {}

ImportModel::~ImportModel() = default;

// A load already in flight keeps the probe it was given, because readStableFileBytes takes a copy
// of the shared pointer.
void ImportModel::setFileAccess(std::shared_ptr<FileProbe> probe, WaitFn wait) {
  _probe = std::move(probe);
  _wait = std::move(wait);
}

void ImportModel::_touch() {
  // Inside a batch the change is only recorded; _endBatch emits it later.
  if (_batchDepth > 0) {
    _pendingChange = true;
  } else {
    Q_EMIT changed();
  }
}

void ImportModel::_endBatch() {
  // Only the outermost batch end emits, and it emits once however many changes were recorded.
  if (--_batchDepth == 0 && _pendingChange) {
    _pendingChange = false;
    Q_EMIT changed();
  }
}


// ---------------------------------------------------------------- intake

QCoro::Task<> ImportModel::openCsvFile(QString path) {
  const CsvLoadScope load = _startCsvLoad();
  const quint64 ticket = load.ticket;
  // The old file, rows, error and mapping are cleared before the read starts, so nothing of the
  // previous file shows while loading.
  _csvPath.reset();
  _csvBytes.reset();
  _headers.clear();
  _rows = {};
  _error.reset();
  _clearMappingAndRun();
  QPointer<ImportModel> self(this);
  try {
    QByteArray bytes = co_await readStableFileBytes(path);
    // self is checked before _superseded because the object may have been destroyed while
    // suspended.
    if (!self || _superseded(ticket)) co_return;
    const bool applied = co_await _applyCsvBytes(std::move(bytes), path, ticket);
    if (!self || !applied) co_return;
    autoMapIfPossible();
  } catch (...) {
    // A failure from a superseded load is dropped so that it cannot overwrite a newer load's
    // state.
    if (!self || _superseded(ticket)) co_return;
    Batch batch(*this);
    _loadingCsv = false;
    setError(currentErrorText());
  }
}

QCoro::Task<QByteArray> ImportModel::readStableFileBytes(QString path) {
  return tavrel::readStableFileBytes(std::move(path), _probe, _wait);
}

QCoro::Task<bool> ImportModel::applyCsvBytes(QByteArray bytes, QString path) {
  // Bytes already in hand skip the stable read but still take a ticket, so an older load's result
  // is dropped.
  return _applyCsvBytes(std::move(bytes), std::move(path), _startLoad());
}

QCoro::Task<bool> ImportModel::_applyCsvBytes(QByteArray bytes, QString path, quint64 ticket) {
  QPointer<ImportModel> self(this);
  // The job owns its copy of the bytes, and intakeCsvBytes is pure, so parsing runs off the UI
  // thread without touching the model.
  auto job = [bytes] { return intakeCsvBytes(bytes); };
  CsvIntake intake = co_await runInBackground(std::move(job));
  if (!self || _superseded(ticket)) co_return false;

  Batch batch(*this);
  // The generation rises for every applied file, including an empty one.
  ++_csvGeneration;
  _loadingCsv = false;
  _csvPath = path;
  _csvBytes = bytes;
  _clearMappingAndRun();
  // An empty file is still applied: its path and bytes are kept, the error is set, and true is
  // returned. autoMapIfPossible then returns early because there are no headers.
  if (intake.empty) {
    _headers.clear();
    _rows = {};
    _error = QStringLiteral("CSV file is empty.");
  } else {
    _headers = std::move(intake.headers);
    _rows = std::move(intake.rows);
    // Each header gets an entry with no target, so the mapping lists every column of the new file.
    for (const QString& header : std::as_const(_headers)) _mappingBySourceColumn.set(header, std::nullopt);
    _error.reset();
  }
  co_return true;
}

// What a new file's content makes void: the mapping, the saved mapping it
// came from, and the last run.
void ImportModel::_clearMappingAndRun() {
  // The saved mapping id and the last run are also dropped. Inside the Batch of _applyCsvBytes,
  // the _touch below is deferred.
  _mappingBySourceColumn.clear();
  _activeSavedMappingId.reset();
  _job.reset();
  _results.reset();
  _phase = ImportPhase::idle;
  _touch();
}

QCoro::Task<ReloadOutcome> ImportModel::reloadCsvFromDisk() {
  // Skipped while an import runs or when no file path is set.
  if (_running || isMissingOrBlankText(_csvPath)) co_return ReloadOutcome::skipped;
  const CsvLoadScope load = _startCsvLoad();
  const quint64 ticket = load.ticket;
  _touch();
  const QString path = *_csvPath;
  // The previous bytes are taken before reading, so the comparison is against the file as last
  // applied.
  const std::optional<QByteArray> before = _csvBytes;
  QPointer<ImportModel> self(this);
  try {
    QByteArray bytes = co_await readStableFileBytes(path);
    if (!self || _superseded(ticket)) co_return ReloadOutcome::skipped;
    // Both digests are computed off the UI thread. With no previous bytes, first is nullopt and
    // the outcome is changed.
    auto hashBoth = [before, bytes] {
      const auto sha256 = [](const QByteArray& b) { return QCryptographicHash::hash(b, QCryptographicHash::Sha256); };
      return std::make_pair(before ? std::optional<QByteArray>(sha256(*before)) : std::nullopt, sha256(bytes));
    };
    const std::pair<std::optional<QByteArray>, QByteArray> digests = co_await runInBackground(std::move(hashBoth));
    if (!self || _superseded(ticket)) co_return ReloadOutcome::skipped;
    // The mapping is cleared and rebuilt by autoMapIfPossible even when the content is unchanged,
    // so a saved mapping applied earlier is not kept.
    const bool applied = co_await _applyCsvBytes(bytes, path, ticket);
    if (!self || !applied) co_return ReloadOutcome::skipped;
    Batch batch(*this);
    autoMapIfPossible();
    ++_reloadCount;
    _touch();
    co_return digests.first && *digests.first == digests.second ? ReloadOutcome::unchanged : ReloadOutcome::changed;
  } catch (...) {
    if (!self || _superseded(ticket)) co_return ReloadOutcome::skipped;
    Batch batch(*this);
    _loadingCsv = false;
    _error = currentErrorText();
    ++_reloadCount;
    _touch();
  }
  // Reached only from the catch branch of a load that is still current.
  co_return ReloadOutcome::failed;
}

// ---------------------------------------------------------------- mapping

bool ImportModel::isTargetFieldUsed(const QString& target, const QString& header) const {
  // Compares trimmed targets and skips the column's own entry, so the column's current target
  // never counts as used.
  const QStringView wanted = trimView(target);
  if (wanted.isEmpty()) return false;
  for (const ColumnMapping::Entry& entry : _mappingBySourceColumn.entries()) {
    if (entry.header == header || !entry.target) continue;
    if (trimView(*entry.target) == wanted) return true;
  }
  return false;
}

// Headers are walked in order: the first column with a trimmed target keeps it. For example, A ->
// "Name" and B -> " Name " leaves B unmapped.
void ImportModel::enforceUniqueTargetMappings() {
  QSet<QString> seen;
  for (const QString& header : std::as_const(_headers)) {
    const std::optional<QString> target = _mappingBySourceColumn.target(header);
    if (!target) continue;
    const QString trimmed = trimText(*target);
    if (trimmed.isEmpty()) continue;
    if (seen.contains(trimmed)) {
      _mappingBySourceColumn.set(header, std::nullopt);
    } else {
      seen.insert(trimmed);
    }
  }
  _touch();
}

// Targets are trimmed and kept only if the describe names them. The external id is replaced only
// when the saved one exists, otherwise the previous one stays.
void ImportModel::applySavedMapping(const SavedFieldMapping& saved) {
  if (!_describe) return;
  QSet<QString> fieldNames;
  for (const SObjectFieldDescribe& field : _describe->fields) fieldNames.insert(field.name);
  Batch batch(*this);
  // Saved entries for headers this file does not have are left out.
  for (const QString& header : std::as_const(_headers)) {
    const std::optional<QString> target = saved.mappingBySourceColumn.target(header);
    const QString trimmed = target ? trimText(*target) : QString();
    _mappingBySourceColumn.set(header, !trimmed.isEmpty() && fieldNames.contains(trimmed)
                                           ? std::optional<QString>(trimmed)
                                           : std::nullopt);
  }
  enforceUniqueTargetMappings();
  if (saved.externalIdField && fieldNames.contains(*saved.externalIdField)) _externalIdField = saved.externalIdField;
  _strictMapping = saved.useStrictValidation;
  _activeSavedMappingId = saved.id;
  _touch();
}

void ImportModel::autoMapIfPossible() {
  if (_headers.isEmpty() || !_describe) return;
  // Keyed by normalized name; when two fields normalize alike, QHash::insert keeps the later one.
  QHash<QString, QString> fieldByNormalized;
  for (const SObjectFieldDescribe& field : _describe->fields) {
    if (!isAddressType(field)) fieldByNormalized.insert(normalizeFieldName(field.name), field.name);
  }

  Batch batch(*this);
  for (const QString& header : std::as_const(_headers)) {
    // Header "Account Number" normalizes to "accountnumber" and so matches field AccountNumber.
    const QString key = normalizeFieldName(header);
    if (key.isEmpty()) continue;
    const auto found = fieldByNormalized.constFind(key);
    if (found != fieldByNormalized.constEnd() && !isTargetFieldUsed(*found, header)) {
      _mappingBySourceColumn.set(header, *found);
    }
  }
  enforceUniqueTargetMappings();

  // The external id is chosen only when unset: the first candidate in name order whose normalized
  // name matches a header, otherwise the sole candidate when there is exactly one.
  if (!_externalIdField) {
    const QList<SObjectFieldDescribe> candidates = externalIdFields(*_describe);
    QSet<QString> headerKeys;
    for (const QString& header : std::as_const(_headers)) headerKeys.insert(normalizeFieldName(header));
    for (const SObjectFieldDescribe& candidate : candidates) {
      if (headerKeys.contains(normalizeFieldName(candidate.name))) {
        _externalIdField = candidate.name;
        break;
      }
    }
    if (!_externalIdField && candidates.size() == 1) _externalIdField = candidates.first().name;
  }
  _touch();
}

void ImportModel::chooseField(const QString& header, const QString& field) {
  Batch batch(*this);
  // Choosing a field takes it from any other column that had it, comparing trimmed names. An empty
  // field unmaps the column.
  if (!field.isEmpty()) {
    const QStringView wanted = trimView(field);
    const QList<ColumnMapping::Entry>& entries = _mappingBySourceColumn.entries();
    for (qsizetype i = 0; i < entries.size(); ++i) {
      if (entries[i].header != header && entries[i].target && trimView(*entries[i].target) == wanted) {
        _mappingBySourceColumn.setTargetAt(i, std::nullopt);
      }
    }
    _mappingBySourceColumn.set(header, field);
  } else {
    _mappingBySourceColumn.set(header, std::nullopt);
  }
  _touch();
}

void ImportModel::removeMapping(const QString& header) {
  _mappingBySourceColumn.set(header, std::nullopt);
  _touch();
}

QStringList ImportModel::fieldChoices(const QString& header, const QStringList& mappableNames) const {
  const std::optional<QString> own = _mappingBySourceColumn.target(header);
  const QString ownTrimmed = own ? trimText(*own) : QString();
  QStringList choices;
  for (const QString& name : mappableNames) {
    // Offers names free on other columns, plus the column's own trimmed target.
    if (!isTargetFieldUsed(name, header) || name == ownTrimmed) choices.append(name);
  }
  return choices;
}

// Valid only with a describe, an external id that the describe knows and that is one of the mapped
// targets, and no trimmed target used twice.
bool ImportModel::isValidMapping() const {
  if (!_describe) return false;
  if (isMissingOrBlankText(_externalIdField)) return false;
  if (!_describe->fields.contains(*_externalIdField)) return false;
  QStringList targets;
  for (const ColumnMapping::Entry& entry : _mappingBySourceColumn.entries()) {
    if (!entry.target) continue;
    const QString trimmed = trimText(*entry.target);
    if (!trimmed.isEmpty()) targets.append(trimmed);
  }
  if (targets.isEmpty()) return false;
  if (!targets.contains(*_externalIdField)) return false;
  return QSet<QString>(targets.cbegin(), targets.cend()).size() == targets.size();
}

int ImportModel::mappedCount() const {
  int count = 0;
  for (const ColumnMapping::Entry& entry : _mappingBySourceColumn.entries()) {
    // Counts entries whose target is present and not blank.
    if (!isMissingOrBlankText(entry.target)) ++count;
  }
  return count;
}

// ---------------------------------------------------------------- payload

OutboundOptions ImportModel::_outboundOptions() const { return {_strictMapping, _describe, _externalIdField}; }

QByteArray ImportModel::buildCsvPayload() const {
  return tavrel::buildCsvPayload(_mappingBySourceColumn, _rows, _outboundOptions());
}

QCoro::Task<QByteArray> ImportModel::buildCsvPayloadInBackground() const {
  // The mapping, rows and options are captured as copies; CsvRows copies share the parsed table,
  // so the job never reads the model from another thread.
  auto job = [mapping = _mappingBySourceColumn, rows = _rows, options = _outboundOptions()] {
    return tavrel::buildCsvPayload(mapping, rows, options);
  };
  return runInBackground(std::move(job));
}

}  // namespace tavrel
