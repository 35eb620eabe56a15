/*
 * Member order is construction order. The temporary directory comes before the preferences file
 * inside it, the secret store before the TokenStore over it, the fake org before FakeOAuth, and
 * the settings before the controllers that hold them by reference. connection() and record() build
 * test data that points at the fake org. store() persists tokens, and load() writes a list and
 * active id to preferences, then awaits ConnectionsController::init so the controllers read them.
 */
#pragma once
// Connections, token store, fake org with its OAuth routes and a fake
// browser, wired as the application wires them.
#include "auth/token_store.h"
#include "net/http_client.h"
#include "platform/preferences_store.h"
#include "state/app_settings.h"
#include "state/auth_controller.h"
#include "state/connection_health_controller.h"
#include "state/connections_controller.h"
#include "support/await.h"
#include "support/fake_oauth.h"
#include "support/fake_org.h"
#include "support/memory_secret_store.h"

#include <QTemporaryDir>

namespace tavrel::test {

struct AuthFixture {
  QTemporaryDir dir;
  PreferencesStore prefs{dir.filePath(QStringLiteral("preferences.json"))};
  MemorySecretStore secrets;
  TokenStore tokenStore{secrets};
  FakeOrg org;
  FakeOAuth oauth{org};
  FakeBrowser browser;
  HttpClient client;
  std::unique_ptr<AppSettings> settings = AppSettings::load(prefs);
  ConnectionsController connections{*settings, tokenStore, prefs};
  // Sign-in opens its URLs through the fake browser, which tests can make refuse or hold the
  // redirect.
  AuthController auth{connections, client, tokenStore,
                      SalesforceOauth(&browser, 0, std::chrono::milliseconds(60000))};

  SalesforceConnection connection(const QString& id, const QString& name) const {
    // Custom-domain connections at the fake org's base URL with the fake OAuth client id, so
    // sign-in reaches the fake OAuth routes.
    return SalesforceConnection(id, name, QString(), SalesforceLoginHostType::customDomain, org.baseUrl(),
                                oauth.clientId, QStringLiteral("60.0"));
  }
  // Stores the list (newest first) and loads it.
  void load(const QList<SalesforceConnection>& list, const QString& activeId) {
    prefs.setString(QString::fromLatin1(ConnectionsController::kConnectionsKey),
                    SalesforceConnection::encodeList(list));
    prefs.setString(QString::fromLatin1(ConnectionsController::kActiveIdKey), activeId);
    await(connections.init());
  }
  // idUrl is empty by default; the health tests pass one to choose which identity route a check
  // uses.
  SalesforceTokens record(const QString& accessToken, std::optional<QString> idUrl = std::nullopt) const {
    SalesforceTokens t;
    t.accessToken = accessToken;
    t.instanceUrl = org.baseUrl();
    t.tokenType = QStringLiteral("Bearer");
    t.idUrl = std::move(idUrl);
    return t;
  }
  void store(const QString& connectionId, const SalesforceTokens& tokens) {
    // Blocks until the write completes, so the record is in place before the next step.
    await(tokenStore.writeTokensForConnection(connectionId, tokens));
  }
};

}  // namespace tavrel::test
