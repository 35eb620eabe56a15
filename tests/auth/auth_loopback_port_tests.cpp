// Sign-ins on the real redirect port: the address the org is given must be
// exactly the one the listener answers on.
#include "auth/salesforce_oauth.h"
#include "core/errors.h"
#include "core/form_encoding.h"
#include "net/http_client.h"
#include "support/await.h"
#include "support/fake_oauth.h"
#include "support/fake_org.h"
#include "support/test_main.h"

#include <QTcpServer>
#include <QTest>

using namespace tavrel;
using namespace tavrel::test;
using namespace std::chrono_literals;

// Runs each sign-in on the fixed loopback redirect port instead of an ephemeral one, so these
// cases need that port to be free on the machine when they run.
class AuthLoopbackPortTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void signInOnTheRealPort() {
    FakeOrg org;
    FakeOAuth oauth(org);
    FakeBrowser browser;
    HttpClient client;
    const SalesforceConnection connection("c1", "Fake", "", SalesforceLoginHostType::customDomain, org.baseUrl(),
                                          oauth.clientId, "60.0");
    const SalesforceOauth service(&browser, kLoopbackRedirectPort, 60000ms);
    const SalesforceTokens tokens = await(service.login(connection, client));
    QCOMPARE(tokens.accessToken, QString::fromLatin1(FakeOAuth::kAccessToken));
    QCOMPARE(oauth.problems, QStringList());

    const auto authorize = org.requestsTo(QStringLiteral("/services/oauth2/authorize"));
    QCOMPARE(authorize.size(), 1);
    // The redirect URI must be a middle member of the query, bounded by '&' on both sides, and
    // carry the fixed port; the token request below must repeat exactly the same encoded text.
    QVERIFY(authorize[0].rawQuery.contains("&redirect_uri=http%3A%2F%2Flocalhost%3A17171%2Foauthredirect&"));
    const auto token = org.requestsTo(QStringLiteral("/services/oauth2/token"));
    QCOMPARE(token.size(), 1);
    QVERIFY(token[0].body.contains("&redirect_uri=http%3A%2F%2Flocalhost%3A17171%2Foauthredirect&"));

    // Binding the same port again after the sign-in shows that the listener was closed once login
    // finished.
    QTcpServer again;
    QVERIFY(again.listen(QHostAddress::LocalHost, kLoopbackRedirectPort));
  }

  // Another listener already holds the port, so login must fail with a PlatformError that names
  // the IPv4 loopback address and the port.
  void busyPortFailsWithThePlatformError() {
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::LocalHost, kLoopbackRedirectPort));
    FakeOrg org;
    FakeOAuth oauth(org);
    FakeBrowser browser;
    HttpClient client;
    const SalesforceConnection connection("c1", "Fake", "", SalesforceLoginHostType::customDomain, org.baseUrl(),
                                          oauth.clientId, "60.0");
    const SalesforceOauth service(&browser, kLoopbackRedirectPort, 60000ms);
    try {
      await(service.login(connection, client));
      QFAIL("the sign-in succeeded");
    } catch (const PlatformError& e) {
      QVERIFY2(QString::fromUtf8(e.what()).startsWith("Could not listen on 127.0.0.1:17171"), e.what());
    }
    // The bind failure is raised before the browser is asked to open anything.
    QVERIFY(browser.opened.isEmpty());
  }
};

TAVREL_TEST_MAIN(AuthLoopbackPortTests)
#include "auth_loopback_port_tests.moc"
