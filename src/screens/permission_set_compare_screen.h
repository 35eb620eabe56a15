#pragma once
// The Perm Set Compare tab: picks two connections and one permission set of
// connection A, finds the set of the same API name in connection B, reads
// both sides' grants with SOQL and shows what differs. Its state lives
// here and is not persisted.
#include "compare/compare_common.h"
#include "compare/permission_set_diff.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

namespace tavrel {

class QueuedRebuild;
class Services;

class PermissionSetCompareScreen : public QWidget {
  Q_OBJECT
 public:
  explicit PermissionSetCompareScreen(Services& services, QWidget* parent = nullptr);
  ~PermissionSetCompareScreen() override;

  // ---- for tests ----
  const permset_compare::PermissionSetCompareResult* result() const { return _result.get(); }
  const std::optional<QString>& error() const { return _error; }
  const QList<permset_compare::PermissionSetItem>& permissionSets() const { return _permissionSets; }
  bool loadingPermissionSets() const { return _loadingPermissionSets; }
  bool comparing() const { return _comparing; }
  compare::ComparePickers* pickers() const { return _view->pickers; }
  void rebuildNow();

  // All records of a query, following next pages on the instance.
  static QCoro::Task<std::vector<Json>> _queryAll(compare::CompareServices services, QString connectionId,
                                                  QString soql, bool tooling = false);

 private:
  using Warnings = QStringList;
  static QCoro::Task<std::vector<Json>> _tryQueryAll(compare::CompareServices services, QString connectionId,
                                                     QString connectionName, QString soql, QString label,
                                                     Warnings* warnings);
  static QCoro::Task<QStringList> _fetchSetupEntityAccessNames(compare::CompareServices services,
                                                               QString connectionId, QString connectionName,
                                                               QString label, QString permissionSetId,
                                                               QString entityType, QString nameField,
                                                               Warnings* warnings);
  static QCoro::Task<QStringList> _fetchCustomPermissionAssignments(compare::CompareServices services,
                                                                    QString connectionId, QString connectionName,
                                                                    QString permissionSetId, Warnings* warnings);
  static QCoro::Task<Json> _readPermissionSet(compare::CompareServices services, QString connectionId, QString id,
                                              const char* missingText);
  QCoro::Task<> _loadPermissionSets();
  QCoro::Task<> _compare();
  QWidget* _buildResults(const permset_compare::PermissionSetCompareResult& result);

  void _rebuild();
  void _pickConnectionA(const QString& id);
  void _pickConnectionB(const QString& id);
  void _pickPermissionSet(const QString& id);

  compare::CompareServices _services;

  // The tab's state.
  std::optional<QString> _connectionAId;
  std::optional<QString> _connectionBId;
  QList<permset_compare::PermissionSetItem> _permissionSets;
  bool _loadingPermissionSets = false;
  std::optional<QString> _selectedPermissionSetId;
  bool _comparing = false;
  std::shared_ptr<const permset_compare::PermissionSetCompareResult> _result;
  std::optional<QString> _error;
  // Each load is numbered: only the latest one clears the loading flag.
  quint64 _loadGeneration = 0;

  std::unique_ptr<compare::CompareTabView> _view;
  QStringList _shownItems;
  std::shared_ptr<const permset_compare::PermissionSetCompareResult> _shownResult;
  QueuedRebuild* _rebuilder = nullptr;
};

}  // namespace tavrel
