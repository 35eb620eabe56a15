#pragma once
// Shared by the library and the host: the host registers the native halves
// of the plug-ins, the library looks them up by name (no RTTI across the
// shared-library boundary). Header-only on purpose.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
class QEvent;
class QWidget;
#endif

namespace tavrel {

class MissingPluginError : public std::runtime_error {
 public:
  explicit MissingPluginError(std::string_view name)
      : std::runtime_error("No implementation found for plug-in " + std::string(name)) {}
};

// Each plug-in interface declares `static constexpr std::string_view pluginName`.
class PluginRegistry {
 public:
  template <class P>
  void add(std::shared_ptr<P> plugin) {
    plugins[std::string(P::pluginName)] = std::static_pointer_cast<void>(std::move(plugin));
  }
  template <class P>
  P* find() const {
    auto it = plugins.find(P::pluginName);
    return it == plugins.end() ? nullptr : static_cast<P*>(it->second.get());
  }
  template <class P>
  P& require() const {
    if (P* p = find<P>()) return *p;
    throw MissingPluginError(P::pluginName);
  }
  void clear() { plugins.clear(); }

  std::map<std::string, std::shared_ptr<void>, std::less<>> plugins;
};

namespace engine {
class View;
#ifdef _WIN32
using NativeWindow = HWND;
struct TopLevelMessage {
  HWND window;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};
using MessageResult = LRESULT;
#else
using NativeWindow = QWidget*;
using TopLevelMessage = QEvent*;
using MessageResult = bool;
#endif
}  // namespace engine

// What a plug-in's registration function is handed by the engine.
class PluginRegistrar {
 public:
  using TopLevelDelegate =
      std::function<std::optional<engine::MessageResult>(const engine::TopLevelMessage&)>;
  virtual ~PluginRegistrar() = default;
  virtual PluginRegistry& registry() = 0;
  virtual engine::View* view() = 0;
  virtual void addTopLevelDelegate(TopLevelDelegate delegate) = 0;
};

namespace engine {
using tavrel::PluginRegistrar;
using tavrel::PluginRegistry;
}  // namespace engine

}  // namespace tavrel
