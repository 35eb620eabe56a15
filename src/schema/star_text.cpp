/*
 * Measures and draws the star diagram's text with pixel-sized Qt fonts. visibleLines splits the
 * text at newlines, wraps each paragraph with QTextLayout at maxWidth, keeps at most maxLines
 * lines and ends the last kept one with "…" when anything was dropped. measure and draw both go
 * through visibleLines, so a measured height is always the drawn line count times the role's line
 * height. RememberingStarTextMeasurer sits in front of any measurer and keeps each size by text,
 * role, width and line limit.
 */
#include "schema/star_text.h"

#include "look/type_scale.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

namespace tavrel {

namespace {

// Target lines use a fixed pitch of 1.2 × kBodySmallPx; other roles use the font's own height.
qreal lineHeight(StarTextRole role, const QFontMetricsF& fm) {
  if (role == StarTextRole::nodeLines) return 1.2 * theme::kBodySmallPx;
  return fm.height();
}

// "…" after as much of `line` as fits in `width`.
QString withEllipsis(QString line, const QFontMetricsF& fm, qreal width) {
  const QString ellipsis = QStringLiteral("…");
  // Spaces at the cut are trimmed so the ellipsis follows the last visible character.
  line = line.trimmed();
  // Characters are removed from the end until text plus "…" fits; when nothing fits, only "…" is
  // returned, even if it is wider than width.
  while (!line.isEmpty() && fm.horizontalAdvance(line + ellipsis) > width) {
    // A trailing low surrogate is removed with its high surrogate, so a character outside the BMP
    // is never split into a lone half.
    line.chop(line.size() >= 2 && line.back().isLowSurrogate() ? 2 : 1);
  }
  return line + ellipsis;
}

}  // namespace

QFont QtStarTextMeasurer::font(StarTextRole role) {
  QFont f;
  switch (role) {
    case StarTextRole::edgeLabel:
      f.setPixelSize(theme::kBodySmallPx + 1);
      f.setWeight(QFont::Bold);
      break;
    case StarTextRole::nodeTitle:
      f.setPixelSize(theme::kTitleMediumPx);
      f.setWeight(QFont::Bold);
      break;
    case StarTextRole::nodeLines:
      f.setPixelSize(theme::kBodySmallPx);
      f.setWeight(QFont::Normal);
      break;
    case StarTextRole::selfLoopLabel:
      f.setPixelSize(theme::kBodySmallPx);
      f.setWeight(QFont::DemiBold);
      break;
  }
  return f;
}

QStringList QtStarTextMeasurer::visibleLines(const QString& text, StarTextRole role, qreal maxWidth, int maxLines) {
  const QFont f = font(role);
  const QFontMetricsF fm(f);
  QStringList lines;
  bool cut = false;
  const QStringList paragraphs = text.split(QLatin1Char('\n'));
  for (const QString& paragraph : paragraphs) {
    // Checked before each paragraph, so a paragraph beyond the limit marks the text as cut. With
    // maxLines 0 nothing is kept and no ellipsis is added.
    if (lines.size() >= maxLines) {
      cut = true;
      break;
    }
    // An empty paragraph (a blank line or "\n\n") still takes one line and counts towards
    // maxLines.
    if (paragraph.isEmpty()) {
      lines.append(QString());
      continue;
    }
    QTextLayout layout(paragraph, f);
    QTextOption option;
    // A word wider than maxWidth is broken mid-word rather than left to overflow the box.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      if (lines.size() >= maxLines) {
        cut = true;
        break;
      }
      // The width must be set before textStart and textLength are read, since it decides where
      // this line breaks.
      line.setLineWidth(maxWidth);
      lines.append(paragraph.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
  }
  // Only the last kept line gets "…": with maxLines 2, "a\nb\nc" shows "a" and "b…". Text that
  // exactly fills maxLines is not cut and gets none.
  if (cut && !lines.isEmpty()) lines.back() = withEllipsis(lines.back(), fm, maxWidth);
  return lines;
}

QSizeF QtStarTextMeasurer::measure(const QString& text, StarTextRole role, qreal maxWidth, int maxLines) const {
  const QFontMetricsF fm(font(role));
  qreal widest = 0;
  // The width is that of the widest unwrapped paragraph, capped at maxWidth: a 600-px paragraph
  // with maxWidth 420 measures 420 wide.
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    widest = std::max(widest, fm.horizontalAdvance(paragraph));
  }
  const auto count = visibleLines(text, role, maxWidth, maxLines).size();
  return {std::min(widest, maxWidth), count * lineHeight(role, fm)};
}

void QtStarTextMeasurer::draw(QPainter& painter, const QString& text, StarTextRole role, qreal maxWidth, int maxLines,
                              const QPointF& topLeft, const QColor& color) {
  const QFont f = font(role);
  const QFontMetricsF fm(f);
  const qreal lh = lineHeight(role, fm);
  painter.save();
  painter.setFont(f);
  painter.setPen(color);
  const QStringList lines = visibleLines(text, role, maxWidth, maxLines);
  for (qsizetype i = 0; i < lines.size(); ++i) {
    // Lines sit lh apart. When lh exceeds the font height, as for target lines, the glyphs are
    // centred in their slot; ascent moves from the slot's top to the baseline.
    const qreal baseline = topLeft.y() + i * lh + (lh - fm.height()) / 2 + fm.ascent();
    painter.drawText(QPointF(topLeft.x(), baseline), lines[i]);
  }
  painter.restore();
}

QSizeF RememberingStarTextMeasurer::measure(const QString& text, StarTextRole role, qreal maxWidth,
                                            int maxLines) const {
  // maxWidth takes part in the key exactly, so the same text at another width is measured again.
  const Key key{text, role, maxWidth, maxLines};
  const auto known = _sizes.constFind(key);
  if (known != _sizes.constEnd()) return *known;
  const QSizeF size = _measurer.measure(text, role, maxWidth, maxLines);
  // _sizes is mutable so the const measure() can fill it; a later call with the same key returns
  // the stored size.
  _sizes.insert(key, size);
  return size;
}

}  // namespace tavrel
