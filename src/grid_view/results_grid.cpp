#include "grid_view/results_grid.h"

#include "core/background.h"
#include "grid_view/results_grid_paint.h"
#include "widgets/dialog_host.h"
#include "widgets/plain_tooltip.h"
#include "widgets/snack_bar.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tavrel {

namespace {

constexpr int kHeaderHeight = 36;
constexpr int kCountLineGap = 8;
constexpr int kCellPadding = 8;
constexpr int kHandleWidth = 10;
constexpr int kFilterButton = 32;
constexpr int kSortArrow = 18;
constexpr int kExpandButton = 28;
constexpr int kLongPressMs = 500;
constexpr int kCopiedSnackMs = 1200;

const QString kRowNumberColumn = QStringLiteral("#");

// From this many rows (a sorted or filtered view) or measured cells (a fit),
// the work would hold the window for more than a frame or so: it runs on the pool.
constexpr size_t kBackgroundFrom = 5000;

// Runs `work` on the pool and hands what it gave to `done` on this thread,
// unless it gave nothing (it was superseded) or `owner` is gone by then.
template <class R>
QCoro::Task<> inBackground(QPointer<QObject> owner, std::function<std::optional<R>()> work,
                           std::function<void(R)> done) {
  std::optional<R> result = co_await runInBackground(std::move(work));
  if (owner && result) done(std::move(*result));
}

// Calls an action on a copy, so a caller that replaces our parameters from
// inside it cannot pull the function out from under itself.
template <typename F, typename... A>
void invoke(const F& f, A&&... args) {
  if (!f) return;
  const F copy = f;
  copy(std::forward<A>(args)...);
}

}  // namespace

// ---- the header row ------------------------------------------------------------

class ResultsGridHeader : public QWidget {
 public:
  explicit ResultsGridHeader(ResizableResultsGrid* grid) : QWidget(grid), _grid(grid) {
    setObjectName(QStringLiteral("resultsGridHeader"));
    setFixedHeight(kHeaderHeight + 1);
    setMouseTracking(true);
  }

  // The header's horizontal offset follows the body's.
  void setOffset(int x) {
    if (x == _offset) return;
    _offset = x;
    update();
  }
  int offset() const { return _offset; }

  // Hit areas, in header coordinates.
  QRect columnRect(int column) const;
  QRect labelRect(int column) const {
    const QRect r = columnRect(column);
    if (r.isNull()) return {};
    const QString& key = _grid->_engine.columns()[column];
    const int filter = _grid->_engine.offersFilter(key) ? kFilterButton : 0;
    return QRect(r.left(), r.top(), std::max(0, r.width() - kCellPadding - filter), r.height());
  }
  QRect filterRect(int column) const {
    const QRect r = columnRect(column);
    if (r.isNull() || !_grid->_engine.offersFilter(_grid->_engine.columns()[column])) return {};
    return QRect(r.right() + 1 - kCellPadding - kFilterButton, r.top() + (r.height() - kFilterButton) / 2,
                 kFilterButton, kFilterButton);
  }
  QRect handleRect(int column) const {
    const QRect r = columnRect(column);
    if (r.isNull()) return {};
    return QRect(r.right() + 1 - kHandleWidth, r.top(), kHandleWidth, r.height());
  }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  bool event(QEvent* e) override;

 private:
  int _handleAt(const QPoint& p) const {
    for (int c = 0; c < _grid->_engine.columns().size(); ++c)
      if (handleRect(c).contains(p)) return c;
    return -1;
  }

  ResizableResultsGrid* _grid;
  int _offset = 0;
  int _dragColumn = -1;
  double _dragX = 0;
  int _pressColumn = -1;
  bool _pressOnFilter = false;
};

// ---- the body: the row list ------------------------------------------------------

