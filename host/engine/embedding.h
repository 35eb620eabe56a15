#pragma once
// The contract between a host program and the UI engine, shared by the Linux
// and the Windows host. Needs no Qt headers (on Linux it names two Qt types).
#include "platform/plugin_registry.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::engine {

#ifdef _WIN32
UINT MonitorDpi(HMONITOR monitor);
void ResyncStandardStreams();
#endif

// Relative paths resolve beside the program, not the working directory.
struct Project {
  std::filesystem::path assetsPath, libraryPath;
  std::string entryPoint;  // "" = main, resolved as the C symbol tavrel_entry_<name>
  std::vector<std::string> entryArguments;
};

class Engine {
 public:
  virtual ~Engine() = default;
  virtual std::optional<MessageResult> OfferTopLevelMessage(const TopLevelMessage&) = 0;
  virtual void ReloadSystemFonts() = 0;
  virtual void SetNextFrameCallback(std::function<void()>) = 0;
  virtual void ForceRedraw() = 0;
  virtual PluginRegistrar* RegistrarForPlugin(std::string_view name) = 0;
};

class View {
 public:
  virtual ~View() = default;
  virtual NativeWindow Window() const = 0;
};

// Owns both; either may be missing.
class ViewController {
 public:
  virtual ~ViewController() = default;
  virtual Engine* engine() = 0;
  virtual View* view() = 0;
};

using ViewControllerFactory = std::function<std::unique_ptr<ViewController>(int w, int h, const Project&)>;
using PluginRegistration = void (*)(PluginRegistrar*);
struct PluginEntry {
  std::string_view name;
  PluginRegistration registerWith;
};

}  // namespace tavrel::engine
