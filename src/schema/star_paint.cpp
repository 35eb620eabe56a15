/*
 * Paints a laid-out star diagram with QPainter: per edge its line, label pill and arrowhead, then
 * the self loop, then every box on top, with the Fields buttons in a separate pass. Each item's
 * extent, grown by kInk for stroke and antialiasing, is tested against the scope's area, so a
 * paint of one tile of a large canvas skips what lies wholly outside it. The scope's stopped
 * callback is polled between items so an unwanted paint ends early. starPaintedExtent unites the
 * same extents the skipping uses, so an image sized by it holds every drawn pixel.
 */
#include "schema/star_paint.h"

#include "look/colors.h"
#include "look/icons.h"

#include <QPainter>

#include <algorithm>

namespace tavrel {

namespace {

// How far ink reaches beyond an item's geometry: half the widest stroke and
// the antialiased pixel beside it, with room to spare.
constexpr qreal kInk = 4;

// QRectF(start, end) has a negative width or height when the edge runs left or up; normalized()
// turns it into the covering rectangle, e.g. start (100,50) and end (20,80) give (20,50)–(100,80),
// before the pill and the arrow are added.
QRectF edgeExtent(const StarEdgeGeometry& e) {
  return QRectF(e.start, e.end).normalized().united(e.labelBox).united(e.arrow.boundingRect()).adjusted(-kInk, -kInk,
                                                                                                         kInk, kInk);
}

QRectF loopExtent(const StarSelfLoop& loop) {
  return loop.path.boundingRect()
      .united(loop.arrow.boundingRect())
      .united(QRectF(loop.leaderStart, loop.leaderEnd).normalized())
      .united(loop.pill)
      .adjusted(-kInk, -kInk, kInk, kInk);
}

QRectF inked(const QRectF& r) { return r.adjusted(-kInk, -kInk, kInk, kInk); }

// True when the scope skips an item of this extent.
bool outside(const StarPaintScope& scope, const QRectF& extent) {
  // A null area (the default scope) skips nothing; otherwise an item is skipped only when its
  // inked extent and the area do not intersect.
  return !scope.area.isNull() && !scope.area.intersects(extent);
}

// An empty std::function counts as "not stopped", so a default scope paints to the end.
bool stopped(const StarPaintScope& scope) { return scope.stopped && scope.stopped(); }

// A pill: both ends fully round.
void drawPill(QPainter& p, const QRectF& box) {
  // Half the shorter side makes the short ends semicircles: a 60 × 20 pill gets radius 10, and a
  // square one becomes a circle.
  const qreal radius = std::min(box.width(), box.height()) / 2;
  p.setPen(QPen(theme::withAlpha(theme::onSurface, 0.55), 1.4));
  p.setBrush(theme::withAlpha(theme::surface, 0.97));
  p.drawRoundedRect(box, radius, radius);
}

// Drawing with the item's own role, width and line limit repeats the wrapping the layout measured,
// so the text fills item.rect as computed.
void drawText(QPainter& p, const StarTextItem& item, const QColor& color) {
  QtStarTextMeasurer::draw(p, item.text, item.role, item.maxWidth, item.maxLines, item.rect.topLeft(), color);
}

void fillArrow(QPainter& p, const QPolygonF& arrow, const QColor& color) {
  // An empty polygon draws nothing and leaves the pen and brush as they were.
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
  // Polymorphic boxes get the tertiary colours and a 1.6 border so they stand apart; centre and
  // plain boxes share the 1.0 outline border and differ by fill.
  switch (box.kind) {
    case StarNodeKind::centre:
      fill = theme::primaryContainer;
      border = theme::withAlpha(theme::outline, 0.75);
      title = theme::onPrimaryContainer;
      break;
    case StarNodeKind::polymorphic:
      fill = theme::tertiaryContainer;
      border = theme::withAlpha(theme::tertiary, 0.85);
      borderWidth = 1.6;
      title = theme::onTertiaryContainer;
      break;
    case StarNodeKind::plain:
      fill = theme::withAlpha(theme::surfaceContainerHighest, 0.9);
      border = theme::withAlpha(theme::outline, 0.75);
      title = theme::onSurface;
      break;
  }
  p.setPen(QPen(border, borderWidth));
  p.setBrush(fill);
  p.drawRoundedRect(box.rect, 12, 12);
  drawText(p, box.title, title);
  // Only boxes that carry target lines draw a second text, dimmed below the title.
  if (box.lines) drawText(p, *box.lines, theme::withAlpha(theme::onSurface, 0.75));
}

}  // namespace

// save() and restore() return the caller's painter unchanged. The order is the stacking order:
// boxes come last so they cover the edge lines that run into them.
void paintStarDiagram(QPainter& p, const StarLayout& layout, const StarPaintScope& scope) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QColor edgeColor = theme::withAlpha(theme::outline, 0.75);

