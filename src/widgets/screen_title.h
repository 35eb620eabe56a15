#pragma once
#include <QLabel>

namespace tavrel {

// The heading every tab places first. Elides rather than pushing its row
// wider, so it lays out in whatever width it is given.
class ScreenTitle : public QLabel {
  Q_OBJECT
 public:
  explicit ScreenTitle(const QString& title, QWidget* parent = nullptr);

  QString title() const { return _title; }
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _elide();
  QString _title;
};

}  // namespace tavrel
