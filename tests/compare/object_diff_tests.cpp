// The object describe model, the field diff and summaries, the compare
// outcome and the helpers both compare tabs share. No network, no widgets.
#include "compare/compare_common.h"
#include "compare/object_diff.h"
#include "support/test_main.h"

#include <QTest>

using namespace tavrel;
using namespace tavrel::object_compare;

namespace {

// Wraps SObjectField::fromJson so each case can write its field as a JSON literal and parse it in
// one call.
SObjectField field(const Json& j) { return SObjectField::fromJson(j); }

// Returns the text of the Json::type_error that parsing this describe throws, so a case can check
// which key the message names. Any other exception type is not caught here and fails the test on
// its own.
QString typeErrorOf(const Json& describe) {
  try {
    ComparedDescribe::fromJson(describe);
  } catch (const Json::type_error& e) {
    return QString::fromUtf8(e.what());
  }
  // Reached only when parsing succeeded. This text holds neither "type_error" nor a quoted key, so
  // a case that expected a throw fails and prints it.
  return QStringLiteral("<no failure>");
}


}  // namespace

// Each slot builds its input from JSON text and checks parsing, the per-attribute diff, the
// summary text, the whole compare result or a shared compare helper, with no network and no
// widgets.
class ObjectDiffTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Numbers become qint64 by dropping the fraction toward zero, so 18.9 gives 18 and -2.7 gives
  // -2. An explicit null and an absent key both leave a member unset, while "" gives a set but
  // empty label. referenceTo keeps only its string items, so ["Account", 5, null, "User"] gives
  // Account and User. picklistValues keeps only object items, so "junk" is dropped and {"active":
  // false} stays with a null value text.
  void parsesEachKindKeepingNullApart() {
    const SObjectField f = field(Json::parse(R"({
      "name": "Amount__c", "type": "currency", "length": 80.0, "precision": 18.9, "scale": -2.7,
      "nillable": false, "unique": null, "label": "", "referenceTo": ["Account", 5, null, "User"],
      "defaultValue": 1.0,
      "picklistValues": [{"value": "Hot", "active": true}, "junk", {"active": false}]
    })"));
    QCOMPARE(f.name, QStringLiteral("Amount__c"));
    // The float 80.0 is accepted for an integer attribute and read as 80.
    QCOMPARE(f.length, std::optional<qint64>(80));
    QCOMPARE(f.precision, std::optional<qint64>(18));
    QCOMPARE(f.scale, std::optional<qint64>(-2));
    QCOMPARE(f.nillable, std::optional<bool>(false));
    // A JSON null gives the same empty optional as a missing key, as the externalId check on the
    // next line shows.
    QVERIFY(!f.unique.has_value());
    QVERIFY(!f.externalId.has_value());  // absent
    QCOMPARE(f.label, std::optional<QString>(QString()));  // "" is not null
    QVERIFY(!f.inlineHelpText.has_value());
    QCOMPARE(f.referenceTo, (QStringList{"Account", "User"}));
    // defaultValue is kept as raw Json, so 1.0 is still a float here and not narrowed to an
    // integer.
    QVERIFY(f.defaultValue.is_number_float());
    QCOMPARE(f.picklistValues.size(), 2);
    QCOMPARE(f.picklistValues[1].value, QString());
    QCOMPARE(f.picklistValues[1].active, std::optional<bool>(false));

    // An empty object parses without error: the text members are null QStrings and defaultValue is
    // a null Json.
    const SObjectField bare = field(Json::object());
    QCOMPARE(bare.name, QString());
    QCOMPARE(bare.type, QString());
    QVERIFY(bare.defaultValue.is_null());

    // Numbers beyond the 64-bit range are held at its ends.
    const SObjectField huge = field(Json::parse(R"({"length": 1e30, "precision": 18446744073709551615,
                                                    "scale": -1e30})"));
    // Values past the qint64 range are clamped to its ends. 1e30 and 18446744073709551615, which
    // is above qint64 max, both become max, and -1e30 becomes min.
    QCOMPARE(*huge.length, std::numeric_limits<qint64>::max());
    QCOMPARE(*huge.precision, std::numeric_limits<qint64>::max());
    QCOMPARE(*huge.scale, std::numeric_limits<qint64>::min());
  }

  // A container of the wrong shape is skipped without an error. A missing "fields" or a "fields"
  // that is a string gives no fields. In [1, {A}, [], {B}] only the two objects count. A null
  // describe name is accepted. A string referenceTo and an object picklistValues both give empty
  // lists.
  void toleratedShapes() {
    QVERIFY(ComparedDescribe::fromJson(Json::object()).fields.isEmpty());
    QVERIFY(ComparedDescribe::fromJson({{"fields", "no"}}).fields.isEmpty());
    QCOMPARE(ComparedDescribe::fromJson(Json::parse(R"({"name": null, "fields": [1, {"name": "A"}, [], {"name": "B"}]})"))
                 .fields.size(),
             2);
    const SObjectField f = field(Json::parse(R"({"referenceTo": "Account", "picklistValues": {"value": "x"}})"));
    QVERIFY(f.referenceTo.isEmpty());
    QVERIFY(f.picklistValues.isEmpty());
  }

  // Unlike the tolerated container shapes above, a scalar member of the wrong JSON kind makes
  // parsing throw Json::type_error. Each row gives the describe to parse and the quoted key the
  // message must name.
  void memberOfAnotherKindIsATypeErrorNamingTheKey_data() {
    QTest::addColumn<QByteArray>("describe");
    QTest::addColumn<QString>("key");
    QTest::newRow("describe name") << QByteArray(R"({"name": 5})") << "\"name\"";
    QTest::newRow("field label") << QByteArray(R"({"fields": [{"label": 5}]})") << "\"label\"";
    QTest::newRow("text for boolean") << QByteArray(R"({"fields": [{"nillable": "true"}]})") << "\"nillable\"";
    QTest::newRow("text for number") << QByteArray(R"({"fields": [{"length": "80"}]})") << "\"length\"";
    QTest::newRow("picklist value") << QByteArray(R"({"fields": [{"picklistValues": [{"value": 1}]}]})")
                                    << "\"value\"";
    QTest::newRow("picklist active") << QByteArray(R"({"fields": [{"picklistValues": [{"active": 1}]}]})")
                                     << "\"active\"";
  }
  // QVERIFY2 prints the whole message when the check fails. The sentinel from typeErrorOf fails
  // both halves of the check.
  void memberOfAnotherKindIsATypeErrorNamingTheKey() {
    QFETCH(QByteArray, describe);
    QFETCH(QString, key);
    const QString text = typeErrorOf(Json::parse(describe.toStdString()));
    QVERIFY2(text.contains(QStringLiteral("type_error")) && text.contains(key), qPrintable(text));
  }

  // Each entry becomes value|active|defaultValue, with "null" for a missing flag, and entries are
  // joined by commas. Entries are sorted by UTF-16 code units, so "B" (0x42) comes before "a"
  // (0x61) and "b". No entries gives the empty string.
  void picklistSignature_data() {
    QTest::addColumn<QByteArray>("entries");
    QTest::addColumn<QString>("signature");
    QTest::newRow("none") << QByteArray("[]") << "";
    QTest::newRow("one") << QByteArray(R"([{"value":"Hot","active":true,"defaultValue":false}])") << "Hot|true|false";
    QTest::newRow("null active") << QByteArray(R"([{"value":"Hot","defaultValue":false}])") << "Hot|null|false";
    QTest::newRow("sorted by code units")
        << QByteArray(R"([{"value":"b","active":true,"defaultValue":true},{"value":"B","active":true},
                          {"value":"a","active":false,"defaultValue":false}])")
        << "B|true|null,a|false|false,b|true|true";
  }
  void picklistSignature() {
    QFETCH(QByteArray, entries);
    QFETCH(QString, signature);
    // Builds a field whose only member is picklistValues, parsed from the row's JSON array.
    QCOMPARE(object_compare::detail::picklistSignature(field({{"picklistValues", Json::parse(entries.toStdString())}})), signature);
  }

  // Absent and present are different even when the present value is false or "". referenceTo order
  // counts, but picklist order does not. Numbers compare by value, so 80.0 equals 80 and 1 equals
  // 1.0, also inside arrays. The text "1" differs from the number 1, and false differs from null.
  // The last row shows that keys come out in attribute order (type, label, picklistValues), not in
  // alphabetical order.
  void diffKeys_data() {
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<QStringList>("keys");
    // Used as the left side of several rows. The two picklist rows change only the order of its
    // entries or one active flag.
    const QByteArray hotCold = R"({"picklistValues":[{"value":"Hot","active":true},{"value":"Cold","active":true}]})";
    QTest::newRow("same") << hotCold << hotCold << QStringList();
    QTest::newRow("80.0 equals 80") << QByteArray(R"({"length":80.0})") << QByteArray(R"({"length":80})")
                                    << QStringList();
    QTest::newRow("absent nillable vs false") << QByteArray("{}") << QByteArray(R"({"nillable":false})")
                                              << QStringList{"nillable"};
    QTest::newRow("absent label vs empty") << QByteArray("{}") << QByteArray(R"({"label":""})")
                                           << QStringList{"label"};
    QTest::newRow("referenceTo order")
        << QByteArray(R"({"referenceTo":["Account","Contact"]})")
        << QByteArray(R"({"referenceTo":["Contact","Account"]})") << QStringList{"referenceTo"};
    QTest::newRow("picklist order ignored")
        << hotCold << QByteArray(R"({"picklistValues":[{"value":"Cold","active":true},{"value":"Hot","active":true}]})")
        << QStringList();
    QTest::newRow("picklist entry inactive")
        << hotCold << QByteArray(R"({"picklistValues":[{"value":"Hot","active":false},{"value":"Cold","active":true}]})")
        << QStringList{"picklistValues"};
    QTest::newRow("defaultValue 1 vs 1.0") << QByteArray(R"({"defaultValue":1})")
                                           << QByteArray(R"({"defaultValue":1.0})") << QStringList();
    QTest::newRow("defaultValue text vs number") << QByteArray(R"({"defaultValue":"1"})")
                                                 << QByteArray(R"({"defaultValue":1})") << QStringList{"defaultValue"};
    QTest::newRow("defaultValue false vs null") << QByteArray(R"({"defaultValue":false})") << QByteArray("{}")
                                                << QStringList{"defaultValue"};
    QTest::newRow("defaultValue lists by JSON equality")
        << QByteArray(R"({"defaultValue":[1,{"a":"x"}]})") << QByteArray(R"({"defaultValue":[1.0,{"a":"x"}]})")
        << QStringList();
    QTest::newRow("defaultValue maps differ") << QByteArray(R"({"defaultValue":{"a":1}})")
                                              << QByteArray(R"({"defaultValue":{"a":2}})")
                                              << QStringList{"defaultValue"};
    QTest::newRow("three in attribute order")
        << QByteArray(R"({"type":"string","label":"A","picklistValues":[{"value":"x"}]})")
        << QByteArray(R"({"type":"picklist","label":"B"})") << QStringList{"type", "label", "picklistValues"};
  }
  void diffKeys() {
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(QStringList, keys);
    // diffFieldKeys returns the names of the attributes whose values differ between the two
    // fields.
    QCOMPARE(object_compare::detail::diffFieldKeys(field(Json::parse(a.toStdString())), field(Json::parse(b.toStdString()))), keys);
  }

  // fieldSummary writes one "key: value" line for each attribute. That is 21 attribute lines plus
  // a final picklist line, 22 in all. An unset value prints nothing after the colon, referenceTo
  // is joined by commas, the float default keeps its ".0", and the picklist line gives the count
  // of values.
  void summaries() {
    const SObjectField f = field(Json::parse(R"({
      "name": "Stage__c", "type": "picklist", "length": 255, "nillable": true, "referenceTo": ["A", "B"],
      "label": "Stage", "defaultValue": 1.0, "inlineHelpText": "Pick one",
      "picklistValues": [{"value": "Hot", "active": true}]
    })"));
    QCOMPARE(object_compare::detail::fieldSummary(f),
             QStringLiteral("type: picklist\nlength: 255\nprecision: \nscale: \nnillable: true\n"
                            "unique: \nexternalId: \ncalculated: \nreferenceTo: A,B\nlabel: Stage\n"
                            "required: \ncreateable: \nupdateable: \nfilterable: \nsortable: \n"
                            "defaultValue: 1.0\ndefaultValueFormula: \ncalculatedFormula: \n"
                            "inlineHelpText: Pick one\nrelationshipName: \nrestrictedPicklist: \n"
                            "picklist: 1 values"));
    // An empty field still gives all 22 lines. Its picklist line is left blank rather than reading
    // "0 values".
    QCOMPARE(object_compare::detail::fieldSummary(field(Json::object())).split('\n').size(), 22);
    QVERIFY(object_compare::detail::fieldSummary(field(Json::object())).endsWith(QStringLiteral("\npicklist: ")));
    // A key list limits the lines but does not reorder them: label still comes before the picklist
    // line. The key "picklistValues" selects the line labelled "picklist".
    QCOMPARE(object_compare::detail::fieldSummary(f, QStringList{"picklistValues", "label"}),
             QStringLiteral("label: Stage\npicklist: 1 values"));
    // Neither "name" (not summarised) nor "picklist" (a line label, not an attribute key) selects
    // a line, and no lines at all gives "—".
    QCOMPARE(object_compare::detail::fieldSummary(f, QStringList{"name", "picklist"}), QStringLiteral("—"));
    // An object defaultValue is printed as compact JSON.
    QCOMPARE(object_compare::detail::fieldSummary(field({{"defaultValue", {{"a", true}}}}), QStringList{"defaultValue"}),
             QStringLiteral("defaultValue: {\"a\":true}"));

    // A reported difference whose two texts read the same, and one that
    // keeps the picklist count.
    const SObjectField a = field(Json::parse(R"({"picklistValues":[{"value":"Hot","active":true}]})"));
    const SObjectField b = field(Json::parse(R"({"label":"","nillable":false,"picklistValues":[{"value":"Hot","active":false}]})"));
    const QStringList keys = object_compare::detail::diffFieldKeys(a, b);
    QCOMPARE(keys, (QStringList{"nillable", "label", "picklistValues"}));
    QCOMPARE(object_compare::detail::fieldSummary(a, keys), QStringLiteral("nillable: \nlabel: \npicklist: 1 values"));
    QCOMPARE(object_compare::detail::fieldSummary(b, keys), QStringLiteral("nillable: false\nlabel: \npicklist: 1 values"));
  }

  // A has Name twice, and the later entry, labelled "Account Name", is the one compared. Id is
  // equal on both sides and gives no row.
  void compareOutcome() {
    const ComparedDescribe a = ComparedDescribe::fromJson(Json::parse(R"({"fields": [
      {"name": "Name", "type": "string", "label": "Old"}, {"name": "Foo__c", "type": "string"},
      {"name": "Id", "type": "id"}, {"name": "Name", "type": "string", "label": "Account Name"},
      {"name": "Zed__c", "type": "string"}]})"));
    const ComparedDescribe b = ComparedDescribe::fromJson(Json::parse(R"({"fields": [
      {"name": "Zed__c", "type": "text"}, {"name": "Id", "type": "id"}, {"name": "Bar__c", "type": "string"},
      {"name": "Name", "type": "string", "label": "Name"}]})"));
    // The arguments are the object name, the two side names, the two describes and a creation time
    // in microseconds, which the result keeps unchanged (42).
    const CompareResult r = compareDescribes("Account", "Alpha", "Beta", a, b, 42);
    QCOMPARE(r.onlyInA, QStringList{"Foo__c"});
    QCOMPARE(r.onlyInB, QStringList{"Bar__c"});
    // Only Name (label) and Zed__c (type string vs text) differ, and they are listed in name
    // order.
    QCOMPARE(r.changed.size(), 2);
    QCOMPARE(r.changed[0].name, QStringLiteral("Name"));
    QCOMPARE(r.changed[0].fieldA.label, std::optional<QString>("Account Name"));  // the later definition
    QCOMPARE(r.changed[1].name, QStringLiteral("Zed__c"));
    QCOMPARE(r.columns, (QStringList{"Category", "Name", "Status", "Alpha", "Beta"}));
    QCOMPARE(r.createdAtMicros, 42);
    QStringList order;
    // Each row's Name and Status are read back through toJson. The rows come out sorted by name,
    // whatever side or status they have.
    for (const Row& row : r.rows) order << qs(row->toJson().at("Name").get<std::string>()) + "/" + qs(row->toJson().at("Status").get<std::string>());
    QCOMPARE(order, (QStringList{"Bar__c/Only in Beta", "Foo__c/Only in Alpha", "Name/Different", "Zed__c/Different"}));
    // rows[2] is Name. Its side cells hold summaries limited to the keys that differ, here only
    // label.
    const Json nameRow = r.rows[2]->toJson();
    QCOMPARE(qs(nameRow.dump()), QStringLiteral(R"({"Category":"Field","Name":"Name","Status":"Different",)"
                                               R"("Alpha":"label: Account Name","Beta":"label: Name"})"));
    // rows[0] is Bar__c, which exists only in Beta. Its Alpha cell is an empty string.
    QCOMPARE(qs(r.rows[0]->toJson().at("Alpha").get<std::string>()), QString());
    // Beta's cell for a one-sided field holds the full 22-line summary, not a filtered one.
    QCOMPARE(textForm(r.rows[0]->find("Beta")).split('\n').size(), 22);
  }

  // Names are trimmed. A blank or null name falls back to "Connection A" or "Connection B". When
  // the names are equal after trimming, or either one equals a column key (Name, Status,
  // Category), both sides get " (A)" and " (B)", as in "Name" with "Beta" giving "Name (A)" and
  // "Beta (B)".
  void sideNames_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("sideA");
    QTest::addColumn<QString>("sideB");
    QTest::newRow("plain") << " Alpha " << "Beta" << "Alpha" << "Beta";
    QTest::newRow("blank") << "  " << QString() << "Connection A" << "Connection B";
    QTest::newRow("equal after trimming") << "Prod" << " Prod" << "Prod (A)" << "Prod (B)";
    QTest::newRow("a column key") << "Name" << "Beta" << "Name (A)" << "Beta (B)";
    QTest::newRow("status key on B") << "Alpha" << "Status" << "Alpha (A)" << "Status (B)";
    QTest::newRow("category") << "Category" << "Category" << "Category (A)" << "Category (B)";
  }
  void sideNames() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QString, sideA);
    QFETCH(QString, sideB);
    // A null QString from the data table becomes std::nullopt. The "blank" row therefore passes "
    // " for A and no value at all for B.
    const auto opt = [](const QString& s) { return s.isNull() ? std::nullopt : std::optional<QString>(s); };
    const auto [x, y] = compare::sideNames(opt(a), opt(b));
    QCOMPARE(x, sideA);
    QCOMPARE(y, sideB);
  }

  // Rows sort by Category, then Name, then Status, comparing by code units. A missing Category
  // sorts as empty and comes first, "B" comes before "b", and a row with no Status comes before
  // one that has a Status.
  void rowOrderAndColumns() {
    Rows rows{makeRow({{"Category", "b"}, {"Name", "a"}}), makeRow({{"Name", "z"}}),
              makeRow({{"Category", "a"}, {"Name", "b"}}), makeRow({{"Category", "a"}, {"Name", "B"}}),
              makeRow({{"Category", "a"}, {"Name", "b"}, {"Status", "second"}})};
    compare::sortCompareRows(rows);
    QStringList order;
    for (const Row& r : rows) order << qs(r->toJson().value("Category", "")) + ":" + qs(r->toJson().value("Name", "")) + qs(r->toJson().value("Status", ""));
    QCOMPARE(order, (QStringList{":z", "a:B", "a:b", "a:bsecond", "b:a"}));
    // The compare views leave out the Category column and keep the rest in order.
    QCOMPARE(compare::visibleCompareColumns({"Category", "Name", "Status", "A", "B"}),
             (QStringList{"Name", "Status", "A", "B"}));
  }
};

// Runs the test class without a GUI application.
TAVREL_TEST_GUILESS_MAIN(ObjectDiffTests)
#include "object_diff_tests.moc"
