#pragma once
// A window manager that records every call, for start-up and placement tests.
#include "platform/window_manager.h"

#include <QString>
#include <QStringList>
#include <algorithm>

namespace tavrel::test {

class FakeWindowManager : public WindowManager {
 public:
  void ensureInitialized() override { calls << QStringLiteral("ensureInitialized"); }
  void waitUntilReadyToShow(const WindowOptions& o, const std::function<void()>& ready) override {
    calls << QStringLiteral("waitUntilReadyToShow");
    options = o;
    if (o.size) current = Bounds{current.left, current.top, o.size->width, o.size->height};
    readyStep = ready;
    if (runReadyAtOnce && ready) ready();
  }
  void show() override {
    calls << QStringLiteral("show");
    visible = true;
  }
  void focus() override { calls << QStringLiteral("focus"); }
  void maximize() override {
    calls << QStringLiteral("maximize");
    maximized = true;
  }
  bool isMaximized() const override { return maximized; }
  Bounds bounds() const override { return current; }
  void setBounds(const Bounds& b) override {
    calls << QStringLiteral("setBounds");
    current = b;
  }
  std::vector<Bounds> screenAreas() const override { return screens; }
  void addListener(WindowListener* l) override { listeners.push_back(l); }
  void removeListener(WindowListener* l) override {
    listeners.erase(std::remove(listeners.begin(), listeners.end(), l), listeners.end());
  }

  QStringList calls;
  WindowOptions options;
  std::function<void()> readyStep;
  bool runReadyAtOnce = true;
  bool visible = false, maximized = false;
  Bounds current{0, 0, 800, 600};
  std::vector<Bounds> screens{Bounds{0, 0, 1920, 1080}};
  std::vector<WindowListener*> listeners;
};

}  // namespace tavrel::test
