/*
 * Puts the grid widget together and keeps it in step with its parameters. A stacked layout
 * switches between a "No results yet." label and a page holding the count line, header and body.
 * Each setter stores into `_params` and calls `_apply`. `_apply` first waits, if needed, for a
 * background subquery scan of a large new row set. It then pushes everything into the
 * `GridEngine`, syncs child grids of open subquery cells and rebuilds. Sorted or filtered views,
 * column fits and scans may run on the pool; request numbers, job identity and shared cancel flags
 * let a newer request drop an older result. The filter dialog and the cell menu send the user's
 * choices back to the engine or to the caller's callbacks.
 */
#include "grid_view/results_grid.h"

#include "core/background.h"
#include "core/detached.h"
#include "grid_view/results_grid_body.h"
#include "grid_view/results_grid_detail.h"
#include "grid_view/results_grid_header.h"
#include "grid_view/results_grid_paint.h"
#include "widgets/dialog_host.h"
#include "widgets/snack_bar.h"
#include "widgets/theme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace tavrel {

namespace {

// Pixels of space between the count line and the header.
constexpr int kCountLineGap = 8;
// How long the "Copied to clipboard" snack bar stays, in milliseconds.
constexpr int kCopiedSnackMs = 1200;

// From this many rows (a sorted or filtered view) or measured cells (a fit),
// the work would hold the window for more than a frame or so: it runs on the pool.
constexpr size_t kBackgroundFrom = 5000;

// Runs `work` on the pool and hands what it gave to `done` on this thread,
// unless it gave nothing (it was superseded) or the grid is gone by then.
// A job that fails lets the next request ask again.
template <class R>
void inBackground(ResizableResultsGrid* grid, std::function<std::optional<R>()> work, std::function<void(R)> done,
                  std::function<void()> failed) {
  // The exception itself is dropped; `failed` only clears the caller's pending state so that a
  // later request can start the work again.
  runInBackgroundFor<std::optional<R>>(
      grid, std::move(work),
      [done = std::move(done)](std::optional<R> result) {
        if (result) done(std::move(*result));
      },
      [failed = std::move(failed)](const std::exception_ptr&) { failed(); });
}

}  // namespace

// ---- the grid --------------------------------------------------------------------------

ResizableResultsGrid::ResizableResultsGrid(QWidget* parent) : ResizableResultsGrid(ResultsGridParams{}, parent) {}

ResizableResultsGrid::ResizableResultsGrid(ResultsGridParams params, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("resizableResultsGrid"));
  // Holds two pages, the empty label and the grid page; `_rebuild` picks one with
  // `setCurrentWidget`.
  _stack = new QStackedLayout(this);
  _stack->setContentsMargins(0, 0, 0, 0);

  _emptyLabel = new QLabel(QStringLiteral("No results yet."), this);
  _emptyLabel->setObjectName(QStringLiteral("resultsGridEmpty"));
  _emptyLabel->setAlignment(Qt::AlignCenter);
  _stack->addWidget(_emptyLabel);

  _gridPage = new QWidget(this);
  _gridPage->setObjectName(QStringLiteral("resultsGridPage"));
  auto* column = new QVBoxLayout(_gridPage);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  _countLine = new QWidget(_gridPage);
  auto* countRow = new QHBoxLayout(_countLine);
  countRow->setContentsMargins(0, 0, 0, 0);
  _countLabel = new QLabel(_countLine);
  _countLabel->setObjectName(QStringLiteral("resultsGridCount"));
  // Plain text, so a count line from the engine is never read as rich text.
  _countLabel->setTextFormat(Qt::PlainText);
  countRow->addWidget(_countLabel);
  // The stretch keeps the label at the left; `setTrailing` inserts at index 1, between the label
  // and this stretch.
  countRow->addStretch(1);
  column->addWidget(_countLine);
  column->addSpacing(kCountLineGap);
  // Each part is made inside the widget it stays in: a widget moved to
  // another parent takes the style again, with all it holds.
  _header = new ResultsGridHeader(this, _gridPage);
  _body = new ResultsGridBody(this, _gridPage);
  column->addWidget(_header);
  column->addWidget(_body, 1);
  _stack->addWidget(_gridPage);

  // Set before the first `_apply`, because `_waitsForScan` compares the row count with
  // `backgroundFrom()`.
  _engine.setBackgroundFrom(kBackgroundFrom);
  _params = std::move(params);
  _apply();
}

