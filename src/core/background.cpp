#include "core/background.h"

#include <QCoreApplication>
#include <QThread>

#if defined(Q_OS_LINUX)
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace tavrel {

namespace {

// At the application's end: what has not started is dropped, what runs is
// waited for, so no job outlives the application it works for.
void stopBackgroundPool() {
  backgroundPool().clear();
  backgroundPool().waitForDone();
}

// One pass of forSlices: its slices go to whoever asks next.
struct SlicedPass {
  size_t n = 0;
  size_t slice = 0;
  size_t count = 0;
  // Read only for slices taken, all of which end before the caller returns.
  const std::function<void(size_t, size_t)>* fn = nullptr;
  std::atomic<size_t> next{0};
  std::mutex mutex;
  std::condition_variable allDone;
  size_t done = 0;           // under mutex
  std::exception_ptr error;  // under mutex, the first failure

  void takeSlices() {
    for (size_t k = next.fetch_add(1, std::memory_order_relaxed); k < count;
         k = next.fetch_add(1, std::memory_order_relaxed)) {
      std::exception_ptr failure;
      try {
        (*fn)(k * slice, std::min(n, (k + 1) * slice));
      } catch (...) {
        failure = std::current_exception();
      }
      const std::lock_guard lock(mutex);
      if (failure && !error) error = failure;
      if (++done == count) allDone.notify_all();
    }
  }
};

}  // namespace

QThreadPool& backgroundPool() {
  static QThreadPool pool;
  static const bool made = [] {
    pool.setObjectName(QStringLiteral("tavrel background"));
    pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    pool.setThreadPriority(QThread::LowPriority);
    qAddPostRoutine(stopBackgroundPool);
    return true;
  }();
  (void)made;
  return pool;
}

void runBelowUiThread() {
#if defined(Q_OS_LINUX)
  thread_local bool below = false;
  if (below) return;
  below = true;
  // A thread's nice value on Linux is its own: PRIO_PROCESS of a thread id
  // (0: the calling thread) reads and sets that thread alone.
  const int target = std::min(19, ::getpriority(PRIO_PROCESS, ::getpid()) + kPoolNiceSteps);
  if (::getpriority(PRIO_PROCESS, 0) < target) ::setpriority(PRIO_PROCESS, 0, target);
#endif
}

namespace background_detail {

void runSlices(size_t n, size_t slice, const std::function<void(size_t, size_t)>& fn) {
  auto pass = std::make_shared<SlicedPass>();
  pass->n = n;
  pass->slice = slice;
  pass->count = (n + slice - 1) / slice;
  pass->fn = &fn;
  // Only threads free now help: one queued behind other jobs would come
  // when the pass is long done, and finds nothing left to take.
  QThreadPool& pool = backgroundPool();
  const size_t helpers = std::min(pass->count - 1, size_t(std::max(0, pool.maxThreadCount())));
  for (size_t i = 0; i < helpers; ++i)
    if (!pool.tryStart([pass] {
          runBelowUiThread();
          pass->takeSlices();
        }))
      break;
  pass->takeSlices();
  std::unique_lock lock(pass->mutex);
  pass->allDone.wait(lock, [&] { return pass->done == pass->count; });
  if (pass->error) std::rethrow_exception(pass->error);
}

}  // namespace background_detail

}  // namespace tavrel
