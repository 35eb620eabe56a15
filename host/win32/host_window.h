#pragma once
// The main window: a Win32Window that runs the UI engine on the project,
// registers the plug-ins, embeds the engine's view and shows itself when the
// engine has drawn its first frame.
#include "engine/embedding.h"
#include "win32_window.h"

#include <memory>
#include <vector>

namespace tavrel::win32 {

class HostWindow : public Win32Window {
 public:
  // The plug-ins are registered in the order given.
  HostWindow(engine::Project project, engine::ViewControllerFactory createViewController,
             std::vector<engine::PluginEntry> plugins);
  ~HostWindow() override;

  bool HasEngine() const { return viewController != nullptr; }

 protected:
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
  bool AfterCreate() override;
  void BeforeDestroy() override;

 private:
  void ReleaseEngine();

  engine::Project engineProject;
  engine::ViewControllerFactory createViewController;
  std::vector<engine::PluginEntry> plugins;
  std::unique_ptr<engine::ViewController> viewController;
};

}  // namespace tavrel::win32
