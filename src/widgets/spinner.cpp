/*
 * Draws a three-quarter arc in the primary colour that turns 6° on each 16 ms timer tick.
 */
#include "widgets/spinner.h"

#include "widgets/theme.h"

#include <QPainter>

namespace tavrel {

Spinner::Spinner(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("spinner"));
  setFixedSize(48, 48);
  startTimer(16);
}

void Spinner::timerEvent(QTimerEvent*) {
  _angle = (_angle + 6) % 360;
  update();
}

void Spinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(theme::primary, 4);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  // Angles are in sixteenths of a degree; the growing negative start turns the arc clockwise.
  p.drawArc(rect().adjusted(6, 6, -6, -6), -_angle * 16, 270 * 16);
}

}  // namespace tavrel
