#pragma once
// The Object Compare tab: picks two connections and one object of
// connection A, reads the object's describe from both and shows the fields
// found on one side only or defined differently. Its state lives here and
// is not persisted.
#include "compare/compare_common.h"
#include "compare/object_diff.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>


namespace tavrel {

class QueuedRebuild;
class ResizableResultsGrid;
class Services;

class CompareScreen : public QWidget {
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
  const std::optional<QString>& error() const { return _error; }
  const QStringList& sObjectNames() const { return _sObjectNames; }
  bool loadingObjects() const { return _loadingObjects; }
  bool comparing() const { return _comparing; }
  compare::ComparePickers* pickers() const { return _view->pickers; }
  void rebuildNow();

 private:
  static QCoro::Task<QStringList> _fetchSObjects(compare::CompareServices services, QString connectionId);
  static QCoro::Task<object_compare::SObjectDescribe> _fetchDescribe(compare::CompareServices services,
                                                                      QString connectionId, QString objectName);
  QCoro::Task<> _loadSObjects();
  QCoro::Task<> _compare();
  QWidget* _buildResults(const object_compare::CompareResult& result);

  void _rebuild();
  void _pickConnectionA(const QString& id);
  void _pickConnectionB(const QString& id);
  void _pickObject(const QString& name);

  compare::CompareServices _services;

  // The tab's state.
  std::optional<QString> _connectionAId;
  std::optional<QString> _connectionBId;
  bool _loadingObjects = false;
  QStringList _sObjectNames;
  std::optional<QString> _selectedSObject;
  bool _comparing = false;
  std::shared_ptr<const object_compare::CompareResult> _result;
  std::optional<QString> _error;
  // Each load is numbered: only the latest one clears the loading flag.
  quint64 _loadGeneration = 0;

  // Widgets.
  std::unique_ptr<compare::CompareTabView> _view;
  QStringList _shownNames;
  std::shared_ptr<const object_compare::CompareResult> _shownResult;  // held, so its address is never reused
  QueuedRebuild* _rebuilder = nullptr;
};

}  // namespace tavrel
