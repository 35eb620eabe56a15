#pragma once
// The program's own thread pool, and the one way work reaches it.
//
// Work that can take longer than a frame runs on backgroundPool(), never on
// Qt's global pool: Qt paints and converts images there, so a global pool
// full of our jobs stalls the window's paints. runInBackground hands a job
// to the pool and is awaited; forSlices spreads a pass over many rows. No
// code waits for work that sits queued on the pool: a job waiting for jobs
// queued behind it, on every thread at once, waits for ever.
#include "core/detached.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroTask>

#include <coroutine>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace tavrel {

// Made on first use, a thread per core, below the UI thread's priority (see
// runBelowUiThread). Tests may set its maximum thread count; jobs still
// queued when the application ends are dropped.
QThreadPool& backgroundPool();

// Puts the calling pool thread below the UI thread, once per thread: on a
// busy machine the window's events come before the program's own work.
// Qt's thread priorities do nothing under Linux's normal scheduler, so there
// the thread's nice value is raised to kPoolNiceSteps above the UI
// (main) thread's; elsewhere the pool's Qt priority does it. Every job on the
// pool calls it first; never call it on the UI thread.
inline constexpr int kPoolNiceSteps = 5;
void runBelowUiThread();

namespace background_detail {
template <class R>
struct Outcome {
  std::optional<R> value;
  std::exception_ptr error;
};
template <>
struct Outcome<void> {
  std::exception_ptr error;
};
void runSlices(size_t n, size_t slice, const std::function<void(size_t, size_t)>& fn);

// Resumes the awaiting coroutine from this thread's event loop once the job
// has ended, also when it has ended already: a job's result never arrives
// inside the call that started it, before that call has set up its state.
struct LaterWhenDone {
  QFuture<void> done;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> awaiting) {
    auto* watcher = new QFutureWatcher<void>();
    QObject::connect(watcher, &QFutureWatcherBase::finished, [watcher, awaiting] {
      watcher->deleteLater();
      awaiting.resume();
    });
    watcher->setFuture(done);
  }
  void await_resume() const noexcept {}
};
}  // namespace background_detail

// Runs `fn` on the program's pool and awaits it: gives what it returned, or
// throws again what it threw, unchanged. The outcome is handed over, never
// copied (a QFuture copies its result out and carries only QException
// across threads). `fn` must not touch UI-thread state: give it copies
// (implicitly shared Qt values are cheap to copy). The result comes from
// the event loop, never inside this call. A task nobody awaits still runs
// to its end.
template <class F, class R = std::invoke_result_t<F&>>
QCoro::Task<R> runInBackground(F fn) {
  using Outcome = background_detail::Outcome<R>;
  auto outcome = std::make_shared<Outcome>();
  auto work = [fn = std::move(fn), outcome]() mutable {
    runBelowUiThread();
    try {
      if constexpr (std::is_void_v<R>)
        fn();
      else
        outcome->value.emplace(fn());
    } catch (...) {
      outcome->error = std::current_exception();
    }
  };
  background_detail::LaterWhenDone later{QtConcurrent::run(&backgroundPool(), std::move(work))};
  co_await later;
  if (outcome->error) std::rethrow_exception(outcome->error);
  if constexpr (!std::is_void_v<R>) co_return std::move(*outcome->value);
}

namespace background_detail {
template <class R>
QCoro::Task<> awaitFor(QPointer<QObject> owner, std::function<R()> work, std::function<void(R)> done,
                       std::function<void(std::exception_ptr)> failed) {
  std::optional<R> result;
  try {
    result.emplace(co_await runInBackground(std::move(work)));
  } catch (...) {
    if (owner && failed) failed(std::current_exception());
    co_return;
  }
  if (owner) done(std::move(*result));
}
}  // namespace background_detail

// For an object's step that needs pool work: runs `work` on the pool, then
// gives what it returned to `done` on this thread while `owner` is alive.
// Started, not awaited, so a throw from `work` goes to `failed` (while
// `owner` is alive) instead of reaching a caller; without `failed`, `work`
// turns its own failures into its result. What `done` or `failed` throws
// is logged.
template <class R>
void runInBackgroundFor(QPointer<QObject> owner, std::function<R()> work, std::function<void(R)> done,
                        std::function<void(std::exception_ptr)> failed = {}) {
  startDetached(background_detail::awaitFor<R>(std::move(owner), std::move(work), std::move(done), std::move(failed)),
                logFailure("Background step failed:"));
}

// Runs fn(begin, end) over [0, n) in slices: for passes over large results
// that take longer than a frame on one core. The calling thread takes the
// slices one after another, and pool threads free at that moment take some
// too; it returns once all are done. It never waits for a slice that has
// not started, so it is safe on a pool thread, and the UI thread waits at
// most for the slices other threads are running. Small inputs stay on this
// thread. What `fn` throws is thrown here once every slice has ended.
template <class F>
void forSlices(size_t n, const F& fn, size_t slice = 8192) {
  if (n <= slice) {
    fn(size_t(0), n);
    return;
  }
  background_detail::runSlices(n, slice, [&fn](size_t begin, size_t end) { fn(begin, end); });
}

}  // namespace tavrel
