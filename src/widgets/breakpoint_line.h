#pragma once
#include <QWidget>

class QBoxLayout;

namespace tavrel {

// Two pieces side by side from `breakpoint` px of width, else one under the
// other. A piece with stretch 0 keeps its own width and stands at the left;
// one with a stretch takes the room left (within its maximum width).
class BreakpointLine : public QWidget {
  Q_OBJECT
 public:
  BreakpointLine(QWidget* first, int firstStretch, QWidget* second, int secondStretch, int breakpoint,
                 QWidget* parent = nullptr);
  bool isOneRow() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _arrange(int width);
  QBoxLayout* _layout;
  QWidget* _first;
  QWidget* _second;
  int _firstStretch;
  int _secondStretch;
  int _breakpoint;
};

}  // namespace tavrel
