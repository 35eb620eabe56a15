/*
 * Declares the header widget, one pixel taller than kHeaderHeight to hold its bottom divider, with
 * mouse tracking on so it can switch cursors over handles. Label, filter button and resize-handle
 * rects all derive from columnRect in header coordinates. The offset mirrors the body's horizontal
 * scroll, and the drag and press fields carry state from press through move to release.
 */
#pragma once
// The results grid's header row: labels, sort arrows, filter buttons and
// resize handles over the body's columns. Private to the grid's sources.
#include "grid_view/results_grid.h"
#include "grid_view/results_grid_detail.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <algorithm>

class QEvent;
class QMouseEvent;
class QPaintEvent;

namespace tavrel {

class ResultsGridHeader : public QWidget {
 public:
  ResultsGridHeader(ResizableResultsGrid* grid, QWidget* parent) : QWidget(parent), _grid(grid) {
    setObjectName(QStringLiteral("resultsGridHeader"));
    setFixedHeight(kHeaderHeight + 1);
    setMouseTracking(true);
  }

  // The header's horizontal offset follows the body's.
  void setOffset(int x) {
    // An unchanged offset returns without repainting.
    if (x == _offset) return;
    _offset = x;
    update();
  }
  int offset() const { return _offset; }

  // Hit areas, in header coordinates.
  QRect columnRect(int column) const;
  // A label is the column less right padding and, when a filter is offered, the button's width. A
  // 150-pixel column with a filter gives 150-8-32 = 110, floored at 0.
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
    // The button sits one padding in from the column's right edge and is centred vertically:
    // (36-32)/2 puts its top at 2.
    return QRect(r.right() + 1 - kCellPadding - kFilterButton, r.top() + (r.height() - kFilterButton) / 2,
                 kFilterButton, kFilterButton);
  }
  QRect handleRect(int column) const {
    const QRect r = columnRect(column);
    if (r.isNull()) return {};
    // A handle is the column's rightmost 10 pixels.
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
  // Returns the first column whose handle contains the point, or -1.
  int _handleAt(const QPoint& p) const {
    for (int c = 0; c < _grid->_engine.columns().size(); ++c)
      if (handleRect(c).contains(p)) return c;
    return -1;
  }

  ResizableResultsGrid* _grid;
  int _offset = 0;
  // -1 means no resize is in progress; _pressColumn likewise uses -1 for no pending label or
  // filter press.
  int _dragColumn = -1;
  double _dragX = 0;
  int _pressColumn = -1;
  bool _pressOnFilter = false;
};

}  // namespace tavrel
