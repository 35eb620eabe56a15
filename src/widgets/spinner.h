/*
 * Declares a small widget that animates itself for as long as it exists.
 */
#pragma once
// A circular progress indicator.
#include <QWidget>

namespace tavrel {

class Spinner : public QWidget {
  Q_OBJECT
 public:
  explicit Spinner(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {48, 48}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  // Start of the arc in degrees, always one of 0, 6, …, 354.
  int _angle = 0;
};

}  // namespace tavrel
