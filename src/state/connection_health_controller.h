#pragma once
#include "auth/salesforce_oauth.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QCoro/QCoroTask>
#include <functional>
#include <memory>

namespace tavrel {

class HttpClient;
class TokenStore;

enum class ConnectionHealthStatus { unknown, checking, active, expired, notLoggedIn };

// The remembered session status of each connection, checked on request at
// most once every 20 s per connection (counted from the last finished check).
// A new token record (a sign-in, a sign-out) makes the next check due at once.
class ConnectionHealthController : public QObject {
  Q_OBJECT
 public:
  // Milliseconds since the epoch; injectable for tests.
  using Clock = std::function<qint64()>;
  static constexpr qint64 kRecheckAfterMs = 20'000;

  ConnectionHealthController(HttpClient& client, TokenStore& tokenStore, Clock clock = {},
                             QObject* parent = nullptr);

  ConnectionHealthStatus statusFor(const QString& connectionId) const;
  // Checks the session when a check is due; with no tokens given, the
  // stored record is used. Never throws: any failure shows as `unknown`.
  QCoro::Task<> ensureChecked(QString connectionId, std::shared_ptr<const SalesforceTokens> tokens);
  // Checks now, whatever the time of the last check (unless one is running).
  QCoro::Task<> refresh(QString connectionId, std::shared_ptr<const SalesforceTokens> tokens);

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<> _check(QString connectionId, std::shared_ptr<const SalesforceTokens> tokens);
  void _finish(const QString& connectionId, ConnectionHealthStatus status, int recordGeneration);
  void _onRecordChanged(const QString& connectionId);

  HttpClient& _client;
  TokenStore& _tokenStore;
  Clock _clock;
  QHash<QString, ConnectionHealthStatus> _statusById;
  QHash<QString, qint64> _lastCheckById;
  // Counts record changes per id, so a check that ran on an older record
  // does not hold the next one off.
  QHash<QString, int> _recordGenerationById;
};

}  // namespace tavrel