// Raises every cancel flag still held, so that view and fit jobs still on the pool for this grid
// can stop early.
ResizableResultsGrid::~ResizableResultsGrid() {
  if (_menu) _menu->deleteLater();
  if (_viewCancel) *_viewCancel = true;
  for (const PendingFit& fit : _fits) *fit.cancel = true;
}

void ResizableResultsGrid::setParams(ResultsGridParams params) {
  _params = std::move(params);
  _apply();
}

void ResizableResultsGrid::setResults(QStringList columns, Rows rows, qint64 totalSize, qint64 resultsVersion) {
  _params.columns = std::move(columns);
  _params.rows = std::move(rows);
  _params.totalSize = totalSize;
  _params.resultsVersion = resultsVersion;
  _apply();
}

void ResizableResultsGrid::setRowHeight(double rowHeight) {
  _params.rowHeight = rowHeight;
  _apply();
}

void ResizableResultsGrid::setFormatOptions(CellFormatOptions format) {
  _params.format = std::move(format);
  _apply();
}

void ResizableResultsGrid::setCallbacks(ResultsGridCallbacks callbacks) {
  _params.callbacks = std::move(callbacks);
  _apply();
}

void ResizableResultsGrid::setTrailing(QWidget* trailing) {
  // Passing the widget already shown does nothing; otherwise the old one is deleted later and the
  // new one is owned by the count line.
  if (_trailing == trailing) return;
  if (_trailing) _trailing->deleteLater();
  _trailing = trailing;
  if (trailing) {
    auto* row = static_cast<QHBoxLayout*>(_countLine->layout());
    row->insertWidget(1, trailing);
  }
}

void ResizableResultsGrid::_apply() {
  // While a scan of these exact rows is out, nothing changes on screen; the scan's completion
  // calls `_apply` again with the newest `_params`.
  if (_waitsForScan()) return;
  std::optional<SubqueryScan> scanned;
  Rows rows;
  if (_scan) {
    scanned = std::move(_scan->scan);
    // The scan's copy of these rows (the job is done with it) goes to the
    // engine: no second copy on this thread.
    rows = std::move(*_scan->rows);
  } else {
    // `_params` keeps its rows, since `_waitsForScan` compares against them on the next call.
    rows = _params.rows;
  }
  // Cleared after use; the engine now holds these rows, so `rowsDifferFrom` decides whether a
  // later call scans again.
  _scan.reset();
  _engine.setFormatOptions(_params.format);
  _engine.setResults(_params.columns, std::move(rows), _params.totalSize, _params.resultsVersion, std::move(scanned));
  _engine.setAutoFitOnNewResults(_params.autoFitOnNewResults);
  const auto& cb = _params.callbacks;
  // Inline Id links need a handler for the Id, so without `onOpenRecordId` they stay off even when
  // requested.
  _engine.setInlineIdLinks(_params.inlineIdLinks && bool(cb.onOpenRecordId));
  _engine.setActions(GridActions{bool(cb.onOpenRecord), bool(cb.onOpenRecordId), bool(cb.onOpenObjectFields),
                                 bool(cb.onDeleteRecord), bool(cb.onViewRecordFromMenu)});
  // A zero, NaN, infinite or sub-pixel height falls back to 36 (for example 0.5 becomes 36), and
  // the fallback is written back so `params()` reports it.
  if (!_params.rowHeight || !std::isfinite(_params.rowHeight) || _params.rowHeight < 1) _params.rowHeight = 36;
  // Children are synced before the rebuild, so the body's relayout sees the current child grids.
  _syncChildGrids();
  _rebuild();
}

