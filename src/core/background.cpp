#include "core/background.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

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
    qAddPostRoutine(stopBackgroundPool);
    return true;
  }();
  (void)made;
  return pool;
}

namespace background_detail {

void yieldToUiThread() {
  // A pool thread at the UI thread's priority takes a core in turns with it:
  // on two busy cores the window then waits for a CPU for hundreds of ms. A
  // higher nice value gives the UI thread the larger share and the first
  // turn when it wakes, and still runs the job whenever a core is free,
  // where an idle scheduling class would stall a job the user waits on
  // behind any other program's work. Raising the value back needs a
  // privilege, so each thread lowers itself once, for good. The level is
  // taken from the main thread, as a thread started from a lowered one
  // begins lowered already.
  thread_local bool lowered = false;
  if (lowered) return;
  lowered = true;
#ifdef Q_OS_LINUX
  constexpr int kBelowUiThread = 10;
  errno = 0;
  const int main = ::getpriority(PRIO_PROCESS, id_t(::getpid()));  // the thread whose id is the process's
  if (errno != 0) return;
  const auto self = id_t(::gettid());
  const int wanted = std::min(19, main + kBelowUiThread);
  if (::getpriority(PRIO_PROCESS, self) < wanted) ::setpriority(PRIO_PROCESS, self, wanted);
#endif
}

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
          yieldToUiThread();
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
