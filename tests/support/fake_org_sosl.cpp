/*
 * Serves the search and anonymous Apex routes of a fake org on a shared FakeOrg. Each route looks
 * up its decoded query parameter in a table of fixed responses and falls back on a miss. Searches
 * fall back to 400 MALFORMED_SEARCH and scripts to a successful Apex result, and both fallbacks
 * can be replaced. sentSearches() and sentScripts() read back the recorded requests, and
 * refusedTokens() points at a local port with no listener.
 */
#include "support/fake_org_sosl.h"

#include <QTcpServer>

namespace tavrel::test {

// The fallbacks are set in the initializer list, so both routes answer before any setter has run.
FakeSoslOrg::FakeSoslOrg(FakeOrg& org, QString apiVersion)
    : _org(org), _apiVersion(std::move(apiVersion)), _searchFallback(malformedSearch()),
      _scriptFallback(FakeResponse::json(apexSuccess())) {
  _org.route("GET", searchPath(), [this](const RecordedRequest& r) {
    // QHash::value returns the fallback on a miss; it is read per request, so setSearchFallback
    // affects every later search.
    return _searches.value(r.queryValue(QStringLiteral("q")), _searchFallback);
  });
  _org.route("GET", executeAnonymousPath(), [this](const RecordedRequest& r) {
    return _scripts.value(r.queryValue(QStringLiteral("anonymousBody")), _scriptFallback);
  });
}

QString FakeSoslOrg::dataPath() const { return QStringLiteral("/services/data/v") + _apiVersion; }

SalesforceTokens FakeSoslOrg::tokens() const {
  SalesforceTokens t;
  t.accessToken = QStringLiteral("00D!fake.sosl.token");
  t.instanceUrl = _org.baseUrl();
  t.tokenType = QStringLiteral("Bearer");
  return t;
}

// Listening on localhost with no port given lets the system pick a free one; the probe closes when
// the block ends, so nothing listens there afterwards. If listen fails, the port stays 0.
SalesforceTokens FakeSoslOrg::refusedTokens() {
  quint16 port = 0;
  {
    QTcpServer probe;
    if (probe.listen(QHostAddress::LocalHost)) port = probe.serverPort();
  }
  SalesforceTokens t;
  t.accessToken = QStringLiteral("00D!fake.sosl.token");
  t.instanceUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
  t.tokenType = QStringLiteral("Bearer");
  return t;
}

// A second set for the same text replaces the first answer.
void FakeSoslOrg::setSearch(const QString& sosl, FakeResponse response) { _searches.insert(sosl, std::move(response)); }
void FakeSoslOrg::setSearchFallback(FakeResponse response) { _searchFallback = std::move(response); }
void FakeSoslOrg::setExecuteAnonymous(const QString& apex, FakeResponse response) {
  _scripts.insert(apex, std::move(response));
}
void FakeSoslOrg::setExecuteAnonymousFallback(FakeResponse response) { _scriptFallback = std::move(response); }

QStringList FakeSoslOrg::sentSearches() const {
  QStringList out;
  for (const auto& r : _org.requestsTo(searchPath())) out.append(r.queryValue(QStringLiteral("q")));
  return out;
}

QStringList FakeSoslOrg::sentScripts() const {
  QStringList out;
  for (const auto& r : _org.requestsTo(executeAnonymousPath()))
    out.append(r.queryValue(QStringLiteral("anonymousBody")));
  return out;
}

Json FakeSoslOrg::searchRecords(Json records) {
  Json body = Json::object();
  body["searchRecords"] = std::move(records);
  return body;
}

// A compiled, successful run: line and column are -1 and every problem field is null.
Json FakeSoslOrg::apexSuccess() {
  return Json{{"line", -1},           {"column", -1},         {"compiled", true},
              {"success", true},      {"compileProblem", nullptr}, {"exceptionStackTrace", nullptr},
              {"exceptionMessage", nullptr}};
}

// Not compiled, with the position and text of the problem; the exception fields stay null.
Json FakeSoslOrg::apexCompileProblem(int line, int column, const QString& problem) {
  return Json{{"line", line},         {"column", column},          {"compiled", false},
              {"success", false},     {"compileProblem", ss(problem)}, {"exceptionStackTrace", nullptr},
              {"exceptionMessage", nullptr}};
}

Json FakeSoslOrg::apexException(const QString& message, const QString& stackTrace) {
  return Json{{"line", 1},            {"column", 1},               {"compiled", true},
              {"success", false},     {"compileProblem", nullptr}, {"exceptionStackTrace", ss(stackTrace)},
              {"exceptionMessage", ss(message)}};
}

FakeResponse FakeSoslOrg::malformedSearch() {
  return FakeResponse::json(
      Json::array({{{"message", "line 1:5 no viable alternative at character '}'"}, {"errorCode", "MALFORMED_SEARCH"}}}),
      400);
}

}  // namespace tavrel::test
