#pragma once
// The Connections tab: the saved org connections in collapsible groups, one
// card per connection with its session status line, sign-in buttons and an
// options menu; adding, editing, duplicating, deleting, choosing the default
// connection and opening an org in the browser.
#include "auth/salesforce_oauth.h"
#include "connection/salesforce_connection.h"
#include "screens/connections/connection_groups.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class QMenu;
class QToolButton;
class QVBoxLayout;

namespace tavrel {

class AuthController;
class ConnectionsController;
class ExpandableSection;
class HttpClient;
class PreferencesStore;
class QueuedRebuild;
class RefreshTick;
class Services;
class SessionStatusLine;
class TokenStore;
class UrlLauncher;

class ConnectionsScreen;

// One connection's card. The card can rebuild itself alone: it reads the
// stored record again and gets a new status line.
class ConnectionCard : public QFrame {
  Q_OBJECT
 public:
  ConnectionCard(ConnectionsScreen* screen, SalesforceConnection connection, bool active,
                 std::shared_ptr<const SalesforceTokens> activeTokens, std::optional<bool> lastRead);

  const SalesforceConnection& connection() const { return _connection; }
  bool isActive() const { return _active; }
  SessionStatusLine* statusLine() const { return _line; }
  QToolButton* refreshButton() const { return _refresh; }
  QToolButton* loginButton() const { return _login; }
  QToolButton* logoutButton() const { return _logout; }
  QToolButton* optionsButton() const { return _options; }
  QMenu* optionsMenu() const { return _menu; }
  // True while a read of the stored record is under way.
  bool reading() const { return _reading; }

  // Reads the stored record again and replaces the status line.
  void rebuild();

 private:
  void _readTokens();
  QCoro::Task<> _readTokensTask();
  void _applyRead(std::optional<bool> hasRecord);
  void _newStatusLine();
  void _buildMenu();
  QCoro::Task<> _logIn();
  QCoro::Task<> _logOut();

  QPointer<ConnectionsScreen> _screen;
  SalesforceConnection _connection;
  bool _active;
  std::shared_ptr<const SalesforceTokens> _activeTokens;
  quint64 _readGeneration = 0;
  bool _reading = false;
  QVBoxLayout* _lineSlot = nullptr;
  SessionStatusLine* _line = nullptr;
  QToolButton* _refresh = nullptr;
  QToolButton* _login = nullptr;
  QToolButton* _logout = nullptr;
  QToolButton* _options = nullptr;
  QMenu* _menu = nullptr;
};

class ConnectionsScreen : public QWidget {
  Q_OBJECT
 public:
  // What the screen works with; the Services constructor takes them from
  // the shared services and the url_launcher plug-in.
  struct Dependencies {
    ConnectionsController& connections;
    AuthController& auth;
    TokenStore& tokenStore;
    HttpClient& client;
    PreferencesStore& preferences;
    UrlLauncher* launcher = nullptr;  // none: opening the org reports failure
    RefreshTick* refreshTick = nullptr;  // none: the run's shared counter
  };

  explicit ConnectionsScreen(Services& services, QWidget* parent = nullptr);
  explicit ConnectionsScreen(Dependencies dependencies, QWidget* parent = nullptr);
  ~ConnectionsScreen() override;

  // The stored section layout has been read (or found missing or unusable).
  bool layoutLoaded() const { return _loaded; }
  const GroupLayout& groupLayout() const { return _groupExpanded; }

  // Runs a pending rebuild now (tests).
  void flushRebuild();
  QList<ConnectionCard*> cards() const;
  ConnectionCard* cardFor(const QString& connectionId) const;
  QList<ExpandableSection*> sections() const;

  const Dependencies& dependencies() const { return _deps; }
  RefreshTick* refreshTick() const;

 private:
  friend class ConnectionCard;

  // The "Refresh statuses" button: every status line holding a record
  // checks again now.
  static void _refreshAll();

  // The card menu's actions.
  QCoro::Task<> _setDefault(SalesforceConnection connection);
  QCoro::Task<> _openOrgInBrowser(std::shared_ptr<const SalesforceTokens> tokens, SalesforceConnection connection);
  QCoro::Task<> _edit(SalesforceConnection connection);
  QCoro::Task<> _duplicate(SalesforceConnection connection);
  QCoro::Task<> _delete(SalesforceConnection connection);
  QCoro::Task<> _showCallbackUrlsDialog();
  QCoro::Task<> _add();

  void _loadGroupExpanded();
  void _persistGroupExpanded();
  void _toggleGroup(const QString& section, bool expanded);
  void _rebuild();
  void _rememberRead(const QString& connectionId, std::optional<bool> hasRecord);

  Dependencies _deps;
  GroupLayout _groupExpanded;
  bool _loaded = false;
  QHash<QString, bool> _lastReads;  // connection id -> the last read found a record
  QVBoxLayout* _list = nullptr;
  QueuedRebuild* _rebuilder = nullptr;
  QList<QPointer<ConnectionCard>> _cards;
  QList<QPointer<ExpandableSection>> _sections;
};

}  // namespace tavrel
