#pragma once
// Window placement memory: the saved position, size and maximised state are
// applied once at start and saved 300 ms after the last move or resize.
#include "platform/window_manager.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QCoro/QCoroTask>
#include <optional>

namespace tavrel {

class PreferencesStore;

// One saved placement, in logical pixels. `rect` holds left, top, width and
// height; left and top are 0 when not stored.
struct WindowState {
  Bounds rect;
  bool isMaximized = false;
  bool hasPosition = false;
};

class WindowPrefs {
 public:
  static constexpr int kDefaultWidth = 1280;
  static constexpr int kDefaultHeight = 720;

  // nullopt when width or height is not stored.
  static QCoro::Task<std::optional<WindowState>> load(PreferencesStore* preferences);
  // Sets the start options and queues the ready step (bounds, show, focus,
  // maximise). A saved position that lies on no screen counts as none.
  static QCoro::Task<> applyInitialState(WindowManager* windowManager, std::optional<WindowState> state);
};

// Saves the placement 300 ms after the last move, resize, maximise or
// unmaximise; closing the window cancels a pending save.
class WindowPrefsListener : public QObject, public WindowListener {
  Q_OBJECT
 public:
  static constexpr int kPersistDelayMs = 300;

  WindowPrefsListener(WindowManager& windowManager, PreferencesStore& preferences, QObject* parent = nullptr);
  ~WindowPrefsListener() override;

  void onWindowMove() override { _schedulePersist(); }
  void onWindowResize() override { _schedulePersist(); }
  void onWindowMaximize() override { _schedulePersist(); }
  void onWindowUnmaximize() override { _schedulePersist(); }
  void onWindowClose() override;

  bool isPending() const { return _persistTimer && _persistTimer->isActive(); }

 private:
  void _schedulePersist();
  QCoro::Task<> _persist();

  WindowManager& _windowManager;
  PreferencesStore& _preferences;
  QPointer<QTimer> _persistTimer;
};

}  // namespace tavrel
