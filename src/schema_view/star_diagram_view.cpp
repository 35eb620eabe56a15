/*
 * Shows a star diagram as an interactive widget. setDiagram builds the graph, then lays it out on
 * the spot when the diagram is small or its texts are already measured, else in a background task.
 * Painting keeps one cached image of the view plus a margin: small diagrams paint it inline, large
 * ones in the background, so a pan goes on over painted ground. _layoutVersion ties images to the
 * layout they show, and request counters with shared stop flags discard superseded background
 * work. A QTransform maps canvas to view; fitting, wheel, pinch and drag change it, and
 * _userInteracted ends automatic fitting. Fields buttons open the fields dialog through a hook,
 * and export and copy paint on another thread once a layout exists.
 */
#include "schema_view/star_diagram_view.h"

#include "core/background.h"
#include "core/detached.h"
#include "core/errors.h"
#include "look/icons.h"
#include "platform/image_clipboard.h"
#include "platform/plugin_registry.h"
#include "results/save_file.h"
#include "schema/star_paint.h"
#include "widgets/alert.h"
#include "widgets/dialog_host.h"
#include "widgets/snack_bar.h"
#include "widgets/theme.h"
#include "widgets/toolbar_icon.h"

#include <QApplication>
#include <QFrame>
#include <QGestureEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPinchGesture>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tavrel {

namespace {

constexpr qreal kWheelStep = 1.1;  // zoom per wheel notch
// Boxes and edges a diagram may have to be painted on the spot: such a
// diagram paints in a fraction of a frame, so it shows at its first paint.
constexpr qsizetype kInlineItems = 64;

// A painter path keeps what it derives for painting in data its copies
// share: the copy for another thread gets data of its own.
QPainterPath ownPath(QPainterPath path) {
  // Writing the first element back to its own position changes nothing visible but makes this copy
  // detach from the one it came from; an empty path has nothing to write and is returned as it is.
  if (path.elementCount() > 0) path.setElementPositionAt(0, path.elementAt(0).x, path.elementAt(0).y);
  return path;
}

// Measures until told to stop, then throws StoppedLayout out of the layout.
struct StoppedLayout {};
// computeStarLayout measures text again and again, so checking the flag before each measurement
// ends a background layout soon after the view sets it; the throw is caught in the work of
// _requestLayout.
class StoppableMeasurer : public StarTextMeasurer {
 public:
  StoppableMeasurer(const StarTextMeasurer& measurer, const std::atomic<bool>& stop)
      : _measurer(measurer), _stop(stop) {}
  QSizeF measure(const QString& text, StarTextRole role, qreal maxWidth, int maxLines) const override {
    if (_stop.load(std::memory_order_relaxed)) throw StoppedLayout();
    return _measurer.measure(text, role, maxWidth, maxLines);
  }

 private:
  const StarTextMeasurer& _measurer;
  const std::atomic<bool>& _stop;
};

// The measured sizes travel back with the layout so the view's own measurer can reuse them for
// later canvases.
struct LaidOut {
  StarLayout layout;
  QRectF paintedExtent;
  RememberingStarTextMeasurer::Sizes sizes;
};

}  // namespace

StarDiagramView::StarDiagramView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("starDiagramView"));
  setMouseTracking(true);
  // Touch pinches arrive as gestures only once grabbed.
  grabGesture(Qt::PinchGesture);
}

void StarDiagramView::setPlugins(FileDialogs* fileDialogs, ImageClipboard* clipboard) {
  _fileDialogs = fileDialogs;
  _clipboard = clipboard;
}

void StarDiagramView::setFieldsDialogHook(FieldsDialogHook hook) { _fieldsDialogHook = std::move(hook); }

