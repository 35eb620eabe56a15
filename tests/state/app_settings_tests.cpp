/*
 * Checks that AppSettings::load reads its preference keys: an empty store gives the production
 * host, empty domain and client id, and API version 60.0, while stored values are picked up on the
 * next load.
 */
#include "connection/salesforce_connection.h"
#include "platform/preferences_store.h"
#include "state/app_settings.h"
#include "support/test_main.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tavrel;
using HostType = SalesforceLoginHostType;

class AppSettingsTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void appSettings() {
    QTemporaryDir dir;
    PreferencesStore prefs(dir.filePath("preferences.json"));
    auto fresh = AppSettings::load(prefs);
    QCOMPARE(int(fresh->loginHostType), int(HostType::production));
    QCOMPARE(fresh->customDomain, QString(""));
    QCOMPARE(fresh->clientId, QString(""));
    QCOMPARE(fresh->apiVersion, QString("60.0"));
    // This host type value is above the ones the test names; the expectation below is that it
    // reads as customDomain.
    prefs.setInt("loginHostType", 5);
    prefs.setString("customDomain", "acme");
    prefs.setString("apiVersion", "58.0");
    auto high = AppSettings::load(prefs);
    QCOMPARE(int(high->loginHostType), int(HostType::customDomain));
    QCOMPARE(high->customDomain, QString("acme"));
    QCOMPARE(high->apiVersion, QString("58.0"));
    // A negative stored host type reads as production, the same as when nothing is stored.
    prefs.setInt("loginHostType", -3);
    QCOMPARE(int(AppSettings::load(prefs)->loginHostType), int(HostType::production));
  }
};

TAVREL_TEST_GUILESS_MAIN(AppSettingsTests)
#include "app_settings_tests.moc"
