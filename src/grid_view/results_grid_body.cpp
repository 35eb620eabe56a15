/*
 * Paints the grid's body and hit-tests it as a scroll area, laying rows and columns out from the
 * engine's view rows and column widths. relayout builds the cumulative column edges (_colX) and
 * row tops (_tops), sizes the scroll bars, syncs the header's offset and places the child grids.
 * Painting, hit-testing and child placement all read those two vectors, so relayout must run after
 * any change to rows, open state, widths or viewport size. A left press starts a long-press timer:
 * a short, still click expands a row, opens an id link or calls a record callback, while a long
 * press or context menu opens the cell menu.
 */
#include "grid_view/results_grid_body.h"

#include "grid_view/results_grid_header.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QSet>
#include <QToolTip>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace tavrel {

// An open row is as tall as the tallest of the base row height, each subquery cell's band
// (padding, summary line, 8-pixel gap, fixed child grid height, padding) and, when rows wrap, each
// cell's wrapped text plus padding. It reads _colX, so relayout fills the column edges before its
// row pass calls this.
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
      // Wrapped text is measured in the column's width less both side paddings, e.g. edges 40 and
      // 190 with padding 8 give 134.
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
  // Column edges start after the leading column: with leading width L and widths 100 and 150,
  // _colX becomes {L, L+100, L+250}.
  _colX.assign(1, _leading);
  for (const QString& c : engine.columns()) _colX.push_back(_colX.back() + engine.widthFor(c));
  // Content is at least as wide as the viewport, so row stripes still span the whole view when the
  // columns are narrow.
  _contentWidth = std::max(_colX.back(), double(viewport()->width()));

  const double rowHeight = _grid->_params.rowHeight;
  // Open rows with wrapping texts grow with their columns' widths.
  const bool rowsDependOnWidths = _anyOpen && GridEngine::wrapsText(rowHeight);
  // Row tops are rebuilt only when rows changed, when open wrapping rows depend on the new widths
  // (using _anyOpen from the previous pass), or when the count no longer matches. A plain resize
  // otherwise keeps the old tops.
  if (rowsChanged || rowsDependOnWidths || _tops.size() != view.size() + 1) {
    // _tops holds one more entry than there are rows, and the last one is the total height. With 3
    // rows of 30 where row 1 is open at 80, the tops are {0, 30, 110, 140}.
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

  // Each range is the content size less the viewport, floored at 0. For example, 1000 content
  // width in a 600-pixel viewport scrolls 0 to 400.
  horizontalScrollBar()->setRange(0, std::max(0, int(std::ceil(_colX.back())) - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
  horizontalScrollBar()->setSingleStep(20);
  verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(y)) - viewport()->height()));
  verticalScrollBar()->setPageStep(viewport()->height());
  verticalScrollBar()->setSingleStep(int(rowHeight));
  // setOffset repaints only when the offset changes, so the header is updated explicitly to pick
  // up new column edges.
  _grid->_header->setOffset(horizontalScrollBar()->value());
  _grid->_header->update();
  // Children are placed after the ranges are set, so their positions use the final, possibly
  // clamped, scroll values.
  _placeChildren();
  viewport()->update();
}

