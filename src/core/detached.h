#pragma once
// Starting a coroutine without awaiting it: a button's flow, a load begun
// by a constructor, a dialog opened from a callback. Every such start goes
// through startDetached, so that what the work throws ends where its caller
// says instead of being dropped with the task.
#include <QString>
#include <QCoro/QCoroTask>

#include <functional>

namespace tavrel {

// Takes the text errorText gives for what a detached task threw.
using FailureHandler = std::function<void(const QString& errorText)>;

// Lets `task` run on without waiting for it (a coroutine has already run up
// to its first wait when it is handed over) and keeps it until it ends.
// What it throws goes to `onFailure`, on the application's main thread even
// when the task ended on another one. Nothing reaches the event loop: what
// a handler throws is logged.
void startDetached(QCoro::Task<> task, FailureHandler onFailure);

// A handler that logs a warning: `prefix`, a space, then the error text.
FailureHandler logFailure(const char* prefix);

}  // namespace tavrel
