/*
 * Builds the shared page pieces: the outlined labelled field, plain-text labels, a hidden error
 * line and a rounded card frame. Colours, pixel sizes and style sheets all come from the theme
 * helpers. The free functions return widgets without a parent, so the caller's layout takes them.
 */
#include "widgets/page_pieces.h"

#include "widgets/theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tavrel {

LabelledField::LabelledField(const QString& label, QWidget* control, QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("labelledField"));
  setProperty("fieldRole", QStringLiteral("outlined"));
  // A sheet, unlike the boxes that paint themselves: the controls inside
  // keep the sizes Qt's style-sheet style gives them.
  setStyleSheet(theme::outlinedFieldStyle(QStringLiteral("QFrame[fieldRole=\"outlined\"]")));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 4, 12, 6);
  column->setSpacing(2);
  _label = new QLabel(label);
  _label->setObjectName(QStringLiteral("labelledFieldLabel"));
  _label->setTextFormat(Qt::PlainText);  // connection names
  QFont small = _label->font();
  small.setPixelSize(theme::kBodySmallPx);
  _label->setFont(small);
  theme::setTextColor(_label, theme::onSurfaceVariant);
  column->addWidget(_label);
  column->addWidget(control);
}

void LabelledField::setLabel(const QString& label) { _label->setText(label); }

// Every kind shows its text as plain text, so markup is never rendered. Only fromOrgOrUser also
// wraps and takes mouse selection; appOwn stays on one line and cannot be selected.
QLabel* plainLabel(const QString& text, const QString& objectName, LabelText kind) {
  auto* label = new QLabel(text);
  label->setObjectName(objectName);
  label->setTextFormat(Qt::PlainText);
  if (kind == LabelText::fromOrgOrUser) {
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  }
  return label;
}

QLabel* errorLine(const QString& objectName) {
  // Uses the default fromOrgOrUser kind, so a long error wraps. Nothing here shows the label
  // again, so the caller shows it after setting a text.
  QLabel* label = plainLabel(QString(), objectName);
  theme::setTextColor(label, theme::error);
  label->hide();
  return label;
}

QFrame* cardFrame(QWidget* content) {
  auto* frame = new QFrame;
  frame->setProperty("pageRole", QStringLiteral("card"));
  // Keyed to the pageRole property, so frames inside the content are not restyled. The border is
  // the outline-variant colour at 60% opacity.
  frame->setStyleSheet(theme::cardStyle(QStringLiteral("QFrame[pageRole=\"card\"]"), theme::surfaceContainerLow.name(),
                                        theme::cssRgba(theme::outlineVariant, 0.6)));
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(content);
  return frame;
}

}  // namespace tavrel
