#pragma once
// Material icons drawn from the Material Icons font. Names are those of the
// Material icon set ("verified", "help_outline"); outlined variants the font
// lacks map to the nearest outlined-looking glyph here.
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <memory>

class QThreadPool;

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

// A glyph drawn ahead off the UI thread: made with the widget that shows it,
// it is drawn by the time the widget first paints, and the UI thread only
// takes it. Qt keeps a thread's fonts to that thread, so all glyphs drawn
// ahead are drawn on one thread, which loads the icon font once.
class GlyphAhead {
 public:
  GlyphAhead() = default;
  // Starts drawing at 1x when made on the UI thread.
  GlyphAhead(QString name, QColor color, int pixelSize);
  // As pixmap() draws it: the glyph drawn ahead when it is ready and asked
  // for at 1x, else drawn now. Never waits for the drawing.
  QPixmap pixmap(qreal devicePixelRatio) const;

 private:
  struct Drawing;
  QString _name;
  QColor _color;
  int _pixelSize = 0;
  std::shared_ptr<Drawing> _drawing;
};

// The one thread glyphs are drawn ahead on: tests hold it to see a glyph
// that is not drawn yet.
QThreadPool& glyphPool();

}  // namespace tavrel::icons
