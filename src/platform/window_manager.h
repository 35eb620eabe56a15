#pragma once
// The window manager seam: plain types only, so a native implementation
// needs no Qt.
#include <functional>
#include <optional>
#include <vector>
#include <string_view>

namespace tavrel {

struct Bounds {
  double left = 0, top = 0, width = 0, height = 0;
  bool operator==(const Bounds&) const = default;
};

struct WindowSize {
  double width = 0, height = 0;
  bool operator==(const WindowSize&) const = default;
};

enum class TitleBarStyle { normal, hidden };

struct WindowOptions {
  std::optional<WindowSize> size;
  bool center = false;
  bool skipTaskbar = false;
  TitleBarStyle titleBarStyle = TitleBarStyle::normal;
};

class WindowListener {
 public:
  virtual ~WindowListener() = default;
  virtual void onWindowMove() {}
  virtual void onWindowResize() {}
  virtual void onWindowMaximize() {}
  virtual void onWindowUnmaximize() {}
  virtual void onWindowClose() {}
};

class WindowManager {
 public:
  static constexpr std::string_view pluginName = "window_manager";
  virtual ~WindowManager() = default;

  virtual void ensureInitialized() = 0;
  // Applies the options and calls `ready` once the window is set up; the
  // window is shown by the caller's ready step.
  virtual void waitUntilReadyToShow(const WindowOptions& options, const std::function<void()>& ready) = 0;
  virtual void show() = 0;
  virtual void focus() = 0;
  virtual void maximize() = 0;
  virtual bool isMaximized() const = 0;
  virtual Bounds bounds() const = 0;
  virtual void setBounds(const Bounds& bounds) = 0;
  // Available geometry of every screen, in logical pixels.
  virtual std::vector<Bounds> screenAreas() const = 0;
  virtual void addListener(WindowListener* listener) = 0;
  virtual void removeListener(WindowListener* listener) = 0;
};

}  // namespace tavrel
