#pragma once
#include "auth/salesforce_oauth.h"

#include <QObject>
#include <QString>
#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

namespace tavrel {

class ConnectionsController;
class HttpClient;
class TokenStore;

enum class AuthStatus { unauthenticated, authenticating, authenticated };

// The sign-in state and tokens of the active connection, and the sign-in and
// sign-out of any connection. Readers use `status`, `tokens` and `lastError`
// directly and re-read them on `changed()`.
class AuthController : public QObject {
  Q_OBJECT
 public:
  // `oauth` carries the browser opener (the url_launcher plug-in); without
  // one every sign-in fails with the browser message.
  AuthController(ConnectionsController& connections, HttpClient& client, TokenStore& tokenStore,
                 SalesforceOauth oauth = SalesforceOauth(), QObject* parent = nullptr);

  // Re-reads the active connection's record at every change of the list.
  void bind();
  // Reloads `tokens` and `status` for the active connection, then emits.
  // Throws when the stored record cannot be read; nothing changes then.
  QCoro::Task<> init();
  // init() started without waiting; its failures are swallowed here.
  void startInit();

  // Signs the connection in through the browser and stores its tokens. A
  // failure is kept in `lastError`, emitted, and re-raised.
  QCoro::Task<> loginForConnectionId(QString connectionId);
  // Forgets the connection's tokens locally (nothing is revoked).
  QCoro::Task<> logoutForConnectionId(QString connectionId);

  // The active connection's state; a record object is replaced, never
  // changed, so pointer identity tells a new record from an old one.
  AuthStatus status = AuthStatus::unauthenticated;
  std::shared_ptr<const SalesforceTokens> tokens;
  std::optional<QString> lastError;

 Q_SIGNALS:
  void changed();

 private:
  void _onActiveConnectionChanged();

  ConnectionsController& _connections;
  HttpClient& _client;
  TokenStore& _tokenStore;
  SalesforceOauth _oauth;
  // Bumped whenever a result is installed or a load starts: a load that
  // finishes after a newer one began, or after a sign-in installed its
  // record, is dropped instead of overwriting fresher state.
  quint64 _generation = 0;
};

}  // namespace tavrel
