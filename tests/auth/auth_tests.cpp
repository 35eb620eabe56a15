/*
 * Tests the PKCE sign-in against a fake org: the PKCE helpers, the exact text of the authorize
 * URL, a full sign-in whose tokens are stored and read back, and the many ways a sign-in can fail.
 * Each sign-in case builds a SignIn, which ties a FakeOrg, the FakeOAuth endpoints on it, a
 * FakeBrowser and an HttpClient to a port that is free on both loopback addresses. Tests change
 * its fields before calling login(). Afterwards they inspect what the org recorded, what the
 * browser got back on the redirect, and whether the port is free again. Failure cases compare the
 * exact user-facing message and check that no token, code or verifier from the sign-in appears in
 * it.
 */
#include "auth/pkce.h"
#include "auth/salesforce_oauth.h"
#include "auth/token_store.h"
#include "core/errors.h"
#include "core/form_encoding.h"
#include "net/http_client.h"
#include "support/await.h"
#include "support/fake_oauth.h"
#include "support/fake_org.h"
#include "support/memory_secret_store.h"
#include "support/test_main.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <algorithm>

using namespace tavrel;
using namespace tavrel::test;
using namespace std::chrono_literals;

namespace {

// Free on the IPv6 loopback too, where the machine has one.
bool freeOnIpv6(quint16 port) {
  // The port counts as free when the bind succeeds or fails for any reason other than address in
  // use. A machine whose IPv6 listen fails for another reason, such as having no IPv6 loopback,
  // therefore still reports the port as free.
  QTcpServer probe;
  return probe.listen(QHostAddress::LocalHostIPv6, port) || probe.serverError() != QAbstractSocket::AddressInUseError;
}

// Asks the OS for an ephemeral IPv4 loopback port and keeps it only if [::1] has it free too,
// retrying otherwise. The probe is destroyed on return, which releases the port before the sign-in
// binds it.
quint16 freePort() {
  for (;;) {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    if (freeOnIpv6(probe.serverPort())) return probe.serverPort();
  }
}

bool portIsFree(quint16 port) {
  QTcpServer probe;
  return probe.listen(QHostAddress::LocalHost, port) && freeOnIpv6(port);
}

// Everything one sign-in needs, against the fake org on an ephemeral port.
struct SignIn {
  // Members are initialised in declaration order, so org exists before oauth is built on it, and
  // oauth exists before clientId copies its id.
  FakeOrg org;
  FakeOAuth oauth{org};
  FakeBrowser browser;
  HttpClient client;
  // Chosen once for each SignIn; tests that build a second service reuse this port.
  quint16 port = freePort();
  // Far beyond what a sign-in takes on any machine; the tests of the time-out
  // set their own.
  std::chrono::milliseconds timeout = 60000ms;
  // clientId and loginBase are copies that a test may pad, blank or replace before login() without
  // touching the fake's own values.
  QString clientId = oauth.clientId;
  QString loginBase = org.baseUrl();

  SalesforceConnection connection() const {
    return SalesforceConnection("c1", "Fake", "Team", SalesforceLoginHostType::customDomain, loginBase, clientId,
                                "60.0");
  }
  // Builds a new SalesforceOauth from the current fields on each call, so changes to port,
  // timeout, clientId or loginBase made beforehand take effect. It blocks until the sign-in ends
  // and lets its failure propagate to the caller.
  SalesforceTokens login() {
    const SalesforceOauth service(&browser, port, timeout);
    return await(service.login(connection(), client));
  }
  QString redirectUri() const { return loopbackRedirectUri(port); }
  // The verifier the sign-in sent, to check that no message repeats it.
  QString sentVerifier() const {
    // Reads code_verifier from the form body of the recorded token request. It returns an empty
    // string when no token request was made, and the secret check in failures() skips empty
    // values.
    for (const auto& r : org.requestsTo(QStringLiteral("/services/oauth2/token")))
      for (const auto& [k, v] : formDecodeQuery(r.body))
        if (k == QLatin1String("code_verifier")) return v;
    return QString();
  }
};

}  // namespace

class AuthTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void pkce() {
    // RFC 7636, Appendix B.
    QCOMPARE(pkceChallengeFor(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
             QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    // Verifiers and challenges may use only URL-safe base64 characters, with no '=' padding.
    const QRegularExpression alphabet(QStringLiteral("^[A-Za-z0-9_-]+$"));
    QSet<QString> seen;
    for (int i = 0; i < 20; ++i) {
      const PkcePair pair = generatePkcePair();
      QCOMPARE(pair.codeVerifier.size(), 86);
      // The challenge is the unpadded base64url of a 32-byte SHA-256 digest: 32 bytes are 256
      // bits, and ceil(256 / 6) gives 43 characters, as randomUrlSafeString(32) also shows below.
      QCOMPARE(pair.codeChallenge.size(), 43);
      QVERIFY(alphabet.match(pair.codeVerifier).hasMatch());
      QVERIFY(alphabet.match(pair.codeChallenge).hasMatch());
      QCOMPARE(pair.codeChallenge, pkceChallengeFor(pair.codeVerifier));
      seen.insert(pair.codeVerifier);
    }
    // Twenty distinct verifiers from twenty draws show that each call draws fresh randomness.
    QCOMPARE(seen.size(), 20);
    QCOMPARE(randomUrlSafeString(32).size(), 43);
  }

  void authorizeUrlText() {
    const QUrl url = SalesforceOauth::authorizeUrl(QStringLiteral("https://acme.my.salesforce.com/"),
                                                   QStringLiteral("3MVG9 a+b/é"), loopbackRedirectUri(),
                                                   QStringLiteral("CHALLENGE-_x"), QStringLiteral("STATE_-1"));
    // The parameters come in a fixed order and are form-encoded: the space becomes '+', while '+',
    // '/' and the UTF-8 bytes of 'é' are percent-escaped. The trailing slash of the base is not
    // trimmed, which gives the double slash before the path.
    QCOMPARE(url.toEncoded(),
             QByteArray("https://acme.my.salesforce.com//services/oauth2/authorize?response_type=code"
                        "&client_id=3MVG9+a%2Bb%2F%C3%A9"
                        "&redirect_uri=http%3A%2F%2Flocalhost%3A17171%2Foauthredirect"
                        "&code_challenge=CHALLENGE-_x&code_challenge_method=S256&scope=api+refresh_token"
                        "&state=STATE_-1"));
    // With no port argument, loopbackRedirectUri uses the fixed redirect port.
    QCOMPARE(loopbackRedirectUri(), QStringLiteral("http://localhost:17171/oauthredirect"));
  }

  void signInStoresTheRecord() {
    SignIn s;
    s.clientId = QStringLiteral("  ") + s.oauth.clientId + QStringLiteral(" \t");  // trimmed before use
    const SalesforceTokens tokens = s.login();
    QCOMPARE(s.oauth.problems, QStringList());
    // The fake must have seen the redirect URI built from this sign-in's own port, not from the
    // fixed one.
    QCOMPARE(s.oauth.lastRedirectUri, s.redirectUri());
    // The authorization code is exchanged exactly once, and the browser's redirect is answered
    // with a success page.
    QCOMPARE(s.oauth.tokenRequests, 1);
    QVERIFY(s.browser.redirectPage.contains("Login complete"));
    QCOMPARE(s.browser.redirectStatus, 200);

    MemorySecretStore secrets;
    TokenStore store(secrets);
    // The record is stored as compact JSON under a key suffixed with the connection id. issuedAt
    // is written as local time with milliseconds and no offset.
    await(store.writeTokensForConnection(QStringLiteral("c1"), tokens));
    // issued_at 1700000000123 ms is 2023-11-14T17:13:20.123 in New York.
    QCOMPARE(secrets.values.value(QStringLiteral("salesforce.tokens.v1.c1")),
             QStringLiteral("{\"accessToken\":\"00Dfake!ACCESS.token.value\",\"refreshToken\":\"5Aepfake.REFRESH.token\","
                            "\"instanceUrl\":\"%1\",\"tokenType\":\"Bearer\",\"idUrl\":\"%2\","
                            "\"issuedAt\":\"2023-11-14T17:13:20.123\"}")
                 .arg(s.org.baseUrl(), s.oauth.identityUrl()));
    const auto back = await(store.readTokensForConnection(QStringLiteral("c1")));
    QVERIFY(back);
    QCOMPARE(back->accessToken, tokens.accessToken);
    // Reading the record back restores the same instant to the millisecond, not just the same
    // text.
    QCOMPARE(back->issuedAt->toMSecsSinceEpoch(), 1700000000123LL);
    QVERIFY(portIsFree(s.port));
  }

  void replyVariants_data() {
    QTest::addColumn<QByteArray>("extra");  // JSON members replacing the defaults
    QTest::addColumn<qint64>("issuedMs");   // -1: absent
    QTest::addColumn<bool>("hasRefresh");
    QTest::addColumn<bool>("hasId");
    // An issuedMs of -1 means tokens.issuedAt must be absent; any other value is the expected
    // epoch milliseconds.
    QTest::newRow("no issued_at") << QByteArray("{\"issued_at\":null}") << qint64(-1) << true << true;
    // An issued_at that is not a number still produces an issuedAt, at 0 ms since the epoch,
    // rather than none.
    QTest::newRow("issued_at not a number") << QByteArray("{\"issued_at\":\"soon\"}") << qint64(0) << true << true;
    QTest::newRow("no refresh token, no id") << QByteArray("{\"refresh_token\":null,\"id\":null}")
                                             << qint64(1700000000123) << false << false;
  }
  void replyVariants() {
    QFETCH(QByteArray, extra);
    QFETCH(qint64, issuedMs);
    QFETCH(bool, hasRefresh);
    QFETCH(bool, hasId);
    SignIn s;
    const Json changes = parseJson(extra);
    // A null value in extra removes that member from the fake's token reply, and any other value
    // replaces or adds it. For example, {"issued_at":null} drops issued_at entirely.
    for (const auto& [key, value] : changes.items()) {
      if (value.is_null()) s.oauth.tokenReply.erase(key);
      else s.oauth.tokenReply[key] = value;
    }
    const SalesforceTokens tokens = s.login();
    QCOMPARE(tokens.issuedAt.has_value(), issuedMs >= 0);
    if (issuedMs >= 0) QCOMPARE(tokens.issuedAt->toMSecsSinceEpoch(), issuedMs);
    QCOMPARE(tokens.refreshToken.has_value(), hasRefresh);
    QCOMPARE(tokens.idUrl.has_value(), hasId);
  }

  void failures_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("expected");  // {base} and {redirect} filled in
    // Token-exchange failures share a prefix that names the connection as "name (label)", the
    // login base, the redirect URI, and only the client id's length and a six-character suffix; %1
    // is the HTTP status.
    const QString prefix = QStringLiteral(
        "Bad state: Token exchange failed (%1) [connection=Fake (Team), loginBaseUrl={base}, "
        "redirectUri={redirect}, clientIdLength=23, clientIdSuffix=123456]: ");
    QTest::newRow("blank client id") << "blankClientId" << "Bad state: Client ID is required for this connection.";
    QTest::newRow("plain http login host") << "httpLoginHost" << "Bad state: Login host must use https.";
    QTest::newRow("browser refused") << "refuse" << "Bad state: Unable to open system browser for login.";
    QTest::newRow("time-out") << "timeout" << "Bad state: Login timed out waiting for browser redirect.";
    QTest::newRow("oauth error") << "error"
                                 << "Bad state: OAuth error: access_denied - end-user denied authorization";
    QTest::newRow("oauth error alone") << "errorOnly" << "Bad state: OAuth error: access_denied";
    QTest::newRow("code and error") << "codeAndError" << "Bad state: OAuth error: access_denied";
    QTest::newRow("no code") << "noCode" << "Bad state: OAuth did not return an authorization code.";
    QTest::newRow("empty code") << "emptyCode" << "Bad state: OAuth did not return an authorization code.";
    QTest::newRow("exchange: error and description")
        << "token400" << prefix.arg(400) + "invalid_grant - expired authorization code";
    // With no error member but a description, the code is reported as unknown_error.
    QTest::newRow("exchange: description only") << "token400DescOnly" << prefix.arg(400) + "unknown_error - nope";
    // Capitalised "Error" and camelCase "errorDescription" are accepted too, and the 401 status is
    // reported as received.
    QTest::newRow("exchange: other spellings") << "token400Spelling" << prefix.arg(401) + "Denied - No access";
    QTest::newRow("exchange: object without error") << "token400Other" << prefix.arg(400) + "unknown_error";
    // A body that is not an error object is shown as received, but the values of access_token,
    // refresh_token, id_token and code become [redacted], while other members such as errorCode
    // stay.
    QTest::newRow("exchange: tokens echoed in a list")
        << "token400Echo"
        << prefix.arg(400) + "[{\"access_token\":\"[redacted]\",\"refresh_token\": \"[redacted]\","
                             "\"id_token\":\"[redacted]\",\"code\":\"[redacted]\",\"errorCode\":\"x\"}]";
    QTest::newRow("exchange: tokens echoed as a form")
        << "token400Form" << prefix.arg(400) + "access_token=[redacted]&refresh_token=[redacted]&error=bad";
    // A code= pair inside the description is redacted as well.
    QTest::newRow("exchange: code in the description")
        << "token400Description" << prefix.arg(400) + "invalid_grant - code=[redacted] was used";
    // A body of 10,000,000 bytes is cut to its first 1000 characters, followed by an ellipsis.
    QTest::newRow("exchange: 10 MB body") << "token500Huge" << prefix.arg(500) + QString(1000, u'x') + QChar(0x2026);
    // With both client time limits at 300 ms, a token endpoint that never answers gives this
    // message, which reports the limit as 0.3 s.
    QTest::newRow("exchange: no answer")
        << "tokenSilent" << "Bad state: Token exchange failed: no answer from the server in 0.3 s.";
    // A 200 reply made of 100,000 nested arrays is reported as an unexpected response.
    QTest::newRow("reply nested too deeply") << "replyDeep" << "Bad state: Unexpected token response.";
    QTest::newRow("exchange: not json") << "token500Text" << prefix.arg(500) + "Service down";
    // The client does not follow the 302, so the prefix is followed by an empty detail.
    QTest::newRow("exchange: redirect not followed") << "token302" << prefix.arg(302);
    QTest::newRow("exchange: short client id")
        << "shortClientId"
        << "Bad state: Token exchange failed (400) [connection=Fake (Team), loginBaseUrl={base}, "
           "redirectUri={redirect}, clientIdLength=6, clientIdSuffix=abc123]: invalid_client_id - client identifier invalid";
    QTest::newRow("reply not an object") << "replyArray" << "Bad state: Unexpected token response.";
    QTest::newRow("reply not json") << "replyText" << "Bad state: Unexpected token response.";
    QTest::newRow("missing access token") << "noAccess" << "Bad state: Missing fields in token response.";
    QTest::newRow("null token type") << "nullType" << "Bad state: Missing fields in token response.";
    // A token of the wrong type surfaces the JSON library's type_error text, with no Bad state
    // prefix.
    QTest::newRow("access token not text")
        << "numberAccess" << "[json.exception.type_error.302] token response field access_token is not text";
    QTest::newRow("instance on plain http") << "httpInstance" << "Bad state: Token response must use https.";
    QTest::newRow("identity on plain http") << "httpId" << "Bad state: Token response must use https.";
    // An issued_at that the code rejects as out of range fails with a message that has no Bad
    // state prefix.
    QTest::newRow("issued_at out of range") << "issuedRange" << "Token issue time is out of range.";
  }
  void failures() {
    QFETCH(QString, setup);
    QFETCH(QString, expected);
    SignIn s;
    // Replaces the fake's token endpoint with a fixed status and body, always labelled
    // application/json, even when the body is not JSON.
    auto reply = [&](int status, QByteArray body) {
      s.oauth.tokenOverride = [status, body](const RecordedRequest&) {
        return FakeResponse::text(body, status, "application/json");
      };
    };
    // Each setup name changes one part of the SignIn, or of its fakes, before login; rows matching
    // none of these run with the defaults.
    if (setup == "blankClientId") s.clientId = QStringLiteral(" \t ");
    if (setup == "httpLoginHost") s.loginBase = QStringLiteral("http://login.example.invalid");
    if (setup == "refuse") s.browser.refuse = true;
    // The browser never delivers the redirect, so the sign-in must give up after 300 ms.
    if (setup == "timeout") {
      s.browser.deliverRedirect = false;
      s.timeout = 300ms;
    }
    if (setup == "error") s.oauth.authorizeAnswer = FakeOAuth::AuthorizeAnswer::error;
    if (setup == "errorOnly") s.oauth.authorizeAnswer = FakeOAuth::AuthorizeAnswer::errorWithoutDescription;
    if (setup == "codeAndError") s.oauth.authorizeAnswer = FakeOAuth::AuthorizeAnswer::codeAndError;
    if (setup == "noCode") s.oauth.authorizeAnswer = FakeOAuth::AuthorizeAnswer::noCode;
    if (setup == "emptyCode") s.oauth.authorizeAnswer = FakeOAuth::AuthorizeAnswer::emptyCode;
    if (setup == "token400")
      reply(400, "{\"error\":\"invalid_grant\",\"error_description\":\"expired authorization code\"}");
    if (setup == "token400DescOnly") reply(400, "{\"error\":null,\"error_description\":\"nope\"}");
    if (setup == "token400Spelling") reply(401, "{\"Error\":\"Denied\",\"errorDescription\":\"No access\"}");
    if (setup == "token400Other") reply(400, "{\"x\":1}");
    if (setup == "token500Text") reply(500, "Service down");
    if (setup == "token400Echo")
      reply(400, "[{\"access_token\":\"00Dfake!ACCESS.token.value\",\"refresh_token\": \"5Aepfake.REFRESH.token\","
                 "\"id_token\":\"eyJ.x\",\"code\":\"aPrx.code\",\"errorCode\":\"x\"}]");
    if (setup == "token400Form")
      reply(400, "access_token=00Dfake!ACCESS.token.value&refresh_token=5Aepfake.REFRESH.token&error=bad");
    if (setup == "token400Description")
      reply(400, "{\"error\":\"invalid_grant\",\"error_description\":\"code=aPrx.code was used\"}");
    if (setup == "token500Huge") reply(500, QByteArray(10'000'000, 'x'));
    // Declared outside the if block because the route's lambda captures it by reference. The
    // stored responder is never called, so only the client's time limits end the request.
    std::function<void(FakeResponse)> neverAnswered;
    if (setup == "tokenSilent") {
      s.client.setTimeLimits({300ms, 300ms});
      s.org.routeDeferred("POST", "/services/oauth2/token",
                          [&](const RecordedRequest&, std::function<void(FakeResponse)> respond) {
                            neverAnswered = std::move(respond);
                          });
    }
    if (setup == "replyDeep") reply(200, QByteArray(100'000, '[') + QByteArray(100'000, ']'));
    if (setup == "token302")
      s.oauth.tokenOverride = [](const RecordedRequest&) { return FakeResponse::redirect("https://elsewhere/"); };
    if (setup == "shortClientId") {
      // The chained assignment gives the fake and the connection the same six-character id, so its
      // length and suffix in the message cover the whole id.
      s.oauth.clientId = s.clientId = QStringLiteral("abc123");
      s.oauth.tokenOverride = [](const RecordedRequest&) {
        return FakeResponse::json(
            Json{{"error", "invalid_client_id"}, {"error_description", "client identifier invalid"}}, 400);
      };
    }
    if (setup == "replyArray") reply(200, "[{\"access_token\":\"00Dfake!ACCESS.token.value\"}]");
    if (setup == "replyText") reply(200, "{\"access_token\":\"00Dfake!ACCESS.token.value\",");
    if (setup == "noAccess") s.oauth.tokenReply.erase("access_token");
    if (setup == "nullType") s.oauth.tokenReply["token_type"] = nullptr;
    if (setup == "numberAccess") s.oauth.tokenReply["access_token"] = 42;
    if (setup == "httpInstance") s.oauth.tokenReply["instance_url"] = "http://na1.example.com";
    if (setup == "httpId") s.oauth.tokenReply["id"] = "http://login.example.com/id/1/2";
    if (setup == "issuedRange") s.oauth.tokenReply["issued_at"] = "8640000000000001";

    QString message;
    try {
      s.login();
      QFAIL("the sign-in succeeded");
    } catch (...) {
      message = currentErrorText();
    }
    // The placeholders are filled in only now, because the base URL and the port belong to this
    // SignIn.
    expected.replace(QStringLiteral("{base}"), s.org.baseUrl()).replace(QStringLiteral("{redirect}"), s.redirectUri());
    QCOMPARE(message, expected);

    // Only a blank client id and a plain-http login host fail before any browser or request. A
    // refused browser also sends nothing to the org, but it does record an attempt to open.
    const bool sentNothing = setup == "blankClientId" || setup == "httpLoginHost";
    QCOMPARE(s.org.requests.isEmpty(), sentNothing || setup == "refuse");
    QCOMPARE(s.browser.opened.isEmpty(), sentNothing);
    if (setup == "blankClientId") QVERIFY(portIsFree(s.port));  // nothing was bound either
    // No secret of the sign-in is repeated in what the user sees.
    for (const QString& secret : {QString::fromLatin1(FakeOAuth::kAccessToken), QString::fromLatin1(FakeOAuth::kRefreshToken),
                                  QStringLiteral("aPrx.code"), s.sentVerifier()})
      if (!secret.isEmpty()) QVERIFY2(!message.contains(secret), qPrintable(message));
    // None of the failures may make the fake report a protocol problem of its own.
    QCOMPARE(s.oauth.problems, QStringList());
    // The listener is closed whatever the outcome.
    QVERIFY(portIsFree(s.port));
  }

  void strayRequestsDoNotEndTheWait() {
    SignIn s;
    // The browser first opens connections that send nothing, and then the stray requests below,
    // before it delivers the real redirect.
    s.browser.silentConnections = 2;
    s.browser.strayRequests = {
        "GET /favicon.ico HTTP/1.1\r\nHost: localhost\r\n\r\n",
        "POST /oauthredirect?code=x&state=y HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\n\r\n",
        "GET /oauthredirect?code=forged&state=wrong HTTP/1.1\r\nHost: localhost\r\n\r\n",
        "GET /oauthredirect?code=forged HTTP/1.1\r\nHost: localhost\r\n\r\n",
        "GET /oauthredirect HTTP/1.1\r\nHost: localhost\r\n\r\n",
        "garbage\r\n\r\n",
        "GET /oauthredirect?x HTTP/1.1\r\nX-Big: " + QByteArray(9000, 'a') + "\r\n\r\n",
    };
    const SalesforceTokens tokens = s.login();
    QCOMPARE(tokens.accessToken, QString::fromLatin1(FakeOAuth::kAccessToken));
    // The statuses, in order: unknown path 404, POST on the redirect path 405, wrong state,
    // missing state, missing query and unparseable request 400, oversized header 431. None of them
    // ends the wait, so the real redirect still gets 200.
    QCOMPARE(s.browser.strayStatuses, QList<int>({404, 405, 400, 400, 400, 400, 431}));
    QCOMPARE(s.browser.redirectStatus, 200);
    QVERIFY(portIsFree(s.port));
  }

  void duplicatedOrForgedStateIsRefused() {
    SignIn s;
    // The stray request and the forged redirect are both answered before it
    // ends, on a loaded machine too.
    s.timeout = 3000ms;
    // The right state twice, then only a forged one: neither is the redirect.
    s.browser.strayRequests = {"GET /oauthredirect?code=a&state=S&state=S HTTP/1.1\r\n\r\n"};
    // Replaces the real redirect with a forged code and the correct state given twice. A repeated
    // state is refused like a wrong one, so no token request is made and the sign-in ends only at
    // its time-out.
    s.browser.rewriteRedirect = [&s](QByteArray) {
      return "/oauthredirect?code=forged&state=" + formEncode(s.oauth.lastState) + "&state=" +
             formEncode(s.oauth.lastState);
    };
    try {
      s.login();
      QFAIL("the sign-in succeeded");
    } catch (const StateError& e) {
      QCOMPARE(e.message(), QStringLiteral("Login timed out waiting for browser redirect."));
    }
    // The stray request's duplicated state gets a 400 too, even though both of its values are the
    // same state.
    QCOMPARE(s.browser.strayStatuses, QList<int>({400}));
    QCOMPARE(s.browser.redirectStatus, 400);
    QCOMPARE(s.oauth.tokenRequests, 0);
  }

  void errorRedirectPageSaysFailed() {
    SignIn s;
    s.oauth.authorizeAnswer = FakeOAuth::AuthorizeAnswer::error;
    QVERIFY_THROWS_EXCEPTION(StateError, s.login());
    // An OAuth error on the redirect still gets a 200 page, but that page says the login failed
    // and does not echo the error code back.
    QCOMPARE(s.browser.redirectStatus, 200);
    QVERIFY(s.browser.redirectPage.contains("Login failed"));
    QVERIFY(!s.browser.redirectPage.contains("Login complete"));
    QVERIFY(!s.browser.redirectPage.contains("access_denied"));
  }

  // "localhost" may reach either loopback address: another program on [::1]
  // must not get the redirect, and a browser going there must reach us.
  void bothLoopbackAddressesAreOurs() {
    {
      SignIn s;
      QTcpServer squatter;
      // The first block holds [::1] on the SignIn's port, so the sign-in must fail to bind there
      // rather than share the redirect.
      if (!squatter.listen(QHostAddress::LocalHostIPv6, s.port)) QSKIP("no IPv6 loopback");
      try {
        s.login();
        QFAIL("the sign-in succeeded");
      } catch (const PlatformError& e) {
        // The failure names the IPv6 address in brackets, followed by the port.
        QVERIFY2(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Could not listen on [::1]:%1: ").arg(s.port)),
                 e.what());
      }
      QVERIFY(s.browser.opened.isEmpty());
      squatter.close();
      QVERIFY(portIsFree(s.port));  // the IPv4 side was let go as well
    }
    SignIn s;
    // The second SignIn has the browser deliver its redirect to [::1], which the listener must
    // also answer.
    s.browser.redirectOverIpv6 = true;
    QCOMPARE(s.login().accessToken, QString::fromLatin1(FakeOAuth::kAccessToken));
    QCOMPARE(s.browser.redirectStatus, 200);
    QVERIFY(portIsFree(s.port));
  }

  // Local connections that fill every slot without sending a request must
  // not keep the browser's redirect out.
  void idleConnectionsCannotBlockTheRedirect() {
    SignIn s;
    // The browser stops just before sending the redirect and emits redirectHeld, so the crowd of
    // connections can be opened first.
    s.browser.holdRedirect = true;
    bool held = false;
    connect(&s.browser, &FakeBrowser::redirectHeld, this, [&] { held = true; });
    // Started without being awaited, so the test can act while the sign-in waits for the browser.
    const SalesforceOauth service(&s.browser, s.port, s.timeout);
    auto login = service.login(s.connection(), s.client);
    QVERIFY(spinUntil([&] { return held; }));
    std::vector<std::unique_ptr<QTcpSocket>> crowd;
    // Opens 56 local connections in sequence: 40 that send nothing, then 16 that send an
    // unfinished request line.
    for (int i = 0; i < 56; ++i) {
      auto socket = std::make_unique<QTcpSocket>();
      socket->connectToHost(QHostAddress::LocalHost, s.port);
      QVERIFY(spinUntil([&] { return socket->state() == QAbstractSocket::ConnectedState; }));
      if (i >= 40) socket->write("GET /oauthredirect?code=slow");  // 16 slow ones, never done
      crowd.push_back(std::move(socket));
    }
    // Once the listener has taken all of them, it has dropped the oldest 40
    // to keep 16, the slow ones, which fill every slot.
    QVERIFY(spinUntil([&] {
      return std::count_if(crowd.cbegin(), crowd.cend(), [](const std::unique_ptr<QTcpSocket>& socket) {
               return socket->state() == QAbstractSocket::UnconnectedState;
             }) >= 40;
    }));
    // The redirect is released only after the old connections have been dropped, so it has to get
    // through while the slow ones hold every slot.
    s.browser.release();
    QCOMPARE(await(std::move(login)).accessToken, QString::fromLatin1(FakeOAuth::kAccessToken));
    QCOMPARE(s.browser.redirectStatus, 200);
  }

  void twoSignInsShareTheListener() {
    SignIn s;
    FakeBrowser second;
    const SalesforceOauth one(&s.browser, s.port, s.timeout);
    const SalesforceOauth two(&second, s.port, s.timeout);
    // The first browser waits until the second sign-in is pending too.
    s.browser.deliverRedirect = true;
    auto first = one.login(s.connection(), s.client);
    auto other = two.login(s.connection(), s.client);
    // Both sign-ins start before either is awaited, so they overlap on the one port, and each must
    // still get its own redirect.
    const SalesforceTokens a = await(std::move(first));
    const SalesforceTokens b = await(std::move(other));
    QCOMPARE(a.accessToken, b.accessToken);
    // There is one token exchange for each sign-in, and the port is free once both have finished.
    QCOMPARE(s.oauth.tokenRequests, 2);
    QCOMPARE(s.oauth.problems, QStringList());
    QVERIFY(portIsFree(s.port));
  }
};

TAVREL_TEST_MAIN(AuthTests)
#include "auth_tests.moc"
