#include "schema/star_paint.h"

#include "widgets/icons.h"
#include "widgets/theme.h"

#include <QPainter>

#include <algorithm>

namespace tavrel {

namespace {

QColor withOpacity(QColor c, qreal opacity) {
  c.setAlphaF(static_cast<float>(opacity));
  return c;
}

// A pill: both ends fully round.
void drawPill(QPainter& p, const QRectF& box) {
  const qreal radius = std::min(box.width(), box.height()) / 2;
  p.setPen(QPen(withOpacity(theme::onSurface, 0.55), 1.4));
  p.setBrush(withOpacity(theme::surface, 0.97));
  p.drawRoundedRect(box, radius, radius);
}

void drawText(QPainter& p, const StarTextItem& item, const QColor& color) {
  QtStarTextMeasurer::draw(p, item.text, item.role, item.maxWidth, item.maxLines, item.rect.topLeft(), color);
}

void fillArrow(QPainter& p, const QPolygonF& arrow, const QColor& color) {
  if (arrow.isEmpty()) return;
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawPolygon(arrow);
}

void drawNode(QPainter& p, const StarBox& box) {
  QColor fill;
  QColor border;
  qreal borderWidth = 1.0;
  QColor title;
  switch (box.kind) {
    case StarNodeKind::centre:
      fill = theme::primaryContainer;
      border = withOpacity(theme::outline, 0.75);
      title = theme::onPrimaryContainer;
      break;
    case StarNodeKind::polymorphic:
      fill = theme::tertiaryContainer;
      border = withOpacity(theme::tertiary, 0.85);
      borderWidth = 1.6;
      title = theme::onTertiaryContainer;
      break;
    case StarNodeKind::plain:
      fill = withOpacity(theme::surfaceContainerHighest, 0.9);
      border = withOpacity(theme::outline, 0.75);
      title = theme::onSurface;
      break;
  }
  p.setPen(QPen(border, borderWidth));
  p.setBrush(fill);
  p.drawRoundedRect(box.rect, 12, 12);
  drawText(p, box.title, title);
  if (box.lines) drawText(p, *box.lines, withOpacity(theme::onSurface, 0.75));
}

}  // namespace

void paintStarDiagram(QPainter& p, const StarLayout& layout) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QColor edgeColor = withOpacity(theme::outline, 0.75);

  for (const StarEdgeGeometry& e : layout.edges) {
    p.setPen(QPen(edgeColor, 1.25));
    p.setBrush(Qt::NoBrush);
    p.drawLine(e.start, e.end);
    drawPill(p, e.labelBox);
    drawText(p, e.label, theme::onSurface);
    fillArrow(p, e.arrow, edgeColor);
  }

  if (const auto& loop = layout.selfLoop) {
    p.setPen(QPen(edgeColor, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(loop->path);
    fillArrow(p, loop->arrow, edgeColor);
    p.setPen(QPen(edgeColor, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const QLineF& dash : loop->leaderDashes) p.drawLine(dash);
    drawPill(p, loop->pill);
    drawText(p, loop->text, withOpacity(theme::onSurface, 0.75));
  }

  for (const StarBox& box : layout.boxes) drawNode(p, box);
  p.restore();
}

void paintStarFieldsButtons(QPainter& p, const StarLayout& layout) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QString glyph = icons::glyph(QStringLiteral("list"));
  for (const StarFieldsButton& button : layout.fieldsButtons) {
    const QRectF r = button.rect.adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(withOpacity(theme::outlineVariant, 0.4), 1));
    p.setBrush(withOpacity(theme::surface, 0.92));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setFont(icons::font(16));
    p.setPen(theme::onSurfaceVariant);
    p.drawText(button.rect, Qt::AlignCenter, glyph);
  }
  p.restore();
}

}  // namespace tavrel