// Walks down from the row at the viewport's top until a row starts below its bottom, placing each
// open row's subquery child grid under its summary line. Any child grid not reached this way is
// hidden at the end. Geometry and visibility are set only when they differ.
void ResultsGridBody::_placeChildren() {
  GridEngine& engine = _grid->_engine;
  // Hide all, then show those of visible open cells.
  QSet<ResizableResultsGrid*> shown;
  // -1 means there are no rows or the view is past the content; then every child grid is hidden.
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
        // The box repeats _openRowHeight's band: top padding, summary height and an 8-pixel gap
        // above a fixed-height grid, as wide as the cell less side padding (never negative).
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

// Requires all of: a visible viewport, a top-level window with an exposed native handle, and a
// non-empty visible region.
bool ResultsGridBody::paintsSoon() const {
  const QWidget* area = viewport();
  const QWindow* window = area->window()->windowHandle();
  return area->isVisible() && window && window->isExposed() && !area->visibleRegion().isEmpty();
}

void ResultsGridBody::paintEvent(QPaintEvent* e) {
  // The grid is told of every paint, including those with no rows to draw.
  _grid->_framePainted();
  QPainter p(viewport());
  const GridEngine& engine = _grid->_engine;
  const Rows& view = engine.viewRows();
  const QRect clip = e->rect();
  p.fillRect(clip, theme::surface);
  // The clip top is clamped at 0. If no row lies under it, only the background fill happens.
  const int first = rowAt(std::max(0, clip.top()));
  if (first < 0) return;
  const QColor divider = gridpaint::dividerColor();
  const QColor tint = gridpaint::rowTint();
  const int hx = horizontalScrollBar()->value();
  const int contentRight = int(std::ceil(_contentWidth)) - hx;
  gridpaint::CellPainter cells(p, _grid->font(), _grid->_params.booleanIcons);

  // Only the columns that intersect the clip are drawn.
  int firstCol = 0;
  // The last column index is the edge count less 2. With edges {0,100,250,400}, no scroll and a
  // clip spanning x 120 to 300, the loops keep columns 1 and 2. If the clip lies past every
  // column, firstCol passes lastCol and no cells are drawn.
  int lastCol = int(_colX.size()) - 2;
  while (firstCol <= lastCol && _colX[size_t(firstCol) + 1] - hx < clip.left()) ++firstCol;
  while (lastCol >= firstCol && _colX[size_t(lastCol)] - hx > clip.right()) --lastCol;

  for (int r = first; r < rowCount(); ++r) {
    // Tops are rounded the same way cellRect rounds them, so stripes, dividers and cells line up.
    const int top = int(std::lround(rowTop(r))) - verticalScrollBar()->value();
    if (top > clip.bottom()) break;
    const int height = int(std::lround(rowHeightAt(r)));
    const Row& row = view[size_t(r)];
    // Even rows get a stripe from the content's left edge across the full content width, leading
    // column included.
    if (r % 2 == 0) p.fillRect(QRect(-hx, top, contentRight + hx, height), tint);
    const int flags = _textFlags(r);
    if (_leading > 0) {
      const QRect lead = leadingRect(r);
      p.fillRect(QRect(lead.right(), top, 1, height), divider);
      // Only rows with a subquery get a chevron, pointing down while the row is open.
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
          // The summary starts one padding below the cell top, the same offset _placeChildren
          // assumes when it puts the child grid under it.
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

// Other buttons go to the base class. A left press only records its point and starts the
// single-shot long-press timer.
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
  // Moving past the drag distance cancels the long press, so a drag never opens the cell menu.
  if (_pressed && (e->position().toPoint() - _pressPos).manhattanLength() > QApplication::startDragDistance())
    _longPress.stop();
  const QPoint pos = e->position().toPoint();
  const int r = rowAt(pos.y());
  const int c = columnAt(pos.x());
  const bool onButton = r >= 0 && (expandRect(r).contains(pos) || (c >= 0 && idLinkRect(r, c).contains(pos)));
  const auto& cb = _grid->_params.callbacks;
  // Shows a hand over an expand button or id link, or over any row when a record callback is set.
  viewport()->setCursor(onButton || (r >= 0 && (cb.onViewRecord || cb.onRecordTap)) ? Qt::PointingHandCursor
                                                                                      : Qt::ArrowCursor);
}

// A click acts only if the press started here, no long press fired and the pointer stayed within
// the drag distance. The expand button comes first, then the id link, then onViewRecord, or else
// onRecordTap.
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
    // The id's text form is trimmed before it is passed on. invoke does nothing when the callback
    // is empty.
    invoke(_grid->_params.callbacks.onOpenRecordId, textForm(_grid->_engine.value(row, c)).trimmed());
    return;
  }
  const auto& cb = _grid->_params.callbacks;
  if (cb.onViewRecord)
    invoke(cb.onViewRecord, row);
  else if (cb.onRecordTap)
    invoke(cb.onRecordTap, _grid->_engine.columns(), row);
}

// The context menu opens only over a cell; the leading column and empty space give -1 and are
// ignored.
void ResultsGridBody::contextMenuEvent(QContextMenuEvent* e) {
  const int r = rowAt(e->pos().y());
  const int c = columnAt(e->pos().x());
  if (r < 0 || c < 0) return;
  _grid->showCellMenu(r, c, e->globalPos());
}

// Runs when the timer fires and does nothing if the press was already released. Setting
// _longPressed makes the coming release do nothing, and the menu opens at the press point, not the
// current pointer.
void ResultsGridBody::_onLongPress() {
  if (!_pressed) return;
  const int r = rowAt(_pressPos.y());
  const int c = columnAt(_pressPos.x());
  if (r < 0 || c < 0) return;
  _longPressed = true;
  _grid->showCellMenu(r, c, viewport()->mapToGlobal(_pressPos));
}

// Only three cases get a tip: boolean cells drawn as icons, present permission slots and id-link
// buttons. Passing the area hides the tip once the pointer leaves it. With no tip, any shown tip
// is hidden and the event is ignored; true is returned either way, so the base class never handles
// tooltips here.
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
          // Slot rects use the row's text flags, as paintEvent passes them when drawing
          // permissions, so hit areas match the drawn slots.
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

}  // namespace tavrel
