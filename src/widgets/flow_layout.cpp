/*
 * Places items left to right and starts a new line when the next item would not fit the width.
 * _doLayout both measures (for heightForWidth and lineCount) and places the items (from
 * setGeometry), so measuring and placing follow the same wrapping rules. Items that report
 * themselves as empty are skipped in every size and placement calculation. The layout owns its
 * items and deletes them when it is destroyed.
 */
#include "widgets/flow_layout.h"

#include <QWidget>
#include <algorithm>

namespace tavrel {

FlowLayout::FlowLayout(QWidget* parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent), _hSpacing(horizontalSpacing), _vSpacing(verticalSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { _items.append(item); }

QLayoutItem* FlowLayout::itemAt(int index) const {
  return index >= 0 && index < _items.size() ? _items.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
  if (index < 0 || index >= _items.size()) return nullptr;
  QLayoutItem* item = _items.takeAt(index);
  // Invalidating makes the layout recompute its sizes after the item is removed.
  invalidate();
  return item;
}

// Only the width matters when measuring; the height of the rectangle is unused.
int FlowLayout::heightForWidth(int width) const { return _doLayout(QRect(0, 0, width, 0), false).first; }

int FlowLayout::lineCount(int width) const { return _doLayout(QRect(0, 0, width, 0), false).second; }

QSize FlowLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem* item : _items) {
    if (item->isEmpty()) continue;
    // Each item can sit on a line of its own, so the minimum size is the largest single item's
    // minimum.
    size = size.expandedTo(item->minimumSize());
  }
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
  // One line holding everything.
  int width = 0;
  int height = 0;
  int visible = 0;
  for (const QLayoutItem* item : _items) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    width += hint.width();
    height = std::max(height, hint.height());
    ++visible;
  }
  // Spacing is counted only between visible items; for example, three items get two gaps.
  if (visible > 1) width += (visible - 1) * _hSpacing;
  const QMargins m = contentsMargins();
  return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  _doLayout(rect, true);
}

std::pair<int, int> FlowLayout::_doLayout(const QRect& rect, bool apply) const {
  const QMargins m = contentsMargins();
  const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
  struct Line {
    QList<QLayoutItem*> items;
    int height = 0;
  };
  QList<Line> lines;
  int x = 0;
  for (QLayoutItem* item : _items) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    // An item wider than the area is narrowed to the area's width, which counts as at least 1 px
    // so a zero-width area never gives a negative width.
    const int w = std::min(hint.width(), std::max(area.width(), 1));
    // For example, with an area 100 wide, spacing 8 and items 60 and 40 wide: 60 + 8 + 40 = 108 >
    // 100, so the second item wraps. Because of the x > 0 test, an over-wide item still takes an
    // empty line rather than leaving it empty.
    if (lines.isEmpty() || (x > 0 && x + _hSpacing + w > area.width())) {
      lines.append(Line{});
      x = 0;
    } else if (x > 0) {
      x += _hSpacing;
    }
    lines.last().items.append(item);
    lines.last().height = std::max(lines.last().height, hint.height());
    x += w;
  }
  int y = area.top();
  for (int i = 0; i < lines.size(); ++i) {
    const Line& line = lines.at(i);
    if (apply) {
      int lx = area.left();
      for (QLayoutItem* item : line.items) {
        const QSize hint = item->sizeHint();
        const int w = std::min(hint.width(), std::max(area.width(), 1));
        // An item shorter than its line is centred vertically in it.
        const int h = std::min(hint.height(), line.height);
        item->setGeometry(QRect(lx, y + (line.height - h) / 2, w, h));
        lx += w + _hSpacing;
      }
    }
    y += line.height;
    // Vertical spacing goes only between lines, never after the last one.
    if (i + 1 < lines.size()) y += _vSpacing;
  }
  // Returns the total height including the margins, and the line count. With no visible items this
  // is zero lines and a height of just the top and bottom margins.
  return {y - area.top() + m.top() + m.bottom(), static_cast<int>(lines.size())};
}

}  // namespace tavrel