class ResultsGridBody : public QAbstractScrollArea {
 public:
  explicit ResultsGridBody(ResizableResultsGrid* grid) : QAbstractScrollArea(grid), _grid(grid) {
    setObjectName(QStringLiteral("resultsGridBody"));
    viewport()->setObjectName(QStringLiteral("resultsGridViewport"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    _longPress.setSingleShot(true);
    _longPress.setInterval(kLongPressMs);
    QObject::connect(&_longPress, &QTimer::timeout, this, [this] { _onLongPress(); });
    QObject::connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
      _grid->_header->setOffset(v);
      _placeChildren();
    });
    QObject::connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _placeChildren(); });
  }

  // Recomputes the column positions and, when the rows, their order or the
  // open rows may have changed, the row tops (one pass over the view).
  void relayout(bool rowsChanged);
  void placeChildren() { _placeChildren(); }

  const std::vector<double>& columnLefts() const { return _colX; }
  double contentWidth() const { return _contentWidth; }
  double leading() const { return _leading; }
  int rowCount() const { return int(_tops.size()) - 1; }
  double rowTop(int row) const { return _tops[size_t(row)]; }
  double rowHeightAt(int row) const { return _tops[size_t(row) + 1] - _tops[size_t(row)]; }
  bool rowOpen(int row) const { return _open[size_t(row)]; }

  // Rects in viewport coordinates.
  QRect cellRect(int row, int column) const {
    if (row < 0 || row >= rowCount() || column < 0 || column + 1 >= int(_colX.size())) return {};
    const int x = int(std::lround(_colX[size_t(column)])) - horizontalScrollBar()->value();
    const int w = int(std::lround(_colX[size_t(column) + 1] - _colX[size_t(column)]));
    const int y = int(std::lround(rowTop(row))) - verticalScrollBar()->value();
    return QRect(x, y, w, int(std::lround(rowHeightAt(row))));
  }
  // Where a cell's content goes: the whole cell less its side padding, or in
  // an open row the top band of one collapsed row (wrapping texts start at
  // the top and may run on).
  QRect contentRect(int row, int column, CellKind kind) const {
    QRect inner = cellRect(row, column).adjusted(kCellPadding, 0, -kCellPadding, 0);
    const bool wrappingText = kind == CellKind::text && GridEngine::wrapsText(_grid->_params.rowHeight);
    if (rowOpen(row) && kind != CellKind::subqueryChildren && !wrappingText)
      inner.setHeight(int(std::lround(_grid->_params.rowHeight)));
    return inner;
  }
  QRect leadingRect(int row) const {
    if (_leading <= 0 || row < 0 || row >= rowCount()) return {};
    const int y = int(std::lround(rowTop(row))) - verticalScrollBar()->value();
    return QRect(-horizontalScrollBar()->value(), y, int(_leading), int(std::lround(rowHeightAt(row))));
  }
  QRect expandRect(int row) const {
    const QRect lead = leadingRect(row);
    if (lead.isNull() || !rowHasSubquery(*_grid->_engine.viewRows()[size_t(row)])) return {};
    const int band = std::min(lead.height(), int(std::lround(_grid->_params.rowHeight)));
    return QRect(lead.left() + (lead.width() - kExpandButton) / 2, lead.top() + (band - kExpandButton) / 2,
                 kExpandButton, kExpandButton);
  }
  QRect idLinkRect(int row, int column) const {
    if (row < 0 || row >= rowCount()) return {};
    const Row& r = _grid->_engine.viewRows()[size_t(row)];
    if (_grid->_engine.cellKind(r, column) != CellKind::idLink) return {};
    return gridpaint::idLinkButtonRect(contentRect(row, column, CellKind::idLink), _textFlags(row),
                                       _grid->_engine.displayText(r, column), _grid->font());
  }

  // The view row under a viewport point, or -1.
  int rowAt(int y) const {
    const double content = y + verticalScrollBar()->value();
    if (_tops.size() < 2 || content < 0 || content >= _tops.back()) return -1;
    const auto it = std::upper_bound(_tops.begin(), _tops.end(), content);
    return int(it - _tops.begin()) - 1;
  }
  int columnAt(int x) const {
    const double content = x + horizontalScrollBar()->value();
    for (size_t c = 0; c + 1 < _colX.size(); ++c)
      if (content >= _colX[c] && content < _colX[c + 1]) return int(c);
    return -1;
  }

  void scrollToRow(int row) {
    if (row < 0 || row >= rowCount()) return;
    const int top = int(rowTop(row));
    const int bottom = int(rowTop(row) + rowHeightAt(row));
    QScrollBar* v = verticalScrollBar();
    if (top < v->value()) v->setValue(top);
    else if (bottom > v->value() + viewport()->height()) v->setValue(bottom - viewport()->height());
  }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override {
    QAbstractScrollArea::resizeEvent(e);
    relayout(false);
  }
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  bool viewportEvent(QEvent* e) override;

 private:
  int _textFlags(int row) const {
    const bool open = row >= 0 && row < rowCount() && rowOpen(row);
    return gridpaint::textFlags(GridEngine::wrapsText(_grid->_params.rowHeight), open);
  }
  double _openRowHeight(const Row& row) const;
  void _placeChildren();
  void _onLongPress();

  ResizableResultsGrid* _grid;
  std::vector<double> _colX;  // left edge of each column in content coordinates, plus the right end
  std::vector<double> _tops;  // top of each view row, plus the bottom
  std::vector<bool> _open;
  bool _anyOpen = false;
  double _leading = 0;
  double _contentWidth = 0;
  QTimer _longPress;
  QPoint _pressPos;
  bool _pressed = false;
  bool _longPressed = false;
};

