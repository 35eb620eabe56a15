#pragma once
// The state a workspace controller runs on: two saved connections "A"
// (active) and "B" on one fake org, whose API version is " 60.0 " (spaces
// included). The sign-in state is set directly: signIn() with the tokens of
// the org's routes.
#include "auth/token_store.h"
#include "net/http_client.h"
#include "platform/preferences_store.h"
#include "state/app_settings.h"
#include "state/auth_controller.h"
#include "state/connections_controller.h"
#include "support/await.h"
#include "support/fake_org.h"
#include "support/memory_secret_store.h"

#include <QTemporaryDir>

namespace tavrel::test {

struct WorkspaceOrg {
  QTemporaryDir dir;
  PreferencesStore prefs{dir.filePath(QStringLiteral("preferences.json"))};
  MemorySecretStore secrets;
  TokenStore tokenStore{secrets};
  FakeOrg org;
  HttpClient client;
  std::unique_ptr<AppSettings> settings = AppSettings::load(prefs);
  ConnectionsController connections{*settings, tokenStore, prefs};
  AuthController auth{connections, client, tokenStore};

  WorkspaceOrg() {
    const auto make = [&](const char* id) {
      return SalesforceConnection(QString::fromLatin1(id), QString::fromLatin1(id), QString(),
                                  SalesforceLoginHostType::customDomain, org.baseUrl(), QStringLiteral("client"),
                                  QStringLiteral(" 60.0 "));
    };
    prefs.setString(QString::fromLatin1(ConnectionsController::kConnectionsKey),
                    SalesforceConnection::encodeList({make("A"), make("B")}));
    prefs.setString(QString::fromLatin1(ConnectionsController::kActiveIdKey), QStringLiteral("A"));
    await(connections.init());
  }

  void signIn(SalesforceTokens tokens) {
    auth.status = AuthStatus::authenticated;
    auth.tokens = std::make_shared<const SalesforceTokens>(std::move(tokens));
  }
  void signOut() {
    auth.status = AuthStatus::unauthenticated;
    auth.tokens.reset();
  }
  // Deletes every connection; the sign-in state is left as it was.
  void removeConnections() {
    const auto status = auth.status;
    const auto tokens = auth.tokens;
    for (const auto& c : connections.connections()) await(connections.deleteConnection(c.id));
    auth.status = status;
    auth.tokens = tokens;
  }
};

}  // namespace tavrel::test
