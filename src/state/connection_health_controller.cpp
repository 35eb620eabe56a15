/*
 * Keeps a remembered session status per connection and runs the checks that refresh it.
 * `ensureChecked` and `refresh` both step aside while a check is running; `ensureChecked` also
 * waits until 20 s after the last finished check. Both then go through `_check`, which marks the
 * connection as checking, loads the stored tokens when none were passed, and asks the org for its
 * identity. It then maps the answer to a status that `_finish` stores and announces. A change to a
 * connection's token record bumps that connection's generation, and clears its last check time so
 * the next check is due at once.
 */
#include "state/connection_health_controller.h"

#include "auth/token_store.h"
#include "net/http_client.h"
#include "core/url_helpers.h"

#include <QDateTime>
#include <QPointer>

namespace tavrel {

ConnectionHealthController::ConnectionHealthController(HttpClient& client, TokenStore& tokenStore, Clock clock,
                                                       QObject* parent)
    : QObject(parent),
      _client(client),
      _tokenStore(tokenStore),
      _clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); })) {
  // A sign-in or sign-out changes the record, which must make the next check due at once rather
  // than after the 20 s wait.
  connect(&_tokenStore, &TokenStore::recordChanged, this, &ConnectionHealthController::_onRecordChanged);
}

void ConnectionHealthController::_onRecordChanged(const QString& connectionId) {
  // A check that captured the old count will not stamp its finish time, so it cannot hold off a
  // check of the new record.
  _recordGenerationById[connectionId] += 1;
  _lastCheckById.remove(connectionId);
}

ConnectionHealthStatus ConnectionHealthController::statusFor(const QString& connectionId) const {
  return _statusById.value(connectionId, ConnectionHealthStatus::unknown);
}

QCoro::Task<> ConnectionHealthController::ensureChecked(QString connectionId,
                                                        std::shared_ptr<const SalesforceTokens> tokens) {
  if (statusFor(connectionId) == ConnectionHealthStatus::checking) co_return;
  auto last = _lastCheckById.constFind(connectionId);
  // Example: a check finished at 1000 ms; at 15000 ms the gap is 14000 < 20000 and nothing runs,
  // while at 21000 ms the gap is 20000 and the check runs.
  if (last != _lastCheckById.constEnd() && _clock() - *last < kRecheckAfterMs) co_return;
  co_await _check(std::move(connectionId), std::move(tokens));
}

QCoro::Task<> ConnectionHealthController::refresh(QString connectionId,
                                                  std::shared_ptr<const SalesforceTokens> tokens) {
  if (statusFor(connectionId) == ConnectionHealthStatus::checking) co_return;
  co_await _check(std::move(connectionId), std::move(tokens));
}

void ConnectionHealthController::_finish(const QString& connectionId, ConnectionHealthStatus status,
                                         int recordGeneration) {
  // The status is stored either way; only the time stamp depends on the record being unchanged
  // since the check began.
  if (_recordGenerationById.value(connectionId) == recordGeneration) _lastCheckById.insert(connectionId, _clock());
  _statusById.insert(connectionId, status);
  Q_EMIT changed();
}

QCoro::Task<> ConnectionHealthController::_check(QString connectionId,
                                                 std::shared_ptr<const SalesforceTokens> tokens) {
  // After each await the controller may have been destroyed; the guarded pointer lets the
  // coroutine stop without touching members.
  QPointer<ConnectionHealthController> self(this);
  _statusById.insert(connectionId, ConnectionHealthStatus::checking);
  Q_EMIT changed();
  // Captured before the first await, so a record change during the request is detected in
  // `_finish`.
  const int generation = _recordGenerationById.value(connectionId);
  try {
    if (!tokens) {
      const std::optional<SalesforceTokens> stored = co_await _tokenStore.readTokensForConnection(connectionId);
      if (!self) co_return;
      if (!stored) {
        _finish(connectionId, ConnectionHealthStatus::notLoggedIn, generation);
        co_return;
      }
      tokens = std::make_shared<const SalesforceTokens>(*stored);
    }
    // The token's own identity URL is preferred; a missing or blank one falls back to the userinfo
    // path on the instance.
    const QString idUrl = tokens->idUrl.value_or(QString()).trimmed();
    const QUrl url = idUrl.isEmpty() ? urlOnInstance(tokens->instanceUrl, "/services/oauth2/userinfo")
                                     : QUrl(idUrl, QUrl::StrictMode);
    // No usable absolute URL means nothing is sent and the status is `unknown`.
    if (!url.isValid() || url.isRelative()) {
      _finish(connectionId, ConnectionHealthStatus::unknown, generation);
      co_return;
    }
    HttpRequest request{"GET", url, bearerHeaders(tokens->accessToken), {}};
    request.wait = HttpWait::answer;
    request.operation = QStringLiteral("Session check");
    const HttpResponse response = co_await _client.send(std::move(request));
    if (!self) co_return;
    ConnectionHealthStatus status = ConnectionHealthStatus::unknown;
    // 2xx means active. A 401 whose body names an invalid session means expired. Every other
    // answer, including other 401s, stays `unknown`.
    if (response.status >= 200 && response.status <= 299)
      status = ConnectionHealthStatus::active;
    else if (response.status == 401 && (response.body.contains("INVALID_SESSION_ID") ||
                                        response.body.toLower().contains("invalid_session")))
      status = ConnectionHealthStatus::expired;
    _finish(connectionId, status, generation);
  } catch (...) {
    // An unreachable org or an undecodable stored record: not known, and the
    // next check waits its turn instead of staying at "checking".
    if (self) _finish(connectionId, ConnectionHealthStatus::unknown, generation);
  }
}

}  // namespace tavrel
