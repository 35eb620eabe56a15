#pragma once
// The main window: starts the engine once the window exists, registers the
// plug-ins, embeds the engine's view and shows itself at the first frame.
#include "engine/embedding.h"
#include "top_level_window.h"

#include <memory>
#include <span>

namespace tavrel {

class HostWindow : public TopLevelWindow {
 public:
  HostWindow(engine::Project project, engine::ViewControllerFactory factory,
             std::span<const engine::PluginEntry> plugins);
  ~HostWindow() override;

  engine::ViewController* viewController() const { return _viewController.get(); }

 protected:
  bool HandleEvent(QEvent* event) override;
  bool AfterCreate() override;
  void BeforeDestroy() override;

 private:
  engine::Project _project;
  engine::ViewControllerFactory _factory;
  std::span<const engine::PluginEntry> _plugins;
  std::unique_ptr<engine::ViewController> _viewController;
};

}  // namespace tavrel