void StarDiagramView::setDiagram(const QString& sobjectName, const SObjectDescribe& describe) {
  // Every describe is a new diagram, even of the same object (picked again,
  // or on another connection): it is fitted, and no gesture carries over.
  _lastFitObject.reset();
  _lastFitViewport.reset();
  _lastFitCanvas.reset();
  _userInteracted = false;
  _sobjectName = sobjectName;
  // Counting diagrams lets a wait begun for an earlier one (_whenLaidOut) see that the diagram has
  // changed and report false.
  ++_diagrams;
  _layoutSettled();  // an export asked for the last diagram is dropped
  _graph = buildStarGraph(sobjectName, describe);
  _layout.reset();
  _dropImage();
  // The stop flag ends the old work; clearing _pendingLayout makes its late result fail the
  // request check.
  if (_pendingLayout) _pendingLayout->stop->store(true);
  _pendingLayout.reset();
  // A fresh measurer with an empty cache means the first layout of a large new diagram goes to the
  // background.
  _measurer = std::make_unique<RememberingStarTextMeasurer>(_textMeasurer);
  _layoutDiagram();
}

bool StarDiagramView::_laysOutInline() const {
  // The centre plus ring nodes plus edges: 40 nodes and 23 edges make 64 and lay out inline, one
  // more item goes to the background.
  return 1 + _graph->nodes.size() + _graph->edges.size() <= kInlineItems;
}

void StarDiagramView::_setLayout(StarLayout layout, const QRectF& paintedExtent) {
  _layout = std::move(layout);
  // Bumping the version makes every image painted from the old layout fail _imageHolds and
  // _drawImage.
  ++_layoutVersion;
  _paintedExtent = paintedExtent;
  _dropImage();
}

void StarDiagramView::_dropImage() {
  if (_pendingImage) _pendingImage->stop->store(true);
  _pendingImage.reset();
  _image.reset();
}

void StarDiagramView::_layoutDiagram() {
  if (!_graph) return;
  const QSizeF viewport = size();
  _viewportSize = viewport;
  // While a layout is pending only _viewportSize changes; the completion handler calls this again
  // with the size the view then has.
  if (_pendingLayout) return;  // laid out for the size the view has when it arrives
  // Same canvas means every position is unchanged, so only the viewport is recorded.
  if (_layout && _layout->canvas == starCanvasSize(_layout->diagramSize, viewport)) {
    _layout->viewport = viewport;
  } else if (_measurer->sizes().isEmpty() && !_laysOutInline()) {
    _requestLayout();
    return;
  } else {
    // A new canvas of a laid-out diagram: its texts are measured already.
    StarLayout layout = computeStarLayout(*_graph, viewport, *_measurer);
    const QRectF extent = starPaintedExtent(layout);
    _setLayout(std::move(layout), extent);
  }
  const QString& centre = _layout->graph.centerName;
  // A hidden view is fitted once it is shown (showEvent lays it out again).
  const bool changed = _lastFitObject != centre || _lastFitViewport != viewport || _lastFitCanvas != _layout->canvas;
  if (isVisible() && changed) {
    _lastFitObject = centre;
    _lastFitViewport = viewport;
    _lastFitCanvas = _layout->canvas;
    _maybeFitToView();
  }
  // New content bounds, such as those of a fresh layout, also ask for a fit.
  if (_contentBounds != _layout->contentBounds) {
    _contentBounds = _layout->contentBounds;
    _maybeFitToView();
  }
  update();
}

void StarDiagramView::_requestLayout() {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  const quint64 request = ++_layoutRequests;
  _pendingLayout = PendingLayout{request, stop};
  // Graph, viewport and the known sizes are captured by value, so the work reads none of the
  // view's members while it runs.
  std::function<std::optional<LaidOut>()> work = [graph = *_graph, viewport = QSizeF(size()),
                                                  known = _measurer->sizes(), stop, gate = _layoutGate] {
    if (gate) gate();
    const QtStarTextMeasurer text;
    const StoppableMeasurer stoppable(text, *stop);
    // The cache is seeded with the sizes known so far, and its sizes return with the layout.
    const RememberingStarTextMeasurer measurer(stoppable, known);
    try {
      StarLayout layout = computeStarLayout(graph, viewport, measurer);
      const QRectF extent = starPaintedExtent(layout);
      return std::optional<LaidOut>(LaidOut{std::move(layout), extent, measurer.sizes()});
    } catch (...) {
      return std::optional<LaidOut>();  // stopped (or failed): nothing to show
    }
  };
  runInBackgroundFor<std::optional<LaidOut>>(this, std::move(work), [this, request](std::optional<LaidOut> laidOut) {
    // A result whose request number is not the pending one is dropped.
    if (!_pendingLayout || _pendingLayout->request != request) return;  // superseded
    _pendingLayout.reset();
    if (laidOut) {
      _measurer = std::make_unique<RememberingStarTextMeasurer>(_textMeasurer, std::move(laidOut->sizes));
      // The view took another size meanwhile: laid out again from the sizes now known.
      if (laidOut->layout.canvas == starCanvasSize(laidOut->layout.diagramSize, size()))
        _setLayout(std::move(laidOut->layout), laidOut->paintedExtent);
      _layoutDiagram();
    }
    // Without a layout the view stays empty, and what waited for it ends.
    _layoutSettled();
  });
}

