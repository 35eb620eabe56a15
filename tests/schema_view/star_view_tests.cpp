// The star diagram view as a user drives it: the fit until the first
// gesture, pan and zoom with their limits, Auto-fit, the Fields buttons
// under any transform and the polymorphic picker.
#include "core/background.h"
#include "schema/diagram_export.h"
#include "schema/star_paint.h"
#include "star_view_fixture.h"
#include "widgets/dialog_host.h"
#include "widgets/theme.h"
#include "support/test_main.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThreadPool>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <cmath>

using namespace tavrel;
using namespace tavrel::starfix;

// Each slot builds its own view, so only the theme applied in initTestCase carries from one test
// to the next.
class StarViewTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { theme::apply(*qApp); }

  void resizeRefitsOnlyBeforeAGesture() {
    auto view = shownView();
    QCOMPARE(view->viewTransform(), fitOf(*view));
    QVERIFY(!view->userInteracted());

    view->resize(600, 400);
    settle();
    QCOMPARE(view->viewTransform(), fitOf(*view));
    // At 600x400 the Contact diagram does not fit at 1:1, so the fit scales it down.
    QVERIFY(view->viewTransform().m11() < 1);

    wheel(view.get(), QPointF(300, 200), 120);
    QVERIFY(view->userInteracted());
    const QTransform zoomed = view->viewTransform();
    // One notch multiplies the fitted scale by exactly 1.1. From then on resizes keep the
    // transform instead of refitting.
    QCOMPARE(zoomed.m11(), fitOf(*view).m11() * 1.1);
    view->resize(1000, 800);
    settle();
    QCOMPARE(view->viewTransform(), zoomed);

    // A new describe fits anew, of the same object as much as of another.
    for (const char* name : {"Contact", "Account"}) {
      wheel(view.get(), QPointF(300, 200), 120);
      QVERIFY(view->userInteracted());
      // setDiagram clears userInteracted at once, before any event runs. The new fit itself only
      // appears after settle().
      view->setDiagram(name, QByteArrayView(name) == "Contact" ? contactDescribe() : describeOf("Account", {}));
      QVERIFY(!view->userInteracted());
      settle();
      QCOMPARE(view->viewTransform(), fitOf(*view));
    }
  }

  void aViewGivenItsDiagramWhileHiddenFitsWhenShown() {
    StarDiagramView view;
    view.resize(900, 700);
    view.setDiagram("Contact", contactDescribe());
    settle();
    // A hidden view stays at identity even after queued events run, and it fits once it is shown.
    QVERIFY(view.viewTransform().isIdentity());
    view.show();
    settle();
    QCOMPARE(view.viewTransform(), fitOf(view));
  }

  void dragPansPastTheThreshold() {
    auto view = shownView();
    const QTransform before = view->viewTransform();
    // A one-pixel move stays under the pan threshold. It changes nothing and counts as no gesture.
    drag(view.get(), QPointF(400, 300), QPointF(401, 301));  // a click, not a pan
    QCOMPARE(view->viewTransform(), before);
    QVERIFY(!view->userInteracted());
    drag(view.get(), QPointF(400, 300), QPointF(430, 280));
    QVERIFY(view->userInteracted());
    // Past the threshold, the pan covers the whole offset from the press point, composed after the
    // existing transform, so it is in screen pixels.
    QCOMPARE(view->viewTransform(), before * QTransform::fromTranslate(30, -20));
  }

  void userZoomStopsAtItsLimitsWhileAFitMayGoBelow() {
    auto view = shownView();
    // 1.1^60 is far above the limit, about 304, so the scale clamps at exactly 4.0. Going the
    // other way it clamps at 0.2.
    for (int i = 0; i < 60; ++i) wheel(view.get(), QPointF(450, 350), 120);
    QCOMPARE(view->viewTransform().m11(), 4.0);
    for (int i = 0; i < 60; ++i) wheel(view.get(), QPointF(450, 350), -120);
    QCOMPARE(view->viewTransform().m11(), 0.2);
    // A wheel with Ctrl held zooms by the same factor as a plain one.
    wheel(view.get(), QPointF(450, 350), 120, Qt::ControlModifier);
    QCOMPARE(view->viewTransform().m11(), 0.2 * 1.1);

    // At 300x200 the fit scale is below the 0.2 floor. Zooming out from there leaves the scale as
    // it is, while zooming in still multiplies it by 1.1.
    auto small = shownView(QSize(300, 200));
    const qreal fitted = small->viewTransform().m11();
    QVERIFY(fitted < 0.2);
    wheel(small.get(), QPointF(150, 100), -120);
    QCOMPARE(small->viewTransform().m11(), fitted);
    wheel(small.get(), QPointF(150, 100), 120);
    QCOMPARE(small->viewTransform().m11(), fitted * 1.1);
  }

  void zoomKeepsThePointUnderThePointer() {
    auto view = shownView();
    const QPointF pointer(620, 410);
    // The diagram point under the pointer is found through the inverse transform. After the zoom
    // it must map back onto the pointer to within 1e-6.
    const QPointF under = view->viewTransform().inverted().map(pointer);
    wheel(view.get(), pointer, 240);
    QVERIFY(std::hypot(view->viewTransform().map(under).x() - pointer.x(),
                       view->viewTransform().map(under).y() - pointer.y()) < 1e-6);
  }

  void autoFit() {
    StarDiagramView empty;
    empty.resize(400, 300);
    empty.show();
    // With no diagram there is nothing to fit, and the transform stays identity.
    empty.fitToViewNow();
    settle();
    QVERIFY(empty.viewTransform().isIdentity());

    auto view = shownView();
    for (int i = 0; i < 10; ++i) wheel(view.get(), QPointF(450, 350), 120);
    view->fitToViewNow();
    settle();
    QCOMPARE(view->viewTransform(), fitOf(*view));
    QVERIFY(view->viewTransform().m11() <= 1);
    // fitToViewNow refits but leaves userInteracted true, so the later resize keeps that transform
    // instead of refitting.
    QVERIFY(view->userInteracted());
    const QTransform fitted = view->viewTransform();
    view->resize(700, 500);
    settle();
    QCOMPARE(view->viewTransform(), fitted);
  }

  void fieldsButtonsUnderZoomAndPan() {
    auto view = shownView();
    QStringList opened;
    view->setFieldsDialogHook([&](const QString& sobject) { opened.append(sobject); });
    // Zoomed in about the Account button, then panned a little.
    for (int i = 0; i < 8; ++i) wheel(view.get(), buttonOnScreen(*view, "Account"), 120);
    drag(view.get(), QPointF(500, 300), QPointF(460, 330));
    QVERIFY(view->viewTransform().m11() > 1);
    const QPointF account = buttonOnScreen(*view, "Account");
    QVERIFY(QRectF(QPointF(0, 0), QSizeF(view->size())).contains(account));
    click(view.get(), account);
    // Just outside the button: nothing.
    click(view.get(), account + view->viewTransform().map(QPointF(13, 0)) - view->viewTransform().map(QPointF(0, 0)));
    view->fitToViewNow();
    settle();
    click(view.get(), buttonOnScreen(*view, "Contact"));
    // Only the two hits reach the hook, in click order. The click beside the button adds nothing.
    QCOMPARE(opened, (QStringList{"Account", "Contact"}));
    // With the hook set, a Fields click opens no dialog frame.
    QVERIFY(!DialogFrame::topDialog(view.get()));
  }

  void paintedFromItsImageAsPaintedDirectly_data() {
    QTest::addColumn<bool>("zoomedAndPanned");
    QTest::addColumn<int>("tolerance");
    // A tolerance of 0 requires identical pixels.
    QTest::newRow("fitted, all of it in the view") << false << 0;
    // Lines that run out of the view are clipped at the view's edge when
    // painted directly and at the image's edge otherwise, so their
    // antialiasing may differ by a few levels.
    QTest::newRow("zoomed, then panned within the image") << true << 8;
  }

  // The view draws an image painted on the thread pool; it must show what
  // painting the view directly shows.
  void paintedFromItsImageAsPaintedDirectly() {
    QFETCH(bool, zoomedAndPanned);
    QFETCH(int, tolerance);
    // After each change the test waits until diagramOnScreen() is true, so the capture shows the
    // finished image.
    auto view = shownView(QSize(900, 700), "Hub__c", describeWithReferences("Hub__c", 120));
    QVERIFY(test::spinUntil([&] { return view->diagramOnScreen(); }));
    if (zoomedAndPanned) {
      for (int i = 0; i < 12; ++i) wheel(view.get(), QPointF(500, 300), 120);
      QVERIFY(test::spinUntil([&] { return view->diagramOnScreen(); }));
      drag(view.get(), QPointF(400, 300), QPointF(330, 340));
      QVERIFY(test::spinUntil([&] { return view->diagramOnScreen(); }));
    }
    QImage cached(view->size(), QImage::Format_ARGB32_Premultiplied);
    cached.fill(Qt::transparent);
    // Rendering the widget gives what the view paints from its image.
    view->render(&cached, QPoint(), QRegion(), QWidget::DrawChildren);

    QImage direct(view->size(), QImage::Format_ARGB32_Premultiplied);
    direct.fill(Qt::transparent);
    QPainter p(&direct);
    // The direct painting uses the view's own transform and the same two paint calls, so the two
    // images differ only in how they were produced.
    p.setTransform(view->viewTransform());
    paintStarDiagram(p, *view->starLayout());
    paintStarFieldsButtons(p, *view->starLayout());
    p.end();

    // Glyphs cut by the view's edge aside.
    const QRect inner = direct.rect().adjusted(4, 4, -4, -4);
    int worst = 0;
    for (int y = inner.top(); y <= inner.bottom(); ++y) {
      for (int x = inner.left(); x <= inner.right(); ++x) {
        const QRgb a = cached.pixel(x, y);
        const QRgb b = direct.pixel(x, y);
        // worst is the largest single-channel difference, alpha included, over the inner pixels.
        worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                          std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
      }
    }
    QVERIFY2(worst <= tolerance, qPrintable(QStringLiteral("differs by %1").arg(worst)));
  }

  void aLargeDiagramFromThePoolIsTheOneLaidOutHere_data() {
    QTest::addColumn<QSize>("resizedTo");
    QTest::newRow("at the size it was asked at") << QSize(900, 700);
    // Larger than the diagram: another canvas, laid out again once it is back.
    QTest::newRow("resized to another canvas meanwhile") << QSize(3200, 3000);
  }

  // A diagram of 120 references is laid out on the thread pool; once it is
  // applied, the view shows what laying it out on this thread gives.
  void aLargeDiagramFromThePoolIsTheOneLaidOutHere() {
    QFETCH(QSize, resizedTo);
    const SObjectDescribe describe = describeWithReferences("Hub__c", 120);
    StarDiagramView view;
    view.resize(900, 700);
    view.show();
    view.setDiagram("Hub__c", describe);
    // Right after setDiagram there is no layout yet for this describe, because it is still being
    // laid out away from this thread.
    QVERIFY(!view.starLayout());
    // Resizing while the layout is pending gives either the size that was asked for or a new
    // canvas, depending on the data row.
    view.resize(resizedTo);
    QVERIFY(test::spinUntil([&] { return view.diagramOnScreen(); }));

    // The same layout, computed synchronously at the final size with the Qt text measurer, is the
    // reference.
    const StarLayout here = computeStarLayout(buildStarGraph("Hub__c", describe), QSizeF(resizedTo), QtStarTextMeasurer());
    QCOMPARE(view.starLayout()->canvas, here.canvas);
    QCOMPARE(view.starLayout()->contentBounds, here.contentBounds);
    QCOMPARE(view.viewTransform(), *fitTransform(here.contentBounds, QSizeF(resizedTo)));
    QVERIFY(captureStarDiagram(*view.starLayout()) == captureStarDiagram(here));
  }

  void aNewerDescribeSupersedesOneStillBeingLaidOut() {
    // At least two threads are needed, so the second layout can run while the first is blocked on
    // the semaphore.
    if (backgroundPool().maxThreadCount() < 2) backgroundPool().setMaxThreadCount(2);
    QSemaphore firstHeld;
    std::atomic_int started = 0;
    bool released = false;
    // On any exit, including a failed QVERIFY, the guard frees the held layout and waits for the
    // pool, so no pool task outlives the view.
    const auto release = qScopeGuard([&] {
      if (!released) firstHeld.release();
      backgroundPool().waitForDone();
    });
    StarDiagramView view;
    view.resize(900, 700);
    view.show();
    // The first layout is held as it starts; the second one runs freely.
    view.setLayoutGate([&] {
      ++started;
      // The semaphore starts with no permits, so the first layout blocks here until it is
      // released.
      firstHeld.acquire();
    });
    view.setDiagram("First__c", describeWithReferences("First__c", 100));
    // The gate is cleared only once the first layout has entered it, so the second setDiagram
    // cannot be caught by it.
    QVERIFY(test::spinUntil([&] { return started == 1; }));
    view.setLayoutGate({});
    view.setDiagram("Second__c", describeWithReferences("Second__c", 80));
    QVERIFY(test::spinUntil([&] { return view.diagramOnScreen(); }));
    QCOMPARE(view.starLayout()->graph.centerName, QStringLiteral("Second__c"));
    const QTransform shown = view.viewTransform();

    // The first one, finishing last, changes nothing.
    firstHeld.release();
    released = true;
    backgroundPool().waitForDone();
    settle();
    QCOMPARE(view.starLayout()->graph.centerName, QStringLiteral("Second__c"));
    // The first result, finishing last, changes neither the layout nor the transform.
    QCOMPARE(view.viewTransform(), shown);
    QVERIFY(view.diagramOnScreen());
  }

  void pickerListsTheFirstTenTargets() {
    QStringList targets;
    // Zero-padded to two digits, so i = 3 gives "T03" and the names sort in creation order.
    for (int i = 0; i < 12; ++i) targets.append(QStringLiteral("T%1").arg(i, 2, 10, QLatin1Char('0')));
    auto view =
        shownView(QSize(1200, 900), "Event", describeOf("Event", {field("WhatId", QStringLiteral("What"), targets)}));
    QStringList opened;
    // It starts true, so the final check fails if the hook never runs.
    bool pickerOpenAtHook = true;
    view->setFieldsDialogHook([&](const QString& sobject) {
      opened.append(sobject);
      const DialogFrame* top = DialogFrame::topDialog(view.get());
      pickerOpenAtHook = top && !top->isClosed();
    });
    // A polymorphic field's button is keyed "poly:" followed by the field name.
    click(view.get(), buttonOnScreen(*view, "poly:WhatId"));
    DialogFrame* picker = nullptr;
    QVERIFY(test::spinUntil([&] { return (picker = DialogFrame::topDialog(view.get())) != nullptr; }));
    QCOMPARE(picker->objectName(), QStringLiteral("polyPicker"));
    QCOMPARE(picker->findChild<QLabel*>("dialogTitle")->text(), QStringLiteral("What"));
    QStringList names;
    for (QWidget* row : picker->findChildren<QWidget*>("polyPickerRow"))
      names.append(row->findChild<QLabel*>()->text());
    // Of the twelve targets, only the first ten get rows.
    QCOMPARE(names, targets.mid(0, 10));
    QCOMPARE(picker->findChild<QWidget*>("polyPickerList")->size(), QSize(520, 360));
    const auto buttons = picker->findChildren<QToolButton*>("polyPickerFields");
    QCOMPARE(buttons[3]->toolTip(), QStringLiteral("Fields"));
    // The fourth Fields button belongs to T03. The hook must find the picker already closed when
    // it runs.
    buttons[3]->click();
    QVERIFY(test::spinUntil([&] { return !opened.isEmpty(); }));
    QCOMPARE(opened, QStringList{"T03"});
    QVERIFY(!pickerOpenAtHook);
  }
};

TAVREL_TEST_MAIN(StarViewTests)
#include "star_view_tests.moc"
