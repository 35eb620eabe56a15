#pragma once
// The results grid's rules without widgets: the row view (filters, then
// sort), cell kinds and texts, column widths and fitting, subquery child rows
// and the cell menu's entries. The grid widget keeps one GridEngine per grid,
// hands it the caller's parameters on every rebuild and paints from it; the
// engine's view state (widths, sort, filters, open rows) survives new results.
#include "grid/cell_format.h"
#include "results/result_row.h"

#include <QFont>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace tavrel {

// ---- measuring -------------------------------------------------------------

// The two text styles of the grid: header labels and cells.
enum class GridTextRole { header, cell };
// Width of `text` laid out on one line without a width limit, in logical px.
using MeasureText = std::function<double(const QString& text, GridTextRole role)>;
// A measurer on real fonts (needs a QGuiApplication).
MeasureText fontMeasurer(const QFont& headerFont, const QFont& cellFont);
// Makes a measurer for the thread that calls it: a font caches its engine and
// is not to be shared between threads, so work spread over the pool makes
// fonts of its own from these fonts' descriptions.
using MeasurerFactory = std::function<MeasureText()>;
MeasurerFactory fontMeasurers(const QFont& headerFont, const QFont& cellFont);

// ---- rows --------------------------------------------------------------------

// Identity of a row across rebuilds: its "Id" text when that is not blank
// (so the same record stays open with new results), else the row object.
struct RowKey {
  QString id;                    // untrimmed "Id" text; empty when the row has none
  const RecordRow* object = nullptr;  // identity of a row without Id; set only when id is empty

  friend bool operator==(const RowKey&, const RowKey&) = default;
  friend bool operator<(const RowKey& a, const RowKey& b) {
    if (a.id != b.id) return a.id < b.id;
    return std::less<const RecordRow*>()(a.object, b.object);
  }
};
inline size_t qHash(const RowKey& key, size_t seed = 0) {
  return qHashMulti(seed, key.id, reinterpret_cast<quintptr>(key.object));
}

// The child rows of a subquery result: one flattened row per record map, with
// "__sfType" / "__sfUrl" from the record's attributes so that the parent's
// record actions work on child rows too.
Rows subqueryChildRecords(const SubqueryTable& result);
// Every key of the rows in first-seen order, without "attributes" and
// without the hidden "__" keys.
QStringList inferColumns(const Rows& rows);

// What a child grid of an open subquery cell is built with.
struct ChildGrid {
  QStringList columns;
  Rows rows;
  qint64 totalSize = 0;  // the result's "totalSize", else the number of child rows
};
ChildGrid childGridFor(const SubqueryTable& result);

// ---- sorting ---------------------------------------------------------------

// The sort key of a raw cell value. Numbers, and texts that read as numbers,
// come first in numeric order; then other values by their text form,
// lower-cased, in UTF-16 code-unit order; absent values last. NaN and
// infinities are texts. The keys are a strict weak ordering, so sorting can
// never go wrong on mixed columns.
struct CellSortKey {
  int rank = 2;  // 0 number, 1 text, 2 absent
  double number = 0;
  QString text;

  static CellSortKey of(const Cell& value);
  friend bool operator<(const CellSortKey& a, const CellSortKey& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.rank == 0) return a.number < b.number;
    if (a.rank == 1) return a.text < b.text;
    return false;
  }
};

// ---- cells and menus --------------------------------------------------------

enum class SortState { none, asc, desc };

// How a cell is drawn; the first kind that applies wins.
enum class CellKind {
  subqueryChildren,  // open row, subquery value: count line and a child grid
  absent,            // a centred dash
  boolean,           // icon or pill (booleanCellValue)
  permissions,       // icon slots (permissionSlots)
  idLink,            // cell text and an "Open record" button
  text,              // cell text, right-aligned when isNumericCell
};

// Which of the caller's record actions exist.
struct GridActions {
  bool openRecord = false;
  bool openRecordId = false;
  bool openObjectFields = false;
  bool deleteRecord = false;
  bool viewRecordFromMenu = false;

  bool operator==(const GridActions&) const = default;
};

