#include "core/detached.h"

#include "core/errors.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDebug>
#include <QThread>

#include <optional>
#include <utility>

namespace tavrel {

namespace {

void deliverDetachedFailure(const FailureHandler& onFailure, const QString& text) noexcept {
  try {
    onFailure(text);
  } catch (...) {
    qWarning().noquote() << "Handling a failure failed:" << currentErrorText() << "while handling:" << text;
  }
}

// A coroutine of its own that awaits the task: QCoro keeps a running frame
// whose Task has gone, so this one, and the task it holds, live until the
// task ends.
QCoro::Task<> awaitDetached(QCoro::Task<> task, FailureHandler onFailure) {
  std::optional<QString> failure;
  try {
    co_await std::move(task);
  } catch (...) {
    failure = currentErrorText();
  }
  if (!failure) co_return;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) {
    deliverDetachedFailure(onFailure, *failure);
    co_return;
  }
  // Handlers touch widgets and UI state.
  auto deliver = [onFailure = std::move(onFailure), text = *failure] { deliverDetachedFailure(onFailure, text); };
  QMetaObject::invokeMethod(app, std::move(deliver), Qt::QueuedConnection);
}

}  // namespace

void startDetached(QCoro::Task<> task, FailureHandler onFailure) {
  // Dropping the Task leaves its coroutine running; it frees itself at its end.
  awaitDetached(std::move(task), std::move(onFailure));
}

FailureHandler logFailure(const char* prefix) {
  return [prefix = QByteArray(prefix)](const QString& text) { qWarning().noquote() << prefix.constData() << text; };
}

}  // namespace tavrel
