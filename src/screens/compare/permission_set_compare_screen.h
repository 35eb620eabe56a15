#pragma once
// The Perm Set Compare tab: picks two connections and one permission set of
// connection A, finds the set of the same API name in connection B, reads
// both sides' grants with SOQL and shows what differs. Its state lives
// here and is not persisted.
#include "compare/permission_set_requests.h"
#include "screens/compare/compare_tab.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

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

 private:
  QCoro::Task<> _load() override;
  QCoro::Task<> _compare() override;
  void _rebuildItems() override;
  void _clearItems() override;
  std::shared_ptr<const void> _currentResult() const override { return _result; }
  void _clearResult() override { _result.reset(); }
  QWidget* _buildResults() override;

  void _pickPermissionSet(const QString& id);

  permset_compare::PermissionSetRequests _requests;

  // The tab's state.
  QList<permset_compare::PermissionSetItem> _permissionSets;
  std::optional<QString> _selectedPermissionSetId;
  std::shared_ptr<const permset_compare::PermissionSetCompareResult> _result;

  QStringList _shownItems;
};

}  // namespace tavrel
