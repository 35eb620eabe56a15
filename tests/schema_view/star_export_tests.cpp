// Exports and the clipboard copy of a zoomed and panned diagram: sizes,
// PNG colour types, the white composition, the JPEG's sampling, the save
// dialog's details, failures and the unchanged view.
#include "star_view_fixture.h"
#include "support/fake_plugins.h"
#include "support/pool_threads.h"
#include "widgets/dialog_host.h"
#include "widgets/snack_bar.h"
#include "widgets/theme.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>

#include <cmath>

using namespace tavrel;
using namespace tavrel::starfix;

namespace {

// The folder comes from TAVREL_BUILD_DIR, or the temp folder if it is unset, and is created if
// missing.
QString screenshotPath(const QString& name) {
  const QString dir = qEnvironmentVariable("TAVREL_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/screenshots");
  QDir().mkpath(dir);
  return dir + QLatin1Char('/') + name;
}

// Returns empty bytes when the file cannot be opened, such as after a cancelled or failed save.
QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// In a PNG, byte 25 is the IHDR colour type: 6 is RGB with alpha and 2 is RGB. It is -1 for data
// too short to hold it.
int pngColourType(const QByteArray& png) { return png.size() > 25 ? static_cast<uchar>(png[25]) : -1; }

// The frame header of a JPEG: its marker and each component's sampling byte.
struct JpegFrame {
  int marker = 0;
  QList<int> sampling;
};

// Walks the marker segments after the two-byte start marker and stops at the first start-of-frame
// marker, skipping C4, C8 and CC, which share that range. It returns a zero marker if no frame
// header is found.
JpegFrame jpegFrame(const QByteArray& jpeg) {
  const auto* b = reinterpret_cast<const uchar*>(jpeg.constData());
  qsizetype i = 2;
  while (i + 4 < jpeg.size() && b[i] == 0xFF) {
    const int marker = b[i + 1];
    const int length = (b[i + 2] << 8) | b[i + 3];
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      JpegFrame frame{marker, {}};
      // The component count follows the marker, length, precision, height and width bytes. Each
      // component takes 3 bytes, with its sampling byte in the middle.
      const int components = b[i + 9];
      for (int c = 0; c < components; ++c) frame.sampling.append(b[i + 11 + 3 * c]);
      return frame;
    }
    i += 2 + length;
  }
  return {};
}

}  // namespace

class StarExportTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { theme::apply(*qApp); }

  // Each test starts from a view that has been zoomed by five wheel steps and then dragged.
  // cleanup checks that the exports left that transform unchanged.
  void init() {
    _view = shownView();
    _view->setPlugins(&_dialogs, &_clipboard);
    // Zoomed in and panned: the exports must not depend on it.
    for (int i = 0; i < 5; ++i) wheel(_view.get(), QPointF(700, 500), 120);
    drag(_view.get(), QPointF(400, 300), QPointF(300, 250));
    _userView = _view->viewTransform();
    _dialogs.lastSuggestedName.clear();
  }
  void cleanup() {
    QCOMPARE(_view->viewTransform(), _userView);
    _view.reset();
  }

  void transparentPng() {
    const QByteArray png = exported(DiagramExportBackground::transparent, DiagramExportFormat::png, "Contact",
                                    "star_export_transparent.png");
    QCOMPARE(_dialogs.lastSuggestedName, QStringLiteral("Contact.png"));
    QCOMPARE(_dialogs.lastGroups.size(), 1);
    QCOMPARE(_dialogs.lastGroups[0].label, QStringLiteral("PNG"));
    QCOMPARE(_dialogs.lastGroups[0].extensions, QStringList{"png"});
    // 6 means the image keeps an alpha channel.
    QCOMPARE(pngColourType(png), 6);
    const QImage image = QImage::fromData(png);
    const QSizeF canvas = _view->starLayout()->canvas;
    QCOMPARE(image.size(), QSize(int(std::ceil(canvas.width())), int(std::ceil(canvas.height()))));
    // The corner lies outside every box, so a transparent background leaves it fully clear.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    // The buttons are in the image: the centre box's Fields button.
    const QPointF button = _view->starLayout()->fieldsButtons[0].rect.topLeft() + QPointF(2, 12);
    QVERIFY(qAlpha(image.pixel(button.toPoint())) > 0);
  }

  // Each white pixel must equal the transparent export blended over white, v·a/255 + 255·(1 −
  // a/255), to within 1.
  void whitePngIsTheTransparentOneOverWhite() {
    const QImage clear = QImage::fromData(exported(DiagramExportBackground::transparent, DiagramExportFormat::png,
                                                   "Contact", "star_export_transparent.png"))
                             .convertToFormat(QImage::Format_ARGB32);
    const QByteArray png =
        exported(DiagramExportBackground::white, DiagramExportFormat::png, "Contact", "star_export_white.png");
    // 2 means an RGB image with no alpha.
    QCOMPARE(pngColourType(png), 2);
    const QImage white = QImage::fromData(png).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(white.size(), clear.size());
    int worst = 0;
    int translucent = 0;
    for (int y = 0; y < clear.height(); ++y) {
      const auto* c = reinterpret_cast<const QRgb*>(clear.constScanLine(y));
      const auto* w = reinterpret_cast<const QRgb*>(white.constScanLine(y));
      for (int x = 0; x < clear.width(); ++x) {
        const int a = qAlpha(c[x]);
        if (a > 0 && a < 255) ++translucent;
        const auto over = [a](int v) { return (v * a + 255 * (255 - a)) / 255.0; };
        worst = std::max({worst, int(std::lround(std::abs(qRed(w[x]) - over(qRed(c[x]))))),
                          int(std::lround(std::abs(qGreen(w[x]) - over(qGreen(c[x]))))),
                          int(std::lround(std::abs(qBlue(w[x]) - over(qBlue(c[x])))))});
      }
    }
    QVERIFY(translucent > 1000);  // edges and pills, where a wrong composition shows
    QVERIFY2(worst <= 1, qPrintable(QString::number(worst)));
  }

  void jpegKeepsFullColourResolution() {
    const QByteArray jpeg =
        exported(DiagramExportBackground::white, DiagramExportFormat::jpg, "Account", "star_export.jpg");
    QCOMPARE(_dialogs.lastSuggestedName, QStringLiteral("Account.jpg"));
    QCOMPARE(_dialogs.lastGroups.size(), 1);
    QCOMPARE(_dialogs.lastGroups[0].label, QStringLiteral("JPEG"));
    QCOMPARE(_dialogs.lastGroups[0].extensions, (QStringList{"jpg", "jpeg"}));
    const JpegFrame frame = jpegFrame(jpeg);
    QCOMPARE(frame.marker, 0xC0);  // baseline
    // 0x11 for all three components means every one is sampled at full resolution, with no chroma
    // subsampling.
    QCOMPARE(frame.sampling, (QList<int>{0x11, 0x11, 0x11}));
    const QImage image = QImage::fromData(jpeg);
    QCOMPARE(image.size(), QSize(int(std::ceil(_view->starLayout()->canvas.width())),
                                 int(std::ceil(_view->starLayout()->canvas.height()))));
    // The corner is white background.
    QVERIFY(QColor(image.pixel(2, 2)).lightness() >= 250);
  }

  // With no save path the fake dialog acts as cancelled. Nothing is written and no alert opens.
  void cancelEndsQuietly() {
    _dialogs.savePath.reset();
    test::await(_view->exportDiagram(DiagramExportBackground::white, DiagramExportFormat::png, "Contact"));
    QCOMPARE(_dialogs.lastSuggestedName, QStringLiteral("Contact.png"));
    QVERIFY(!DialogFrame::topDialog(_view.get()));
  }

  void failedSaveShowsExportFailed() {
    // The folder does not exist, so the write fails.
    _dialogs.savePath = QStringLiteral("/nonexistent-dir/x/Contact.png");
    auto task = _view->exportDiagram(DiagramExportBackground::transparent, DiagramExportFormat::png, "Contact");
    DialogFrame* alert = nullptr;
    QVERIFY(test::spinUntil([&] { return (alert = DialogFrame::topDialog(_view.get())) != nullptr; }));
    QCOMPARE(alert->findChild<QLabel*>("dialogTitle")->text(), QStringLiteral("Export failed"));
    closeDialog(alert->content());
    test::await(std::move(task));
  }

  void largeDiagramExportsAsMadeHere_data() { exportKindRows(); }

  // Painted and encoded on the thread pool, an export writes the bytes that
  // painting and encoding on this thread give; the dialog opens once they
  // are made.
  void largeDiagramExportsAsMadeHere() {
    QFETCH(int, background);
    QFETCH(int, format);
    // 120 references make the layout and the export slow enough to run on the pool.
    auto view = shownView(QSize(900, 700), "Hub__c", describeWithReferences("Hub__c", 120));
    view->setPlugins(&_dialogs, &_clipboard);
    QVERIFY(test::spinUntil([&] { return view->starLayout().has_value(); }));
    const DiagramFile here = diagramExportFile(*view->starLayout(), DiagramExportBackground(background),
                                               DiagramExportFormat(format), QStringLiteral("Hub__c"));
    const QString path = screenshotPath(QStringLiteral("star_export_large"));
    QFile::remove(path);
    _dialogs.savePath = path;
    auto task = view->exportDiagram(DiagramExportBackground(background), DiagramExportFormat(format), "Hub__c");
    // Right after the call the dialog has not yet been asked, so the export waits for its bytes
    // before opening it.
    QCOMPARE(_dialogs.lastSuggestedName, QString());
    test::await(std::move(task));
    QCOMPARE(_dialogs.lastSuggestedName, here.suggestedName);
    // The bytes written must match those made on this thread.
    QVERIFY(readAll(path) == here.bytes);

    if (DiagramExportBackground(background) == DiagramExportBackground::transparent) {
      test::await(view->copyDiagramToClipboard());
      // Copy puts the same bytes as the transparent PNG export on the clipboard.
      QVERIFY(_clipboard.last == here.bytes);
    }
  }

  void askedWhileALargeDiagramIsLaidOut_data() { test::poolThreadCountRows(); }
  // Export and Copy asked before a large diagram is laid out are done once
  // it is in; of two exports asked meanwhile, the last.
  void askedWhileALargeDiagramIsLaidOut() {
    QFETCH(int, threads);
    const test::PoolThreads pool(threads);
    StarDiagramView view;
    view.resize(900, 700);
    view.show();
    view.setPlugins(&_dialogs, &_clipboard);
    const QString path = screenshotPath(QStringLiteral("star_export_pending.jpg"));
    QFile::remove(path);
    _dialogs.savePath = path;
    _clipboard.last.clear();
    const int asksBefore = _dialogs.saveAsks;
    QCoro::Task<> first;
    QCoro::Task<> last;
    QCoro::Task<> copy;
    {
      // While the pool is held the layout cannot finish, so every request is left waiting.
      test::PoolHold hold;
      view.setDiagram("Hub__c", describeWithReferences("Hub__c", 120));
      QVERIFY(!view.starLayout());
      first = view.exportDiagram(DiagramExportBackground::transparent, DiagramExportFormat::png, "Hub__c");
      last = view.exportDiagram(DiagramExportBackground::white, DiagramExportFormat::jpg, "Hub__c");
      copy = view.copyDiagramToClipboard();
      test::drainQueued();
      // No save dialog has opened while the layout is pending.
      QCOMPARE(_dialogs.saveAsks, asksBefore);
    }
    test::await(std::move(first));
    test::await(std::move(last));
    test::await(std::move(copy));
    QVERIFY(view.starLayout());
    // The first export is dropped and only the last one, the white JPEG, asks for a path.
    QCOMPARE(_dialogs.saveAsks, asksBefore + 1);
    QCOMPARE(_dialogs.lastSuggestedName, QStringLiteral("Hub__c.jpg"));
    QVERIFY(readAll(path) == diagramExportFile(*view.starLayout(), DiagramExportBackground::white,
                                               DiagramExportFormat::jpg, QStringLiteral("Hub__c"))
                                 .bytes);
    QVERIFY(_clipboard.last == starDiagramPng(*view.starLayout()));
  }

  void copyPutsTheTransparentPngOnTheClipboard() {
    const QByteArray png = exported(DiagramExportBackground::transparent, DiagramExportFormat::png, "Contact",
                                    "star_export_transparent.png");
    test::await(_view->copyDiagramToClipboard());
    QCOMPARE(_clipboard.last, png);
    // The snack bar is only looked up here, with false as the second argument.
    SnackBarHost* snack = SnackBarHost::of(_view.get(), false);
    QVERIFY(snack);
    QCOMPARE(snack->currentText(), QStringLiteral("Copied diagram to clipboard"));

    // A refused clipboard: no message.
    snack->hideCurrent();
    // The fake clipboard now refuses the data, and the copy must end without a message.
    _clipboard.result = false;
    test::await(_view->copyDiagramToClipboard());
    QCOMPARE(snack->currentText(), QString());
    _clipboard.result = true;
  }

 private:
  // Exports through the fake dialog into the screenshot folder; the bytes written.
  QByteArray exported(DiagramExportBackground background, DiagramExportFormat format, const QString& name,
                      const QString& file) {
    // Removes any earlier file so that a failed or skipped write reads back as empty.
    const QString path = screenshotPath(file);
    QFile::remove(path);
    _dialogs.savePath = path;
    test::await(_view->exportDiagram(background, format, name));
    return readAll(path);
  }

  // The fake save dialog records the suggested name, the filter groups and the number of asks, and
  // returns savePath.
  test::FakeFileDialogs _dialogs;
  test::FakeImageClipboard _clipboard;
  std::unique_ptr<StarDiagramView> _view;
  // The transform after init's zoom and pan, which cleanup compares against.
  QTransform _userView;
};

TAVREL_TEST_MAIN(StarExportTests)
#include "star_export_tests.moc"
