#pragma once
// A frame that paints itself as a box with round corners. The boxes of the
// look are drawn this way rather than by a style sheet, which would draw and
// polish every control inside them through Qt's style-sheet style, and
// polish them all again whenever the box moves to another parent.
#include <QColor>
#include <QFrame>

namespace tavrel {

class BoxFrame : public QFrame {
 public:
  // Filled with `fill` and edged with a 1 px `border` inside its rect, each
  // left out when not valid. Its layout's margins start at the outer edge:
  // a bordered box's contents begin 1 px further in.
  BoxFrame(const QColor& fill, const QColor& border, int radius, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor _fill;
  QColor _border;
  int _radius;
};

}  // namespace tavrel
