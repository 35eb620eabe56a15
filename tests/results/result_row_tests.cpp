/*
 * Checks that rows built by RowBuilder through flattenRecordRow give the same keys, values, number
 * types and texts as the JSON form from flattenRecord. Each cell is found by key, and its Kind,
 * textForm, toJson and compactText are compared with the JSON value. Whole rows are compared too,
 * both as dumps and through the pretty writer at two depths. Other tests check that a subquery
 * cell holds its own table of child rows, that parent and child rows expire once the builder and
 * row leave scope after startPage, and that rows with one key order share a shape.
 */
#include "core/json_writer.h"
#include "results/record_flattening.h"
#include "results/result_row.h"
#include "support/test_main.h"

#include <QTest>

// Kept out of the Q_OBJECT file: moc misreads raw string literals.
#include "result_row_fixture.h"

using namespace tavrel;


class ResultRowTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void cellsReadAsTheJsonFormDid_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    using K = Cell::Kind;
    // Each data row is named after its key, so a failing key is shown by name.
    const auto row = [](const char* key, K kind, const QString& text) {
      QTest::newRow(key) << QString::fromUtf8(key) << int(kind) << text;
    };
    row("__sfType", K::text, "Account");
    row("Id", K::text, "001A");
    row("Nothing", K::null, "null");
    row("Yes", K::boolean, "true");
    row("No", K::boolean, "false");
    row("One", K::integer, "1");
    // 1.0 reads as real and writes back as 1.0, kept apart from the integer 1.
    row("OnePointZero", K::real, "1.0");
    row("Negative", K::integer, "-42");
    // It is read as an integer rather than a double, so its last digit survives.
    row("BeyondDouble", K::integer, "9007199254740993");
    row("LargestSigned", K::integer, "-9223372036854775808");
    // This value does not fit the signed kind, so it alone is unsignedInteger.
    row("LargestUnsigned", K::unsignedInteger, "18446744073709551615");
    row("Tiny", K::real, "1e-7");
    row("Unicode", K::text, QString::fromUtf8("Zürich ✓ 😀"));
    row("Escaped", K::text, QString::fromUtf8("a\"b\\c\nd\t\x01"));
    row("Empty", K::text, "");
    // Nested maps of a query record are flattened; maps inside lists stay JSON.
    row("Address.city", K::text, "Bern");
    row("Address.geo.lat", K::real, "46.9");
    row("Address.geo.lng", K::integer, "7");
    // Once flattened, Address has no cell of its own: it reads as missing and its text is null.
    row("Address", K::missing, "null");
    row("Tags", K::json, kTags);
    row("Owner.Name", K::text, "Bo");
    // The subquery's text is its whole compact JSON, child attributes included.
    row("Contacts", K::subquery, kContacts);
    row("Cases", K::null, "null");
    row("Absent", K::missing, "null");
  }
  void cellsReadAsTheJsonFormDid() {
    QFETCH(QString, key);
    QFETCH(int, kind);
    QFETCH(QString, text);
    const Json record = parseJson(kRecord);
    const Json flat = flattenRecord(record);
    RowBuilder builder;
    const Row row = flattenRecordRow(builder, record);
    const Cell cell = row->find(ss(key));
    QCOMPARE(int(cell.kind()), kind);
    QCOMPARE(textForm(cell), text);
    const auto it = flat.find(ss(key));
    // A key with no JSON counterpart must read as missing, and nothing more is compared.
    if (it == flat.end()) {
      QVERIFY(cell.isMissing());
      return;
    }
    // Same value, same number type (1 and 1.0 stay apart), same text.
    QCOMPARE(cell.toJson(), *it);
    // The JSON parser stores non-negative integers such as 1 or 7 as unsigned, while the cell
    // gives them as signed. Only that pair of types may differ.
    QCOMPARE(cell.toJson().type(), it->type() == Json::value_t::number_unsigned && kind == int(Cell::Kind::integer)
                                       ? Json::value_t::number_integer
                                       : it->type());
    QCOMPARE(textForm(cell), jsonValueText(*it));
    QCOMPARE(cell.compactText(), compactJsonText(*it));
  }

  void rowKeepsTheRecordsKeyOrderAndWholeForm() {
    const Json record = parseJson(kRecord);
    const Json flat = flattenRecord(record);
    RowBuilder builder;
    const Row row = flattenRecordRow(builder, record);
    // Same count, then the same key at each position, so shapes keep the record's order.
    QCOMPARE(row->size(), flat.size());
    size_t i = 0;
    for (auto it = flat.begin(); it != flat.end(); ++it, ++i) QCOMPARE(std::string(row->key(i)), it.key());
    QCOMPARE(prettyJsonText(row->toJson()), prettyJsonText(flat));
    // Written straight from the cells (as the JSON export does), at any depth.
    for (const int depth : {0, 1}) {
      std::string direct;
      std::string viaJson;
      // Indent 2 at depths 0 and 1: the row writer must match the JSON writer for nested output as
      // well.
      appendPrettyRowText(direct, *row, 2, depth);
      appendPrettyJsonText(viaJson, flat, 2, depth);
      QCOMPARE(direct, viaJson);
    }

    const SubqueryTable& contacts = row->find("Contacts").table();
    QCOMPARE(contacts.totalSize(), qint64(3));
    QCOMPARE(contacts.records().size(), size_t(2));
    // A null child value stays null and does not become missing.
    QCOMPARE(int(contacts.records()[1]->find("Age").kind()), int(Cell::Kind::null));
    // Child rows are not flattened: their attributes map stays one JSON cell.
    QCOMPARE(int(contacts.records()[0]->find("attributes").kind()), int(Cell::Kind::json));
    // A flat row's map value (compare rows, search results) stays one JSON cell.
    const Row flatRow = makeRow(parseJson(kAddress));
    QCOMPARE(int(flatRow->find("geo").kind()), int(Cell::Kind::json));
    QCOMPARE(flatRow->find("geo").compactText(), std::string("{\"lat\":46.9,\"lng\":7}"));
  }

  void aPageIsFreedWithItsLastRow() {
    std::weak_ptr<const RecordRow> parent;
    std::weak_ptr<const RecordRow> child;
    {
      RowBuilder builder;
      const Row row = flattenRecordRow(builder, parseJson(kRecord));
      parent = row;
      child = row->find("Contacts").table().records()[0];
      // After this, both the builder and the row go out of scope, so the weak pointers show
      // whether anything else still holds them.
      builder.startPage();
    }
    QVERIFY(parent.expired());
    // The child rows live in the page's storage; they go with it.
    QVERIFY(child.expired());
  }

  void rowsOfOneShapeShareTheirKeys() {
    RowBuilder builder;
    const Row a = builder.fromObject(Json{{"Id", "1"}, {"Name", "A"}});
    const Row b = builder.fromObject(Json{{"Id", "2"}, {"Name", "B"}});
    const Row c = builder.fromObject(Json{{"Name", "C"}, {"Id", "3"}});
    // Rows with the same keys in the same order share one shape object; a different order gets
    // another.
    QCOMPARE(&a->shape(), &b->shape());
    QVERIFY(&a->shape() != &c->shape());
    // Shapes still share the key text: c's second key points at the same bytes as a's first.
    QCOMPARE(a->key(0).data(), c->key(1).data());
    // A key given twice keeps its first place and its last value.
    builder.beginRow();
    builder.addText("Id", "x");
    builder.addText("Name", "y");
    builder.add("Id", Cell::integer(7));
    const Row d = builder.endRow();
    QCOMPARE(d->toJson().dump(), std::string(kTwiceGiven));
  }
};

TAVREL_TEST_GUILESS_MAIN(ResultRowTests)
#include "result_row_tests.moc"
