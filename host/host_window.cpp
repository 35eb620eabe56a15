#include "host_window.h"

#include <QEvent>

namespace tavrel {

HostWindow::HostWindow(engine::Project project, engine::ViewControllerFactory factory,
                       std::span<const engine::PluginEntry> plugins)
    : _project(std::move(project)), _factory(std::move(factory)), _plugins(plugins) {}

HostWindow::~HostWindow() {
  // Release the engine while the window still exists.
  _viewController.reset();
}

bool HostWindow::AfterCreate() {
  if (!TopLevelWindow::AfterCreate()) return false;
  const QRect client = ClientRect();
  _viewController = _factory(client.width(), client.height(), _project);
  if (!_viewController || !_viewController->engine() || !_viewController->view()) return false;
  engine::Engine* engine = _viewController->engine();
  for (const engine::PluginEntry& plugin : _plugins) plugin.registerWith(engine->RegistrarForPlugin(plugin.name));
  EmbedChild(_viewController->view()->Window());
  // The library may have shown (and maximised) the window already through
  // its window manager: showing it normally then would undo that.
  engine->SetNextFrameCallback([this] {
    if (window() && !window()->isVisible()) ShowNormal();
  });
  engine->ForceRedraw();
  return true;
}

bool HostWindow::HandleEvent(QEvent* event) {
  if (_viewController && _viewController->engine()) {
    engine::TopLevelMessage message = event;
    if (auto handled = _viewController->engine()->OfferTopLevelMessage(message)) return *handled;
    if (event->type() == QEvent::ApplicationFontChange) _viewController->engine()->ReloadSystemFonts();
  }
  return TopLevelWindow::HandleEvent(event);
}

void HostWindow::BeforeDestroy() {
  _viewController.reset();
  TopLevelWindow::BeforeDestroy();
}

}  // namespace tavrel