// Returns true only while a scan for exactly the current columns and rows is still out. For
// example, 10,000 new rows start a scan and return true; when the scan lands, its callback stores
// the result and calls `_apply`, and this call now returns false.
bool ResizableResultsGrid::_waitsForScan() {
  if (_scan && _scan->columns == _params.columns && *_scan->rows == _params.rows) return !_scan->scan;
  // The rows changed while a scan was out: its later result finds no matching request and is
  // ignored.
  _scan.reset();  // for other rows: its result is dropped
  // Below `kBackgroundFrom` rows, or with rows the engine already holds, nothing waits and the
  // rows are applied at once.
  if (_params.rows.size() < _engine.backgroundFrom() || !_engine.rowsDifferFrom(_params.rows)) return false;
  // Each scan gets a new number, so the callback of an older scan can tell it was superseded.
  const quint64 request = ++_scanRequests;
  // One copy shared by the job and `_scan`; `_apply` later moves it into the engine.
  auto rows = std::make_shared<Rows>(_params.rows);
  _scan = PendingScan{request, _params.columns, rows, std::nullopt};
  inBackground<SubqueryScan>(
      this,
      [columns = _params.columns, rows]() -> std::optional<SubqueryScan> {
        return scanForSubqueries(columns, *rows);
      },
      [this, request](SubqueryScan scan) {
        if (!_scan || _scan->request != request) return;
        _scan->scan = std::move(scan);
        // Re-enters `_apply`, which now finds the matching finished scan and applies it.
        _apply();
      },
      [this, request] {
        // The rows on screen stay; the next parameters scan again.
        if (_scan && _scan->request == request) _scan.reset();
      });
  return true;
}

// `rowsChanged` is false after a fit, which changes only widths.
void ResizableResultsGrid::_rebuild(bool rowsChanged) {
  // With no rows the empty label shows; `rebuilt` is still emitted so listeners see every rebuild.
  if (_engine.rows().empty()) {
    _stack->setCurrentWidget(_emptyLabel);
    Q_EMIT rebuilt();
    return;
  }
  _stack->setCurrentWidget(_gridPage);
  if (_engine.needsCleanUp()) _scheduleAfterFrame();
  if (_engine.claimAutoFit()) _autoFitPending = true;
  // Also when it waited for a view from the background.
  if (_autoFitPending) _scheduleAfterFrame();
  _requestView();
  _countLabel->setText(_engine.countLine());
  _body->relayout(rowsChanged);
  Q_EMIT rebuilt();
}

void ResizableResultsGrid::_scheduleAfterFrame() {
  if (_afterFrameQueued) return;
  _afterFrameQueued = true;
  // After the frame that shows the rebuild, so that its paint never waits
  // for (or shares the machine with) what runs after it; at once when no
  // paint is coming.
  if (_body->paintsSoon()) {
    _afterPaint = true;
    return;
  }
  // A zero timer runs the step after the events already queued, not inside this rebuild.
  QTimer::singleShot(0, this, [this] { _afterFrame(); });
}

void ResizableResultsGrid::_framePainted() {
  if (!_afterPaint) return;
  _afterPaint = false;
  // Queued, not called, so the paint that just ended finishes before the clean-up or fit starts.
  QTimer::singleShot(0, this, [this] { _afterFrame(); });
}

void ResizableResultsGrid::_afterFrame() {
  _afterFrameQueued = false;
  bool changed = false;
  if (_engine.needsCleanUp()) {
    _engine.cleanUp();
    changed = true;
  }
  // The fit measures the view: one on its way from the pool is waited for.
  if (_autoFitPending && !_engine.viewInBackground()) {
    _autoFitPending = false;
    _fit(std::nullopt);
  }
  // The clean-up changed the engine's state, so the screen is rebuilt from it.
  if (changed) _rebuild();
}

void ResizableResultsGrid::_requestView() {
  // Nothing to do when the view is built on this thread, or when a job for the current view state
  // is already out.
  if (!_engine.viewInBackground() || (_viewJob && _engine.isCurrent(*_viewJob))) return;
  // Tells the older view job to stop; its result would no longer match.
  if (_viewCancel) *_viewCancel = true;
  auto job = _engine.viewJob();
  auto cancel = std::make_shared<std::atomic_bool>(false);
  _viewJob = job;
  _viewCancel = cancel;
  inBackground<Rows>(
      this, [job, cancel] { return job->run(cancel.get()); },
      [this, job](Rows view) {
        // Clears the bookkeeping only if this is still the latest job, so an older job landing
        // late leaves a newer one's state alone.
        if (_viewJob == job) {
          _viewJob.reset();
          _viewCancel.reset();
        }
        // `applyView` decides whether the view still matches the engine's state; only an applied
        // view rebuilds.
        if (_engine.applyView(*job, std::move(view))) _rebuild();
      },
      [this, job] {
        // The next rebuild asks again.
        if (_viewJob != job) return;
        _viewJob.reset();
        _viewCancel.reset();
      });
}