// Returns at once when a layout exists (true) or none is coming (false); otherwise waits on one
// promise shared by all waiters. The result is true only if the view still exists, no newer ask of
// the same kind was made, the diagram is the same and a layout arrived. The member pointer picks
// the export or the copy counter, so an export and a copy do not cancel each other.
QCoro::Task<bool> StarDiagramView::_whenLaidOut(quint64 StarDiagramView::*asks) {
  QPointer<StarDiagramView> self(this);
  // Every ask counts, so that one still waiting gives way to one made since.
  const quint64 ask = ++(this->*asks);
  if (_layout) co_return true;
  if (!_pendingLayout) co_return false;
  const quint64 diagram = _diagrams;
  // The promise is made by the first waiter and finished by _layoutSettled.
  if (!_laidOut) {
    _laidOut = std::make_unique<QPromise<void>>();
    _laidOut->start();
  }
  QFuture<void> laidOut = _laidOut->future();
  co_await laidOut;
  co_return self && this->*asks == ask && _diagrams == diagram && _layout.has_value();
}

// Finishing resumes every waiter; the reset lets the next wait start a new promise. setDiagram
// calls this too, so waiters for the old diagram resume and see _diagrams changed.
void StarDiagramView::_layoutSettled() {
  if (!_laidOut) return;
  _laidOut->finish();
  _laidOut.reset();
}

std::shared_ptr<const StarLayout> StarDiagramView::_layoutForAnotherThread() const {
  // A copy owned by a shared pointer, so the background work keeps it alive while the view may lay
  // out again.
  auto layout = std::make_shared<StarLayout>(*_layout);
  if (layout->selfLoop) layout->selfLoop->path = ownPath(layout->selfLoop->path);
  return layout;
}

void StarDiagramView::_maybeFitToView() {
  if (!isVisible() || _userInteracted) return;
  // Without a recorded fit viewport or content bounds there is nothing to fit to.
  if (!_lastFitViewport || !_contentBounds) return;
  // Deferred past the current event; fits asked for together run in order,
  // so the last one decides.
  const QRectF bounds = *_contentBounds;
  const QSizeF viewport = *_lastFitViewport;
  // Bounds and viewport are captured now; the callback checks visibility and interaction again,
  // since the user may have panned before it runs. The context object drops the call if the view
  // is destroyed first.
  QTimer::singleShot(0, this, [this, bounds, viewport] {
    if (isVisible() && !_userInteracted) _fitToView(bounds, viewport);
  });
}

void StarDiagramView::_fitToView(const QRectF& bounds, const QSizeF& viewport) {
  // With nullopt (empty bounds or viewport) the transform is kept.
  if (const auto t = fitTransform(bounds, viewport)) {
    _transform = *t;
    update();
  }
}

// An explicit fit ignores _userInteracted and uses the last laid-out viewport size.
void StarDiagramView::fitToViewNow() {
  if (!_layout || !_viewportSize || !_contentBounds) return;
  const QRectF bounds = *_contentBounds;
  const QSizeF viewport = *_viewportSize;
  QTimer::singleShot(0, this, [this, bounds, viewport] { _fitToView(bounds, viewport); });
}

