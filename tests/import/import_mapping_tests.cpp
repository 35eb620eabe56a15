#include "import/import_model.h"
#include "import_fixture.h"
#include "support/test_main.h"

#include <QTest>

using namespace tavrel;
using namespace tavrel::test;

namespace {

std::shared_ptr<const SObjectDescribe> contactDescribe() {
  return describeOf({{"Id", "id"},
                     {"FirstName", "string"},
                     {"LastName", "string"},
                     {"Email", "email"},
                     {"Legacy_Key__c", "string", true},
                     {"External_Key__c", "string", true},
                     {"AccountId", "reference"},
                     {"MailingAddress", "address"},
                     {"MailingCity", "string"},
                     {"Mailing_Address", "string"}});
}

// A model holding `csv` and the Contact describe, without automatic mapping.
struct Loaded {
  ImportModel model;
  explicit Loaded(const QString& csv, std::shared_ptr<const SObjectDescribe> describe = contactDescribe()) {
    QVERIFY(await(model.applyCsvBytes(csv.toUtf8(), QStringLiteral("/c.csv"))));
    model.setDescribe(std::move(describe));
  }
};

}  // namespace

class ImportMappingTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void normalizes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("normalized");
    QTest::newRow("blanks around") << QStringLiteral("  Account Name \uFEFF") << QStringLiteral("accountname");
    QTest::newRow("underscores") << QStringLiteral("account_name") << QStringLiteral("accountname");
    QTest::newRow("field name") << QStringLiteral("AccountName") << QStringLiteral("accountname");
    QTest::newRow("custom suffix") << QStringLiteral("Ext-Id__c") << QStringLiteral("extidc");
    QTest::newRow("letters outside a-z") << QStringLiteral("Größe 2") << QStringLiteral("gre2");
    QTest::newRow("punctuation only") << QStringLiteral("#!?") << QString();
  }
  void normalizes() {
    QFETCH(QString, text);
    QFETCH(QString, normalized);
    QCOMPARE(normalizeFieldName(text), normalized);
  }

  void derivedFieldLists() {
    const auto describe = describeOf({{"b", "string"},
                                      {"Z", "string"},
                                      {"BillingAddress", "address"},
                                      {"BillingAddress.city", "string"},
                                      {"BillingCity", "string"},
                                      {"Code__c", "string", true},
                                      {"Id", "id"},
                                      {"Alt__c", "string", true}});
    QCOMPARE(mappableFieldNames(*describe),
             (QStringList{"Alt__c", "BillingCity", "Code__c", "Id", "Z", "b"}));
    QStringList names;
    for (const auto& f : externalIdFields(*describe)) names.append(f.name);
    QCOMPARE(names, (QStringList{"Alt__c", "Code__c", "Id"}));
    names.clear();
    for (const auto& f : externalIdFields(*describeOf({{"Name", "string"}}))) names.append(f.name);
    QVERIFY(names.isEmpty());
  }

  void autoMapAndValidity() {
    Loaded l(QStringLiteral("First Name,first_name,Last Name,E-mail,Mailing Address,#!?,External Key c\n"
                            "Ada,ada,Lovelace,ada@x.org,1 Main St,?,K1"));
    ImportModel& model = l.model;
    model.autoMapIfPossible();
    // The address field is never a target; the look-alike text field is.
    QCOMPARE(mappingTexts(model), (QStringList{"First Name->FirstName", "first_name->null", "Last Name->LastName",
                                          "E-mail->Email", "Mailing Address->Mailing_Address", "#!?->null",
                                          "External Key c->External_Key__c"}));
    QCOMPARE(model.externalIdField(), QStringLiteral("External_Key__c"));
    QCOMPARE(model.mappedCount(), 5);
    QVERIFY(model.isValidMapping());

    // Each rule of the validity check, in order.
    model.setExternalIdField(QStringLiteral("  "));
    QVERIFY(!model.isValidMapping());
    model.setExternalIdField(QStringLiteral("External_Key__C"));  // not a key of the describe
    QVERIFY(!model.isValidMapping());
    model.setExternalIdField(QStringLiteral("Legacy_Key__c"));  // a field, but no column feeds it
    QVERIFY(!model.isValidMapping());
    model.chooseField(QStringLiteral("#!?"), QStringLiteral("Legacy_Key__c"));
    QVERIFY(model.isValidMapping());
    ColumnMapping duplicate = model.mappingBySourceColumn();
    duplicate.set(QStringLiteral("first_name"), QStringLiteral(" FirstName "));
    model.setMappingBySourceColumn(duplicate);
    QVERIFY(!model.isValidMapping());
    model.enforceUniqueTargetMappings();
    QCOMPARE(model.mappingBySourceColumn().target(QStringLiteral("first_name")), std::nullopt);
    QVERIFY(model.isValidMapping());
    // A target the describe does not know still counts.
    model.chooseField(QStringLiteral("first_name"), QStringLiteral("Gone__c"));
    QCOMPARE(model.mappedCount(), 7);
    QVERIFY(model.isValidMapping());
    model.setExternalIdField(std::nullopt);
    QVERIFY(!model.isValidMapping());
    model.setExternalIdField(QStringLiteral("Legacy_Key__c"));
    model.setDescribe(nullptr);
    QVERIFY(!model.isValidMapping());
  }

  void autoMapKeepsWhatOthersHold() {
    Loaded l(QStringLiteral("Email,Contact Email,Last Name,Name\na,b,c,d"),
             describeOf({{"Email", "email"},
                         {"LastName", "string"},
                         {"Last_Name", "string"},
                         {"Name", "string"},
                         {"ContactEmail", "email"},
                         {"Code__c", "string", true}}));
    ImportModel& model = l.model;
    // "Email" mapped by hand to a field whose column has its own match.
    model.chooseField(QStringLiteral("Email"), QStringLiteral("ContactEmail"));
    model.chooseField(QStringLiteral("Name"), QStringLiteral("LastName"));
    model.autoMapIfPossible();
    // Hand choices give way to each header's own match once nobody else
    // holds it; Last Name gets the later of two fields that normalise alike.
    QCOMPARE(mappingTexts(model), (QStringList{"Email->Email", "Contact Email->ContactEmail", "Last Name->Last_Name",
                                          "Name->Name"}));
    // The only candidate is chosen though no header is named like it.
    QCOMPARE(model.externalIdField(), QStringLiteral("Code__c"));

    // A field another header holds is never taken from it.
    Loaded held(QStringLiteral("Primary,Email\na,b"), describeOf({{"Email", "email"}, {"A__c", "string", true},
                                                                   {"B__c", "string", true}}));
    held.model.chooseField(QStringLiteral("Primary"), QStringLiteral("Email"));
    held.model.autoMapIfPossible();
    QCOMPARE(mappingTexts(held.model), (QStringList{"Primary->Email", "Email->null"}));
    QCOMPARE(held.model.externalIdField(), std::nullopt);  // two candidates, none named like a header

    // A chosen External ID field stays.
    held.model.setExternalIdField(QStringLiteral("B__c"));
    held.model.autoMapIfPossible();
    QCOMPARE(held.model.externalIdField(), QStringLiteral("B__c"));
  }

  // Two columns of one name can no longer reach the mapping: the file is refused as it is read.
  void repeatedHeaderIsRefused() {
    ImportModel model;
    try {
      await(model.applyCsvBytes(QByteArrayLiteral("Email, Email \nx,y"), QStringLiteral("/c.csv")));
      QFAIL("a repeated header was accepted");
    } catch (const PlatformError& e) {
      QCOMPARE(QString::fromUtf8(e.what()),
               QStringLiteral("CSV header \"Email\" appears more than once (columns 1 and 2). Rename one of them "
                              "and reload."));
    }
    QVERIFY(model.headers().isEmpty());
  }

  void autoMapNeedsHeadersAndADescribe() {
    ImportModel model;
    model.setDescribe(contactDescribe());
    model.autoMapIfPossible();
    QVERIFY(model.mappingBySourceColumn().isEmpty());
    Loaded l(QStringLiteral("Email\nx"), nullptr);
    l.model.autoMapIfPossible();
    QCOMPARE(mappingTexts(l.model), QStringList{"Email->null"});
  }

  void choosingByHand() {
    Loaded l(QStringLiteral("A,B,C\n1,2,3"));
    ImportModel& model = l.model;
    model.chooseField(QStringLiteral("A"), QStringLiteral("Email"));
    model.chooseField(QStringLiteral("B"), QStringLiteral("FirstName"));
    const QStringList mappable = mappableFieldNames(*model.describe());
    // Fields that another row holds are not offered; the row's own target is.
    QVERIFY(!model.fieldChoices(QStringLiteral("C"), mappable).contains(QStringLiteral("Email")));
    QVERIFY(model.fieldChoices(QStringLiteral("A"), mappable).contains(QStringLiteral("Email")));
    QVERIFY(!model.fieldChoices(QStringLiteral("C"), mappable).contains(QStringLiteral("MailingAddress")));
    QCOMPARE(model.fieldChoices(QStringLiteral("C"), mappable).size(), mappable.size() - 2);
    QVERIFY(model.isTargetFieldUsed(QStringLiteral(" Email "), QStringLiteral("C")));
    QVERIFY(!model.isTargetFieldUsed(QStringLiteral("Email"), QStringLiteral("A")));
    QVERIFY(!model.isTargetFieldUsed(QStringLiteral(" "), QStringLiteral("C")));

    // Choosing a held field takes it from the other row.
    model.chooseField(QStringLiteral("C"), QStringLiteral("Email"));
    QCOMPARE(mappingTexts(model), (QStringList{"A->null", "B->FirstName", "C->Email"}));
    // The "—" entry and Remove mapping both leave the header without a target.
    model.chooseField(QStringLiteral("B"), QString());
    model.removeMapping(QStringLiteral("C"));
    QCOMPARE(mappingTexts(model), (QStringList{"A->null", "B->null", "C->null"}));
    QCOMPARE(model.mappedCount(), 0);
  }
};

TAVREL_TEST_GUILESS_MAIN(ImportMappingTests)
#include "import_mapping_tests.moc"