void ResizableResultsGrid::_fit(const std::optional<QStringList>& columns) {
  // The new job is made first, so `_dropSupersededFits` can see which columns it takes over from
  // older fits.
  std::shared_ptr<const GridFitJob> job = _engine.fitJob(columns);
  _dropSupersededFits();
  if (!_engine.fitInBackground()) {
    const MeasureText measure = _measurer();
    // On this thread the same measurer is handed to the job, and the widths are applied at once;
    // only widths changed, hence `_rebuild(false)`.
    if (_engine.applyFit(*job, *job->run([&] { return measure; })) == GridEngine::FitLanding::applied)
      _rebuild(false);
    return;
  }
  auto cancel = std::make_shared<std::atomic_bool>(false);
  _fits.push_back({job, cancel});
  // The measurers are built here from the widget's fonts and captured by value, so the pool job
  // reaches no widget state.
  MeasurerFactory measurers = fontMeasurers(gridpaint::headerFont(font()), font());
  inBackground<QHash<QString, double>>(
      this, [job, cancel, measurers] { return job->run(measurers, cancel.get()); },
      [this, job](QHash<QString, double> widths) { _fitLanded(job, widths); },
      [this, job] { std::erase_if(_fits, [&](const PendingFit& fit) { return fit.job == job; }); });
}

void ResizableResultsGrid::_fitLanded(const std::shared_ptr<const GridFitJob>& job,
                                      const QHash<QString, double>& widths) {
  std::erase_if(_fits, [&](const PendingFit& fit) { return fit.job == job; });
  // Applied widths rebuild; a superseded fit does nothing; a stale one, measured over another
  // view, fits again over the view now shown the columns it still owns.
  switch (_engine.applyFit(*job, widths)) {
    case GridEngine::FitLanding::applied:
      _rebuild(false);
      break;
    case GridEngine::FitLanding::superseded:
      break;
    case GridEngine::FitLanding::stale:
      _fit(_engine.columnsStillFitBy(*job));
      break;
  }
}

void ResizableResultsGrid::_dropSupersededFits() {
  // A fit is dropped and cancelled once no column is left to it; for example, a fit of column A
  // still on its way loses A to a newer fit of A.
  std::erase_if(_fits, [&](const PendingFit& fit) {
    if (!_engine.columnsStillFitBy(*fit.job).isEmpty()) return false;
    *fit.cancel = true;
    return true;
  });
}

MeasureText ResizableResultsGrid::_measurer() const { return fontMeasurer(gridpaint::headerFont(font()), font()); }

// ---- filter dialog -----------------------------------------------------------------

namespace {

// The grid is held by `QPointer` because it may be destroyed while the dialog is awaited.
QCoro::Task<> runFilterDialog(QPointer<ResizableResultsGrid> grid, QString column) {
  auto* body = new QWidget;
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(QStringLiteral("Contains"));
  auto* field = new QLineEdit;
  field->setObjectName(QStringLiteral("gridFilterField"));
  field->setPlaceholderText(QStringLiteral("Contains"));
  field->setText(grid->engine().filterFor(column));
  layout->addWidget(label);
  layout->addWidget(field);

  auto* cancel = dialogCloseButton(QStringLiteral("Cancel"));
  cancel->setObjectName(QStringLiteral("gridFilterCancel"));
  auto* clear = new QPushButton(QStringLiteral("Clear"));
  clear->setObjectName(QStringLiteral("gridFilterClear"));
  auto* apply = new QPushButton(QStringLiteral("Apply"));
  apply->setObjectName(QStringLiteral("gridFilterApply"));
  apply->setDefault(true);
  theme::setButtonRole(apply, theme::ButtonRole::filled);
  theme::setButtonRole(clear, theme::ButtonRole::text);
  // Clear closes with an empty string, which clears the filter; Apply closes with the field's
  // text.
  QObject::connect(clear, &QPushButton::clicked, clear, [clear] { closeDialog(clear, QVariant(QString())); });
  QObject::connect(apply, &QPushButton::clicked, apply,
                   [apply, field] { closeDialog(apply, QVariant(field->text())); });
  // Return in the field goes through the Apply button's path.
  QObject::connect(field, &QLineEdit::returnPressed, apply, [apply] { apply->click(); });

  QWidget* card = dialogCard(QStringLiteral("Filter: ") + column, body, {cancel, clear, apply});
  DialogOptions options;
  options.maxWidth = 420;
  options.objectName = QStringLiteral("gridFilterDialog");
  QWidget* context = grid.data();
  const std::optional<QVariant> result = co_await showDialog(context, card, options);
  // Nothing changes if the grid is gone or the dialog closed without a value, as Cancel does.
  if (!grid || !result) co_return;
  grid->engine().setFilter(column, result->toString().trimmed());
  // Re-applies the grid's own parameters, so the new filter takes effect through the usual
  // `_apply` and rebuild.
  grid->setParams(grid->params());
}

}  // namespace

