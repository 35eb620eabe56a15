#pragma once
// The star diagram painted once into an image that the view then only
// draws: a pan moves the image, so a large diagram costs a frame nothing
// until the scale changes or the view nears the image's edge. The image
// holds what the view shows and a margin around it, in device pixels, so it
// is as sharp as painting the view directly and equals it pixel for pixel.
#include "schema/star_layout.h"

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <functional>
#include <optional>

namespace tavrel {

struct StarDiagramImage {
  QImage image;          // devicePixelRatio set; null for an empty area
  QTransform transform;  // the view's transform it was painted under
  QRect deviceArea;      // where it lies in the view then, in device pixels
  qreal devicePixelRatio = 1;

  QRectF area() const;  // deviceArea in the view's logical pixels
  // Where the image lies under the view's transform `now`, when it shows
  // the diagram there exactly: the same scale and a shift by whole device
  // pixels. Nullopt otherwise (the image may still stand in, transformed).
  std::optional<QRectF> exactArea(const QTransform& now) const;
};

// The device-pixel part of a view of `viewSize` that an image painted
// under `transform` should hold: what is visible and `margin` logical
// pixels around it, within the diagram's painted `extent` (canvas
// coordinates). Empty when none of the diagram is near the view.
QRect starImageArea(const QRectF& extent, const QTransform& transform, const QSizeF& viewSize, qreal margin,
                    qreal devicePixelRatio);

// Paints the diagram and its Fields buttons as the view shows them under
// `transform`, for `deviceArea`, on any thread. Nullopt when `stopped` says
// so before the end.
std::optional<StarDiagramImage> paintStarDiagramImage(const StarLayout& layout, const QTransform& transform,
                                                      const QRect& deviceArea, qreal devicePixelRatio,
                                                      const std::function<bool()>& stopped = {});

}  // namespace tavrel
