#pragma once
// A workspace tab (Query, Search, Apex) on real services: two saved connections
// "A" (active) and "B", both signed in, B on another instance; one fake org
// answers both. The tab's own fixture adds its fake org routes, then calls
// start() with A's tokens.
#include "auth/token_store.h"
#include "platform/file_dialogs.h"
#include "platform/plugin_registry.h"
#include "platform/preferences_store.h"
#include "platform/url_launcher.h"
#include "services/services.h"
#include "state/app_settings.h"
#include "state/auth_controller.h"
#include "state/connections_controller.h"
#include "support/await.h"
#include "support/counting_preferences.h"
#include "support/fake_org.h"
#include "support/fake_plugins.h"
#include "support/memory_secret_store.h"
#include "widgets/dialog_host.h"
#include "widgets/snack_bar.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

namespace tavrel::test {

template <class Screen>
struct WorkspaceScreenFixture {
  QTemporaryDir dir;
  std::unique_ptr<CountingPreferences> prefs;  // can be told to refuse writes
  MemorySecretStore secrets;
  PluginRegistry plugins;
  std::shared_ptr<FakeUrlLauncher> launcher = std::make_shared<FakeUrlLauncher>();
  std::shared_ptr<FakeFileDialogs> dialogs = std::make_shared<FakeFileDialogs>();
  FakeOrg org;
  SalesforceTokens tokensA;
  std::unique_ptr<Services> services;
  std::unique_ptr<Screen> screen;

  WorkspaceScreenFixture() { prefs = std::make_unique<CountingPreferences>(dir.filePath(QStringLiteral("preferences.json"))); }

  // `connections` false: nothing saved, nobody signed in; `signIn` false:
  // both saved, neither signed in.
  void start(SalesforceTokens a, bool connections = true, bool signIn = true) {
    tokensA = std::move(a);
    if (!connections) {
      prefs->setString(QString::fromLatin1(ConnectionsController::kConnectionsKey), QStringLiteral("[]"));
    } else {
      const auto make = [&](const char* id, const char* name) {
        return SalesforceConnection(QString::fromLatin1(id), QString::fromLatin1(name), QString(),
                                    SalesforceLoginHostType::customDomain, org.baseUrl(), QStringLiteral("client"),
                                    QStringLiteral("60.0"));
      };
      prefs->setString(QString::fromLatin1(ConnectionsController::kConnectionsKey),
                       SalesforceConnection::encodeList({make("A", "Alpha"), make("B", "Beta")}));
      prefs->setString(QString::fromLatin1(ConnectionsController::kActiveIdKey), QStringLiteral("A"));
      if (signIn) {
        TokenStore store(secrets);
        await(store.writeTokensForConnection(QStringLiteral("A"), tokensA));
        await(store.writeTokensForConnection(QStringLiteral("B"), otherTokens()));
      }
    }
    plugins.add<UrlLauncher>(launcher);
    plugins.add<FileDialogs>(dialogs);
    services = std::make_unique<Services>(*prefs, secrets, plugins, AppSettings::load(*prefs));
    if (connections && signIn) {
      spinUntil([&] { return auth().status == AuthStatus::authenticated && auth().tokens; });
    }
  }

  ~WorkspaceScreenFixture() {
    screen.reset();
    services.reset();
  }

  // Connection B: the same server under another instance URL.
  SalesforceTokens otherTokens() const {
    SalesforceTokens t = tokensA;
    t.instanceUrl += QStringLiteral("-b");
    return t;
  }

  ConnectionsController& connections() { return services->get<ConnectionsController>(); }
  AuthController& auth() { return services->get<AuthController>(); }

  Screen& show(QSize size = {1280, 800}) {
    screen = std::make_unique<Screen>(*services);
    screen->resize(size);
    screen->show();
    if (!QTest::qWaitForWindowExposed(screen.get())) qWarning("window not exposed");
    settle();
    return *screen;
  }
  // Lets queued rebuilds, relayouts and the fold animation finish.
  void settle() {
    spinUntil([&] { return !screen->isFoldAnimating(); });
    drainQueued();
    screen->rebuildNow();
    QCoreApplication::processEvents();
  }

  // The tab's widget (or other child) of that object name and type.
  template <class T = QWidget>
  T* find(const char* name) const {
    T* found = screen->template findChild<T*>(QString::fromLatin1(name));
    if (!found) qWarning("no %s named %s", T::staticMetaObject.className(), name);
    return found;
  }
  // The toolbar's Copy, Cut or Paste button, by its action: "copy", "cut", "paste".
  QToolButton* clipboardButton(const QString& action) const {
    return screen->template findChild<QToolButton*>(action + QStringLiteral("Button"));
  }

  // Widens the window to `size`: the controls `block` shows for good, and
  // neither "Edit …" nor the `hide` button is offered.
  void widenShowsControls(QSize size, const QWidget* block, const QWidget* edit, const QWidget* hide) {
    screen->resize(size);
    settle();
    QVERIFY(!screen->isNarrow());
    QVERIFY(screen->controlsExpanded());
    QVERIFY(block->isVisible());
    QVERIFY(!edit->isVisible());
    QVERIFY(!hide->isVisible());
  }

  // Makes B active and waits until its tokens are the signed-in ones.
  void switchToB() {
    await(connections().setActive(QStringLiteral("B")));
    const QString instance = otherTokens().instanceUrl;
    spinUntil([&] { return auth().tokens && auth().tokens->instanceUrl == instance; });
    settle();
  }

  DialogFrame* waitForDialog(const QString& objectName) const {
    DialogFrame* found = nullptr;
    spinUntil([&] {
      found = DialogFrame::topDialog(screen.get());
      return found && found->objectName() == objectName;
    });
    return found && found->objectName() == objectName ? found : nullptr;
  }
  bool waitForNoDialog() const {
    return spinUntil([&] { return !DialogFrame::topDialog(screen.get()); });
  }
  static QString dialogText(DialogFrame* dialog, const char* labelName) {
    auto* label = dialog ? dialog->findChild<QLabel*>(QString::fromLatin1(labelName)) : nullptr;
    return label ? label->text() : QString();
  }
  QString lastSnack() const {
    SnackBarHost* host = SnackBarHost::of(screen.get(), false);
    return host && !host->history().isEmpty() ? host->history().last() : QString();
  }
  QList<RecordedRequest> deletes() const {
    QList<RecordedRequest> out;
    for (const auto& r : org.requests)
      if (r.method == "DELETE") out << r;
    return out;
  }

  static QString screenshotPath(const QString& name) {
    const QString dir = qEnvironmentVariable("TAVREL_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
  }
};

}  // namespace tavrel::test
