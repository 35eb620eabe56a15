#pragma once
// Query resources of the fake org: "/query", "/tooling/query", the query plan
// on "/query/?explain=", next-record pages, object describes, the identity
// URL and the currency look-ups, with ready-made failure answers.
#include "auth/salesforce_oauth.h"
#include "support/fake_org.h"

#include <QHash>
#include <optional>

namespace tavrel::test {

class FakeQueryOrg {
 public:
  static constexpr const char* kUserId = "005000000000001AAA";
  static constexpr const char* kOrgId = "00D000000000001AAA";

  explicit FakeQueryOrg(FakeOrg& org, QString apiVersion = QStringLiteral("60.0"));

  FakeOrg& org() { return _org; }
  const QString& apiVersion() const { return _apiVersion; }
  // "/services/data/v60.0"
  QString dataPath() const;

  // Tokens for this org. Every FakeQueryOrg has an instance URL of its own
  // (same host and port, a distinct path that requests never use), so the
  // query service's process-wide caches never carry over between tests.
  SalesforceTokens tokens() const;
  QString identityUrl() const;

  // Answers by SOQL text, compared after decoding. A text without an answer
  // gets 400 MALFORMED_QUERY.
  void setQuery(const QString& soql, FakeResponse response);
  void setQuery(const QString& soql, FakeHandler handler);
  void setToolingQuery(const QString& soql, FakeResponse response);
  void setExplain(const QString& soql, FakeResponse response);
  // A next page at the path the org hands out ("/services/data/v60.0/query/01g...-2000").
  void setNextPage(const QString& path, FakeResponse response);
  void setNextPage(const QString& path, FakeHandler handler);
  // Describe of an object by its exact name; others get 404.
  void setDescribe(const QString& objectName, FakeResponse response);
  // The identity document at identityUrl(); 404 until set.
  void setIdentity(FakeResponse response);
  void setIdentityUser(const QString& userId = QString::fromLatin1(kUserId));

  // Count of requests to the describe of `objectName`.
  int describeRequests(const QString& objectName) const;
  // Decoded q= of every query request so far, in order ("/query" only).
  QStringList sentQueries() const;

  // ---- bodies ----
  // {"totalSize":..., "done":..., ["nextRecordsUrl":...,] "records":[...]}
  static Json page(Json records, std::optional<qint64> totalSize = std::nullopt, bool done = true,
                   std::optional<QString> nextRecordsUrl = std::nullopt);
  // A record with "attributes" {type, url} followed by `fields` in order.
  static Json record(const QString& type, const QString& id, Json fields);
  static Json describeBody(const QString& name, Json fields);
  static Json field(const QString& name, const QString& type, Json extra = Json::object());
  static Json referenceField(const QString& name, const QString& relationshipName, QStringList targets);

  // ---- failure answers ----
  static FakeResponse malformedQuery();  // 400 [{"errorCode":"MALFORMED_QUERY","message":...}]
  static FakeResponse invalidSession();  // 401 [{"errorCode":"INVALID_SESSION_ID",...}]
  static FakeResponse serverErrorEmpty();  // 500 with an empty body
  static FakeResponse notJson();  // 200 with an HTML body
  static FakeResponse emptyList();  // 200 []

 private:
  FakeResponse _answer(const QHash<QString, FakeHandler>& table, const QString& key,
                       const RecordedRequest& request) const;

  FakeOrg& _org;
  QString _apiVersion;
  QString _instanceTag;
  QHash<QString, FakeHandler> _queries;
  QHash<QString, FakeHandler> _toolingQueries;
  QHash<QString, FakeHandler> _explains;
  QHash<QString, FakeHandler> _nextPages;
  QHash<QString, FakeHandler> _describes;
  std::optional<FakeResponse> _identity;
};

}  // namespace tavrel::test
