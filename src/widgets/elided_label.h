#pragma once
// A one-line label that cuts its text with an ellipsis at whatever width it
// is given, instead of widening its row. Always plain text: names and paths
// come from files, orgs and the user.
#include <QComboBox>
#include <QLabel>
#include <QString>

class QStyleOptionComboBox;

namespace tavrel {

class ElidedLabel : public QLabel {
  Q_OBJECT
 public:
  // Asks for the width of its whole text, at most `maxWidth`.
  explicit ElidedLabel(const QString& objectName = QString(), int maxWidth = QWIDGETSIZE_MAX,
                       QWidget* parent = nullptr);

  void setFullText(const QString& text);
  const QString& fullText() const { return _full; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void _elide();

  QString _full;
  int _maxWidth;
};

// A combo box whose chosen text is cut with an ellipsis when the box is
// narrower than it; Qt's own clips it mid-letter.
class ElidedComboBox : public QComboBox {
  Q_OBJECT
 public:
  using QComboBox::QComboBox;
  // The chosen text as painted at the current width.
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect _textRect(const QStyleOptionComboBox& option) const;
};

}  // namespace tavrel