void ResizableResultsGrid::_openFilterDialog(QString column) {
  QPointer<ResizableResultsGrid> self(this);
  // Runs without being awaited; a failure is only logged.
  startDetached(runFilterDialog(self, std::move(column)), logFailure("Filter dialog failed:"));
}

// ---- cell menu -------------------------------------------------------------------------

void ResizableResultsGrid::showCellMenu(int viewRow, int column, const QPoint& globalPos) {
  const Rows& view = _engine.viewRows();
  // Indices outside the view or the columns are ignored without a menu.
  if (viewRow < 0 || viewRow >= int(view.size()) || column < 0 || column >= _engine.columns().size()) return;
  // Each action's lambda captures the row by value, so a later change of the view does not change
  // which record an action gets.
  const Row row = view[size_t(viewRow)];
  const CellMenu menu = _engine.cellMenuFor(row, column);
  // With no entries no menu shows and `cellMenuShown` is not emitted.
  if (menu.entries.empty()) return;
  // An earlier menu is deleted, so at most one is tracked in `_menu`.
  if (_menu) _menu->deleteLater();
  auto* m = new QMenu(this);
  m->setObjectName(QStringLiteral("gridCellMenu"));
  // The menu deletes itself when closed, and the `QPointer` in `_menu` then reads null.
  m->setAttribute(Qt::WA_DeleteOnClose);
  for (const CellMenuEntry& entry : menu.entries) {
    if (entry.action == CellMenuAction::divider) {
      m->addSeparator();
      continue;
    }
    QAction* action = m->addAction(gridpaint::menuIcon(entry.icon), entry.label);
    action->setObjectName(entry.identifier);
    action->setData(entry.identifier);
    connect(action, &QAction::triggered, this, [this, entry, menu, row] { _runCellMenuAction(entry, menu, row); });
  }
  _menu = m;
  m->popup(globalPos);
  Q_EMIT cellMenuShown(m);
}

void ResizableResultsGrid::_runCellMenuAction(const CellMenuEntry& entry, const CellMenu& menu, const Row& row) {
  const auto& cb = _params.callbacks;
  switch (entry.action) {
    case CellMenuAction::copy:
      QGuiApplication::clipboard()->setText(menu.copyText);
      showSnackBar(this, QStringLiteral("Copied to clipboard"), kCopiedSnackMs);
      break;
    case CellMenuAction::openId:
      // The Id is trimmed before it reaches the caller.
      invoke(cb.onOpenRecordId, menu.idText.trimmed());
      break;
    case CellMenuAction::open:
      invoke(cb.onOpenRecord, row);
      break;
    case CellMenuAction::view:
      invoke(cb.onViewRecordFromMenu, row);
      break;
    case CellMenuAction::fields:
      invoke(cb.onOpenObjectFields, row);
      break;
    case CellMenuAction::deleteRecord:
      invoke(cb.onDeleteRecord, row);
      break;
    case CellMenuAction::divider:
      break;
  }
}

// ---- child grids -----------------------------------------------------------------------

ResultsGridParams ResizableResultsGrid::_childParams(const SubqueryTable& result) const {
  // A child grid takes the parent's version, format, Id links and callbacks, with the fixed child
  // row height; its other parameters keep their defaults.
  ChildGrid child = childGridFor(result);
  ResultsGridParams p;
  p.columns = std::move(child.columns);
  p.rows = std::move(child.rows);
  p.totalSize = child.totalSize;
  p.resultsVersion = _params.resultsVersion;
  p.format = _params.format;
  p.rowHeight = GridEngine::kChildRowHeight;
  p.inlineIdLinks = _params.inlineIdLinks;
  p.callbacks = _params.callbacks;
  return p;
}

