// first_run_bench [delay_ms]: the first run of three queries, each on a fresh
// connection (nothing cached), against a fake org that holds every answer
// for delay_ms (default 1000). Prints the time until the rows are ready, the
// requests sent, and what sending them one after another would have cost.
#include "soql/query_controller.h"
#include "support/await.h"
#include "support/fake_org_query.h"
#include "support/workspace_org.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>

using namespace tavrel;
using namespace tavrel::test;
using Q = FakeQueryOrg;

namespace {

struct Case {
  const char* name;
  const char* soql;
};

void answerEverything(FakeQueryOrg& fake) {
  fake.setQuery(QStringLiteral("SELECT DefaultCurrencyIsoCode FROM Organization"),
                FakeResponse::json(Q::page(Json::array({{{"DefaultCurrencyIsoCode", "EUR"}}}))));
  fake.setQuery(QStringLiteral("SELECT CurrencyLocaleKey, LocaleSidKey FROM Organization"),
                FakeResponse::json(Q::page(Json::array({{{"CurrencyLocaleKey", "de_DE_EURO"}}}))));
  fake.setDescribe("Contact", FakeResponse::json(Q::describeBody(
                                  "Contact", Json::array({Q::field("Id", "id"), Q::field("Name", "string"),
                                                          Q::referenceField("AccountId", "Account", {"Account"})}))));
  fake.setDescribe("Account", FakeResponse::json(Q::describeBody(
                                  "Account", Json::array({Q::field("Id", "id"), Q::field("Name", "string"),
                                                          Q::field("AnnualRevenue", "currency"),
                                                          Q::referenceField("OwnerId", "Owner", {"User"})}))));
  fake.setDescribe("User", FakeResponse::json(Q::describeBody("User", Json::array({Q::field("Name", "string")}))));
  const Json account = Q::record("Account", "001000000000001AAA",
                                 {{"Id", "001000000000001AAA"}, {"Name", "Acme"}, {"AnnualRevenue", 1250000.5},
                                  {"Owner", Q::record("User", "005000000000001AAA", {{"Name", "Bo"}})}});
  fake.setQuery(QStringLiteral("SELECT Id, Name, AnnualRevenue FROM Account"),
                FakeResponse::json(Q::page(Json::array({account}))));
  fake.setQuery(QStringLiteral("SELECT Id, Name, Account.Name FROM Contact"),
                FakeResponse::json(Q::page(Json::array({Q::record(
                    "Contact", "003000000000001AAA",
                    {{"Id", "003000000000001AAA"}, {"Name", "Ada"}, {"Account", account}})}))));
  fake.setQuery(QStringLiteral("SELECT Id, Name, Account.Name, Account.Owner.Name FROM Contact"),
                FakeResponse::json(Q::page(Json::array({Q::record(
                    "Contact", "003000000000001AAA",
                    {{"Id", "003000000000001AAA"}, {"Name", "Ada"}, {"Account", account}})}))));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int delayMs = argc > 1 ? std::atoi(argv[1]) : 1000;
  const Case cases[] = {{"one object", "SELECT Id, Name, AnnualRevenue FROM Account"},
                        {"one parent", "SELECT Id, Name, Account.Name FROM Contact"},
                        {"two parents", "SELECT Id, Name, Account.Name, Account.Owner.Name FROM Contact"}};
  std::printf("first run with every answer %d ms late\n", delayMs);
  for (const Case& c : cases) {
    WorkspaceOrg base;
    FakeQueryOrg fake{base.org};
    base.signIn(fake.tokens());
    answerEverything(fake);
    base.org.answerDelayMs = delayMs;
    QueryController query{base.auth, base.connections, base.client};
    query.setSoql(QString::fromLatin1(c.soql));
    QElapsedTimer timer;
    timer.start();
    await(query.run());
    const qint64 elapsed = timer.elapsed();
    const int requests = int(base.org.requests.size());
    std::printf("  %-12s rows %s in %6.2f s; %d requests (%5.1f s one after another)\n", c.name,
                query.status() == QueryStatus::done ? "ready" : "FAILED", elapsed / 1000.0, requests,
                requests * delayMs / 1000.0);
  }
  return 0;
}
