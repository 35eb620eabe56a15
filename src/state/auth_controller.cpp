#include "state/auth_controller.h"

#include "auth/token_store.h"
#include "core/detached.h"
#include "core/errors.h"
#include "net/http_client.h"
#include "state/connections_controller.h"

#include <QPointer>

namespace tavrel {

AuthController::AuthController(ConnectionsController& connections, HttpClient& client, TokenStore& tokenStore,
                               SalesforceOauth oauth, QObject* parent)
    : QObject(parent), _connections(connections), _client(client), _tokenStore(tokenStore), _oauth(oauth) {}

void AuthController::bind() {
  connect(&_connections, &ConnectionsController::changed, this, &AuthController::_onActiveConnectionChanged,
          Qt::UniqueConnection);
}

void AuthController::_onActiveConnectionChanged() { startInit(); }

namespace {
// What a sign-in whose controller went meanwhile raises, so that no caller
// goes on to the services that went with it.
constexpr const char* kSignInEnded = "The sign-in ended as the application closed.";
}  // namespace

// An unreadable record leaves the state as it was: nothing to show, a line
// in the log.
void AuthController::startInit() { startDetached(init(), logFailure("Reading the sign-in failed:")); }

QCoro::Task<> AuthController::init() {
  QPointer<AuthController> self(this);
  lastError.reset();
  const quint64 generation = ++_generation;
  const std::optional<QString> activeId = _connections.activeId();
  if (!activeId) {
    tokens.reset();
    status = AuthStatus::unauthenticated;
    Q_EMIT changed();
    co_return;
  }
  const std::optional<SalesforceTokens> stored = co_await _tokenStore.readTokensForConnection(*activeId);
  if (!self) co_return;
  // A newer load or sign-in, or another active connection, makes this read stale.
  if (generation != _generation || _connections.activeId() != activeId) co_return;
  tokens = stored ? std::make_shared<const SalesforceTokens>(*stored) : nullptr;
  status = stored ? AuthStatus::authenticated : AuthStatus::unauthenticated;
  Q_EMIT changed();
}

QCoro::Task<> AuthController::loginForConnectionId(QString connectionId) {
  QPointer<AuthController> self(this);
  lastError.reset();
  const bool wasActive = _connections.activeId() == connectionId;
  if (wasActive) {
    ++_generation;
    status = AuthStatus::authenticating;
    Q_EMIT changed();
  }
  try {
    const std::optional<SalesforceConnection> connection = _connections.connectionById(connectionId);
    if (!connection) throw StateError(QStringLiteral("Connection not found."));
    const SalesforceTokens signedIn = co_await _oauth.login(*connection, _client);
    if (!self) throw StateError(kSignInEnded);
    // The connection may have been deleted while the browser was open.
    if (!_connections.connectionById(connectionId)) throw StateError(QStringLiteral("Connection not found."));
    co_await _tokenStore.writeTokensForConnection(connectionId, signedIn);
    if (!self) throw StateError(kSignInEnded);
    // Only a connection that is still active gets its record installed.
    if (_connections.activeId() == connectionId) {
      ++_generation;
      tokens = std::make_shared<const SalesforceTokens>(signedIn);
      status = AuthStatus::authenticated;
    }
    Q_EMIT changed();
  } catch (...) {
    if (!self) throw;
    lastError = currentErrorText();
    if (wasActive && _connections.activeId() == connectionId) {
      ++_generation;
      status = AuthStatus::unauthenticated;
    }
    Q_EMIT changed();
    throw;
  }
}

QCoro::Task<> AuthController::logoutForConnectionId(QString connectionId) {
  QPointer<AuthController> self(this);
  co_await _tokenStore.clearForConnection(connectionId);
  if (!self) co_return;
  if (_connections.activeId() == connectionId) {
    ++_generation;
    tokens.reset();
    status = AuthStatus::unauthenticated;
    lastError.reset();
  }
  Q_EMIT changed();
}

}  // namespace tavrel
