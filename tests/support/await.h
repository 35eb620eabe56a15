#pragma once
// Runs a task to completion for a test. QCoro 0.8's waitFor never returns
// when the task throws, so the task is awaited inside a coroutine that keeps
// the outcome, and a local loop spins until it is there.
#include "core/errors.h"

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QCoro/QCoroTask>
#include <algorithm>
#include <exception>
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

}  // namespace tavrel::test