// ---- header ----------------------------------------------------------------------

QRect ResultsGridHeader::columnRect(int column) const {
  const auto& xs = _grid->_body->columnLefts();
  if (column < 0 || column + 1 >= int(xs.size())) return {};
  const int x = int(std::lround(xs[size_t(column)])) - _offset;
  const int w = int(std::lround(xs[size_t(column) + 1] - xs[size_t(column)]));
  return QRect(x, 0, w, kHeaderHeight);
}

void ResultsGridHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const GridEngine& engine = _grid->_engine;
  p.fillRect(QRect(0, 0, width(), kHeaderHeight), gridpaint::headerBackground());
  const QColor divider = gridpaint::dividerColor();
  const double leading = _grid->_body->leading();
  if (leading > 0) {
    const int right = int(leading) - _offset;
    p.fillRect(QRect(right - 1, 0, 1, kHeaderHeight), divider);
  }
  const QFont labelFont = gridpaint::headerFont(font());
  for (int c = 0; c < engine.columns().size(); ++c) {
    const QRect r = columnRect(c);
    if (r.right() < 0 || r.left() > width()) continue;
    const QString& key = engine.columns()[c];
    p.fillRect(QRect(r.right(), 0, 1, kHeaderHeight), divider);
    // Label, then the sort arrow right after it.
    const QRect label = labelRect(c).adjusted(kCellPadding, 0, 0, 0);
    // The rows' sort, not one still on its way.
    const SortState sort = engine.shownSortStateFor(key);
    const int arrow = sort == SortState::none ? 0 : kSortArrow;
    p.setFont(labelFont);
    p.setPen(theme::onSurface);
    const QFontMetrics fm(labelFont);
    const QString text = fm.elidedText(key, Qt::ElideRight, std::max(0, label.width() - arrow - 2));
    const QRect textRect(label.left(), label.top(), fm.horizontalAdvance(text), label.height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
    if (arrow)
      gridpaint::drawIcon(p, QRect(textRect.right() + 2, (kHeaderHeight - kSortArrow) / 2, kSortArrow, kSortArrow),
                          sort == SortState::asc ? QStringLiteral("arrow_upward") : QStringLiteral("arrow_downward"),
                          theme::onSurfaceVariant, kSortArrow);
    if (engine.offersFilter(key)) {
      const QRect f = filterRect(c);
      const bool filtered = engine.shownHasFilter(key);
      gridpaint::drawIcon(p, QRect(f.center().x() - 9, f.center().y() - 9, 18, 18),
                          filtered ? QStringLiteral("filter_alt") : QStringLiteral("filter_alt_outline"),
                          filtered ? theme::primary : theme::onSurfaceVariant, 18);
    }
    const QRect h = handleRect(c);
    p.fillRect(QRect(h.center().x(), (kHeaderHeight - 20) / 2, 1, 20), divider);
  }
  p.fillRect(QRect(0, kHeaderHeight, width(), 1), divider);
}

void ResultsGridHeader::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const QPoint pos = e->position().toPoint();
  _dragColumn = _handleAt(pos);
  if (_dragColumn >= 0) {
    _dragX = e->position().x();
    return;
  }
  _pressColumn = -1;
  for (int c = 0; c < _grid->_engine.columns().size(); ++c) {
    if (filterRect(c).contains(pos)) {
      _pressColumn = c;
      _pressOnFilter = true;
      return;
    }
    if (labelRect(c).contains(pos)) {
      _pressColumn = c;
      _pressOnFilter = false;
      return;
    }
  }
}

void ResultsGridHeader::mouseMoveEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  if (_dragColumn >= 0 && (e->buttons() & Qt::LeftButton)) {
    const double dx = e->position().x() - _dragX;
    _dragX = e->position().x();
    if (dx != 0 && _dragColumn < _grid->_engine.columns().size()) {
      _grid->_cancelColumnFit(_grid->_engine.columns()[_dragColumn]);
      _grid->_engine.dragColumn(_grid->_engine.columns()[_dragColumn], dx);
      _grid->_rebuild(false);
    }
    return;
  }
  setCursor(_handleAt(pos) >= 0 ? Qt::SizeHorCursor : Qt::ArrowCursor);
}

