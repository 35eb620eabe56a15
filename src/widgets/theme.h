#pragma once
// The one theme: Material 3 light scheme from the seed colour #2196F3. Its
// colour roles and type scale are in look/; here the widgets' palette and
// style, the state layers and the style fragments that several widgets share.
#include "look/colors.h"
#include "look/type_scale.h"

#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QWidget;

namespace tavrel::theme {

// State layers: a role laid over a control, at these opacities, while the
// control is hovered, has the keyboard focus or is pressed.
inline constexpr qreal kHoverOpacity = 0.06;
inline constexpr qreal kFocusOpacity = 0.06;
inline constexpr qreal kPressOpacity = 0.12;
// Disabled text and icons are onSurface at this opacity.
inline constexpr qreal kDisabledOpacity = 0.38;
// A disabled button's container is onSurface at this opacity.
inline constexpr qreal kDisabledContainerOpacity = 0.12;
// The scrim behind a dialog.
inline constexpr qreal kScrimOpacity = 0.32;
// onSurface at kDisabledOpacity, its alpha rounded to 8 bits.
inline const QColor disabledContent{onSurface.red(), onSurface.green(), onSurface.blue(),
                                    qRound(255 * kDisabledOpacity)};

QPalette palette();
// A colour role at `opacity` (0..1) in style-sheet form, "rgba(r,g,b,a)".
QString cssRgba(const QColor& color, double opacity);
// Sets the style, the palette and the icon font on the application. The
// style draws a push button without a role as the raised button: a 40 px
// pill of surfaceContainerLow on a light shadow, with primary text and the
// state layers above.
void apply(QApplication& app);

// A widget's text colour, through its palette.
void setTextColor(QWidget* widget, const QColor& color);

// The roles of the type scale a widget's font is set to whole.
enum class FontRole { titleMedium, titleSmall, bodySmall };
// A widget's font at the size of `role` and at `weight`; the family is kept.
void setFontRole(QWidget* widget, FontRole role, QFont::Weight weight = QFont::Normal);

// The push buttons' other looks: a filled pill, or text alone.
enum class ButtonRole { filled, text };
void setButtonRole(QPushButton* button, ButtonRole role);

// Style-sheet fragments shared by several widgets. Colours are given in
// style-sheet form: a colour's name() or cssRgba().
// A card: `selector` filled with `background`, a 1 px `border`, round corners.
QString cardStyle(const QString& selector, const QString& background, const QString& border, int radius = 12);
// A filled box with round corners and no border.
QString roundedFillStyle(const QString& selector, const QString& background, int radius);
// The outline of a labelled field.
QString outlinedFieldStyle(const QString& selector);
// A thin rule: a frame filled with `color`.
QString dividerStyle(const QString& color);
// A tool button that opens its menu: padded, without the menu arrow.
QString menuButtonStyle();
// Menu items tall enough to tap.
QString menuItemStyle();
// A plain-text editor drawn on what lies behind it: no background, no frame.
void makeBareEditor(QPlainTextEdit* editor);
// A scroll area drawn on what lies behind it, the box it sits in: no frame,
// and neither its viewport nor its content (set before this) fills itself.
void makeBareScrollArea(QScrollArea* area);

}  // namespace tavrel::theme
