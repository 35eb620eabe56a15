#pragma once
// The star diagram on screen: one transform over the computed layout, pan
// and zoom by the user, a fit of the whole diagram until the user pans or
// zooms, the Fields buttons, the picker of a polymorphic field's targets,
// and the image export and clipboard copy.
//
// The Star Schema tab owns one view: it calls setDiagram with each loaded
// describe, sets the Fields-dialog hook (called with an object's API name)
// and wires its toolbar to fitToViewNow, exportDiagram and
// copyDiagramToClipboard, which it may start without awaiting.
#include "schema/diagram_export.h"
#include "schema/star_image.h"
#include "schema/star_layout.h"
#include "schema/star_text.h"

#include <QCoro/QCoroTask>
#include <QPointF>
#include <QPromise>
#include <QTransform>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QGestureEvent;

namespace tavrel {

class FileDialogs;
class ImageClipboard;

class StarDiagramView : public QWidget {
  Q_OBJECT
 public:
  using FieldsDialogHook = std::function<void(const QString& sobject)>;

  inline static constexpr qreal kMinUserScale = 0.2;
  inline static constexpr qreal kMaxUserScale = 4.0;
  inline static constexpr qreal kBoundaryMargin = 400;

  explicit StarDiagramView(QWidget* parent = nullptr);

  // The host's plug-ins used by export and copy; either may be null.
  void setPlugins(FileDialogs* fileDialogs, ImageClipboard* clipboard);
  // Opens the Fields dialog of an object: the centre's and the plain nodes'
  // buttons and the polymorphic picker's rows call it.
  void setFieldsDialogHook(FieldsDialogHook hook);

  // Shows the diagram of `describe` centred on `sobjectName`. Each call
  // forgets the last fit and the user's pan and zoom, so the new diagram is
  // fitted into the view. A large diagram is laid out on the pool and
  // applied in one step: until then the view is blank (starLayout() is
  // empty, gestures do nothing), and a newer describe supersedes it.
  void setDiagram(const QString& sobjectName, const SObjectDescribe& describe);

  // Fits the whole diagram into the view after the current event, whatever
  // the user did; nothing before the first layout.
  void fitToViewNow();
  // Saves the diagram as a PNG or JPEG where the user chooses ("<object>.png"
  // or ".jpg" suggested). A cancelled dialog ends it quietly; a failure shows
  // "Export failed". Never throws. The whole canvas is painted and encoded
  // on the pool before the dialog opens.
  //
  // Asked while a large diagram is still being laid out, an export or a copy
  // is done once the diagram is in; of the exports (or copies) asked
  // meanwhile only the last is done, and none when another describe
  // replaces the diagram first.
  QCoro::Task<> exportDiagram(DiagramExportBackground background, DiagramExportFormat format, QString objectName);
  // Puts the transparent PNG, made on the pool, on the clipboard, then
  // "Copied diagram to clipboard". A failure ends it without a message.
  // Never throws.
  QCoro::Task<> copyDiagramToClipboard();

  const QTransform& viewTransform() const { return _transform; }
  bool userInteracted() const { return _userInteracted; }
  const std::optional<StarLayout>& starLayout() const { return _layout; }
  // True when the last paint showed the whole diagram as it now stands (its
  // layout, transform and size), not a stand-in while its image is painted.
  bool diagramOnScreen() const;
  // Test hook: runs on the worker thread as each layout on the pool starts.
  void setLayoutGate(std::function<void()> gate) { _layoutGate = std::move(gate); }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void _layoutDiagram();
  // True once the diagram is laid out, at once when it is: false when there
  // is none, or when another ask of the same kind (`asks`) or another
  // describe came while it was being laid out.
  QCoro::Task<bool> _whenLaidOut(quint64 StarDiagramView::*asks);
  // Lets those that wait for the layout go on.
  void _layoutSettled();
  // The first layout of a large diagram measures every text of it: that
  // runs on the thread pool, the newest describe's layout applied.
  bool _laysOutInline() const;
  void _requestLayout();
  void _setLayout(StarLayout layout, const QRectF& paintedExtent);
  // The layout as a value another thread may read while this one reads its own.
  std::shared_ptr<const StarLayout> _layoutForAnotherThread() const;
  // The diagram is painted into an image (a small one on the spot, a large
  // one on the thread pool, the newest request superseding older ones) and
  // a paint of the view only draws that image.
  bool _paintsInline() const;
  void _dropImage();
  qreal _imageMargin() const;
  bool _imageHolds(quint64 layoutVersion, const StarDiagramImage& image, qreal dpr, qreal margin) const;
  void _requestImage(qreal dpr, qreal margin);
  void _drawImage(QPainter& painter) const;
  void _maybeFitToView();
  void _fitToView(const QRectF& bounds, const QSizeF& viewport);
  const StarFieldsButton* _buttonAt(const QPointF& viewPos) const;
  void _pressButton(const StarFieldsButton& button);
  QCoro::Task<> showPolyPicker(StarNode node);
  // User gestures: the scale stays within its limits, the view within the
  // canvas and its margin.
  void _panBy(const QPointF& delta);
  void _zoomAbout(const QPointF& viewPos, qreal factor);
  void _keepInBounds();
  bool _gestureEvent(QGestureEvent* event);

  FileDialogs* _fileDialogs = nullptr;
  ImageClipboard* _clipboard = nullptr;
  FieldsDialogHook _fieldsDialogHook;

  QString _sobjectName;
  std::optional<StarGraph> _graph;
  std::optional<StarLayout> _layout;
  QtStarTextMeasurer _textMeasurer;
  // The texts of the current describe, measured once.
  std::unique_ptr<RememberingStarTextMeasurer> _measurer;
  quint64 _layoutVersion = 0;  // one more for every new geometry
  QRectF _paintedExtent;
  struct PendingLayout {
    quint64 request = 0;
    std::shared_ptr<std::atomic<bool>> stop;
  };
  std::optional<PendingLayout> _pendingLayout;
  quint64 _layoutRequests = 0;
  quint64 _diagrams = 0;  // one more for every describe
  std::unique_ptr<QPromise<void>> _laidOut;  // while some wait for the layout
  quint64 _exportAsks = 0;
  quint64 _copyAsks = 0;
  std::function<void()> _layoutGate;

  struct PendingImage {
    quint64 request = 0;
    quint64 layoutVersion = 0;
    StarDiagramImage geometry;  // without its image yet
    std::shared_ptr<std::atomic<bool>> stop;
  };
  std::optional<StarDiagramImage> _image;
  quint64 _imageLayoutVersion = 0;
  std::optional<PendingImage> _pendingImage;
  quint64 _imageRequests = 0;
  struct ShownState {
    quint64 layoutVersion = 0;
    QTransform transform;
    QSize size;
  };
  std::optional<ShownState> _shown;

  bool _userInteracted = false;
  QTransform _transform;
  std::optional<QRectF> _contentBounds;
  std::optional<QString> _lastFitObject;
  std::optional<QSizeF> _lastFitViewport;
  std::optional<QSizeF> _lastFitCanvas;
  std::optional<QSizeF> _viewportSize;

  std::optional<QPointF> _pressPos;
  QPointF _lastDragPos;
  bool _panning = false;
};

}  // namespace tavrel
