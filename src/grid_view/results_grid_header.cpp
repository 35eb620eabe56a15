/*
 * Draws the header strip above the body and turns its mouse input into column actions. Column
 * rects come from the body's column edges shifted by the header's own offset, which the body keeps
 * equal to its horizontal scroll value. A press marks either a resize-handle drag or the column
 * whose label or filter button was hit. Moves during a drag resize the column through the engine
 * and rebuild. A release on the pressed target opens the filter dialog or taps the sort. A
 * double-click on a handle fits that column.
 */
#include "grid_view/results_grid_header.h"

#include "grid_view/results_grid_body.h"
#include "grid_view/results_grid_paint.h"
#include "widgets/plain_tooltip.h"
#include "widgets/theme.h"

#include <QCursor>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace tavrel {

namespace {

// Width of the sort arrow icon, also taken from the label's text width while a column is sorted.
constexpr int kSortArrow = 18;

}  // namespace

// Converts content-coordinate edges to header coordinates by subtracting the offset. Edges 40 and
// 140 at offset 30 give x 10 and width 100. An out-of-range column gives a null rect.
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
    // The leading column's divider sits at its right edge and scrolls with the offset.
    const int right = int(leading) - _offset;
    p.fillRect(QRect(right - 1, 0, 1, kHeaderHeight), divider);
  }
  const QFont labelFont = gridpaint::headerFont(font());
  for (int c = 0; c < engine.columns().size(); ++c) {
    const QRect r = columnRect(c);
    // Columns wholly outside the widget are skipped.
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
    // Leaves the arrow's width plus a 2-pixel gap: a 120-pixel label with an arrow elides its text
    // to 100. The text rect is only as wide as the elided text, so the arrow follows it directly.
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
    // Each handle is marked by a 20-pixel line centred in the handle rect.
    p.fillRect(QRect(h.center().x(), (kHeaderHeight - 20) / 2, 1, 20), divider);
  }
  // The bottom divider fills the one extra pixel of height the constructor sets.
  p.fillRect(QRect(0, kHeaderHeight, width(), 1), divider);
}

void ResultsGridHeader::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const QPoint pos = e->position().toPoint();
  // Handles are tested first. Where a handle overlaps a label or filter button near a column's
  // right edge, the press starts a resize.
  _dragColumn = _handleAt(pos);
  if (_dragColumn >= 0) {
    // The last x is kept so each move applies only its own delta.
    _dragX = e->position().x();
    return;
  }
  _pressColumn = -1;
  // Within each column the filter button is tested before the label. A press on neither leaves
  // _pressColumn at -1, so the release does nothing.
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
    // A drag column that no longer exists is ignored.
    if (dx != 0 && _dragColumn < _grid->_engine.columns().size()) {
      _grid->_engine.dragColumn(_grid->_engine.columns()[_dragColumn], dx);
      _grid->_dropSupersededFits();
      _grid->_rebuild(false);
    }
    return;
  }
  setCursor(_handleAt(pos) >= 0 ? Qt::SizeHorCursor : Qt::ArrowCursor);
}

// Ending a drag never triggers a tap. Otherwise the action runs only if the release lands on the
// same target that was pressed, and subquery columns are never sorted.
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

// When not on a handle, the press is replayed, so the following release counts as a second label
// tap. On a handle, any drag is cleared and that one column is fitted.
void ResultsGridHeader::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const int c = _handleAt(e->position().toPoint());
  if (c < 0) {
    // A quick second tap on a label is a second tap, not nothing.
    mousePressEvent(e);
    return;
  }
  _dragColumn = -1;
  _grid->_fit(QStringList{_grid->_engine.columns()[c]});
}

// Shows "Filter" over filter buttons and the column key, as plain text, over labels. Elsewhere it
// hides any tip and ignores the event, returning true so the default handling never runs.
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

}  // namespace tavrel
