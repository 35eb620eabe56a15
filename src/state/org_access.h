#pragma once
// How a tab that works on a connection of its own choosing reaches the org:
// the chosen connection, its tokens (signing in when none are stored) and the
// org's queryable objects. The Import and Star Schema tabs share these.
#include "auth/salesforce_oauth.h"
#include "connection/salesforce_connection.h"
#include "core/http_client.h"

#include <QString>
#include <QStringList>
#include <QCoro/QCoroTask>
#include <optional>

namespace tavrel {

class AuthController;
class ConnectionsController;
class TokenStore;

// The first connection with that id; none for a null id or an unknown one.
std::optional<SalesforceConnection> _connectionById(const ConnectionsController& connections,
                                                    const std::optional<QString>& connectionId);

// The stored tokens of the connection; without any, the browser sign-in runs
// (its failure passes through) and the store is read again. Still none:
// StateError "Login required to continue.".
QCoro::Task<SalesforceTokens> _requireTokens(AuthController& auth, QString connectionId, TokenStore& tokenStore);

// Names of the org's queryable objects in code-unit order ("Z" before "a").
// Throws StateError for an unknown connection, a failed answer (its REST
// error line) or an answer that is not an object, and Json::type_error for an
// entry whose "name" is not text or whose "queryable" is not a boolean.
QCoro::Task<QStringList> _fetchSObjects(AuthController& auth, QString connectionId,
                                        ConnectionsController& connections, HttpClient& client,
                                        TokenStore& tokenStore);

// The error line of a failed object-list answer.
QString _formatSalesforceApiError(const HttpResponse& response);

}  // namespace tavrel
