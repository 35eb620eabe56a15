/*
 * Checks how a query record becomes a flat row, and how the result's column list is built from
 * such rows. flattenRecord lifts the record's attributes into __sfType and __sfUrl and turns
 * nested maps into dotted keys. It keeps subquery results, nulls, lists and plain values whole.
 * columnsOf replays the controller's order: makeRow per record, addKeysOf after each row, then one
 * pruneEmptyParentColumns over every row so far. The column tests check which undotted columns are
 * dropped while every row leaves them empty, and that a pruned column comes back at the end once a
 * later page fills it.
 */
#include "results/record_flattening.h"
#include "support/test_main.h"

#include <QTest>

using namespace tavrel;

namespace {

// Walks the row in its own iteration order, so the comparisons below check key order as well as
// the set of keys.
QStringList keysOf(const Json& row) {
  QStringList out;
  for (auto it = row.begin(); it != row.end(); ++it) out.append(qs(it.key()));
  return out;
}

// Builds the attributes map a record carries, whose type and url become the row's __sfType and
// __sfUrl.
Json attributes(const char* type, const char* url) { return {{"type", type}, {"url", url}}; }

// Columns of these records as the controller builds them: flattened, keys
// collected in order, then pruned.
QStringList columnsOf(const std::vector<Json>& records, Rows* rowsOut = nullptr) {
  // All rows are kept, because pruning judges a column by every row collected, not just the newest
  // one.
  Rows rows;
  ResultColumns columns;
  for (const Json& record : records) {
    rows.push_back(makeRow(flattenRecord(record)));
    // Keys are gathered row by row, so columns keep the order in which keys were first seen across
    // the records.
    columns.addKeysOf(*rows.back());
  }
  // Runs once after every row is in; a column empty in one row but filled in another is not
  // dropped.
  columns.pruneEmptyParentColumns(rows);
  // The rows are copied out only when the caller asks for them.
  if (rowsOut) *rowsOut = rows;
  return columns.columns();
}

}  // namespace

class RecordFlatteningTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void nestedRelationshipsBecomeDottedPaths() {
    const Json record = {
        {"attributes", attributes("Contact", "/services/data/v60.0/sobjects/Contact/003A")},
        {"Id", "003A"},
        {"Name", "Ada"},
        {"Account",
         {{"attributes", attributes("Account", "/a")},
          {"Name", "Acme"},
          {"Owner", {{"attributes", attributes("User", "/u")}, {"Name", "Bo"}}}}}};
    const Json row = flattenRecord(record);
    // Attributes come first, then keys in record order, with nested maps walked depth first. Each
    // nested map's own attributes leave no key.
    QCOMPARE(keysOf(row), QStringList({"__sfType", "__sfUrl", "Id", "Name", "Account.Name", "Account.Owner.Name"}));
    QCOMPARE(row["__sfType"], Json("Contact"));
    QCOMPARE(row["__sfUrl"], Json("/services/data/v60.0/sobjects/Contact/003A"));
    QCOMPARE(row["Account.Owner.Name"], Json("Bo"));
    // The __sf keys never become columns, so the list starts at Id.
    QCOMPARE(columnsOf({record}), QStringList({"Id", "Name", "Account.Name", "Account.Owner.Name"}));
  }

  void subqueriesCompoundsAndPlainValues() {
    const Json contacts = {{"totalSize", 2},
                           {"done", true},
                           {"records", Json::array({{{"attributes", attributes("Contact", "/c1")}, {"Name", "A"}},
                                                    {{"attributes", attributes("Contact", "/c2")}, {"Name", "B"}}})}};
    const Json record = {{"attributes", {{"type", "  "}, {"url", "/a1"}}},
                         {"Id", "001A"},
                         {"Contacts", contacts},
                         {"Cases", nullptr},
                         {"BillingAddress", {{"city", "Bern"}, {"street", nullptr}}},
                         {"Empty", Json::object()},
                         {"OnlyAttributes", {{"attributes", attributes("User", "/u")}}},
                         {"Tags", Json::array({"a", 1})},
                         {"Amount", 12.5},
                         {"NotSubquery", {{"totalSize", 1}, {"records", Json::array()}}}};
    const Json row = flattenRecord(record);
    // A blank type gives no __sfType. Empty and OnlyAttributes add no key at all. NotSubquery has
    // no done, so it is flattened like any map. The null street still keeps its dotted key.
    QCOMPARE(keysOf(row), QStringList({"__sfUrl", "Id", "Contacts", "Cases", "BillingAddress.city",
                                       "BillingAddress.street", "Tags", "Amount", "NotSubquery.totalSize",
                                       "NotSubquery.records"}));
    QCOMPARE(row["Contacts"], contacts);  // whole, child attributes included
    QVERIFY(row["Cases"].is_null());
    QCOMPARE(row["Tags"], Json::array({"a", 1}));
    QVERIFY(isSoqlSubqueryResult(contacts));
    // A map holding totalSize and records but no done is not taken as a subquery result.
    QVERIFY(!isSoqlSubqueryResult(record["NotSubquery"]));
    // Id still leads the columns even though only __sfUrl came from attributes.
    QCOMPARE(columnsOf({record}).first(), QStringLiteral("Id"));
  }

  void emptyParentColumnsArePruned_data() {
    QTest::addColumn<QString>("firstAccount");  // JSON of 'Account' in the first record
    QTest::addColumn<QStringList>("expected");
    // Null and whitespace-only text both count as empty, so the first record's Account column is
    // pruned and only the second record's Account.Name remains.
    QTest::newRow("null then object") << "null" << QStringList({"Id", "Account.Name"});
    QTest::newRow("blank text") << "\"  \"" << QStringList({"Id", "Account.Name"});
    // Non-blank text and zero are values, so Account stays, listed before Account.Name because the
    // first record gave it first.
    QTest::newRow("text stays") << "\"x\"" << QStringList({"Id", "Account", "Account.Name"});
    QTest::newRow("zero stays") << "0" << QStringList({"Id", "Account", "Account.Name"});
  }
  void emptyParentColumnsArePruned() {
    QFETCH(QString, firstAccount);
    QFETCH(QStringList, expected);
    const Json first = {{"Id", "1"}, {"Account", Json::parse(ss(firstAccount))}};
    const Json second = {{"Id", "2"}, {"Account", {{"Name", "Acme"}}}};
    QCOMPARE(columnsOf({first, second}), expected);
  }

  void onlyFirstSegmentsArePrunedAndPrunedColumnsReturn() {
    // 'Account.Owner' is empty everywhere but is not a first segment.
    const Json a = {{"Account", {{"Owner", nullptr}}}};
    const Json b = {{"Account", {{"Owner", {{"Name", "Bo"}}}}}};
    // Account itself is no column, since both rows hold maps. Account.Owner is null in a and
    // absent in b, yet it stays because it has a dot.
    QCOMPARE(columnsOf({a, b}), QStringList({"Account.Owner", "Account.Owner.Name"}));

    // Page by page: a pruned column comes back when a later page has it,
    // at the end, and goes again while it stays empty.
    Rows rows;
    ResultColumns columns;
    // Each call adds one page and prunes over all rows so far, like the controller paging through
    // results.
    const auto addPage = [&](std::vector<Json> records) {
      for (const Json& r : records) {
        rows.push_back(makeRow(flattenRecord(r)));
        columns.addKeysOf(*rows.back());
      }
      columns.pruneEmptyParentColumns(rows);
      return columns.columns();
    };
    // Parent is null in row 1 and only Parent.Name exists in row 2, so Parent is pruned.
    QCOMPARE(addPage({{{"Id", "1"}, {"Parent", nullptr}}, {{"Id", "2"}, {"Parent", {{"Name", "P"}}}}}),
             QStringList({"Id", "Parent.Name"}));
    // Parent is null again and stays out, while the new Extra is appended.
    QCOMPARE(addPage({{{"Id", "3"}, {"Parent", nullptr}, {"Extra", 1}}}), QStringList({"Id", "Parent.Name", "Extra"}));
    // A text Parent brings the column back after Extra, not in the place it first had.
    QCOMPARE(addPage({{{"Id", "4"}, {"Parent", "kept"}}}), QStringList({"Id", "Parent.Name", "Extra", "Parent"}));
  }
};

TAVREL_TEST_GUILESS_MAIN(RecordFlatteningTests)
#include "record_flattening_tests.moc"
