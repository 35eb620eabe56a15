/*
 * Holds one result's columns and rows and derives from them what the grid shows: the filtered and
 * sorted view, cell texts and kinds, open subquery rows, column widths and the cell menu.
 * setResults and setFormatOptions replace the inputs and bump generation counters, and viewRows
 * rebuilds its cached view only when a key made of all inputs differs from the cached one. The
 * costly work of building a view or fitting widths is packed into job objects that hold shared
 * pointers to the inputs of the moment, so a later setResults or setFormatOptions leaves what a
 * running job reads untouched. applyView and applyFit accept a job's result only while it still
 * matches the engine's state. Subquery results are turned into child grids whose rows are
 * flattened records.
 */
#include "grid/grid_engine.h"

#include "core/background.h"
#include "core/case_blind.h"
#include "results/record_links.h"

#include <QFontMetricsF>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <numeric>
#include <unordered_set>

namespace tavrel {

namespace {

// The row number column: it takes no filter, gets narrower default and minimum widths, and no
// extra header room when fitted.
const QString kRowNumberColumn = QStringLiteral("#");
// What a cell shows, and what fitting measures, when the value is absent.
const QString kDash = QStringLiteral("\u2014");

// Nested objects become dotted keys, for example {"Owner":{"Name":"A"}} adds "Owner.Name" = "A".
// "attributes" is skipped at every depth, and a subquery result stays whole as a single value.
void flattenInto(const Json& object, const std::string& prefix, RowBuilder& out) {
  for (const auto& [key, value] : object.items()) {
    if (key == "attributes") continue;
    const std::string full = prefix.empty() ? key : prefix + "." + key;
    if (value.is_object() && !isSubqueryResult(value))
      flattenInto(value, full, out);
    else
      out.addJson(full, value);
  }
}

// White space alone counts as blank.
bool isBlank(const std::string& s) { return qs(s).trimmed().isEmpty(); }

}  // namespace

// ---- sorting -----------------------------------------------------------------

CellSortKey CellSortKey::of(const Cell& v) {
  // A key that is left untouched when the value is absent.
  CellSortKey k;
  if (v.isAbsent()) return k;
  // A non-finite number is not given a numeric key; it falls through to its text form.
  if (v.isNumber()) {
    const double d = v.number();
    if (std::isfinite(d)) {
      k.rank = 0;
      k.number = d;
      return k;
    }
  }
  QString text = textForm(v);
  // Texts are read as numbers, so "10" and 9 compare as numbers rather than as text. A NaN or
  // infinite number and structured values are not read again from their text.
  if (!v.isNumber() && !v.isStructured()) {
    if (const auto n = readNumber(text)) {
      k.rank = 0;
      k.number = *n;
      return k;
    }
  }
  // All other values compare by their lower-cased text, which makes the text order blind to case.
  k.rank = 1;
  k.text = std::move(text).toLower();  // in place: the text is ours alone
  return k;
}

// ---- measuring -------------------------------------------------------------

MeasureText fontMeasurer(const QFont& headerFont, const QFont& cellFont) {
  // The metrics are built once and shared by every copy of the returned function.
  auto header = std::make_shared<QFontMetricsF>(headerFont);
  auto cell = std::make_shared<QFontMetricsF>(cellFont);
  return [header, cell](const QString& text, GridTextRole role) {
    return (role == GridTextRole::header ? *header : *cell).horizontalAdvance(text);
  };
}

// The factory holds only the fonts' string forms. Each call rebuilds the fonts and returns a new
// measurer, so the measurer is made on the thread that calls the factory.
MeasurerFactory fontMeasurers(const QFont& headerFont, const QFont& cellFont) {
  return [header = headerFont.toString(), cell = cellFont.toString()] {
    QFont h;
    QFont c;
    h.fromString(header);
    c.fromString(cell);
    return fontMeasurer(h, c);
  };
}

// ---- rows --------------------------------------------------------------------

Rows subqueryChildRecords(const SubqueryTable& result) {
  // Null records are skipped. The attributes' "type" and "url" are kept under the hidden keys
  // "__sfType" and "__sfUrl", and only when they are not blank.
  Rows rows;
  rows.reserve(result.records().size());
  // The child rows own their values: they may outlive the parent's page.
  RowBuilder builder;
  for (const Row& record : result.records()) {
    if (!record) continue;
    builder.beginRow();
    const Cell attributes = record->find("attributes");
    if (attributes.isJson() && attributes.jsonValue().is_object()) {
      const auto type = stringMember(attributes.jsonValue(), "type");
      const auto url = stringMember(attributes.jsonValue(), "url");
      if (type && !isBlank(*type)) builder.addText("__sfType", *type);
      if (url && !isBlank(*url)) builder.addText("__sfUrl", *url);
    }
    // Texts are copied into the builder, objects are flattened into dotted keys, other structured
    // values are stored as JSON, and everything else is added as it is.
    for (size_t i = 0; i < record->size(); ++i) {
      const std::string_view key = record->key(i);
      if (key == "attributes") continue;
      const Cell value = record->cell(i);
      if (value.isText())
        builder.addText(key, value.textValue());
      else if (value.isJson() && value.jsonValue().is_object())
        flattenInto(value.jsonValue(), std::string(key), builder);
      else if (value.isStructured())
        builder.addJson(key, value.toJson());
      else
        builder.add(key, value);
    }
    rows.push_back(builder.endRow());
  }
  return rows;
}

// Keys appear in the order they are first seen, each only once. For example, rows {Id, Name} and
// {Id, Email} give Id, Name, Email. "attributes" and the hidden "__" keys are left out.
QStringList inferColumns(const Rows& rows) {
  QStringList columns;
  std::unordered_set<std::string> seen;
  for (const Row& row : rows) {
    if (!row) continue;
    for (size_t i = 0; i < row->size(); ++i) {
      const std::string_view key = row->key(i);
      if (key == "attributes" || key.starts_with("__")) continue;
      if (seen.emplace(key).second) columns << QString::fromUtf8(key.data(), qsizetype(key.size()));
    }
  }
  return columns;
}

// The child's total size comes from the result itself, not from the number of rows it carries.
ChildGrid childGridFor(const SubqueryTable& result) {
  ChildGrid child;
  child.rows = subqueryChildRecords(result);
  child.columns = inferColumns(child.rows);
  child.totalSize = result.totalSize();
  return child;
}

// ---- the engine: parameters -------------------------------------------------

GridEngine::GridEngine() : _formatter(std::make_shared<CellFormatter>()) {}
GridEngine::~GridEngine() = default;

// Rows are compared pairwise with Row's own ==, after a cheap check of the sizes.
bool GridEngine::rowsDifferFrom(const Rows& rows) const {
  return rows.size() != _rows->size() ||
         !std::equal(rows.begin(), rows.end(), _rows->begin(), [](const Row& a, const Row& b) { return a == b; });
}

// Returns without any change when the columns, the rows, the total size and the results version
// all match what is held.
void GridEngine::setResults(QStringList columns, Rows rows, qint64 totalSize, qint64 resultsVersion,
                            std::optional<SubqueryScan> scanned) {
  const bool columnsChanged = columns != _columns;
  const bool rowsChanged = rowsDifferFrom(rows);
  if (!columnsChanged && !rowsChanged && totalSize == _totalSize && resultsVersion == _resultsVersion) return;

  if (rowsChanged) {
    // Open rows without an Id are known by their object; drop those that are
    // gone. The old rows are still alive here, so no new row can have taken
    // the address of an old one.
    if (!_expandedObjects.empty()) {
      std::unordered_set<const RecordRow*> present;
      for (const Row& r : rows) present.insert(r.get());
      std::erase_if(_expandedObjects, [&](const RecordRow* p) { return !present.contains(p); });
    }
    // Bumping the generation makes the view key differ even when the new rows have the same count,
    // so the cached view is rebuilt.
    ++_rowsGeneration;
  }
  _columns = std::move(columns);
  // A new shared list, so jobs that still hold the old list keep reading it unchanged.
  _rows = std::make_shared<const Rows>(std::move(rows));
  _totalSize = totalSize;
  _resultsVersion = resultsVersion;
  // Prepared columns depend only on the column keys and the options, so they are rebuilt only when
  // the column list changes.
  if (columnsChanged) _prepareColumns();
  if (columnsChanged || rowsChanged) {
    // A scan passed in by the caller is used as it is; otherwise the rows are scanned here.
    SubqueryScan scan = scanned ? std::move(*scanned) : scanForSubqueries(_columns, *_rows);
    _subqueryColumns = std::move(scan.columns);
    _anyRowHasSubquery = scan.anyRow;
  }
}

// A new formatter is built instead of changing the old one, since jobs may hold the old one. The
// generation bump invalidates the view, because filters match formatted text, and the columns are
// prepared again because their types come from the options.
void GridEngine::setFormatOptions(CellFormatOptions options) {
  if (options == _formatter->options()) return;
  _formatter = std::make_shared<CellFormatter>(std::move(options));
  ++_formatGeneration;
  _prepareColumns();
}

// _prepared stays parallel to _columns, index for index; value() and the jobs index it by column
// position.
void GridEngine::_prepareColumns() {
  _prepared.clear();
  _prepared.reserve(size_t(_columns.size()));
  for (const QString& c : _columns) _prepared.push_back(_formatter->column(c));
}

// Finds which of the given columns hold a subquery result in some row, and whether any row holds
// one under any key, including keys that are not shown. Each slice gathers its keys in a set of
// its own, and the sets are merged under the mutex.
SubqueryScan scanForSubqueries(const QStringList& columns, const Rows& rows) {
  SubqueryScan scan;
  std::unordered_set<std::string> keys;
  for (const QString& c : columns) keys.insert(ss(c));
  // Scanning each row's own entries is far cheaper than looking every column
  // up in every row.
  std::mutex found;
  std::atomic<bool> any = false;
  forSlices(rows.size(), [&](size_t begin, size_t end) {
    std::unordered_set<std::string> mine;
    bool sawSubquery = false;
    for (size_t r = begin; r < end; ++r) {
      const Row& row = rows[r];
      if (!row) continue;
      for (size_t i = 0; i < row->size(); ++i) {
        if (!row->cell(i).isSubquery()) continue;
        sawSubquery = true;
        std::string key(row->key(i));
        if (keys.contains(key)) mine.insert(std::move(key));
      }
    }
    if (sawSubquery) any = true;
    if (mine.empty()) return;
    const std::lock_guard lock(found);
    for (const std::string& key : mine) scan.columns.insert(qs(key));
  });
  scan.anyRow = any;
  return scan;
}

// Gives -1 when the column is not shown.
int GridEngine::columnIndex(const QString& key) const { return int(_columns.indexOf(key)); }

// ---- the view ------------------------------------------------------------------

GridViewKey GridEngine::_viewRecordsKey() const {
  // Every input the view depends on. Two equal keys mean the cached view can be shown as it is.
  GridViewKey k;
  k.resultsVersion = _resultsVersion;
  k.rowsGeneration = _rowsGeneration;
  k.rowCount = _rows->size();
  k.totalSize = _totalSize;
  k.columns = _columns;
  k.sortColumn = _sortColumn;
  k.sortAscending = _sortAscending;
  k.filters = _filters;
  k.formatGeneration = _formatGeneration;
  return k;
}

// The returned reference stays valid until the next view is installed.
const Rows& GridEngine::viewRows() const {
  // While the new view is computed in the background, the rows on screen.
  if (viewInBackground()) return *_viewCache;
  GridViewKey key = _viewRecordsKey();
  if (_viewCacheKey && *_viewCacheKey == key) return *_viewCache;
  // Neither filtered nor sorted: the rows themselves, shared.
  _installView(std::move(key), _filters.empty() && !_sortColumn
                                   ? _rows
                                   : std::make_shared<const Rows>(*_viewJobNow().run()));
  return *_viewCache;
}

// The leading-column answer depends on the view's rows, so it is reset together with the view.
void GridEngine::_installView(GridViewKey key, std::shared_ptr<const Rows> view) const {
  _viewCache = std::move(view);
  _viewCacheKey = std::move(key);
  _leadingColumn.reset();
}

// True only when a view is already shown, there are at least _backgroundFrom rows, a sort or
// filter is set, and the shown view is out of date. The caller is then expected to run viewJob
// elsewhere and pass the result to applyView.
bool GridEngine::viewInBackground() const {
  // The first view is never left to the background: there is no other to show.
  if (!_viewCacheKey || _rows->size() < _backgroundFrom || (!_sortColumn && _filters.empty())) return false;
  return !(*_viewCacheKey == _viewRecordsKey());
}

// A snapshot of the current inputs. The rows and the formatter are shared pointers, and the
// prepared columns are copied.
GridViewJob GridEngine::_viewJobNow() const {
  GridViewJob job;
  job._key = _viewRecordsKey();
  job._rows = _rows;
  job._columns = _columns;
  job._prepared = _prepared;
  job._formatter = _formatter;
  job._subqueryColumns = _subqueryColumns;
  return job;
}

// Unlike a job made by _viewJobNow, this job carries the gate, which run calls before doing any
// work.
std::shared_ptr<const GridViewJob> GridEngine::viewJob() const {
  auto job = std::make_shared<GridViewJob>(_viewJobNow());
  job->_gate = _viewJobGate;
  return job;
}

// A result is discarded, returning false, unless isCurrent accepts the job. Otherwise it becomes
// the shown view under the job's key.
bool GridEngine::applyView(const GridViewJob& job, Rows view) {
  if (!isCurrent(job)) return false;
  _installView(job.key(), std::make_shared<const Rows>(std::move(view)));
  return true;
}

// Reads the key of the view that is shown, not the requested sort. While a new view is still
// pending, the header therefore matches the rows on screen.
SortState GridEngine::shownSortStateFor(const QString& column) const {
  if (!_viewCacheKey || _viewCacheKey->sortColumn != column) return SortState::none;
  return _viewCacheKey->sortAscending ? SortState::asc : SortState::desc;
}

// Blank filter texts in the shown key do not count as filters.
bool GridEngine::shownHasFilter(const QString& column) const {
  if (!_viewCacheKey) return false;
  const auto& filters = _viewCacheKey->filters;
  return std::any_of(filters.begin(), filters.end(),
                     [&](const auto& f) { return f.first == column && !f.second.isEmpty(); });
}

namespace {

// A stable sort of large index lists: slices sorted in parallel, then merged
// pairwise, each round's merges in parallel too.
template <class Less>
void sortInSlices(std::vector<uint32_t>& order, const Less& less, const std::atomic_bool* cancel) {
  // For example, n = 40000 gives the slices [0,16384), [16384,32768) and [32768,40000). The first
  // round merges only the first two slices, and the second round merges [0,32768) with the rest.
  // std::stable_sort and std::inplace_merge both keep equal keys in order, so the whole sort is
  // stable.
  constexpr size_t kSlice = 16384;
  const size_t n = order.size();
  forSlices(
      n, [&](size_t begin, size_t end) { std::stable_sort(order.begin() + begin, order.begin() + end, less); },
      kSlice);
  for (size_t width = kSlice; width < n; width *= 2) {
    // Cancellation is checked between rounds, not during a merge.
    if (cancel && cancel->load(std::memory_order_relaxed)) return;
    std::vector<size_t> starts;
    // A run that has no partner in this round is left as it is and is merged in a later round.
    for (size_t begin = 0; begin + width < n; begin += 2 * width) starts.push_back(begin);
    forSlices(
        starts.size(),
        [&](size_t first, size_t last) {
          for (size_t i = first; i < last; ++i)
            std::inplace_merge(order.begin() + starts[i], order.begin() + starts[i] + width,
                               order.begin() + std::min(n, starts[i] + 2 * width), less);
        },
        1);
  }
}

// A null flag means the job can never be cancelled.
bool cancelled(const std::atomic_bool* cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

}  // namespace

// Filters first, then sorts. It returns none as soon as a cancel is seen at one of its checks.
std::optional<Rows> GridViewJob::run(const std::atomic_bool* cancel) const {
  if (_gate) _gate();
  const auto& sortColumn = _key.sortColumn;
  // Filters and a sort on a column that is not shown are ignored until it
  // returns, so the view can never be stuck empty with no way to clear it.
  struct ActiveFilter {
    int column;
    QString needle;
  };
  std::vector<ActiveFilter> active;
  for (const auto& [column, text] : _key.filters) {
    // Needles are trimmed. A filter is dropped when its needle is empty, its column is not shown,
    // or its column holds subquery results.
    const QString needle = lowerKeepingPositions(text.trimmed());
    const int index = int(_columns.indexOf(column));
    if (needle.isEmpty() || index < 0 || _subqueryColumns.contains(column)) continue;
    active.push_back({index, needle});
  }

  Rows view;
  if (active.empty()) {
    view = *_rows;
  } else {
    const Rows& rows = *_rows;
    // vector<char> rather than vector<bool>: slices running in parallel write neighbouring
    // entries, and vector<bool> packs those entries into shared bits.
    std::vector<char> passes(rows.size(), 0);
    std::vector<std::string> filterKeys;
    for (const ActiveFilter& f : active) filterKeys.push_back(_prepared[size_t(f.column)].keyUtf8);
    forSlices(rows.size(), [&](size_t begin, size_t end) {
      if (cancelled(cancel)) return;
      // One lookup per slice: rows of a result share their keys, so a
      // column's slot is found once instead of in every row.
      ColumnLookup lookup(filterKeys);
      for (size_t i = begin; i < end; ++i) {
        const RecordRow& row = *rows[i];
        bool pass = true;
        // A row passes only when every active filter's cell text contains its needle. An absent
        // cell formats as "", so it never matches a non-empty needle.
        for (size_t k = 0; k < active.size() && pass; ++k) {
          const auto& col = _prepared[size_t(active[k].column)];
          pass = containsCaseBlind(_formatter->cellText(col, row, shownCell(lookup.cell(row, k))), active[k].needle);
        }
        passes[i] = pass;
      }
    });
    if (cancelled(cancel)) return std::nullopt;
    view.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
      if (passes[i]) view.push_back(rows[i]);
  }

  // An empty sort column, an unshown column or a subquery column leaves the filtered order as it
  // is.
  if (sortColumn && !sortColumn->isEmpty() && !_subqueryColumns.contains(*sortColumn)) {
    const int index = int(_columns.indexOf(*sortColumn));
    if (index >= 0 && view.size() > 1) {
      const std::string& key = _prepared[size_t(index)].keyUtf8;
      // Keys are computed once per row in parallel, so the sort compares ready-made keys instead
      // of formatting cells again.
      std::vector<CellSortKey> keys(view.size());
      forSlices(view.size(), [&](size_t begin, size_t end) {
        if (cancelled(cancel)) return;
        ColumnLookup lookup({key});
        for (size_t i = begin; i < end; ++i) keys[i] = CellSortKey::of(shownCell(lookup.cell(*view[i], 0)));
      });
      if (cancelled(cancel)) return std::nullopt;
      std::vector<uint32_t> order(view.size());
      std::iota(order.begin(), order.end(), 0u);
      if (_key.sortAscending)
        sortInSlices(order, [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; }, cancel);
      else
        sortInSlices(order, [&](uint32_t a, uint32_t b) { return keys[b] < keys[a]; }, cancel);
      if (cancelled(cancel)) return std::nullopt;
      Rows sorted;
      sorted.reserve(view.size());
      // Moving is fine here: each view entry is taken exactly once, through the permutation.
      for (uint32_t i : order) sorted.push_back(std::move(view[i]));
      view = std::move(sorted);
    }
  }
  return view;
}

// Cached per installed view and reset by _installView.
bool GridEngine::hasLeadingColumn() const {
  // No row holds a subquery result at all: no view row can.
  if (!_anyRowHasSubquery) return false;
  const Rows& view = viewRows();
  if (!_leadingColumn)
    _leadingColumn = std::any_of(view.begin(), view.end(), [](const Row& r) { return rowHasSubquery(*r); });
  return *_leadingColumn;
}

// For example, "Rows: 12 / 340" for 12 rows shown out of 340; without a positive total size it is
// just "Rows: 12". The count is that of the view, after filtering.
QString GridEngine::countLine() const {
  QString line = QStringLiteral("Rows: %1").arg(viewRows().size());
  if (_totalSize >= 1) line += QStringLiteral(" / %1").arg(_totalSize);
  return line;
}

// ---- cells -----------------------------------------------------------------------

Cell GridEngine::value(const Row& row, int column) const {
  // `column` must be a valid index into _prepared.
  return cellValue(*row, _prepared[size_t(column)].keyUtf8);
}

// An absent value gives the formatter's "", which makes this the text used for copying;
// displayText shows a dash instead.
QString GridEngine::cellText(const Row& row, int column) const {
  return _formatter->cellText(_prepared[size_t(column)], *row, value(row, column));
}

QString GridEngine::displayText(const Row& row, int column) const {
  const Cell v = value(row, column);
  if (v.isAbsent()) return kDash;
  return _formatter->cellText(_prepared[size_t(column)], *row, v);
}

// The order of the checks decides the kind. An open subquery comes first, and a boolean comes
// before any text check, so a text "TRUE" is a boolean, not a link. Id links are offered only when
// inline links are on.
CellKind GridEngine::cellKind(const Row& row, int column) const {
  const Cell v = value(row, column);
  if (v.isSubquery() && isOpen(row)) return CellKind::subqueryChildren;
  if (v.isAbsent()) return CellKind::absent;
  if (booleanCellValue(v)) return CellKind::boolean;
  if (v.isText()) {
    const QString text = textForm(v);
    if (!permissionListTokens(text).isEmpty()) return CellKind::permissions;
    if (_inlineIdLinks && looksLikeSalesforceId(text)) return CellKind::idLink;
  }
  return CellKind::text;
}

bool GridEngine::isNumericCell(const Row& row, int column) const {
  return CellFormatter::isNumericCell(_prepared[size_t(column)], value(row, column));
}

// ---- open rows -------------------------------------------------------------------

RowKey GridEngine::rowKey(const Row& row) {
  // A non-blank Id keeps a row open across new results that contain the same record. Rows without
  // one are known by their address, which setResults prunes once the row is gone.
  RowKey key;
  if (const Cell id = cellValue(*row, "Id"); !id.isAbsent()) {
    const QString text = textForm(id);
    if (!text.trimmed().isEmpty()) {
      key.id = text;
      return key;
    }
  }
  key.object = row.get();
  return key;
}

bool GridEngine::isExpanded(const Row& row) const {
  // The usual case where nothing is open, answered without building a key.
  if (_expandedIds.empty() && _expandedObjects.empty()) return false;
  const RowKey key = rowKey(row);
  return key.object ? _expandedObjects.contains(key.object) : _expandedIds.contains(key.id);
}

// An expanded row opens only when it holds a subquery result.
bool GridEngine::isOpen(const Row& row) const { return isExpanded(row) && rowHasSubquery(*row); }

// Erasing tells whether the key was present; when nothing was erased, the key is inserted.
void GridEngine::toggleExpanded(const Row& row) {
  const RowKey key = rowKey(row);
  if (key.object) {
    if (!_expandedObjects.erase(key.object)) _expandedObjects.insert(key.object);
  } else if (!_expandedIds.erase(key.id)) {
    _expandedIds.insert(key.id);
  }
}

// ---- sorting and filters -------------------------------------------------------

void GridEngine::tapHeader(const QString& column) {
  // Each tap on the same column cycles ascending, then descending, then no sort. Tapping another
  // column starts it at ascending. Subquery columns ignore taps.
  if (isSubqueryColumn(column)) return;
  if (_sortColumn != column) {
    _sortColumn = column;
    _sortAscending = true;
  } else if (_sortAscending) {
    _sortAscending = false;
  } else {
    _sortColumn.reset();
    _sortAscending = true;
  }
}

SortState GridEngine::sortStateFor(const QString& column) const {
  if (_sortColumn != column) return SortState::none;
  return _sortAscending ? SortState::asc : SortState::desc;
}

bool GridEngine::offersFilter(const QString& column) const {
  return column != kRowNumberColumn && !isSubqueryColumn(column);
}

// Gives "" when the column has no filter.
QString GridEngine::filterFor(const QString& column) const {
  for (const auto& [c, text] : _filters)
    if (c == column) return text;
  return {};
}

// Filters keep the order in which they were first set. An empty or blank text removes the column's
// filter.
void GridEngine::setFilter(const QString& column, const QString& text) {
  const QString trimmed = text.trimmed();
  auto it = std::find_if(_filters.begin(), _filters.end(), [&](const auto& f) { return f.first == column; });
  if (trimmed.isEmpty()) {
    if (it != _filters.end()) _filters.erase(it);
  } else if (it != _filters.end()) {
    it->second = trimmed;
  } else {
    _filters.emplace_back(column, trimmed);
  }
}

// True when the sort or a filter is on a column that now holds subquery results. The view already
// ignores such settings, and cleanUp removes them.
bool GridEngine::needsCleanUp() const {
  if (_sortColumn && isSubqueryColumn(*_sortColumn)) return true;
  return std::any_of(_filters.begin(), _filters.end(), [&](const auto& f) { return isSubqueryColumn(f.first); });
}

void GridEngine::cleanUp() {
  if (_sortColumn && isSubqueryColumn(*_sortColumn)) {
    _sortColumn.reset();
    _sortAscending = true;
  }
  std::erase_if(_filters, [&](const auto& f) { return isSubqueryColumn(f.first); });
}

// ---- widths ----------------------------------------------------------------------

double GridEngine::defaultWidthFor(const QString& column) { return column == kRowNumberColumn ? 64 : 160; }
// The lower bound for both dragging and fitting.
double GridEngine::minWidthFor(const QString& column) { return column == kRowNumberColumn ? 52 : 90; }

// A dragged or fitted width, or else the column's default.
double GridEngine::widthFor(const QString& column) const {
  const auto it = _columnWidths.constFind(column);
  return it != _columnWidths.constEnd() ? it.value() : defaultWidthFor(column);
}

// The leading column's width counts only while the view has one.
double GridEngine::contentWidth() const {
  double sum = hasLeadingColumn() ? kLeadingColumnWidth : 0;
  for (const QString& c : _columns) sum += widthFor(c);
  return sum;
}

// The new ask number supersedes any fit job started earlier for this column, so a late fit cannot
// undo the drag. For example, a width of 160 dragged by -100 is clamped to 90.
void GridEngine::dragColumn(const QString& column, double dx) {
  _widthAsks[column] = ++_asks;
  _columnWidths[column] = std::clamp(widthFor(column) + dx, minWidthFor(column), kMaxColumnWidth);
}

namespace {

// What fitting measures of a column: the cell texts (a dash when absent) of
// the first 2000 rows.
std::vector<QString> fitTexts(const CellFormatter& formatter, const CellFormatter::Column& col, const Rows& rows) {
  // Only the first kMeasuredRowLimit rows of `rows` are measured.
  std::vector<QString> texts(std::min(rows.size(), size_t(GridEngine::kMeasuredRowLimit)));
  ColumnLookup lookup({col.keyUtf8});
  for (size_t i = 0; i < texts.size(); ++i) {
    const Cell v = shownCell(lookup.cell(*rows[i], 0));
    texts[i] = v.isAbsent() ? kDash : formatter.cellText(col, *rows[i], v);
  }
  return texts;
}

// A text measured 154.28 px wide is cut (elided or wrapped) in a cell of
// 154 whole pixels: measured widths are rounded up to whole pixels.
double wholePixels(double width) { return std::ceil(width); }

double idealWidth(const QString& column, const QStringList& columns, const std::vector<QString>& texts,
                  const MeasureText& measure) {
  // Header room is the rounded header width plus 24, and every column other than "#" gets 50 more.
  // For example, a header measuring 30.2 gives 31 + 24 + 50 = 105.
  double best = wholePixels(measure(column, GridTextRole::header)) + 16 + 8;
  if (column != kRowNumberColumn) best += 18 + 32;
  // Each cell of the first shown column gets 32 extra. For example, a cell text measuring 60.5
  // needs 61 + 16 + 32 = 109 there.
  const double firstExtra = !columns.isEmpty() && columns.first() == column ? 32 : 0;
  for (const QString& text : texts) {
    // A permission list is sized by its icon row, not by its text.
    const auto icons = permissionIconsWidthCandidate(text);
    // A text of several lines counts as one line would show it, not as all
    // its lines joined.
    const double w = icons ? *icons : wholePixels(measure(firstLineOf(text), GridTextRole::cell));
    best = std::max(best, w + 16 + firstExtra);
  }
  return best;
}

// Sums the ideal widths of the child grid's columns. It gives none when the child grid has no rows
// or no columns.
std::optional<double> subqueryWidth(const CellFormatter& formatter, const SubqueryTable& result,
                                    const MeasureText& measure) {
  const ChildGrid child = childGridFor(result);
  if (child.rows.empty() || child.columns.isEmpty()) return std::nullopt;
  double sum = 0;
  for (const QString& c : child.columns)
    sum += idealWidth(c, child.columns, fitTexts(formatter, formatter.column(c), child.rows), measure);
  return sum;
}

// A column's width from its texts, widened for the open subquery rows among `openRows`.
std::optional<double> fittedWidth(const CellFormatter& formatter, const QString& column, const QStringList& columns,
                                  const std::vector<QString>& texts, const Rows& openRows,
                                  const MeasureText& measure) {
  // Only open rows whose cell in this column is a subquery result can widen it. A non-finite width
  // gives none; anything else is clamped between the minimum and kMaxColumnWidth.
  double w = idealWidth(column, columns, texts, measure);
  const std::string key = ss(column);
  for (const Row& row : openRows) {
    const Cell v = cellValue(*row, key);
    if (!v.isSubquery()) continue;
    if (const auto sub = subqueryWidth(formatter, v.table(), measure); sub && *sub > w) w = *sub;
  }
  if (!std::isfinite(w)) return std::nullopt;
  return std::clamp(w, GridEngine::minWidthFor(column), GridEngine::kMaxColumnWidth);
}

// Fitting measures many equal texts (picklists, booleans, dashes): measure
// each distinct text once per fit.
MeasureText memoized(const MeasureText& measure) {
  // One cache for each role, shared by every copy of the returned function, so it lasts as long as
  // the measurer made for one fit.
  auto cache = std::make_shared<std::array<QHash<QString, double>, 2>>();
  return [measure, cache](const QString& text, GridTextRole role) {
    auto& map = (*cache)[role == GridTextRole::header ? 0 : 1];
    const auto it = map.constFind(text);
    if (it != map.constEnd()) return it.value();
    const double w = measure(text, role);
    map.insert(text, w);
    return w;
  };
}

}  // namespace

// Unlike a fit, this neither clamps nor widens for open subquery rows.
double GridEngine::idealWidthForColumnData(const QString& column, const QStringList& columns, const Rows& rows,
                                           const MeasureText& measure) const {
  return idealWidth(column, columns, fitTexts(*_formatter, _formatter->column(column), rows), measure);
}

std::optional<double> GridEngine::subqueryExpandedWidthCandidate(const SubqueryTable& result,
                                                                 const MeasureText& measure) const {
  return subqueryWidth(*_formatter, result, measure);
}

// Expanded rows of the view, in view order. Rows without a subquery are kept, and fittedWidth
// passes over them.
Rows GridEngine::_openViewRows() const {
  Rows open;
  if (_expandedIds.empty() && _expandedObjects.empty()) return open;
  for (const Row& row : viewRows())
    if (isExpanded(row)) open.push_back(row);
  return open;
}

// Runs on the calling thread. The new ask supersedes any background fit still pending for this
// column.
void GridEngine::autoSizeColumn(const QString& column, const MeasureText& measure) {
  _widthAsks[column] = ++_asks;
  const std::vector<QString> texts = fitTexts(*_formatter, _formatter->column(column), viewRows());
  if (const auto w = fittedWidth(*_formatter, column, _columns, texts, _openViewRows(), memoized(measure)))
    _columnWidths[column] = *w;
}

// A column is left out of the result when fittedWidth gives none, so its width stays as it was.
QHash<QString, double> GridFitJob::_widths(const std::vector<std::vector<QString>>& texts,
                                           const MeasureText& measure) const {
  QHash<QString, double> fitted;
  for (const size_t c : _fitted) {
    const QString& column = _columns[qsizetype(c)];
    if (const auto w = fittedWidth(*_formatter, column, _columns, texts[c], _openRows, measure))
      fitted.insert(column, *w);
  }
  return fitted;
}

std::optional<QHash<QString, double>> GridFitJob::run(const MeasurerFactory& measurers,
                                                      const std::atomic_bool* cancel) const {
  // The cell texts of every column are made on the pool; measuring stays on
  // this thread with one measurer: each thread that measures loads font
  // engines of its own under the font database's lock, which the UI thread
  // needs too.
  std::vector<std::vector<QString>> texts(_prepared.size());
  // Slices of one: each task makes the texts of a single column.
  forSlices(
      _fitted.size(),
      [&](size_t first, size_t last) {
        for (size_t i = first; i < last && !cancelled(cancel); ++i)
          texts[_fitted[i]] = fitTexts(*_formatter, _prepared[_fitted[i]], *_view);
      },
      1);
  if (cancelled(cancel)) return std::nullopt;
  // The factory is called here, so the measurer and its fonts belong to the thread running the
  // job.
  return _widths(texts, memoized(measurers()));
}

// Without `columns` every shown column is fitted. Each fitted column gets a fresh ask number,
// which later drags or fits compare against.
GridFitJob GridEngine::_fitJobNow(const std::optional<QStringList>& columns) {
  GridFitJob job;
  // Makes sure a view is cached before it is shared with the job.
  viewRows();
  job._view = _viewCache;
  job._viewKey = _shownViewKey();
  job._columns = _columns;
  job._prepared = _prepared;
  job._formatter = _formatter;
  job._openRows = _openViewRows();
  for (qsizetype at = 0; at < _columns.size(); ++at) {
    const QString& column = _columns[at];
    if (columns && !columns->contains(column)) continue;
    job._fitted.push_back(size_t(at));
    const quint64 ask = ++_asks;
    _widthAsks[column] = ask;
    job._asks.emplace_back(column, ask);
  }
  return job;
}

// The key of the view that is shown, which may be older than the requested one while a new view is
// still pending.
const GridViewKey& GridEngine::_shownViewKey() const {
  viewRows();
  return *_viewCacheKey;
}

std::shared_ptr<const GridFitJob> GridEngine::fitJob(const std::optional<QStringList>& columns) {
  return std::make_shared<GridFitJob>(_fitJobNow(columns));
}

// For example, 5000 view rows and 12 columns count as 2000 × 12 = 24000 cells, since at most
// kMeasuredRowLimit rows are measured.
bool GridEngine::fitInBackground() const {
  const size_t cells = std::min(viewRows().size(), size_t(kMeasuredRowLimit)) * size_t(_columns.size());
  return cells >= _backgroundFrom;
}

// A column still belongs to the job when its latest ask is the one the job took.
QStringList GridEngine::columnsStillFitBy(const GridFitJob& job) const {
  QStringList own;
  for (const auto& [column, ask] : job._asks)
    if (_widthAsks.value(column) == ask) own << column;
  return own;
}

// Superseded when newer asks own every column; stale when the view shown has changed since the job
// was made. Only the columns the job still owns receive widths.
GridEngine::FitLanding GridEngine::applyFit(const GridFitJob& job, const QHash<QString, double>& widths) {
  const QStringList own = columnsStillFitBy(job);
  if (own.isEmpty()) return FitLanding::superseded;
  if (!(job._viewKey == _shownViewKey())) return FitLanding::stale;
  for (const QString& column : own)
    if (const auto it = widths.constFind(column); it != widths.constEnd()) _columnWidths[column] = it.value();
  return FitLanding::applied;
}

void GridEngine::autoFitAllColumns(const MeasureText& measure) {
  const GridFitJob job = _fitJobNow();
  // Runs on this thread. With no cancel flag, run always returns widths.
  applyFit(job, *job.run([&] { return measure; }));
}

// True at most once per results version, and only when auto-fit is on and there are rows; the
// version is recorded so later calls give false.
bool GridEngine::claimAutoFit() {
  if (!_autoFitOnNewResults || _rows->empty() || _lastAutoFitVersion == _resultsVersion) return false;
  _lastAutoFitVersion = _resultsVersion;
  return true;
}

// ---- the cell menu ---------------------------------------------------------------

std::vector<CellMenuEntry> GridEngine::cellMenuEntries(const QString& cellText, const QString& idText,
                                                       const GridActions& actions) {
  // Copy comes first, and only for a non-blank text. Open-by-Id is preferred when there is an Id
  // text and its action. A divider before Delete appears only when something other than Copy comes
  // before it. For example, Copy, Open and Delete become Copy, divider, Open, divider, Delete, and
  // Copy with Delete alone becomes Copy, divider, Delete.
  std::vector<CellMenuEntry> entries;
  const bool copy = !cellText.trimmed().isEmpty();
  if (copy) entries.push_back({CellMenuAction::copy, "copy", "Copy", "content_copy"});
  const size_t afterCopy = entries.size();
  if (actions.openRecordId && !idText.trimmed().isEmpty())
    entries.push_back({CellMenuAction::openId, "openId", "Open in Salesforce", "open_in_new"});
  else if (actions.openRecord)
    entries.push_back({CellMenuAction::open, "open", "Open in Salesforce", "open_in_new"});
  if (actions.viewRecordFromMenu) entries.push_back({CellMenuAction::view, "view", "View record", "visibility"});
  if (actions.openObjectFields)
    entries.push_back({CellMenuAction::fields, "fields", "Object fields (Setup)", "list"});
  if (actions.deleteRecord) {
    if (!entries.empty() && !(copy && entries.size() == afterCopy))
      entries.push_back({CellMenuAction::divider, {}, {}, {}});
    entries.push_back({CellMenuAction::deleteRecord, "delete", "Delete record", "delete_outline"});
  }
  if (copy && entries.size() > 1) entries.insert(entries.begin() + 1, {CellMenuAction::divider, {}, {}, {}});
  return entries;
}

// The copy text is the trimmed cell text. An Id text is set only when the value itself looks like
// a Salesforce Id.
CellMenu GridEngine::cellMenuFor(const Row& row, int column) const {
  CellMenu menu;
  const Cell v = value(row, column);
  menu.copyText = cellText(row, column).trimmed();
  if (looksLikeSalesforceId(v)) menu.idText = textForm(v).trimmed();
  menu.entries = cellMenuEntries(menu.copyText, menu.idText, _actions);
  return menu;
}

}  // namespace tavrel
