/*
 * Checks how parsed CSV rows and a column mapping become the bytes uploaded to the Bulk API,
 * together with the helpers that clean single values and judge Id shapes. Each test builds rows
 * with intakeOf and a mapping with mappingOf, then compares the output of buildCsvPayload or the
 * strict check firstInvalidOutboundIdValue. The describe from accountDescribe decides which
 * targets get the Id check, and options() bundles strictness, that describe and the upsert key.
 * The last test checks that ImportModel gives the same bytes on a background task and reports a
 * strict failure as that task's error.
 */
#include "core/errors.h"
#include "import/import_model.h"
#include "import/outbound_payload.h"
#include "import_fixture.h"
#include "support/test_main.h"

#include <QTest>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// Key__c carries the extra true flag, the same form the run fixture uses for its External ID
// field. LegacySystemId is a plain string field whose name still ends in Id, so the describe and
// the name rule disagree on it.
std::shared_ptr<const SObjectDescribe> accountDescribe() {
  return describeOf({{"Id", "id"},
                     {"Name", "string"},
                     {"ParentId", "reference"},
                     {"Description", "textarea"},
                     {"Amount__c", "currency"},
                     {"Key__c", "string", true},
                     {"LegacySystemId", "string"}});
}

// Defaults to normal mode with Key__c as the upsert key; pass std::nullopt for none.
OutboundOptions options(bool strict = false, std::optional<QString> externalId = QStringLiteral("Key__c")) {
  return {strict, accountDescribe(), std::move(externalId)};
}

// One column under ParentId with `bad` at row `badRow` (from 1) and valid Ids elsewhere.
CsvRows parentRows(int count, int badRow, const char* bad = "abcde") {
  // Rows count from 1 so they match the row numbers in strict-mode messages, e.g. parentRows(5, 3)
  // puts the bad value on the third data line.
  QString csv = QStringLiteral("Parent\n");
  for (int r = 1; r <= count; ++r) csv += (r == badRow ? QString::fromUtf8(bad) : QStringLiteral("001000000000001")) + "\n";
  return intakeOf(csv).rows;
}

}  // namespace

class ImportPayloadTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // " Name " is trimmed to Name, while Skip (null target) and Gone (blank target) are dropped,
  // which leaves five output columns in mapping order. Cells are trimmed, and null, NULL and the
  // em dash become empty. The 5-character abcde under the reference ParentId is emptied in normal
  // mode, while the 18-character Id passes. Quoting of commas, doubled quotes and embedded
  // newlines survives the round trip.
  void payloadFixture() {
    // The last row has only five cells, so its Key__c value goes out empty.
    const CsvIntake intake = intakeOf(QStringLiteral(
        "Name,Parent,Notes,Skip,Amount,Key\r\n"
        " Acme ,001000000000001,\"has, comma\",x,-5,K-1\r\n"
        "null,abcde,\"say \"\"hi\"\"\",y,\u2014,K-2\r\n"
        "NULL,001000000000001AAA,\"two\nlines\",z,2-3\r\n"));
    const ColumnMapping mapping = mappingOf({{"Name", " Name "},
                                             {"Parent", "ParentId"},
                                             {"Notes", "Description"},
                                             {"Skip", nullptr},
                                             {"Amount", "Amount__c"},
                                             {"Key", "Key__c"},
                                             {"Gone", "  "}});
    // Lines are joined by CRLF, with no line end after the last row.
    const QByteArray expected =
        "Name,ParentId,Description,Amount__c,Key__c\r\n"
        "Acme,001000000000001,\"has, comma\",-5,K-1\r\n"
        ",,\"say \"\"hi\"\"\",,K-2\r\n"
        ",001000000000001AAA,\"two\nlines\",2-3,";
    QCOMPARE(buildCsvPayload(mapping, intake.rows, options()), expected);
    QCOMPARE(outboundColumnPairs(mapping).size(), 5);
  }

  void everyRowGivesALine() {
    // All cells of a line empty, and a mapped header no row has.
    const CsvRows rows = intakeOf(QStringLiteral("A,B\n-,null\nx,")).rows;
    const ColumnMapping mapping = mappingOf({{"A", "Name"}, {"Missing", "Description"}});
    QCOMPARE(buildCsvPayload(mapping, rows, options()), QByteArray("Name,Description\r\n,\r\nx,"));
    QCOMPARE(buildCsvPayload(mapping, CsvRows(), options()), QByteArray("Name,Description"));

    // With one column, an empty cell (as read or once cleaned) would be an
    // empty line, which the Bulk API skips without a result: it goes as "".
    const CsvRows single = intakeOf(QStringLiteral("A,B\nx,1\nnull,2\n ,3\n,4")).rows;
    // With one column, x goes out as it is, and null, a lone space and an empty cell each go out
    // as a quoted empty value.
    QCOMPARE(buildCsvPayload(mappingOf({{"A", "Name"}}), single, options()),
             QByteArray("Name\r\nx\r\n\"\"\r\n\"\"\r\n\"\""));
  }

  // Only whole values are cleared: any run of ASCII or Unicode dashes, or null in any case once
  // trimmed (the no-break space counts as space). A dash inside other text (-5, 2-3) and a longer
  // word (nullable) are kept, and a leading byte order mark is trimmed like whitespace.
  void sanitizes_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("sent");
    QTest::newRow("null") << "null" << "";
    QTest::newRow("NULL") << "NULL" << "";
    QTest::newRow("Null with spaces") << " Null\u00A0" << "";
    QTest::newRow("hyphen") << "-" << "";
    QTest::newRow("en dash") << "\u2013" << "";
    QTest::newRow("em dash") << "\u2014" << "";
    QTest::newRow("minus signs") << "\u2212\u2212\u2212" << "";
    QTest::newRow("mixed dashes") << "-\u2013\u2014" << "";
    QTest::newRow("negative number") << "-5" << "-5";
    QTest::newRow("range") << "2-3" << "2-3";
    QTest::newRow("nullable") << "nullable" << "nullable";
    QTest::newRow("trimmed, byte order mark too") << "\uFEFF  Acme \t" << "Acme";
    QTest::newRow("blank") << " \u3000 " << "";
  }
  void sanitizes() {
    QFETCH(QString, value);
    QFETCH(QString, sent);
    QCOMPARE(sanitizeOutboundCsvValue(value), sent);
  }

  void shapes() {
    // No cell at all gives a null QString rather than an empty one.
    QCOMPARE(sanitizeOutboundCsvValue(std::nullopt), QString());
    for (const char* ok : {"001000000000001", "001000000000001AAA", "a0Bxyz000000001"}) {
      QVERIFY2(isValidSalesforceId(QString::fromLatin1(ok)), ok);
    }
    // These fail on length (14, 16, 17 and 19 characters), a hyphen, a trailing newline and a
    // non-ASCII letter, so only 15 or 18 ASCII letters and digits pass.
    for (const char* bad : {"00100000000001", "0010000000000012", "00100000000000123", "001000000000001AAAA",
                            "001-00000000001", "001000000000001\n", "00100000000000\xC3\xA9"}) {
      QVERIFY2(!isValidSalesforceId(QString::fromUtf8(bad)), bad);
    }
    for (const char* name : {"Id", "AccountId", " ParentId "}) QVERIFY2(looksLikeIdField(QString::fromLatin1(name)), name);
    // Going by these cases, the name rule is case-sensitive and works on the trimmed name: "id",
    // "Paid" and "Account_ID__c" do not end in a capital Id, and "Idea" is not "Id".
    for (const char* name : {"Paid", "Account_ID__c", "id", "Idea"}) QVERIFY2(!looksLikeIdField(QString::fromLatin1(name)), name);
  }

  // Strict mode reports the first bad Id with its 1-based row and target field, and
  // buildCsvPayload throws StateError carrying the same text, which errorText prefixes with "Bad
  // state: ".
  void strictMode() {
    const ColumnMapping mapping = mappingOf({{"Parent", "ParentId"}});
    const CsvRows third = parentRows(5, 3);
    QCOMPARE(firstInvalidOutboundIdValue(outboundColumnPairs(mapping), third, options(true)),
             QStringLiteral("Invalid Id value in row 3 for ParentId: \"abcde\""));
    try {
      buildCsvPayload(mapping, third, options(true));
      QFAIL("built");
    } catch (const StateError& e) {
      QCOMPARE(errorText(e), QStringLiteral("Bad state: Invalid Id value in row 3 for ParentId: \"abcde\""));
    }
    // Normal mode: the run goes on and the value is sent empty.
    QCOMPARE(firstInvalidOutboundIdValue(outboundColumnPairs(mapping), third, options(false)), std::nullopt);
    // With a single column, the emptied value has to go out quoted, so it shows up as its own ""
    // line.
    QVERIFY(buildCsvPayload(mapping, third, options(false)).contains("\r\n\"\"\r\n"));

    // Past the first 500 rows nothing stops the run; the value is sent empty.
    const CsvRows late = parentRows(501, 501);
    QCOMPARE(firstInvalidOutboundIdValue(outboundColumnPairs(mapping), late, options(true)), std::nullopt);
    QVERIFY(buildCsvPayload(mapping, late, options(true)).endsWith("001000000000001\r\n\"\""));
  }

  // The shape check knows the field's type, and never empties the upsert key.
  void idCheckFollowsTheDescribe_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("externalId");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("strictStops");
    QTest::newRow("reference field") << "ParentId" << "Key__c" << QByteArray("\"\"") << true;
    QTest::newRow("text field named like an Id") << "LegacySystemId" << "Key__c" << QByteArray("L-42") << false;
    QTest::newRow("field the describe lacks: name rule") << "OwnerId" << "Key__c" << QByteArray("\"\"") << true;
    QTest::newRow("not named like an Id") << "Name" << "Key__c" << QByteArray("L-42") << false;
    QTest::newRow("Id as the External ID field") << "Id" << "Id" << QByteArray("L-42") << true;
    QTest::newRow("text Id field as the External ID field") << "LegacySystemId" << "LegacySystemId"
                                                            << QByteArray("L-42") << false;
  }
  void idCheckFollowsTheDescribe() {
    QFETCH(QString, target);
    QFETCH(QString, externalId);
    QFETCH(QByteArray, sent);
    QFETCH(bool, strictStops);
    const CsvRows rows = intakeOf(QStringLiteral("Col\nL-42")).rows;
    ColumnMapping mapping;
    mapping.set(QStringLiteral("Col"), target);
    // One mapped column and one row give the target name, CRLF and the single value.
    QCOMPARE(buildCsvPayload(mapping, rows, options(false, externalId)), target.toUtf8() + "\r\n" + sent);
    const bool stops = firstInvalidOutboundIdValue(outboundColumnPairs(mapping), rows, options(true, externalId)).has_value();
    QCOMPARE(stops, strictStops);
  }

  // applyCsvBytes runs asynchronously, so it is awaited before the describe and mapping are set.
  // The strict failure comes back as the background task's error text rather than as a thrown
  // StateError.
  void modelBuildsTheSameBytesInTheBackground() {
    ImportModel model;
    QVERIFY(await(model.applyCsvBytes("Name,Parent,Key\n Acme ,abcde,K1\n\"a\"\"b\",001000000000001,K2",
                                      QStringLiteral("/p.csv"))));
    model.setDescribe(accountDescribe());
    model.setExternalIdField(QStringLiteral("Key__c"));
    model.chooseField(QStringLiteral("Name"), QStringLiteral("Name"));
    model.chooseField(QStringLiteral("Parent"), QStringLiteral("ParentId"));
    model.chooseField(QStringLiteral("Key"), QStringLiteral("Key__c"));
    const QByteArray direct = model.buildCsvPayload();
    QCOMPARE(direct, QByteArray("Name,ParentId,Key__c\r\nAcme,,K1\r\n\"a\"\"b\",001000000000001,K2"));
    QCOMPARE(await(model.buildCsvPayloadInBackground()), direct);
    model.setStrictMapping(true);
    QCOMPARE(failureOf(model.buildCsvPayloadInBackground()),
             QStringLiteral("Bad state: Invalid Id value in row 1 for ParentId: \"abcde\""));
  }
};

TAVREL_TEST_GUILESS_MAIN(ImportPayloadTests)
#include "import_payload_tests.moc"
