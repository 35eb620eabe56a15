/*
 * Tests ConnectionHealthController with a clock that the fixture controls, against the fake org's
 * identity routes. ensureChecked reports checking, then a result. Within 20000 ms of the last
 * finished check it sends nothing, and concurrent callers share one check; refresh sends a new
 * check each time. Tokens passed in are used directly, while a null pointer makes the controller
 * read the stored record. checks() keeps only requests to the two identity routes, so other
 * traffic is not counted.
 */
#include "state/auth_fixture.h"
#include "support/test_main.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace tavrel;
using namespace tavrel::test;
using Status = ConnectionHealthStatus;
using Answer = FakeOAuth::IdentityAnswer;

// Lets the IdentityAnswer enum serve as a QTest data column.
Q_DECLARE_METATYPE(tavrel::test::FakeOAuth::IdentityAnswer)

namespace {

struct HealthFixture : AuthFixture {
  // Starting clock value; tests advance it by hand in milliseconds.
  qint64 now = 1'000'000;
  // The controller gets the time only through this lambda, so tests can step across the 20000 ms
  // window exactly.
  ConnectionHealthController health{client, tokenStore, [this] { return now; }};

  QList<RecordedRequest> checks() const {
    QList<RecordedRequest> out;
    for (const auto& r : org.requests)
      if (r.path.startsWith(QStringLiteral("/id/")) || r.path == QStringLiteral("/services/oauth2/userinfo"))
        out << r;
    return out;
  }
  // withIdUrl sets the fake identity URL so the check goes to an /id/ path; without it idUrl is
  // left empty.
  std::shared_ptr<const SalesforceTokens> tokens(const QString& accessToken, bool withIdUrl = true) {
    return std::make_shared<const SalesforceTokens>(
        record(accessToken, withIdUrl ? std::optional<QString>(oauth.identityUrl()) : std::nullopt));
  }
};

// Binds a free local port and returns its number once the probe server is gone, so nothing listens
// there afterwards.
quint16 closedPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

}  // namespace

class HealthTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void classification_data() {
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<int>("expected");
    QTest::newRow("200") << Answer::ok << int(Status::active);
    // Only a 401 whose body names INVALID_SESSION_ID counts as expired; the other failures are
    // unknown.
    QTest::newRow("401 INVALID_SESSION_ID") << Answer::invalidSession << int(Status::expired);
    QTest::newRow("401 other body") << Answer::plainUnauthorized << int(Status::unknown);
    QTest::newRow("403") << Answer::forbidden << int(Status::unknown);
    QTest::newRow("500") << Answer::serverError << int(Status::unknown);
  }
  void classification() {
    QFETCH(Answer, answer);
    QFETCH(int, expected);
    HealthFixture f;
    f.oauth.identityByToken.insert(QStringLiteral("tok"), answer);
    QSignalSpy spy(&f.health, &ConnectionHealthController::changed);
    await(f.health.ensureChecked(QStringLiteral("A"), f.tokens(QStringLiteral("tok"))));
    QCOMPARE(int(f.health.statusFor(QStringLiteral("A"))), expected);
    QCOMPARE(spy.count(), 2);  // checking, then the result
    const auto checks = f.checks();
    QCOMPARE(checks.size(), 1);
    QCOMPARE(checks[0].path, f.oauth.identityPath());
    QCOMPARE(checks[0].header("Authorization"), QByteArray("Bearer tok"));
    QCOMPARE(checks[0].header("Accept"), QByteArray("application/json"));
  }

  void oneCheckPerTwentySeconds() {
    HealthFixture f;
    QCOMPARE(int(f.health.statusFor(QStringLiteral("A"))), int(Status::unknown));
    // Two requests at once send one check.
    auto first = f.health.ensureChecked(QStringLiteral("A"), f.tokens(QStringLiteral("tok")));
    // The second call joins the check already in flight instead of sending its own.
    auto second = f.health.ensureChecked(QStringLiteral("A"), f.tokens(QStringLiteral("tok")));
    QCOMPARE(int(f.health.statusFor(QStringLiteral("A"))), int(Status::checking));
    await(std::move(first));
    await(std::move(second));
    QCOMPARE(f.checks().size(), 1);
    // 19999 ms later the last result is still fresh; one more millisecond crosses the 20000 ms
    // window.
    f.now += 19'999;
    await(f.health.ensureChecked(QStringLiteral("A"), f.tokens(QStringLiteral("tok"))));
    QCOMPARE(f.checks().size(), 1);
    f.now += 1;
    await(f.health.ensureChecked(QStringLiteral("A"), f.tokens(QStringLiteral("tok"))));
    QCOMPARE(f.checks().size(), 2);
    // A forced refresh does not wait.
    await(f.health.refresh(QStringLiteral("A"), f.tokens(QStringLiteral("tok"))));
    QCOMPARE(f.checks().size(), 3);
  }

  void storedRecordAndUserinfoFallback() {
    HealthFixture f;
    // With no tokens and no stored record, the result is notLoggedIn and no request is sent.
    await(f.health.ensureChecked(QStringLiteral("A"), nullptr));
    QCOMPARE(int(f.health.statusFor(QStringLiteral("A"))), int(Status::notLoggedIn));
    QVERIFY(f.checks().isEmpty());

    // A blank idUrl makes the check fall back to the userinfo route, using the stored token.
    f.store(QStringLiteral("B"), f.record(QStringLiteral("stored"), QStringLiteral("  ")));
    await(f.health.ensureChecked(QStringLiteral("B"), nullptr));
    QCOMPARE(int(f.health.statusFor(QStringLiteral("B"))), int(Status::active));
    QCOMPARE(f.checks().size(), 1);
    QCOMPARE(f.checks()[0].path, QStringLiteral("/services/oauth2/userinfo"));
    QCOMPARE(f.checks()[0].header("Authorization"), QByteArray("Bearer stored"));
  }

  void failuresNeverStayChecking() {
    HealthFixture f;
    // A network failure counts as a finished check.
    auto working = f.tokens(QStringLiteral("tok"));
    auto unreachable = std::make_shared<SalesforceTokens>(*working);
    // The same token, with an identity URL on a port where nothing listens.
    unreachable->idUrl = QStringLiteral("http://127.0.0.1:%1/id/x/y").arg(closedPort());
    await(f.health.ensureChecked(QStringLiteral("A"), unreachable));
    QCOMPARE(int(f.health.statusFor(QStringLiteral("A"))), int(Status::unknown));
    // 10000 ms after the failed check no request is sent, so a failure starts the same window as a
    // result does.
    f.now += 10'000;
    await(f.health.ensureChecked(QStringLiteral("A"), working));
    QVERIFY(f.checks().isEmpty());

    // An undecodable stored record.
    f.secrets.values.insert(QStringLiteral("salesforce.tokens.v1.B"), QStringLiteral("{\"accessToken\":1}"));
    // A record whose accessToken is a number cannot be decoded; the status becomes unknown instead
    // of staying checking.
    await(f.health.ensureChecked(QStringLiteral("B"), nullptr));
    QCOMPARE(int(f.health.statusFor(QStringLiteral("B"))), int(Status::unknown));
    // Once the window has passed, the stored record is read again, now readable, and checked.
    f.now += 20'000;
    f.secrets.values.insert(QStringLiteral("salesforce.tokens.v1.B"),
                            QString::fromStdString(dumpJson(f.tokens(QStringLiteral("tok"))->toJson())));
    await(f.health.ensureChecked(QStringLiteral("B"), nullptr));
    QCOMPARE(int(f.health.statusFor(QStringLiteral("B"))), int(Status::active));
  }
};

TAVREL_TEST_MAIN(HealthTests)
#include "health_tests.moc"
