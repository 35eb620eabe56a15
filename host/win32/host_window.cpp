#include "host_window.h"

#include <utility>

namespace tavrel::win32 {

HostWindow::HostWindow(engine::Project project, engine::ViewControllerFactory createViewController,
                       std::vector<engine::PluginEntry> plugins)
    : engineProject(std::move(project)),
      createViewController(std::move(createViewController)),
      plugins(std::move(plugins)) {}

HostWindow::~HostWindow() { ReleaseEngine(); }

void HostWindow::ReleaseEngine() {
  // Clear the field first: messages sent while the engine shuts down (its
  // view leaving this window) must not be offered to it.
  std::unique_ptr<engine::ViewController> released = std::move(viewController);
  released.reset();
}

bool HostWindow::AfterCreate() {
  if (!Win32Window::AfterCreate()) return false;
  const RECT frame = ClientRect();
  ReleaseEngine();
  viewController = createViewController ? createViewController(frame.right - frame.left, frame.bottom - frame.top,
                                                               engineProject)
                                        : nullptr;
  if (!viewController || viewController->engine() == nullptr || viewController->view() == nullptr) return false;
  engine::Engine* engine = viewController->engine();

  for (const engine::PluginEntry& plugin : plugins) {
    if (plugin.registerWith == nullptr) continue;
    if (PluginRegistrar* registrar = engine->RegistrarForPlugin(plugin.name)) plugin.registerWith(registrar);
  }
  EmbedChild(viewController->view()->Window());

  // The library may already have shown (and maximised) the window through
  // its window manager; showing it "normal" again would undo that.
  engine->SetNextFrameCallback([this] {
    if (Handle() != nullptr && !IsWindowVisible(Handle())) ShowNormal();
  });
  engine->ForceRedraw();
  return true;
}

LRESULT HostWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // A controller without an engine stays held after a failed start until
  // the window goes; it gets no messages.
  engine::Engine* engine = viewController ? viewController->engine() : nullptr;
  if (engine != nullptr) {
    const engine::TopLevelMessage offered{window, message, wparam, lparam};
    if (std::optional<engine::MessageResult> result = engine->OfferTopLevelMessage(offered)) return *result;
    if (message == WM_FONTCHANGE) engine->ReloadSystemFonts();
  }
  return Win32Window::HandleMessage(window, message, wparam, lparam);
}

void HostWindow::BeforeDestroy() {
  ReleaseEngine();
  Win32Window::BeforeDestroy();
}

}  // namespace tavrel::win32
