#pragma once
// The one theme: Material 3 light scheme from the seed colour #2196F3. Its
// colour roles and type scale are in look/; here the widgets' palette and
// style, and the state layers.
#include "look/colors.h"
#include "look/type_scale.h"

#include <QPalette>
#include <QString>

class QApplication;

namespace tavrel::theme {

// State layers: a role laid over a control, at these opacities, while the
// control is hovered, has the keyboard focus or is pressed.
inline constexpr qreal kHoverOpacity = 0.06;
inline constexpr qreal kFocusOpacity = 0.06;
inline constexpr qreal kPressOpacity = 0.12;
// Disabled text and icons are onSurface at this opacity.
inline constexpr qreal kDisabledOpacity = 0.38;
// The scrim behind a dialog.
inline constexpr qreal kScrimOpacity = 0.32;
// onSurface at kDisabledOpacity, its alpha rounded to 8 bits.
inline const QColor disabledContent{onSurface.red(), onSurface.green(), onSurface.blue(),
                                    qRound(255 * kDisabledOpacity)};

QPalette palette();
QString styleSheet();
// A colour role at `opacity` (0..1) in style-sheet form, "rgba(r,g,b,a)".
QString cssRgba(const QColor& color, double opacity);
// Sets the palette, the style sheet and the icon font on the application.
void apply(QApplication& app);

}  // namespace tavrel::theme
