#pragma once
// ResizableResultsGrid: the application's one data grid. It shows rows under
// an ordered list of column keys with a count line, a header whose columns
// can be resized (drag, double tap to fit), sorted (tap the label) and
// filtered (filter button), tinted rows, typed cells, expandable subquery
// rows holding child grids (the same widget), and a per-cell menu that hands
// records to the caller's actions.
//
// The grid owns no data: the caller passes the parameters, again whenever
// they change (setParams / setResults). The grid keeps only view state
// (widths, sort, filters, open rows, scroll) and keeps it across new
// results. It paints only what is visible, so 100,000 rows scroll smoothly.
// Sorting, filtering and fitting large row sets, and scanning new ones, run
// on the thread pool: what is on screen stays as it was until the new rows,
// view or widths are applied in one step, and a newer request supersedes an
// older one.
//
//   auto* grid = new ResizableResultsGrid(this);
//   ResultsGridParams p;
//   p.columns = controller.columns(); p.rows = controller.rows();
//   p.totalSize = controller.totalSize(); p.resultsVersion = controller.resultsVersion();
//   p.format.columnTypes = ...; p.rowHeight = rowHeight;
//   p.callbacks.onRecordTap = [this](const QStringList& cols, const Row& r) { ... };
//   grid->setParams(std::move(p));
#include "grid/cell_format.h"
#include "grid/grid_engine.h"
#include "results/result_row.h"

#include <QAbstractScrollArea>
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QMenu;
class QStackedLayout;

namespace tavrel {

// The caller's actions. Each one is optional; an absent one hides its menu
// entry or makes rows ignore taps. Their results are ignored.
struct ResultsGridCallbacks {
  // Row tap; takes precedence over onRecordTap.
  std::function<void(const Row& record)> onViewRecord;
  // Row tap, given the grid's columns and the tapped row.
  std::function<void(const QStringList& columns, const Row& record)> onRecordTap;
  // Cell menu "Open in Salesforce" on a cell that is not Id-shaped.
  std::function<void(const Row& record)> onOpenRecord;
  // Cell menu "Open in Salesforce" on an Id-shaped cell, and the inline
  // "Open record" button (with inlineIdLinks); given the trimmed Id.
  std::function<void(const QString& id)> onOpenRecordId;
  // Cell menu "Object fields (Setup)".
  std::function<void(const Row& record)> onOpenObjectFields;
  // Cell menu "Delete record".
  std::function<void(const Row& record)> onDeleteRecord;
  // Cell menu "View record".
  std::function<void(const Row& record)> onViewRecordFromMenu;
};

// Everything the caller decides. Rows are shared, never copied.
struct ResultsGridParams {
  QStringList columns;         // column keys in display order; each is also its header label
  Rows rows;                   // one flattened record per row
  qint64 totalSize = 0;        // shown after the row count when 1 or more ("Rows: 25 / 1200")
  qint64 resultsVersion = 0;   // must change whenever rows or columns change
  bool autoFitOnNewResults = false;  // fit every column after each new resultsVersion
  bool booleanIcons = false;   // booleans as icons (true) or as TRUE/FALSE pills
  CellFormatOptions format;    // column types, default currency, currency locale
  double rowHeight = 36;       // collapsed row height; above 36 cell texts wrap
  bool inlineIdLinks = false;  // Id-shaped cells get an "Open record" button (needs onOpenRecordId)
  ResultsGridCallbacks callbacks;
};

class ResultsGridBody;
class ResultsGridHeader;

class ResizableResultsGrid : public QWidget {
  Q_OBJECT
 public:
  explicit ResizableResultsGrid(QWidget* parent = nullptr);
  explicit ResizableResultsGrid(ResultsGridParams params, QWidget* parent = nullptr);
  ~ResizableResultsGrid() override;

  // -- parameters (each call rebuilds cheaply; the view state is kept) --
  void setParams(ResultsGridParams params);
  // Only the results; the other parameters stay as they are.
  void setResults(QStringList columns, Rows rows, qint64 totalSize, qint64 resultsVersion);
  void setRowHeight(double rowHeight);
  void setFormatOptions(CellFormatOptions format);
  void setCallbacks(ResultsGridCallbacks callbacks);
  // Placed after the row count on the count line; taken over (nullptr removes it).
  void setTrailing(QWidget* trailing);
  const ResultsGridParams& params() const { return _params; }
  QWidget* trailing() const { return _trailing; }

