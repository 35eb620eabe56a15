// The records several tabs share: an object's describe read from its JSON,
// SOQL literals and record Ids, and a query read page after page.
#include "core/errors.h"
#include "sobject/query_all.h"
#include "sobject/sobject_describe.h"
#include "sobject/soql_values.h"
#include "support/await.h"
#include "support/fake_org_query.h"
#include "support/test_main.h"

#include <QTest>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// The page at "/p<n>" is pages[n]; every fetch is counted.
struct ScriptedPages {
  // Page n is the text after the two-character "/p" prefix read as an integer, so "/p2" selects
  // pages[2].
  QStringList pages;
  int fetched = 0;
};

// Counts the fetch before parsing, so a fetch is counted even if the parse throws. For an index
// outside the list, value() yields an empty string.
QCoro::Task<Json> scriptedPage(ScriptedPages* script, QString path) {
  ++script->fetched;
  co_return parseJson(script->pages.value(path.mid(2).toInt()).toUtf8());
}

}  // namespace

class SObjectTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void describeParsing() {
    const Json body = {
        {"name", " Contact "},
        {"fields",
         Json::array({
             FakeQueryOrg::field("Id", "id"),
             "not an object",
             {{"name", "NoType"}, {"label", "x"}},
             {{"name", "  "}, {"type", "string"}},
             {{"name", "Email"}, {"type", "email"}, {"externalId", nullptr}},
             {{"name", "Blank"}, {"type", "string"}, {"label", "  "}},
             {{"name", "AccountId"},
              {"type", "reference"},
              {"relationshipName", "Account"},
              {"referenceTo", Json::array({" Account ", "", nullptr, "Contact"})}},
             {{"name", "OtherAccountId"},
              {"type", "reference"},
              {"relationshipName", "Account"},
              {"referenceTo", Json::array({"Partner"})}},
             {{"name", "Code__c"}, {"type", "string"}, {"externalId", true}, {"relationshipName", " "}},
             {{"name", "Id"}, {"type", "id"}, {"label", "Record ID"}},
         })}};
    // The describe's name comes back trimmed: " Contact " becomes "Contact".
    const SObjectDescribe d = SObjectDescribe::fromJson(body);
    QCOMPARE(d.name, QStringLiteral("Contact"));
    // The non-object entry, the field with no type and the field whose name is only spaces are all
    // dropped. The second "Id" adds no key, so the keys keep the order in which names first
    // appear.
    QCOMPARE(d.fields.keys(), QStringList({"Id", "Email", "Blank", "AccountId", "OtherAccountId", "Code__c"}));
    // The later "Id" entry overwrites the first one's values but keeps the first one's position in
    // the key order.
    QCOMPARE(d.fields.find("Id")->label, QStringLiteral("Record ID"));  // replaced in place
    // With no label given, the label falls back to the field's name. A label of spaces instead
    // trims to an empty string, as "Blank" shows next.
    QCOMPARE(d.fields.find("Email")->label, QStringLiteral("Email"));
    // An externalId of null reads as false rather than throwing.
    QVERIFY(!d.fields.find("Email")->externalId);
    QCOMPARE(d.fields.find("Blank")->label, QString());
    // Each referenceTo entry is trimmed, and empty and null entries are dropped.
    QCOMPARE(d.fields.find("AccountId")->referenceTo, QStringList({"Account", "Contact"}));
    QCOMPARE(d.fields.find("AccountId")->relationshipName, std::optional<QString>(QStringLiteral("Account")));
    // Two fields name the relationship "Account". The map keeps the first field's first target, so
    // "Partner" from OtherAccountId never appears.
    QCOMPARE(d.referenceTargetByRelationship.value("Account"), QStringLiteral("Account"));  // first wins
    QCOMPARE(d.referenceTargetByRelationship.size(), 1);
    QVERIFY(d.fields.find("Code__c")->externalId);
    // A relationshipName of only spaces reads as absent.
    QVERIFY(!d.fields.find("Code__c")->relationshipName);
    QVERIFY(!d.fields.contains("NoType"));

