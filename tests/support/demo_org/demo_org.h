#pragma once
// The demo org: the tests' fake org serving, on 127.0.0.1, the sign-in
// (an authorize page that asks nothing and sends the browser straight back,
// the token exchange with its PKCE check), the identity documents, and the
// REST and Tooling query, query plan, next page, object list, describe and
// delete resources over the built-in data set, a search, anonymous Apex and
// Bulk API 2.0 upsert jobs.
#include "support/demo_org/demo_bulk.h"
#include "support/demo_org/demo_data.h"
#include "support/demo_org/demo_soql.h"
#include "support/fake_oauth.h"
#include "support/fake_org.h"

#include <QHash>
#include <QStringList>
#include <memory>

namespace tavrel::demo {

class DemoOrg {
 public:
  static constexpr quint16 kDefaultPort = 17180;
  static constexpr const char* kClientId = "TavrelDemoOrgClient";
  // Records per page, as the org sends them by default.
  static constexpr int kBatchSize = 2000;

  // Port 0 picks a free port (tests).
  explicit DemoOrg(quint16 port = 0, DemoVariant variant = DemoVariant::production);
  ~DemoOrg();

  bool isListening() const { return _org->port() != 0; }
  quint16 port() const { return _org->port(); }
  QString baseUrl() const { return _org->baseUrl(); }
  QString identityUrl() const;

  DemoDataSet& data() { return _data; }

 private:
  using Request = test::RecordedRequest;
  using Response = test::FakeResponse;

  bool _authorized(const Request& request) const;
  Response _dataResource(const Request& request);
  Response _deleteResource(const Request& request);
  Response _bulkResource(const Request& request);
  Response _objectList(const QString& apiPath, bool tooling) const;
  Response _identity(const Request& request) const;
  Response _userInfo(const Request& request) const;
  Response _query(const QString& soql, const QString& apiPath, bool tooling);
  Response _explain(const QString& soql, bool tooling);
  Response _nextPage(const QString& locator, const QString& apiPath);
  Response _page(const std::shared_ptr<const DemoQuery>& query, const std::vector<QString>& ids, size_t offset,
                 const QString& apiPath, const QString& locator);

  struct Cursor {
    std::shared_ptr<const DemoQuery> query;
    std::vector<QString> ids;
  };

  std::unique_ptr<test::FakeOrg> _org;
  std::unique_ptr<test::FakeOAuth> _oauth;
  DemoDataSet _data;
  DemoBulkJobs _bulk{_data};
  QString _accessToken;
  QHash<QString, Cursor> _cursors;
  QStringList _cursorOrder;  // oldest first; the oldest go when there are too many
  int _nextCursor = 1;
};

}  // namespace tavrel::demo
