#pragma once
#include "connection/salesforce_connection.h"

#include <QStringList>
#include <QWidget>
#include <optional>

class QComboBox;

namespace tavrel {

class AuthController;
class ConnectionHealthController;
class ConnectionsController;

// The connection picker of the workspaces: a combo box of the connections by
// display name, each with its session status icon (the chosen one's shows in
// the closed box), and the hint "Select a connection" while none is chosen.
// Listing or opening the list asks the health controller for checks (which
// it limits to one per connection per 20 s).
class ConnectionPicker : public QWidget {
  Q_OBJECT
 public:
  enum class Mode {
    followsActive,  // shows the active connection; picking makes it active
    ownChoice,      // keeps its own choice, first the active connection
    explicitChoice, // keeps its own choice, first none; a choice that goes away shows as none
  };

  ConnectionPicker(ConnectionsController& connections, AuthController& auth, ConnectionHealthController& health,
                   Mode mode = Mode::followsActive, QWidget* parent = nullptr);

  std::optional<QString> selectedId() const;
  std::optional<SalesforceConnection> selected() const;
  // As if the user had picked it.
  void setSelectedId(const QString& id);

  QComboBox* comboBox() const { return _combo; }

 Q_SIGNALS:
  // The chosen connection changed (by the user, or because it went away).
  void selectionChanged();
  // Making a connection active failed; the text is ready to show.
  void failed(QString errorText);

 private:
  void _rebuild();
  void _updateIcons();
  void _askForChecks();
  void _onActivated(int index);

  ConnectionsController& _connections;
  AuthController& _auth;
  ConnectionHealthController& _health;
  Mode _mode;
  QComboBox* _combo;
  std::optional<QString> _chosenId;  // the two own-choice modes only
  std::optional<QString> _shownId;
  QStringList _shownItems;  // id and name of each item, to skip needless rebuilds
};

}  // namespace tavrel
