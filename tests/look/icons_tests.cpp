#include "core/background.h"
#include "look/icons.h"
#include "support/await.h"
#include "support/test_main.h"

#include <QFont>
#include <QTest>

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
  }
  void glyphs() {
    QFETCH(QString, name);
    QFETCH(QString, sameAs);
    const QString glyph = icons::glyph(name);
    QCOMPARE(glyph.size(), 1);
    if (!sameAs.isEmpty()) QCOMPARE(glyph, icons::glyph(sameAs));
    QVERIFY(icons::glyph(QStringLiteral("no_such_icon")).isEmpty());
  }
};

TAVREL_TEST_MAIN(IconsTests)
#include "icons_tests.moc"
