/*
 * Small helpers shared by the Import tab: font sizing, plain-text labels, and the test for an
 * optional text that is absent or blank.
 */
#include "screens/import_pieces.h"

#include "import/csv_reader.h"

#include <QLabel>

namespace tavrel {

void setPixelSize(QWidget* widget, int pixels, QFont::Weight weight) {
  QFont font = widget->font();
  font.setPixelSize(pixels);
  font.setWeight(weight);
  widget->setFont(font);
}

QLabel* plainText(const QString& text, const QString& objectName) {
  auto* label = new QLabel(text);
  label->setObjectName(objectName);
  // PlainText shows the text as written and never reads it as rich text.
  label->setTextFormat(Qt::PlainText);
  return label;
}

bool isMissingOrBlankText(const std::optional<QString>& text) { return !text || isBlankText(*text); }

}  // namespace tavrel
