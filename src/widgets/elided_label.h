#pragma once
// A one-line label that cuts its text with an ellipsis at whatever width it
// is given, instead of widening its row. Always plain text: names and paths
// come from files, orgs and the user.
#include <QLabel>
#include <QString>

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

}  // namespace tavrel
