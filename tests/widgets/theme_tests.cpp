#include "widgets/theme.h"
#include "support/test_main.h"

#include <QLabel>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>

using namespace tavrel;

namespace {

QLabel* shownTip() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->inherits("QTipLabel") && w->isVisible()) return static_cast<QLabel*>(w);
  return nullptr;
}

}  // namespace

class ThemeTests : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { theme::apply(*qApp); }

  // The theme's tooltip: its text inset 17 px across and 13 px down, on a
  // plain box in the tooltip colour, with no border drawn round it.
  void theTooltipIsPaddedWithoutABorder() {
    QWidget window;
    window.resize(300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QToolTip::showText(window.mapToGlobal(QPoint(20, 20)), QStringLiteral("Run the query"), &window);
    QLabel* tip = shownTip();
    QVERIFY(tip);
    const QRect text = tip->contentsRect().adjusted(tip->margin(), tip->margin(), -tip->margin(), -tip->margin());
    QCOMPARE(text.left(), 17);
    QCOMPARE(text.top(), 13);
    QCOMPARE(tip->width() - text.right() - 1, 17);
    const QImage image = tip->grab().toImage();
    for (const QPoint p : {QPoint(0, 0), QPoint(image.width() / 2, 0), QPoint(0, image.height() / 2),
                           QPoint(image.width() - 1, image.height() - 1)})
      QCOMPARE(QColor(image.pixel(p)), theme::inverseSurface);
    QToolTip::hideText();
  }

  // A button's role takes whenever it is given, shown or not, and follows
  // the button's state.
  void aButtonTakesItsRoleWhenever_data() {
    QTest::addColumn<bool>("shownFirst");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QColor>("fill");
    QTest::newRow("given before it is shown") << false << true << theme::primary;
    QTest::newRow("given once it is shown") << true << true << theme::primary;
    QTest::newRow("disabled") << true << false << theme::surfaceContainerHighest;
  }
  void aButtonTakesItsRoleWhenever() {
    QFETCH(bool, shownFirst);
    QFETCH(bool, enabled);
    QFETCH(QColor, fill);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* button = new QPushButton(QStringLiteral("Edit"));
    layout->addWidget(button);
    if (!shownFirst) theme::setButtonRole(button, theme::ButtonRole::filled);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (shownFirst) theme::setButtonRole(button, theme::ButtonRole::filled);
    button->setEnabled(enabled);
    // Above the text, inside the pill.
    const QImage image = button->grab().toImage();
    QCOMPARE(QColor(image.pixel(image.width() / 2, 2)), fill);
  }
};

TAVREL_TEST_MAIN(ThemeTests)
#include "theme_tests.moc"