enum class CellMenuAction { divider, copy, openId, open, view, fields, deleteRecord };
struct CellMenuEntry {
  CellMenuAction action = CellMenuAction::divider;
  QString identifier;  // "copy", "openId", "open", "view", "fields", "delete"; empty for a divider
  QString label;
  QString icon;  // Material icon name
};
// The menu of one cell; not shown when `entries` is empty.
struct CellMenu {
  QString copyText;  // trimmed cell text ("Copy")
  QString idText;    // trimmed Id-shaped value ("Open in Salesforce" by Id); empty otherwise
  std::vector<CellMenuEntry> entries;
};

// ---- work off the UI thread ---------------------------------------------------

// The inputs of a cached view, compared field by field.
struct GridViewKey {
  qint64 resultsVersion = 0;
  quint64 rowsGeneration = 0;
  size_t rowCount = 0;
  qint64 totalSize = 0;
  QStringList columns;
  std::optional<QString> sortColumn;
  bool sortAscending = true;
  std::vector<std::pair<QString, QString>> filters;
  quint64 formatGeneration = 0;
  bool operator==(const GridViewKey&) const = default;
};

// One view (filters, then sort) with copies of all its inputs, so it can be
// computed on any thread while the engine goes on changing.
class GridViewJob {
 public:
  // The rows passing every filter, sorted; none when `cancel` was set on the way.
  std::optional<Rows> run(const std::atomic_bool* cancel = nullptr) const;
  const GridViewKey& key() const { return _key; }

 private:
  friend class GridEngine;
  GridViewKey _key;
  std::shared_ptr<const Rows> _rows;  // the engine's, shared
  QStringList _columns;
  std::vector<CellFormatter::Column> _prepared;
  std::shared_ptr<const CellFormatter> _formatter;
  QSet<QString> _subqueryColumns;
  std::function<void()> _gate;  // set only for background jobs
};

// Fitting every column (or some) over a view, with copies of its inputs.
class GridFitJob {
 public:
  // The fitted width of every fitted column that has one, measured on the
  // calling thread with one measurer made there; none when `cancel` was set.
  std::optional<QHash<QString, double>> run(const MeasurerFactory& measurers,
                                            const std::atomic_bool* cancel = nullptr) const;

 private:
  friend class GridEngine;
  // The widths of the columns; texts[c] are column c's measured cell texts.
  QHash<QString, double> _widths(const std::vector<std::vector<QString>>& texts, const MeasureText& measure) const;
  GridViewKey _viewKey;  // of the view measured
  // Each fitted column and the number of the ask this fit is for it.
  std::vector<std::pair<QString, quint64>> _asks;
  std::shared_ptr<const Rows> _view;  // the view shown, shared
  QStringList _columns;
  std::vector<CellFormatter::Column> _prepared;
  std::shared_ptr<const CellFormatter> _formatter;
  Rows _openRows;  // the open rows of the view
  std::vector<size_t> _fitted;  // the columns to fit, by index
};

// Which of `columns` hold a subquery result in some row, and whether any
// entry of any row is one; slices of rows are scanned on the pool. On any
// thread.
struct SubqueryScan {
  QSet<QString> columns;
  bool anyRow = false;
};
SubqueryScan scanForSubqueries(const QStringList& columns, const Rows& rows);

// ---- the engine ------------------------------------------------------------

class GridEngine {
 public:
  static constexpr double kLeadingColumnWidth = 40;
  static constexpr double kMaxColumnWidth = 4000;
  static constexpr int kMeasuredRowLimit = 2000;
  static constexpr double kChildGridHeight = 240;
  static constexpr double kChildRowHeight = 36;
  // Cell texts wrap (up to 200 lines) above this row height.
  static bool wrapsText(double rowHeight) { return rowHeight > 36; }

  GridEngine();
  ~GridEngine();
  GridEngine(const GridEngine&) = delete;
  GridEngine& operator=(const GridEngine&) = delete;

  // -- the caller's parameters (set on every rebuild; unchanged values cost
  //    nothing and keep the cached view) --
  // `resultsVersion` must change whenever rows or columns change. `scanned`,
  // when given, is scanForSubqueries of these columns and rows, made before.
  void setResults(QStringList columns, Rows rows, qint64 totalSize, qint64 resultsVersion,
                  std::optional<SubqueryScan> scanned = std::nullopt);
  // Setting these rows would scan them anew: they are not the rows set now.
  bool rowsDifferFrom(const Rows& rows) const;
  void setFormatOptions(CellFormatOptions options);
  void setAutoFitOnNewResults(bool on) { _autoFitOnNewResults = on; }
  // True when the caller asks for inline Id links and can open a record by Id.
  void setInlineIdLinks(bool on) { _inlineIdLinks = on; }
  void setActions(GridActions actions) { _actions = actions; }

