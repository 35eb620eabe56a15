// The Star Schema tab's requests over two fake orgs, without widgets: the
// object list and describes of the connection asked for, and the Fields
// dialog's describes, kept per name until another connection is chosen.
#include "schema/schema_requests.h"
#include "support/await.h"
#include "support/org_pair_services.h"
#include "support/test_main.h"

#include <QTest>
#include <memory>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// Two fake orgs with identical object lists and a one-field Account describe. The requests object
// works over the connections, auth, token store and client of OrgPairServices.
struct SchemaOrgs : OrgPairServices {
  std::unique_ptr<SchemaRequests> requests = std::make_unique<SchemaRequests>(connections, auth, tokenStore, client);

  SchemaOrgs() {
    for (FakeCompareOrg* org : {&orgA, &orgB}) {
      // Hidden__c, marked false, never appears in the list, while true and unset are listed.
      org->setSObjects({{"Contact", true}, {"Account", std::nullopt}, {"Hidden__c", false}});
      org->setDescribeFields("Account", Json::array({FakeQueryOrg::field("Id", "id")}));
    }
  }
};

// Counts describe calls for one object from the paths the fake org has recorded.
int describes(const FakeCompareOrg& org, const QString& object) {
  return static_cast<int>(org.comparePaths().count("/sobjects/" + object + "/describe"));
}

}  // namespace

class SchemaRequestsTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void listsAndDescribesOnTheConnectionAskedFor() {
    SchemaOrgs f;
    // Names come back sorted, and only org B is asked, through one /sobjects call.
    QCOMPARE(await(f.requests->objectNames(QStringLiteral("B"))), (QStringList{"Account", "Contact"}));
    QCOMPARE(f.orgB.comparePaths(), QStringList{"/sobjects"});
    const SObjectDescribe account = await(f.requests->describe(f.connection("A"), QStringLiteral("Account")));
    QCOMPARE(account.name, QStringLiteral("Account"));
    QCOMPARE(account.fields.keys(), QStringList{"Id"});
    // A describe on A reaches only A; B's recorded paths are unchanged.
    QCOMPARE(f.orgA.comparePaths(), QStringList{"/sobjects/Account/describe"});
    QCOMPARE(f.orgB.comparePaths(), QStringList{"/sobjects"});
    // An unknown connection id fails with its own message.
    QCOMPARE(failureOf(f.requests->objectNames(QStringLiteral("Z"))), QStringLiteral("Bad state: Connection not found."));
  }

  void dialogDescribeFailuresAskNothing_data() {
    QTest::addColumn<bool>("chosen");  // whether a connection is chosen at all
    QTest::addColumn<QString>("connectionId");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("failure");
    QTest::newRow("blank name") << true << "A" << "  " << "Bad state: sObject required.";
    QTest::newRow("no connection") << false << "" << "Account" << "Bad state: Select a connection first.";
    // A whitespace-only id is treated like no connection, not like an unknown one.
    QTest::newRow("blank connection") << true << " " << "Account" << "Bad state: Select a connection first.";
    QTest::newRow("unknown connection") << true << "Z" << "Account" << "Bad state: Connection not found.";
  }
  void dialogDescribeFailuresAskNothing() {
    QFETCH(bool, chosen);
    QFETCH(QString, connectionId);
    QFETCH(QString, name);
    QFETCH(QString, failure);
    SchemaOrgs f;
    const std::optional<QString> id = chosen ? std::optional<QString>(connectionId) : std::nullopt;
    QCOMPARE(failureOf(f.requests->describeForDialog(id, name)), failure);
    // None of these failures sends a request to org A or keeps a describe.
    QVERIFY(f.orgA.org.requests.isEmpty());
    QVERIFY(f.requests->keptDescribeNames().isEmpty());
  }

  void dialogDescribesAreKeptUntilAnotherConnectionIsChosen() {
    SchemaOrgs f;
    const std::optional<QString> a = QStringLiteral("A");
    // The name is trimmed both for the request and as the key it is kept under.
    QCOMPARE(await(f.requests->describeForDialog(a, QStringLiteral(" Account "))).name, QStringLiteral("Account"));
    QCOMPARE(f.requests->keptDescribeNames(), QStringList{"Account"});
    // Kept: no connection is needed to give it again.
    QCOMPARE(await(f.requests->describeForDialog(std::nullopt, QStringLiteral("Account"))).name,
             QStringLiteral("Account"));
    // The second answer came from the kept describe, so org A was asked only once.
    QCOMPARE(describes(f.orgA, "Account"), 1);

    // A describe on its way when another connection is chosen is given, not kept.
    f.requests->forgetDescribes();
    QVERIFY(f.requests->keptDescribeNames().isEmpty());
    // hold makes org B keep the describe open until releaseHeld, so forgetDescribes runs while it
    // is still on its way.
    f.orgB.hold = true;
    QCoro::Task<SObjectDescribe> late = f.requests->describeForDialog(QStringLiteral("B"), QStringLiteral("Account"));
    QVERIFY(spinUntil([&] { return f.orgB.heldCount() == 1; }));
    f.requests->forgetDescribes();
    f.orgB.releaseHeld();
    QCOMPARE(await(std::move(late)).name, QStringLiteral("Account"));
    // The late answer reaches its caller but is not kept.
    QVERIFY(f.requests->keptDescribeNames().isEmpty());
    QCOMPARE(describes(f.orgB, "Account"), 1);
  }
};

TAVREL_TEST_GUILESS_MAIN(SchemaRequestsTests)
#include "schema_requests_tests.moc"
