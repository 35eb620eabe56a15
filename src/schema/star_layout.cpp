/*
 * Computes every position the star diagram is drawn at, from the graph and a text measurer.
 * computeStarLayout sizes the ring radius and canvas from the deepest visible line count, the node
 * count and the widest measured edge label. It puts the centre box in the middle of the canvas and
 * spaces the ring boxes evenly by angle. It then builds each edge clipped to the box borders, with
 * its label nudged off the boxes, followed by the optional self loop, the Fields buttons and the
 * content bounds. fitTransform maps those bounds into a viewport.
 */
#include "schema/star_layout.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavrel {

namespace {

qreal length(const QPointF& v) { return std::hypot(v.x(), v.y()); }

QRectF centredRect(const QPointF& centre, const QSizeF& size) {
  return {centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height()};
}

bool overlapsAny(const QRectF& box, const QList<QRectF>& obstacles) {
  return std::any_of(obstacles.begin(), obstacles.end(), [&](const QRectF& o) { return star::boxesOverlap(box, o); });
}

}  // namespace

namespace star {

// Scales the vector toward the target so it just reaches the border. When it leaves through a
// vertical side (a·halfH > b·halfW), k = halfW/a, else halfH/b. For a 200×80 box at the origin and
// a target at (300, 60): 12000 > 6000, so k = 1/3, giving (100, 20) on the right side.
QPointF clampToNodeEdge(const QPointF& centre, const QSizeF& size, const QPointF& toward) {
  const qreal dx = toward.x() - centre.x();
  const qreal dy = toward.y() - centre.y();
  const qreal a = std::abs(dx);
  const qreal b = std::abs(dy);
  // A target within a thousandth of the centre has no direction, so the centre is returned instead
  // of dividing by nearly zero.
  if (a < 0.001 && b < 0.001) return centre;
  const qreal halfW = size.width() / 2;
  const qreal halfH = size.height() / 2;
  const qreal k = a * halfH > b * halfW ? halfW / a : halfH / b;
  return {centre.x() + dx * k, centre.y() + dy * k};
}

// The comparisons are strict, so boxes that only share an edge do not overlap.
bool boxesOverlap(const QRectF& a, const QRectF& b) {
  return a.right() > b.left() && b.right() > a.left() && a.bottom() > b.top() && b.bottom() > a.top();
}

QPointF placeEdgeLabel(const QList<QRectF>& obstacles, const QPointF& start, const QSizeF& labelSize,
                       const QPointF& mid, const QPointF& end, const QPointF& canvasCentre) {
  const QPointF along = end - start;
  const qreal len = length(along);
  // An edge shorter than one unit has no usable direction, so the label stays at its midpoint.
  if (len < 1) return mid;
  const QPointF u = along / len;
  const QPointF normal(-u.y(), u.x());
  // A radial edge's midpoint lies on the line through the centre, so the
  // dot product is zero up to rounding: such edges all take the + side.
  const QPointF fromCentre = mid - canvasCentre;
  const qreal dot = fromCentre.x() * normal.x() + fromCentre.y() * normal.y();
  // A non-radial edge's label is pushed along the normal on the side facing away from the canvas
  // centre.
  const qreal side = dot >= -1e-6 ? 1.0 : -1.0;
  QPointF pos = mid;
  // Tries the midpoint, then offsets of 12, 22 and so on up to 92 along the normal. When all of
  // them overlap, the offset of 102 is returned without a further check.
  for (int i = 0; i < 10; ++i) {
    if (!overlapsAny(centredRect(pos, labelSize), obstacles)) return pos;
    pos = mid + normal * side * (12 + 10 * i);
  }
  return pos;
}

QPolygonF arrowHead(const QPointF& from, const QPointF& to) {
  const QPointF along = to - from;
  const qreal len = length(along);
  if (len < 1) return {};
  const QPointF u = along / len;
  // The head is 12 long with a half-width of 0.6·12 = 7.2; its two base corners lie on either
  // perpendicular from a point 12 back from the tip.
  const QPointF base = to - u * 12.0;
  const qreal half = 0.6 * 12;
  return QPolygonF({to, base + QPointF(-u.y(), u.x()) * half, base + QPointF(u.y(), -u.x()) * half});
}

QList<QLineF> dashedSegments(const QPointF& from, const QPointF& to) {
  const QPointF along = to - from;
  const qreal len = length(along);
  QList<QLineF> dashes;
  if (len < 1) return dashes;
  const QPointF u = along / len;
  // Dashes are 5 long every 9 units, and the last is cut at the end: a length of 20 gives 0–5,
  // 9–14 and 18–20.
  for (qreal t = 0; t < len; t += 9) dashes.append(QLineF(from + u * t, from + u * std::min(t + 5, len)));
  return dashes;
}

QString selfLoopPillText(const QStringList& labels) {
  QStringList distinct;
  for (const QString& l : labels) {
    if (!distinct.contains(l)) distinct.append(l);
  }
  std::stable_sort(distinct.begin(), distinct.end(),
                   [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
  // At most three distinct names are shown, with an ellipsis when there are more: five labels give
  // "a, b, c…".
  QString text = distinct.mid(0, 3).join(QStringLiteral(", "));
  if (distinct.size() > 3) text += QStringLiteral("…");
  return text;
}

}  // namespace star

using namespace star;

namespace {

// A polymorphic box shows at most kMaxVisibleLines target lines; the rest are neither drawn nor
// counted in its height.
int visibleLineCount(const StarNode& node) {
  return static_cast<int>(std::min<qsizetype>(node.lines.size(), kMaxVisibleLines));
}

StarTextItem measured(const StarTextMeasurer& measurer, QString text, StarTextRole role, qreal maxWidth, int maxLines) {
  StarTextItem item{std::move(text), role, maxWidth, maxLines, {}};
  // Only the size is measured here; callers place the rect afterwards.
  item.rect.setSize(measurer.measure(item.text, role, maxWidth, maxLines));
  return item;
}

StarBox makeBox(const StarTextMeasurer& measurer, QString key, StarNodeKind kind, const QPointF& centre,
                const QString& title, const QStringList& lines) {
  const int k = static_cast<int>(std::min<qsizetype>(lines.size(), kMaxVisibleLines));
  StarBox box;
  box.key = std::move(key);
  box.kind = kind;
  // The height grows by kBoxLineHeight per shown line; the title may wrap to two lines within 20
  // less than the box width.
  box.rect = centredRect(centre, QSizeF(kBoxWidth, kBoxBaseHeight + kBoxLineHeight * k));
  box.title = measured(measurer, title, StarTextRole::nodeTitle, kBoxWidth - 20, 2);
  const QSizeF titleSize = box.title.rect.size();
  const qreal titleLeft = box.rect.center().x() - titleSize.width() / 2;
  if (k == 0) {
    box.title.rect.moveTopLeft(QPointF(titleLeft, box.rect.center().y() - titleSize.height() / 2));
    return box;
  }
  box.title.rect.moveTopLeft(QPointF(titleLeft, box.rect.top() + 12));
  StarTextItem shown =
      measured(measurer, lines.mid(0, k).join(QLatin1Char('\n')), StarTextRole::nodeLines, kBoxWidth - 24, k);
  shown.rect.moveTopLeft(QPointF(box.rect.left() + 12, box.rect.top() + 12 + titleSize.height() + 8));
  box.lines = std::move(shown);
  return box;
}

// Where the leader from `s` (slope 1) meets the pill.
QPointF leaderEnd(const QPointF& s, const QRectF& pill) {
  // Intersects the 45° line through s with the four sides of the pill and drops hits that lie
  // behind s as seen from the pill's centre. The nearest remaining hit is used. With no forward
  // hit the first hit is used, and with no hit at all the middle of the left side.
  QList<QPointF> hits;
  for (const qreal x : {pill.left(), pill.right()}) {
    const qreal y = s.y() + (x - s.x());
    if (y >= pill.top() && y <= pill.bottom()) hits.append(QPointF(x, y));
  }
  for (const qreal y : {pill.top(), pill.bottom()}) {
    const qreal x = s.x() + (y - s.y());
    if (x >= pill.left() && x <= pill.right()) hits.append(QPointF(x, y));
  }
  if (hits.isEmpty()) return {pill.left(), pill.center().y()};
  const QPointF towardPill = pill.center() - s;
  std::optional<QPointF> best;
  qreal bestDistance = 0;
  for (const QPointF& h : hits) {
    const QPointF v = h - s;
    if (v.x() * towardPill.x() + v.y() * towardPill.y() <= 0) continue;
    const qreal distance = std::hypot(v.x(), v.y());
    if (!best || distance < bestDistance) {
      best = h;
      bestDistance = distance;
    }
  }
  return best ? *best : hits.first();
}

}  // namespace

// A linear search returning the first box with that key, or null; the pointer lasts only as long
// as boxes is unchanged.
const StarBox* StarLayout::box(const QString& key) const {
  for (const StarBox& b : boxes) {
    if (b.key == key) return &b;
  }
  return nullptr;
}

// A fixed hook around the centre box's bottom-right corner. It leaves the right side 18 above the
// bottom, curves round below the corner and comes back up into the bottom edge 18 left of the
// corner, where the arrow points up.
StarSelfLoop layoutSelfLoop(const QRectF& centreBox, const QStringList& labels, const QList<QRectF>& obstacles,
                            const StarTextMeasurer& measurer) {
  const qreal r = centreBox.right();
  const qreal b = centreBox.bottom();
  StarSelfLoop loop;
  QPainterPath& path = loop.path;
  path.moveTo(r, b - 18);
  path.lineTo(r + 4, b - 18);
  path.arcTo(QRectF(r - 4, b - 18, 16, 16), 90, -90);  // clockwise to (r + 12, b - 10)
  path.lineTo(r + 12, b + 4);
  path.arcTo(QRectF(r - 4, b - 4, 16, 16), 0, -90);  // to (r + 4, b + 12)
  path.lineTo(r - 10, b + 12);
  path.arcTo(QRectF(r - 18, b - 4, 16, 16), 270, -90);  // to (r - 18, b + 4)
  path.lineTo(r - 18, b);
  loop.arrow = arrowHead(QPointF(r - 18, b + 16), QPointF(r - 18, b - 2));

  loop.text = measured(measurer, selfLoopPillText(labels), StarTextRole::selfLoopLabel, 220, 1);
  // The pill pads the text by 6 on each side.
  const QSizeF pillSize = loop.text.rect.size() + QSizeF(12, 12);
  std::optional<QPointF> centre;
  // Searches column by column for a free spot: columns 70 apart starting 172 right of the box,
  // rows 30 apart starting 52 below it. The first spot clear of boxes and edge labels wins.
  for (int c = 0; c < 8 && !centre; ++c) {
    for (int row = 0; row < 5; ++row) {
      const QPointF candidate(r + 172 + 70 * c, b + 52 + 30 * row);
      if (!overlapsAny(centredRect(candidate, pillSize), obstacles)) {
        centre = candidate;
        break;
      }
    }
  }
  // With all 40 spots taken, the pill goes one column beyond the last tried (172 + 70·8) at the
  // box's centre height, without a check.
  if (!centre) centre = QPointF(r + 732, centreBox.center().y());
  loop.pill = centredRect(*centre, pillSize);
  loop.text.rect = centredRect(*centre, loop.text.rect.size());

  // The leader starts 18 right of and 18 below the corner, beyond the hook.
  loop.leaderStart = QPointF(r + 18, b + 18);
  loop.leaderEnd = leaderEnd(loop.leaderStart, loop.pill);
  loop.leaderDashes = dashedSegments(loop.leaderStart, loop.leaderEnd);
  return loop;
}

StarLayout computeStarLayout(const StarGraph& graph, const QSizeF& viewport, const StarTextMeasurer& measurer) {
  StarLayout layout;
  layout.graph = graph;
  layout.viewport = viewport;
  const auto n = graph.nodes.size();

  // The deepest polymorphic node sets maxVisibleLines for all, so the radius and canvas are sized
  // for the tallest box.
  for (const StarNode& node : graph.nodes)
    layout.maxVisibleLines = std::max(layout.maxVisibleLines, visibleLineCount(node));
  QList<StarTextItem> labels;
  for (const StarEdge& edge : graph.edges) {
    StarTextItem label = measured(measurer, edge.label, StarTextRole::edgeLabel, kLabelMaxWidth, kLabelMaxLines);
    layout.labelWidth = std::max(layout.labelWidth, label.rect.width() + kLabelPadding);
    layout.labelHeight = std::max(layout.labelHeight, label.rect.height() + kLabelPadding);
    labels.append(std::move(label));
  }
  const int d = layout.maxVisibleLines;
  // With 10 nodes and 3 visible lines, the first term is 320 + 30 + 40 = 390; the second keeps the
  // widest label plus a box between the centre and the ring.
  layout.radius = std::max<qreal>(320 + 10 * d + 4 * n, layout.labelWidth + kBoxWidth + kBoxBaseHeight);
  layout.halfHeightReserve = std::max<qreal>((kBoxBaseHeight + kBoxLineHeight * d) / 2, 35);
  const qreal R = layout.radius;
  // Leaves room past the radius for half a label and a box width on every side; the canvas is then
  // at least the viewport, so a small diagram sits centred in view.
  layout.diagramSize = QSizeF(2 * (120 + R + layout.labelWidth / 2 + kBoxWidth),
                              2 * (layout.halfHeightReserve + R + layout.labelHeight / 2 + kBoxWidth));
  layout.canvas = starCanvasSize(layout.diagramSize, viewport);
  layout.centre = QPointF(layout.canvas.width() / 2, layout.canvas.height() / 2);

  QHash<QString, qsizetype> boxIndex;
  layout.boxes.append(makeBox(measurer, graph.centerName, StarNodeKind::centre, layout.centre, graph.centerName, {}));
  boxIndex.insert(graph.centerName, 0);
  for (qsizetype i = 0; i < n; ++i) {
    const StarNode& node = graph.nodes[i];
    // Angle 0 is on the right and angles grow downward on screen, because y points down: four
    // nodes go right, bottom, left, top.
    const qreal angle = 2 * std::numbers::pi * static_cast<qreal>(i) / static_cast<qreal>(n);
    const QPointF at = layout.centre + QPointF(R * std::cos(angle), R * std::sin(angle));
    layout.boxes.append(makeBox(measurer, node.id, node.isPolymorphic ? StarNodeKind::polymorphic : StarNodeKind::plain,
                                at, node.title, node.lines));
    // An id already indexed, such as the centre's name, keeps its first box.
    if (!boxIndex.contains(node.id)) boxIndex.insert(node.id, layout.boxes.size() - 1);
  }
  QList<QRectF> nodeRects;
  for (const StarBox& b : layout.boxes) nodeRects.append(b.rect);

  QList<QRectF> labelBoxes;
  for (qsizetype i = 0; i < graph.edges.size(); ++i) {
    const StarEdge& edge = graph.edges[i];
    const auto from = boxIndex.constFind(edge.from);
    const auto to = boxIndex.constFind(edge.to);
    // An edge whose ends have no box is skipped, so layout.edges can be shorter than graph.edges;
    // labels[i] stays aligned because it follows the graph's index.
    if (from == boxIndex.constEnd() || to == boxIndex.constEnd()) continue;
    const QRectF fromRect = layout.boxes[*from].rect;
    const QRectF toRect = layout.boxes[*to].rect;
    StarEdgeGeometry g;
    g.edge = edge;
    g.start = clampToNodeEdge(fromRect.center(), fromRect.size(), toRect.center());
    g.end = clampToNodeEdge(toRect.center(), toRect.size(), fromRect.center());
    g.label = labels[i];
    const QSizeF textSize = g.label.rect.size();
    const QSizeF boxSize = textSize + QSizeF(kLabelPadding, kLabelPadding);
    // Labels avoid node boxes only, not one another.
    const QPointF at = placeEdgeLabel(nodeRects, g.start, boxSize, (g.start + g.end) / 2, g.end, layout.centre);
    g.labelBox = centredRect(at, boxSize);
    g.label.rect = centredRect(at, textSize);
    g.arrow = arrowHead(g.start, g.end);
    labelBoxes.append(g.labelBox);
    layout.edges.append(std::move(g));
  }

  if (!graph.selfLoopLabels.isEmpty()) {
    // The self-loop pill avoids both the boxes and the edge labels placed above.
    layout.selfLoop = layoutSelfLoop(layout.boxes.first().rect, graph.selfLoopLabels, nodeRects + labelBoxes, measurer);
  }

  const auto buttonRect = [](const QRectF& box) {
    return QRectF(box.right() - 30, box.top() + 6, kFieldsButtonSize, kFieldsButtonSize);
  };
  // Buttons come for every non-polymorphic box first, the centre included. Polymorphic boxes get
  // one only when their node has target lines. Each button sits 30 in from the right edge and 6
  // below the top.
  for (const StarBox& b : layout.boxes) {
    if (!b.key.startsWith(QLatin1String("poly:"))) layout.fieldsButtons.append({b.key, false, buttonRect(b.rect)});
  }
  for (const StarBox& b : layout.boxes) {
    if (!b.key.startsWith(QLatin1String("poly:"))) continue;
    const auto node = graph.nodeById.constFind(b.key);
    if (node != graph.nodeById.constEnd() && !node->lines.isEmpty()) {
      layout.fieldsButtons.append({b.key, true, buttonRect(b.rect)});
    }
  }

  // Bounds start from the centre box, which is always present; the self-loop pill is widened by 40
  // on each side.
  QRectF bounds = nodeRects.first();
  for (const QRectF& r : nodeRects + labelBoxes) bounds = bounds.united(r);
  if (layout.selfLoop) bounds = bounds.united(layout.selfLoop->pill.adjusted(-40, -40, 40, 40));
  layout.contentBounds = bounds;
  return layout;
}

QSizeF starCanvasSize(const QSizeF& diagramSize, const QSizeF& viewport) {
  return {std::max(diagramSize.width(), viewport.width()), std::max(diagramSize.height(), viewport.height())};
}

std::optional<QTransform> fitTransform(const QRectF& bounds, const QSizeF& viewport) {
  // The negated comparisons also reject NaN sizes.
  if (!(viewport.width() > 0) || !(viewport.height() > 0) || !(bounds.width() > 0) || !(bounds.height() > 0)) {
    return std::nullopt;
  }
  const QRectF b = bounds.adjusted(-kFitMargin, -kFitMargin, kFitMargin, kFitMargin);
  // The scale never exceeds 1, so a small diagram is centred at its natural size. Bounds padded to
  // 2000×1000 in a 1000×800 view give s = 0.5, and ty adds (800 − 500)/2 = 150 to centre it
  // vertically.
  const qreal s = std::min({viewport.width() / b.width(), viewport.height() / b.height(), 1.0});
  const qreal tx = -b.left() * s + (viewport.width() - b.width() * s) / 2;
  const qreal ty = -b.top() * s + (viewport.height() - b.height() * s) / 2;
  return QTransform(s, 0, 0, s, tx, ty);
}

}  // namespace tavrel