void ResultsGridHeader::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const QPoint pos = e->position().toPoint();
  if (_dragColumn >= 0) {
    _dragColumn = -1;
    return;
  }
  const int c = _pressColumn;
  _pressColumn = -1;
  if (c < 0 || c >= _grid->_engine.columns().size()) return;
  const QString key = _grid->_engine.columns()[c];
  if (_pressOnFilter) {
    if (filterRect(c).contains(pos)) _grid->_openFilterDialog(key);
  } else if (labelRect(c).contains(pos) && !_grid->_engine.isSubqueryColumn(key)) {
    _grid->_engine.tapHeader(key);
    _grid->_rebuild();
  }
}

void ResultsGridHeader::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const int c = _handleAt(e->position().toPoint());
  if (c < 0) {
    // A quick second tap on a label is a second tap, not nothing.
    mousePressEvent(e);
    return;
  }
  _dragColumn = -1;
  _grid->_fitColumn(_grid->_engine.columns()[c]);
}

bool ResultsGridHeader::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(e);
    for (int c = 0; c < _grid->_engine.columns().size(); ++c) {
      if (filterRect(c).contains(help->pos())) {
        QToolTip::showText(help->globalPos(), QStringLiteral("Filter"), this, filterRect(c));
        return true;
      }
      if (labelRect(c).contains(help->pos())) {
        // Plain text: column keys come from the org.
        QToolTip::showText(help->globalPos(), plainToolTip(_grid->_engine.columns()[c]), this,
                           labelRect(c));
        return true;
      }
    }
    QToolTip::hideText();
    e->ignore();
    return true;
  }
  return QWidget::event(e);
}

// ---- body --------------------------------------------------------------------------

double ResultsGridBody::_openRowHeight(const Row& row) const {
  const GridEngine& engine = _grid->_engine;
  double h = _grid->_params.rowHeight;
  const QFont cellFont = _grid->font();
  const bool wraps = GridEngine::wrapsText(_grid->_params.rowHeight);
  const QFontMetrics summary(gridpaint::headerFont(cellFont));
  for (int c = 0; c < engine.columns().size(); ++c) {
    if (engine.cellKind(row, c) == CellKind::subqueryChildren) {
      h = std::max(h, double(kCellPadding + summary.height() + 8 + GridEngine::kChildGridHeight + kCellPadding));
    } else if (wraps) {
      const double w = _colX[size_t(c) + 1] - _colX[size_t(c)] - 2 * kCellPadding;
      h = std::max(h, gridpaint::wrappedTextHeight(cellFont, engine.displayText(row, c), w) + 2 * kCellPadding);
    }
  }
  return h;
}

void ResultsGridBody::relayout(bool rowsChanged) {
  const GridEngine& engine = _grid->_engine;
  const Rows& view = engine.viewRows();
  _leading = engine.hasLeadingColumn() ? GridEngine::kLeadingColumnWidth : 0;
  _colX.assign(1, _leading);
  for (const QString& c : engine.columns()) _colX.push_back(_colX.back() + engine.widthFor(c));
  _contentWidth = std::max(_colX.back(), double(viewport()->width()));

  const double rowHeight = _grid->_params.rowHeight;
  // Open rows with wrapping texts grow with their columns' widths.
  const bool rowsDependOnWidths = _anyOpen && GridEngine::wrapsText(rowHeight);
  if (rowsChanged || rowsDependOnWidths || _tops.size() != view.size() + 1) {
    _tops.resize(view.size() + 1);
    _open.assign(view.size(), false);
    _anyOpen = false;
    double top = 0;
    for (size_t i = 0; i < view.size(); ++i) {
      _tops[i] = top;
      if (engine.isOpen(view[i])) {
        _open[i] = true;
        _anyOpen = true;
        top += _openRowHeight(view[i]);
      } else {
        top += rowHeight;
      }
    }
    _tops[view.size()] = top;
  }
  const double y = _tops.back();

  horizontalScrollBar()->setRange(0, std::max(0, int(std::ceil(_colX.back())) - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
  horizontalScrollBar()->setSingleStep(20);
  verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(y)) - viewport()->height()));
  verticalScrollBar()->setPageStep(viewport()->height());
  verticalScrollBar()->setSingleStep(int(rowHeight));
  _grid->_header->setOffset(horizontalScrollBar()->value());
  _grid->_header->update();
  _placeChildren();
  viewport()->update();
}

