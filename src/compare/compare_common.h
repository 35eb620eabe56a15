#pragma once
// What the two compare tabs (Object Compare, Perm Set Compare) share below
// their widgets: the services they use, the requests of a chosen connection,
// the side names, and the result rows and their order.
#include "auth/salesforce_oauth.h"
#include "connection/salesforce_connection.h"
#include "net/http_client.h"
#include "core/json.h"
#include "results/result_row.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QCoro/QCoroTask>
#include <optional>
#include <utility>

namespace tavrel {

class AuthController;
class ConnectionHealthController;
class ConnectionsController;
class TokenStore;

namespace compare {

inline constexpr const char* kSelectConnectionA = "Select Connection A.";
inline constexpr const char* kSelectConnectionB = "Select Connection B.";
inline constexpr const char* kSelectTwoConnections = "Select two different connections.";
inline constexpr const char* kSelectConnectionFirst = "Select a connection first.";
inline constexpr const char* kNotAuthenticated = "Not authenticated for the selected connection.";

struct CompareServices {
  ConnectionsController& connections;
  AuthController& auth;
  TokenStore& tokenStore;
  HttpClient& client;
  ConnectionHealthController& health;
};

// The display name of the connection with that id; null for a null or
// empty id and for an id no connection has.
std::optional<QString> connectionName(const QList<SalesforceConnection>& connections,
                                      const std::optional<QString>& id);

// The two sides' names for statuses, columns and rows: each trimmed name,
// or "Connection A" / "Connection B" when blank. When the two are equal, or
// one of them is a fixed column key, both get " (A)" and " (B)" so that
// every row keeps both sides' values.
std::pair<QString, QString> sideNames(const std::optional<QString>& aName, const std::optional<QString>& bName);

// The summary line "Only in <side name>: <count>"; the name stays as typed.
QString onlyInSummary(const QString& sideName, qsizetype count);

// "[" + name + "] " + text when the name is not empty, else the text alone.
QString withConnectionPrefix(const std::optional<QString>& name, const QString& text);

// A result row: "Category", "Name", "Status", then A's and B's values; the
// rows of one result come from one builder.
Row compareRow(RowBuilder& rows, const QString& category, const QString& name, const QString& status, const QString& aName,
               const QString& aValue, const QString& bName, const QString& bValue);
// Orders rows by "Category", then "Name" (UTF-16 code units; a missing
// value counts as "").
void sortCompareRows(Rows& rows);
// The grid's columns: every key except "Category".
QStringList visibleCompareColumns(const QStringList& columns);

// A connection looked up by id, with the tokens to call it with.
struct CompareTarget {
  SalesforceConnection connection;
  SalesforceTokens tokens;
};
// Fails with "Connection not found." before any sign-in, and with
// "Not authenticated for the selected connection." without tokens after it.
QCoro::Task<CompareTarget> openConnection(CompareServices services, QString connectionId);
// A GET of "/services/data/v<version>" + `resourcePath` (already encoded)
// on the target's instance, giving the answer's body. A status outside
// 200..299 fails with the REST error line under `operation`.
QCoro::Task<QByteArray> getBody(HttpClient& client, CompareTarget target, QByteArray resourcePath,
                                QByteArray rawQuery, QString operation);
// The same, decoded as JSON (a discarded value when the answer does not
// parse).
QCoro::Task<Json> getJson(HttpClient& client, CompareTarget target, QByteArray resourcePath, QByteArray rawQuery,
                          QString operation);
// The same for a path and query the org returned (next pages).
QCoro::Task<Json> getJsonAtOrgPath(HttpClient& client, CompareTarget target, QString pathAndQuery,
                                   QString operation);

// The microseconds since the epoch, the change key of a result's grids.
qint64 nowMicros();

}  // namespace compare
}  // namespace tavrel
