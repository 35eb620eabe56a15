/*
 * Drives AuthController through AuthFixture and checks four things: the status sequence it emits,
 * the tokens it shows, what the token store holds and the error it records. After bind(), each
 * change to the ConnectionsController list reloads the record of the active connection. Some
 * sign-ins are for a connection that is not active, or that is switched away from or deleted while
 * the browser redirect is held. The tests expect those sign-ins to change only the store, or
 * nothing. Failures of the awaited coroutines are turned into their error text by failureOf and
 * compared as strings.
 */
#include "core/errors.h"
#include "state/auth_fixture.h"
#include "support/test_main.h"

#include <QSignalSpy>
#include <QTest>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// The status seen at each notification.
struct StatusLog {
  // Status values in the order the changed signal fired. Each one is read from auth.status inside
  // the handler, so it is the value at emission time, which a bare emission count cannot show.
  QList<int> seen;
  explicit StatusLog(AuthController& auth) {
    // The controller is the context object, so this connection ends when the controller is
    // destroyed.
    QObject::connect(&auth, &AuthController::changed, &auth, [this, &auth] { seen << int(auth.status); });
  }
};

// Int forms of the statuses, matching the ints StatusLog records.
constexpr int kUnauthenticated = int(AuthStatus::unauthenticated);
constexpr int kAuthenticating = int(AuthStatus::authenticating);
constexpr int kAuthenticated = int(AuthStatus::authenticated);

// Takes the task over, awaits it and returns the text of whatever it threw, or an empty string
// when it finished. currentErrorText is called inside the catch block, where the exception is
// still current.
QString failureOf(QCoro::Task<>&& task) {
  try {
    await(std::move(task));
  } catch (...) {
    return currentErrorText();
  }
  return QString();
}

}  // namespace

class AuthControllerTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initFollowsTheActiveRecord() {
    AuthFixture f;
    // An explicit empty list, so connections.init does not create a default connection.
    f.prefs.setString(QString::fromLatin1(ConnectionsController::kConnectionsKey), QStringLiteral("[]"));
    await(f.connections.init());
    StatusLog log(f.auth);
    await(f.auth.init());
    QCOMPARE(log.seen, QList<int>{kUnauthenticated});
    QVERIFY(!f.auth.tokens);

    f.store(QStringLiteral("A"), f.record(QStringLiteral("tokA")));
    f.auth.bind();
    f.load({f.connection("B", "Beta"), f.connection("A", "Alpha")}, QStringLiteral("A"));
    // The reload triggered by the list change is not awaited here, so the event loop is spun until
    // the status settles.
    QVERIFY(spinUntil([&] { return f.auth.status == AuthStatus::authenticated; }));
    QCOMPARE(f.auth.tokens->accessToken, QStringLiteral("tokA"));

