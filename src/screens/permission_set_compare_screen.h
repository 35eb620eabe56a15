#pragma once
// The Perm Set Compare tab: picks two connections and one permission set of
// connection A, finds the set of the same API name in connection B, reads
// both sides' grants with SOQL and shows what differs. Its state lives
// here and is not persisted.
#include "compare/permission_set_diff.h"
#include "screens/compare_tab.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

namespace tavrel {

class Services;

class PermissionSetCompareScreen : public CompareTab {
  Q_OBJECT
 public:
  explicit PermissionSetCompareScreen(Services& services, QWidget* parent = nullptr);
  ~PermissionSetCompareScreen() override;

  // ---- for tests ----
  const permset_compare::PermissionSetCompareResult* result() const { return _result.get(); }
  const QList<permset_compare::PermissionSetItem>& permissionSets() const { return _permissionSets; }
  bool loadingPermissionSets() const { return _loading; }

  // All records of a query, following next pages on the instance.
  static QCoro::Task<std::vector<Json>> queryAll(compare::CompareServices services, QString connectionId,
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
  QCoro::Task<> _load() override;
  QCoro::Task<> _compare() override;
  void _rebuildItems() override;
  void _clearItems() override;
  std::shared_ptr<const void> _currentResult() const override { return _result; }
  void _clearResult() override { _result.reset(); }
  QWidget* _buildResults() override;

  void _pickPermissionSet(const QString& id);

  // The tab's state.
  QList<permset_compare::PermissionSetItem> _permissionSets;
  std::optional<QString> _selectedPermissionSetId;
  std::shared_ptr<const permset_compare::PermissionSetCompareResult> _result;

  QStringList _shownItems;
};

}  // namespace tavrel
