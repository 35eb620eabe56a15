// How each shared service is made. One factory per service, in the order of
// the service table; a factory looks up what its service is built on first
// (in the table's "built from" order), so those are created before it.
// AppSettings is put in by start-up as loaded and has no factory.
#include "services/services.h"

#include "apex/apex_controller.h"
#include "apex/saved_apex_controller.h"
#include "auth/salesforce_oauth.h"
#include "auth/token_store.h"
#include "core/detached.h"
#include "net/http_client.h"
#include "import/saved_field_mappings.h"
#include "platform/plugin_registry.h"
#include "platform/preferences_store.h"
#include "platform/secret_store.h"
#include "platform/url_launcher.h"
#include "soql/query_controller.h"
#include "soql/saved_queries_controller.h"
#include "sosl/saved_sosl_controller.h"
#include "sosl/sosl_controller.h"
#include "state/app_settings.h"
#include "state/auth_controller.h"
#include "state/connection_health_controller.h"
#include "state/connections_controller.h"

namespace tavrel {

void addStandardServiceFactories(Services& services) {
  // 2. The HTTP client, one for the process, never closed.
  services.setFactory<HttpClient>([](Services&) { return std::make_unique<HttpClient>(); });

  // 3. TokenStore on the per-user secret store.
  services.setFactory<TokenStore>([](Services& s) { return std::make_unique<TokenStore>(s.secrets()); });

  // 4. ConnectionHealthController on TokenStore and the HTTP client.
  services.setFactory<ConnectionHealthController>([](Services& s) {
    TokenStore& tokens = s.get<TokenStore>();
    HttpClient& client = s.get<HttpClient>();
    return std::make_unique<ConnectionHealthController>(client, tokens);
  });

  // 5. ConnectionsController on TokenStore and AppSettings; its list loads
  // in the background.
  services.setFactory<ConnectionsController>([](Services& s) {
    TokenStore& tokens = s.get<TokenStore>();
    AppSettings& settings = s.get<AppSettings>();
    auto controller = std::make_unique<ConnectionsController>(settings, tokens, s.preferences());
    controller->startInit();
    return controller;
  });

  // 6. AuthController on ConnectionsController, TokenStore and the HTTP
  // client; the browser is the url_launcher plug-in.
  services.setFactory<AuthController>([](Services& s) {
    ConnectionsController& connections = s.get<ConnectionsController>();
    TokenStore& tokens = s.get<TokenStore>();
    HttpClient& client = s.get<HttpClient>();
    auto controller = std::make_unique<AuthController>(connections, client, tokens,
                                                       SalesforceOauth(s.plugins().find<UrlLauncher>()));
    controller->bind();
    controller->startInit();
    return controller;
  });

  // 7. QueryController on ConnectionsController, AuthController and the HTTP client.
  services.setFactory<QueryController>([](Services& s) {
    ConnectionsController& connections = s.get<ConnectionsController>();
    AuthController& auth = s.get<AuthController>();
    HttpClient& client = s.get<HttpClient>();
    return std::make_unique<QueryController>(auth, connections, client);
  });

  // 8. SoslController, built as number 7.
  services.setFactory<SoslController>([](Services& s) {
    ConnectionsController& connections = s.get<ConnectionsController>();
    AuthController& auth = s.get<AuthController>();
    HttpClient& client = s.get<HttpClient>();
    return std::make_unique<SoslController>(auth, connections, client);
  });

  // 9. ApexController, built as number 7.
  services.setFactory<ApexController>([](Services& s) {
    ConnectionsController& connections = s.get<ConnectionsController>();
    AuthController& auth = s.get<AuthController>();
    HttpClient& client = s.get<HttpClient>();
    return std::make_unique<ApexController>(auth, connections, client);
  });

  // 10. SavedQueriesController; its list loads in the background (init never fails).
  services.setFactory<SavedQueriesController>([](Services& s) {
    auto controller = std::make_unique<SavedQueriesController>(s.preferences());
    startDetached(controller->init(), logFailure("Loading saved queries failed:"));
    return controller;
  });

  // 11. SavedSoslController, started as number 10.
  services.setFactory<SavedSoslController>([](Services& s) {
    auto controller = std::make_unique<SavedSoslController>(s.preferences());
    startDetached(controller->init(), logFailure("Loading saved searches failed:"));
    return controller;
  });

  // 12. SavedApexController, started as number 10.
  services.setFactory<SavedApexController>([](Services& s) {
    auto controller = std::make_unique<SavedApexController>(s.preferences());
    startDetached(controller->init(), logFailure("Loading saved scripts failed:"));
    return controller;
  });

  // 13. SavedFieldMappingsController; its list loads in the background (init never fails).
  services.setFactory<SavedFieldMappingsController>([](Services& s) {
    auto controller = std::make_unique<SavedFieldMappingsController>(s.preferences());
    startDetached(controller->init(), logFailure("Loading saved mappings failed:"));
    return controller;
  });
}

}  // namespace tavrel
