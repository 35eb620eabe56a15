#include "widgets/box_frame.h"

#include <QPainter>

namespace tavrel {

BoxFrame::BoxFrame(const QColor& fill, const QColor& border, int radius, QWidget* parent)
    : QFrame(parent), _fill(fill), _border(border), _radius(radius) {}

void BoxFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(_fill.isValid() ? QBrush(_fill) : QBrush());
  if (!_border.isValid()) {
    painter.drawRoundedRect(QRectF(rect()), _radius, _radius);
    return;
  }
  // The fill reaches the middle of the border's pixels, as a style sheet's
  // box of the same colours does.
  const QRectF line = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (_fill.isValid()) painter.drawRoundedRect(line, _radius - 0.5, _radius - 0.5);
  painter.setPen(QPen(_border, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(line, _radius - 0.5, _radius - 0.5);
}

}  // namespace tavrel
