#pragma once
// The Query tab on real services: two saved connections "A" (active) and
// "B", both signed in, B on another instance; one fake org answers both.
#include "screens/query/query_screen.h"
#include "soql/query_controller.h"
#include "soql/saved_queries_controller.h"
#include "support/fake_org_query.h"
#include "support/workspace_screen_fixture.h"

namespace tavrel::test {

inline const QString kAccountSoql = QStringLiteral("SELECT Id, Name FROM Account");
inline const QString kAccountA = QStringLiteral("001000000000001AAA");
inline const QString kAccountB = QStringLiteral("001000000000002AAA");
inline const QString kAccountC = QStringLiteral("001000000000003AAA");
inline const QString kNextPath = QStringLiteral("/services/data/v60.0/query/01g000000000001AAA-2000");

struct QueryScreenFixture : WorkspaceScreenFixture<QueryScreen> {
  FakeQueryOrg fake{org};

  // `connections` false: nothing saved, nobody signed in.
  explicit QueryScreenFixture(bool connections = true, std::optional<double> storedRowHeight = std::nullopt) {
    if (storedRowHeight) prefs->setDouble(QString::fromLatin1(QueryScreen::kRowHeightKey), *storedRowHeight);
    start(fake.tokens(), connections);
  }
  // The tab and its services go before the fake org's routes.
  ~QueryScreenFixture() {
    screen.reset();
    services.reset();
  }

  QueryController& query() { return services->get<QueryController>(); }
  SavedQueriesController& saved() { return services->get<SavedQueriesController>(); }

  // Two accounts with a next page holding a third.
  void answerAccounts(bool withNextPage = true) {
    const Json first = Json::array({FakeQueryOrg::record("Account", kAccountA, {{"Id", ss(kAccountA)}, {"Name", "Acme"}}),
                                    FakeQueryOrg::record("Account", kAccountB, {{"Id", ss(kAccountB)}, {"Name", "Bolt"}})});
    const Json second = Json::array({FakeQueryOrg::record("Account", kAccountC, {{"Id", ss(kAccountC)}, {"Name", "Cog"}})});
    fake.setQuery(kAccountSoql, FakeResponse::json(FakeQueryOrg::page(
                                    first, 3, !withNextPage, withNextPage ? std::optional(kNextPath) : std::nullopt)));
    fake.setNextPage(kNextPath, FakeResponse::json(FakeQueryOrg::page(second, 3)));
  }
};

}  // namespace tavrel::test
