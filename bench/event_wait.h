#pragma once
// Waiting on the event loop without polling it. processEvents with a time
// bound drops WaitForMoreEvents, so a loop of those spins the main thread and
// takes a core from the program it measures; these sleep until an event comes.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

// Runs the event loop until `done()` holds. The wake-up timer sees a state
// that another thread sets without posting an event within `checkMs`.
template <class Done>
void waitUntil(Done done, int checkMs = 20) {
  QTimer wake;
  wake.start(checkMs);
  while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Runs the event loop for `ms` milliseconds.
inline void runEventsFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}
