#pragma once
// The add / edit dialog of a saved org connection.
#include "connection/salesforce_connection.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;

namespace tavrel {

class ConnectionsController;

// The dialog's fields. Every editor lives as long as the form, so text typed
// into the custom domain stays while that field is hidden.
class ConnectionEditorForm : public QWidget {
  Q_OBJECT
 public:
  // Gives a new connection's id; by default the current time in
  // microseconds since the epoch, as decimal text.
  using IdSource = std::function<QString()>;

  explicit ConnectionEditorForm(std::optional<SalesforceConnection> existing, IdSource newId = {},
                                QWidget* parent = nullptr);

  QLineEdit* nameEdit() const { return _name; }
  QLineEdit* groupEdit() const { return _group; }
  QComboBox* hostChoice() const { return _host; }
  QLineEdit* customDomainEdit() const { return _customDomain; }
  QLineEdit* clientIdEdit() const { return _clientId; }
  QLineEdit* apiVersionEdit() const { return _apiVersion; }
  bool customDomainShown() const;

  SalesforceLoginHostType hostType() const;
  void setHostType(SalesforceLoginHostType type);

  // What "Save" stores; none while the name is blank (the only refusal).
  std::optional<SalesforceConnection> result() const;

  static QString newConnectionId();

 private:
  void _showCustomDomain();

  std::optional<SalesforceConnection> _existing;
  IdSource _newId;
  QLineEdit* _name;
  QLineEdit* _group;
  QComboBox* _host;
  QWidget* _customDomainRow;
  QLineEdit* _customDomain;
  QLineEdit* _clientId;
  QLineEdit* _apiVersion;
};

// Shows the dialog over `context`'s window. Completes when it has closed and
// the result is stored: a new connection is added and made active; an edited
// one is updated under its id. Closing without "Save" changes nothing.
QCoro::Task<> createOrEditConnectionDialog(QWidget* context, ConnectionsController& connections,
                                           std::optional<SalesforceConnection> existing = std::nullopt);

}  // namespace tavrel