  const QStringList& columns() const { return _columns; }
  const Rows& rows() const { return *_rows; }
  qint64 totalSize() const { return _totalSize; }
  qint64 resultsVersion() const { return _resultsVersion; }
  const GridActions& actions() const { return _actions; }
  bool inlineIdLinks() const { return _inlineIdLinks; }
  const CellFormatter& formatter() const { return *_formatter; }
  // Column facts by display index; -1 from columnIndex when not a column.
  const CellFormatter::Column& column(int index) const { return _prepared[size_t(index)]; }
  int columnIndex(const QString& key) const;

  // A column holding a subquery result in any row: never sorted or filtered.
  bool isSubqueryColumn(const QString& column) const { return _subqueryColumns.contains(column); }

  // -- the view --
  // The rows passing every filter, sorted; computed once per change of its
  // inputs and shared, never a copy of the rows themselves. While a view is
  // left to the background (below), the last view: the rows on screen.
  const Rows& viewRows() const;
  // A leading 40-px expand column: some view row holds a subquery result.
  bool hasLeadingColumn() const;
  // "Rows: 25 / 1200" or "Rows: 25".
  QString countLine() const;

  // -- large views and fits off the UI thread --
  // From `amount` rows on, a view that filters or sorts is left to a
  // GridViewJob on the pool: viewRows() keeps giving the last view until
  // applyView() installs the new one. Fits that measure at least `amount`
  // cells are for a GridFitJob too. Off by default: all is computed when asked.
  void setBackgroundFrom(size_t amount) { _backgroundFrom = amount; }
  size_t backgroundFrom() const { return _backgroundFrom; }
  // The current view is being waited for from the background.
  bool viewInBackground() const;
  std::shared_ptr<const GridViewJob> viewJob() const;
  // The job's inputs are still the engine's.
  bool isCurrent(const GridViewJob& job) const { return _viewRecordsKey() == job.key(); }
  // Installs the job's view; false, changing nothing, when it is no longer current.
  bool applyView(const GridViewJob& job, Rows view);
  // A fit of every column would measure at least `amount` cells: a fit of
  // them all, or of one of them, is then left to a GridFitJob on the pool.
  bool fitInBackground() const;
  // Fitting every column, or only `columns` (of columns()), over the view as
  // it is now. Asking takes each column over from any fit of it still on
  // its way, as a drag of it does.
  std::shared_ptr<const GridFitJob> fitJob(const std::optional<QStringList>& columns = std::nullopt);
  enum class FitLanding {
    applied,     // the widths of the columns still the job's are stored
    superseded,  // every column was dragged or fitted again since
    stale,       // measured over another view (rows, columns, order, filter): nothing stored
  };
  FitLanding applyFit(const GridFitJob& job, const QHash<QString, double>& widths);
  // The job's columns that no drag or later fit has taken over.
  QStringList columnsStillFitBy(const GridFitJob& job) const;
  // Test hook: runs on the worker thread as each background view starts.
  void setViewJobGate(std::function<void()> gate) { _viewJobGate = std::move(gate); }
  // The sort and filters of the rows on screen: the requested ones but while
  // a newer view is computed in the background.
  SortState shownSortStateFor(const QString& column) const;
  bool shownHasFilter(const QString& column) const;

  // -- cells (column by display index) --
  // The cell; missing when absent (null included).
  Cell value(const Row& row, int column) const;
  // The cell text; empty for an absent value.
  QString cellText(const Row& row, int column) const;
  // What a plain cell shows: the cell text, or "—" for an absent value.
  QString displayText(const Row& row, int column) const;
  CellKind cellKind(const Row& row, int column) const;
  bool isNumericCell(const Row& row, int column) const;

  // -- open rows --
  static RowKey rowKey(const Row& row);
  bool isExpanded(const Row& row) const;
  // Expanded and holding at least one subquery result.
  bool isOpen(const Row& row) const;
  void toggleExpanded(const Row& row);

