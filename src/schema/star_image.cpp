/*
 * Paints the diagram into an offscreen image that covers one region of the view, and decides when
 * that image can be reused. starImageArea picks the device-pixel rectangle: the view plus a
 * margin, clipped to the diagram's mapped extent and widened outward to whole pixels.
 * paintStarDiagramImage paints that rectangle under the view's transform, shifted so the area's
 * top-left falls on the image origin. exactArea later reports where the image lies after a pan,
 * provided the linear part is unchanged and the shift is a whole number of device pixels.
 */
#include "schema/star_image.h"

#include "schema/star_paint.h"

#include <QPainter>

#include <cmath>

namespace tavrel {

QRectF StarDiagramImage::area() const {
  const qreal dpr = devicePixelRatio;
  return {deviceArea.x() / dpr, deviceArea.y() / dpr, deviceArea.width() / dpr, deviceArea.height() / dpr};
}

std::optional<QRectF> StarDiagramImage::exactArea(const QTransform& now) const {
  // Only the scale and shear terms are compared, and exactly: any change there means a fresh paint
  // would give different pixels.
  if (now.m11() != transform.m11() || now.m22() != transform.m22() || now.m12() != transform.m12() ||
      now.m21() != transform.m21()) {
    return std::nullopt;
  }
  // A pan by a fraction of a device pixel would put every edge of the image
  // between pixels: painting anew is then the exact picture.
  const qreal dx = (now.dx() - transform.dx()) * devicePixelRatio;
  const qreal dy = (now.dy() - transform.dy()) * devicePixelRatio;
  if (std::abs(dx - std::round(dx)) > 1e-6 || std::abs(dy - std::round(dy)) > 1e-6) return std::nullopt;
  return area().translated(std::round(dx) / devicePixelRatio, std::round(dy) / devicePixelRatio);
}

QRect starImageArea(const QRectF& extent, const QTransform& transform, const QSizeF& viewSize, qreal margin,
                    qreal devicePixelRatio) {
  const QRectF wanted = QRectF(QPointF(0, 0), viewSize)
                            .adjusted(-margin, -margin, margin, margin)
                            .intersected(transform.mapRect(extent));
  if (wanted.isEmpty()) return {};
  // Rounding is outward: at ratio 2, a left edge of 10.3 gives floor(20.6) = 20 and a right edge
  // of 50.2 gives ceil(100.4) = 101, so a partly covered pixel is never cut off.
  const int left = static_cast<int>(std::floor(wanted.left() * devicePixelRatio));
  const int top = static_cast<int>(std::floor(wanted.top() * devicePixelRatio));
  const int right = static_cast<int>(std::ceil(wanted.right() * devicePixelRatio));
  const int bottom = static_cast<int>(std::ceil(wanted.bottom() * devicePixelRatio));
  return {QPoint(left, top), QSize(right - left, bottom - top)};
}

std::optional<StarDiagramImage> paintStarDiagramImage(const StarLayout& layout, const QTransform& transform,
                                                      const QRect& deviceArea, qreal devicePixelRatio,
                                                      const std::function<bool()>& stopped) {
  StarDiagramImage result{QImage(), transform, deviceArea, devicePixelRatio};
  // An empty area gives a result with a null image rather than nullopt, so callers can tell
  // nothing to paint apart from a stop or a failed allocation.
  if (deviceArea.isEmpty()) return result;
  QImage& image = result.image;
  image = QImage(deviceArea.size(), QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return std::nullopt;
  image.setDevicePixelRatio(devicePixelRatio);
  image.fill(Qt::transparent);
  const QRectF area = result.area();
  // The painter scales by the image's ratio itself, as a widget's does.
  QPainter painter(&image);
  painter.setTransform(transform * QTransform::fromTranslate(-area.left(), -area.top()));
  // The painting calls get the image's area mapped back into canvas coordinates, together with the
  // stop check.
  const StarPaintScope scope{transform.inverted().mapRect(area), stopped};
  paintStarDiagram(painter, layout, scope);
  paintStarFieldsButtons(painter, layout, scope);
  painter.end();
  // A stop seen after painting discards the image even when painting ran to its end.
  if (stopped && stopped()) return std::nullopt;
  return result;
}

}  // namespace tavrel
