#pragma once
#include "platform/plugin_registry.h"

#include <QString>
#include <QStringList>
#include <memory>

class QWidget;

namespace tavrel {

// What the application library sees of the engine that loaded it.
class EngineContext {
 public:
  virtual ~EngineContext() = default;
  virtual PluginRegistry& plugins() = 0;
  virtual QStringList entryArguments() const = 0;
  virtual QString assetsPath() const = 0;
  // Puts the root view into the window; the engine owns it from then on.
  virtual void runApp(std::unique_ptr<QWidget> root) = 0;
  // Reports an entry point that failed before the UI started.
  virtual void entryPointFailed(const QString& message) = 0;
};

// The library's exported entry: extern "C" void tavrel_entry_<name>(EngineContext*).
using EntryPointFunction = void (*)(EngineContext*);
inline constexpr const char* kEntryPointPrefix = "tavrel_entry_";

}  // namespace tavrel
