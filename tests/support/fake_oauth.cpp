/*
 * Puts the OAuth login routes on a FakeOrg and plays the browser that walks through them. The
 * authorize route checks the query, writes each failed check into `problems`, and issues a
 * single-use code tied to the challenge and redirect URI. The token route redeems that code, so
 * the test must authorize first, and only accepts a verifier whose challenge matches. The identity
 * routes answer according to the bearer token. FakeBrowser fetches the authorize page, reads its
 * Location, and sends that redirect as a raw request to the loopback port it names, after any
 * silent connections, stray requests or hold the test has set up.
 */
#include "support/fake_oauth.h"

#include "auth/pkce.h"
#include "core/form_encoding.h"

#include <QTcpSocket>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroAbstractSocket>
#include <QCoro/QCoroIODevice>

namespace tavrel::test {

namespace {

// Keeps order and duplicates, so comparing against an expected list checks the order and the exact
// set of names together.
QStringList keysOf(const FormFields& fields) {
  QStringList keys;
  for (const auto& f : fields) keys << f.first;
  return keys;
}

// Returns the first field with that name, or a null QString when there is none.
QString valueOf(const FormFields& fields, const QString& key) {
  for (const auto& f : fields)
    if (f.first == key) return f.second;
  return QString();
}

}  // namespace

FakeOAuth::FakeOAuth(FakeOrg& org) : _org(org) {
  // The reply points instance_url at this org's address and id at the identity route below, so a
  // client that follows them stays on the fake org.
  tokenReply = Json{{"access_token", kAccessToken},
                    {"refresh_token", kRefreshToken},
                    {"signature", "c2lnbmF0dXJl"},
                    {"scope", "refresh_token api"},
                    {"instance_url", ss(org.baseUrl())},
                    {"id", ss(identityUrl())},
                    {"token_type", "Bearer"},
                    {"issued_at", "1700000000123"}};
  org.route("GET", QStringLiteral("/services/oauth2/authorize"),
            [this](const RecordedRequest& r) { return _authorize(r); });
  org.route("POST", QStringLiteral("/services/oauth2/token"), [this](const RecordedRequest& r) { return _token(r); });
  // A prefix route, so any "/id/<org>/<user>" path reaches the identity answer.
  org.routePrefix("GET", QStringLiteral("/id/"), [this](const RecordedRequest& r) { return _identity(r); });
  org.route("GET", QStringLiteral("/services/oauth2/userinfo"),
            [this](const RecordedRequest& r) { return _identity(r); });
}

FakeResponse FakeOAuth::_authorize(const RecordedRequest& request) {
  const FormFields query = formDecodeQuery(request.rawQuery);
  const QStringList expected{"response_type", "client_id",  "redirect_uri", "code_challenge",
                             "code_challenge_method", "scope", "state"};
  // A missing, extra, repeated or reordered parameter all fail this check.
  if (keysOf(query) != expected) problems << "authorize parameters: " + keysOf(query).join(',');
  if (valueOf(query, "response_type") != "code") problems << "response_type";
  if (valueOf(query, "client_id") != clientId) problems << "client_id";
  if (valueOf(query, "code_challenge_method") != "S256") problems << "code_challenge_method";
  if (valueOf(query, "scope") != "api refresh_token") problems << "scope";
  const QString challenge = valueOf(query, "code_challenge");
  // An S256 challenge is the unpadded base64url form of a 32-byte SHA-256 digest, which is always
  // 43 characters.
  if (challenge.size() != 43) problems << "code_challenge length";
  const QString redirectUri = valueOf(query, "redirect_uri");
  const QString state = valueOf(query, "state");
  if (state.size() < 43) problems << "state length";
  // Only consulted when the test has set a predicate.
  if (redirectUriAllowed && !redirectUriAllowed(redirectUri)) problems << "redirect_uri";
  // `problems` is never cleared here, so after one bad request every later authorize request also
  // gets 400.
  if (!problems.isEmpty()) return FakeResponse::text("bad authorize request", 400);

  // These are recorded only for requests that passed every check.
  lastChallenge = challenge;
  lastRedirectUri = redirectUri;
  lastState = state;
  // The counter makes codes unique per FakeOAuth: "aPrx.code-1", then "aPrx.code-2", and so on.
  const QString code = QStringLiteral("aPrx.code-%1").arg(_nextCode++);
  // The code is stored whichever answer is chosen below, so it stays redeemable even when the
  // redirect carries no code.
  _codes.insert(code, {challenge, redirectUri});

  FormFields back;
  switch (authorizeAnswer) {
    case AuthorizeAnswer::code: back << QPair<QString, QString>("code", code); break;
    case AuthorizeAnswer::error:
      back << QPair<QString, QString>("error", error) << QPair<QString, QString>("error_description", errorDescription);
      break;
    case AuthorizeAnswer::errorWithoutDescription: back << QPair<QString, QString>("error", error); break;
    case AuthorizeAnswer::noCode: break;
    case AuthorizeAnswer::emptyCode: back << QPair<QString, QString>("code", QString()); break;
    case AuthorizeAnswer::codeAndError:
      back << QPair<QString, QString>("code", code) << QPair<QString, QString>("error", error);
      break;
  }
  // State always goes last; a null override sends back what was received, while an empty but
  // non-null override sends an empty state.
  back << QPair<QString, QString>("state", stateOverride.isNull() ? state : stateOverride);
  return FakeResponse::redirect(redirectUri.toUtf8() + '?' + formEncodeFields(back));
}

FakeResponse FakeOAuth::_token(const RecordedRequest& request) {
  // Counted before any check, so overridden and rejected requests count too.
  ++tokenRequests;
  if (request.header("Content-Type") != "application/x-www-form-urlencoded") problems << "token content type";
  const FormFields form = formDecodeQuery(request.body);
  const QStringList expected{"grant_type", "code", "client_id", "redirect_uri", "code_verifier"};
  if (keysOf(form) != expected) problems << "token fields: " + keysOf(form).join(',');
  // Re-encoding the decoded fields must give back the body byte for byte, so any other encoding of
  // the same values is flagged.
  if (formEncodeFields(form) != request.body) problems << "token body encoding";
  // The override comes after the format checks, so those are still recorded in `problems`.
  if (tokenOverride) return tokenOverride(request);

  const QString code = valueOf(form, "code");
  // take() removes the code; a repeated or unknown code yields an empty pair and fails the next
  // check.
  const auto issued = _codes.take(code);  // single use
  auto invalidGrant = [](const char* why) {
    return FakeResponse::json(Json{{"error", "invalid_grant"}, {"error_description", why}}, 400);
  };
  if (issued.first.isEmpty()) return invalidGrant("invalid authorization code");
  if (valueOf(form, "grant_type") != "authorization_code") return invalidGrant("grant type");
  if (valueOf(form, "client_id") != clientId) return invalidGrant("client identifier invalid");
  if (valueOf(form, "redirect_uri") != issued.second) return invalidGrant("redirect_uri mismatch");
  // Recomputes the challenge from the verifier and compares it with the one stored at authorize
  // time.
  if (pkceChallengeFor(valueOf(form, "code_verifier")) != issued.first) return invalidGrant("invalid code verifier");
  return FakeResponse::json(tokenReply);
}

FakeResponse FakeOAuth::_identity(const RecordedRequest& request) {
  const QByteArray auth = request.header("Authorization");
  // "Bearer " is seven characters; any other scheme or a missing header looks up the empty token.
  const QString token = auth.startsWith("Bearer ") ? QString::fromUtf8(auth.mid(7)) : QString();
  // Tokens the test has not listed get the 200 answer.
  switch (identityByToken.value(token, IdentityAnswer::ok)) {
    case IdentityAnswer::ok:
      return FakeResponse::json(Json{{"user_id", "005000000000001AAA"}, {"organization_id", "00D000000000001AAA"},
                                     {"username", "admin@example.com"}});
    case IdentityAnswer::invalidSession:
      return FakeResponse::json(
          Json::array({{{"message", "Session expired or invalid"}, {"errorCode", "INVALID_SESSION_ID"}}}), 401);
    case IdentityAnswer::plainUnauthorized: return FakeResponse::text("Bad_OAuth_Token", 401);
    case IdentityAnswer::forbidden: return FakeResponse::text("Forbidden", 403);
    case IdentityAnswer::serverError: return FakeResponse::text("Internal error", 500);
  }
  // Only reached for a value outside the enum's cases.
  return FakeResponse::empty(500);
}

FakeBrowser::FakeBrowser(QObject* parent) : QObject(parent) {}

// The URL is recorded even when refused; on success _run continues on the event loop after this
// returns true.
bool FakeBrowser::openUrl(const QUrl& url) {
  opened.append(url);
  if (refuse) return false;
  _run(url);
  return true;
}

QCoro::Task<QPair<int, QByteArray>> FakeBrowser::rawRequest(quint16 port, QByteArray request, bool ipv6) {
  QTcpSocket socket;
  const QHostAddress address(ipv6 ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost);
  // A failed connect gives (-1, empty), which differs from 0 for a connection that closed without
  // an answer.
  const bool connected = co_await qCoro(socket).connectToHost(address, port);
  if (!connected) co_return QPair<int, QByteArray>(-1, QByteArray());
  co_await qCoro(socket).write(request);
  QByteArray answer;
  // Reads until the peer has closed and the buffer is drained, or until 5 s pass without new data.
  while (socket.state() == QAbstractSocket::ConnectedState || socket.bytesAvailable() > 0) {
    if (socket.bytesAvailable() == 0) {
      const bool more = co_await qCoro(socket).waitForReadyRead(std::chrono::milliseconds(5000));
      if (!more) break;
    }
    answer += socket.readAll();
  }
  // Picks up bytes that arrived together with the close.
  answer += socket.readAll();
  const qsizetype headEnd = answer.indexOf("\r\n\r\n");
  // The status is the second word of the first line, so "HTTP/1.1 200 OK" gives 200; with no
  // second word it is 0.
  const QList<QByteArray> statusLine = answer.left(answer.indexOf("\r\n")).split(' ');
  const int status = statusLine.size() >= 2 ? statusLine[1].toInt() : 0;
  // The body is everything after the blank line, or empty when no header end arrived.
  co_return QPair<int, QByteArray>(status, headEnd < 0 ? QByteArray() : answer.mid(headEnd + 4));
}

QCoro::Task<> FakeBrowser::_run(QUrl authorizeUrl) {
  try {
    const HttpResponse page = co_await _client.get(authorizeUrl);
    const QByteArray location = page.header("Location");
    // Anything other than a 302 with a Location ends the run, since there is no redirect to
    // deliver.
    if (page.status != 302 || location.isEmpty()) {
      failure = QStringLiteral("authorize answered %1").arg(page.status);
      finished = true;
      co_return;
    }
    const QUrl target = QUrl::fromEncoded(location, QUrl::StrictMode);
    const quint16 port = quint16(target.port());
    // These sockets are parented to the browser and never write, so they stay open on the listener
    // until the browser is destroyed.
    for (int i = 0; i < silentConnections; ++i) {
      auto* socket = new QTcpSocket(this);
      socket->connectToHost(QHostAddress::LocalHost, port);
      _silent.append(socket);
    }
    // Sent one at a time, each fully awaited, so the statuses line up with strayRequests.
    for (const QByteArray& stray : std::as_const(strayRequests)) {
      const auto answer = co_await rawRequest(port, stray);
      strayStatuses.append(answer.first);
    }
    // Emits first and then suspends until release(), so a test can act at the moment the redirect
    // is pending.
    if (holdRedirect) {
      Q_EMIT redirectHeld();
      co_await qCoro(this, &FakeBrowser::released);
    }
    if (deliverRedirect) {
      // Only the path and query are kept; they become the request target of the raw GET.
      QByteArray pathAndQuery = target.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
      if (rewriteRedirect) pathAndQuery = rewriteRedirect(pathAndQuery);
      QByteArray request = "GET " + pathAndQuery + " HTTP/1.1\r\nHost: " + target.authority().toUtf8() +
                           "\r\nAccept: text/html\r\n\r\n";
      const auto answer = co_await rawRequest(port, std::move(request), redirectOverIpv6);
      redirectStatus = answer.first;
      redirectPage = answer.second;
    }
  } catch (...) {
    failure = QStringLiteral("browser failed");
  }
  // Set on every path, so a test can wait on it alone.
  finished = true;
}

}  // namespace tavrel::test
