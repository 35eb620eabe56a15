#include "state/connections_controller.h"

#include "auth/token_store.h"
#include "core/detached.h"
#include "platform/preferences_store.h"
#include "state/app_settings.h"

#include <chrono>

namespace tavrel {

namespace {

QString microsecondsNow() {
  using namespace std::chrono;
  return QString::number(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace

ConnectionsController::ConnectionsController(AppSettings& settings, TokenStore& tokenStore,
                                             PreferencesStore& preferences, IdSource newId, QObject* parent)
    : QObject(parent),
      _settings(settings),
      _tokenStore(tokenStore),
      _preferences(preferences),
      _newId(newId ? std::move(newId) : IdSource(microsecondsNow)) {}

QCoro::Task<> ConnectionsController::init() {
  const std::optional<QString> text = _preferences.getString(QString::fromLatin1(kConnectionsKey));
  if (text && !text->isEmpty()) {
    QList<SalesforceConnection> decoded;
    try {
      decoded = SalesforceConnection::decodeList(*text);
    } catch (...) {
      // The next save would replace the list: keep the text the user had.
      _preferences.setString(QString::fromLatin1(kConnectionsBackupKey), *text);
      throw;
    }
    _connections = std::move(decoded);
    _activeId = _preferences.getString(QString::fromLatin1(kActiveIdKey));
    if (_activeId && !connectionById(*_activeId)) {
      // Left by a save cut short between the list and the id: it would make
      // the next added connection silently active.
      _activeId.reset();
      try {
        _preferences.remove(QString::fromLatin1(kActiveIdKey));
      } catch (...) {
        // The next save writes the pair again.
      }
    }
    _loaded = true;
    Q_EMIT changed();
    co_return;
  }
  co_await _migrateLegacySingleConnection();
  Q_EMIT changed();
}

// Nothing to show but a line in the log: the list stays empty and the
// backup keeps the text.
void ConnectionsController::startInit() { startDetached(init(), logFailure("Loading connections failed:")); }

std::optional<SalesforceConnection> ConnectionsController::active() const {
  if (_connections.isEmpty()) return std::nullopt;
  if (_activeId)
    for (const auto& c : _connections)
      if (c.id == *_activeId) return c;
  return _connections.front();
}

std::optional<QString> ConnectionsController::activeId() const {
  if (auto a = active()) return a->id;
  return std::nullopt;
}

std::optional<SalesforceConnection> ConnectionsController::connectionById(const QString& id) const {
  for (const auto& c : _connections)
    if (c.id == id) return c;
  return std::nullopt;
}

QCoro::Task<> ConnectionsController::_persist() {
  _preferences.setString(QString::fromLatin1(kConnectionsKey), SalesforceConnection::encodeList(_connections));
  if (_activeId)
    _preferences.setString(QString::fromLatin1(kActiveIdKey), *_activeId);
  else
    _preferences.remove(QString::fromLatin1(kActiveIdKey));
  _loaded = true;
  co_return;
}

QCoro::Task<bool> ConnectionsController::_migrateLegacySingleConnection() {
  const QString id = _newId();
  SalesforceConnection connection(id, QStringLiteral("Default"), QString(), _settings.loginHostType,
                                  _settings.customDomain, _settings.clientId, _settings.apiVersion);
  _connections.clear();
  _connections.append(std::move(connection));
  _activeId = id;
  co_await _persist();
  co_await _tokenStore.migrateLegacyTokensToConnection(id);
  co_return true;
}

QCoro::Task<> ConnectionsController::setActive(QString id) {
  if (_activeId && *_activeId == id) co_return;
  _activeId = id;
  _preferences.setString(QString::fromLatin1(kActiveIdKey), id);
  Q_EMIT changed();
}

QCoro::Task<SalesforceConnection> ConnectionsController::add(SalesforceConnection connection) {
  // The connection that was active stays active; a first one becomes it.
  const std::optional<QString> wasActive = activeId();
  _connections.prepend(connection);
  _activeId = wasActive ? wasActive : connection.id;
  co_await _persist();
  Q_EMIT changed();
  co_return connection;
}

QCoro::Task<> ConnectionsController::update(SalesforceConnection connection) {
  for (auto& c : _connections) {
    if (c.id != connection.id) continue;
    c = std::move(connection);
    co_await _persist();
    Q_EMIT changed();
    co_return;
  }
}

QCoro::Task<> ConnectionsController::deleteConnection(QString id) {
  qsizetype index = -1;
  for (qsizetype i = 0; i < _connections.size(); ++i)
    if (_connections[i].id == id) {
      index = i;
      break;
    }
  if (index < 0) co_return;
  _connections.removeAt(index);
  co_await _tokenStore.clearForConnection(id);
  // The stored id names a connection of the list, or none when it is empty.
  if (!_activeId || !connectionById(*_activeId))
    _activeId = _connections.isEmpty() ? std::nullopt : std::optional<QString>(_connections.front().id);
  co_await _persist();
  Q_EMIT changed();
}

}  // namespace tavrel
