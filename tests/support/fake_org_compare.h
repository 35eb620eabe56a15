#pragma once
// The resources the compare tabs read from an org: the object list
// ("/sobjects") and object describes, on top of the query routes. Each
// instance is an org of its own (its own server). Answers can be held back
// and released later, to let a test change the tab's choices in between.
#include "auth/salesforce_oauth.h"
#include "support/fake_org.h"
#include "support/fake_org_query.h"

#include <QList>
#include <functional>
#include <optional>

namespace tavrel::test {

class FakeCompareOrg {
 public:
  FakeCompareOrg();

  FakeOrg org;
  FakeQueryOrg query{org};  // API version 60.0

  SalesforceTokens tokens() const { return query.tokens(); }
  QString dataPath() const { return query.dataPath(); }

  // The object list: one entry per (name, queryable); a null queryable
  // leaves the key out.
  void setSObjects(const QList<std::pair<QString, std::optional<bool>>>& entries);
  void setSObjectsResponse(FakeResponse response);
  // The describe of `objectName` (exact, decoded); other objects get 404 NOT_FOUND.
  void setDescribeFields(const QString& objectName, Json fields);
  void setDescribeResponse(const QString& objectName, FakeResponse response);

  // While true, answers of the list and describe routes wait for releaseHeld().
  bool hold = false;
  void releaseHeld();
  int heldCount() const { return static_cast<int>(_held.size()); }

  // Requests to the list and describe routes, in order (decoded paths).
  QStringList comparePaths() const;
  // Query requests in order: "query: <q>", "tooling: <q>" or "next: <path>".
  QStringList queryLog() const;
  // 400 INVALID_TYPE, as a Tooling API that does not know `type` answers.
  static FakeResponse invalidType(const QString& type);

 private:
  void _answer(const FakeResponse& response, std::function<void(FakeResponse)> respond);

  FakeResponse _sobjects = FakeResponse::json({{"sobjects", Json::array()}});
  QList<std::pair<FakeResponse, std::function<void(FakeResponse)>>> _held;
};

}  // namespace tavrel::test