void ResizableResultsGrid::_syncChildGrids() {
  // Which (row, column) cells are open now, over all rows (also those the
  // view filters out, so their child state survives the filter).
  std::map<std::pair<RowKey, QString>, std::pair<Row, const SubqueryTable*>> open;
  // All rows, not just the view, so an open row that a filter hides keeps its child grid.
  for (const Row& row : _engine.rows()) {
    if (!_engine.isOpen(row)) continue;
    const RowKey key = GridEngine::rowKey(row);
    for (int c = 0; c < _engine.columns().size(); ++c) {
      const Cell v = _engine.value(row, c);
      if (v.isSubquery())
        open.emplace(std::make_pair(key, _engine.columns()[c]), std::make_pair(row, &v.table()));
    }
  }
  // Removes child grids whose cell is no longer open, and entries whose grid was already
  // destroyed.
  for (auto it = _children.begin(); it != _children.end();) {
    if (!open.contains(it->first) || !it->second) {
      if (it->second) it->second->deleteLater();
      it = _children.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& [key, source] : open) {
    auto& slot = _children[key];
    const SubqueryTable* result = source.second;
    if (!slot) {
      // Created inside the body's viewport and hidden at first.
      slot = new ResizableResultsGrid(_childParams(*result), _body->viewport());
      slot->setObjectName(QStringLiteral("resultsGridChild"));
      slot->_source = source.first;
      slot->_sourceValue = result;
      slot->hide();
    } else if (slot->_sourceValue != result || slot->_params.resultsVersion != _params.resultsVersion ||
               !(slot->_params.format == _params.format)) {
      // New results for the same record: new child rows, same view state.
      ResultsGridParams p = _childParams(*result);
      slot->_source = source.first;
      slot->_sourceValue = result;
      slot->setParams(std::move(p));
    } else {
      // The caller's actions and Id links reach child grids too.
      slot->_params.callbacks = _params.callbacks;
      slot->_params.inlineIdLinks = _params.inlineIdLinks;
      slot->_apply();
    }
  }
}

ResizableResultsGrid* ResizableResultsGrid::childGrid(const Row& row, const QString& column) const {
  // Looked up by row identity, so a row finds its child grid again after a sort.
  const auto it = _children.find(std::make_pair(GridEngine::rowKey(row), column));
  return it == _children.end() ? nullptr : it->second.data();
}

QList<ResizableResultsGrid*> ResizableResultsGrid::childGrids() const {
  QList<ResizableResultsGrid*> out;
  for (const auto& [key, child] : _children)
    if (child) out.append(child.data());
  return out;
}

// ---- test hooks ----------------------------------------------------------------------

QAbstractScrollArea* ResizableResultsGrid::body() const { return _body; }

// Empty while the empty label shows, even if the label still holds an older count.
QString ResizableResultsGrid::countText() const { return showsEmptyText() ? QString() : _countLabel->text(); }

bool ResizableResultsGrid::showsEmptyText() const { return _stack->currentWidget() == _emptyLabel; }

QRect ResizableResultsGrid::headerLabelRect(int column) const {
  const QRect r = _header->labelRect(column);
  // A null rect stays null; any other is moved from header to grid coordinates.
  return r.isNull() ? r : QRect(_header->mapTo(this, r.topLeft()), r.size());
}

QRect ResizableResultsGrid::filterButtonRect(int column) const {
  const QRect r = _header->filterRect(column);
  return r.isNull() ? r : QRect(_header->mapTo(this, r.topLeft()), r.size());
}

QRect ResizableResultsGrid::resizeHandleRect(int column) const {
  const QRect r = _header->handleRect(column);
  return r.isNull() ? r : QRect(_header->mapTo(this, r.topLeft()), r.size());
}

QRect ResizableResultsGrid::cellRect(int viewRow, int column) const {
  const QRect r = _body->cellRect(viewRow, column);
  // Body rects are in viewport coordinates, so they are mapped from the viewport.
  return r.isNull() ? r : QRect(_body->viewport()->mapTo(this, r.topLeft()), r.size());
}

QRect ResizableResultsGrid::expandButtonRect(int viewRow) const {
  const QRect r = _body->expandRect(viewRow);
  return r.isNull() ? r : QRect(_body->viewport()->mapTo(this, r.topLeft()), r.size());
}

QRect ResizableResultsGrid::idLinkButtonRect(int viewRow, int column) const {
  const QRect r = _body->idLinkRect(viewRow, column);
  return r.isNull() ? r : QRect(_body->viewport()->mapTo(this, r.topLeft()), r.size());
}

void ResizableResultsGrid::scrollToRow(int viewRow) { _body->scrollToRow(viewRow); }

}  // namespace tavrel
