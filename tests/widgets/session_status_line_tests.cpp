/*
 * Tests the line that shows a connection's session state. Unless tokens are passed in, it reads
 * the connection's stored record, then asks the org's identity URL, or the userinfo route when
 * there is none, and turns the answer into a state, a text and a tooltip. LineFixture builds lines
 * on the AuthFixture's token store and HTTP client, with a clock held at nowUs and one shared
 * RefreshTick. It counts the identity requests the fake org receives and spins until a line leaves
 * the checking state.
 */
#include "state/auth_fixture.h"
#include "widgets/session_status_line.h"
#include "support/test_main.h"

#include <QTest>
#include <QTextDocument>

using namespace tavrel;
using namespace tavrel::test;
using State = ConnectionSessionState;
using Answer = FakeOAuth::IdentityAnswer;

// Lets the identity answer enum be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(tavrel::test::FakeOAuth::IdentityAnswer)

namespace {

struct LineFixture : AuthFixture {
  // Every line's clock returns this value, so time moves only if a test changes it.
  qint64 nowUs = 1'000'000'000;
  // Shared by every line the fixture builds; bump() on it makes lines that hold tokens check
  // again.
  RefreshTick tick;

  // With no initial tokens the line reads the record stored for id; with them it checks those
  // tokens directly, as the userinfo and plain-text cases do.
  std::unique_ptr<SessionStatusLine> line(const QString& id,
                                          std::shared_ptr<const SalesforceTokens> initial = nullptr) {
    return std::make_unique<SessionStatusLine>(id, tokenStore, client, std::move(initial), &tick, nullptr,
                                               [this] { return nowUs; });
  }
  // Only identity and userinfo requests count, so a line that never reaches the org leaves this at
  // 0.
  int checks() const {
    int n = 0;
    for (const auto& r : org.requests)
      if (r.path.startsWith(QStringLiteral("/id/")) || r.path == QStringLiteral("/services/oauth2/userinfo")) ++n;
    return n;
  }
  // Returns spinUntil's result, so QVERIFY fails if the line is still checking when spinning
  // stops.
  bool settled(const SessionStatusLine& l) { return spinUntil([&] { return l.state() != State::checking; }); }
};

}  // namespace

class SessionStatusLineTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Only a prefix is compared because the active text continues with the fake org's port, which
  // differs from run to run.
  void texts_data() {
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("active") << Answer::ok << int(State::valid) << QStringLiteral("Active: http://127.0.0.1:");
    QTest::newRow("expired") << Answer::invalidSession << int(State::invalid)
                             << QStringLiteral("Expired (log in again): Session expired");
    // A 401 makes the line invalid only when it carries the session code; a bare 401 leaves it
    // unknown, like a 500.
    QTest::newRow("401 without the session code") << Answer::plainUnauthorized << int(State::unknown)
                                                  << QStringLiteral("Could not verify: Status 401");
    QTest::newRow("500") << Answer::serverError << int(State::unknown)
                         << QStringLiteral("Could not verify: Status 500");
  }
  void texts() {
    QFETCH(Answer, answer);
    QFETCH(int, state);
    QFETCH(QString, prefix);
    LineFixture f;
    f.oauth.identityByToken.insert(QStringLiteral("tok"), answer);
    f.store(QStringLiteral("A"), f.record(QStringLiteral("tok"), f.oauth.identityUrl()));
    auto line = f.line(QStringLiteral("A"));
    // Before the event loop runs, the line already shows the checking text.
    QCOMPARE(line->text(), QStringLiteral("Checking\u2026"));
    QVERIFY(f.settled(*line));
    QCOMPARE(int(line->state()), state);
    QVERIFY2(line->text().startsWith(prefix), qPrintable(line->text()));
    // The tooltip repeats the detail of the answer.
    QCOMPARE(line->toolTip(), *line->detail());
  }

  // The record has no identity URL, so the check goes to userinfo with the access token as a
  // bearer header.
  void withoutIdentityUrlUsesUserinfo() {
    LineFixture f;
    auto tokens = std::make_shared<const SalesforceTokens>(f.record(QStringLiteral("tok")));
    auto line = f.line(QStringLiteral("A"), tokens);
    QVERIFY(f.settled(*line));
    QCOMPARE(int(line->state()), int(State::valid));
    QCOMPARE(f.org.requests.last().path, QStringLiteral("/services/oauth2/userinfo"));
    QCOMPARE(f.org.requests.last().header("Authorization"), QByteArray("Bearer tok"));
  }

  // What the org sends shows as typed, never as markup.
  void tooltipIsPlainText() {
    LineFixture f;
    SalesforceTokens t = f.record(QStringLiteral("tok"));
    // Markup is appended to the instance URL, which the valid state's tooltip shows.
    t.instanceUrl = f.org.baseUrl() + QStringLiteral("/<b>bold</b>");
    auto line = f.line(QStringLiteral("A"), std::make_shared<const SalesforceTokens>(t));
    QVERIFY(f.settled(*line));
    QCOMPARE(int(line->state()), int(State::valid));
    // A tooltip is taken for rich text when it looks like it: rendered, it must give the URL back.
    const QString tip = line->toolTip();
    QVERIFY(Qt::mightBeRichText(tip));
    QTextDocument shown;
    shown.setHtml(tip);
    QCOMPARE(shown.toPlainText(), t.instanceUrl);
  }

  void noRecordAndUndecodableRecord() {
    LineFixture f;
    auto none = f.line(QStringLiteral("A"));
    QVERIFY(f.settled(*none));
    QCOMPARE(none->text(), QStringLiteral("Not logged in"));
    QVERIFY(!none->hasTokens());
    QCOMPARE(none->toolTip(), QString());

    // Non-JSON is written under B's key straight into the secret store, so the token store finds a
    // record it cannot decode.
    await(f.secrets.write(TokenStore::keyForConnection(QStringLiteral("B")), QStringLiteral("{not json")));
    auto broken = f.line(QStringLiteral("B"));
    QVERIFY(f.settled(*broken));
    QCOMPARE(int(broken->state()), int(State::unknown));
    QVERIFY2(broken->text().startsWith(QStringLiteral("Could not verify: ")), qPrintable(broken->text()));
    // Neither line reached the org: a missing or undecodable record is settled without a request.
    QCOMPARE(f.checks(), 0);
  }

  void unreachableOrgIsUnknownWithTheFailure() {
    LineFixture f;
    SalesforceTokens t = f.record(QStringLiteral("tok"));
    // Nothing listens on loopback port 1, so the request fails and the line must stay unknown with
    // the failure as its detail.
    t.instanceUrl = QStringLiteral("http://127.0.0.1:1");
    auto line = f.line(QStringLiteral("A"), std::make_shared<const SalesforceTokens>(t));
    QVERIFY(spinUntil([&] { return line->state() != State::checking; }));
    QCOMPARE(int(line->state()), int(State::unknown));
    QVERIFY(line->detail() && !line->detail()->isEmpty());
  }

  // Refresh and the shared
  // counter force a check; lines without tokens ignore the counter.
  void pauseRefreshAndCounter() {
    LineFixture f;
    f.store(QStringLiteral("A"), f.record(QStringLiteral("tok"), f.oauth.identityUrl()));
    auto signedIn = f.line(QStringLiteral("A"));
    auto signedOut = f.line(QStringLiteral("B"));
    QVERIFY(f.settled(*signedIn));
    QVERIFY(f.settled(*signedOut));
    // B has no stored record, so only A's line made a request.
    QCOMPARE(f.checks(), 1);
    // Snapshot of secret reads, to show that a bump does not make the signed-out line read the
    // store again.
    const int secretReads = f.secrets.reads;

    f.tick.bump();
    QVERIFY(f.settled(*signedIn));
    QVERIFY(spinUntil([&] { return f.checks() == 2; }));
    QCOMPARE(int(signedOut->state()), int(State::notLoggedIn));
    QCOMPARE(f.secrets.reads, secretReads);  // the signed-out line did not read again

    // refresh() forces a third check on the signed-in line.
    signedIn->refresh();
    QVERIFY(spinUntil([&] { return f.checks() == 3 && signedIn->state() == State::valid; }));

    // A token change makes the counter check the line's current record only.
    f.oauth.identityByToken.insert(QStringLiteral("tok"), Answer::invalidSession);
    // The same token now gets the expired answer, so the bump's check moves the line from valid to
    // invalid.
    f.tick.bump();
    QVERIFY(spinUntil([&] { return signedIn->state() == State::invalid; }));
  }
};

TAVREL_TEST_MAIN(SessionStatusLineTests)
#include "session_status_line_tests.moc"
