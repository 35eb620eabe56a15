// The Object Compare tab's requests over two fake orgs, without widgets:
// the object list from A, the describes of A and then B, and a compare
// that stops asking once it is no longer wanted or A's describe fails.
#include "compare/object_compare_requests.h"
#include "support/await.h"
#include "support/org_pair_services.h"
#include "support/test_main.h"

#include <QTest>
#include <atomic>

using namespace tavrel;
using namespace tavrel::object_compare;
using namespace tavrel::test;

namespace {

Json accountFields(const char* extraField) {
  return Json::array({FakeQueryOrg::field("Id", "id"), FakeQueryOrg::field(extraField, "string")});
}

QStringList rowNamesAndStatuses(const CompareResult& result) {
  QStringList out;
  for (const Row& row : result.rows) out << textForm(row->find("Name")) + '|' + textForm(row->find("Status"));
  return out;
}

}  // namespace

class ObjectCompareRequestsTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void listsTheObjectsOfAThenDescribesAThenB() {
    OrgPairServices f;
    f.orgA.setSObjects({{"Contact", true}, {"Account", std::nullopt}, {"Hidden__c", false}});
    f.orgA.setDescribeFields("Account", accountFields("Foo__c"));
    f.orgB.setDescribeFields("Account", accountFields("Bar__c"));
    const ObjectCompareRequests requests(f.compareServices());
    QCOMPARE(await(requests.objectNames(QStringLiteral("A"))), (QStringList{"Account", "Contact"}));
    QVERIFY(f.orgB.comparePaths().isEmpty());

    // B is asked only once A has answered.
    f.orgA.hold = true;
    QCoro::Task<std::shared_ptr<const CompareResult>> run =
        requests.compare(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Account"), [] { return true; });
    QVERIFY(spinUntil([&] { return f.orgA.heldCount() == 1; }));
    QVERIFY(f.orgB.comparePaths().isEmpty());
    f.orgA.releaseHeld();
    const std::shared_ptr<const CompareResult> result = await(std::move(run));
    QVERIFY(result);
    QCOMPARE(f.orgA.comparePaths(), (QStringList{"/sobjects", "/sobjects/Account/describe"}));
    QCOMPARE(f.orgB.comparePaths(), QStringList{"/sobjects/Account/describe"});
    QCOMPARE(result->objectName, QStringLiteral("Account"));
    QCOMPARE(result->columns, (QStringList{"Category", "Name", "Status", "Alpha", "Beta"}));
    QCOMPARE(rowNamesAndStatuses(*result), (QStringList{"Bar__c|Only in Beta", "Foo__c|Only in Alpha"}));
  }

  // Once the compare is no longer wanted, nothing more is asked for and its
  // outcome is null; a failure of A's describe ends it before B.
  void stopsAsking_data() {
    QTest::addColumn<int>("wantedAnswers");  // how many times `wanted` says yes
    QTest::addColumn<bool>("aFails");
    QTest::addColumn<QStringList>("bPaths");
    QTest::addColumn<QString>("failure");
    QTest::newRow("unwanted after A") << 0 << false << QStringList{} << "<no failure>";
    QTest::newRow("unwanted after B") << 1 << false << QStringList{"/sobjects/Account/describe"} << "<no failure>";
    QTest::newRow("A's describe fails") << 2 << true << QStringList{}
                                        << "Bad state: Describe failed (404): The requested resource does not exist";
  }
  void stopsAsking() {
    QFETCH(int, wantedAnswers);
    QFETCH(bool, aFails);
    QFETCH(QStringList, bPaths);
    QFETCH(QString, failure);
    OrgPairServices f;
    if (!aFails) f.orgA.setDescribeFields("Account", accountFields("Foo__c"));
    f.orgB.setDescribeFields("Account", accountFields("Bar__c"));
    ObjectCompareRequests requests(f.compareServices());
    std::atomic<bool> compared = false;
    requests.setCompareHook([&compared] { compared = true; });
    int asked = 0;
    const auto wanted = [&asked, wantedAnswers] { return asked++ < wantedAnswers; };
    if (failure == "<no failure>") {
      QVERIFY(!await(requests.compare(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Account"), wanted)));
    } else {
      QCOMPARE(failureOf(requests.compare(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Account"), wanted)),
               failure);
    }
    QCOMPARE(f.orgB.comparePaths(), bPaths);
    QVERIFY(!compared);
  }
};

TAVREL_TEST_GUILESS_MAIN(ObjectCompareRequestsTests)
#include "object_compare_requests_tests.moc"
