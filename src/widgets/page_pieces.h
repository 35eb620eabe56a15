#pragma once
// Small pieces the workspace tabs build their pages from.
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

// What a plain-text label shows: names and texts from the orgs and the user
// wrap and can be selected; the app's own headings, hints and counts keep to
// one line and cannot be selected.
enum class LabelText { fromOrgOrUser, appOwn };
QLabel* plainLabel(const QString& text, const QString& objectName, LabelText kind = LabelText::fromOrgOrUser);
// A plain label in the theme's error colour, hidden until given a text.
QLabel* errorLine(const QString& objectName);
// A rounded card in the low surface colour around one section of a page.
QFrame* cardFrame(QWidget* content);

}  // namespace tavrel