  for (const StarEdgeGeometry& e : layout.edges) {
    if (stopped(scope)) break;
    // The whole edge is ruled out first by its full extent; a kept edge then tests line, label and
    // arrow one by one.
    if (outside(scope, edgeExtent(e))) continue;
    // A long edge crosses many parts of a diagram painted in parts: its
    // pill, label and arrow are drawn only where they are.
    if (!outside(scope, inked(QRectF(e.start, e.end).normalized()))) {
      p.setPen(QPen(edgeColor, 1.25));
      p.setBrush(Qt::NoBrush);
      p.drawLine(e.start, e.end);
    }
    // The pill and its text are tested together, since the text rectangle can reach past the pill.
    if (!outside(scope, inked(e.labelBox.united(e.label.rect)))) {
      drawPill(p, e.labelBox);
      drawText(p, e.label, theme::onSurface);
    }
    if (!outside(scope, inked(e.arrow.boundingRect()))) fillArrow(p, e.arrow, edgeColor);
  }

  // The self loop is painted as one unit and is not preceded by a stop check; its loop stroke is 2
  // wide with round caps and joins.
  if (const auto& loop = layout.selfLoop; loop && !outside(scope, loopExtent(*loop))) {
    p.setPen(QPen(edgeColor, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(loop->path);
    fillArrow(p, loop->arrow, edgeColor);
    // The leader dashes use a thinner 1.2 pen.
    p.setPen(QPen(edgeColor, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const QLineF& dash : loop->leaderDashes) p.drawLine(dash);
    drawPill(p, loop->pill);
    drawText(p, loop->text, theme::withAlpha(theme::onSurface, 0.75));
  }

  // Boxes are tested by their own inked rectangle, so a tile that only holds edges paints no
  // boxes.
  for (const StarBox& box : layout.boxes) {
    if (stopped(scope)) break;
    if (!outside(scope, inked(box.rect))) drawNode(p, box);
  }
  p.restore();
}

// The icon glyph and its font are looked up once, outside the loop.
void paintStarFieldsButtons(QPainter& p, const StarLayout& layout, const StarPaintScope& scope) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QString glyph = icons::glyph(QStringLiteral("list"));
  const QFont font = icons::font(16);
  for (const StarFieldsButton& button : layout.fieldsButtons) {
    if (stopped(scope)) break;
    if (outside(scope, inked(button.rect))) continue;
    // Inset by half of the 1-px pen so the outline's ink stays inside button.rect.
    const QRectF r = button.rect.adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(theme::withAlpha(theme::outlineVariant, 0.4), 1));
    p.setBrush(theme::withAlpha(theme::surface, 0.92));
    // Radius half the height: a 24 × 24 button becomes a circle.
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setFont(font);
    p.setPen(theme::onSurfaceVariant);
    // The glyph is centred in the unadjusted rectangle.
    p.drawText(button.rect, Qt::AlignCenter, glyph);
  }
  p.restore();
}

// Starts from a null QRectF, which united() ignores, so a layout with no items yields a null
// rectangle. Fields buttons are not added separately.
QRectF starPaintedExtent(const StarLayout& layout) {
  QRectF extent;
  for (const StarEdgeGeometry& e : layout.edges) extent = extent.united(edgeExtent(e));
  if (layout.selfLoop) extent = extent.united(loopExtent(*layout.selfLoop));
  // The buttons lie within their boxes.
  for (const StarBox& box : layout.boxes) extent = extent.united(inked(box.rect));
  return extent;
}

}  // namespace tavrel
