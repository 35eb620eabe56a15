#pragma once
// The Object Compare tab: picks two connections and one object of
// connection A, reads the object's describe from both and shows the fields
// found on one side only or defined differently. Its state lives here and
// is not persisted.
#include "compare/object_compare_requests.h"
#include "screens/compare/compare_tab.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace tavrel {

class Services;

class CompareScreen : public CompareTab {
  Q_OBJECT
 public:
  explicit CompareScreen(Services& services, QWidget* parent = nullptr);
  ~CompareScreen() override;

  // The grid's row height: 20 px per line of the tallest text cell of the
  // visible columns, plus 32, within 36..520.
  static int autoRowHeight(const Rows& rows, const QStringList& columns);
  // The Details box: min(rows, 12) rows plus 100, within 140..520.
  static int detailsBoxHeight(int rowCount, int rowHeight);

  // ---- for tests ----
  const object_compare::CompareResult* result() const { return _result.get(); }
  const QStringList& sObjectNames() const { return _sObjectNames; }
  bool loadingObjects() const { return _loading; }
  // Runs on the worker thread as each compare starts comparing the two
  // parsed describes.
  void setCompareHook(std::function<void()> hook) { _requests.setCompareHook(std::move(hook)); }

 private:
  QCoro::Task<> _load() override;
  QCoro::Task<> _compare() override;
  void _rebuildItems() override;
  void _clearItems() override;
  std::shared_ptr<const void> _currentResult() const override { return _result; }
  void _clearResult() override { _result.reset(); }
  QWidget* _buildResults() override;

  void _pickObject(const QString& name);

  object_compare::ObjectCompareRequests _requests;

  // The tab's state.
  QStringList _sObjectNames;
  std::optional<QString> _selectedSObject;
  std::shared_ptr<const object_compare::CompareResult> _result;

  QStringList _shownNames;
};

}  // namespace tavrel