  // -- view state and test hooks --
  // The rules and view state behind the grid (widths, sort, filters, open rows).
  GridEngine& engine() { return _engine; }
  const GridEngine& engine() const { return _engine; }
  // The count line as shown ("Rows: 25 / 1200"); empty while "No results yet." shows.
  QString countText() const;
  bool showsEmptyText() const;
  // Hit areas in this widget's coordinates (empty when not visible). `column`
  // is a display index, `viewRow` an index into engine().viewRows().
  QRect headerLabelRect(int column) const;
  QRect filterButtonRect(int column) const;
  QRect resizeHandleRect(int column) const;
  QRect cellRect(int viewRow, int column) const;
  QRect expandButtonRect(int viewRow) const;
  QRect idLinkButtonRect(int viewRow, int column) const;
  // Scrolls so the view row is visible.
  void scrollToRow(int viewRow);
  // The child grid of an open row's subquery cell, or nullptr.
  ResizableResultsGrid* childGrid(const Row& row, const QString& column) const;
  // Every child grid alive (open rows, also those scrolled away or filtered out).
  QList<ResizableResultsGrid*> childGrids() const;
  // The body that paints rows (vertical/horizontal scroll bars live there).
  QAbstractScrollArea* body() const;
  // The cell menu currently open, or nullptr.
  QMenu* openCellMenu() const { return _menu; }
  // Opens the cell menu of a cell at a global position, as a right click does.
  void showCellMenu(int viewRow, int column, const QPoint& globalPos);

 Q_SIGNALS:
  // After every rebuild from new parameters or view state (for tests and
  // for a parent grid that re-lays out its open rows).
  void rebuilt();
  // A cell menu opened (already shown; not shown when it has no entries).
  void cellMenuShown(QMenu* menu);

 private:
  friend class ResultsGridBody;
  friend class ResultsGridHeader;
  void _apply();
  // New rows of a large result (the first ones too) are scanned for
  // subquery columns on the pool first: until then what is on screen stays,
  // and the newest parameters are applied in one step once the scan is back.
  bool _waitsForScan();
  void _rebuild(bool rowsChanged = true);
  void _scheduleAfterFrame();
  // The body painted: the step after the frame may run.
  void _framePainted();
  void _afterFrame();
  void _requestView();
  // Fits `columns` (all when none): on this thread when the view is small,
  // else on the pool. A later drag or fit of a column takes it over from a
  // fit still on its way; a fit measured over another view than the one
  // shown when it lands is made again over the view shown.
  void _fit(const std::optional<QStringList>& columns);
  void _fitLanded(const std::shared_ptr<const GridFitJob>& job, const QHash<QString, double>& widths);
  // Stops the fits on their way that no column is left to.
  void _dropSupersededFits();
  void _openFilterDialog(QString column);
  void _runCellMenuAction(const CellMenuEntry& entry, const CellMenu& menu, const Row& row);
  MeasureText _measurer() const;
  void _syncChildGrids();
  ResultsGridParams _childParams(const SubqueryTable& result) const;

  ResultsGridParams _params;
  GridEngine _engine;
  QPointer<QWidget> _trailing;
  QStackedLayout* _stack = nullptr;
  QLabel* _emptyLabel = nullptr;
  QWidget* _gridPage = nullptr;
  QLabel* _countLabel = nullptr;
  QWidget* _countLine = nullptr;
  ResultsGridHeader* _header = nullptr;
  ResultsGridBody* _body = nullptr;
  QPointer<QMenu> _menu;
  bool _afterFrameQueued = false;
  bool _afterPaint = false;  // the step after the frame waits for the body's paint
  bool _autoFitPending = false;
  // The view and the fit on their way from the pool; setting a flag tells
  // the superseded work to stop.
  std::shared_ptr<const GridViewJob> _viewJob;
  std::shared_ptr<std::atomic_bool> _viewCancel;
  struct PendingFit {
    std::shared_ptr<const GridFitJob> job;
    std::shared_ptr<std::atomic_bool> cancel;
  };
  std::vector<PendingFit> _fits;
  struct PendingScan {
    quint64 request = 0;
    QStringList columns;
    // Shared with the job, then handed to the engine: one copy of many rows.
    std::shared_ptr<Rows> rows;
    std::optional<SubqueryScan> scan;  // once it is back
  };
  std::optional<PendingScan> _scan;
  quint64 _scanRequests = 0;
  // Child grids of open subquery cells, by row identity and column, so a
  // re-sort or filter of this grid never hands one row's child state to another.
  std::map<std::pair<RowKey, QString>, QPointer<ResizableResultsGrid>> _children;
  // For a child grid: the parent row and subquery value it was built from.
  Row _source;
  const SubqueryTable* _sourceValue = nullptr;
};

}  // namespace tavrel
