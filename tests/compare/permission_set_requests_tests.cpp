// The Perm Set Compare tab's requests over two fake orgs, without widgets:
// the list, the run's queries in order, the warnings, the chunks of setup
// entity names, the paging and the look-ups that end a run.
#include "compare/permission_set_requests.h"
#include "support/await.h"
#include "support/org_pair_services.h"
#include "support/permset_org.h"
#include "support/test_main.h"

#include <QTest>

using namespace tavrel;
using namespace tavrel::permset_compare;
using namespace tavrel::test;
using namespace tavrel::test::permset_org;

namespace {

// Builds a list item from an Id, with the name also used as its label.
PermissionSetItem chosenItem(const QString& id, const QString& name) { return {id, name, name}; }

// Builds the request helper over the pair's compare services and waits for a compare from
// connection "A" to "B", returning the finished result.
PermissionSetCompareResult runCompare(OrgPairServices& f, const PermissionSetItem& chosen) {
  const PermissionSetRequests requests(f.compareServices());
  return await(requests.compare(QStringLiteral("A"), QStringLiteral("B"), chosen));
}

// Runs the same compare but returns the failure text that failureOf reports for it.
QString compareFailure(OrgPairServices& f, const PermissionSetItem& chosen) {
  const PermissionSetRequests requests(f.compareServices());
  return failureOf(requests.compare(QStringLiteral("A"), QStringLiteral("B"), chosen));
}

// A tooling query of one side: that side's org and its SOQL for a set.
struct ToolingQuery {
  // True for the A side's org, false for B's.
  bool onA;
  // Builds that kind's query text from a permission set Id, so one entry can name the query for
  // either side's set.
  QString (*soql)(const QString& setId);
};

}  // namespace

// Registers ToolingQuery with Qt's type system so QTest data columns can hold QList<ToolingQuery>.
Q_DECLARE_METATYPE(ToolingQuery)

namespace {

// Binds an entity type to accessSoql so these queries match the one-argument signature of tabSoql
// and the others, for use in the tables below.
QString apexClassAccess(const QString& id) { return accessSoql(id, QStringLiteral("ApexClass")); }
QString apexPageAccess(const QString& id) { return accessSoql(id, QStringLiteral("ApexPage")); }
QString customPermissionAccess(const QString& id) { return accessSoql(id, QStringLiteral("CustomPermission")); }

}  // namespace

