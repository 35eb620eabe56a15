#pragma once
// The Star Schema tab: one connection chosen in the tab (first the active
// one) and one of its queryable objects, shown as the star diagram of the
// object's references, with fit, copy and image export. The diagram's
// Fields dialogs read their describes through the tab, once per object and
// connection choice. Nothing of it is persisted.
#include "schema/schema_requests.h"
#include "schema_view/fields_dialog.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QWidget>
#include <optional>

class QLabel;
class QStackedWidget;
class QToolButton;

namespace tavrel {

class AuthController;
class BreakpointLine;
class ConnectionHealthController;
class ConnectionPicker;
class ConnectionsController;
class QueuedRebuild;
class SObjectNameField;
class Services;
class StarDiagramView;

class SchemaScreen : public QWidget {
  Q_OBJECT
 public:
  // Below this width the toolbar band stands under the sObject field.
  static constexpr int kObjectLineBreakpoint = 520;
  static constexpr int kObjectFieldMaxWidth = 320;

  explicit SchemaScreen(Services& services, QWidget* parent = nullptr);
  ~SchemaScreen() override;

  // The describe of any object of the chosen connection, kept per trimmed
  // name until another connection is chosen. Fails with "sObject required.",
  // "Select a connection first.", "Connection not found." or the sign-in's
  // and the describe's own failures.
  QCoro::Task<SObjectDescribe> loadDescribeForObject(QString name);
  // Runs an Export menu entry: "png_transparent", "png_white" or "jpg_white".
  void exportAs(const QString& value);

  // ---- for tests ----
  const std::optional<QString>& connectionId() const { return _connectionId; }
  const std::optional<QString>& selectedSObject() const { return _selectedSObject; }
  const QStringList& sObjectNames() const { return _sObjectNames; }
  bool loadingSObjects() const { return _loadingSObjects; }
  bool loadingDescribe() const { return _loadingDescribe; }
  const std::optional<SObjectDescribe>& describe() const { return _describe; }
  const std::optional<QString>& error() const { return _error; }
  StarDiagramView* diagram() const { return _diagram; }
  SObjectNameField* sObjectField() const { return _objectField; }
  ConnectionPicker* picker() const { return _picker; }
  BreakpointLine* objectLine() const { return _objectLine; }
  QStringList dialogDescribeNames() const { return _requests->keptDescribeNames(); }
  void rebuildNow();

 private:
  void _didChangeDependencies();
  QCoro::Task<> _loadSObjects();
  QCoro::Task<> _loadDescribe();
  void _chooseConnection(const QString& id);
  void _typed(const QString& text);
  void _tapped();
  void _chooseObject(const QString& name);
  void _openFieldsDialog(const QString& sobject);
  void _rebuild();
  QWidget* _buildToolbarBand();

  ConnectionsController& _connections;
  AuthController& _auth;
  ConnectionHealthController& _health;
  SchemaRequests* _requests = nullptr;

  // The tab's state.
  std::optional<QString> _connectionId;
  bool _sObjectsLoadScheduled = false;
  std::optional<QString> _selectedSObject;
  QStringList _sObjectNames;
  bool _loadingSObjects = false;
  QString _sObjectText;
  std::optional<SObjectDescribe> _describe;
  bool _loadingDescribe = false;
  std::optional<QString> _error;
  // Each load is numbered: only the latest one applies its answer and
  // clears its loading flag.
  quint64 _listGeneration = 0;
  quint64 _describeGeneration = 0;

  // Widgets.
  ConnectionPicker* _picker = nullptr;
  std::optional<QString> _pickerShows;
  SObjectNameField* _objectField = nullptr;
  BreakpointLine* _objectLine = nullptr;
  QToolButton* _autoFit = nullptr;
  QToolButton* _copy = nullptr;
  QToolButton* _export = nullptr;
  QWidget* _describeSpinner = nullptr;
  QLabel* _hint = nullptr;
  QLabel* _errorLabel = nullptr;
  QStackedWidget* _card = nullptr;
  QLabel* _placeholder = nullptr;
  StarDiagramView* _diagram = nullptr;
  quint64 _describeVersion = 0;  // counts the describes put into _describe
  quint64 _shownDescribeVersion = 0;
  QueuedRebuild* _rebuilder = nullptr;
};

}  // namespace tavrel
