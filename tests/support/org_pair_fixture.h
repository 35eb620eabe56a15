#pragma once
// A tab on real services against two fake orgs, each on an instance URL
// of its own: connection "A" on org A and "B" on org B, both signed in
// (stored tokens), A active. Sign-ins go through the fake browser to org A's
// OAuth routes.
#include "auth/token_store.h"
#include "platform/plugin_registry.h"
#include "platform/preferences_store.h"
#include "services/services.h"
#include "state/app_settings.h"
#include "state/auth_controller.h"
#include "state/connections_controller.h"
#include "support/await.h"
#include "support/fake_oauth.h"
#include "support/fake_org_compare.h"
#include "support/memory_secret_store.h"

#include <QComboBox>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

namespace tavrel::test {

// A secret store that can be told to forget what it is given.
class ForgetfulSecretStore : public MemorySecretStore {
 public:
  bool dropWrites = false;
  QCoro::Task<> write(QString key, QString value) override {
    if (dropWrites) co_return;
    co_await MemorySecretStore::write(std::move(key), std::move(value));
  }
};

template <class Screen>
struct OrgPairFixture {
  QTemporaryDir dir;
  std::unique_ptr<PreferencesStore> prefs;
  ForgetfulSecretStore secrets;
  PluginRegistry plugins;
  FakeCompareOrg orgA;
  FakeCompareOrg orgB;
  FakeOAuth oauth{orgA.org};
  FakeBrowser browser;
  std::unique_ptr<Services> services;
  std::unique_ptr<Screen> screen;

  // `saved` false: no connection is stored (the tokens are).
  explicit OrgPairFixture(const QString& nameA = QStringLiteral("Alpha"), const QString& nameB = QStringLiteral("Beta"),
                          bool tokensForA = true, bool saved = true)
      : _nameA(nameA), _nameB(nameB) {
    prefs = std::make_unique<PreferencesStore>(dir.filePath(QStringLiteral("preferences.json")));
    const QList<SalesforceConnection> list =
        saved ? QList<SalesforceConnection>{connection("A"), connection("B")} : QList<SalesforceConnection>{};
    prefs->setString(QString::fromLatin1(ConnectionsController::kConnectionsKey), SalesforceConnection::encodeList(list));
    if (saved) prefs->setString(QString::fromLatin1(ConnectionsController::kActiveIdKey), QStringLiteral("A"));
    TokenStore store(secrets);
    if (tokensForA) await(store.writeTokensForConnection(QStringLiteral("A"), orgA.tokens()));
    await(store.writeTokensForConnection(QStringLiteral("B"), orgB.tokens()));
    services = std::make_unique<Services>(*prefs, secrets, plugins, AppSettings::load(*prefs));
    services->setFactory<AuthController>([this](Services& s) {
      auto controller = std::make_unique<AuthController>(
          s.get<ConnectionsController>(), s.get<HttpClient>(), s.get<TokenStore>(),
          SalesforceOauth(&browser, 0, std::chrono::milliseconds(60000)));
      controller->bind();
      controller->startInit();
      return controller;
    });
    spinUntil([&] {
      return connections().loaded() && (!saved || !tokensForA || auth().status == AuthStatus::authenticated);
    });
  }

  // Connection "A" (on org A) or "B" (on org B).
  SalesforceConnection connection(const char* id) const {
    const bool a = QByteArrayView(id) == "A";
    return SalesforceConnection(QString::fromLatin1(id), a ? _nameA : _nameB, QString(),
                                SalesforceLoginHostType::customDomain, (a ? orgA : orgB).org.baseUrl(), oauth.clientId,
                                QStringLiteral("60.0"));
  }

  ~OrgPairFixture() {
    screen.reset();
    services.reset();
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
  void settle() {
    QCoreApplication::processEvents();
    screen->rebuildNow();
    QCoreApplication::processEvents();
  }

  template <class T = QWidget>
  T* find(const char* name) const {
    return screen->template findChild<T*>(QString::fromLatin1(name));
  }

  // A pick in a combo box, as the user makes it.
  static void choose(QComboBox* combo, int index) {
    QVERIFY(combo);
    QVERIFY2(index >= 0, "no such entry");
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
  }
  void click(const char* buttonName) {
    auto* button = find<QToolButton>(buttonName);
    QVERIFY(button);
    QVERIFY(button->isEnabled());
    button->click();
  }

  QList<RecordedRequest> allRequests() const { return orgA.org.requests + orgB.org.requests; }

  static QString screenshotPath(const QString& name) {
    const QString path = qEnvironmentVariable("TAVREL_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/screenshots");
    QDir().mkpath(path);
    return path + QLatin1Char('/') + name + QStringLiteral(".png");
  }

 private:
  QString _nameA;
  QString _nameB;
};

}  // namespace tavrel::test
