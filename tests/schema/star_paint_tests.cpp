// Painting a star layout: what lands where on a transparent image, the real
// measurer's caps, and the screenshot of the Contact diagram.
#include "schema/star_paint.h"
#include "star_fixtures.h"
#include "widgets/theme.h"
#include "support/test_main.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>

using namespace tavrel;
using namespace tavrel::starfix;

namespace {

QImage render(const StarLayout& l) {
  QImage image(QSize(int(std::ceil(l.canvas.width())), int(std::ceil(l.canvas.height()))),
               QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  paintStarDiagram(p, l);
  p.end();
  return image.convertToFormat(QImage::Format_ARGB32);  // straight alpha for the checks
}

bool close(QRgb got, QColor want, int alpha = 255) {
  const QColor g = QColor::fromRgba(got);
  return std::abs(g.red() - want.red()) <= 2 && std::abs(g.green() - want.green()) <= 2 &&
         std::abs(g.blue() - want.blue()) <= 2 && std::abs(g.alpha() - alpha) <= 2;
}

QString describe(QRgb c) {
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c)).arg(qAlpha(c));
}

QPoint at(QPointF p) { return p.toPoint(); }

}  // namespace

class StarPaintTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { theme::apply(*qApp); }

  void realMeasurerCapsAndElides() {
    const QString longTitle = QStringLiteral("A_Very_Long_Custom_Object_Name_That_Will_Not_Fit__c and more words here");
    const QStringList lines = QtStarTextMeasurer::visibleLines(longTitle, StarTextRole::nodeTitle, 220, 2);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.last().endsWith(QStringLiteral("…")));
    const QtStarTextMeasurer m;
    const QSizeF size = m.measure(longTitle, StarTextRole::nodeTitle, 220, 2);
    QCOMPARE(size.width(), 220.0);
    QCOMPARE(size.height(), 2 * m.measure(QStringLiteral("A"), StarTextRole::nodeTitle, 220, 2).height());
    // Short text keeps its own width and one line; lines keep their breaks.
    QVERIFY(m.measure(QStringLiteral("Account"), StarTextRole::edgeLabel, 420, 20).width() < 100);
    QCOMPARE(QtStarTextMeasurer::visibleLines(QStringLiteral("Contact\nLead\nUser"), StarTextRole::nodeLines, 216, 2),
             (QStringList{QStringLiteral("Contact"), QStringLiteral("Lead…")}));
  }

  void centreAloneDrawsOneBox() {
    const QtStarTextMeasurer m;
    const StarLayout l = computeStarLayout(buildStarGraph("Account", describeOf("Account", {})), QSizeF(400, 300), m);
    const QImage image = render(l);
    const QRectF box = l.boxes[0].rect;
    QVERIFY2(close(image.pixel(at(box.topLeft() + QPointF(6, 35))), theme::primaryContainer),
             qPrintable(describe(image.pixel(at(box.topLeft() + QPointF(6, 35))))));
    // Nothing but the box: the image is transparent outside it.
    int painted = 0;
    for (int y = 0; y < image.height(); y += 5) {
      for (int x = 0; x < image.width(); x += 5) {
        if (qAlpha(image.pixel(x, y)) != 0 && !box.adjusted(-1, -1, 1, 1).contains(QPointF(x, y))) ++painted;
      }
    }
    QCOMPARE(painted, 0);
  }

  void contactDiagram() {
    const QtStarTextMeasurer m;
    const StarLayout l = computeStarLayout(buildStarGraph("Contact", contactDescribe()), QSizeF(900, 700), m);
    const QImage image = render(l);
    QCOMPARE(image.pixel(0, 0), qRgba(0, 0, 0, 0));

    // Each kind of box in its fill, left of its title.
    const auto fillAt = [&](const QString& key) {
      const StarBox* b = l.box(key);
      return image.pixel(at(QPointF(b->rect.left() + 6, b->rect.center().y())));
    };
    QVERIFY2(close(fillAt("Contact"), theme::primaryContainer), qPrintable(describe(fillAt("Contact"))));
    QVERIFY2(close(fillAt("poly:WhoId"), theme::tertiaryContainer), qPrintable(describe(fillAt("poly:WhoId"))));
    // 0.9 of the highest surface container over nothing.
    QVERIFY2(close(fillAt("User"), theme::surfaceContainerHighest, 230), qPrintable(describe(fillAt("User"))));

    // A pill's rim in the surface colour, halfway between its text and its outline.
    for (const StarEdgeGeometry& e : l.edges) {
      const QPointF p(e.labelBox.center().x(), (e.labelBox.top() + e.label.rect.top()) / 2);
      QVERIFY2(close(image.pixel(at(p)), theme::surface, 247), qPrintable(e.edge.label + describe(image.pixel(at(p)))));
    }
    // The loop: its rightmost stroke, 12 right of the centre box.
    const QRectF centre = l.boxes[0].rect;
    QVERIFY(qAlpha(image.pixel(at(QPointF(centre.right() + 12, centre.bottom())))) > 100);
    QVERIFY(l.selfLoop);

    const QString dir = qEnvironmentVariable("TAVREL_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    QVERIFY(image.save(dir + QStringLiteral("/star_diagram_contact.png")));
  }
};

TAVREL_TEST_MAIN(StarPaintTests)
#include "star_paint_tests.moc"
