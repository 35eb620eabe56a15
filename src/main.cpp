#include "main.h"

#include "app/tavrel_app.h"
#include "core/detached.h"
#include "core/errors.h"
#include "core/received_file.h"
#include "look/icons.h"
#include "platform/plugin_registry.h"
#include "platform/preferences_store.h"
#include "platform/secret_store.h"
#include "platform/window_manager.h"
#include "state/window_prefs.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QLocale>

namespace tavrel {

StartupStores systemStartupStores() {
  StartupStores stores;
  stores.openPreferences = [] { return std::make_unique<PreferencesStore>(PreferencesStore::defaultFilePath()); };
  stores.openSecrets = [] { return createSystemSecretStore(); };
  return stores;
}

QCoro::Task<> main(EngineContext& context) {
  StartupStores stores = systemStartupStores();
  co_await main(context, std::move(stores));
}

QCoro::Task<> main(EngineContext& context, StartupStores stores) {
  // 1. The toolkit: theme, icon font, the one supported locale.
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) theme::apply(*app);
  icons::loadFont(context.assetsPath());
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

  AppStartup startup;
  startup.assetsPath = context.assetsPath();
  startup.secrets = stores.openSecrets();
  // An unreadable preferences file is shown on the start page, not lost.
  try {
    startup.preferences = stores.openPreferences();
  } catch (...) {
    startup.preferencesError = currentErrorText();
  }
  // 2. Result files of runs cut short hold the org's record ids and errors.
  ReceivedFile::removeLeftovers();

  // 3. Window placement. Only a missing window manager is tolerated.
  try {
    WindowManager& windowManager = context.plugins().require<WindowManager>();
    windowManager.ensureInitialized();
    std::optional<WindowState> state;
    if (startup.preferences) state = co_await WindowPrefs::load(startup.preferences.get());
    co_await WindowPrefs::applyInitialState(&windowManager, state);
    if (startup.preferences) {
      startup.windowListener = std::make_unique<WindowPrefsListener>(windowManager, *startup.preferences);
      windowManager.addListener(startup.windowListener.get());
      startup.windowManager = &windowManager;
    }
  } catch (const MissingPluginError&) {
    startup.windowManager = nullptr;
    startup.windowListener.reset();
  }

  // 5. The root view.
  auto root = std::make_unique<TavrelApp>(context.plugins(), std::move(startup));
  context.runApp(std::move(root));
}

}  // namespace tavrel

extern "C" void tavrel_entry_main(tavrel::EngineContext* context) {
  if (!context) return;
  // A start-up that fails is the host's to tell.
  auto tellHost = [context](const QString& message) { context->entryPointFailed(message); };
  tavrel::startDetached(tavrel::main(*context), tellHost);
}
