#pragma once
// The results grid's body: the row list, painted from the engine's view
// rows, with the child grids of open rows placed over it. Private to the
// grid's sources.
#include "grid/grid_engine.h"
#include "grid_view/results_grid.h"
#include "grid_view/results_grid_detail.h"
#include "grid_view/results_grid_header.h"
#include "grid_view/results_grid_paint.h"
#include "results/result_row.h"

#include <QAbstractScrollArea>
#include <QFrame>
#include <QPoint>
#include <QRect>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <vector>

class QContextMenuEvent;
class QEvent;
class QMouseEvent;
class QPaintEvent;
class QResizeEvent;

namespace tavrel {

class ResultsGridBody : public QAbstractScrollArea {
 public:
  // Made inside `parent`, the grid page it stays in; it reaches the rest of
  // the grid through `grid`.
  ResultsGridBody(ResizableResultsGrid* grid, QWidget* parent) : QAbstractScrollArea(parent), _grid(grid) {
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
  // An update now will be painted: the viewport is on screen.
  bool paintsSoon() const;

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

}  // namespace tavrel