void ResultsGridBody::_placeChildren() {
  GridEngine& engine = _grid->_engine;
  // Hide all, then show those of visible open cells.
  QSet<ResizableResultsGrid*> shown;
  const int first = rowAt(0);
  if (first >= 0) {
    const Rows& view = engine.viewRows();
    const QFontMetrics summary(gridpaint::headerFont(_grid->font()));
    for (int r = first; r < rowCount(); ++r) {
      const int top = int(rowTop(r)) - verticalScrollBar()->value();
      if (top > viewport()->height()) break;
      if (!rowOpen(r)) continue;
      for (int c = 0; c < engine.columns().size(); ++c) {
        if (engine.cellKind(view[size_t(r)], c) != CellKind::subqueryChildren) continue;
        ResizableResultsGrid* child = _grid->childGrid(view[size_t(r)], engine.columns()[c]);
        if (!child) continue;
        const QRect cell = cellRect(r, c);
        const QRect box(cell.left() + kCellPadding, cell.top() + kCellPadding + summary.height() + 8,
                        std::max(0, cell.width() - 2 * kCellPadding), int(GridEngine::kChildGridHeight));
        if (child->geometry() != box) child->setGeometry(box);
        if (!child->isVisible()) child->show();
        shown.insert(child);
      }
    }
  }
  for (ResizableResultsGrid* child : _grid->childGrids())
    if (!shown.contains(child) && child->isVisible()) child->hide();
}

void ResultsGridBody::paintEvent(QPaintEvent* e) {
  QPainter p(viewport());
  const GridEngine& engine = _grid->_engine;
  const Rows& view = engine.viewRows();
  const QRect clip = e->rect();
  p.fillRect(clip, theme::surface);
  const int first = rowAt(std::max(0, clip.top()));
  if (first < 0) return;
  const QColor divider = gridpaint::dividerColor();
  const QColor tint = gridpaint::rowTint();
  const int hx = horizontalScrollBar()->value();
  const int contentRight = int(std::ceil(_contentWidth)) - hx;
  gridpaint::CellPainter cells(p, _grid->font(), _grid->_params.booleanIcons);

  // Only the columns that intersect the clip are drawn.
  int firstCol = 0;
  int lastCol = int(_colX.size()) - 2;
  while (firstCol <= lastCol && _colX[size_t(firstCol) + 1] - hx < clip.left()) ++firstCol;
  while (lastCol >= firstCol && _colX[size_t(lastCol)] - hx > clip.right()) --lastCol;

  for (int r = first; r < rowCount(); ++r) {
    const int top = int(std::lround(rowTop(r))) - verticalScrollBar()->value();
    if (top > clip.bottom()) break;
    const int height = int(std::lround(rowHeightAt(r)));
    const Row& row = view[size_t(r)];
    if (r % 2 == 0) p.fillRect(QRect(-hx, top, contentRight + hx, height), tint);
    const int flags = _textFlags(r);
    if (_leading > 0) {
      const QRect lead = leadingRect(r);
      p.fillRect(QRect(lead.right(), top, 1, height), divider);
      if (rowHasSubquery(*row)) {
        const QRect b = expandRect(r);
        gridpaint::drawIcon(p, QRect(b.center().x() - 9, b.center().y() - 9, 18, 18),
                            rowOpen(r) ? QStringLiteral("expand_more") : QStringLiteral("chevron_right"),
                            theme::onSurfaceVariant, 18);
      }
    }
    for (int c = firstCol; c <= lastCol; ++c) {
      const QRect cell = cellRect(r, c);
      p.fillRect(QRect(cell.right(), top, 1, height), divider);
      const CellKind kind = engine.cellKind(row, c);
      const QRect inner = contentRect(r, c, kind);
      switch (kind) {
        case CellKind::subqueryChildren: {
          cells.drawSummary(inner.adjusted(0, kCellPadding, 0, 0), subquerySummary(engine.value(row, c).table()));
          break;
        }
        case CellKind::absent:
          cells.drawDash(inner, flags);
          break;
        case CellKind::boolean:
          cells.drawBoolean(inner, *booleanCellValue(engine.value(row, c)), flags);
          break;
        case CellKind::permissions:
          cells.drawPermissions(inner, permissionSlots(textForm(engine.value(row, c))),
                                flags);
          break;
        case CellKind::idLink:
          cells.drawIdLink(inner, engine.displayText(row, c), flags);
          break;
        case CellKind::text:
          cells.drawText(inner, engine.displayText(row, c), engine.isNumericCell(row, c), flags);
          break;
      }
    }
  }
}

void ResultsGridBody::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(e);
    return;
  }
  _pressed = true;
  _longPressed = false;
  _pressPos = e->position().toPoint();
  _longPress.start();
}

