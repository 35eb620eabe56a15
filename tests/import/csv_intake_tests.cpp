#include "core/errors.h"
#include "import/csv_intake.h"
#include "import_fixture.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tavrel;
using namespace tavrel::test;
using namespace std::chrono_literals;

class CsvIntakeTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void stableRead_data() {
    QTest::addColumn<int>("changingReads");
    QTest::addColumn<int>("reads");
    QTest::newRow("still at once") << 0 << 1;
    QTest::newRow("still on the third read") << 2 << 3;
    QTest::newRow("six changing reads, then a seventh taken unchecked") << 6 << 7;
    QTest::newRow("never still: still seven reads") << 50 << 7;
  }
  void stableRead() {
    QFETCH(int, changingReads);
    QFETCH(int, reads);
    auto file = std::make_shared<ScriptedFile>();
    file->content = "a,b\n1,2";
    file->changingReads = changingReads;
    std::vector<std::chrono::milliseconds> pauses;
    auto* log = &pauses;
    const QByteArray bytes = await(readStableFileBytes(
        QStringLiteral("/x.csv"), file, [log](std::chrono::milliseconds pause) { return recordPause(log, pause); }));
    QCOMPARE(bytes, QByteArray("a,b\n1,2"));
    QCOMPARE(file->reads, reads);
    // A pause follows every changing read of the six checked ones.
    QCOMPARE(pauses, std::vector<std::chrono::milliseconds>(static_cast<size_t>(std::min(changingReads, 6)), 250ms));
  }

  void stableReadOfMissingFileFailsWithThePlatformText() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("missing.csv"));
    const QString text = failureOf(readStableFileBytes(path, std::make_shared<DiskFileProbe>(), timerWait()));
    QCOMPARE(text, QStringLiteral("Cannot open file \"%1\": No such file or directory").arg(path));
  }

  void foldsAddressColumns_data() {
    QTest::addColumn<QString>("csv");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("twin empty takes the dotted value; filled twin keeps its own")
        << QStringLiteral("BillingAddress.city,BillingCity\nParis,\n,Lyon\nNice,Nantes\nRome, ")
        << QStringList{"BillingCity"}
        << QStringList{"BillingCity=Paris", "BillingCity=Lyon", "BillingCity=Nantes", "BillingCity= "};
    QTest::newRow("twin first in the file") << QStringLiteral("BillingCity,Name,BillingAddress.city\n,a,Paris")
                                            << QStringList{"BillingCity", "Name"}
                                            << QStringList{"BillingCity=Paris|Name=a"};
    QTest::newRow("short row: an absent twin counts as empty")
        << QStringLiteral("BillingAddress.city,BillingCity\nParis") << QStringList{"BillingCity"}
        << QStringList{"BillingCity=Paris"};
    QTest::newRow("Address.street folds into Street") << QStringLiteral("Address.street,Street\nMain St,")
                                                      << QStringList{"Street"} << QStringList{"Street=Main St"};
    QTest::newRow("without its twin the dotted column stays")
        << QStringLiteral("BillingAddress.city,Name\nParis,a") << QStringList{"BillingAddress.city", "Name"}
        << QStringList{"BillingAddress.city=Paris|Name=a"};
    QTest::newRow("capital part is not folded")
        << QStringLiteral("BillingAddress.City,BillingCity\nParis,") << QStringList{"BillingAddress.City", "BillingCity"}
        << QStringList{"BillingAddress.City=Paris|BillingCity="};
    QTest::newRow("prefix without Address is not folded")
        << QStringLiteral("Billing.city,BillingCity\nParis,") << QStringList{"Billing.city", "BillingCity"}
        << QStringList{"Billing.city=Paris|BillingCity="};
  }
  void foldsAddressColumns() {
    QFETCH(QString, csv);
    QFETCH(QStringList, headers);
    QFETCH(QStringList, rows);
    const CsvIntake intake = intakeOf(csv);
    QCOMPARE(intake.headers, headers);
    QCOMPARE(rowTexts(intake.rows), rows);
  }

  void filtersCompoundFieldNames() {
    const QStringList names{"BillingAddress.city", "BillingCity",    "ShippingAddress.street",
                            "Address.street",      "Street",         "MailingAddress.postalCode",
                            "OtherAddress.Street", "OtherStreet"};
    QCOMPARE(filterDuplicateCompoundFields(names),
             (QStringList{"BillingCity", "ShippingAddress.street", "Street", "MailingAddress.postalCode",
                          "OtherAddress.Street", "OtherStreet"}));
  }

  void rowMapsFollowTheHeaders() {
    // Repeated header: the later column wins; short rows give ""; cells past
    // the header are ignored; values stay untrimmed.
    const CsvIntake intake = intakeOf(QStringLiteral(" Name ,Name,,Email\n a ,b,skip,e,extra\nc\n"));
    QCOMPARE(intake.headers, (QStringList{"Name", "Name", "Email"}));
    QCOMPARE(intake.rows.keys(), (QStringList{"Name", "Email"}));
    QCOMPARE(rowTexts(intake.rows), (QStringList{"Name=b|Email=e", "Name=|Email="}));
    QVERIFY(!intake.rows[0].contains(QString()));
    QCOMPARE(intake.rows[0].value(QStringLiteral("Other")), std::nullopt);
  }
};

QTEST_GUILESS_MAIN(CsvIntakeTests)
#include "csv_intake_tests.moc"
