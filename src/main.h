#pragma once
// The library's entry point: started by the engine once the program's window
// and plug-ins are in place.
#include "platform/engine_context.h"

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>

namespace tavrel {

class PreferencesStore;
class SecretStore;

// How start-up opens the two stores (tests hand in their own).
struct StartupStores {
  std::function<std::unique_ptr<PreferencesStore>()> openPreferences;
  std::function<std::unique_ptr<SecretStore>()> openSecrets;
};

// The user's preferences file and the operating system's secret store.
StartupStores systemStartupStores();

// Theme, window placement, then the root view. A missing window-manager
// plug-in is skipped; any other failure before the root view passes out.
QCoro::Task<> main(EngineContext& context);
QCoro::Task<> main(EngineContext& context, StartupStores stores);

}  // namespace tavrel

extern "C" __attribute__((visibility("default"))) void tavrel_entry_main(tavrel::EngineContext* context);
