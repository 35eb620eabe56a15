// The collapsible section of the load dialogs: taps open and close it, the
// owner is told each new state, and the rows appear only while it is open.
#include "widgets/expandable_section.h"
#include "widgets/theme.h"
#include "support/await.h"
#include "support/test_main.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

using namespace tavrel;

namespace {

// Labels are created without a parent, so the list's receiver must take them over; rows(3) gives
// "Row 0", "Row 1" and "Row 2".
QList<QWidget*> rows(int n) {
  QList<QWidget*> out;
  for (int i = 0; i < n; ++i) out << new QLabel(QStringLiteral("Row %1").arg(i));
  return out;
}

}  // namespace

class ExpandableSectionTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Applies the theme to the whole application once, before any case runs, so every section below
  // is laid out with it.
  void initTestCase() { theme::apply(*qApp); }

  // The callback appends each reported state, so after two taps the list must be exactly {true,
  // false}; a missed or doubled report fails the comparison.
  void tapsOpenAndCloseAndReportEachState() {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    QList<bool> reported;
    auto* section = new ExpandableSection("Production", rows(3), "cloud", false,
                                          [&](bool open) { reported << open; });
    layout->addWidget(section);
    layout->addStretch(1);
    host.resize(400, 400);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QVERIFY(section->body()->isHidden());
    // Measured while the body is hidden: once open, the section must grow by at least the body's
    // size hint, and once closed it must come back to exactly this height.
    const int closedHeight = section->height();

    QTest::mouseClick(section->header(), Qt::LeftButton);
    QCOMPARE(reported, QList<bool>{true});
    QVERIFY(section->isExpanded());
    QVERIFY(section->body()->isVisible());
    // The chevron and the height animate, so QTRY waits up to 30 s for them rather than checking
    // right after the tap.
    QTRY_COMPARE_WITH_TIMEOUT(section->chevronTurn(), 180.0, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(section->height() >= closedHeight + section->body()->sizeHint().height(), 30000);

    QTest::mouseClick(section->header(), Qt::LeftButton);
    QCOMPARE(reported, (QList<bool>{true, false}));
    QVERIFY(!section->isExpanded());
    // isExpanded flips at the tap, but the body may stay visible until the closing animation ends,
    // so its hiding is waited for.
    QTRY_VERIFY_WITH_TIMEOUT(section->body()->isHidden(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(section->chevronTurn(), 0.0, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(section->height(), closedHeight, 30000);
  }

  void initiallyOpenShowsRows() {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    // No callback is given; starting open, the body and the full 180-degree chevron turn are there
    // at once, with no animation to wait for.
    auto* section = new ExpandableSection("Unassigned", rows(2), "folder", true, nullptr);
    layout->addWidget(section);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QVERIFY(section->body()->isVisible());
    QCOMPARE(section->chevronTurn(), 180.0);
    QCOMPARE(section->body()->findChildren<QLabel*>().size(), 2);
  }

  void emptySectionShowsOnlyItsHeader_data() {
    QTest::addColumn<bool>("initiallyExpanded");
    QTest::newRow("open") << true;
    QTest::newRow("closed") << false;
  }
  void emptySectionShowsOnlyItsHeader() {
    QFETCH(bool, initiallyExpanded);
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    int calls = 0;
    // With no rows, a tap still flips the state and calls back once, yet the body stays hidden
    // before and after the animations settle, in both data rows.
    auto* section = new ExpandableSection("Empty", {}, "cloud", initiallyExpanded, [&](bool) { ++calls; });
    layout->addWidget(section);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QVERIFY(section->body()->isHidden());
    QTest::mouseClick(section->header(), Qt::LeftButton);
    QCOMPARE(calls, 1);
    QCOMPARE(section->isExpanded(), !initiallyExpanded);
    QVERIFY(test::settleAnimations(&host));
    QVERIFY(section->body()->isHidden());
  }

  void titleIsPlainText() {
    // The title holds markup characters; the label must show them literally rather than render
    // bold text or an entity.
    ExpandableSection section("<b>Org</b> & co", {}, "cloud", false, nullptr);
    auto* title = section.findChild<QLabel*>("expandableSectionTitle");
    QCOMPARE(title->textFormat(), Qt::PlainText);
    QCOMPARE(title->text(), QStringLiteral("<b>Org</b> & co"));
  }
};

TAVREL_TEST_MAIN(ExpandableSectionTests)
#include "expandable_section_tests.moc"
