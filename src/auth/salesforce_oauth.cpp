/*
 * Runs one browser sign-in from start to tokens. login checks the client id and the login host,
 * then makes a PKCE pair and a random state. It opens a PendingRedirect for that state and builds
 * the authorize URL, and _authenticateViaLoopback opens the browser and waits for the matching
 * redirect. login then reads the code from the raw query, posts it with the verifier to the token
 * endpoint, and checks the reply before it fills SalesforceTokens. The helpers in the anonymous
 * namespace build error texts that leave out token values and read reply fields by type.
 */
#include "auth/salesforce_oauth.h"

#include "auth/loopback_listener.h"
#include "auth/pkce.h"
#include "core/errors.h"
#include "core/form_encoding.h"
#include "net/http_client.h"
#include "net/rest_error.h"
#include "core/url_helpers.h"
#include "platform/url_launcher.h"

#include <QCoro/QCoroSignal>
#include <stdexcept>

namespace tavrel {

namespace {

// The two scopes go as one space-separated scope parameter.
constexpr const char* kScope = "api refresh_token";
// The largest distance from the epoch a date can have, in milliseconds.
constexpr qint64 kMaxEpochMs = 8'640'000'000'000'000LL;

// Plain http is only acceptable when it never leaves the machine.
bool isSecureOrLoopback(const QUrl& url) {
  // An invalid or relative URL, or one without a host, is refused under any scheme.
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) return true;
  // Any scheme other than https or http fails. http passes only when isLoopbackHost accepts the
  // host.
  return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

QString jsonText(const Json& value) {
  // A JSON string is used without quotes, and any other kind as its dumped text, so the number 42
  // becomes "42".
  return value.is_string() ? qs(value.get<std::string>()) : qs(dumpJson(value));
}

// The first of two spellings that is present and not null.
const Json* firstPresent(const Json& object, const char* a, const char* b) {
  // "error" is tried before "Error", so when both are present the first spelling wins. A null
  // value counts as absent.
  for (const char* key : {a, b}) {
    auto it = object.find(key);
    if (it != object.end() && !it->is_null()) return &*it;
  }
  return nullptr;
}

QString tokenExchangeFailure(const SalesforceConnection& connection, const QString& clientId,
                             const QString& redirectUri, const HttpResponse& response) {
  // Only the client id's length and its last six characters appear. An id of six or fewer
  // characters is shown whole.
  QString message = QStringLiteral("Token exchange failed (") + QString::number(response.status) +
                    QStringLiteral(") [connection=") + connection.displayName() +
                    QStringLiteral(", loginBaseUrl=") + connection.loginBaseUrl() +
                    QStringLiteral(", redirectUri=") + redirectUri + QStringLiteral(", clientIdLength=") +
                    QString::number(clientId.size()) + QStringLiteral(", clientIdSuffix=") +
                    (clientId.size() > 6 ? clientId.right(6) : clientId) + QStringLiteral("]: ");
  const Json body = parseJsonOrDiscarded(response.body);
  // An object is never shown whole: a login host may echo the tokens in it.
  if (body.is_object()) {
    const Json* error = firstPresent(body, "error", "Error");
    const Json* description = firstPresent(body, "error_description", "errorDescription");
    // A missing error gives "unknown_error", and a description is appended after " - ".
    QString text = error ? jsonText(*error) : QStringLiteral("unknown_error");
    if (description) text += QStringLiteral(" - ") + jsonText(*description);
    return message + messageTextFromBody(text);
  }
  // A body that is not an object is shown through bodyText, or as "unknown_error" when that gives
  // nothing.
  return message + messageTextFromBody(bodyText(response.body).value_or(QStringLiteral("unknown_error")));
}

// Text or absent; any other kind is a type error naming the field only.
std::optional<QString> replyText(const Json& reply, const char* key) {
  auto it = reply.find(key);
  // Absent and null both give nullopt. Any non-string kind throws a type_error that names the key
  // only, so the value never reaches the message.
  if (it == reply.end() || it->is_null()) return std::nullopt;
  if (!it->is_string())
    throw Json::type_error::create(302, std::string("token response field ") + key + " is not text", nullptr);
  return qs(it->get<std::string>());
}

std::optional<QDateTime> issuedAtFrom(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  bool ok = false;
  qint64 ms = text->toLongLong(&ok);
  // Text that is not a whole number, such as "abc", counts as 0, which gives the epoch instant
  // rather than an absent time.
  if (!ok) ms = 0;
  // The range is checked before the conversion, so an out-of-range value throws range_error
  // instead of producing a QDateTime.
  if (ms > kMaxEpochMs || ms < -kMaxEpochMs) throw std::range_error("Token issue time is out of range.");
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
}

}  // namespace

// The host is the name "localhost", not an address. The listener holds both loopback addresses for
// that reason.
QString loopbackRedirectUri(quint16 port) {
  return QStringLiteral("http://localhost:%1/oauthredirect").arg(port);
}

SalesforceOauth::SalesforceOauth(UrlLauncher* browser, quint16 port, std::chrono::milliseconds timeout)
    : _browser(browser), _port(port), _timeout(timeout) {}

QUrl SalesforceOauth::authorizeUrl(const QString& loginBaseUrl, const QString& clientId,
                                   const QString& redirectUri, const QString& codeChallenge,
                                   const QString& state) {
  const QUrl base(loginBaseUrl + QStringLiteral("/services/oauth2/authorize"));
  const FormFields fields{
      {QStringLiteral("response_type"), QStringLiteral("code")},
      {QStringLiteral("client_id"), clientId},
      {QStringLiteral("redirect_uri"), redirectUri},
      {QStringLiteral("code_challenge"), codeChallenge},
      {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
      {QStringLiteral("scope"), QString::fromLatin1(kScope)},
      {QStringLiteral("state"), state},
  };
  // The query and fragment of the base are dropped, and the seven fields follow the '?' in the
  // order listed.
  const QByteArray text =
      base.toEncoded(QUrl::RemoveQuery | QUrl::RemoveFragment) + '?' + formEncodeFields(fields);
  // Strict parsing makes malformed text give an invalid URL rather than a repaired one.
  return QUrl::fromEncoded(text, QUrl::StrictMode);
}

QCoro::Task<QUrl> SalesforceOauth::_authenticateViaLoopback(QUrl authorizeUri, PendingRedirect* pending) const {
  // With no launcher, or when openUrl reports failure, the sign-in ends here without waiting.
  if (!_browser || !_browser->openUrl(authorizeUri))
    throw StateError(QStringLiteral("Unable to open system browser for login."));
  // The wait is skipped when the query is already present. The wait resumes on arrived or when
  // _timeout elapses.
  if (!pending->rawQuery()) co_await qCoro(pending, &PendingRedirect::arrived, _timeout);
  // After a timeout, rawQuery is still empty, so that case is the one that gets this error.
  if (!pending->rawQuery()) throw StateError(QStringLiteral("Login timed out waiting for browser redirect."));
  QUrl redirect(loopbackRedirectUri(pending->port()));
  redirect.setQuery(QString::fromLatin1(*pending->rawQuery()), QUrl::TolerantMode);
  co_return redirect;
}

QCoro::Task<SalesforceTokens> SalesforceOauth::login(SalesforceConnection connection, HttpClient& client) const {
  // The id is trimmed before the check, so a whitespace-only id counts as missing.
  const QString clientId = connection.clientId.trimmed();
  if (clientId.isEmpty()) throw StateError(QStringLiteral("Client ID is required for this connection."));
  const QString loginBaseUrl = connection.loginBaseUrl();
  // The code and the verifier must not cross the network in the clear.
  if (!isSecureOrLoopback(QUrl(loginBaseUrl))) throw StateError(QStringLiteral("Login host must use https."));

  const PkcePair pkce = generatePkcePair();
  // Thirty-two random bytes give a 43-character state.
  const QString state = randomUrlSafeString(32);

  QByteArray rawQuery;
  QString redirectUri;
  {
    // The listener stays open only for this block, whatever way it ends.
    const std::unique_ptr<PendingRedirect> pending = PendingRedirect::open(_port, state);
    // The URI uses the port the listener actually bound, so port 0 gives the chosen free port. The
    // same URI is sent again in the token exchange below.
    redirectUri = loopbackRedirectUri(pending->port());
    const QUrl authorize = authorizeUrl(loginBaseUrl, clientId, redirectUri, pkce.codeChallenge, state);
    // If the wait throws, the unique_ptr still destroys pending, which detaches it from the
    // listener.
    co_await _authenticateViaLoopback(authorize, pending.get());
    // The query is copied out here because pending is destroyed at the closing brace.
    rawQuery = *pending->rawQuery();  // exactly as received
  }

  std::optional<QString> code, error, errorDescription;
  for (const auto& [key, value] : formDecodeQuery(rawQuery)) {
    // Only the first occurrence of each key is kept, so "code=a&code=b" yields "a".
    if (key == QLatin1String("code") && !code) code = value;
    else if (key == QLatin1String("error") && !error) error = value;
    else if (key == QLatin1String("error_description") && !errorDescription) errorDescription = value;
  }
  // Error is checked before code, so a redirect carrying both an error and a code fails.
  if (error) {
    QString message = QStringLiteral("OAuth error: ") + *error;
    if (errorDescription) message += QStringLiteral(" - ") + *errorDescription;
    throw StateError(message);
  }
  // An empty value such as "code=" is rejected just like a missing code.
  if (!code || code->isEmpty()) throw StateError(QStringLiteral("OAuth did not return an authorization code."));

  // The verifier goes only here, while its challenge went in the authorize URL. The login host
  // matches the two.
  const FormFields form{
      {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
      {QStringLiteral("code"), *code},
      {QStringLiteral("client_id"), clientId},
      {QStringLiteral("redirect_uri"), redirectUri},
      {QStringLiteral("code_verifier"), pkce.codeVerifier},
  };
  HttpRequest request;
  request.method = "POST";
  request.url = QUrl(loginBaseUrl + QStringLiteral("/services/oauth2/token"));
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = formEncodeFields(form);
  request.wait = HttpWait::answer;
  request.operation = QStringLiteral("Token exchange");
  const HttpResponse response = co_await client.send(std::move(request));

  // Only statuses 200 through 299 continue. Network failures from send propagate unchanged.
  if (response.status < 200 || response.status > 299)
    throw StateError(tokenExchangeFailure(connection, clientId, redirectUri, response));

  const Json reply = parseJsonOrDiscarded(response.body);
  // A body that is not JSON is reported without its text: it may hold a token.
  if (!reply.is_object()) throw StateError(QStringLiteral("Unexpected token response."));

  // Every field is read before the presence check, so a non-text optional field still throws
  // type_error.
  const auto accessToken = replyText(reply, "access_token");
  const auto instanceUrl = replyText(reply, "instance_url");
  const auto tokenType = replyText(reply, "token_type");
  const auto issuedAt = replyText(reply, "issued_at");
  const auto refreshToken = replyText(reply, "refresh_token");
  const auto idUrl = replyText(reply, "id");
  // Only the refresh token and the id URL may be missing.
  if (!accessToken || !instanceUrl || !tokenType)
    throw StateError(QStringLiteral("Missing fields in token response."));
  // Every later request sends the token to these addresses.
  if (!isSecureOrLoopback(QUrl(*instanceUrl)) || (idUrl && !idUrl->trimmed().isEmpty() &&
                                                  !isSecureOrLoopback(QUrl(idUrl->trimmed()))))
    throw StateError(QStringLiteral("Token response must use https."));

  SalesforceTokens tokens;
  tokens.accessToken = *accessToken;
  tokens.refreshToken = refreshToken;
  tokens.instanceUrl = *instanceUrl;
  tokens.tokenType = *tokenType;
  // The id URL is stored as received, untrimmed.
  tokens.idUrl = idUrl;
  // An absent issued_at stays absent.
  tokens.issuedAt = issuedAtFrom(issuedAt);
  co_return tokens;
}

}  // namespace tavrel
