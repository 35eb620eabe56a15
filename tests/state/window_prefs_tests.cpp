#include "core/errors.h"
#include "platform/preferences_store.h"
#include "support/counting_preferences.h"
#include "state/window_prefs.h"
#include "support/await.h"
#include "support/fake_window_manager.h"
#include "support/test_main.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QTemporaryDir>
#include <QtTest>

using namespace tavrel;

namespace {

using CountingStore = tavrel::test::CountingPreferences;

}  // namespace

class WindowPrefsTests : public QObject {
  Q_OBJECT

  QTemporaryDir _dir;
  std::unique_ptr<CountingStore> _prefs;

  void store(const QStringList& keys, const QList<double>& values) {
    for (int i = 0; i < keys.size(); ++i) _prefs->setDouble(keys[i], values[i]);
  }

  QStringList start(test::FakeWindowManager& wm) {
    auto state = test::await(WindowPrefs::load(_prefs.get()));
    test::await(WindowPrefs::applyInitialState(&wm, state));
    return wm.calls;
  }

 private Q_SLOTS:
  void init() {
    QFile::remove(_dir.filePath(QStringLiteral("p.json")));
    _prefs = std::make_unique<CountingStore>(_dir.filePath(QStringLiteral("p.json")));
  }

  void startPlacement_data() {
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<bool>("maximized");
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<bool>("centred");
    QTest::addColumn<QStringList>("calls");
    const QStringList ready{"waitUntilReadyToShow", "show", "focus"};
    const QStringList withBounds{"waitUntilReadyToShow", "setBounds", "show", "focus"};
    const QStringList maximise{"waitUntilReadyToShow", "show", "focus", "maximize"};
    QTest::newRow("first start") << QStringList{} << QList<double>{} << false << QSizeF(1280, 720) << true << ready;
    QTest::newRow("size only") << QStringList{"window.width", "window.height"} << QList<double>{900, 500} << false
                               << QSizeF(900, 500) << true << ready;
    QTest::newRow("left without top")
        << QStringList{"window.width", "window.height", "window.left"} << QList<double>{900, 500, 40} << false
        << QSizeF(900, 500) << true << ready;
    QTest::newRow("full placement")
        << QStringList{"window.width", "window.height", "window.left", "window.top"}
        << QList<double>{900, 500, 40, 30} << false << QSizeF(900, 500) << false << withBounds;
    QTest::newRow("maximised with position")
        << QStringList{"window.width", "window.height", "window.left", "window.top"}
        << QList<double>{900, 500, 40, 30} << true << QSizeF(900, 500) << false << maximise;
    QTest::newRow("position on no screen")
        << QStringList{"window.width", "window.height", "window.left", "window.top"}
        << QList<double>{900, 500, 5000, 3000} << false << QSizeF(900, 500) << true << ready;
    QTest::newRow("width without height") << QStringList{"window.width"} << QList<double>{900} << false
                                          << QSizeF(1280, 720) << true << ready;
  }
  void startPlacement() {
    QFETCH(QStringList, keys);
    QFETCH(QList<double>, values);
    QFETCH(bool, maximized);
    QFETCH(QSizeF, size);
    QFETCH(bool, centred);
    QFETCH(QStringList, calls);
    store(keys, values);
    if (maximized) _prefs->setBool(QStringLiteral("window.maximized"), true);
    test::FakeWindowManager wm;
    QCOMPARE(start(wm), calls);
    QVERIFY(wm.options.size);
    QCOMPARE(QSizeF(wm.options.size->width, wm.options.size->height), size);
    QCOMPARE(wm.options.center, centred);
    QVERIFY(!wm.options.skipTaskbar);
    if (calls.contains("setBounds")) QCOMPARE(wm.current, (Bounds{40, 30, 900, 500}));
  }

