#pragma once
// Pool work is tested with the pool as small as a small machine makes it:
// one thread, and two.
#include "core/background.h"

#include <QTest>
#include <QThread>

namespace tavrel::test {

// The rows of a data-driven test: its "threads" column at 1 and at 2.
inline void poolThreadCountRows() {
  QTest::addColumn<int>("threads");
  QTest::newRow("1 thread") << 1;
  QTest::newRow("2 threads") << 2;
}

// The pool at `threads` threads while it lives; a thread per core after.
class PoolThreads {
 public:
  explicit PoolThreads(int threads) { backgroundPool().setMaxThreadCount(threads); }
  PoolThreads(const PoolThreads&) = delete;
  PoolThreads& operator=(const PoolThreads&) = delete;
  ~PoolThreads() { backgroundPool().setMaxThreadCount(QThread::idealThreadCount()); }
};

inline bool poolIdle() { return backgroundPool().activeThreadCount() == 0; }

}  // namespace tavrel::test
