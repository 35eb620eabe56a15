#pragma once
// A layout that places its items left to right and wraps them onto further
// lines when the width runs out; each line's items are centred vertically.
// The workspace toolbars use it so that no control is cut off on a narrow
// window.
#include <QLayout>
#include <QList>

namespace tavrel {

class FlowLayout : public QLayout {
 public:
  explicit FlowLayout(QWidget* parent = nullptr, int horizontalSpacing = 8, int verticalSpacing = 6);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(_items.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;

  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

  // How many lines the items take at `width` (tests, and the owner's layout).
  int lineCount(int width) const;

 private:
  // Lays the items out in `rect`; moves them only when `apply`. Gives the
  // height used and the number of lines.
  std::pair<int, int> _doLayout(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> _items;
  int _hSpacing;
  int _vSpacing;
};

}  // namespace tavrel
