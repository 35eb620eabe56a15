/*
 * Lets the library size, place, show, focus and maximise the host's top-level window, and hear
 * when it moves, resizes, changes maximised state or closes. Calls that need the window look it up
 * again through the view each time, and do nothing or give empty results when there is none.
 * registerWindowManager adds the manager to the registry, along with a top-level delegate that
 * passes every window event to handleTopLevelEvent. That method tells the registered listeners and
 * leaves the event to the host.
 */
#include "plugins/window_manager_plugin.h"

#include "platform/plugin_registry.h"
#include "plugins/plugin_table.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindowStateChangeEvent>
#include <algorithm>

namespace tavrel::plugins {

QWidget* QtWindowManager::_window() const {
  // The view is embedded after registration: ask for its top-level each time.
  QWidget* view = _view ? _view->Window() : nullptr;
  return view ? view->window() : nullptr;
}

void QtWindowManager::waitUntilReadyToShow(const WindowOptions& options, const std::function<void()>& ready) {
  QWidget* window = _window();
  if (!window) return;
  if (options.size) window->resize(qRound(options.size->width), qRound(options.size->height));
  if (options.center) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen) {
      const QRect area = screen->availableGeometry();
      // Example: an available area of (0, 0, 1920, 1040) has its centre at (959, 519) by QRect's
      // rounding, so a 1280 by 720 window goes to (319, 159).
      window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
  }
  // Changing flags recreates the native window: only when they differ.
  if (window->windowFlags().testFlag(Qt::Tool) != options.skipTaskbar)
    window->setWindowFlag(Qt::Tool, options.skipTaskbar);
  const bool frameless = options.titleBarStyle == TitleBarStyle::hidden;
  if (window->windowFlags().testFlag(Qt::FramelessWindowHint) != frameless)
    window->setWindowFlag(Qt::FramelessWindowHint, frameless);
  QPointer<QWidget> guard(window);
  std::function<void()> step = ready;
  // The ready step runs on a later turn of the loop rather than inside this call. It is copied
  // because only a reference is passed in, and the guard skips it if the window has been destroyed
  // by then.
  QTimer::singleShot(0, window, [guard, step] {
    if (guard && step) step();
  });
}

void QtWindowManager::show() {
  if (QWidget* w = _window(); w && !w->isVisible()) w->show();
}

void QtWindowManager::focus() {
  if (QWidget* w = _window()) {
    w->raise();
    w->activateWindow();
  }
}

void QtWindowManager::maximize() {
  if (QWidget* w = _window()) w->showMaximized();
}

bool QtWindowManager::isMaximized() const {
  QWidget* w = _window();
  return w && w->isMaximized();
}

// Placement is the client area's, read and set alike. (pos() and move()
// speak of the frame, but a window not yet mapped has no known frame, so a
// saved frame corner came back as the client's and every start moved the
// window up by the title bar.)
Bounds QtWindowManager::bounds() const {
  QWidget* w = _window();
  if (!w) return {};
  const QRect g = w->geometry();
  return Bounds{double(g.x()), double(g.y()), double(g.width()), double(g.height())};
}

void QtWindowManager::setBounds(const Bounds& b) {
  // Fractional bounds are rounded with qRound, so a width of 800.5 becomes 801.
  if (QWidget* w = _window()) w->setGeometry(qRound(b.left), qRound(b.top), qRound(b.width), qRound(b.height));
}

std::vector<Bounds> QtWindowManager::screenAreas() const {
  std::vector<Bounds> areas;
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect r = screen->availableGeometry();
    areas.push_back(Bounds{double(r.x()), double(r.y()), double(r.width()), double(r.height())});
  }
  return areas;
}

void QtWindowManager::addListener(WindowListener* listener) {
  // Null and duplicate listeners are ignored, so each one is told at most once per event.
  if (listener && std::find(_listeners.begin(), _listeners.end(), listener) == _listeners.end())
    _listeners.push_back(listener);
}

void QtWindowManager::removeListener(WindowListener* listener) {
  // Removes every entry equal to the listener; one that was never added leaves the list unchanged.
  _listeners.erase(std::remove(_listeners.begin(), _listeners.end(), listener), _listeners.end());
}

std::optional<engine::MessageResult> QtWindowManager::handleTopLevelEvent(QEvent* event) {
  // A copy: a listener may remove itself while being told.
  const auto listeners = _listeners;
  switch (event->type()) {
    case QEvent::Move:
      for (auto* l : listeners) l->onWindowMove();
      break;
    case QEvent::Resize:
      for (auto* l : listeners) l->onWindowResize();
      break;
    case QEvent::WindowStateChange: {
      const auto* change = static_cast<QWindowStateChangeEvent*>(event);
      // The old state comes from the event and the new one from the window itself. Only a change
      // into or out of maximised tells the listeners, so minimising a normal window tells no one.
      const bool was = change->oldState().testFlag(Qt::WindowMaximized);
      QWidget* w = _window();
      const bool now = w && w->windowState().testFlag(Qt::WindowMaximized);
      if (!was && now)
        for (auto* l : listeners) l->onWindowMaximize();
      if (was && !now)
        for (auto* l : listeners) l->onWindowUnmaximize();
      break;
    }
    case QEvent::Close:
      for (auto* l : listeners) l->onWindowClose();
      break;
    default:
      break;
  }
  return std::nullopt;
}

void registerWindowManager(PluginRegistrar* registrar) {
  auto manager = std::make_shared<QtWindowManager>(registrar->view());
  registrar->registry().add<WindowManager>(manager);
  // The delegate holds only a weak reference, so it neither keeps the manager alive nor calls it
  // once its last owner has released it.
  std::weak_ptr<QtWindowManager> weak = manager;
  registrar->addTopLevelDelegate([weak](const engine::TopLevelMessage& message) -> std::optional<engine::MessageResult> {
    if (auto m = weak.lock()) return m->handleTopLevelEvent(message);
    return std::nullopt;
  });
}

}  // namespace tavrel::plugins
