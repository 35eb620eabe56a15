#include "state/auth_controller.h"

#include "auth/token_store.h"
#include "core/errors.h"
#include "core/http_client.h"
#include "state/connections_controller.h"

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
QCoro::Task<> initQuietly(QPointer<AuthController> controller) {
  try {
    co_await controller->init();
  } catch (...) {
    // An unreadable record leaves the state as it was; nothing to show here.
  }
}
}  // namespace

void AuthController::startInit() { initQuietly(this); }

QCoro::Task<> AuthController::init() {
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
  // A newer load or sign-in, or another active connection, makes this read stale.
  if (generation != _generation || _connections.activeId() != activeId) co_return;
  tokens = stored ? std::make_shared<const SalesforceTokens>(*stored) : nullptr;
  status = stored ? AuthStatus::authenticated : AuthStatus::unauthenticated;
  Q_EMIT changed();
}

QCoro::Task<> AuthController::loginForConnectionId(QString connectionId) {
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
    // The connection may have been deleted while the browser was open.
    if (!_connections.connectionById(connectionId)) throw StateError(QStringLiteral("Connection not found."));
    co_await _tokenStore.writeTokensForConnection(connectionId, signedIn);
    // Only a connection that is still active gets its record installed.
    if (_connections.activeId() == connectionId) {
      ++_generation;
      tokens = std::make_shared<const SalesforceTokens>(signedIn);
      status = AuthStatus::authenticated;
    }
    Q_EMIT changed();
  } catch (...) {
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
  co_await _tokenStore.clearForConnection(connectionId);
  if (_connections.activeId() == connectionId) {
    ++_generation;
    tokens.reset();
    status = AuthStatus::unauthenticated;
    lastError.reset();
  }
  Q_EMIT changed();
}

}  // namespace tavrel
