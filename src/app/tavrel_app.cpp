/*
 * Builds the root widget as a stack: a spinner page first, then either the root shell or an error
 * view once the deferred load has run. The load creates the services from the preferences and
 * secret store handed in at start-up; any exception on the way leaves the phase failed and no
 * services.
 */
#include "app/tavrel_app.h"

#include "core/errors.h"
#include "platform/preferences_store.h"
#include "platform/secret_store.h"
#include "platform/window_manager.h"
#include "services/services.h"
#include "state/app_settings.h"
#include "state/window_prefs.h"
#include "widgets/error_view.h"
#include "widgets/spinner.h"

#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace tavrel {

TavrelApp::TavrelApp(PluginRegistry& plugins, AppStartup startup, QWidget* parent)
    : QWidget(parent), _plugins(plugins), _startup(std::move(startup)), _pages(new QStackedLayout(this)) {
  setObjectName(QStringLiteral("tavrelApp"));
  auto* loading = new QWidget;
  loading->setObjectName(QStringLiteral("loadingPage"));
  auto* column = new QVBoxLayout(loading);
  column->addWidget(new Spinner, 0, Qt::AlignCenter);
  _pages->addWidget(loading);
  // Deferred to the event loop, so the constructor returns and the spinner can show before the
  // load runs.
  QTimer::singleShot(0, this, &TavrelApp::_load);
}

TavrelApp::~TavrelApp() {
  // Screens hold references to the services: they go first, then the
  // services, then what start-up handed in.
  while (QLayoutItem* item = _pages->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  _services.reset();
  // The listener is removed before it is freed, so the window manager keeps no pointer to it.
  if (_startup.windowManager && _startup.windowListener)
    _startup.windowManager->removeListener(_startup.windowListener.get());
  _startup.windowListener.reset();
}

void TavrelApp::_load() {
  try {
    if (!_startup.preferences) throw PlatformError(_startup.preferencesError);
    if (!_startup.secrets) throw PlatformError(QStringLiteral("The secret store is not available."));
    std::unique_ptr<AppSettings> settings = AppSettings::load(*_startup.preferences);
    _services = std::make_unique<Services>(*_startup.preferences, *_startup.secrets, _plugins, std::move(settings));
    RootShell::Options options;
    options.assetsPath = _startup.assetsPath;
    // Moved out of _startup; _load runs only once, from the constructor's timer.
    options.pages = std::move(_startup.pages);
    // The window comes up as soon as it can; the first tab follows a frame later.
    options.firstTabAfterFirstPaint = true;
    auto* shell = new RootShell(*_services, std::move(options));
    _shell = shell;
    _phase = Phase::running;
    _show(shell);
  } catch (...) {
    // The start page says why instead of spinning for ever.
    _services.reset();
    _phase = Phase::failed;
    _show(new ErrorView(currentErrorText()));
  }
}

void TavrelApp::_show(QWidget* page) {
  _pages->addWidget(page);
  _pages->setCurrentWidget(page);
  // On the first call index 0 is the spinner page; deleteLater deletes it after control returns to
  // the event loop.
  QWidget* loading = _pages->widget(0);
  if (loading != page) {
    _pages->removeWidget(loading);
    loading->deleteLater();
  }
}

}  // namespace tavrel
