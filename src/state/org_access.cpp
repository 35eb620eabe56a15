/*
 * Shared org-access steps for tabs that pick their own connection: find the connection by id, get
 * its tokens (signing in when none are stored), and list the org's queryable objects.
 * `fetchSObjects` chains these steps. It looks the connection up, gets its tokens through
 * `requireTokens`, and sends a GET for the sObjects list under the connection's API version. It
 * then checks the status and parses the body. `queryableNames` filters and sorts the parsed list.
 */
#include "state/org_access.h"

#include "auth/token_store.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/json_member.h"
#include "net/rest_error.h"
#include "core/url_helpers.h"
#include "state/auth_controller.h"
#include "state/connections_controller.h"

#include <algorithm>

namespace tavrel {

std::optional<SalesforceConnection> connectionById(const ConnectionsController& connections,
                                                   const std::optional<QString>& connectionId) {
  if (!connectionId) return std::nullopt;
  return connections.connectionById(*connectionId);
}

QCoro::Task<SalesforceTokens> requireTokens(AuthController& auth, QString connectionId, TokenStore& tokenStore,
                                            QString refusal) {
  // Stored tokens are used without any sign-in.
  std::optional<SalesforceTokens> stored = co_await tokenStore.readTokensForConnection(connectionId);
  if (stored) co_return std::move(*stored);
  // The sign-in returns nothing; it stores the tokens, so the store is read a second time to pick
  // them up.
  co_await auth.loginForConnectionId(connectionId);
  stored = co_await tokenStore.readTokensForConnection(connectionId);
  if (stored) co_return std::move(*stored);
  // A sign-in that succeeded yet left no record ends here with the caller's own refusal text.
  throw StateError(refusal);
}

ObjectListTexts ObjectListTexts::listSObjects() {
  ObjectListTexts t;
  t.operation = QStringLiteral("List sObjects");
  t.unexpected = QStringLiteral("Unexpected sObjects response.");
  // This tab shows one text for both a non-object answer and a missing list.
  t.noList = t.unexpected;
  t.entry = "sObjects entry";
  t.refusal = QString::fromLatin1(kLoginRequired);
  return t;
}

namespace {

QStringList queryableNames(const Json& answer, const ObjectListTexts& texts) {
  QStringList names;
  const Json* list = presentMember(answer, "sobjects");
  // No list is no answer, not an org without objects.
  if (!list || !list->is_array()) throw StateError(texts.noList);
  for (const Json& entry : *list) {
    // Non-object entries are skipped silently, while an object entry with a wrongly typed field
    // throws below.
    if (!entry.is_object()) continue;
    const Json* name = presentMember(entry, "name");
    if (name && !name->is_string()) throwJsonTypeError(texts.entry + " \"name\" is not text");
    const Json* queryable = presentMember(entry, "queryable");
    if (queryable && !queryable->is_boolean()) throwJsonTypeError(texts.entry + " \"queryable\" is not a boolean");
    // A missing or empty name skips the entry. A missing "queryable" counts as queryable; only an
    // explicit false drops it. Example: {"name":"Account"} is kept,
    // {"name":"Log","queryable":false} is dropped and {"name":5} throws.
    if (!name || name->get_ref<const std::string&>().empty()) continue;
    if (queryable && !queryable->get<bool>()) continue;
    names.append(qs(name->get_ref<const std::string&>()));
  }
  // QString's operator< compares UTF-16 code units: upper case sorts first.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

QCoro::Task<QStringList> fetchSObjects(AuthController& auth, QString connectionId,
                                       ConnectionsController& connections, HttpClient& client,
                                       TokenStore& tokenStore, ObjectListTexts texts) {
  const std::optional<SalesforceConnection> connection = connectionById(connections, connectionId);
  // The connection is checked before the tokens, so an unknown id never starts a browser sign-in.
  if (!connection) throw StateError(QStringLiteral("Connection not found."));
  const SalesforceTokens tokens = co_await requireTokens(auth, connectionId, tokenStore, texts.refusal);
  // The host comes from the tokens and the API version from the connection record.
  QUrl url = urlOnInstance(tokens.instanceUrl, dataPathPrefix(connection->apiVersion) + "/sobjects");
  HttpRequest request;
  request.url = std::move(url);
  request.headers = bearerHeaders(tokens.accessToken);
  request.operation = texts.operation;
  const HttpResponse response = co_await client.send(std::move(request));
  // Any non-success status becomes a StateError carrying the REST error line.
  if (!isSuccessStatus(response.status)) throw StateError(restErrorLine(texts.operation, response));
  const Json answer = parseJsonOrDiscarded(response.body);
  // A body that does not yield a JSON object is reported with the `unexpected` text.
  if (!answer.is_object()) throw StateError(texts.unexpected);
  co_return queryableNames(answer, texts);
}

}  // namespace tavrel
