#pragma once
// Paints a computed star layout: per edge its line, label pill and
// arrowhead, then the self loop, then the centre box and the ring boxes on
// top. Every paint draws the layout it is given in full; there is no
// shortcut that could leave a stale label on screen.
#include "schema/star_layout.h"

#include <QRectF>

#include <functional>

class QPainter;

namespace tavrel {

// What one paint needs of a layout: a paint of part of a large diagram
// skips what lies outside that part, and a paint that is no longer wanted
// stops early (what it painted is then incomplete and not to be shown).
struct StarPaintScope {
  // Canvas coordinates; items wholly outside it are skipped. Null: all.
  QRectF area;
  // Asked between items; true ends the paint.
  std::function<bool()> stopped;
};

// Paints the diagram on any thread: every font it uses is its own.
void paintStarDiagram(QPainter& painter, const StarLayout& layout, const StarPaintScope& scope = {});

// The Fields buttons over the boxes: 24 x 24 pills with a list icon. They
// are part of the canvas, so an exported image shows them too.
void paintStarFieldsButtons(QPainter& painter, const StarLayout& layout, const StarPaintScope& scope = {});

// Where the diagram and its buttons leave any ink, in canvas coordinates.
QRectF starPaintedExtent(const StarLayout& layout);

}  // namespace tavrel
