/*
 * ElidedLabel keeps the full text separate from the shown text, and cuts the shown text again with
 * a right-hand ellipsis whenever its width or font changes. Its size hint asks for the full text's
 * width up to a cap, while its minimum width is zero so layouts may squeeze it. ElidedComboBox
 * paints the box as the style does, then draws the chosen text itself, cut to the style's
 * edit-field rectangle.
 */
#include "widgets/elided_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <algorithm>

namespace tavrel {

ElidedLabel::ElidedLabel(const QString& objectName, int maxWidth, QWidget* parent)
    : QLabel(parent), _maxWidth(maxWidth) {
  setObjectName(objectName);
  setTextFormat(Qt::PlainText);
  // An ignored horizontal policy lets the layout give any width; sizeHint is only a suggestion.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setMaximumWidth(maxWidth);
}

void ElidedLabel::setFullText(const QString& text) {
  // A repeat of the same text is skipped only once something is shown, so a first call with an
  // empty string still goes through.
  if (text == _full && !this->text().isEmpty()) return;
  _full = text;
  _elide();
  updateGeometry();
}

QSize ElidedLabel::sizeHint() const {
  const QMargins m = contentsMargins();
  // The full text's advance plus the margins, capped at _maxWidth; for example, a 300 px text with
  // maxWidth 200 asks for 200.
  const int width = std::min(fontMetrics().horizontalAdvance(_full) + 4 + m.left() + m.right(), _maxWidth);
  return {width, QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  _elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) _elide();
}

void ElidedLabel::_elide() {
  // Not laid out yet: the whole text, cut once a width comes.
  const int width = contentsRect().width();
  setText(width > 0 ? fontMetrics().elidedText(_full, Qt::ElideRight, width) : _full);
}

QRect ElidedComboBox::_textRect(const QStyleOptionComboBox& option) const {
  return style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
}

QString ElidedComboBox::shownText() const {
  QStyleOptionComboBox option;
  initStyleOption(&option);
  return fontMetrics().elidedText(option.currentText, Qt::ElideRight, _textRect(option).width());
}

void ElidedComboBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  painter.setPen(palette().color(QPalette::Text));
  QStyleOptionComboBox option;
  initStyleOption(&option);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  // The frame and arrow are drawn first, then the label alone with its text cut to the edit
  // field's width.
  option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, _textRect(option).width());
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

}  // namespace tavrel
