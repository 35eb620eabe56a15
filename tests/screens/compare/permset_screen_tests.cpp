// The Perm Set Compare tab against two fake orgs: the list, the run's
// requests in order with their exact SOQL, warnings, paging, validation
// and the result view.
#include "compare_fixture.h"
#include "grid_view/results_grid.h"
#include "screens/compare/permission_set_compare_screen.h"
#include "widgets/connection_picker.h"
#include "widgets/expandable_section.h"
#include "support/permset_org.h"
#include "support/test_main.h"

#include <QLabel>

using namespace tavrel;
using namespace tavrel::test;
using namespace tavrel::test::permset_org;

namespace {

using PermsetFixture = CompareFixture<PermissionSetCompareScreen>;

// Connection A is picked as well as B because the list comes from A's query, as the first logged
// line of the first test shows. The wait and settle must finish before the picker is searched,
// since findData on a picker that is not yet filled returns -1. QVERIFY returns only from this
// helper, so a timeout records the failure but lets the calling test carry on.
void loadAndChoose(PermsetFixture& f, const QString& id) {
  f.pickA("A");
  f.pickB("B");
  f.click("compareLoad");
  QVERIFY(spinUntil([&] { return !f.screen->loadingPermissionSets(); }));
  f.settle();
  auto* sets = f.find<QComboBox>("compareItemPicker");
  PermsetFixture::choose(sets, sets->findData(id));
}

// Waits until comparing() is false and then settles, so that labels, warnings and grids are built
// before a test reads them.
void runPermsetCompare(PermsetFixture& f) {
  f.click("compareRun");
  QVERIFY(spinUntil([&] { return !f.screen->comparing(); }));
  f.settle();
}

// A hidden or missing label gives an empty string, so tests compare with QString() to mean that no
// error is shown. isVisibleTo is checked against the screen rather than the label's own flag.
QString permsetErrorLine(PermsetFixture& f) {
  auto* label = f.find<QLabel>("compareError");
  return label && label->isVisibleTo(f.screen.get()) ? label->text() : QString();
}

// Dereferences result() without a check, so callers verify s.result() first. Each line reads
// Category|Name|Status|A value|B value, with an empty last field when a row exists only on A.
QStringList rowLines(const PermissionSetCompareScreen& s) { return resultRowLines(s.result()->rows); }

}  // namespace

class PermsetScreenTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void runsTheQueriesInOrderWithExactSoql() {
    PermsetFixture f;
    answerBothOrgs(f);
    QueryLog log(f);
    PermissionSetCompareScreen& s = f.show();
    // The placeholder shows before anything is loaded.
    QVERIFY(f.find<QLabel>("comparePlaceholder")->isVisible());
    loadAndChoose(f, kSetA);

    // Sorted by display text; the broken Id is left out; nothing is chosen by the load.
    QCOMPARE(s.permissionSets().size(), 2);
    // "C++ Devs" is first because the list is sorted by display text.
    QCOMPARE(s.permissionSets()[0].displayText(), QStringLiteral("C++ Devs"));
    runPermsetCompare(f);
    QCOMPARE(permsetErrorLine(f), QString());
    QVERIFY(s.result());

