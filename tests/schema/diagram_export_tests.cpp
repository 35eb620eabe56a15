// The diagram's image files made band by band: the bands put together are
// the diagram painted in one go, and the encoders need none of Qt's global
// pool (on which Qt's own conversions and writers split large images).
#include "core/background.h"
#include "look/icons.h"
#include "schema/diagram_export.h"
#include "schema/star_paint.h"
#include "star_fixtures.h"
#include "support/await.h"
#include "support/test_main.h"

#include <QImage>
#include <QPainter>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

using namespace tavrel;
using namespace tavrel::starfix;

namespace {

StarLayout largeLayout() {
  const QtStarTextMeasurer measurer;
  return computeStarLayout(buildStarGraph("Hub__c", describeWithReferences("Hub__c", 120)), QSizeF(900, 700),
                           measurer);
}

// Every thread of Qt's global pool busy until release.
class GlobalPoolHold {
 public:
  GlobalPoolHold() : _threads(QThreadPool::globalInstance()->maxThreadCount()) {
    for (int i = 0; i < _threads; ++i) {
      QThreadPool::globalInstance()->start([started = _started, held = _held] {
        started->release();
        held->acquire();
      });
    }
    _started->acquire(_threads);
  }
  GlobalPoolHold(const GlobalPoolHold&) = delete;
  GlobalPoolHold& operator=(const GlobalPoolHold&) = delete;
  ~GlobalPoolHold() { _held->release(_threads); }

 private:
  int _threads;
  std::shared_ptr<QSemaphore> _started = std::make_shared<QSemaphore>();
  std::shared_ptr<QSemaphore> _held = std::make_shared<QSemaphore>();
};

}  // namespace

class DiagramExportTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { icons::loadFont(); }

  // Each band leaves out what lies wholly outside it, and nothing else.
  void bandsMakeTheWholePaint() {
    const StarLayout layout = largeLayout();
    QVERIFY(layout.canvas.height() > 4 * kCaptureBandRows);
    QImage whole(QSize(int(std::ceil(layout.canvas.width())), int(std::ceil(layout.canvas.height()))),
                 QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::transparent);
    QPainter painter(&whole);
    paintStarDiagram(painter, layout);
    paintStarFieldsButtons(painter, layout);
    painter.end();
    const QImage bands = captureStarDiagram(layout);
    QCOMPARE(bands.size(), whole.size());
    // An antialiased line cut at a band's edge rounds its coverage a few
    // levels differently; anything left out of a band would differ by far more.
    int worst = 0;
    for (int y = 0; y < whole.height(); ++y) {
      const auto* w = reinterpret_cast<const QRgb*>(whole.constScanLine(y));
      const auto* b = reinterpret_cast<const QRgb*>(bands.constScanLine(y));
      for (int x = 0; x < whole.width(); ++x) {
        worst = std::max({worst, std::abs(qRed(w[x]) - qRed(b[x])), std::abs(qGreen(w[x]) - qGreen(b[x])),
                          std::abs(qBlue(w[x]) - qBlue(b[x])), std::abs(qAlpha(w[x]) - qAlpha(b[x]))});
      }
    }
    QVERIFY2(worst <= 8, qPrintable(QString::number(worst)));
  }

  void encodersNeedNoneOfQtsPool_data() { exportKindRows(); }
  // With every thread of Qt's global pool held, a job on the program's pool
  // still turns a large capture into its file: none of the steps waits there.
  void encodersNeedNoneOfQtsPool() {
    QFETCH(int, background);
    QFETCH(int, format);
    const QImage capture = captureStarDiagram(largeLayout());
    QVERIFY(capture.width() * capture.height() > 4 << 16);  // Qt would split it
    QByteArray bytes;
    {
      // A step that waited for the held pool would never end: await fails
      // (it throws), and the pool is let go on the way out.
      GlobalPoolHold hold;
      auto encode = [capture, background, format] {
        return encodeStarCapture(capture, DiagramExportBackground(background), DiagramExportFormat(format));
      };
      bytes = test::await(runInBackground(std::move(encode)));
    }
    const QImage file = QImage::fromData(bytes);
    QCOMPARE(file.size(), capture.size());
    if (DiagramExportBackground(background) == DiagramExportBackground::transparent) {
      QCOMPARE(file.convertToFormat(QImage::Format_Alpha8), capture.convertToFormat(QImage::Format_Alpha8));
    } else {
      QVERIFY(!file.hasAlphaChannel());
      QCOMPARE(QColor(file.pixel(1, 1)), QColor(Qt::white));
    }
  }
};

TAVREL_TEST_MAIN(DiagramExportTests)
#include "diagram_export_tests.moc"
