#include "widgets/theme.h"
#include "look/icons.h"
#include "support/await.h"
#include "support/test_main.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>

using namespace tavrel;
using tavrel::test::spinUntil;

namespace {

QLabel* shownTip() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->inherits("QTipLabel") && w->isVisible()) return static_cast<QLabel*>(w);
  return nullptr;
}

// `over` laid on `under` at `opacity`, as the painter blends them.
QColor blend(const QColor& under, const QColor& over, qreal opacity) {
  const auto mix = [&](int a, int b) { return qRound(a * (1 - opacity) + b * opacity); };
  return QColor(mix(under.red(), over.red()), mix(under.green(), over.green()), mix(under.blue(), over.blue()));
}

int distance(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

bool near(const QColor& a, const QColor& b) { return distance(a, b) <= 3; }

// The lightness of the darkest pixel in `area`: where the text is drawn.
int darkest(const QImage& image, const QRect& area) {
  int least = 255;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) least = std::min(least, QColor(image.pixel(x, y)).lightness());
  return least;
}

// The first and last columns of `row` in `fill`.
std::pair<int, int> filledColumns(const QImage& image, int row, const QColor& fill) {
  int first = -1, last = -1;
  for (int x = 0; x < image.width(); ++x) {
    if (!near(image.pixel(x, row), fill)) continue;
    if (first < 0) first = x;
    last = x;
  }
  return {first, last};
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

  // A push button without a role is raised: a round-ended 40 px pill with
  // room beside its text, a shadow below, a hover, a press and a keyboard
  // focus that show, and a disabled look, inside a box with a sheet of its
  // own too. The shots are screenshots/raised_button_*.png under the build
  // folder.
  void aPlainButtonIsRaised() {
    QWidget window;
    window.resize(460, 260);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(20, 20, 20, 20);
    auto* button = new QPushButton(QStringLiteral("Refresh statuses"));
    auto* disabled = new QPushButton(QStringLiteral("Refresh statuses"));
    disabled->setEnabled(false);
    auto* withIcon = new QPushButton(icons::icon(QStringLiteral("upload_file"), theme::primary, 18),
                                     QStringLiteral("Select CSV file"));
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("box"));
    box->setAttribute(Qt::WA_StyledBackground, true);
    box->setStyleSheet(theme::roundedFillStyle(QStringLiteral("#box"), theme::surfaceContainerHigh.name(), 28));
    auto* inBox = new QPushButton(QStringLiteral("Save"), box);
    (new QHBoxLayout(box))->addWidget(inBox);
    for (QWidget* w : {static_cast<QWidget*>(button), static_cast<QWidget*>(disabled),
                       static_cast<QWidget*>(withIcon), box})
      layout->addWidget(w, 0, Qt::AlignLeft);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString dir = qEnvironmentVariable("TAVREL_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    const auto shot = [&](QPushButton* b, const QString& name) {
      const QImage image = window.grab(b->geometry().translated(b->parentWidget()->mapTo(&window, QPoint())))
                               .toImage()
                               .convertToFormat(QImage::Format_RGB32);
      image.save(dir + QStringLiteral("/raised_button_") + name + QStringLiteral(".png"));
      return image;
    };
    const QImage rest = shot(button, QStringLiteral("rest"));
    const QImage off = shot(disabled, QStringLiteral("disabled"));
    const QImage iconed = shot(withIcon, QStringLiteral("icon"));
    const QImage boxed = shot(inBox, QStringLiteral("in_box"));
    QTest::mouseMove(button, button->rect().center());
    QVERIFY(spinUntil([&] { return button->underMouse(); }));
    const QImage hovered = shot(button, QStringLiteral("hovered"));
    button->setDown(true);
    const QImage pressed = shot(button, QStringLiteral("pressed"));
    button->setDown(false);
    // A click leaves the focus on the button: once the pointer has gone it
    // looks as at rest. The keyboard's focus shows.
    button->setFocus(Qt::MouseFocusReason);
    QTest::mouseMove(&window, QPoint(2, 2));
    QVERIFY(spinUntil([&] { return !button->underMouse(); }));
    const QImage clicked = shot(button, QStringLiteral("clicked"));
    // Tab to the next button and back.
    QTest::keyClick(button, Qt::Key_Tab);
    QVERIFY(!button->hasFocus());
    QTest::keyClick(window.focusWidget(), Qt::Key_Backtab);
    QVERIFY(button->hasFocus());
    const QImage focused = shot(button, QStringLiteral("focused"));

    const int mid = rest.height() / 2;
    const QColor page = theme::surface;
    // A pill 40 px tall, as wide as the text and 24 px either side of it.
    // Its height is taken in the room beside the text.
    int top = 0;
    while (top < mid && QColor(rest.pixel(22, top)) != theme::surfaceContainerLow) ++top;
    int bottom = rest.height() - 1;
    while (bottom > mid && QColor(rest.pixel(22, bottom)) != theme::surfaceContainerLow) --bottom;
    QCOMPARE(bottom - top + 1, 40);
    const auto [pillLeft, pillRight] = filledColumns(rest, mid, theme::surfaceContainerLow);
    int textLeft = pillLeft, textRight = pillRight;
    for (int x = pillLeft; x <= pillRight; ++x) {
      if (darkest(rest, QRect(x, top + 4, 1, 32)) > 200) continue;
      if (textLeft == pillLeft) textLeft = x;
      textRight = x;
    }
    // The letters' own margins, a pixel or two, come on top.
    for (const int room : {textLeft - pillLeft, pillRight - textRight})
      QVERIFY2(room >= 23 && room <= 27, qPrintable(QString::number(room)));
    // Round ends: the corner of the pill's box is the page, its middle row is not.
    QCOMPARE(QColor(rest.pixel(pillLeft, top)), page);
    QVERIFY(near(rest.pixel(pillLeft + 20, top), theme::surfaceContainerLow));
    // A shadow that falls below the pill.
    const int below = QColor(rest.pixel(rest.width() / 2, bottom + 1)).lightness();
    QVERIFY(below < QColor(rest.pixel(rest.width() / 2, top - 1)).lightness() - 20);
    // The text is primary.
    QVERIFY(darkest(rest, QRect(textLeft, top, textRight - textLeft, 40)) <= theme::primary.lightness() + 10);

    // Hovered and pressed: the primary layer, which shows.
    const QColor restFill = rest.pixel(22, top + 2);
    const QColor hoverFill = hovered.pixel(22, top + 2);
    const QColor pressFill = pressed.pixel(22, top + 2);
    QVERIFY(near(hoverFill, blend(theme::surfaceContainerLow, theme::primary, theme::kHoverOpacity)));
    QVERIFY(near(pressFill, blend(theme::surfaceContainerLow, theme::primary, theme::kPressOpacity)));
    QVERIFY(distance(restFill, hoverFill) >= 15);
    QVERIFY(distance(hoverFill, pressFill) >= 15);
    QCOMPARE(clicked, rest);
    // Focused from the keyboard: the layer, and a ring of primary round the pill.
    QVERIFY(near(focused.pixel(22, top + 4), blend(theme::surfaceContainerLow, theme::primary, theme::kFocusOpacity)));
    QVERIFY(near(focused.pixel(rest.width() / 2, top + 1), theme::primary));
    QVERIFY(near(focused.pixel(rest.width() / 2, bottom - 1), theme::primary));

    // Disabled: onSurface at 12 % on the page, lighter text, no shadow.
    QVERIFY(near(off.pixel(22, top + 2), blend(page, theme::onSurface, theme::kDisabledContainerOpacity)));
    QVERIFY(darkest(off, QRect(textLeft, top, textRight - textLeft, 40)) >
            darkest(rest, QRect(textLeft, top, textRight - textLeft, 40)) + 40);
    QCOMPARE(QColor(off.pixel(off.width() / 2, bottom + 2)), page);

    // With an icon, 16 px before it; in a box with a sheet, raised all the same.
    const auto [iconPillLeft, iconPillRight] = filledColumns(iconed, mid, theme::surfaceContainerLow);
    int iconLeft = iconPillLeft;
    while (iconLeft < iconPillRight && darkest(iconed, QRect(iconLeft, top + 4, 1, 32)) > 200) ++iconLeft;
    const int iconRoom = iconLeft - iconPillLeft;
    QVERIFY2(iconRoom >= 15 && iconRoom <= 19, qPrintable(QString::number(iconRoom)));
    QCOMPARE(QColor(boxed.pixel(22, top + 2)), theme::surfaceContainerLow);
    QCOMPARE(boxed.height(), rest.height());
  }
};

TAVREL_TEST_MAIN(ThemeTests)
#include "theme_tests.moc"
