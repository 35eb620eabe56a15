#pragma once
#include "connection/salesforce_connection.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QCoro/QCoroTask>
#include <functional>
#include <optional>

namespace tavrel {

class AppSettings;
class PreferencesStore;
class TokenStore;

// The single owner of the saved connections and of the active one. Every
// write completes before `changed()` is emitted; a failed write leaves the
// in-memory change, emits nothing and reaches the caller.
class ConnectionsController : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kConnectionsKey = "salesforce.connections.v1";
  static constexpr const char* kActiveIdKey = "salesforce.connections.activeId.v1";
  // Where an unreadable stored list is copied before anything can overwrite it.
  static constexpr const char* kConnectionsBackupKey = "salesforce.connections.v1.backup";

  // Gives the id of the connection made from the legacy settings; by default
  // the current time in microseconds since the epoch, as decimal text.
  using IdSource = std::function<QString()>;

  ConnectionsController(AppSettings& settings, TokenStore& tokenStore, PreferencesStore& preferences,
                        IdSource newId = {}, QObject* parent = nullptr);

  // Loads the list, or makes the first connection from the legacy settings
  // when none is stored. Throws on an unreadable list (after backing it up)
  // and on failed writes; the list then stays as it is and nothing is emitted.
  QCoro::Task<> init();
  // init() for callers that start it without awaiting it: failures are
  // swallowed here (there is nothing to show), so none is lost inside QCoro.
  void startInit();

  // A copy in list order (newest first).
  QList<SalesforceConnection> connections() const { return _connections; }
  // The connection with the stored active id, else the first one; none only
  // when the list is empty.
  std::optional<SalesforceConnection> active() const;
  std::optional<QString> activeId() const;
  std::optional<SalesforceConnection> connectionById(const QString& id) const;
  // True once the list is what is stored: after init() has read (or made) it,
  // or after the first successful write. Turns true once, with a changed().
  // Until then an empty or short list says nothing about what the user has.
  bool loaded() const { return _loaded; }

  QCoro::Task<> setActive(QString id);
  QCoro::Task<SalesforceConnection> add(SalesforceConnection connection);
  QCoro::Task<> update(SalesforceConnection connection);
  // Removes the connection and its stored tokens.
  QCoro::Task<> deleteConnection(QString id);

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<> _persist();
  QCoro::Task<bool> _migrateLegacySingleConnection();

  AppSettings& _settings;
  TokenStore& _tokenStore;
  PreferencesStore& _preferences;
  IdSource _newId;
  QList<SalesforceConnection> _connections;
  std::optional<QString> _activeId;
  bool _loaded = false;
};

}  // namespace tavrel
