/*
 * Builds an outlined frame that holds a small label above a control the caller supplies, plus a
 * factory for plain-text labels that wrap and can be selected. The frame's border comes from its
 * own style sheet, which is keyed to the fieldRole property. The label's colour and its 12-pixel
 * font are set once, at construction.
 */
#include "widgets/labelled_field.h"

#include "widgets/theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tavrel {

LabelledField::LabelledField(const QString& label, QWidget* control, QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("labelledField"));
  setProperty("fieldRole", QStringLiteral("outlined"));
  // The selector matches only frames that carry the fieldRole value set just above, so frames
  // inside the control keep their own look.
  setStyleSheet(QStringLiteral("QFrame[fieldRole=\"outlined\"] { border: 1px solid %1; border-radius: 4px; }")
                    .arg(theme::outline.name()));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 4, 12, 6);
  column->setSpacing(2);
  _label = new QLabel(label);
  _label->setObjectName(QStringLiteral("labelledFieldLabel"));
  _label->setTextFormat(Qt::PlainText);  // connection names
  QFont small = _label->font();
  small.setPixelSize(12);
  _label->setFont(small);
  _label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::onSurfaceVariant.name()));
  column->addWidget(_label);
  column->addWidget(control);
}

void LabelledField::setLabel(const QString& label) { _label->setText(label); }

QLabel* plainLabel(const QString& text, const QString& objectName) {
  auto* label = new QLabel(text);
  label->setObjectName(objectName);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace tavrel
