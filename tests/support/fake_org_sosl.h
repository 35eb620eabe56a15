#pragma once
// Search and anonymous Apex resources of the fake org: "/search" and
// "/tooling/executeAnonymous", answering by the decoded text, with ready-made
// answer bodies.
#include "auth/salesforce_oauth.h"
#include "support/fake_org.h"

#include <QHash>
#include <QStringList>
#include <optional>

namespace tavrel::test {

class FakeSoslOrg {
 public:
  explicit FakeSoslOrg(FakeOrg& org, QString apiVersion = QStringLiteral("60.0"));

  FakeOrg& org() { return _org; }
  // "/services/data/v60.0"
  QString dataPath() const;
  QString searchPath() const { return dataPath() + QStringLiteral("/search"); }
  QString executeAnonymousPath() const { return dataPath() + QStringLiteral("/tooling/executeAnonymous"); }

  SalesforceTokens tokens() const;
  // Tokens whose instance is a local port nothing listens on.
  static SalesforceTokens refusedTokens();

  // Answers by the decoded q=; a text without an answer gets the fallback,
  // which is 400 MALFORMED_SEARCH until set.
  void setSearch(const QString& sosl, FakeResponse response);
  void setSearchFallback(FakeResponse response);
  // Answers by the decoded anonymousBody=; the fallback is apexSuccess().
  void setExecuteAnonymous(const QString& apex, FakeResponse response);
  void setExecuteAnonymousFallback(FakeResponse response);

  // The decoded texts sent so far, in order.
  QStringList sentSearches() const;
  QStringList sentScripts() const;

  // ---- bodies ----
  static Json searchRecords(Json records);  // {"searchRecords": [...]}
  static Json apexSuccess();
  static Json apexCompileProblem(int line, int column, const QString& problem);
  static Json apexException(const QString& message, const QString& stackTrace);

  // ---- failure answers ----
  static FakeResponse malformedSearch();  // 400 [{"errorCode":"MALFORMED_SEARCH","message":...}]

 private:
  FakeOrg& _org;
  QString _apiVersion;
  QHash<QString, FakeResponse> _searches;
  FakeResponse _searchFallback;
  QHash<QString, FakeResponse> _scripts;
  FakeResponse _scriptFallback;
};

}  // namespace tavrel::test