void StarDiagramView::paintEvent(QPaintEvent*) {
  if (!_layout) return;
  const qreal dpr = devicePixelRatioF();
  const qreal margin = _imageMargin();
  // Small diagrams repaint their image here when it is missing or no longer covers the view; the
  // image still takes the margin, but is remade only when the view itself leaves it.
  if (_paintsInline()) {
    if (!_image || !_imageHolds(_imageLayoutVersion, *_image, dpr, 0)) {
      _image = paintStarDiagramImage(*_layout, _transform,
                                     starImageArea(_paintedExtent, _transform, size(), margin, dpr), dpr);
      _imageLayoutVersion = _layoutVersion;
    }
  } else {
    // Asked again before the view reaches the image's edge, so a pan goes
    // on over painted ground while the next image is made.
    const bool imageLasts = _image && _imageHolds(_imageLayoutVersion, *_image, dpr, margin / 2);
    const bool pendingLasts =
        _pendingImage && _imageHolds(_pendingImage->layoutVersion, _pendingImage->geometry, dpr, margin / 2);
    if (!imageLasts && !pendingLasts) _requestImage(dpr, margin);
  }
  QPainter p(this);
  _drawImage(p);
  // _shown records what is exactly on screen, so diagramOnScreen is true only after a paint at the
  // current version, transform and size.
  if (_image && _imageHolds(_imageLayoutVersion, *_image, dpr, 0)) {
    _shown = ShownState{_layoutVersion, _transform, size()};
  } else {
    _shown.reset();
  }
}

bool StarDiagramView::diagramOnScreen() const {
  return _layout && _shown && _shown->layoutVersion == _layoutVersion && _shown->transform == _transform &&
         _shown->size == size();
}

// Boxes already include the centre, so this counts the same items as _laysOutInline.
bool StarDiagramView::_paintsInline() const { return _layout->boxes.size() + _layout->edges.size() <= kInlineItems; }

// A quarter of the larger side: 800 × 600 gives 200.
qreal StarDiagramView::_imageMargin() const { return std::max(width(), height()) / 4.0; }

bool StarDiagramView::_imageHolds(quint64 layoutVersion, const StarDiagramImage& image, qreal dpr,
                                  qreal margin) const {
  // An image from another layout or at another device pixel ratio never holds.
  if (layoutVersion != _layoutVersion || image.devicePixelRatio != dpr) return false;
  // exactArea is empty when the image was painted at a scale other than the current one.
  const std::optional<QRectF> at = image.exactArea(_transform);
  if (!at) return false;
  const QRectF needed =
      QRectF(rect()).adjusted(-margin, -margin, margin, margin).intersected(_transform.mapRect(_paintedExtent));
  // The tiny tolerance absorbs floating rounding between mapped rectangles.
  return needed.isEmpty() || at->adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(needed);
}

void StarDiagramView::_requestImage(qreal dpr, qreal margin) {
  if (_pendingImage) _pendingImage->stop->store(true);
  icons::loadFont();  // registered here, before another thread paints with it
  auto stop = std::make_shared<std::atomic<bool>>(false);
  const QRect area = starImageArea(_paintedExtent, _transform, size(), margin, dpr);
  // The geometry is recorded without pixels so _imageHolds can judge whether the pending image
  // will cover the view.
  const StarDiagramImage geometry{QImage(), _transform, area, dpr};
  const quint64 request = ++_imageRequests;
  _pendingImage = PendingImage{request, _layoutVersion, geometry, stop};

  using Result = std::optional<StarDiagramImage>;
  // The paint gets its own layout copy and polls the stop flag between items.
  std::function<Result()> work = [layout = _layoutForAnotherThread(), geometry, stop]() -> Result {
    try {
      return paintStarDiagramImage(*layout, geometry.transform, geometry.deviceArea, geometry.devicePixelRatio,
                                   [stop] { return stop->load(std::memory_order_relaxed); });
    } catch (...) {
      return std::nullopt;
    }
  };
  runInBackgroundFor<Result>(this, std::move(work), [this, request](Result image) {
    if (!_pendingImage || _pendingImage->request != request) return;
    const quint64 layoutVersion = _pendingImage->layoutVersion;
    _pendingImage.reset();
    // A stopped or failed paint leaves the old image in place.
    if (!image) return;  // a failed paint: the next paint of the view asks again
    _image = std::move(image);
    // The version is the one at request time; if the layout changed meanwhile, _drawImage and
    // _imageHolds reject this image.
    _imageLayoutVersion = layoutVersion;
    update();
  });
}

