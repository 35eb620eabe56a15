#pragma once
// The login host's OAuth routes and the identity routes of a FakeOrg, and a
// browser stand-in that follows the authorize page to the loopback redirect.
#include "net/http_client.h"
#include "platform/url_launcher.h"
#include "support/fake_org.h"

#include <QMap>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

namespace tavrel::test {

class FakeOAuth {
 public:
  explicit FakeOAuth(FakeOrg& org);

  QString clientId = QStringLiteral("3MVG9fakeClientId123456");

  // What the authorize page does when every parameter checks out.
  enum class AuthorizeAnswer { code, error, errorWithoutDescription, noCode, emptyCode, codeAndError };
  AuthorizeAnswer authorizeAnswer = AuthorizeAnswer::code;
  QString error = QStringLiteral("access_denied");
  QString errorDescription = QStringLiteral("end-user denied authorization");
  // Replaces the state sent back (a forged redirect); null keeps it.
  QString stateOverride;
  // When set, an authorize request whose redirect_uri it refuses gets 400.
  std::function<bool(const QString& redirectUri)> redirectUriAllowed;

  // The success body of the token route; built from the org's address.
  Json tokenReply;
  // Replaces the token route's answer when set (failure variants).
  std::function<FakeResponse(const RecordedRequest&)> tokenOverride;

  // Every check the routes made that failed, in words (empty = all good).
  QStringList problems;
  QString lastChallenge;
  QString lastRedirectUri;
  QString lastState;
  int tokenRequests = 0;

  // Identity and userinfo answers per access token (default: 200).
  enum class IdentityAnswer { ok, invalidSession, plainUnauthorized, forbidden, serverError };
  QMap<QString, IdentityAnswer> identityByToken;
  QString identityPath() const { return QStringLiteral("/id/00D000000000001AAA/005000000000001AAA"); }
  QString identityUrl() const { return _org.baseUrl() + identityPath(); }

  static constexpr const char* kAccessToken = "00Dfake!ACCESS.token.value";
  static constexpr const char* kRefreshToken = "5Aepfake.REFRESH.token";

 private:
  FakeResponse _authorize(const RecordedRequest& request);
  FakeResponse _token(const RecordedRequest& request);
  FakeResponse _identity(const RecordedRequest& request);

  FakeOrg& _org;
  QMap<QString, QPair<QString, QString>> _codes;  // code -> (challenge, redirect uri)
  int _nextCode = 1;
};

// Acts as the default browser: fetches the authorize page from the fake org
// (without following it) and sends the redirect to the loopback listener as
// a raw HTTP request. Stray requests and silent connections can go first.
class FakeBrowser : public QObject, public UrlLauncher {
  Q_OBJECT
 public:
  explicit FakeBrowser(QObject* parent = nullptr);

  bool openUrl(const QUrl& url) override;

  bool refuse = false;           // the browser cannot be opened
  bool deliverRedirect = true;   // false: the user never finishes
  bool holdRedirect = false;     // waits for release() before the redirect
  void release() { Q_EMIT released(); }
  int silentConnections = 0;     // connections that never send anything
  bool redirectOverIpv6 = false;  // the redirect goes to [::1], as some browsers send "localhost"
  QList<QByteArray> strayRequests;  // raw request heads sent before the redirect
  // Changes the redirect target before it is sent (e.g. a forged state).
  std::function<QByteArray(QByteArray pathAndQuery)> rewriteRedirect;

  QList<QUrl> opened;
  QList<int> strayStatuses;
  int redirectStatus = 0;
  QByteArray redirectPage;
  QString failure;  // what went wrong inside the browser itself
  bool finished = false;

  // One raw request to 127.0.0.1:port (or [::1]:port); gives (status, body),
  // status 0 when the connection closed without an answer.
  static QCoro::Task<QPair<int, QByteArray>> rawRequest(quint16 port, QByteArray request, bool ipv6 = false);

 Q_SIGNALS:
  void released();
  void redirectHeld();

 private:
  QCoro::Task<> _run(QUrl authorizeUrl);
  HttpClient _client;
  QList<QObject*> _silent;
};

}  // namespace tavrel::test
