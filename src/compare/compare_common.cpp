/*
 * Holds what both compare tabs share below their widgets: side names and summary texts, the
 * building, ordering and column filtering of result rows, and GETs against a chosen connection. A
 * compare first turns a connection id into a CompareTarget with openConnection, and its connection
 * and tokens then feed every request. getBody, getJson and getJsonAtOrgPath all end in one private
 * GET that throws on a status isSuccessStatus rejects. The JSON ones decode through getDecoded.
 */
#include "compare/compare_common.h"

#include "auth/token_store.h"
#include "core/errors.h"
#include "net/rest_error.h"
#include "core/url_helpers.h"
#include "state/connections_controller.h"
#include "state/org_access.h"

#include <algorithm>
#include <chrono>

namespace tavrel::compare {

std::optional<QString> connectionName(const QList<SalesforceConnection>& connections,
                                      const std::optional<QString>& id) {
  // An empty id returns null without scanning, so even a connection whose id is empty is never
  // matched. Otherwise the first connection with an equal id wins.
  if (!id || id->isEmpty()) return std::nullopt;
  for (const SalesforceConnection& c : connections)
    if (c.id == *id) return c.displayName();
  return std::nullopt;
}

std::pair<QString, QString> sideNames(const std::optional<QString>& aName, const std::optional<QString>& bName) {
  // Blank means empty after trimming: a null name or "  " becomes the fallback, and any other name
  // is returned trimmed.
  const auto named = [](const std::optional<QString>& name, const char* fallback) {
    const QString trimmed = name ? name->trimmed() : QString();
    return trimmed.isEmpty() ? QString::fromLatin1(fallback) : trimmed;
  };
  QString a = named(aName, "Connection A");
  QString b = named(bName, "Connection B");
  const auto fixedKey = [](const QString& s) {
    return s == QLatin1String("Category") || s == QLatin1String("Name") || s == QLatin1String("Status");
  };
  // The check runs after the fallbacks. Two blank names stay "Connection A" and "Connection B",
  // but A named "Connection B" with B blank gives "Connection B (A)" and "Connection B (B)". A
  // side named "Status" would otherwise share compareRow's fixed "Status" key.
  if (a == b || fixedKey(a) || fixedKey(b)) {
    a += QStringLiteral(" (A)");
    b += QStringLiteral(" (B)");
  }
  return {a, b};
}

QString onlyInSummary(const QString& sideName, qsizetype count) {
  return QStringLiteral("Only in ") + sideName + QStringLiteral(": ") + QString::number(count);
}

QString withConnectionPrefix(const std::optional<QString>& name, const QString& text) {
  if (!name || name->isEmpty()) return text;
  return QLatin1Char('[') + *name + QStringLiteral("] ") + text;
}

Row compareRow(RowBuilder& rows, const QString& category, const QString& name, const QString& status,
               const QString& aName, const QString& aValue, const QString& bName, const QString& bValue) {
  rows.beginRow();
  rows.addText("Category", ss(category));
  rows.addText("Name", ss(name));
  rows.addText("Status", ss(status));
  // The side names are the keys of these last two cells, which is why sideNames keeps them apart
  // from each other and from the three fixed keys.
  rows.addText(ss(aName), ss(aValue));
  rows.addText(ss(bName), ss(bValue));
  return rows.endRow();
}

void sortCompareRows(Rows& rows) {
  const auto text = [](const Row& row, const char* key) {
    const Cell value = row->find(key);
    return value.isText() ? textForm(value) : QString();
  };
  // Keys made once per row; std::stable_sort over a strict pair ordering.
  std::vector<std::pair<std::pair<QString, QString>, Row>> keyed;
  keyed.reserve(rows.size());
  // Each row is moved into keyed, so rows holds moved-from entries until the loop below writes
  // every slot back. Rows never changes size, so the indexes line up.
  for (Row& row : rows) keyed.push_back({{text(row, "Category"), text(row, "Name")}, std::move(row)});
  // Pairs compare Category first and Name only on a tie, and a missing value's "" sorts first.
  // stable_sort keeps rows with equal pairs in their incoming order.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  for (size_t i = 0; i < keyed.size(); ++i) rows[i] = std::move(keyed[i].second);
}

QStringList visibleCompareColumns(const QStringList& columns) {
  QStringList visible;
  for (const QString& c : columns)
    if (c != QLatin1String("Category")) visible << c;
  return visible;
}

QCoro::Task<CompareTarget> openConnection(CompareServices services, QString connectionId) {
  const std::optional<SalesforceConnection> connection = services.connections.connectionById(connectionId);
  // The lookup comes before requireTokens, so an unknown id fails without any sign-in attempt.
  if (!connection) throw StateError("Connection not found.");
  SalesforceTokens tokens =
      co_await requireTokens(services.auth, connectionId, services.tokenStore, kNotAuthenticated);
  co_return CompareTarget{*connection, std::move(tokens)};
}

namespace {

QCoro::Task<QByteArray> getBody(HttpClient& client, QUrl url, QString accessToken, QString operation) {
  HttpRequest request{"GET", std::move(url), bearerHeaders(accessToken), {}};
  request.operation = operation;
  HttpResponse response = co_await client.send(std::move(request));
  // A rejected status throws here, so callers only ever receive the body of a successful answer.
  if (!isSuccessStatus(response.status)) throw StateError(restErrorLine(operation, response));
  co_return std::move(response.body);
}

// An answer that does not parse is a discarded value, which every caller
// refuses with its own "Unexpected … response." line.
QCoro::Task<Json> getDecoded(HttpClient& client, QUrl url, QString accessToken, QString operation) {
  const QByteArray body = co_await getBody(client, std::move(url), std::move(accessToken), std::move(operation));
  co_return parseJsonOrDiscarded(body);
}

QUrl resourceUrl(const CompareTarget& target, const QByteArray& resourcePath, const QByteArray& rawQuery) {
  // The stored API version is trimmed first, so surrounding spaces never reach the path.
  const QByteArray path = dataPathPrefix(target.connection.apiVersion.trimmed()) + resourcePath;
  return urlOnInstance(target.tokens.instanceUrl, path, rawQuery);
}

}  // namespace

QCoro::Task<QByteArray> getBody(HttpClient& client, CompareTarget target, QByteArray resourcePath,
                                QByteArray rawQuery, QString operation) {
  const QUrl url = resourceUrl(target, resourcePath, rawQuery);
  co_return co_await getBody(client, url, target.tokens.accessToken, std::move(operation));
}

QCoro::Task<Json> getJson(HttpClient& client, CompareTarget target, QByteArray resourcePath, QByteArray rawQuery,
                          QString operation) {
  const QUrl url = resourceUrl(target, resourcePath, rawQuery);
  co_return co_await getDecoded(client, url, target.tokens.accessToken, std::move(operation));
}

QCoro::Task<Json> getJsonAtOrgPath(HttpClient& client, CompareTarget target, QString pathAndQuery,
                                   QString operation) {
  // Unlike getJson this skips resourceUrl: the org's path and query are used as given, without the
  // version prefix, and only placed on the instance URL.
  const QUrl url = urlOnInstanceFromOrgPath(target.tokens.instanceUrl, pathAndQuery);
  co_return co_await getDecoded(client, url, target.tokens.accessToken, std::move(operation));
}

qint64 nowMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace tavrel::compare
