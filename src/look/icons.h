#pragma once
// Material icons drawn from the Material Icons font. Names are those of the
// Material icon set ("verified", "help_outline"); outlined variants the font
// lacks map to the nearest outlined-looking glyph here.
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

namespace tavrel::icons {

// Registers the font from "<assetsPath>/fonts"; falls back to the system
// copy. Only the UI thread registers it (at start-up, or at its first use
// there); elsewhere this only tells whether it is registered.
bool loadFont(const QString& assetsPath = {});
// On any thread; off the UI thread, the font registered before.
QFont font(int pixelSize);
// The glyph's text, after substitution; empty for an unknown name.
QString glyph(const QString& name);
// The glyph painted in `color` at `pixelSize` logical pixels, drawn when
// first shown; disabled, in `disabledColor` where one is given, else as the
// style derives it.
QIcon icon(const QString& name, const QColor& color, int pixelSize = 24);
QIcon icon(const QString& name, const QColor& color, const QColor& disabledColor, int pixelSize);
QPixmap pixmap(const QString& name, const QColor& color, int pixelSize, qreal devicePixelRatio = 1.0);

}  // namespace tavrel::icons
