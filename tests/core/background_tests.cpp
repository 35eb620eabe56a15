#include "core/background.h"
#include "core/errors.h"
#include "support/await.h"
#include "support/pool_threads.h"
#include "support/test_main.h"

#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>
#include <numeric>
#include <vector>

#if defined(Q_OS_LINUX)
#include <sys/resource.h>
#endif

using namespace tavrel;

class BackgroundTests : public QObject {
  Q_OBJECT

 private slots:
  // Every pool thread runs a sliced pass at once, and one more such job
  // waits in the queue: each pass still ends whole, since no thread waits
  // for a slice nobody has started.
  void slicedPassesOnEveryThreadAtOnceEnd_data() { test::poolThreadCountRows(); }
  void slicedPassesOnEveryThreadAtOnceEnd() {
    QFETCH(int, threads);
    const test::PoolThreads pool(threads);
    constexpr size_t kRows = 100'000;
    const int jobs = threads + 1;
    auto sums = std::make_shared<std::vector<std::atomic<quint64>>>(jobs);
    auto ended = std::make_shared<QSemaphore>();
    auto go = std::make_shared<QSemaphore>();
    for (int job = 0; job < jobs; ++job) {
      backgroundPool().start([sums, ended, go, job] {
        // Every thread holds a job before any pass begins.
        go->acquire();
        forSlices(
            kRows,
            [&](size_t begin, size_t end) {
              quint64 sum = 0;
              for (size_t i = begin; i < end; ++i) sum += i;
              (*sums)[job] += sum;
            },
            1000);
        ended->release();
      });
    }
    go->release(jobs);
    QVERIFY(ended->tryAcquire(jobs, 120'000));
    for (int job = 0; job < jobs; ++job) QCOMPARE(quint64((*sums)[job]), quint64(kRows) * (kRows - 1) / 2);
  }

  // What a slice throws reaches the pass's caller once every slice ended;
  // what a job throws reaches the one who awaits it, unchanged.
  void failuresReachTheCaller() {
    std::atomic<int> ran = 0;
    bool caught = false;
    try {
      forSlices(
          50'000,
          [&](size_t begin, size_t) {
            ++ran;
            if (begin == 20'000) throw StateError("slice failed");
          },
          1000);
    } catch (const StateError& error) {
      caught = error.message() == QStringLiteral("slice failed");
    }
    QVERIFY(caught);
    QCOMPARE(int(ran), 50);
    QCOMPARE(test::failureOf(runInBackground([]() -> int { throw PlatformError(QStringLiteral("disk full")); })),
             QStringLiteral("disk full"));
    QCOMPARE(test::await(runInBackground([] { return 42; })), 42);
  }

  // The pool's work comes after the UI thread's: a job, and a pool thread
  // helping with a pass's slices, run kPoolNiceSteps nice steps below this
  // (the main) thread, which keeps its own.
  void poolThreadsRunBelowTheUiThread() {
#if defined(Q_OS_LINUX)
    const test::PoolThreads pool(2);
    const auto niceHere = [] { return ::getpriority(PRIO_PROCESS, 0); };
    const int ui = niceHere();
    const int below = std::min(19, ui + kPoolNiceSteps);
    QCOMPARE(test::await(runInBackground(niceHere)), below);
    // This thread holds the first slice until a helper has taken another.
    std::atomic<int> helperNice = ui;
    QSemaphore helped;
    const Qt::HANDLE caller = QThread::currentThreadId();
    forSlices(
        2,
        [&](size_t begin, size_t) {
          if (QThread::currentThreadId() != caller) {
            helperNice = niceHere();
            helped.release();
          } else if (begin == 0) {
            QVERIFY(helped.tryAcquire(1, 30'000));
          }
        },
        1);
    QCOMPARE(int(helperNice), below);
    QCOMPARE(niceHere(), ui);
#else
    QSKIP("the nice value of a thread is Linux's");
#endif
  }
};

TAVREL_TEST_GUILESS_MAIN(BackgroundTests)
#include "background_tests.moc"