void StarDiagramView::_drawImage(QPainter& p) const {
  if (!_image || _image->image.isNull() || _imageLayoutVersion != _layoutVersion) return;
  if (const std::optional<QRectF> at = _image->exactArea(_transform)) {
    // At the exact scale the image is drawn 1:1 at its area's top-left.
    p.drawImage(at->topLeft(), _image->image);
    return;
  }
  // Another scale: the last image stands in, stretched (unsmoothed, which
  // is fast), until the new one is painted.
  p.save();
  // The inverted image transform maps back to canvas coordinates and _transform maps those into
  // the view.
  p.setTransform(_image->transform.inverted() * _transform);
  p.drawImage(_image->area().topLeft(), _image->image);
  p.restore();
}

void StarDiagramView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _layoutDiagram();
}

void StarDiagramView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  _layoutDiagram();
}

bool StarDiagramView::event(QEvent* event) {
  switch (event->type()) {
    // The "Fields" tip shows only over a button; the event is consumed either way.
    case QEvent::ToolTip: {
      auto* help = static_cast<QHelpEvent*>(event);
      if (_buttonAt(help->pos())) {
        QToolTip::showText(help->globalPos(), QStringLiteral("Fields"), this);
      } else {
        QToolTip::hideText();
      }
      return true;
    }
    case QEvent::Gesture:
      return _gestureEvent(static_cast<QGestureEvent*>(event));
    case QEvent::NativeGesture: {
      auto* gesture = static_cast<QNativeGestureEvent*>(event);
      if (gesture->gestureType() == Qt::ZoomNativeGesture && _layout) {
        _userInteracted = true;
        // The native zoom value is an increment: 0.05 zooms by 1.05.
        _zoomAbout(gesture->position(), 1 + gesture->value());
        return true;
      }
      break;
    }
    default:
      break;
  }
  return QWidget::event(event);
}

bool StarDiagramView::_gestureEvent(QGestureEvent* event) {
  auto* pinch = static_cast<QPinchGesture*>(event->gesture(Qt::PinchGesture));
  if (!pinch) return false;
  if ((pinch->changeFlags() & QPinchGesture::ScaleFactorChanged) && _layout) {
    _userInteracted = true;
    // The pinch centre is in global coordinates and is mapped into the view.
    _zoomAbout(mapFromGlobal(pinch->centerPoint()), pinch->scaleFactor());
  }
  event->accept(pinch);
  return true;
}

void StarDiagramView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !_layout) return QWidget::mousePressEvent(event);
  // _pressPos marks a left press on a laid-out diagram; move and release act only after one.
  _pressPos = event->position();
  _lastDragPos = event->position();
  _panning = false;
}

void StarDiagramView::mouseMoveEvent(QMouseEvent* event) {
  if (!_pressPos || !(event->buttons() & Qt::LeftButton) || !_layout) return QWidget::mouseMoveEvent(event);
  // A small move belongs to a click (a Fields button), not to a pan.
  if (!_panning && (event->position() - *_pressPos).manhattanLength() < QApplication::startDragDistance()) return;
  if (!_panning) {
    _panning = true;
    _userInteracted = true;
  }
  // Panning by the step since the last move keeps the canvas point under the cursor.
  _panBy(event->position() - _lastDragPos);
  _lastDragPos = event->position();
}

void StarDiagramView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !_pressPos) return QWidget::mouseReleaseEvent(event);
  const bool wasPan = _panning;
  _pressPos.reset();
  _panning = false;
  // A release that ended a pan is not a click.
  if (wasPan) return;
  if (const StarFieldsButton* button = _buttonAt(event->position())) _pressButton(*button);
}

void StarDiagramView::wheelEvent(QWheelEvent* event) {
  if (!_layout) {
    event->accept();  // nothing to move yet
    return;
  }
  const bool zoomKey = event->modifiers() & Qt::ControlModifier;
  // A trackpad sends pixel deltas or a scroll phase; a plain mouse wheel sends neither.
  const bool trackpad = !event->pixelDelta().isNull() || event->phase() != Qt::NoScrollPhase;
  _userInteracted = true;
  if (trackpad && !zoomKey) {
    // Angle units are eighths of a degree, so one 120-unit notch pans 15 px.
    _panBy(event->pixelDelta().isNull() ? QPointF(event->angleDelta()) / 8.0 : QPointF(event->pixelDelta()));
  } else {
    const QPoint delta = event->angleDelta();
    // Vertical motion wins over horizontal: -240 units are -2 notches, a zoom of 1.1^-2 ≈ 0.83.
    const qreal notches = (delta.y() != 0 ? delta.y() : delta.x()) / 120.0;
    if (notches != 0) _zoomAbout(event->position(), std::pow(kWheelStep, notches));
  }
  event->accept();
}

