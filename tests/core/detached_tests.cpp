/*
 * Tests startDetached, which runs a QCoro task with no awaiter and passes its failure text to a
 * handler. The private coroutines wait on the go signal, or move to a worker thread, before they
 * throw or finish. This lets each test check where the task is suspended, which thread ends it,
 * and that the handler runs on the main thread. The tests spin the event loop until the handler is
 * reached, then drain queued events so a second delivery would also be seen.
 */
#include "core/detached.h"
#include "core/errors.h"
#include "support/await.h"
#include "support/test_main.h"

#include <QTest>
#include <QThread>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroThread>

#include <stdexcept>

using namespace tavrel;

namespace {

// One member per kind of exception: the two project error types, a standard exception, and a value
// that is not a std::exception at all.
enum class Thrown { state, platform, runtime, notStd };

void throwAs(Thrown what) {
  switch (what) {
    case Thrown::state: throw StateError("gone");
    case Thrown::platform: throw PlatformError(QStringLiteral("disk full"));
    case Thrown::runtime: throw std::runtime_error("boom");
    case Thrown::notStd: throw 42;
  }
}

// A started thread, ended however the test function returns.
struct WorkerThread {
  QThread thread;
  WorkerThread() { thread.start(); }
  // Quitting and waiting before the QThread member is destroyed stops a running thread from being
  // destroyed.
  ~WorkerThread() {
    thread.quit();
    thread.wait();
  }
};

}  // namespace

class DetachedTests : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  void go();

 private:
  // Throws once go() is emitted, or at once.
  QCoro::Task<> failing(Thrown what, bool waitsFirst) {
    // Waiting on go suspends the task, so the test can check the handler has not run before the
    // signal is emitted.
    if (waitsFirst) co_await qCoro(this, &DetachedTests::go);
    throwAs(what);
  }

  QCoro::Task<> succeeding(bool* ended) {
    co_await qCoro(this, &DetachedTests::go);
    *ended = true;
  }

  // Moves to `worker`, notes that it got there, and throws.
  static QCoro::Task<> failingOn(QThread* worker, QThread** endedOn) {
    // The code after this line resumes on the worker thread, so the failure is raised there, not
    // on the test's thread.
    co_await QCoro::moveToThread(worker);
    *endedOn = QThread::currentThread();
    throw StateError("gone");
  }

 private Q_SLOTS:
  void failureReachesTheHandler_data() {
    QTest::addColumn<int>("thrown");
    QTest::addColumn<bool>("waitsFirst");
    QTest::addColumn<QString>("expected");
    QTest::newRow("state error after a wait") << int(Thrown::state) << true << "Bad state: gone";
    QTest::newRow("platform error after a wait") << int(Thrown::platform) << true << "disk full";
    // A thrown value that is not a std::exception is rendered as the fixed text "Unknown error".
    QTest::newRow("not a std::exception after a wait") << int(Thrown::notStd) << true << "Unknown error";
    QTest::newRow("runtime error before any wait") << int(Thrown::runtime) << false << "boom";
  }
  void failureReachesTheHandler() {
    QFETCH(int, thrown);
    QFETCH(bool, waitsFirst);
    QFETCH(QString, expected);
    QStringList handled;
    startDetached(failing(Thrown(thrown), waitsFirst), [&handled](const QString& text) { handled << text; });
    // The task outlives the Task handed over, and waits where it stood.
    if (waitsFirst) {
      QVERIFY(handled.isEmpty());
      Q_EMIT go();
    }
    QVERIFY(test::spinUntil([&] { return !handled.isEmpty(); }));
    // Draining queued events after the first delivery means a duplicate call would make the list
    // longer than one entry and fail the comparison.
    test::drainQueued();
    QCOMPARE(handled, QStringList{expected});
  }

  void successReachesNoHandler() {
    bool ended = false;
    int failures = 0;
    startDetached(succeeding(&ended), [&failures](const QString&) { ++failures; });
    Q_EMIT go();
    QVERIFY(test::spinUntil([&] { return ended; }));
    test::drainQueued();
    QCOMPARE(failures, 0);
  }

  void handlerRunsOnTheMainThreadWhereverTheTaskEnded() {
    WorkerThread worker;
    QThread* endedOn = nullptr;
    QThread* handledOn = nullptr;
    QString handled;
    startDetached(failingOn(&worker.thread, &endedOn), [&](const QString& text) {
      handledOn = QThread::currentThread();
      handled = text;
    });
    QVERIFY(test::spinUntil([&] { return handledOn != nullptr; }));
    QCOMPARE(endedOn, &worker.thread);
    // The task ended on the worker, yet the handler ran on the thread running this test.
    QCOMPARE(handledOn, QThread::currentThread());
    QCOMPARE(handled, QStringLiteral("Bad state: gone"));
  }

  // Delivered from the event loop when the task ended on another thread: an
  // exception escaping there would fail this test function.
  void throwingHandlerIsLoggedAndGoesNoFurther_data() {
    QTest::addColumn<bool>("endsOnWorker");
    QTest::newRow("task ends on the main thread") << false;
    QTest::newRow("task ends on another thread") << true;
  }
  void throwingHandlerIsLoggedAndGoesNoFurther() {
    QFETCH(bool, endsOnWorker);
    WorkerThread worker;
    QThread* endedOn = nullptr;
    bool reached = false;
    auto throwing = [&reached](const QString&) {
      reached = true;
      throw PlatformError(QStringLiteral("handler broke"));
    };
    // The warning joins the handler's own failure and the original failure text in this exact
    // form; an unmatched expected message fails the test.
    QTest::ignoreMessage(QtWarningMsg, "Handling a failure failed: handler broke while handling: Bad state: gone");
    startDetached(endsOnWorker ? failingOn(&worker.thread, &endedOn) : failing(Thrown::state, false), throwing);
    QVERIFY(test::spinUntil([&] { return reached; }));
    test::drainQueued();
  }

  void logFailureWarnsWithItsPrefix() {
    QTest::ignoreMessage(QtWarningMsg, "Run failed: Bad state: gone");
    // The prefix is followed by a space and the rendered failure text.
    startDetached(failing(Thrown::state, false), logFailure("Run failed:"));
  }
};

TAVREL_TEST_GUILESS_MAIN(DetachedTests)
#include "detached_tests.moc"
