#pragma once
// Runs a task to completion for a test. QCoro 0.8's waitFor never returns
// when the task throws, so the task is awaited inside a coroutine that keeps
// the outcome, and a local loop spins until it is there.
#include "core/background.h"
#include "core/errors.h"
#include "net/http_client.h"

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSemaphore>
#include <QTimer>
#include <QCoro/QCoroTask>
#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tavrel::test {

namespace detail {
template <class T>
struct Outcome {
  std::optional<T> value;
  std::exception_ptr error;
  bool done = false;
};
template <>
struct Outcome<void> {
  std::exception_ptr error;
  bool done = false;
};

template <class T>
QCoro::Task<> keep(QCoro::Task<T> task, Outcome<T>* out) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await task;
    } else {
      out->value.emplace(co_await task);
    }
  } catch (...) {
    out->error = std::current_exception();
  }
  out->done = true;
}
}  // namespace detail

// Throws what the task threw; fails with std::runtime_error after `timeoutMs`.
template <class T>
T await(QCoro::Task<T>&& task, int timeoutMs = 60000) {
  detail::Outcome<T> outcome;
  auto keeper = detail::keep<T>(std::move(task), &outcome);
  QDeadlineTimer deadline(timeoutMs);
  while (!outcome.done) {
    if (deadline.hasExpired()) throw std::runtime_error("await: the task did not finish in time");
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  }
  if (outcome.error) std::rethrow_exception(outcome.error);
  if constexpr (!std::is_void_v<T>) return std::move(*outcome.value);
}

// The error text of what the task threw, or "<no failure>" when it completed.
template <class T>
QString failureOf(QCoro::Task<T>&& task) {
  try {
    await(std::move(task));
  } catch (...) {
    return currentErrorText();
  }
  return QStringLiteral("<no failure>");
}

// Spins the event loop until `condition` holds or the time is up.
template <class F>
bool spinUntil(F condition, int timeoutMs = 30000) {
  QDeadlineTimer deadline(timeoutMs);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

// Spins the event loop until no animation below `root` runs: a fold or a
// turn has reached its end however slowly the machine ran it.
inline bool settleAnimations(QObject* root, int timeoutMs = 30000) {
  return spinUntil(
      [root] {
        const auto animations = root->findChildren<QAbstractAnimation*>();
        return std::none_of(animations.cbegin(), animations.cend(),
                            [](QAbstractAnimation* a) { return a->state() == QAbstractAnimation::Running; });
      },
      timeoutMs);
}

// Runs what is queued on this thread by now (posted events, queued calls,
// zero timers) and what those queue in turn, `depth` generations deep. It
// waits for no time to pass: for what is queued here, "nothing more
// happened" holds alike on a slow machine and a fast one.
inline void drainQueued(int depth = 8) {
  for (int i = 0; i < depth; ++i) {
    // A zero timer started now fires after every zero timer started before
    // it and after the events posted before it.
    QTimer sentinel;
    sentinel.setSingleShot(true);
    bool reached = false;
    QObject::connect(&sentinel, &QTimer::timeout, [&reached] { reached = true; });
    sentinel.start(0);
    spinUntil([&] { return reached; });
  }
}

// drainQueued, with every job on the program's pool run to its end and what
// its end queued here, until neither has anything left.
inline void drainQueuedAndPool() {
  do {
    backgroundPool().waitForDone();
    drainQueued();
  } while (backgroundPool().activeThreadCount() > 0);
}

// Keeps every thread of the program's pool (or of `pool`) busy until
// release(): a job started meanwhile waits in the pool's queue, so that a
// test can act while it is surely still on its way, however fast the machine.
class PoolHold {
 public:
  explicit PoolHold(QThreadPool& pool = backgroundPool()) : _threads(pool.maxThreadCount()) {
    for (int i = 0; i < _threads; ++i) {
      pool.start([started = _started, held = _held] {
        started->release();
        held->acquire();
      });
    }
    _started->acquire(_threads);
  }
  PoolHold(const PoolHold&) = delete;
  PoolHold& operator=(const PoolHold&) = delete;
  ~PoolHold() { release(); }

  void release() {
    if (_released) return;
    _released = true;
    _held->release(_threads);
  }

 private:
  int _threads;
  bool _released = false;
  std::shared_ptr<QSemaphore> _started = std::make_shared<QSemaphore>();
  std::shared_ptr<QSemaphore> _held = std::make_shared<QSemaphore>();
};

// drainQueued, then until the client has no request going: whatever a step
// could still send has been sent, answered and handed to its caller.
inline bool settleRequests(const HttpClient& client, int timeoutMs = 30000) {
  QDeadlineTimer deadline(timeoutMs);
  for (;;) {
    drainQueued();
    if (client.requestsGoing() == 0) return true;
    if (!spinUntil([&] { return client.requestsGoing() == 0; }, int(std::max<qint64>(deadline.remainingTime(), 0))))
      return false;
  }
}

}  // namespace tavrel::test
