#pragma once
// The one theme: Material 3 light scheme from the seed colour #2196F3. Its
// colour roles are in look/colors.h; here the widgets' palette and style.
#include "look/colors.h"

#include <QPalette>
#include <QString>

class QApplication;

namespace tavrel::theme {

QPalette palette();
QString styleSheet();
// A colour role at `opacity` (0..1) in style-sheet form, "rgba(r,g,b,a)".
QString cssRgba(const QColor& color, double opacity);
// Sets the palette, the style sheet and the icon font on the application.
void apply(QApplication& app);

}  // namespace tavrel::theme
