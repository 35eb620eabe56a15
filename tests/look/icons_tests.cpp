#include "core/background.h"
#include "look/icons.h"
#include "support/await.h"
#include "support/test_main.h"

#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <optional>

#if defined(Q_OS_LINUX)
#include <sys/resource.h>
#endif

using namespace tavrel;

class IconsTests : public QObject {
  Q_OBJECT

 private slots:
  // The font database is the UI thread's: a pool thread that paints an icon
  // before the font is registered finds none and registers none; once the
  // UI thread has, every thread gets its family.
  void theFontIsRegisteredOnTheUiThreadOnly() {
    const auto fromPool = [] {
      return test::await(runInBackground([] { return std::make_pair(icons::loadFont(), icons::font(16).family()); }));
    };
    QCOMPARE(fromPool().first, false);
    QVERIFY(icons::loadFont());
    const auto [loaded, family] = fromPool();
    QVERIFY(loaded);
    QCOMPARE(family, icons::font(16).family());
    QCOMPARE(icons::font(16).pixelSize(), 16);
  }

  void glyphs_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("sameAs");
    QTest::newRow("a glyph of the font") << QStringLiteral("help_outline") << QString();
    QTest::newRow("an outlined name the font lacks") << QStringLiteral("cloud_outline") << QStringLiteral("cloud_queue");
    QTest::newRow("another") << QStringLiteral("folder_outlined") << QStringLiteral("folder_open");
    QTest::newRow("the first name") << QStringLiteral("10k") << QString();
    QTest::newRow("the last name") << QStringLiteral("zoom_out_map") << QString();
  }
  void glyphs() {
    QFETCH(QString, name);
    QFETCH(QString, sameAs);
    const QString glyph = icons::glyph(name);
    QCOMPARE(glyph.size(), 1);
    if (!sameAs.isEmpty()) QCOMPARE(glyph, icons::glyph(sameAs));
    QVERIFY(icons::glyph(QStringLiteral("no_such_icon")).isEmpty());
    QVERIFY(icons::glyph(QStringLiteral("zoom_out_map_x")).isEmpty());
    QVERIFY(icons::glyph(QStringLiteral("")).isEmpty());
  }

  // An icon draws its glyph only when first asked for it, and then answers
  // as the icon of its 1x and 2x pixmaps made at once would: every size,
  // scale and mode gives the same pixels.
  void anIconAnswersAsItsPixmapsWould_data() {
    QTest::addColumn<int>("requested");
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("mode");
    for (const int requested : {16, 24, 36, 48})
      for (const double scale : {1.0, 1.5, 2.0})
        for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active})
          QTest::addRow("%d px at %.1fx, mode %d", requested, scale, int(mode)) << requested << scale << int(mode);
  }
  void anIconAnswersAsItsPixmapsWould() {
    QFETCH(int, requested);
    QFETCH(double, scale);
    QFETCH(int, mode);
    QVERIFY(icons::loadFont());
    const QColor color(0x49, 0x45, 0x4f);
    const QColor disabled(0x1d, 0x1b, 0x20, 97);
    const auto pixmaps = [&](bool withDisabled) {
      QIcon icon;
      for (const qreal ratio : {1.0, 2.0}) {
        icon.addPixmap(icons::pixmap(QStringLiteral("search"), color, 24, ratio), QIcon::Normal);
        if (withDisabled) icon.addPixmap(icons::pixmap(QStringLiteral("search"), disabled, 24, ratio), QIcon::Disabled);
      }
      return icon;
    };
    const auto image = [&](const QIcon& icon) {
      return icon.pixmap(QSize(requested, requested), scale, QIcon::Mode(mode)).toImage();
    };
    // Painted on a device of that scale, as a widget paints it.
    const auto painted = [&](const QIcon& icon) {
      QImage target(QSize(requested, requested) * scale, QImage::Format_ARGB32_Premultiplied);
      target.setDevicePixelRatio(scale);
      target.fill(Qt::transparent);
      QPainter painter(&target);
      icon.paint(&painter, QRect(0, 0, requested, requested), Qt::AlignCenter, QIcon::Mode(mode));
      painter.end();
      return target;
    };
    const QSize size(requested, requested);
    QCOMPARE(icons::icon(QStringLiteral("search"), color, 24).actualSize(size), pixmaps(false).actualSize(size));
    QCOMPARE(image(icons::icon(QStringLiteral("search"), color, 24)), image(pixmaps(false)));
    QCOMPARE(image(icons::icon(QStringLiteral("search"), color, disabled, 24)), image(pixmaps(true)));
    QCOMPARE(painted(icons::icon(QStringLiteral("search"), color, disabled, 24)), painted(pixmaps(true)));
    QCOMPARE(icons::icon(QStringLiteral("search"), color, disabled, 24).availableSizes(QIcon::Mode(mode)),
             pixmaps(true).availableSizes(QIcon::Mode(mode)));
  }

  // Whether the glyph thread has drawn it yet or not, a glyph drawn ahead is
  // the glyph pixmap() draws, at 1x and at 2x.
  void aGlyphDrawnAheadIsTheGlyphDrawnNow_data() {
    QTest::addColumn<bool>("drawnAhead");
    QTest::addColumn<double>("ratio");
    QTest::newRow("drawn ahead") << true << 1.0;
    QTest::newRow("not drawn yet") << false << 1.0;
    QTest::newRow("drawn ahead, asked at 2x") << true << 2.0;
  }
  void aGlyphDrawnAheadIsTheGlyphDrawnNow() {
    QFETCH(bool, drawnAhead);
    QFETCH(double, ratio);
    QVERIFY(icons::loadFont());
    const QColor color(0x49, 0x45, 0x4f);
    const QImage now = icons::pixmap(QStringLiteral("content_copy"), color, 20, ratio).toImage();
    std::optional<test::PoolHold> hold;
    if (!drawnAhead) hold.emplace(icons::glyphPool());
    const icons::GlyphAhead ahead(QStringLiteral("content_copy"), color, 20);
    if (drawnAhead) icons::glyphPool().waitForDone();
    const QPixmap taken = ahead.pixmap(ratio);
    hold.reset();
    icons::glyphPool().waitForDone();
    QCOMPARE(taken.devicePixelRatio(), ratio);
    QCOMPARE(taken.toImage(), now);
    // Asked again once the thread is through, it is the same.
    QCOMPARE(ahead.pixmap(ratio).toImage(), now);
  }

  // The glyph thread runs below the UI thread, as the background pool's
  // threads do, once it has drawn a glyph ahead; the UI (main) thread keeps
  // its own nice value.
  void theGlyphThreadRunsBelowTheUiThread() {
#if defined(Q_OS_LINUX)
    QVERIFY(icons::loadFont());
    const int ui = ::getpriority(PRIO_PROCESS, 0);
    const icons::GlyphAhead ahead(QStringLiteral("search"), QColor(0x49, 0x45, 0x4f), 24);
    // Runs after the glyph on the pool's one thread, which waitForDone would end.
    std::atomic<int> glyphNice = ui;
    icons::glyphPool().start([&glyphNice] { glyphNice = ::getpriority(PRIO_PROCESS, 0); });
    icons::glyphPool().waitForDone();
    // As far below as the background pool's threads.
    QCOMPARE(int(glyphNice), std::min(19, ui + kPoolNiceSteps));
    QCOMPARE(::getpriority(PRIO_PROCESS, 0), ui);
#else
    QSKIP("the nice value of a thread is Linux's");
#endif
  }
};

TAVREL_TEST_MAIN(IconsTests)
#include "icons_tests.moc"
