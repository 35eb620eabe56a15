/*
 * Reads and writes the main window's placement under five preference keys. load turns the stored
 * width, height, position and maximised flag into a WindowState. applyInitialState turns that
 * state, or the defaults, into start options and a ready step that places, shows, focuses and
 * maximises the window. WindowPrefsListener writes the current bounds and maximised flag once a
 * single-shot timer, restarted by each window event, finally runs out.
 */
#include "state/window_prefs.h"

#include "core/detached.h"
#include "core/errors.h"
#include "platform/preferences_store.h"

#include <QtDebug>

namespace tavrel {

namespace {

const QString kLeft = QStringLiteral("window.left");
const QString kTop = QStringLiteral("window.top");
const QString kWidth = QStringLiteral("window.width");
const QString kHeight = QStringLiteral("window.height");
const QString kMaximized = QStringLiteral("window.maximized");

// True when the rect overlaps some screen by a positive area; touching an edge does not count.
// Example: a rect at left 1920 with width 800 against a screen at left 0 with width 1920 gives
// left 1920 and right 1920, so there is no overlap.
bool intersectsAnyScreen(const Bounds& rect, const std::vector<Bounds>& screens) {
  for (const Bounds& s : screens) {
    const double left = std::max(rect.left, s.left);
    const double right = std::min(rect.left + rect.width, s.left + s.width);
    const double top = std::max(rect.top, s.top);
    const double bottom = std::min(rect.top + rect.height, s.top + s.height);
    if (right > left && bottom > top) return true;
  }
  return false;
}

}  // namespace

QCoro::Task<std::optional<WindowState>> WindowPrefs::load(PreferencesStore* preferences) {
  const auto width = preferences->getDouble(kWidth);
  const auto height = preferences->getDouble(kHeight);
  // A position without a size is not restored at all; applyInitialState then uses the default size
  // and centres the window.
  if (!width || !height) co_return std::nullopt;
  const auto left = preferences->getDouble(kLeft);
  const auto top = preferences->getDouble(kTop);
  WindowState state;
  state.rect = Bounds{left.value_or(0), top.value_or(0), *width, *height};
  state.isMaximized = preferences->getBool(kMaximized).value_or(false);
  // Left and top fall back to 0 in rect, so only this flag tells a stored 0 from nothing stored;
  // both must be present.
  state.hasPosition = left.has_value() && top.has_value();
  co_return state;
}

QCoro::Task<> WindowPrefs::applyInitialState(WindowManager* windowManager, std::optional<WindowState> state) {
  // A monitor that was unplugged must not leave the window out of reach.
  bool hasPosition = state && state->hasPosition;
  if (hasPosition) {
    const auto screens = windowManager->screenAreas();
    // An empty screen list cannot show that the window is lost, so the saved position is kept in
    // that case.
    if (!screens.empty() && !intersectsAnyScreen(state->rect, screens)) hasPosition = false;
  }
  WindowOptions options;
  options.size = state ? WindowSize{state->rect.width, state->rect.height}
                       : WindowSize{double(kDefaultWidth), double(kDefaultHeight)};
  options.center = !hasPosition;
  options.skipTaskbar = false;
  options.titleBarStyle = TitleBarStyle::normal;
  // Bounds are set only for a usable position on a window that is not maximised, while maximising
  // still happens even when the position was dropped.
  const bool setBounds = hasPosition && !state->isMaximized;
  const bool maximize = state && state->isMaximized;
  const Bounds rect = state ? state->rect : Bounds{};
  // The ready step captures plain values and the pointer rather than state, since it may run after
  // this coroutine has returned.
  WindowManager* wm = windowManager;
  windowManager->waitUntilReadyToShow(options, [wm, setBounds, maximize, rect] {
    if (setBounds) wm->setBounds(rect);
    wm->show();
    wm->focus();
    if (maximize) wm->maximize();
  });
  co_return;
}

WindowPrefsListener::WindowPrefsListener(WindowManager& windowManager, PreferencesStore& preferences, QObject* parent)
    : QObject(parent), _windowManager(windowManager), _preferences(preferences) {}

WindowPrefsListener::~WindowPrefsListener() = default;

void WindowPrefsListener::_schedulePersist() {
  if (_persistTimer) {
    // The old timer is stopped before its deletion is queued so it cannot fire in between; the
    // restart makes the save wait until the delay after the last event.
    _persistTimer->stop();
    _persistTimer->deleteLater();
  }
  auto* timer = new QTimer(this);
  timer->setSingleShot(true);
  // A coarse timer may fire up to 5% early; the save must never come before the delay.
  timer->setTimerType(Qt::PreciseTimer);
  timer->setInterval(kPersistDelayMs);
  connect(timer, &QTimer::timeout, this,
          [this] { startDetached(_persist(), logFailure("Could not save the window placement:")); });
  _persistTimer = timer;
  timer->start();
}

void WindowPrefsListener::onWindowClose() {
  // This only cancels a pending save; one that has already started still runs.
  if (_persistTimer) _persistTimer->stop();
}

QCoro::Task<> WindowPrefsListener::_persist() {
  // A failed save is dropped; the next window event schedules another.
  try {
    // The placement is read when the timer fires, not when the event came, so the last state of a
    // burst is stored. A throw part-way leaves the keys written before it in place.
    const Bounds b = _windowManager.bounds();
    const bool maximized = _windowManager.isMaximized();
    _preferences.setDouble(kLeft, b.left);
    _preferences.setDouble(kTop, b.top);
    _preferences.setDouble(kWidth, b.width);
    _preferences.setDouble(kHeight, b.height);
    _preferences.setBool(kMaximized, maximized);
  } catch (...) {
    qWarning().noquote() << "Could not save the window placement:" << currentErrorText();
  }
  co_return;
}

}  // namespace tavrel
