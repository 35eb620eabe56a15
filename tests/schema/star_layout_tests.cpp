// Star diagram geometry with a fixed-width measurer (7 px a character, 16 px
// a line): radius, canvas, ring positions, boxes, edge ends, label
// placement, the self loop, the Fields buttons and the fit.
#include "schema/star_layout.h"
#include "star_fixtures.h"
#include "support/test_main.h"

#include <QTest>

#include <cmath>

using namespace tavrel;
using namespace tavrel::starfix;

namespace {

const FakeMeasurer kMeasurer;

// Builds the star graph for a centre object from the given fields and lays it out; the viewport
// defaults to 800 x 600.
StarLayout layoutOf(const QString& centre, const QList<SObjectFieldDescribe>& fields,
                    QSizeF viewport = QSizeF(800, 600)) {
  return computeStarLayout(buildStarGraph(centre, describeOf(centre, fields)), viewport, kMeasurer);
}

// Compares points to within 1e-6 px, because ring positions and edge ends come from trigonometry
// and are not exact.
bool near(const QPointF& a, const QPointF& b) { return std::hypot(a.x() - b.x(), a.y() - b.y()) < 1e-6; }

// Gives the rectangle of size s centred on c. The self-loop pill is checked against it.
QRectF around(QPointF c, QSizeF s) { return {c.x() - s.width() / 2, c.y() - s.height() / 2, s.width(), s.height()}; }

}  // namespace

class StarLayoutTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // With no references there are no ring nodes and no label pill, so R stays at 320. Half the
  // canvas is then half the box plus R plus 240: 120 + 320 + 240 = 680 wide and 35 + 320 + 240 =
  // 595 high, which puts the 240 x 70 box at (560, 560).
  void centreAlone() {
    const StarLayout l = layoutOf("Account", {field("Name", std::nullopt, {}, "string")});
    QCOMPARE(l.radius, 320.0);
    QCOMPARE(l.halfHeightReserve, 35.0);
    QCOMPARE(l.canvas, QSizeF(1360, 1190));
    QCOMPARE(l.boxes.size(), 1);
    QCOMPARE(l.boxes[0].rect, QRectF(560, 560, 240, 70));
    QCOMPARE(l.contentBounds, l.boxes[0].rect);
    QVERIFY(l.edges.isEmpty() && !l.selfLoop);
    QCOMPARE(l.fieldsButtons.size(), 1);
    QCOMPARE(l.fieldsButtons[0].key, QStringLiteral("Account"));
    // The Fields button is 24 x 24 and sits 30 px left of the box's right edge (800 - 30 = 770)
    // and 6 px below its top (560 + 6 = 566).
    QCOMPARE(l.fieldsButtons[0].rect, QRectF(770, 566, 24, 24));
    // Title "Account": 49 x 16, centred in the box.
    QCOMPARE(l.boxes[0].title.rect, QRectF(655.5, 587, 49, 16));

    // Smaller than the viewport: centred at scale 1.
    const auto fit = fitTransform(l.contentBounds, QSizeF(800, 600));
    // The content is 240 x 70, smaller than the viewport, so the fit never scales it up and only
    // moves it to the centre.
    QVERIFY(fit);
    QCOMPARE(fit->m11(), 1.0);
    QVERIFY(near(fit->map(l.contentBounds.center()), QPointF(400, 300)));
  }

  void oneRingNode() {
    const StarLayout l = layoutOf("Contact", {field("AccountId", QStringLiteral("Account"), {"Account"})});
    // Label "Account": 49 x 16, its pill 63 x 30; R is Lw + 310.
    QCOMPARE(l.labelWidth, 63.0);
    QCOMPARE(l.labelHeight, 30.0);
    // 63 + 310 = 373.
    QCOMPARE(l.radius, 373.0);
    // Half the canvas also holds half the pill: 120 + 373 + 31.5 + 240 = 764.5 wide and 35 + 373 +
    // 15 + 240 = 663 high, which is also the centre.
    QCOMPARE(l.canvas, QSizeF(1529, 1326));
    QCOMPARE(l.centre, QPointF(764.5, 663));
    // The ring box is centred R to the right of the centre: 764.5 + 373 - 120 = 1017.5 for its
    // left edge.
    QCOMPARE(l.boxes[1].rect, QRectF(1017.5, 628, 240, 70));
    QCOMPARE(l.edges.size(), 1);
    // The edge runs from the centre box's right side (764.5 + 120) to the ring box's left side.
    QVERIFY(near(l.edges[0].start, QPointF(884.5, 663)));
    QVERIFY(near(l.edges[0].end, QPointF(1017.5, 663)));
    // The label sits at the edge's midpoint, (884.5 + 1017.5) / 2 = 951, because nothing blocks it
    // there.
    QVERIFY(near(l.edges[0].labelBox.center(), QPointF(951, 663)));
    QCOMPARE(l.edges[0].labelBox.size(), QSizeF(63, 30));
    QCOMPARE(l.edges[0].arrow.size(), 3);
    QVERIFY(near(l.edges[0].arrow[0], l.edges[0].end));
    // The arrow's tip is the edge end, and its side points lie 12 px back along the edge and 7.2
    // px to either side.
    QVERIFY(near(l.edges[0].arrow[1], QPointF(1005.5, 670.2)));

    QCOMPARE(l.fieldsButtons.size(), 2);
    QCOMPARE(l.fieldsButtons[0].key, QStringLiteral("Contact"));
    QCOMPARE(l.fieldsButtons[0].rect, QRectF(854.5, 634, 24, 24));
    QCOMPARE(l.fieldsButtons[1].key, QStringLiteral("Account"));
    QCOMPARE(l.fieldsButtons[1].rect, QRectF(1227.5, 634, 24, 24));
    QVERIFY(!l.fieldsButtons[1].polymorphic);
    // The bounds run from the centre box's left edge to the ring box's right edge. The label pill
    // lies between the two boxes, so it adds nothing here.
    QCOMPARE(l.contentBounds, QRectF(644.5, 628, 1257.5 - 644.5, 70));
  }

  // The ring keys are ordered A, b, C, D whatever the field order, and the lower-case b still
  // falls second. They are placed every quarter turn, starting at the right and going clockwise in
  // screen coordinates, where +y points down.
  void fourNodesGoRightBelowLeftAbove() {
    const StarLayout l =
        layoutOf("X", {field("DId", QStringLiteral("D"), {"D"}), field("BId", QStringLiteral("B"), {"b"}),
                       field("AId", QStringLiteral("A"), {"A"}), field("CId", QStringLiteral("C"), {"C"})});
    // Four nodes add 16; one-letter labels keep the second term at 331.
    QCOMPARE(l.radius, 336.0);
    // Four nodes give 320 + 16 = 336. A one-letter pill is 21 wide, and 21 + 310 = 331 is the
    // smaller term.
    const QPointF c = l.centre;
    const QList<QPair<QString, QPointF>> expected = {
        {"A", c + QPointF(336, 0)}, {"b", c + QPointF(0, 336)}, {"C", c - QPointF(336, 0)}, {"D", c - QPointF(0, 336)}};
    QCOMPARE(l.boxes.size(), 5);
    for (int i = 0; i < 4; ++i) {
      QCOMPARE(l.boxes[i + 1].key, expected[i].first);
      QVERIFY2(near(l.boxes[i + 1].rect.center(), expected[i].second), qPrintable(expected[i].first));
    }
  }

  // The canvas grows to fill a larger viewport, and the centre box stays at the canvas centre.
  void viewportLargerThanCanvas() {
    const StarLayout l = layoutOf("Account", {}, QSizeF(3000, 2000));
    QCOMPARE(l.canvas, QSizeF(3000, 2000));
    QCOMPARE(l.boxes[0].rect.center(), QPointF(1500, 1000));
  }

  // Twelve targets give a polymorphic box that lists only its first 10 as lines. Its height of 230
  // sets a half-height reserve of 115.
  void twelveTargetNode() {
    QStringList targets;
    // The targets are zero-padded, T00 to T11, so they keep their order as listed.
    for (int i = 0; i < 12; ++i) targets.append(QStringLiteral("T%1").arg(i, 2, 10, QLatin1Char('0')));
    const StarLayout l = layoutOf("Event", {field("WhatId", QStringLiteral("What"), targets)});
    QCOMPARE(l.maxVisibleLines, 10);
    QCOMPARE(l.radius, 424.0);  // 320 + 100 + 4
    QCOMPARE(l.halfHeightReserve, 115.0);
    const StarBox* box = l.box("poly:WhatId");
    QVERIFY(box);
    QCOMPARE(box->kind, StarNodeKind::polymorphic);
    QCOMPARE(box->rect.height(), 230.0);
    QVERIFY(box->lines);
    QCOMPARE(box->lines->text.split('\n'), targets.mid(0, 10));
    // The lines start below the 12 px padding, the 16 px title line and an 8 px gap.
    QCOMPARE(box->lines->rect.topLeft(), box->rect.topLeft() + QPointF(12, 12 + 16 + 8));
    QCOMPARE(box->title.rect.top(), box->rect.top() + 12);
    QCOMPARE(l.fieldsButtons.size(), 2);
    QCOMPARE(l.fieldsButtons[1].key, QStringLiteral("poly:WhatId"));
    QVERIFY(l.fieldsButtons[1].polymorphic);
  }

  // 86 characters at 7 px give 602 px, which wraps at 420. The pill is then 420 + 14 = 434 wide
  // and 2 x 16 + 14 = 46 high, and R = 434 + 310 = 744.
  void wideLabelWrapsAt420() {
    const QString label(86, QLatin1Char('r'));  // 602 px on one line
    const StarLayout l = layoutOf("Case", {field("XId", label, {"Account"})});
    QCOMPARE(l.labelWidth, 434.0);
    QCOMPARE(l.labelHeight, 46.0);
    QCOMPARE(l.radius, 744.0);
    QCOMPARE(l.canvas, QSizeF(2 * (120 + 744 + 217 + 240), 2 * (35 + 744 + 23 + 240)));
  }

  // Each row gives a direction from the box centre and the point where that ray leaves the box.
  void clampToNodeEdge_data() {
    QTest::addColumn<QPointF>("toward");
    QTest::addColumn<QPointF>("expected");
    // A 240 x 70 box centred on the origin.
    QTest::newRow("below") << QPointF(0, 500) << QPointF(0, 35);
    // The half-height of 35 is reached before the half-width of 120, so the ray leaves through the
    // bottom.
    QTest::newRow("45 degrees below right") << QPointF(100, 100) << QPointF(35, 35);
    QTest::newRow("right") << QPointF(400, 0) << QPointF(120, 0);
    // The slope is 35 / 240, so the ray reaches x = -120 at y = -17.5, before it reaches the top.
    QTest::newRow("shallow up left") << QPointF(-240, -35) << QPointF(-120, -17.5);
    QTest::newRow("the corner's own diagonal") << QPointF(240, 70) << QPointF(120, 35);
    // A direction shorter than about a thousandth of a pixel returns the centre itself.
    QTest::newRow("at the centre") << QPointF(0.0005, -0.0005) << QPointF(0, 0);
  }
  // The box is 240 x 70 and centred on the origin.
  void clampToNodeEdge() {
    QFETCH(QPointF, toward);
    QFETCH(QPointF, expected);
    const QPointF got = star::clampToNodeEdge(QPointF(0, 0), QSizeF(240, 70), toward);
    QVERIFY2(near(got, expected), qPrintable(QStringLiteral("%1,%2").arg(got.x()).arg(got.y())));
  }

  // An obstacle spans x 0 to 100 from y = -100 down to obstacleBottom. A negative value instead
  // gives one from obstacleBottom down to 100, which blocks the minus side.
  void labelMovesOffTheLine_data() {
    QTest::addColumn<qreal>("obstacleBottom");  // an obstacle over the line down to here; 0: none
    QTest::addColumn<QPointF>("canvasCentre");
    QTest::addColumn<qreal>("expectedOffset");  // along the normal (0, 1)
    // A horizontal line from (0, 0) to (100, 0); label box 20 x 10. A box
    // that ends where the label's top starts only touches it.
    const QPointF onLine(50, 0);
    // Candidate offsets are 0, 12, 22, …, 92. After ten collisions the result is 102 whether it is
    // free or not.
    QTest::newRow("free at the midpoint") << 0.0 << onLine << 0.0;
    for (int i = 0; i < 9; ++i) {
      const qreal offset = 12 + 10 * i;
      // An obstacle ending at offset - 5 only touches the label's top, because the label is 10
      // high, so that offset is free.
      QTest::addRow("free at %d", int(offset)) << offset - 5 << onLine << offset;
    }
    QTest::newRow("ten collisions end at 102") << 500.0 << onLine << 102.0;
    // The label moves away from the canvas centre. A centre lying on the line, even with 1e-9 of
    // error, counts as the plus side.
    QTest::newRow("rounding noise counts as the + side") << 7.0 << QPointF(50, 1e-9) << 12.0;
    QTest::newRow("centre below: the - side") << -7.0 << QPointF(50, 100) << -12.0;
  }
  void labelMovesOffTheLine() {
    QFETCH(qreal, obstacleBottom);
    QFETCH(QPointF, canvasCentre);
    QFETCH(qreal, expectedOffset);
    QList<QRectF> obstacles;
    if (obstacleBottom > 0) obstacles.append(QRectF(QPointF(0, -100), QPointF(100, obstacleBottom)));
    if (obstacleBottom < 0) obstacles.append(QRectF(QPointF(0, obstacleBottom), QPointF(100, 100)));
    const QPointF got =
        star::placeEdgeLabel(obstacles, QPointF(0, 0), QSizeF(20, 10), QPointF(50, 0), QPointF(100, 0), canvasCentre);
    QVERIFY2(near(got, QPointF(50, expectedOffset)), qPrintable(QString::number(got.y())));
  }

  // The pill text removes repeats, sorts without regard to case, and keeps at most three labels,
  // followed by an ellipsis.
  void selfLoopPillText_data() {
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QString>("text");
    QTest::newRow("one") << QStringList{"ReportsTo"} << "ReportsTo";
    QTest::newRow("repeats once, sorted") << QStringList{"b", "A", "b"} << "A, b";
    QTest::newRow("more than three") << QStringList{"C", "a", "B", "d", "a"} << QStringLiteral("a, B, C…");
  }
  void selfLoopPillText() {
    QFETCH(QStringList, labels);
    QTEST(star::selfLoopPillText(labels), "text");
  }

  // The pill is the 63 x 16 text plus 6 px on each side, centred 172 right of and 52 below the
  // box's bottom-right corner.
  void selfLoopPillAndLeader() {
    const StarLayout l = layoutOf("Contact", {field("ReportsToId", QStringLiteral("ReportsTo"), {"Contact"})});
    QVERIFY(l.selfLoop);
    const QRectF box = l.boxes[0].rect;
    const qreal r = box.right();
    const qreal b = box.bottom();
    // "ReportsTo" is 63 x 16; the pill 75 x 28 at the first candidate.
    QCOMPARE(l.selfLoop->pill, around(QPointF(r + 172, b + 52), QSizeF(75, 28)));
    QCOMPARE(l.selfLoop->text.text, QStringLiteral("ReportsTo"));
    // The loop leaves the right side 18 above the corner and comes back to the bottom side 18 left
    // of it. Its arrow tip stops 2 px short.
    QCOMPARE(l.selfLoop->path.pointAtPercent(0), QPointF(r, b - 18));
    QVERIFY(near(l.selfLoop->path.currentPosition(), QPointF(r - 18, b)));
    QVERIFY(near(l.selfLoop->arrow[0], QPointF(r - 18, b - 2)));
    // The slope-1 line from the leader's start misses this pill: the leader
    // ends in the middle of its left side.
    QCOMPARE(l.selfLoop->leaderStart, QPointF(r + 18, b + 18));
    // The pill's left side lies at r + 172 - 37.5 = r + 134.5, at the height of its centre.
    QCOMPARE(l.selfLoop->leaderEnd, QPointF(r + 134.5, b + 52));
    const auto& dashes = l.selfLoop->leaderDashes;
    QCOMPARE(dashes.first().p1(), l.selfLoop->leaderStart);
    QCOMPARE(dashes.first().length(), 5.0);
    QVERIFY(near(dashes.last().p2(), l.selfLoop->leaderEnd));
    // Dashes are 5 px long with a period of 9 px, so there are ceil(length / 9) of them and the
    // last is cut short at the leader's end.
    QCOMPARE(dashes.size(), qsizetype(std::ceil(QLineF(l.selfLoop->leaderStart, l.selfLoop->leaderEnd).length() / 9)));
    // The content bounds add the pill with a 40 px margin on each side.
    QCOMPARE(l.contentBounds, box.united(l.selfLoop->pill.adjusted(-40, -40, 40, 40)));
  }

  // This calls the self-loop layout directly, with the box at the origin and an obstacle list of
  // its own.
  void selfLoopPillAvoidsObstacles() {
    const QRectF box(0, 0, 240, 70);
    const qreal r = 240;
    const qreal b = 70;
    // Column 0 is blocked down to row 3: the pill takes row 4, where the
    // leader's line crosses its top and bottom; the nearer crossing wins.
    StarSelfLoop loop = layoutSelfLoop(box, {"ReportsTo"}, {box, QRectF(r + 100, b + 30, 150, 126)}, kMeasurer);
    // Candidate rows are 30 px apart (52 + 4 x 30 = 172). The obstacle's bottom at b + 156 clears
    // the pill's top at b + 158.
    QCOMPARE(loop.pill.center(), QPointF(r + 172, b + 172));
    // The leader's slope-1 line reaches the pill's top at y = b + 158, so x = r + 158, which falls
    // between its sides at r + 134.5 and r + 209.5.
    QCOMPARE(loop.leaderEnd, QPointF(r + 158, b + 158));

    // Every candidate taken: 732 right of the box, at its middle's height.
    loop = layoutSelfLoop(box, {"ReportsTo"}, {QRectF(-1000, -1000, 5000, 5000)}, kMeasurer);
    // When every candidate is blocked, the pill goes to the fallback point 732 to the right.
    QCOMPARE(loop.pill.center(), QPointF(r + 732, 35));
  }

  // The scale is the smaller of the viewport over the bounds plus a 36 px total margin, capped at
  // 1. For example, 1000 / (1964 + 36) = 0.5 beats 600 / 1000 = 0.6.
  void fits_data() {
    QTest::addColumn<QRectF>("bounds");
    QTest::addColumn<QSizeF>("viewport");
    QTest::addColumn<qreal>("scale");  // 0: no fit
    QTest::newRow("small: scale 1") << QRectF(100, 100, 200, 100) << QSizeF(800, 600) << 1.0;
    QTest::newRow("large: shrunk") << QRectF(0, 0, 1964, 964) << QSizeF(1000, 600) << 0.5;
    QTest::newRow("no lower limit") << QRectF(0, 0, 9964, 100) << QSizeF(1000, 600) << 0.1;
    // Empty or flat bounds, or a viewport with no width or height, give no transform at all.
    QTest::newRow("empty bounds") << QRectF() << QSizeF(800, 600) << 0.0;
    QTest::newRow("flat bounds") << QRectF(0, 0, 100, 0) << QSizeF(800, 600) << 0.0;
    QTest::newRow("zero-width viewport") << QRectF(0, 0, 100, 100) << QSizeF(0, 600) << 0.0;
    QTest::newRow("zero-height viewport") << QRectF(0, 0, 100, 100) << QSizeF(800, 0) << 0.0;
  }
  // Besides checking the scale, the test checks that the bounds' centre lands at the viewport's
  // centre.
  void fits() {
    QFETCH(QRectF, bounds);
    QFETCH(QSizeF, viewport);
    QFETCH(qreal, scale);
    const auto t = fitTransform(bounds, viewport);
    if (scale == 0) {
      QVERIFY(!t);
      return;
    }
    QVERIFY(t);
    QCOMPARE(t->m11(), scale);
    QCOMPARE(t->m22(), scale);
    QVERIFY(near(t->map(bounds.center()), QPointF(viewport.width() / 2, viewport.height() / 2)));
    // The 18-px margin stays inside the viewport.
    const QRectF shown = t->mapRect(bounds.adjusted(-18, -18, 18, 18));
    QVERIFY(shown.left() >= -1e-9 && shown.top() >= -1e-9);
    QVERIFY(shown.right() <= viewport.width() + 1e-9 && shown.bottom() <= viewport.height() + 1e-9);
  }
};

TAVREL_TEST_MAIN(StarLayoutTests)
#include "star_layout_tests.moc"
