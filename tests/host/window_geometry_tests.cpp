// Window placement under a real X server with a window manager that draws a
// title bar: what is read back after a start is what the next start sets,
// so the window stays put over restarts. Run by window_geometry_tests.sh.
#include "plugins/window_manager_plugin.h"
#include "support/test_main.h"

#include <QGuiApplication>
#include <QtTest>

using namespace tavrel;

namespace {

struct WidgetView : engine::View {
  QWidget* widget = nullptr;
  engine::NativeWindow Window() const override { return widget; }
};

// One start: a new window placed at `bounds` before it is shown, as the
// start-up does, and the placement read once the manager has framed it.
Bounds startOnce(const Bounds& bounds, bool* framed) {
  QWidget window;
  WidgetView view;
  view.widget = &window;
  plugins::QtWindowManager wm(&view);
  wm.setBounds(bounds);
  wm.show();
  *framed = QTest::qWaitFor(
      [&] { return window.isVisible() && window.frameGeometry().top() < window.geometry().top(); }, 5000);
  // Let the manager's last configure arrive.
  QTest::qWait(300);
  return wm.bounds();
}

}  // namespace

class WindowGeometryTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) QSKIP("needs an X server with a window manager");
  }

  void placementSurvivesRestarts() {
    const Bounds wanted{120, 160, 640, 400};
    bool framed = false;
    Bounds saved = startOnce(wanted, &framed);
    QVERIFY2(framed, "no window manager framed the window");
    QCOMPARE(saved, wanted);
    for (int start = 0; start < 5; ++start) {
      saved = startOnce(saved, &framed);
      QVERIFY(framed);
      QCOMPARE(saved, wanted);
    }
  }
};

TAVREL_TEST_MAIN(WindowGeometryTests)
#include "window_geometry_tests.moc"
