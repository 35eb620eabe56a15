#pragma once
// Paints a computed star layout: per edge its line, label pill and
// arrowhead, then the self loop, then the centre box and the ring boxes on
// top. Every paint draws the layout it is given in full; there is no
// shortcut that could leave a stale label on screen.
#include "schema/star_layout.h"

class QPainter;

namespace tavrel {

void paintStarDiagram(QPainter& painter, const StarLayout& layout);

}  // namespace tavrel

namespace tavrel {

// The Fields buttons over the boxes: 24 x 24 pills with a list icon. They
// are part of the canvas, so an exported image shows them too.
void paintStarFieldsButtons(QPainter& painter, const StarLayout& layout);

}  // namespace tavrel
