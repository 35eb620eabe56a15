// The permission-set model: the Id check, quoting, chunks, the signature,
// key parsing, the diff rows, the list items and the result groups.
#include "compare/permission_set_diff.h"
#include "support/test_main.h"

#include <QTest>

using namespace tavrel;
using namespace tavrel::permset_compare;

namespace {

// Reads one cell of a row as text, giving empty text when the key is missing.
QString text(const Row& row, const char* key) { return qs(row->toJson().value(key, std::string())); }

Json parse(const char* s) { return Json::parse(s); }

}  // namespace

// Each slot checks one pure function of the permission-set model on literal input, with no orgs
// and no network.
class PermsetSignatureTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // After trimming, an Id must be 15 or 18 characters of letters and digits. Lengths 16 and 17, a
  // hyphen, a quote and the empty string all fail.
  void idCheck_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("valid");
    QTest::newRow("15") << "0PS000000000001" << true;
    QTest::newRow("18") << "0PS000000000001AAA" << true;
    QTest::newRow("15 with spaces") << "  0PS000000000001 " << true;
    QTest::newRow("16") << "0PS000000000001A" << false;
    QTest::newRow("17") << "0PS000000000001AA" << false;
    QTest::newRow("hyphen") << "0PS-00000000001" << false;
    QTest::newRow("quote") << "0PS00000000001'" << false;
    QTest::newRow("empty") << "" << false;
  }
  void idCheck() {
    QFETCH(QString, id);
    QFETCH(bool, valid);
    QCOMPARE(isValidSalesforceId(id), valid);
    // No value at all never passes the check.
    QVERIFY(!isValidSalesforceId(std::nullopt));
  }

  // Backslashes are doubled and each quote becomes \' inside the surrounding quotes. A backslash
  // followed by a quote therefore comes out as four characters between the quotes: two
  // backslashes, a backslash and a quote.
  void quotingAndChunks() {
    QCOMPARE(soqlQuoted(QStringLiteral("O'Neil \\ Ops")), QStringLiteral("'O\\'Neil \\\\ Ops'"));
    QCOMPARE(soqlQuoted(QStringLiteral("\\'")), QStringLiteral("'\\\\\\''"));
    QCOMPARE(soql::permissionSetByName(QStringLiteral("O'Neil_Ops")),
             QStringLiteral("SELECT Id, Name, Label FROM PermissionSet WHERE IsOwnedByProfile = false AND Name = "
                            "'O\\'Neil_Ops' LIMIT 1"));
    // Each Id is quoted, and the Ids are joined by commas with no spaces.
    QCOMPARE(soql::namesByIds("ApexClass", "Name", {"01p1", "01p2"}),
             QStringLiteral("SELECT Id, Name FROM ApexClass WHERE Id IN ('01p1','01p2')"));

    // 250 Ids split into chunks of 100, 100 and 50, in order. Exactly 100 Ids give one chunk, and
    // no Ids give no chunks.
    QStringList ids;
    for (int i = 0; i < 250; ++i) ids << QString::number(i);
    const QList<QStringList> chunks = permset_compare::chunks(ids);
    QCOMPARE(chunks.size(), 3);
    QCOMPARE(chunks[0].size(), 100);
    QCOMPARE(chunks[1].first(), QStringLiteral("100"));
    QCOMPARE(chunks[2].size(), 50);
    QCOMPARE(permset_compare::chunks(ids.mid(0, 100)).size(), 1);
    QVERIFY(permset_compare::chunks({}).isEmpty());
  }

  // A known prefix maps to its category name, and the name is everything after the first colon, so
  // "customPerm:A:B" gives "A:B". An unknown prefix is kept as the category. With no colon, or
  // only a leading one, the category is "Other" and the whole key is the name.
  void parseDiffKey_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("name");
    QTest::newRow("user") << "user:PermissionsApiEnabled" << "User Permission" << "PermissionsApiEnabled";
    QTest::newRow("field") << "field:Account.Rating" << "Field Permission" << "Account.Rating";
    QTest::newRow("obj") << "obj:Account" << "Object Permission" << "Account";
    QTest::newRow("apexClass") << "apexClass:Util" << "Apex Class Access" << "Util";
    QTest::newRow("apexPage") << "apexPage:Home" << "Apex Page Access" << "Home";
    QTest::newRow("tab") << "tab:standard-Account" << "Tab Setting" << "standard-Account";
    QTest::newRow("recordType") << "recordType:Account.Big" << "Record Type Visibility" << "Account.Big";
    QTest::newRow("customPerm") << "customPerm:A:B" << "Custom Permission" << "A:B";
    QTest::newRow("unknown prefix") << "weird:x" << "weird" << "x";
    QTest::newRow("no colon") << "plain" << "Other" << "plain";
    QTest::newRow("leading colon") << ":x" << "Other" << ":x";
  }
  void parseDiffKey() {
    QFETCH(QString, key);
    QFETCH(QString, category);
    QFETCH(QString, name);
    QCOMPARE(permset_compare::detail::parseDiffKey(key), std::make_pair(category, name));
  }

  // Every listed user permission gets a key: one the set lacks reads "false", and the strings
  // "TRUE" and "true" both read "true". Object flags are written as words in a fixed order,
  // leaving out false flags. Rows with an empty or null object, field or record-type name, or a
  // blank class name, are left out. A tab with no Visibility gives "Visibility=".
  void signature() {
    SideGrants g;
    g.permissionSet = parse(R"({"Id":"x","PermissionsApiEnabled":true,"PermissionsRunReports":"TRUE",
                                "PermissionsViewSetup":false,"Name":"Ops"})");
    g.objectPermissions = {parse(R"({"SobjectType":"Account","PermissionsRead":true,"PermissionsEdit":"true",
                                     "PermissionsModifyAllRecords":true,"PermissionsCreate":false})"),
                           parse(R"({"SobjectType":"Case"})"), parse(R"({"SobjectType":""})"),
                           parse(R"({"SobjectType":"Case","PermissionsDelete":true})")};
    g.fieldPermissions = {parse(R"({"Field":"Account.Rating","PermissionsRead":true})"), parse(R"({"Field":null})")};
    g.apexClasses = {"Util", "  "};
    g.apexPages = {"Home"};
    g.tabSettings = {parse(R"({"Name":"standard-Account","Visibility":"DefaultOn"})"), parse(R"({"Name":"t2"})")};
    g.recordTypeVisibility = {
        parse(R"({"RecordType":{"SobjectType":"Account","DeveloperName":"Big"},"Visible":true,"Default":false})"),
        parse(R"({"RecordType":{"SobjectType":"Account"},"Visible":true})"), parse(R"({"RecordType":null})")};
    g.customPermissions = {"Beta"};
    // PermissionsOnlyOnB is not in this side's record. The list is meant to cover fields from both
    // sides.
    const QStringList fields{"PermissionsApiEnabled", "PermissionsOnlyOnB", "PermissionsRunReports",
                             "PermissionsViewSetup"};
    const Signature s = permSetSignature(g, fields);
    const Signature expected{
        {"user:PermissionsApiEnabled", "true"},
        {"user:PermissionsOnlyOnB", "false"},
        {"user:PermissionsRunReports", "true"},
        {"user:PermissionsViewSetup", "false"},
        {"obj:Account", "READ EDIT MODIFY ALL"},
        {"obj:Case", "DELETE"},  // the later row replaces the earlier
        {"field:Account.Rating", "READ"},
        {"apexClass:Util", "Enabled=true"},
        {"apexPage:Home", "Enabled=true"},
        {"tab:standard-Account", "Visibility=DefaultOn"},
        {"tab:t2", "Visibility="},
        {"recordType:Account.Big", "Visible=true Default=false"},
        {"customPerm:Beta", "Enabled=true"},
    };
    QCOMPARE(s, expected);

    // Gives the sorted union of the keys that start with "Permissions" in both records, each
    // listed once. Other keys such as Name are left out.
    QCOMPARE(permissionFieldNames(parse(R"({"PermissionsB":true,"Name":"x","PermissionsA":false})"),
                                  parse(R"({"PermissionsC":true,"PermissionsA":true})")),
             (QStringList{"PermissionsA", "PermissionsB", "PermissionsC"}));
  }

  // obj:Account exists only in A, even though its value is empty. The equal field entry gives no
  // row. The changed keys sort with tab:t1 first. Warnings are sorted and duplicates removed. Rows
  // sort by category, and the missing side's cell is empty.
  void diffRows() {
    const Signature a{{"user:PermissionsX", "false"}, {"obj:Account", ""}, {"field:Case.Subject", "READ"},
                      {"tab:t1", "Visibility=DefaultOn"}};
    const Signature b{{"user:PermissionsX", "true"}, {"field:Case.Subject", "READ"}, {"apexClass:Util", "Enabled=true"},
                      {"tab:t1", "Visibility=Hidden"}};
    const PermissionSetCompareResult r =
        diffSignatures("Ops", "Alpha", "Beta", a, b, {"B: x not supported.", "A: y not supported.", "B: x not supported."}, 7);
    QCOMPARE(r.onlyInA, QStringList{"obj:Account"});
    QCOMPARE(r.onlyInB, QStringList{"apexClass:Util"});
    QCOMPARE(r.changed.size(), 2);
    QCOMPARE(r.changed[0].key, QStringLiteral("tab:t1"));
    QCOMPARE(r.warnings, (QStringList{"A: y not supported.", "B: x not supported."}));
    QCOMPARE(r.columns, (QStringList{"Category", "Name", "Status", "Alpha", "Beta"}));
    QStringList rows;
    for (const Row& row : r.rows)
      rows << text(row, "Category") + "|" + text(row, "Name") + "|" + text(row, "Status") + "|" + text(row, "Alpha") +
                  "|" + text(row, "Beta");
    QCOMPARE(rows, (QStringList{"Apex Class Access|Util|Only in Beta||Enabled=true",
                                "Object Permission|Account|Only in Alpha||",
                                "Tab Setting|t1|Different|Visibility=DefaultOn|Visibility=Hidden",
                                "User Permission|PermissionsX|Different|false|true"}));
    // Two identical signatures give no rows.
    QVERIFY(diffSignatures("Ops", "A", "B", a, a, {}, 1).rows.empty());
  }

  void listItemsAndGroups() {
    const std::vector<Json> records{parse(R"({"Id":"0PS000000000002AAA","Name":"zeta","Label":"  "})"),
                                    parse(R"({"Id":"bad-id","Name":"x","Label":"X"})"),
                                    parse(R"({"Id":" 0PS000000000001 ","Name":"Ops","Label":"Ops Team"})"),
                                    parse(R"({"Id":"0PS000000000003AAA","Name":"alpha"})")};
    // The item with "bad-id" is dropped and the Id " 0PS000000000001 " is trimmed. The display
    // text falls back to Name when Label is blank or missing. Items are sorted by display text in
    // code-unit order, so "Ops Team" comes before "alpha".
    const QList<PermissionSetItem> items = permissionSetItems(records);
    QCOMPARE(items.size(), 3);
    QCOMPARE(items[0].displayText(), QStringLiteral("Ops Team"));
    QCOMPARE(items[0].id, QStringLiteral("0PS000000000001"));
    QCOMPARE(items[1].displayText(), QStringLiteral("alpha"));
    QCOMPARE(items[2].displayText(), QStringLiteral("zeta"));
    QCOMPARE(permissionSetName(items[2]), QStringLiteral("zeta"));

    Rows rows;
    // Categories are trimmed and an empty one becomes "Other". Groups come in the fixed order
    // checked below, not in alphabetical order, and the two Field Permission rows share one group.
    for (const char* category : {"User Permission", "Field Permission", " Object Permission ", "", "Tab Setting",
                                 "Apex Class Access", "Field Permission", "Custom Permission"})
      rows.push_back(makeRow({{"Category", category}, {"Name", "n"}}));
    QStringList order;
    for (const RowGroup& g : groupRowsByCategory(rows)) order << g.category + QString::number(g.rows.size());
    QCOMPARE(order, (QStringList{"Apex Class Access1", "Custom Permission1", "Object Permission1",
                                 "Field Permission2", "Other1", "Tab Setting1", "User Permission1"}));
    // The height starts at 140 for one row and grows 32 per row at first (172 for two). 12 rows
    // and 40 rows both give the same capped 520.
    QCOMPARE(groupBoxHeight(1), 140);
    QCOMPARE(groupBoxHeight(2), 172);
    QCOMPARE(groupBoxHeight(12), 520);
    QCOMPARE(groupBoxHeight(40), 520);
  }
};

// Runs the test class without a GUI application.
TAVREL_TEST_GUILESS_MAIN(PermsetSignatureTests)
#include "permset_signature_tests.moc"