void ResultsGridBody::mouseMoveEvent(QMouseEvent* e) {
  if (_pressed && (e->position().toPoint() - _pressPos).manhattanLength() > QApplication::startDragDistance())
    _longPress.stop();
  const QPoint pos = e->position().toPoint();
  const int r = rowAt(pos.y());
  const int c = columnAt(pos.x());
  const bool onButton = r >= 0 && (expandRect(r).contains(pos) || (c >= 0 && idLinkRect(r, c).contains(pos)));
  const auto& cb = _grid->_params.callbacks;
  viewport()->setCursor(onButton || (r >= 0 && (cb.onViewRecord || cb.onRecordTap)) ? Qt::PointingHandCursor
                                                                                      : Qt::ArrowCursor);
}

void ResultsGridBody::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !_pressed) return;
  _pressed = false;
  _longPress.stop();
  if (_longPressed) return;
  const QPoint pos = e->position().toPoint();
  if ((pos - _pressPos).manhattanLength() > QApplication::startDragDistance()) return;
  const int r = rowAt(pos.y());
  if (r < 0) return;
  const Row row = _grid->_engine.viewRows()[size_t(r)];
  if (expandRect(r).contains(pos)) {
    _grid->_engine.toggleExpanded(row);
    _grid->_syncChildGrids();
    _grid->_rebuild();
    return;
  }
  const int c = columnAt(pos.x());
  if (c >= 0 && idLinkRect(r, c).contains(pos)) {
    invoke(_grid->_params.callbacks.onOpenRecordId, textForm(_grid->_engine.value(row, c)).trimmed());
    return;
  }
  const auto& cb = _grid->_params.callbacks;
  if (cb.onViewRecord)
    invoke(cb.onViewRecord, row);
  else if (cb.onRecordTap)
    invoke(cb.onRecordTap, _grid->_engine.columns(), row);
}

void ResultsGridBody::contextMenuEvent(QContextMenuEvent* e) {
  const int r = rowAt(e->pos().y());
  const int c = columnAt(e->pos().x());
  if (r < 0 || c < 0) return;
  _grid->showCellMenu(r, c, e->globalPos());
}

void ResultsGridBody::_onLongPress() {
  if (!_pressed) return;
  const int r = rowAt(_pressPos.y());
  const int c = columnAt(_pressPos.x());
  if (r < 0 || c < 0) return;
  _longPressed = true;
  _grid->showCellMenu(r, c, viewport()->mapToGlobal(_pressPos));
}

bool ResultsGridBody::viewportEvent(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(e);
    const int r = rowAt(help->pos().y());
    const int c = columnAt(help->pos().x());
    QString tip;
    QRect area;
    if (r >= 0 && c >= 0) {
      const Row& row = _grid->_engine.viewRows()[size_t(r)];
      const CellKind kind = _grid->_engine.cellKind(row, c);
      const QRect cell = contentRect(r, c, kind);
      const QRect inner = cell;
      switch (kind) {
        case CellKind::boolean:
          if (_grid->_params.booleanIcons) {
            tip = *booleanCellValue(_grid->_engine.value(row, c)) ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
            area = cell;
          }
          break;
        case CellKind::permissions: {
          const auto permSlots = permissionSlots(textForm(_grid->_engine.value(row, c)));
          const auto rects = gridpaint::permissionSlotRects(inner, int(permSlots.size()), _textFlags(r));
          for (size_t i = 0; i < permSlots.size(); ++i)
            if (permSlots[i].present && rects[i].contains(help->pos())) {
              tip = permSlots[i].token;
              area = rects[i];
            }
          break;
        }
        case CellKind::idLink:
          if (idLinkRect(r, c).contains(help->pos())) {
            tip = QStringLiteral("Open record");
            area = idLinkRect(r, c);
          }
          break;
        default:
          break;
      }
    }
    if (tip.isEmpty()) {
      QToolTip::hideText();
      e->ignore();
    } else {
      QToolTip::showText(help->globalPos(), tip, viewport(), area);
    }
    return true;
  }
  return QAbstractScrollArea::viewportEvent(e);
}

// ---- the grid --------------------------------------------------------------------------

ResizableResultsGrid::ResizableResultsGrid(QWidget* parent) : ResizableResultsGrid(ResultsGridParams{}, parent) {}

