#pragma once
#include <QFrame>

class QLabel;

namespace tavrel {

// An outlined field with a small label above its control.
class LabelledField : public QFrame {
  Q_OBJECT
 public:
  LabelledField(const QString& label, QWidget* control, QWidget* parent = nullptr);
  void setLabel(const QString& label);
  QLabel* label() const { return _label; }

 private:
  QLabel* _label;
};

// A plain-text label, wrapping and selectable, for names and texts from the
// orgs and the user.
QLabel* plainLabel(const QString& text, const QString& objectName);

}  // namespace tavrel
