#pragma once
// How a tab that works on a connection of its own choosing reaches the org:
// the chosen connection, its tokens (signing in when none are stored) and the
// org's queryable objects. The Import, Star Schema and compare tabs share
// these, each with its own texts.
#include "auth/salesforce_oauth.h"
#include "connection/salesforce_connection.h"
#include "net/http_client.h"

#include <QString>
#include <QStringList>
#include <QCoro/QCoroTask>
#include <optional>
#include <string>

namespace tavrel {

class AuthController;
class ConnectionsController;
class TokenStore;

// The first connection with that id; none for a null id or an unknown one.
std::optional<SalesforceConnection> connectionById(const ConnectionsController& connections,
                                                   const std::optional<QString>& connectionId);

// The refusal of the Import and Star Schema tabs when a connection has no
// tokens even after the sign-in.
inline constexpr const char* kLoginRequired = "Login required to continue.";

// The stored tokens of the connection; without any, the browser sign-in runs
// (its failure passes through) and the store is read again. Still none:
// StateError with `refusal`.
QCoro::Task<SalesforceTokens> requireTokens(AuthController& auth, QString connectionId, TokenStore& tokenStore,
                                            QString refusal);

// The texts an object-list fetch fails with; each tab gives its own.
struct ObjectListTexts {
  QString operation;   // names the request in its error line
  QString unexpected;  // the answer is not a JSON object
  QString noList;      // the object has no "sobjects" list
  std::string entry;   // names an entry in a type error
  QString refusal;     // no tokens even after the sign-in
  // The Import and Star Schema tabs' texts ("List sObjects").
  static ObjectListTexts listSObjects();
};

// Names of the org's queryable objects in code-unit order ("Z" before "a").
// Throws StateError for an unknown connection, a failed answer (its REST
// error line) or an answer that is not an object with a list, and
// Json::type_error for an entry whose "name" is not text or whose
// "queryable" is not a boolean.
QCoro::Task<QStringList> fetchSObjects(AuthController& auth, QString connectionId,
                                       ConnectionsController& connections, HttpClient& client,
                                       TokenStore& tokenStore, ObjectListTexts texts);

}  // namespace tavrel
