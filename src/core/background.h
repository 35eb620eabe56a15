#pragma once
// Runs a pure function on Qt's thread pool and awaits it from the UI thread.
// QFuture carries only QException across threads, so the outcome travels as
// a value and what the function threw is thrown again here, unchanged.
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace tavrel {

namespace background_detail {
template <class R>
struct Outcome {
  std::optional<R> value;
  std::exception_ptr error;
};
}  // namespace background_detail

// `fn` must not touch UI-thread state: give it copies (implicitly shared
// Qt values are cheap to copy).
template <class F, class R = std::invoke_result_t<F&>>
QCoro::Task<R> runInBackground(F fn) {
  using Outcome = background_detail::Outcome<R>;
  auto work = [fn = std::move(fn)]() mutable {
    Outcome outcome;
    try {
      outcome.value.emplace(fn());
    } catch (...) {
      outcome.error = std::current_exception();
    }
    return outcome;
  };
  QFuture<Outcome> future = QtConcurrent::run(std::move(work));
  Outcome outcome = co_await future;
  if (outcome.error) std::rethrow_exception(outcome.error);
  co_return std::move(*outcome.value);
}

// Runs fn(begin, end) over [0, n) in slices on the thread pool, this thread
// included, and waits for them: for passes over large results that take
// longer than a frame on one core. Small inputs stay on this thread.
template <class F>
void forSlices(size_t n, const F& fn, size_t slice = 8192) {
  if (n <= slice) {
    fn(size_t(0), n);
    return;
  }
  std::vector<std::pair<size_t, size_t>> slices;
  for (size_t begin = 0; begin < n; begin += slice) slices.emplace_back(begin, std::min(n, begin + slice));
  QtConcurrent::blockingMap(slices, [&fn](const std::pair<size_t, size_t>& s) { fn(s.first, s.second); });
}

}  // namespace tavrel
