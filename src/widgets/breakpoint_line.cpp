/*
 * Keeps two widgets in one box layout whose direction is chosen again from the width on every
 * resize. Stretch-0 pieces also get their alignment reset to match the new direction.
 */
#include "widgets/breakpoint_line.h"

#include <QBoxLayout>
#include <QResizeEvent>

namespace tavrel {

BreakpointLine::BreakpointLine(QWidget* first, int firstStretch, QWidget* second, int secondStretch, int breakpoint,
                               QWidget* parent)
    : QWidget(parent),
      _first(first),
      _second(second),
      _firstStretch(firstStretch),
      _secondStretch(secondStretch),
      _breakpoint(breakpoint) {
  _layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
  _layout->setContentsMargins(0, 0, 0, 0);
  _layout->setSpacing(12);
  _layout->addWidget(first, firstStretch);
  _layout->addWidget(second, secondStretch);
  // The width here is whatever the widget has before it is laid out; resizeEvent arranges again
  // with the real width.
  _arrange(width());
}

bool BreakpointLine::isOneRow() const { return _layout->direction() == QBoxLayout::LeftToRight; }

void BreakpointLine::resizeEvent(QResizeEvent* event) {
  _arrange(event->size().width());
  QWidget::resizeEvent(event);
}

void BreakpointLine::_arrange(int width) {
  // Example: with breakpoint 600, a width of 600 gives one row and a width of 599 gives a column.
  const auto direction = width >= _breakpoint ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
  _layout->setDirection(direction);
  const Qt::Alignment kept =
      Qt::AlignLeft | (direction == QBoxLayout::LeftToRight ? Qt::AlignVCenter : Qt::AlignTop);
  // Aligning a stretch-0 piece stops the layout from widening it, so it keeps its own width at the
  // left. A stretched piece gets no alignment so it can fill the room left.
  _layout->setAlignment(_first, _firstStretch == 0 ? kept : Qt::Alignment());
  _layout->setAlignment(_second, _secondStretch == 0 ? kept : Qt::Alignment());
}

}  // namespace tavrel