  // -- sorting: a header tap cycles ascending, descending, off --
  void tapHeader(const QString& column);
  SortState sortStateFor(const QString& column) const;
  const std::optional<QString>& sortColumn() const { return _sortColumn; }
  bool sortAscending() const { return _sortAscending; }

  // -- filters: case-insensitive "contains" on the cell text --
  // A filter button: not for subquery columns and not for "#".
  bool offersFilter(const QString& column) const;
  QString filterFor(const QString& column) const;
  bool hasFilter(const QString& column) const { return !filterFor(column).isEmpty(); }
  // Trimmed; an empty text removes the column's filter.
  void setFilter(const QString& column, const QString& text);
  const std::vector<std::pair<QString, QString>>& filters() const { return _filters; }

  // A sort or filter on a column that became a subquery column; the widget
  // runs cleanUp() after the frame when this is true.
  bool needsCleanUp() const;
  void cleanUp();

  // -- widths --
  static double defaultWidthFor(const QString& column);
  static double minWidthFor(const QString& column);
  double widthFor(const QString& column) const;
  // All columns, plus the leading column when there is one.
  double contentWidth() const;
  // Adds a drag's horizontal distance, clamped to the column's limits.
  void dragColumn(const QString& column, double dx);
  // Header and cell texts of `column` over the first 2000 of `rows`.
  double idealWidthForColumnData(const QString& column, const QStringList& columns, const Rows& rows,
                                 const MeasureText& measure) const;
  // Sum of the fitted child column widths of an open subquery result.
  std::optional<double> subqueryExpandedWidthCandidate(const SubqueryTable& result, const MeasureText& measure) const;
  // Fit one column (double tap on its resize handle) or all of them.
  void autoSizeColumn(const QString& column, const MeasureText& measure);
  void autoFitAllColumns(const MeasureText& measure);
  // With auto-fit on new results: true once per new resultsVersion that has
  // rows; the widget then runs autoFitAllColumns after the frame.
  bool claimAutoFit();
  const QHash<QString, double>& columnWidths() const { return _columnWidths; }

  // -- the cell menu --
  CellMenu cellMenuFor(const Row& row, int column) const;
  static std::vector<CellMenuEntry> cellMenuEntries(const QString& cellText, const QString& idText,
                                                    const GridActions& actions);

 private:
  GridViewKey _viewRecordsKey() const;
  GridViewJob _viewJobNow() const;
  GridFitJob _fitJobNow(const std::optional<QStringList>& columns = std::nullopt);
  // The view as viewRows() gives it, and the key it was made for.
  const GridViewKey& _shownViewKey() const;
  void _installView(GridViewKey key, std::shared_ptr<const Rows> view) const;
  void _prepareColumns();
  Rows _openViewRows() const;

  QStringList _columns;
  std::vector<CellFormatter::Column> _prepared;
  // Shared with the jobs on the pool and, unfiltered and unsorted, with the
  // view: many rows are not copied on the UI thread for either.
  std::shared_ptr<const Rows> _rows = std::make_shared<const Rows>();
  qint64 _totalSize = 0;
  qint64 _resultsVersion = 0;
  quint64 _rowsGeneration = 0;
  quint64 _formatGeneration = 0;
  std::shared_ptr<const CellFormatter> _formatter;
  bool _autoFitOnNewResults = false;
  bool _inlineIdLinks = false;
  GridActions _actions;
  QSet<QString> _subqueryColumns;
  bool _anyRowHasSubquery = false;

  QHash<QString, double> _columnWidths;
  // The last ask for each column's width (a drag or a fit), numbered in order.
  QHash<QString, quint64> _widthAsks;
  quint64 _asks = 0;
  std::set<QString> _expandedIds;
  std::set<const RecordRow*> _expandedObjects;
  std::optional<QString> _sortColumn;
  bool _sortAscending = true;
  std::vector<std::pair<QString, QString>> _filters;
  std::optional<qint64> _lastAutoFitVersion;

  size_t _backgroundFrom = SIZE_MAX;
  std::function<void()> _viewJobGate;

  mutable std::optional<GridViewKey> _viewCacheKey;
  mutable std::shared_ptr<const Rows> _viewCache = std::make_shared<const Rows>();
  mutable std::optional<bool> _leadingColumn;
};

}  // namespace tavrel
