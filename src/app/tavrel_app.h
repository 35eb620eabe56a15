#pragma once
// The root view: loads the settings, then creates the shared services and
// shows the root shell. While loading it shows a spinner; when the settings
// cannot be loaded it shows the error view with the reason.
#include "screens/shell/root_shell.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QStackedLayout;

namespace tavrel {

class PluginRegistry;
class PreferencesStore;
class SecretStore;
class Services;
class WindowManager;
class WindowPrefsListener;

// What start-up hands the root view; it owns all of it from then on.
struct AppStartup {
  std::shared_ptr<PreferencesStore> preferences;  // null when it could not be opened
  QString preferencesError;                       // why, when it could not
  std::shared_ptr<SecretStore> secrets;
  WindowManager* windowManager = nullptr;         // null without the plug-in
  std::unique_ptr<WindowPrefsListener> windowListener;
  QString assetsPath;
  std::vector<TabPage> pages;                     // empty: the standard tabs
};

class TavrelApp : public QWidget {
  Q_OBJECT
 public:
  enum class Phase { loading, running, failed };

  TavrelApp(PluginRegistry& plugins, AppStartup startup, QWidget* parent = nullptr);
  ~TavrelApp() override;

  Phase phase() const { return _phase; }
  Services* services() const { return _services.get(); }
  RootShell* shell() const { return _shell; }

 private:
  void _load();
  void _show(QWidget* page);

  PluginRegistry& _plugins;
  AppStartup _startup;
  Phase _phase = Phase::loading;
  std::unique_ptr<Services> _services;
  QPointer<RootShell> _shell;
  QStackedLayout* _pages;
};

}  // namespace tavrel
