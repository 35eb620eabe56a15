#pragma once
// Two fake orgs, each on an instance URL of its own, and the services a
// tab's requests run on, without widgets: connection "A" on org A and "B"
// on org B, both with stored tokens, A active.
#include "auth/token_store.h"
#include "compare/compare_common.h"
#include "net/http_client.h"
#include "platform/preferences_store.h"
#include "state/app_settings.h"
#include "state/auth_controller.h"
#include "state/connection_health_controller.h"
#include "state/connections_controller.h"
#include "support/await.h"
#include "support/fake_org_compare.h"
#include "support/memory_secret_store.h"

#include <QTemporaryDir>

namespace tavrel::test {

struct OrgPairServices {
  QTemporaryDir dir;
  PreferencesStore prefs{dir.filePath(QStringLiteral("preferences.json"))};
  MemorySecretStore secrets;
  TokenStore tokenStore{secrets};
  FakeCompareOrg orgA;
  FakeCompareOrg orgB;
  HttpClient client;
  std::unique_ptr<AppSettings> settings = AppSettings::load(prefs);
  ConnectionsController connections{*settings, tokenStore, prefs};
  AuthController auth{connections, client, tokenStore};
  ConnectionHealthController health{client, tokenStore};

  explicit OrgPairServices(const QString& nameA = QStringLiteral("Alpha"), const QString& nameB = QStringLiteral("Beta"))
      : _nameA(nameA), _nameB(nameB) {
    prefs.setString(QString::fromLatin1(ConnectionsController::kConnectionsKey),
                    SalesforceConnection::encodeList({connection("A"), connection("B")}));
    prefs.setString(QString::fromLatin1(ConnectionsController::kActiveIdKey), QStringLiteral("A"));
    await(connections.init());
    await(tokenStore.writeTokensForConnection(QStringLiteral("A"), orgA.tokens()));
    await(tokenStore.writeTokensForConnection(QStringLiteral("B"), orgB.tokens()));
  }

  // Connection "A" (on org A) or "B" (on org B).
  SalesforceConnection connection(const char* id) const {
    const bool a = QByteArrayView(id) == "A";
    return SalesforceConnection(QString::fromLatin1(id), a ? _nameA : _nameB, QString(),
                                SalesforceLoginHostType::customDomain, (a ? orgA : orgB).org.baseUrl(),
                                QStringLiteral("client"), QStringLiteral("60.0"));
  }

  compare::CompareServices compareServices() { return {connections, auth, tokenStore, client, health}; }

 private:
  QString _nameA;
  QString _nameB;
};

}  // namespace tavrel::test