    // Another active connection without a record.
    await(f.connections.setActive(QStringLiteral("B")));
    // B has no stored record, so the switch drops the shown tokens.
    QVERIFY(spinUntil([&] { return f.auth.status == AuthStatus::unauthenticated; }));
    QVERIFY(!f.auth.tokens);
  }

  void signInOfTheActiveConnection() {
    AuthFixture f;
    f.load({f.connection("A", "Alpha")}, QStringLiteral("A"));
    await(f.auth.init());
    StatusLog log(f.auth);
    // Signing in the active connection should emit authenticating, then authenticated.
    await(f.auth.loginForConnectionId(QStringLiteral("A")));
    QCOMPARE(log.seen, (QList<int>{kAuthenticating, kAuthenticated}));
    QVERIFY(f.auth.tokens);
    QCOMPARE(f.auth.tokens->accessToken, QString::fromLatin1(FakeOAuth::kAccessToken));
    QVERIFY(!f.auth.lastError);
    const auto stored = await(f.tokenStore.readTokensForConnection(QStringLiteral("A")));
    QVERIFY(stored);
    QCOMPARE(stored->accessToken, f.auth.tokens->accessToken);
  }

  void failedSignInKeepsTheOlderRecord() {
    AuthFixture f;
    f.store(QStringLiteral("A"), f.record(QStringLiteral("older")));
    f.load({f.connection("A", "Alpha")}, QStringLiteral("A"));
    await(f.auth.init());
    f.auth.bind();
    // refuse makes the fake browser fail to open, so the login throws before any token exchange.
    f.browser.refuse = true;
    StatusLog log(f.auth);
    const QString failure = failureOf(f.auth.loginForConnectionId(QStringLiteral("A")));
    QCOMPARE(failure, QStringLiteral("Bad state: Unable to open system browser for login."));
    QCOMPARE(f.auth.lastError, std::optional<QString>(failure));
    QCOMPARE(log.seen, (QList<int>{kAuthenticating, kUnauthenticated}));
    // The status fell back to unauthenticated, yet the earlier record's tokens are still the ones
    // shown.
    QCOMPARE(f.auth.tokens->accessToken, QStringLiteral("older"));

    // Any change of the list reloads the record and clears the error.
    await(f.connections.update(f.connection("A", "Renamed")));
    QVERIFY(spinUntil([&] { return f.auth.status == AuthStatus::authenticated; }));
    QVERIFY(!f.auth.lastError);
  }

  void signInOfAnotherConnection() {
    AuthFixture f;
    f.load({f.connection("B", "Beta"), f.connection("A", "Alpha")}, QStringLiteral("A"));
    await(f.auth.init());
    StatusLog log(f.auth);
    await(f.auth.loginForConnectionId(QStringLiteral("B")));
    // Signing in a connection that is not active emits once with the status unchanged, and it
    // stores B's record without showing it.
    QCOMPARE(log.seen, QList<int>{kUnauthenticated});
    QVERIFY(!f.auth.tokens);
    QVERIFY(await(f.tokenStore.readTokensForConnection(QStringLiteral("B"))));

    // An unknown id fails before the browser opens. opened still holds only the one entry from B's
    // sign-in, and recording the error adds the second notification.
    const QString failure = failureOf(f.auth.loginForConnectionId(QStringLiteral("nobody")));
    QCOMPARE(failure, QStringLiteral("Bad state: Connection not found."));
    QCOMPARE(f.auth.lastError, std::optional<QString>(failure));
    QCOMPARE(log.seen.size(), 2);
    QVERIFY(f.browser.opened.size() == 1);
  }

  void signOut() {
    AuthFixture f;
    f.store(QStringLiteral("A"), f.record(QStringLiteral("tokA")));
    f.store(QStringLiteral("B"), f.record(QStringLiteral("tokB")));
    f.load({f.connection("B", "Beta"), f.connection("A", "Alpha")}, QStringLiteral("A"));
    await(f.auth.init());
    QSignalSpy spy(&f.auth, &AuthController::changed);
    // Signing out a connection that is not active notifies once and removes only its record; the
    // status stays authenticated because A is active.
    await(f.auth.logoutForConnectionId(QStringLiteral("B")));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(int(f.auth.status), kAuthenticated);
    // Records live in the secret store under "salesforce.tokens.v1." followed by the connection
    // id.
    QVERIFY(!f.secrets.values.contains(QStringLiteral("salesforce.tokens.v1.B")));
    await(f.auth.logoutForConnectionId(QStringLiteral("A")));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(int(f.auth.status), kUnauthenticated);
    QVERIFY(!f.auth.tokens);
    QVERIFY(f.org.requests.isEmpty());  // nothing is revoked at the org
  }

  void lateSignInAfterASwitchOnlyStoresTheRecord() {
    AuthFixture f;
    f.store(QStringLiteral("B"), f.record(QStringLiteral("tokB")));
    f.load({f.connection("B", "Beta"), f.connection("A", "Alpha")}, QStringLiteral("A"));
    f.auth.bind();
    await(f.auth.init());
    // holdRedirect parks the fake browser until release(), and redirectHeld marks that point, so
    // the switch to B happens while A's login is still in flight.
    f.browser.holdRedirect = true;
    QSignalSpy held(&f.browser, &FakeBrowser::redirectHeld);
    auto login = f.auth.loginForConnectionId(QStringLiteral("A"));
    QVERIFY(held.wait(30000));
    QCOMPARE(int(f.auth.status), kAuthenticating);

    await(f.connections.setActive(QStringLiteral("B")));
    QVERIFY(spinUntil([&] { return f.auth.status == AuthStatus::authenticated; }));
    // Kept so that the tokens shown after A's login completes can be compared with the ones shown
    // for B.
    const auto shownForB = f.auth.tokens;
    QCOMPARE(shownForB->accessToken, QStringLiteral("tokB"));

    f.browser.release();
    await(std::move(login));
    // A's record is stored, but B's state is untouched.
    QVERIFY(f.auth.tokens == shownForB);
    QCOMPARE(int(f.auth.status), kAuthenticated);
    const auto storedA = await(f.tokenStore.readTokensForConnection(QStringLiteral("A")));
    QVERIFY(storedA);
    QCOMPARE(storedA->accessToken, QString::fromLatin1(FakeOAuth::kAccessToken));
  }

  void signInOfADeletedConnectionStoresNothing() {
    AuthFixture f;
    f.load({f.connection("B", "Beta"), f.connection("A", "Alpha")}, QStringLiteral("A"));
    f.auth.bind();
    await(f.auth.init());
    f.browser.holdRedirect = true;
    QSignalSpy held(&f.browser, &FakeBrowser::redirectHeld);
    // A is deleted while its redirect is held.
    auto login = f.auth.loginForConnectionId(QStringLiteral("A"));
    QVERIFY(held.wait(30000));
    await(f.connections.deleteConnection(QStringLiteral("A")));
    f.browser.release();
    // The finished login finds no connection and writes no record. The deletion made B active, and
    // B has no record, so the controller settles unauthenticated.
    QCOMPARE(failureOf(std::move(login)), QStringLiteral("Bad state: Connection not found."));
    QVERIFY(!f.secrets.values.contains(QStringLiteral("salesforce.tokens.v1.A")));
    QVERIFY(spinUntil([&] { return f.auth.status == AuthStatus::unauthenticated; }));
    QVERIFY(!f.auth.tokens);
  }

  void unreadableRecordLeavesTheState() {
    AuthFixture f;
    f.store(QStringLiteral("A"), f.record(QStringLiteral("tokA")));
    f.load({f.connection("A", "Alpha")}, QStringLiteral("A"));
    await(f.auth.init());
    // The stored record is corrupted after a successful init.
    f.secrets.values.insert(QStringLiteral("salesforce.tokens.v1.A"), QStringLiteral("{not json"));
    QSignalSpy spy(&f.auth, &AuthController::changed);
    // The second init throws without notifying and keeps the authenticated state from before.
    QVERIFY_THROWS_EXCEPTION(std::exception, await(f.auth.init()));
    QCOMPARE(spy.count(), 0);
    QCOMPARE(int(f.auth.status), kAuthenticated);
    f.auth.startInit();  // swallowed when nobody waits
    QCOMPARE(spy.count(), 0);
  }
};

TAVREL_TEST_MAIN(AuthControllerTests)
#include "auth_controller_tests.moc"
