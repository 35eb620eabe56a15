#pragma once
#include "engine/embedding.h"
#include "platform/window_manager.h"

#include <QWidget>
#include <optional>
#include <vector>

class QEvent;

namespace tavrel::plugins {

// The window manager over the host's top-level widget. Placement and state
// are in logical pixels; the window's events reach the listeners through the
// engine's top-level delegates.
class QtWindowManager : public WindowManager {
 public:
  explicit QtWindowManager(engine::View* view) : _view(view) {}

  void ensureInitialized() override {}
  void waitUntilReadyToShow(const WindowOptions& options, const std::function<void()>& ready) override;
  void show() override;
  void focus() override;
  void maximize() override;
  bool isMaximized() const override;
  Bounds bounds() const override;
  void setBounds(const Bounds& bounds) override;
  std::vector<Bounds> screenAreas() const override;
  void addListener(WindowListener* listener) override;
  void removeListener(WindowListener* listener) override;

  // Called with each event of the top-level window; never consumes it.
  std::optional<engine::MessageResult> handleTopLevelEvent(QEvent* event);

 private:
  QWidget* _window() const;

  engine::View* _view;
  std::vector<WindowListener*> _listeners;
};

}  // namespace tavrel::plugins