// Each slot sets up two fake orgs with canned answers, runs the requests and checks the queries
// sent, the result rows, the warnings or the failure text.
class PermissionSetRequestsTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The list is sorted by display text and drops the record whose Id fails the check, leaving two
  // items. The compare then sends queries in this order: A's list, A's set by Id, B's set by the
  // quoted API name of A's set, and B's set by Id. After that each grant kind is fetched, A before
  // B.
  void listsThenRunsEachKindABeforeB() {
    OrgPairServices f;
    answerBothOrgs(f);
    QueryLog log(f);
    const PermissionSetRequests requests(f.compareServices());
    const QList<PermissionSetItem> sets = await(requests.permissionSets(QStringLiteral("A")));
    // Sorted by display text; the broken Id is left out.
    QCOMPARE(sets.size(), 2);
    QCOMPARE(sets[0].displayText(), QStringLiteral("C++ Devs"));
    QCOMPARE(sets[1].id, kSetA);

    const PermissionSetCompareResult result = runCompare(f, sets[1]);
    // The apostrophe in O'Neil is sent as \' in the by-name lookup on B.
    QStringList expected{"A query: " + kListSoql, "A query: " + byId(kSetA),
                         "B query: " + byName(QStringLiteral("O\\'Neil Ops")), "B query: " + byId(kSetB)};
    // Object and field permissions go through the query API and the other five kinds through the
    // Tooling API, in this fixed order.
    const std::pair<const char*, QString (*)(const QString&)> kinds[] = {
        {"query: ", objectSoql},      {"query: ", fieldSoql},        {"tooling: ", apexClassAccess},
        {"tooling: ", apexPageAccess}, {"tooling: ", tabSoql},        {"tooling: ", recordTypeSoql},
        {"tooling: ", customPermissionAccess}};
    for (const auto& [api, soql] : kinds)
      expected << QStringLiteral("A ") + QLatin1String(api) + soql(kSetA)
               << QStringLiteral("B ") + QLatin1String(api) + soql(kSetB);
    QCOMPARE(log.lines, expected);
    // Each row reads Category|Name|Status|Alpha|Beta. The four rows come out sorted by category
    // and then by name.
    QCOMPARE(resultRowLines(result.rows), (QStringList{"Object Permission|Account|Different|READ|READ EDIT",
                                                       "Tab Setting|standard-Account|Only in Alpha|Visibility=DefaultOn|",
                                                       "Tab Setting|standard-Case|Only in Alpha|Visibility=Hidden|",
                                                       "User Permission|PermissionsRunReports|Different|false|true"}));
    // The result keeps the unescaped API name and the side's display name, Alpha for connection A.
    QCOMPARE(result.permissionSetName, QStringLiteral("O'Neil Ops"));
    QCOMPARE(result.aName, QStringLiteral("Alpha"));
    QVERIFY(result.warnings.isEmpty());
  }

  // A kind the Tooling API of one side does not know is a warning, and the
  // run goes on; any other failure ends it.
  void unknownKindsBecomeWarnings_data() {
    // The tooling queries that answer with an invalid-type error, each on its own side for that
    // side's set.
    QTest::addColumn<QList<ToolingQuery>>("unknown");
    QTest::addColumn<QStringList>("warnings");
    QTest::newRow("tab settings on B") << QList<ToolingQuery>{{false, tabSoql}}
                                       << QStringList{"Beta: Tab settings not supported."};
    QTest::newRow("record types on A") << QList<ToolingQuery>{{true, recordTypeSoql}}
                                       << QStringList{"Alpha: Record type visibility not supported."};
    QTest::newRow("apex classes on A, custom permissions on both")
        << QList<ToolingQuery>{{true, apexClassAccess}, {true, customPermissionAccess}, {false, customPermissionAccess}}
        << QStringList{"Alpha: Apex class access not supported.", "Alpha: Custom permissions not supported.",
                       "Beta: Custom permissions not supported."};
  }
  // Each query in the row is answered with an invalid type "Unknown". The warnings read "<side
  // name>: <kind> not supported." and come out in sorted order.
  void unknownKindsBecomeWarnings() {
    QFETCH(QList<ToolingQuery>, unknown);
    QFETCH(QStringList, warnings);
    OrgPairServices f;
    answerBothOrgs(f);
    for (const ToolingQuery& q : unknown)
      (q.onA ? f.orgA : f.orgB).query.setToolingQuery(q.soql(q.onA ? kSetA : kSetB),
                                                      FakeCompareOrg::invalidType(QStringLiteral("Unknown")));
    const PermissionSetCompareResult result = runCompare(f, chosenItem(kSetA, QStringLiteral("O'Neil Ops")));
    QCOMPARE(result.warnings, warnings);
    // Making one kind unknown leaves the other kinds alone: A's two tab rows appear in every data
    // row.
    QCOMPARE(resultRowLines(result.rows).filter("Tab Setting").size(), 2);

    // A 500 with an empty body is not turned into a warning. It ends the whole compare with this
    // message.
    f.orgB.query.setToolingQuery(tabSoql(kSetB), FakeQueryOrg::serverErrorEmpty());
    QCOMPARE(compareFailure(f, chosenItem(kSetA, QStringLiteral("O'Neil Ops"))),
             QStringLiteral("Bad state: Query failed (500)."));
  }

  // Setup entity names are asked for 100 Ids at a time, and sorted.
  void setupEntityNamesInChunks() {
    OrgPairServices f;
    answerBothOrgs(f);
    Json access = Json::array();
    QStringList ids;
    for (int i = 0; i < 150; ++i) {
      // The index is zero-padded to five digits, and mid(10, 5) below reads those digits back, so
      // Id number 7 gets the name Class00007.
      ids << QStringLiteral("01p0000000%1AAA").arg(i, 5, 10, QLatin1Char('0'));
      access.push_back({{"SetupEntityId", ss(ids.last())}, {"SetupEntityType", "ApexClass"}});
    }
    f.orgA.query.setToolingQuery(apexClassAccess(kSetA), records(access));
    const auto names = [](const QStringList& chunk) {
      Json rows = Json::array();
      for (const QString& id : chunk) rows.push_back({{"Id", ss(id)}, {"Name", "Class" + ss(id.mid(10, 5))}});
      return records(rows);
    };
    const QString first = soql::namesByIds(QStringLiteral("ApexClass"), QStringLiteral("Name"), ids.mid(0, 100));
    const QString second = soql::namesByIds(QStringLiteral("ApexClass"), QStringLiteral("Name"), ids.mid(100));
    f.orgA.query.setToolingQuery(first, names(ids.mid(0, 100)));
    f.orgA.query.setToolingQuery(second, names(ids.mid(100)));
    // The log starts after the canned answers are set, so it holds only the queries the compare
    // sends.
    QueryLog log(f);
    const PermissionSetCompareResult result = runCompare(f, chosenItem(kSetA, QStringLiteral("O'Neil Ops")));

    const QStringList sent = log.lines;
    const qsizetype at = sent.indexOf("A tooling: " + apexClassAccess(kSetA));
    QVERIFY(at >= 0);
    QCOMPARE(sent.mid(at, 4), (QStringList{"A tooling: " + apexClassAccess(kSetA), "A tooling: " + first,
                                           "A tooling: " + second, "B tooling: " + apexClassAccess(kSetB)}));
    const QStringList classes = resultRowLines(result.rows).filter("Apex Class Access");
    // All 150 classes exist only in A. They are sorted by name from Class00000 to Class00149 and
    // show Enabled=true on the Alpha side only.
    QCOMPARE(classes.size(), 150);
    QCOMPARE(classes.first(), QStringLiteral("Apex Class Access|Class00000|Only in Alpha|Enabled=true|"));
    QCOMPARE(classes.last(), QStringLiteral("Apex Class Access|Class00149|Only in Alpha|Enabled=true|"));
  }

  // A's field permissions come in two pages, and the rows of both pages appear in the result. The
  // request for the next page is sent right after the first field query.
  void followsNextPages() {
    OrgPairServices f;
    answerBothOrgs(f);
    const QString next = answerFieldPermissionsInTwoPages(f.orgA);
    const PermissionSetCompareResult result = runCompare(f, chosenItem(kSetA, QStringLiteral("O'Neil Ops")));
    QCOMPARE(resultRowLines(result.rows).filter("Field Permission"),
             (QStringList{"Field Permission|Account.Rating|Only in Alpha|READ|",
                          "Field Permission|Account.Site|Only in Alpha|EDIT|"}));
    const QStringList log = f.orgA.queryLog();
    QCOMPARE(log.at(log.indexOf("query: " + fieldSoql(kSetA)) + 1), "next: " + next);
  }

  // A read that follows next pages by itself stops with an error when the org
  // hands out a page it gave before, or pages without end.
  void automaticPagingStopsOnALoop_data() {
    QTest::addColumn<bool>("repeat");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("requests");
    QTest::newRow("next page repeats") << true
                                       << "Bad state: Unexpected query response: the next page repeats an earlier one."
                                       << 2;
    QTest::newRow("more than 500 pages") << false << "Bad state: Unexpected query response: more than 500 pages."
                                         << 500;
  }
  void automaticPagingStopsOnALoop() {
    QFETCH(bool, repeat);
    QFETCH(QString, failure);
    QFETCH(int, requests);
    OrgPairServices f;
    const QString soql = QStringLiteral("SELECT Id FROM ObjectPermissions");
    // Builds the URL of page n under A's data path.
    const auto next = [&](int n) { return f.orgA.dataPath() + "/query/01g000000000001AAA-" + QString::number(n); };
    const auto page = [](const QString& nextUrl) {
      // Every page holds one record and points on to nextUrl.
      return FakeResponse::json(FakeQueryOrg::page(Json::array({{{"Id", "1"}}}), 1'000'000, false, nextUrl));
    };
    f.orgA.query.setQuery(soql, page(next(1)));
    // 600 next pages are answered, more than the limit, so the stop comes from the paging check
    // and not from running out of answers.
    for (int n = 1; n <= 600; ++n) f.orgA.query.setNextPage(next(n), page(repeat ? next(1) : next(n + 1)));
    QCOMPARE(failureOf(PermissionSetRequests::queryAll(f.compareServices(), QStringLiteral("A"), soql, false)),
             failure);
    // The count of queries A logged shows how far paging went before it stopped.
    QCOMPARE(f.orgA.queryLog().size(), requests);
  }

  void lookupsThatEndTheRun_data() {
    QTest::addColumn<QString>("bAnswer");  // "none", "broken id" or "" (the set is there)
    QTest::addColumn<bool>("aRecordMissing");
    QTest::addColumn<QString>("failure");
    QTest::newRow("no set of that name in B")
        << "none" << false << "Bad state: Permission set not found in Connection B (by API Name: O'Neil Ops).";
    QTest::newRow("B's Id is not Id-shaped") << "broken id" << false
                                             << "Bad state: Permission set not found in Connection B.";
    QTest::newRow("A's record is gone") << "" << true
                                        << "Bad state: Permission set record not found in Connection A.";
  }
  // Each row makes one of the set look-ups fail and expects the matching message. Only a missing
  // set in B names the API name searched for.
  void lookupsThatEndTheRun() {
    QFETCH(QString, bAnswer);
    QFETCH(bool, aRecordMissing);
    QFETCH(QString, failure);
    OrgPairServices f;
    answerBothOrgs(f);
    // The escaped form of O'Neil Ops that the by-name look-up on B sends.
    const QString lookup = byName(QStringLiteral("O\\'Neil Ops"));
    if (bAnswer == "none") f.orgB.query.setQuery(lookup, none());
    if (bAnswer == "broken id") f.orgB.query.setQuery(lookup, records(Json::array({{{"Id", "0PS-broken"}}})));
    // A's by-Id look-up answers with no records.
    if (aRecordMissing) f.orgA.query.setQuery(byId(kSetA), none());
    QCOMPARE(compareFailure(f, chosenItem(kSetA, QStringLiteral("O'Neil Ops"))), failure);
    // Nothing of the grants is asked for.
    QVERIFY(f.orgA.queryLog().filter("ObjectPermissions").isEmpty());
  }
};

// Runs the test class without a GUI application.
TAVREL_TEST_GUILESS_MAIN(PermissionSetRequestsTests)
#include "permission_set_requests_tests.moc"