  // Every event restarts the delay, and a burst makes one save. Told by the
  // order in which timers fire, not by how long waits take: a save counted
  // from the first event would come before a reference timer started just
  // after that event; one counted from the last comes after it.
  void burstOfResizesMakesOneSaveAfterTheLast() {
    test::FakeWindowManager wm;
    WindowPrefsListener listener(wm, *_prefs);
    wm.current = Bounds{11, 12, 1000, 700};
    for (int i = 0; i < 10; ++i) listener.onWindowResize();
    QTimer fromFirst;
    fromFirst.setSingleShot(true);
    fromFirst.setTimerType(Qt::PreciseTimer);
    fromFirst.start(WindowPrefsListener::kPersistDelayMs);
    QElapsedTimer sinceLast;
    QTimer halfway;
    halfway.setSingleShot(true);
    halfway.setTimerType(Qt::PreciseTimer);
    connect(&halfway, &QTimer::timeout, &listener, [&] {
      // The clock starts first, so it spans at least the whole delay.
      sinceLast.start();
      listener.onWindowResize();
    });
    halfway.start(WindowPrefsListener::kPersistDelayMs / 2);
    int writesWhenFirstDelayEnded = -1;
    // The window is maximised then, before the save that is due later: set
    // here, not once the loop is back in the test, which on a busy machine
    // can be after that save too.
    connect(&fromFirst, &QTimer::timeout, &listener, [&] {
      writesWhenFirstDelayEnded = _prefs->writes;
      wm.maximized = true;
    });
    QVERIFY(test::spinUntil([&] { return writesWhenFirstDelayEnded >= 0; }, 30000));
    QCOMPARE(writesWhenFirstDelayEnded, 0);
    QVERIFY(test::spinUntil([&] { return _prefs->writes > 0; }, 30000));
    // A precise timer never fires early.
    QVERIFY(sinceLast.elapsed() >= WindowPrefsListener::kPersistDelayMs);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QVERIFY(!listener.isPending());
    QCOMPARE(_prefs->writes, 5);  // one save: five keys
    QCOMPARE(_prefs->getDouble("window.left"), 11.0);
    QCOMPARE(_prefs->getDouble("window.top"), 12.0);
    QCOMPARE(_prefs->getDouble("window.width"), 1000.0);
    QCOMPARE(_prefs->getDouble("window.height"), 700.0);
    QCOMPARE(_prefs->getBool("window.maximized"), true);
    // What was saved is what the next start reads.
    auto state = test::await(WindowPrefs::load(_prefs.get()));
    QVERIFY(state && state->hasPosition && state->isMaximized);
    QCOMPARE(state->rect, (Bounds{11, 12, 1000, 700}));
  }

  void closeCancelsThePendingSave() {
    test::FakeWindowManager wm;
    WindowPrefsListener listener(wm, *_prefs);
    listener.onWindowMove();
    // Started after the save's timer with the same delay, it fires after the
    // save would have, however slowly the machine runs.
    QTimer after;
    after.setSingleShot(true);
    after.setTimerType(Qt::PreciseTimer);
    bool passed = false;
    connect(&after, &QTimer::timeout, &listener, [&] { passed = true; });
    after.start(WindowPrefsListener::kPersistDelayMs);
    QVERIFY(listener.isPending());
    listener.onWindowClose();
    QVERIFY(test::spinUntil([&] { return passed; }));
    test::drainQueued();
    QCOMPARE(_prefs->writes, 0);
    QVERIFY(!listener.isPending());
  }

  void failedSaveIsDroppedAndTheNextEventSavesAgain() {
    test::FakeWindowManager wm;
    WindowPrefsListener listener(wm, *_prefs);
    _prefs->fail = true;
    listener.onWindowMaximize();
    QVERIFY(test::spinUntil([&] { return !listener.isPending(); }, 30000));
    QVERIFY(!_prefs->contains("window.left"));
    _prefs->fail = false;
    listener.onWindowUnmaximize();
    QVERIFY(test::spinUntil([&] { return _prefs->writes == 5; }));
  }
};

TAVREL_TEST_MAIN(WindowPrefsTests)
#include "window_prefs_tests.moc"
