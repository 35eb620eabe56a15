/*
 * Builds a full Services graph on a temporary preferences file, an in-memory secret store and a
 * fake org, then shows an ApexScreen on it. The constructor writes the connections, active id and
 * tokens before Services exists, so the controllers find them when they first load, and it waits
 * until auth and connections have settled. Tests reach controllers through the accessors, call
 * show() to build and expose the screen, and call settle() after each change so the screen has
 * caught up. The destructor drops the screen before the services it was built on.
 */
#pragma once
// The Apex tab on real services: saved connections "A" (Alpha, active) and
// "B" (Beta), both signed in on one fake org, B under another instance URL.
#include "apex/apex_controller.h"
#include "apex/saved_apex_controller.h"
#include "app/services.h"
#include "auth/token_store.h"
#include "platform/plugin_registry.h"
#include "screens/apex_code_editor.h"
#include "screens/apex_screen.h"
#include "state/app_settings.h"
#include "state/auth_controller.h"
#include "state/connections_controller.h"
#include "support/await.h"
#include "support/counting_preferences.h"
#include "support/fake_org.h"
#include "support/fake_org_sosl.h"
#include "support/memory_secret_store.h"
#include "widgets/dialog_host.h"

#include <QAbstractButton>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace tavrel::test {

struct ApexScreenFixture {
  // none stores an empty connection list; signedOut saves both connections without tokens;
  // signedIn also stores tokens for both.
  enum class Org { none, signedOut, signedIn };

  // Declared first so it is destroyed last, after the preferences that write a file inside it.
  QTemporaryDir dir;
  std::unique_ptr<CountingPreferences> prefs;
  MemorySecretStore secrets;
  PluginRegistry plugins;
  FakeOrg org;
  FakeSoslOrg fake{org};
  std::unique_ptr<Services> services;
  std::unique_ptr<ApexScreen> screen;

  // `storedScripts`: the text stored under the scripts' key before start.
  explicit ApexScreenFixture(Org state = Org::signedIn, const QString& storedScripts = {}) {
    prefs = std::make_unique<CountingPreferences>(dir.filePath(QStringLiteral("preferences.json")));
    // The key is written only when non-empty, so by default it is absent rather than empty.
    if (!storedScripts.isEmpty())
      prefs->setString(QString::fromLatin1(SavedApexController::kStorageKey), storedScripts);
    if (state == Org::none) {
      prefs->setString(QString::fromLatin1(ConnectionsController::kConnectionsKey), QStringLiteral("[]"));
    } else {
      // Both connections share the org's base URL, client id and API version; only id and name
      // differ.
      const auto make = [&](const char* id, const char* name) {
        return SalesforceConnection(QString::fromLatin1(id), QString::fromLatin1(name), QString(),
                                    SalesforceLoginHostType::customDomain, org.baseUrl(), QStringLiteral("client"),
                                    QStringLiteral("60.0"));
      };
      prefs->setString(QString::fromLatin1(ConnectionsController::kConnectionsKey),
                       SalesforceConnection::encodeList({make("A", "Alpha"), make("B", "Beta")}));
      prefs->setString(QString::fromLatin1(ConnectionsController::kActiveIdKey), QStringLiteral("A"));
      if (state == Org::signedIn) {
        TokenStore store(secrets);
        // Tokens go through TokenStore into the same secret store that Services reads later; B's
        // tokens differ only in instance URL.
        await(store.writeTokensForConnection(QStringLiteral("A"), fake.tokens()));
        await(store.writeTokensForConnection(QStringLiteral("B"), otherTokens()));
      }
    }
    services = std::make_unique<Services>(*prefs, secrets, plugins, AppSettings::load(*prefs));
    // Only signedIn waits for authentication; every state waits for the connections to load.
    if (state == Org::signedIn) spinUntil([&] { return auth().status == AuthStatus::authenticated && auth().tokens; });
    spinUntil([&] { return connections().loaded(); });
  }

  ~ApexScreenFixture() {
    // The screen goes before the services it was built from, both before the org and stores
    // declared above them.
    screen.reset();
    services.reset();
  }

  SalesforceTokens otherTokens() const {
    SalesforceTokens t = fake.tokens();
    // The "-b" suffix tells B's instance URL apart from A's.
    t.instanceUrl += QStringLiteral("-b");
    return t;
  }

  ConnectionsController& connections() { return services->get<ConnectionsController>(); }
  AuthController& auth() { return services->get<AuthController>(); }
  ApexController& apex() { return services->get<ApexController>(); }
  SavedApexController& saved() { return services->get<SavedApexController>(); }

  ApexScreen& show(QSize size = {1000, 700}) {
    screen = std::make_unique<ApexScreen>(*services);
    screen->resize(size);
    screen->show();
    if (!QTest::qWaitForWindowExposed(screen.get())) qWarning("window not exposed");
    settle();
    return *screen;
  }
  // Waits for any fold animation to stop, lets one event-loop turn pass, forces a rebuild and
  // processes events so the layout shows the latest state.
  void settle() {
    spinUntil([&] { return !screen->isFoldAnimating(); });
    QTest::qWait(1);
    screen->rebuildNow();
    QCoreApplication::processEvents();
  }

  // Checking visibility and enablement first makes a test fail at the click instead of later, when
  // the missing effect is noticed.
  static void click(QAbstractButton* button) {
    QVERIFY(button->isVisible());
    QVERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
  }

  // spinUntil may give up, so the match is checked again and nullptr is returned when the named
  // dialog is not on top.
  DialogFrame* waitForDialog(const QString& objectName) const {
    DialogFrame* found = nullptr;
    spinUntil([&] {
      found = DialogFrame::topDialog(screen.get());
      return found && found->objectName() == objectName;
    });
    return found && found->objectName() == objectName ? found : nullptr;
  }
  bool noDialog() const {
    return spinUntil([&] { return DialogFrame::topDialog(screen.get()) == nullptr; });
  }

  // Uses TAVREL_BUILD_DIR when set, else the temp folder, under a "screenshots" folder created if
  // missing.
  static QString screenshotPath(const QString& name) {
    const QString dir = qEnvironmentVariable("TAVREL_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
  }
};

}  // namespace tavrel::test