    // B is looked up by the API name of the set chosen on A, and the quote in O'Neil is escaped as
    // \' inside the SOQL. Object and field permissions then go through the data query, and the
    // rest go through tooling queries, with A and B alternating for each kind.
    const QStringList expected{
        "A query: " + kListSoql,
        "A query: " + byId(kSetA),
        "B query: " + byName(QStringLiteral("O\\'Neil Ops")),
        "B query: " + byId(kSetB),
        "A query: " + objectSoql(kSetA),
        "B query: " + objectSoql(kSetB),
        "A query: " + fieldSoql(kSetA),
        "B query: " + fieldSoql(kSetB),
        "A tooling: " + accessSoql(kSetA, "ApexClass"),
        "B tooling: " + accessSoql(kSetB, "ApexClass"),
        "A tooling: " + accessSoql(kSetA, "ApexPage"),
        "B tooling: " + accessSoql(kSetB, "ApexPage"),
        "A tooling: " + tabSoql(kSetA),
        "B tooling: " + tabSoql(kSetB),
        "A tooling: " + recordTypeSoql(kSetA),
        "B tooling: " + recordTypeSoql(kSetB),
        "A tooling: " + accessSoql(kSetA, "CustomPermission"),
        "B tooling: " + accessSoql(kSetB, "CustomPermission"),
    };
    QCOMPARE(log.lines, expected);  // the list, then the run's seventeen
    // Only rows that differ appear, and the side names Alpha and Beta are the statuses' labels.
    QCOMPARE(rowLines(s), (QStringList{"Object Permission|Account|Different|READ|READ EDIT",
                                       "Tab Setting|standard-Account|Only in Alpha|Visibility=DefaultOn|",
                                       "Tab Setting|standard-Case|Only in Alpha|Visibility=Hidden|",
                                       "User Permission|PermissionsRunReports|Different|false|true"}));
    QVERIFY(s.result()->warnings.isEmpty());
    // The summary shows the name unescaped, while the SOQL above carries the escaped form.
    QCOMPARE(f.find<QLabel>("permsetSummaryName")->text(), QStringLiteral("Permission Set: O'Neil Ops"));
  }

  void summaryKeepsNamesAsTyped() {
    // Names containing %1 and %2 must come out unchanged, which would fail if the label text went
    // through a further QString::arg pass.
    PermsetFixture f(QStringLiteral("Prod %1 copy"), QStringLiteral("Dev %2"));
    answerBothOrgs(f);
    f.show();
    loadAndChoose(f, kSetA);
    runPermsetCompare(f);
    // Two rows exist only in A, the two tab settings, and none exist only in B.
    QCOMPARE(f.find<QLabel>("compareSummaryOnlyInA")->text(), QStringLiteral("Only in Prod %1 copy: 2"));
    QCOMPARE(f.find<QLabel>("compareSummaryOnlyInB")->text(), QStringLiteral("Only in Dev %2: 0"));
  }

  void aNameWithAPlusArrivesWhole() {
    PermsetFixture f;
    answerBothOrgs(f);
    f.show();
    // A answers for a set named "C++ Devs", and B finds nothing by that name, which gives the
    // not-found error.
    answerEmptySide(f.orgA, kSetA2, {{"Id", ss(kSetA2)}, {"Name", "C++ Devs"}});
    f.orgB.query.setQuery(byName(QStringLiteral("C++ Devs")), none());
    loadAndChoose(f, kSetA2);
    runPermsetCompare(f);
    QCOMPARE(permsetErrorLine(f), QStringLiteral("Bad state: Permission set not found in Connection B (by API Name: C++ Devs)."));
    const RecordedRequest lookup = f.orgB.org.requestsTo(f.orgB.dataPath() + "/query").last();
    QCOMPARE(lookup.queryValue("q"), byName(QStringLiteral("C++ Devs")));
    // Each plus is sent as %2B and the space as +. An unencoded plus would be decoded as a space,
    // so B would be asked about "C   Devs".
    QVERIFY(lookup.rawQuery.contains("C%2B%2B+Devs"));
  }

  void unsupportedTabSettingsOnBGiveOneWarning() {
    PermsetFixture f;
    answerBothOrgs(f);
    // Only B's tab-setting query fails. That gives one warning prefixed with B's side name, while
    // A's tab rows still show as Only in Alpha.
    f.orgB.query.setToolingQuery(tabSoql(kSetB), FakeCompareOrg::invalidType("PermissionSetTabSetting"));
    PermissionSetCompareScreen& s = f.show();
    loadAndChoose(f, kSetA);
    runPermsetCompare(f);
    QVERIFY(s.result());
    QCOMPARE(s.result()->warnings, QStringList{"Beta: Tab settings not supported."});
    QCOMPARE(rowLines(s).filter("Tab Setting").size(), 2);
    QVERIFY(rowLines(s).filter("Tab Setting").first().contains("Only in Alpha"));
    QCOMPARE(f.find<QLabel>("permsetWarning")->text(), QStringLiteral("Beta: Tab settings not supported."));

    // The view: groups in order, one box per group sized by its rows.
    auto* details = f.find<ExpandableSection>("compareDetails");
    // The details section starts collapsed.
    QVERIFY(!details->isExpanded());
    QStringList headings;
    for (auto* h : f.screen->findChildren<QLabel*>("permsetGroupHeading")) headings << h->text();
    // The groups come in category order, and each heading counts its rows.
    QCOMPARE(headings, (QStringList{"Object Permission (1)", "Tab Setting (2)", "User Permission (1)"}));
    QList<int> heights;
    for (auto* box : f.screen->findChildren<QWidget*>("permsetGridBox")) heights << box->height();
    // The box with two rows is taller than the boxes with one, and the pixel heights are pinned
    // exactly.
    QCOMPARE(heights, (QList<int>{140, 172, 140}));
    // Index 1 is the Tab Setting grid, the second group in order.
    auto* grid = f.screen->findChildren<ResizableResultsGrid*>("permsetGrid").at(1);
    QCOMPARE(grid->params().columns, (QStringList{"Name", "Status", "Alpha", "Beta"}));
    QCOMPARE(grid->params().totalSize, 2);
    QCOMPARE(grid->params().rowHeight, 36.0);

    // The details are expanded and the animations finish before the screenshot, so the shot shows
    // the open view.
    details->toggle();
    QVERIFY(test::settleAnimations(f.screen.get()));
    f.settle();
    QVERIFY(f.screen->grab().save(PermsetFixture::screenshotPath(QStringLiteral("permset_compare_tab"))));
  }

  void followsFieldPermissionPages() {
    PermsetFixture f;
    answerBothOrgs(f);
    // A's field permissions arrive in two pages. Rows from both pages must appear, and the log
    // must show that the next-page URL was followed.
    const QString next = answerFieldPermissionsInTwoPages(f.orgA);
    PermissionSetCompareScreen& s = f.show();
    loadAndChoose(f, kSetA);
    runPermsetCompare(f);
    QVERIFY(s.result());
    QCOMPARE(rowLines(s).filter("Field Permission"),
             (QStringList{"Field Permission|Account.Rating|Only in Alpha|READ|",
                          "Field Permission|Account.Site|Only in Alpha|EDIT|"}));
    QVERIFY(f.orgA.queryLog().contains("next: " + next));
  }

  void validationSendsNothing() {
    PermsetFixture f;
    answerBothOrgs(f);
    f.show();
    // Each click shows only the first failing rule, in this order: Run with no connection, then
    // Load with no connection, then the same connection twice, then no set chosen. None of these
    // sends a request.
    f.click("compareRun");
    QCOMPARE(permsetErrorLine(f), QStringLiteral("Select Connection A."));
    f.click("compareLoad");
    QCOMPARE(permsetErrorLine(f), QStringLiteral("Select a connection first."));
    f.pickA("A");
    f.pickB("A");
    f.click("compareRun");
    QCOMPARE(permsetErrorLine(f), QStringLiteral("Select two different connections."));
    f.pickB("B");
    f.click("compareRun");
    QCOMPARE(permsetErrorLine(f), QStringLiteral("Select a permission set."));
    QVERIFY(f.orgA.queryLog().isEmpty());
    QVERIFY(f.orgB.queryLog().isEmpty());
  }

  void aLateListForAnotherConnectionAIsDropped() {
    PermsetFixture f;
    answerBothOrgs(f);
    // A's answer is delayed so that connection A can be changed while the list request is in
    // flight.
    f.orgA.org.answerDelayMs = 300;
    f.show();
    f.pickA("A");
    f.click("compareLoad");
    QVERIFY(f.screen->loadingPermissionSets());
    f.pickA("B");
    QVERIFY(spinUntil([&] { return !f.screen->loadingPermissionSets(); }));
    f.settle();
    // The request was sent once, but its late answer is dropped: the list stays empty, the picker
    // stays disabled and no error is shown.
    QCOMPARE(f.orgA.queryLog(), QStringList{"query: " + kListSoql});
    QVERIFY(f.screen->permissionSets().isEmpty());
    QVERIFY(!f.find<QComboBox>("compareItemPicker")->isEnabled());
    QCOMPARE(permsetErrorLine(f), QString());
  }

  void allInvalidIdsLeaveTheListEmpty() {
    PermsetFixture f;
    // Neither row is accepted as a valid Id, both the one with an Id and the one with none, so the
    // list ends up empty without an error.
    f.orgA.query.setQuery(kListSoql, records(Json::array({{{"Id", "0PS0000000000001"}, {"Name", "x"}},
                                                          {{"Name", "no id"}}})));
    f.show();
    f.pickA("A");
    f.click("compareLoad");
    QVERIFY(spinUntil([&] { return !f.screen->loadingPermissionSets(); }));
    f.settle();
    QVERIFY(f.screen->permissionSets().isEmpty());
    QVERIFY(!f.find<QComboBox>("compareItemPicker")->isEnabled());
    QCOMPARE(permsetErrorLine(f), QString());
  }
};

TAVREL_TEST_MAIN(PermsetScreenTests)
#include "permset_screen_tests.moc"