    // Each boolean flag given a string must throw Json::type_error; "yes" is not coerced to true.
    for (const char* key : {"nillable", "createable", "updateable", "externalId"}) {
      Json bad = {{"fields", Json::array({{{"name", "A"}, {"type", "string"}, {key, "yes"}}})}};
      QVERIFY_THROWS_EXCEPTION(Json::type_error, SObjectDescribe::fromJson(bad));
    }
  }

  void soqlLiterals() {
    // The literal is wrapped in single quotes, and both the quote and the backslash are escaped
    // with a backslash: O'Brien\x becomes 'O\'Brien\\x'.
    QCOMPARE(soqlStringLiteral(QStringLiteral("O'Brien\\x")), QStringLiteral("'O\\'Brien\\\\x'"));
    // A 15-character and an 18-character Id pass, a 17-character one fails, and so does an
    // 18-character one holding a quote.
    QVERIFY(isRecordIdShaped(QStringLiteral("005000000000001")));
    QVERIFY(isRecordIdShaped(QStringLiteral("005000000000001AAA")));
    QVERIFY(!isRecordIdShaped(QStringLiteral("005000000000001AA")));
    QVERIFY(!isRecordIdShaped(QStringLiteral("00500000000000'AAA")));
  }

  // Pages are followed until one is done or names no next page; a page
  // that is no map or a next page given before ends the read.
  void readsEveryPage_data() {
    QTest::addColumn<QStringList>("pages");  // pages[0] is the first; "/p<n>" names pages[n]
    QTest::addColumn<QString>("outcome");  // the records as JSON, or the failure
    QTest::addColumn<int>("fetched");
    // Because done is true, no fetch happens even though the page names a next one.
    QTest::newRow("done wins over a next page")
        << QStringList{R"({"done":true,"nextRecordsUrl":"/p1","records":[{"a":1}]})"} << R"([{"a":1}])" << 0;
    // The records "x" and 3 are dropped. Pages 1 and 2 are fetched, and the last page has neither
    // done nor a next URL, so the read stops there.
    QTest::newRow("followed until done, maps only")
        << QStringList{R"({"done":false,"nextRecordsUrl":"/p1","records":[{"a":1},"x",3]})",
                       R"({"done":false,"nextRecordsUrl":"/p2","records":[{"a":2}]})", R"({"records":[{"a":3}]})"}
        << R"([{"a":1},{"a":2},{"a":3}])" << 2;
    // An empty nextRecordsUrl counts as no next page, so nothing is fetched.
    QTest::newRow("an empty next page ends") << QStringList{R"({"done":false,"nextRecordsUrl":"","records":[]})"}
                                             << "[]" << 0;
    // The second page is an array: one fetch, then the read fails.
    QTest::newRow("a page that is no map")
        << QStringList{R"({"done":false,"nextRecordsUrl":"/p1","records":[]})", "[]"}
        << "Bad state: Unexpected query response." << 1;
    // Page 1 names "/p1" again. The repeat is caught after one fetch instead of looping.
    QTest::newRow("a next page given before")
        << QStringList{R"({"done":false,"nextRecordsUrl":"/p1","records":[]})",
                       R"({"done":false,"nextRecordsUrl":"/p1","records":[]})"}
        << "Bad state: Unexpected query response: the next page repeats an earlier one." << 1;
  }
  void readsEveryPage() {
    QFETCH(QStringList, pages);
    QFETCH(QString, outcome);
    QFETCH(int, fetched);
    ScriptedPages script{pages};
    // The lambda holds script by reference, so script must outlive the awaited read.
    const QueryPageAt pageAt = [&script](QString path) { return scriptedPage(&script, std::move(path)); };
    QString got;
    try {
      // The first page is parsed here directly rather than fetched, so `fetched` counts only the
      // later pages.
      got = qs(compactJsonText(Json(await(readAllQueryRecords(parseJson(pages.first().toUtf8()), pageAt)))));
    } catch (...) {
      // Any exception becomes its text, so failures and successes compare the same way against
      // `outcome`.
      got = currentErrorText();
    }
    QCOMPARE(got, outcome);
    QCOMPARE(script.fetched, fetched);
  }
};

TAVREL_TEST_GUILESS_MAIN(SObjectTests)
#include "sobject_tests.moc"
