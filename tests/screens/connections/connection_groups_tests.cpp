/*
 * Checks how connections are sorted into named sections and how the remembered expanded/collapsed
 * layout of those sections is read, changed and written back. `groupConnections` turns a flat list
 * into ordered sections. `GroupLayout` round-trips through a JSON object string: `decode` either
 * rejects the text or yields a layout, `toggle` flips one name, `removeStale` drops names no
 * longer in use, and `encode` writes the result.
 */
#include "screens/connections/connection_groups.h"
#include "support/test_main.h"

#include <QTest>

using namespace tavrel;

namespace {
// Builds a production connection whose id doubles as its name, so only the group differs between
// test connections.
SalesforceConnection inGroup(const QString& id, const QString& group) {
  return SalesforceConnection(id, id, group, SalesforceLoginHostType::production, QString(), QString(),
                              QStringLiteral("60.0"));
}
// Reduces sections to their names so a whole ordering can be compared in one `QCOMPARE`.
QStringList names(const std::vector<ConnectionSection>& sections) {
  QStringList out;
  for (const auto& s : sections) out << s.name;
  return out;
}
}  // namespace

class ConnectionGroupsTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Empty, all-whitespace and the literal "Ungrouped" all land in one leading Ungrouped section
  // (ids 3, 5, 6). "A" and "  A " merge into a single "A" section once trimmed.
  void sectionOrder() {
    const auto sections = groupConnections({inGroup("1", "b"), inGroup("2", "A"), inGroup("3", ""),
                                            inGroup("4", "  A "), inGroup("5", "Ungrouped"), inGroup("6", " \t")});
    QCOMPARE(names(sections), (QStringList{"Ungrouped", "A", "b"}));
    QCOMPARE(sections[0].connections.size(), 3);
    QCOMPARE(sections[0].connections[0].id, QStringLiteral("3"));  // list order kept
    QCOMPARE(sections[1].connections.size(), 2);
    QCOMPARE(sections[1].connections[1].id, QStringLiteral("4"));
  }

  // Only a JSON object decodes; absent, blank, malformed, array or bare-value text all give no
  // layout, which the test replaces with a default layout.
  void storedLayout_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("read");
    QTest::addColumn<bool>("salesExpanded");
    QTest::newRow("absent") << QString() << false << true;
    QTest::newRow("blank") << QStringLiteral("  ") << false << true;
    QTest::newRow("not json") << QStringLiteral("{oops") << false << true;
    QTest::newRow("array") << QStringLiteral("[false]") << false << true;
    QTest::newRow("bare value") << QStringLiteral("false") << false << true;
    QTest::newRow("object") << QStringLiteral("{\"Sales\":false,\"Ops\":\"no\"}") << true << false;
  }
  void storedLayout() {
    QFETCH(QString, stored);
    QFETCH(bool, read);
    // A null `QString` stands for a missing preference, so it is passed as `nullopt` rather than
    // as an empty string.
    const auto layout = GroupLayout::decode(stored.isNull() ? std::nullopt : std::optional<QString>(stored));
    QCOMPARE(layout.has_value(), read);
    const GroupLayout shown = layout.value_or(GroupLayout());
    QTEST(shown.isExpanded(QStringLiteral("Sales")), "salesExpanded");
    QVERIFY(shown.isExpanded(QStringLiteral("Ops")));  // a non-boolean value is skipped
    if (read) QCOMPARE(shown.encode(), QStringLiteral("{\"Sales\":false}"));
  }

  // Starting from `{Old:false, A:true}`, toggling B adds `B:false` and toggling A flips it to
  // false.
  void toggleAndStaleNames() {
    GroupLayout layout = *GroupLayout::decode(QStringLiteral("{\"Old\":false,\"A\":true}"));
    layout.toggle(QStringLiteral("B"));  // a missing name starts expanded, so this collapses
    layout.toggle(QStringLiteral("A"));
    QCOMPARE(layout.encode(), QStringLiteral("{\"Old\":false,\"A\":false,\"B\":false}"));
    // The first call reports a change because "Old" is dropped; the second finds nothing to drop
    // and returns false.
    QVERIFY(layout.removeStale({QStringLiteral("A"), QStringLiteral("B")}));
    QVERIFY(!layout.removeStale({QStringLiteral("A"), QStringLiteral("B")}));
    layout.toggle(QStringLiteral("B"));
    QCOMPARE(layout.encode(), QStringLiteral("{\"A\":false,\"B\":true}"));
  }
};

TAVREL_TEST_MAIN(ConnectionGroupsTests)
#include "connection_groups_tests.moc"
