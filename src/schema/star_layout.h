#pragma once
// Geometry of the star diagram, computed once per layout. The painter draws
// exactly these rectangles and the view puts its Fields buttons on them, so
// the two always agree; nothing here touches a widget.
#include "schema/star_graph.h"
#include "schema/star_text.h"

#include <QLineF>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <optional>

namespace tavrel {

namespace star {

inline constexpr qreal kBoxWidth = 240;
inline constexpr qreal kBoxBaseHeight = 70;
inline constexpr qreal kBoxLineHeight = 16;
inline constexpr int kMaxVisibleLines = 10;
inline constexpr qreal kLabelMaxWidth = 420;
inline constexpr int kLabelMaxLines = 20;
inline constexpr qreal kLabelPadding = 14;
inline constexpr qreal kFieldsButtonSize = 24;
inline constexpr qreal kFitMargin = 18;

// Where the ray from a box's centre towards `toward` leaves the box.
QPointF clampToNodeEdge(const QPointF& centre, const QSizeF& size, const QPointF& toward);

// True when the boxes share area; boxes that only touch do not overlap.
bool boxesOverlap(const QRectF& a, const QRectF& b);

// Where an edge's label box (of `labelSize`) goes: the midpoint when it is
// clear of every obstacle, else moved off the line along its normal, away
// from the canvas centre, by 12, 22, … 92; after ten collisions 102, untested.
QPointF placeEdgeLabel(const QList<QRectF>& obstacles, const QPointF& start, const QSizeF& labelSize,
                       const QPointF& mid, const QPointF& end, const QPointF& canvasCentre);

// An arrowhead 12 long and 7.2 wide each side, tip at `to`; empty when the
// segment is shorter than 1.
QPolygonF arrowHead(const QPointF& from, const QPointF& to);

// Dashes of 5 with gaps of 4 from `from` to `to`, the last one cut at the end.
QList<QLineF> dashedSegments(const QPointF& from, const QPointF& to);

// The self-loop pill's text: the distinct labels sorted case-insensitively,
// the first three joined by ", ", then "…" when there are more.
QString selfLoopPillText(const QStringList& labels);

}  // namespace star

enum class StarNodeKind { centre, polymorphic, plain };

// A text as placed: `rect` is its top-left corner and measured size.
struct StarTextItem {
  QString text;
  StarTextRole role = StarTextRole::edgeLabel;
  qreal maxWidth = 0;
  int maxLines = 1;
  QRectF rect;
};

struct StarBox {
  // The object's API name (the centre's name for the centre box), or a
  // polymorphic node's "poly:" id.
  QString key;
  StarNodeKind kind = StarNodeKind::plain;
  QRectF rect;
  StarTextItem title;
  std::optional<StarTextItem> lines;  // a polymorphic node's first ten targets
};

struct StarEdgeGeometry {
  StarEdge edge;
  QPointF start;
  QPointF end;
  QRectF labelBox;  // the pill
  StarTextItem label;
  QPolygonF arrow;
};

struct StarSelfLoop {
  QPainterPath path;
  QPolygonF arrow;
  QPointF leaderStart;
  QPointF leaderEnd;
  QList<QLineF> leaderDashes;
  QRectF pill;
  StarTextItem text;
};

// A Fields button over a box: object boxes open the object's fields, a
// polymorphic box opens the picker of its targets.
struct StarFieldsButton {
  QString key;
  bool polymorphic = false;
  QRectF rect;
};

struct StarLayout {
  StarGraph graph;
  QSizeF viewport;
  int maxVisibleLines = 0;      // d
  qreal labelWidth = 0;         // Lw
  qreal labelHeight = 0;        // Lh
  qreal radius = 0;             // R
  qreal halfHeightReserve = 0;  // g
  QSizeF diagramSize;           // what the diagram itself needs
  QSizeF canvas;                // diagramSize, enlarged to the viewport
  QPointF centre;
  // Centre box first, then the ring nodes in the graph's order.
  QList<StarBox> boxes;
  QList<StarEdgeGeometry> edges;
  std::optional<StarSelfLoop> selfLoop;
  // Object boxes first (centre, then plain nodes), then polymorphic ones.
  QList<StarFieldsButton> fieldsButtons;
  // Every box and label pill, and the self-loop pill enlarged by 40.
  QRectF contentBounds;

  const StarBox* box(const QString& key) const;
};

StarLayout computeStarLayout(const StarGraph& graph, const QSizeF& viewport, const StarTextMeasurer& measurer);

// The canvas of a diagram of `diagramSize` shown in `viewport`. Every
// position follows from the canvas, so a new viewport that leaves it alone
// leaves the whole layout as it is.
QSizeF starCanvasSize(const QSizeF& diagramSize, const QSizeF& viewport);

// The self loop on the right-bottom corner of `centreBox`, its pill placed
// clear of `obstacles` beside it.
StarSelfLoop layoutSelfLoop(const QRectF& centreBox, const QStringList& labels, const QList<QRectF>& obstacles,
                            const StarTextMeasurer& measurer);

// The transform that shows `bounds` with an 18-px margin centred in
// `viewport`, shrunk to fit and never enlarged; nullopt for empty bounds or
// an empty viewport (the view then keeps its transform).
std::optional<QTransform> fitTransform(const QRectF& bounds, const QSizeF& viewport);

}  // namespace tavrel
