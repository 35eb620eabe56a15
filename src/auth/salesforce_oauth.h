#pragma once
#include "connection/salesforce_connection.h"
#include "core/json.h"

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QCoro/QCoroTask>
#include <chrono>
#include <optional>

namespace tavrel {

class HttpClient;
class UrlLauncher;
class PendingRedirect;

// The token record of one signed-in connection.
struct SalesforceTokens {
  QString accessToken;
  std::optional<QString> refreshToken;
  QString instanceUrl;
  QString tokenType;
  std::optional<QString> idUrl;
  std::optional<QDateTime> issuedAt;  // local time

  // Keys in this order; absent fields as null; issuedAt as local ISO text
  // with milliseconds and no zone ("2024-05-01T09:30:00.123"), but with the
  // offset inside the repeated hour of a clock change, where the wall time
  // alone would read back as the other instant.
  Json toJson() const;
  // Throws Json::type_error when accessToken, instanceUrl or tokenType is not
  // text, or refreshToken/idUrl is neither text nor null. An unparsable
  // issuedAt is absent.
  static SalesforceTokens fromJson(const Json& object);
};

QString isoLocalText(const QDateTime& localTime);
std::optional<QDateTime> parseIsoDateTime(const QString& text);

inline constexpr quint16 kLoopbackRedirectPort = 17171;
inline constexpr std::chrono::milliseconds kLoginTimeout{300'000};

// "http://localhost:<port>/oauthredirect": the host by name, plain http.
QString loopbackRedirectUri(quint16 port = kLoopbackRedirectPort);

// The browser sign-in of one connection: authorization code with PKCE for a
// public client (no client secret), redirect to the loopback listener, code
// exchange at the login host. Keeps no state between sign-ins; tokens are
// never refreshed.
class SalesforceOauth {
 public:
  // `browser` opens the authorize page (none: every sign-in fails as if the
  // browser could not be opened). Port 0 picks a free port (tests).
  explicit SalesforceOauth(UrlLauncher* browser = nullptr, quint16 port = kLoopbackRedirectPort,
                           std::chrono::milliseconds timeout = kLoginTimeout);

  // Raises StateError with the user-readable message of each failure, and
  // the platform's errors (bind, network, JSON) as they are. No message
  // carries a token, the code or the verifier.
  QCoro::Task<SalesforceTokens> login(SalesforceConnection connection, HttpClient& client) const;

  // The authorize address with its seven parameters in order, form-encoded;
  // any query of the base is replaced.
  static QUrl authorizeUrl(const QString& loginBaseUrl, const QString& clientId, const QString& redirectUri,
                           const QString& codeChallenge, const QString& state);

  quint16 port() const { return _port; }
  std::chrono::milliseconds timeout() const { return _timeout; }

 private:
  QCoro::Task<QUrl> _authenticateViaLoopback(QUrl authorizeUri, PendingRedirect* pending) const;

  UrlLauncher* _browser;
  quint16 _port;
  std::chrono::milliseconds _timeout;
};

}  // namespace tavrel