ResizableResultsGrid::ResizableResultsGrid(ResultsGridParams params, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("resizableResultsGrid"));
  _stack = new QStackedLayout(this);
  _stack->setContentsMargins(0, 0, 0, 0);

  _emptyLabel = new QLabel(QStringLiteral("No results yet."));
  _emptyLabel->setObjectName(QStringLiteral("resultsGridEmpty"));
  _emptyLabel->setAlignment(Qt::AlignCenter);
  _stack->addWidget(_emptyLabel);

  _gridPage = new QWidget;
  _gridPage->setObjectName(QStringLiteral("resultsGridPage"));
  auto* column = new QVBoxLayout(_gridPage);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  _countLine = new QWidget;
  auto* countRow = new QHBoxLayout(_countLine);
  countRow->setContentsMargins(0, 0, 0, 0);
  _countLabel = new QLabel;
  _countLabel->setObjectName(QStringLiteral("resultsGridCount"));
  _countLabel->setTextFormat(Qt::PlainText);
  countRow->addWidget(_countLabel);
  countRow->addStretch(1);
  column->addWidget(_countLine);
  column->addSpacing(kCountLineGap);
  // The header and body are created with the grid as parent so they can
  // reach each other; the layout re-parents them onto the page.
  _header = new ResultsGridHeader(this);
  _body = new ResultsGridBody(this);
  column->addWidget(_header);
  column->addWidget(_body, 1);
  _stack->addWidget(_gridPage);

  _engine.setBackgroundFrom(kBackgroundFrom);
  _params = std::move(params);
  _apply();
}

ResizableResultsGrid::~ResizableResultsGrid() {
  if (_menu) _menu->deleteLater();
  if (_viewCancel) *_viewCancel = true;
  if (_fitCancel) *_fitCancel = true;
  for (const auto& cancel : std::as_const(_columnFitCancels)) *cancel = true;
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
  if (_trailing == trailing) return;
  if (_trailing) _trailing->deleteLater();
  _trailing = trailing;
  if (trailing) {
    auto* row = static_cast<QHBoxLayout*>(_countLine->layout());
    row->insertWidget(1, trailing);
  }
}

void ResizableResultsGrid::_apply() {
  if (_waitsForScan()) return;
  std::optional<SubqueryScan> scanned;
  if (_scan) scanned = std::move(_scan->scan);
  _scan.reset();
  _engine.setFormatOptions(_params.format);
  _engine.setResults(_params.columns, _params.rows, _params.totalSize, _params.resultsVersion, std::move(scanned));
  _engine.setAutoFitOnNewResults(_params.autoFitOnNewResults);
  const auto& cb = _params.callbacks;
  _engine.setInlineIdLinks(_params.inlineIdLinks && bool(cb.onOpenRecordId));
  _engine.setActions(GridActions{bool(cb.onOpenRecord), bool(cb.onOpenRecordId), bool(cb.onOpenObjectFields),
                                 bool(cb.onDeleteRecord), bool(cb.onViewRecordFromMenu)});
  if (!_params.rowHeight || !std::isfinite(_params.rowHeight) || _params.rowHeight < 1) _params.rowHeight = 36;
  _syncChildGrids();
  _rebuild();
}

bool ResizableResultsGrid::_waitsForScan() {
  if (_scan && _scan->columns == _params.columns && _scan->rows == _params.rows) return !_scan->scan;
  _scan.reset();  // for other rows: its result is dropped
  if (_params.rows.size() < _engine.backgroundFrom() || _engine.rows().empty() ||
      !_engine.rowsDifferFrom(_params.rows))
    return false;
  const quint64 request = ++_scanRequests;
  _scan = PendingScan{request, _params.columns, _params.rows, std::nullopt};
  inBackground<SubqueryScan>(
      this,
      [columns = _params.columns, rows = _params.rows]() -> std::optional<SubqueryScan> {
        return scanForSubqueries(columns, rows);
      },
      [this, request](SubqueryScan scan) {
        if (!_scan || _scan->request != request) return;
        _scan->scan = std::move(scan);
        _apply();
      });
  return true;
}

void ResizableResultsGrid::_rebuild(bool rowsChanged) {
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
    if (_engine.fitInBackground()) {
      _startFit();
    } else {
      _engine.autoFitAllColumns(_measurer());
      changed = true;
    }
  }
  if (changed) _rebuild();
}

void ResizableResultsGrid::_requestView() {
  if (!_engine.viewInBackground() || (_viewJob && _engine.isCurrent(*_viewJob))) return;
  if (_viewCancel) *_viewCancel = true;
  auto job = _engine.viewJob();
  auto cancel = std::make_shared<std::atomic_bool>(false);
  _viewJob = job;
  _viewCancel = cancel;
  inBackground<Rows>(
      this, [job, cancel] { return job->run(cancel.get()); },
      [this, job](Rows view) {
        if (_viewJob == job) {
          _viewJob.reset();
          _viewCancel.reset();
        }
        if (_engine.applyView(*job, std::move(view))) _rebuild();
      });
}

