#pragma once
// Painting of the results grid's cells, header pieces and colours. Private
// to the grid's sources; kept apart so the widget code reads as layout and
// input only.
#include "grid/cell_format.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QRect>
#include <QString>

#include <vector>

namespace tavrel::gridpaint {

// Text layout flags of a cell.
enum TextFlag : int {
  kWrap = 1,  // wrap softly up to 200 lines, fade at overflow
  kTop = 2,   // open row: align to the top
};
inline int textFlags(bool wraps, bool top) { return (wraps ? kWrap : 0) | (top ? kTop : 0); }

QColor dividerColor();
QColor headerBackground();
QColor rowTint();

// The large label style (header labels, subquery summaries) and the medium
// label style (dash, pills), both derived from the grid's font.
QFont headerFont(const QFont& base);
QFont mediumLabelFont(const QFont& base);

// Height of `text` wrapped at its line feeds and at word boundaries (or
// anywhere within a word too long for a line) to `width`, at most 200 lines.
double wrappedTextHeight(const QFont& font, const QString& text, double width);

// Icons are drawn from a small cache; the font glyphs are costly to render.
void drawIcon(QPainter& p, const QRect& rect, const QString& name, const QColor& color, int px);
QIcon menuIcon(const QString& name);

// The "Open record" button of an Id cell (28 x 28 around an 18-px icon).
QRect idLinkButtonRect(const QRect& inner, int flags, const QString& text, const QFont& font);
// The slot rectangles of a permission cell, centred.
std::vector<QRect> permissionSlotRects(const QRect& inner, int slotCount, int flags);

class CellPainter {
 public:
  CellPainter(QPainter& p, const QFont& cellFont, bool booleanIcons);

  void drawSummary(const QRect& inner, const QString& text);
  void drawDash(const QRect& inner, int flags);
  void drawBoolean(const QRect& inner, bool value, int flags);
  void drawPermissions(const QRect& inner, const std::vector<PermissionSlot>& permSlots, int flags);
  void drawIdLink(const QRect& inner, const QString& text, int flags);
  void drawText(const QRect& inner, const QString& text, bool alignRight, int flags, const QColor& color = {});

 private:
  QPainter& _p;
  QFont _cell;
  QFont _header;
  QFont _medium;
  bool _booleanIcons;
};

}  // namespace tavrel::gridpaint
