/*
 * A large plain-text heading that keeps its full title in _title and in the tooltip, and shows it
 * cut with an ellipsis to the label's current width, recomputed on each resize.
 */
#include "widgets/screen_title.h"

#include "widgets/theme.h"

#include <QFontMetrics>
#include <QResizeEvent>

namespace tavrel {

ScreenTitle::ScreenTitle(const QString& title, QWidget* parent) : QLabel(parent), _title(title) {
  setObjectName(QStringLiteral("screenTitle"));
  setTextFormat(Qt::PlainText);
  QFont f = font();
  f.setPixelSize(theme::kTitleLargePx);
  f.setWeight(QFont::Normal);
  setFont(f);
  theme::setTextColor(this, theme::onSurface);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  setToolTip(title);
  setText(title);
}

// Zero minimum width lets any layout squeeze the heading; eliding then shows what fits.
QSize ScreenTitle::minimumSizeHint() const { return QSize(0, QLabel::minimumSizeHint().height()); }

void ScreenTitle::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  _elide();
}

void ScreenTitle::_elide() {
  setText(fontMetrics().elidedText(_title, Qt::ElideRight, std::max(0, contentsRect().width())));
}

}  // namespace tavrel
