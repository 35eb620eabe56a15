// The star graph derived from a describe: which fields become nodes, edges
// and self-loop labels, how edges merge and how nodes sort.
#include "schema/star_graph.h"
#include "star_fixtures.h"
#include "support/test_main.h"

#include <QTest>

using namespace tavrel;
using namespace tavrel::starfix;

namespace {

// Plain nodes as their id, polymorphic ones as "id=title(targets)".
QString nodesText(const StarGraph& g) {
  QStringList out;
  for (const StarNode& n : g.nodes) {
    // A polymorphic node shows its targets joined by commas; a plain node shows its title only
    // when it differs from the id.
    out.append(n.isPolymorphic ? QStringLiteral("%1=%2(%3)").arg(n.id, n.title, n.lines.join(','))
                               : (n.id == n.title ? n.id : n.id + QStringLiteral("=") + n.title));
  }
  return out.join(QStringLiteral("; "));
}

QString edgesText(const StarGraph& g) {
  QStringList out;
  // Edges print as from>to:label in the graph's order, joined by bars.
  for (const StarEdge& e : g.edges) out.append(e.from + QStringLiteral(">") + e.to + QStringLiteral(":") + e.label);
  return out.join(QStringLiteral(" | "));
}

}  // namespace

// Lets a list of field describes be a column type in the data-driven test.
Q_DECLARE_METATYPE(QList<tavrel::SObjectFieldDescribe>)

class StarGraphTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void contactExample() {
    // The centre name is trimmed before use.
    const StarGraph g = buildStarGraph(QStringLiteral(" Contact "), contactDescribe());
    QCOMPARE(g.centerName, QStringLiteral("Contact"));
    // Three User lookups merge into one node, ReportsTo points back at Contact and becomes a loop
    // label, and two-target WhoId gets its own poly:WhoId node. Account sorts before User even
    // though fields name Owner first.
    QCOMPARE(nodesText(g), QStringLiteral("Account; User; poly:WhoId=Who(Contact,Lead)"));
    // A merged edge's labels come sorted and comma-joined, not in field order (Owner, CreatedBy,
    // LastModifiedBy).
    QCOMPARE(edgesText(g), QStringLiteral("Contact>Account:Account | Contact>User:CreatedBy, LastModifiedBy, Owner"
                                          " | Contact>poly:WhoId:Who"));
    QCOMPARE(g.selfLoopLabels, QStringList{QStringLiteral("ReportsTo")});
    QCOMPARE(g.nodeById.size(), 3);
    // nodeById indexes the same nodes, so the polymorphic node is the third one.
    QCOMPARE(g.nodeById.value(QStringLiteral("poly:WhoId")), g.nodes[2]);
  }

  void fieldRules_data() {
    QTest::addColumn<QString>("centre");
    QTest::addColumn<QList<SObjectFieldDescribe>>("fields");
    QTest::addColumn<QString>("nodes");
    QTest::addColumn<QString>("edges");
    QTest::addColumn<QStringList>("loops");

    // A reference with no targets adds no node, no edge and no loop.
    QTest::newRow("no reference fields") << "Account"
                                         << QList{field("Name", std::nullopt, {}, "string"),
                                                  field("ParentId", QStringLiteral("Parent"), {}, "reference")}
                                         << ""
                                         << "" << QStringList{};
    // The reference type is matched without regard to case.
    QTest::newRow("type in any case") << "Case"
                                      << QList{field("AccountId", QStringLiteral("Account"), {"Account"}, "REFERENCE"),
                                               field("ContactId", QStringLiteral("Contact"), {"Contact"}, "Reference")}
                                      << "Account; Contact"
                                      << "Case>Account:Account | Case>Contact:Contact" << QStringList{};
    // Without a relationship name, the label is the trimmed field name.
    QTest::newRow("no relationship name")
        << "Case" << QList{field(" Vendor__c ", std::nullopt, {"Account"})} << "Account"
        << "Case>Account:Vendor__c" << QStringList{};
    // Targets that are blank after trimming are dropped, and a field left with none adds nothing.
    QTest::newRow("blank targets skipped")
        << "Case" << QList{field("AId", QStringLiteral("A"), {"  "}), field("BId", QStringLiteral("B"), {" ", ""})}
        << ""
        << "" << QStringList{};
    // The self match is case-sensitive after trimming: contact becomes a node, both ReportsTo
    // fields loop, and the repeated label is kept twice.
    QTest::newRow("self reference is exact") << "Contact"
                                             << QList{field("ReportsToId", QStringLiteral("ReportsTo"), {"Contact"}),
                                                      field("MasterId", QStringLiteral("Master"), {"contact"}),
                                                      field("ReportsToId2", QStringLiteral("ReportsTo"), {" Contact "})}
                                             << "contact"
                                             << "Contact>contact:Master" << QStringList{"ReportsTo", "ReportsTo"};
    // The blank target drops out of the list while the centre stays, and the field is still
    // polymorphic. Edges keep field order while nodes come out sorted.
    QTest::newRow("polymorphic naming the centre")
        << "Lead"
        << QList{field("WhoId", QStringLiteral("Who"), {"Lead", " ", "Contact"}),
                 field("ContactId", QStringLiteral("Contact"), {"Contact"})}
        << "Contact; poly:WhoId=Who(Lead,Contact)"
        << "Lead>poly:WhoId:Who | Lead>Contact:Contact" << QStringList{};
    // Five fields give two edges: the User edge keeps its first-seen place, and the repeated owner
    // label appears once.
    QTest::newRow("three fields to one target")
        << "Task"
        << QList{field("OwnerId", QStringLiteral("owner"), {"User"}),
                 field("CreatedById", QStringLiteral("CreatedBy"), {"User"}),
                 field("AccountId", QStringLiteral("Account"), {"Account"}),
                 field("LastModifiedById", QStringLiteral("LastModifiedBy"), {"User"}),
                 field("OwnerId2", QStringLiteral("owner"), {"User"})}
        << "Account; User"
        << "Task>User:CreatedBy, LastModifiedBy, owner | Task>Account:Account" << QStringList{};
    // A joined "from→to" key would split this centre's name at its arrow.
    QTest::newRow("arrow in a name") << QStringLiteral("A→B") << QList{field("CId", QStringLiteral("C"), {"C"})} << "C"
                                     << QStringLiteral("A→B>C:C") << QStringList{};
  }

  void fieldRules() {
    QFETCH(QString, centre);
    QFETCH(QList<SObjectFieldDescribe>, fields);
    // The describe carries the same centre name, so self references match it.
    const StarGraph g = buildStarGraph(centre, describeOf(centre, fields));
    QTEST(nodesText(g), "nodes");
    QTEST(edgesText(g), "edges");
    QTEST(g.selfLoopLabels, "loops");
  }
};

TAVREL_TEST_MAIN(StarGraphTests)
#include "star_graph_tests.moc"
