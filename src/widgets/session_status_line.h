#pragma once
// One line per connection card telling whether the connection's session
// works, with its own check (at most one every 20 s unless forced).
#include "auth/salesforce_oauth.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace tavrel {

class HttpClient;
class TokenStore;

enum class ConnectionSessionState { notLoggedIn, checking, valid, invalid, unknown };

// A counter shared by every status line of a run; bumping it asks each line
// that holds tokens to check again.
class RefreshTick : public QObject {
  Q_OBJECT
 public:
  int value() const { return _value; }
  void bump() {
    ++_value;
    Q_EMIT bumped();
  }
  // The one counter of the run.
  static RefreshTick& shared();
 Q_SIGNALS:
  void bumped();

 private:
  int _value = 0;
};

class SessionStatusLine : public QWidget {
  Q_OBJECT
 public:
  // Microseconds since the epoch; injectable for tests.
  using Clock = std::function<qint64()>;
  static constexpr qint64 kRecheckAfterUs = 20'000'000;

  // Starts loading and checking at once. `initialTokens` is the active
  // connection's record when this card is the active one.
  SessionStatusLine(QString connectionId, TokenStore& tokenStore, HttpClient& client,
                    std::shared_ptr<const SalesforceTokens> initialTokens, RefreshTick* tick,
                    QWidget* parent = nullptr, Clock clock = {});

  ConnectionSessionState state() const { return _state; }
  std::optional<QString> detail() const { return _detail; }
  bool hasTokens() const { return bool(_tokens); }
  QString text() const;
  QString toolTipText() const;
  static QString label(ConnectionSessionState state);

  // Re-reads the record when there is none, else checks it now.
  void refresh();

 Q_SIGNALS:
  void changed();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _elide();
  QCoro::Task<> _init();
  QCoro::Task<> _checkNow(std::shared_ptr<const SalesforceTokens> tokens, bool force);
  void _set(ConnectionSessionState state, std::optional<QString> detail);
  void _render();

  QString _connectionId;
  TokenStore& _tokenStore;
  HttpClient& _client;
  std::shared_ptr<const SalesforceTokens> _initialTokens;
  Clock _clock;
  std::shared_ptr<const SalesforceTokens> _tokens;
  ConnectionSessionState _state = ConnectionSessionState::checking;
  std::optional<QString> _detail;
  std::optional<qint64> _lastCheckUs;
  QLabel* _icon;
  QLabel* _text;
};

}  // namespace tavrel