void ResizableResultsGrid::_startFit() {
  if (_fitCancel) *_fitCancel = true;
  for (const QString& column : _columnFitCancels.keys()) _cancelColumnFit(column);
  auto cancel = std::make_shared<std::atomic_bool>(false);
  _fitCancel = cancel;
  auto job = _engine.fitJob();
  MeasurerFactory measurers = fontMeasurers(gridpaint::headerFont(font()), font());
  inBackground<QHash<QString, double>>(
      this, [job, cancel, measurers] { return job->run(measurers, cancel.get()); },
      [this, cancel](QHash<QString, double> widths) {
        if (_fitCancel != cancel) return;  // a newer fit is on its way
        _fitCancel.reset();
        _engine.applyFit(widths);
        _rebuild();
      });
}

void ResizableResultsGrid::_fitColumn(const QString& column) {
  if (!_engine.fitInBackground()) {
    _engine.autoSizeColumn(column, _measurer());
    _rebuild(false);
    return;
  }
  _cancelColumnFit(column);
  auto cancel = std::make_shared<std::atomic_bool>(false);
  _columnFitCancels.insert(column, cancel);
  auto job = _engine.fitJob(column);
  MeasurerFactory measurers = fontMeasurers(gridpaint::headerFont(font()), font());
  inBackground<QHash<QString, double>>(
      this, [job, cancel, measurers] { return job->run(measurers, cancel.get()); },
      [this, column, cancel](QHash<QString, double> widths) {
        if (_columnFitCancels.value(column) != cancel) return;  // superseded
        _columnFitCancels.remove(column);
        _engine.applyFit(widths);
        _rebuild(false);
      });
}

void ResizableResultsGrid::_cancelColumnFit(const QString& column) {
  if (const auto cancel = _columnFitCancels.take(column)) *cancel = true;
}

MeasureText ResizableResultsGrid::_measurer() const { return fontMeasurer(gridpaint::headerFont(font()), font()); }

// ---- filter dialog -----------------------------------------------------------------

namespace {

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
  apply->setProperty("role", QStringLiteral("filled"));
  clear->setProperty("role", QStringLiteral("text"));
  QObject::connect(clear, &QPushButton::clicked, clear, [clear] { closeDialog(clear, QVariant(QString())); });
  QObject::connect(apply, &QPushButton::clicked, apply,
                   [apply, field] { closeDialog(apply, QVariant(field->text())); });
  QObject::connect(field, &QLineEdit::returnPressed, apply, [apply] { apply->click(); });

  QWidget* card = dialogCard(QStringLiteral("Filter: ") + column, body, {cancel, clear, apply});
  DialogOptions options;
  options.maxWidth = 420;
  options.objectName = QStringLiteral("gridFilterDialog");
  QWidget* context = grid.data();
  const std::optional<QVariant> result = co_await showDialog(context, card, options);
  if (!grid || !result) co_return;
  grid->engine().setFilter(column, result->toString().trimmed());
  grid->setParams(grid->params());
}

}  // namespace

void ResizableResultsGrid::_openFilterDialog(QString column) {
  QPointer<ResizableResultsGrid> self(this);
  runFilterDialog(self, std::move(column));
}

// ---- cell menu -------------------------------------------------------------------------

void ResizableResultsGrid::showCellMenu(int viewRow, int column, const QPoint& globalPos) {
  const Rows& view = _engine.viewRows();
  if (viewRow < 0 || viewRow >= int(view.size()) || column < 0 || column >= _engine.columns().size()) return;
  const Row row = view[size_t(viewRow)];
  const CellMenu menu = _engine.cellMenuFor(row, column);
  if (menu.entries.empty()) return;
  if (_menu) _menu->deleteLater();
  auto* m = new QMenu(this);
  m->setObjectName(QStringLiteral("gridCellMenu"));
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
  for (const Row& row : _engine.rows()) {
    if (!_engine.isOpen(row)) continue;
    const RowKey key = GridEngine::rowKey(row);
    for (int c = 0; c < _engine.columns().size(); ++c) {
      const Cell v = _engine.value(row, c);
      if (v.isSubquery())
        open.emplace(std::make_pair(key, _engine.columns()[c]), std::make_pair(row, &v.table()));
    }
  }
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

QString ResizableResultsGrid::countText() const { return showsEmptyText() ? QString() : _countLabel->text(); }

bool ResizableResultsGrid::showsEmptyText() const { return _stack->currentWidget() == _emptyLabel; }

QRect ResizableResultsGrid::headerLabelRect(int column) const {
  const QRect r = _header->labelRect(column);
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
