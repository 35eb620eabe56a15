// The records several tabs share: an object's describe read from its JSON,
// SOQL literals and record Ids.
#include "sobject/sobject_describe.h"
#include "sobject/soql_values.h"
#include "support/fake_org_query.h"
#include "support/test_main.h"

#include <QTest>

using namespace tavrel;
using namespace tavrel::test;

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
    const SObjectDescribe d = SObjectDescribe::fromJson(body);
    QCOMPARE(d.name, QStringLiteral("Contact"));
    QCOMPARE(d.fields.keys(), QStringList({"Id", "Email", "Blank", "AccountId", "OtherAccountId", "Code__c"}));
    QCOMPARE(d.fields.find("Id")->label, QStringLiteral("Record ID"));  // replaced in place
    QCOMPARE(d.fields.find("Email")->label, QStringLiteral("Email"));
    QVERIFY(!d.fields.find("Email")->externalId);
    QCOMPARE(d.fields.find("Blank")->label, QString());
    QCOMPARE(d.fields.find("AccountId")->referenceTo, QStringList({"Account", "Contact"}));
    QCOMPARE(d.fields.find("AccountId")->relationshipName, std::optional<QString>(QStringLiteral("Account")));
    QCOMPARE(d.referenceTargetByRelationship.value("Account"), QStringLiteral("Account"));  // first wins
    QCOMPARE(d.referenceTargetByRelationship.size(), 1);
    QVERIFY(d.fields.find("Code__c")->externalId);
    QVERIFY(!d.fields.find("Code__c")->relationshipName);
    QVERIFY(!d.fields.contains("NoType"));

    for (const char* key : {"nillable", "createable", "updateable", "externalId"}) {
      Json bad = {{"fields", Json::array({{{"name", "A"}, {"type", "string"}, {key, "yes"}}})}};
      QVERIFY_THROWS_EXCEPTION(Json::type_error, SObjectDescribe::fromJson(bad));
    }
  }

  void soqlLiterals() {
    QCOMPARE(soqlStringLiteral(QStringLiteral("O'Brien\\x")), QStringLiteral("'O\\'Brien\\\\x'"));
    QVERIFY(isRecordIdShaped(QStringLiteral("005000000000001")));
    QVERIFY(isRecordIdShaped(QStringLiteral("005000000000001AAA")));
    QVERIFY(!isRecordIdShaped(QStringLiteral("005000000000001AA")));
    QVERIFY(!isRecordIdShaped(QStringLiteral("00500000000000'AAA")));
  }

};

TAVREL_TEST_GUILESS_MAIN(SObjectTests)
#include "sobject_tests.moc"