void StarDiagramView::_panBy(const QPointF& delta) {
  // The translation comes after the existing transform, so delta is in view pixels.
  _transform = _transform * QTransform::fromTranslate(delta.x(), delta.y());
  _keepInBounds();
  update();
}

void StarDiagramView::_zoomAbout(const QPointF& viewPos, qreal factor) {
  if (!(factor > 0)) return;
  // m11 stands for the scale, as the transforms built here scale both axes alike.
  const qreal scale = _transform.m11();
  // The limits bound the user's zooming only: from a fit below the minimum
  // the user may zoom in, and zooming out there changes nothing.
  qreal wanted = scale * factor;
  if (factor < 1) wanted = std::max(wanted, std::min(scale, kMinUserScale));
  // Likewise, above the maximum a zoom-in keeps the current scale.
  if (factor > 1) wanted = std::min(wanted, std::max(scale, kMaxUserScale));
  // The canvas point under the cursor stays there: wanted × anchor plus the new offset gives
  // viewPos again.
  const QPointF anchor = _transform.inverted().map(viewPos);
  _transform = QTransform(wanted, 0, 0, wanted, viewPos.x() - anchor.x() * wanted, viewPos.y() - anchor.y() * wanted);
  _keepInBounds();
  update();
}

void StarDiagramView::_keepInBounds() {
  if (!_layout) return;
  // The canvas plus kBoundaryMargin on every side is what must stay in view.
  const QRectF boundary = QRectF(QPointF(0, 0), _layout->canvas)
                              .adjusted(-kBoundaryMargin, -kBoundaryMargin, kBoundaryMargin, kBoundaryMargin);
  const QRectF shown = _transform.mapRect(boundary);
  const auto shift = [](qreal low, qreal high, qreal extent) {
    // In an 800-wide view, content shown from 100 to 500 is centred: (800 − 400) / 2 − 100 = 100,
    // moving it to 200–600. Wider content is moved only to close a gap at one side.
    if (high - low <= extent) return (extent - (high - low)) / 2 - low;  // smaller than the view: centred
    if (low > 0) return -low;
    if (high < extent) return extent - high;
    return 0.0;
  };
  const qreal dx = shift(shown.left(), shown.right(), width());
  const qreal dy = shift(shown.top(), shown.bottom(), height());
  if (dx != 0 || dy != 0) _transform = _transform * QTransform::fromTranslate(dx, dy);
}

const StarFieldsButton* StarDiagramView::_buttonAt(const QPointF& viewPos) const {
  if (!_layout) return nullptr;
  // Buttons are in canvas coordinates, so the view point is mapped back through the inverse
  // transform.
  const QPointF at = _transform.inverted().map(viewPos);
  // Painted last, polymorphic buttons are on top.
  for (auto it = _layout->fieldsButtons.crbegin(); it != _layout->fieldsButtons.crend(); ++it) {
    if (it->rect.contains(at)) return &*it;
  }
  return nullptr;
}

void StarDiagramView::_pressButton(const StarFieldsButton& button) {
  // Object buttons go straight to the hook; without a hook a click does nothing.
  if (!button.polymorphic) {
    if (_fieldsDialogHook) _fieldsDialogHook(button.key);
    return;
  }
  // A key missing from nodeById opens nothing; a picker failure is logged rather than thrown.
  const auto node = _layout->graph.nodeById.constFind(button.key);
  if (node != _layout->graph.nodeById.constEnd())
    startDetached(showPolyPicker(*node), logFailure("Target picker failed:"));
}

