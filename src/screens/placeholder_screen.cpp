/*
 * Builds a tab that shows only a ScreenTitle with the given title, pushed to the top by a stretch
 * inside 16-pixel margins.
 */
#include "screens/placeholder_screen.h"

#include "screens/screen_title.h"

#include <QVBoxLayout>

namespace tavrel {

PlaceholderScreen::PlaceholderScreen(const QString& title, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("placeholderScreen"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  column->addWidget(new ScreenTitle(title));
  column->addStretch(1);
}

}  // namespace tavrel