// The node is taken by value because the task outlives the click that started it.
QCoro::Task<> StarDiagramView::showPolyPicker(StarNode node) {
  QPointer<StarDiagramView> self(this);
  auto* rows = new QWidget;
  auto* column = new QVBoxLayout(rows);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // At most kMaxVisibleLines targets are listed, as many as the box shows.
  const QStringList targets = node.lines.mid(0, star::kMaxVisibleLines);
  for (qsizetype i = 0; i < targets.size(); ++i) {
    if (i > 0) {
      auto* divider = new QFrame;
      divider->setFixedHeight(1);
      divider->setStyleSheet(theme::dividerStyle(theme::cssRgba(theme::outlineVariant, 0.4)));
      column->addWidget(divider);
    }
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("polyPickerRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 4, 8, 4);
    auto* name = new QLabel(targets[i]);
    // Plain text keeps a name from being read as rich text.
    name->setTextFormat(Qt::PlainText);
    line->addWidget(name, 1);
    const QString target = targets[i];
    // Closes the picker with its target; the Fields dialog opens after.
    auto handle = std::make_shared<QPointer<QToolButton>>();
    QToolButton* button = toolbarIcon(
        QStringLiteral("list"),
        [handle, target] {
          if (*handle) closeDialog(*handle, target);
        },
        QStringLiteral("Fields"));
    *handle = button;
    button->setIconSize(QSize(16, 16));
    button->setObjectName(QStringLiteral("polyPickerFields"));
    line->addWidget(button);
    column->addWidget(row);
  }
  column->addStretch(1);
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("polyPickerList"));
  scroll->setWidgetResizable(true);
  scroll->setWidget(rows);
  theme::makeBareScrollArea(scroll);
  scroll->setFixedSize(520, 360);

  QWidget* card = dialogCard(node.title, scroll, {dialogCloseButton(QStringLiteral("Close"))});
  DialogOptions options;
  options.maxWidth = 600;
  options.objectName = QStringLiteral("polyPicker");
  const std::optional<QVariant> picked = co_await showDialog(this, card, options);
  // A close without a pick, or a destroyed view, ends the task.
  if (!self || !picked) co_return;
  try {
    if (_fieldsDialogHook) _fieldsDialogHook(picked->toString());
  } catch (...) {
    // The hook shows its own failures; nothing may leave this unawaited task.
  }
}

QCoro::Task<> StarDiagramView::exportDiagram(DiagramExportBackground background, DiagramExportFormat format,
                                             QString objectName) {
  QPointer<StarDiagramView> self(this);
  // False (no layout, or a newer export or diagram) ends the export silently.
  if (!co_await _whenLaidOut(&StarDiagramView::_exportAsks)) co_return;
  std::optional<QString> failure;
  try {
    icons::loadFont();  // registered here, before another thread paints with it
    // The layout is copied on this thread before the await.
    auto paint = [layout = _layoutForAnotherThread(), background, format, objectName] {
      return diagramExportFile(*layout, background, format, objectName);
    };
    DiagramFile file = co_await runInBackground(std::move(paint));
    if (!self) co_return;
    // The throw lands in the catch below and shows as an alert.
    if (!_fileDialogs) throw MissingPluginError(FileDialogs::pluginName);
    co_await saveBytesToUserSelectedFile(*_fileDialogs, std::move(file.groups), std::move(file.bytes),
                                         std::move(file.mimeType), std::move(file.suggestedName));
  } catch (...) {
    failure = currentErrorText();
  }
  // The alert follows the catch block because co_await is not allowed inside a handler.
  if (failure && self) co_await showAlert(self, QStringLiteral("Export failed"), *failure);
}

QCoro::Task<> StarDiagramView::copyDiagramToClipboard() {
  QPointer<StarDiagramView> self(this);
  // Without a clipboard, or without a layout, the copy does nothing.
  if (!_clipboard || !co_await _whenLaidOut(&StarDiagramView::_copyAsks)) co_return;
  bool copied = false;
  try {
    icons::loadFont();
    auto paint = [layout = _layoutForAnotherThread()] { return starDiagramPng(*layout); };
    const QByteArray png = co_await runInBackground(std::move(paint));
    if (!self) co_return;
    copied = _clipboard->setPng(png);
  } catch (...) {
    copied = false;  // no message, as for a refused clipboard
  }
  // The confirmation shows only when the copy worked and the view is visible.
  if (copied && isVisible()) showSnackBar(this, QStringLiteral("Copied diagram to clipboard"), 4000);
}

}  // namespace tavrel
