#pragma once
// What the two compare tabs (Object Compare, Perm Set Compare) are made of
// around their own item list, requests and result: the frame of the tab,
// the two chosen connections, the states of the list's load and of a
// compare run, the error line, and a result view of a "Summary" and a
// "Details" card.
#include "compare/compare_common.h"
#include "core/detached.h"
#include "screens/compare/compare_tab_view.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace tavrel {

class QueuedRebuild;
class Services;

namespace compare {
// The shared services a compare tab works with.
CompareServices compareServices(Services& services);
}  // namespace compare

class CompareTab : public QWidget {
  Q_OBJECT
 public:
  ~CompareTab() override;

  // ---- for tests ----
  const std::optional<QString>& error() const { return _error; }
  bool comparing() const { return _comparing; }
  compare::ComparePickers* pickers() const { return _view->pickers; }
  void rebuildNow();
  // Runs Compare as its button does, also while a compare runs (the button
  // is disabled then).
  void compareNow() { startDetached(_compare(), logFailure("Compare failed:")); }

 protected:
  // Load and Compare run the tab's _load() and _compare(). The tab's
  // constructor ends with _rebuild().
  CompareTab(Services& services, const compare::CompareTabTexts& texts, QWidget* parent);

  // The tab's own part.
  virtual QCoro::Task<> _load() = 0;
  virtual QCoro::Task<> _compare() = 0;
  // The item picker brought up to date with the tab's list.
  virtual void _rebuildItems() = 0;
  // Forgets the list and the chosen item, as for another connection A.
  virtual void _clearItems() = 0;
  // The result held (null: none), forgetting it, and its view.
  virtual std::shared_ptr<const void> _currentResult() const = 0;
  virtual void _clearResult() = 0;
  virtual QWidget* _buildResults() = 0;

  void _rebuild();
  // After the user picked an item: the result and error go.
  void _itemPicked();

  // A load of connection A's list starts: without connection A the error
  // says so and nothing starts (nullopt); else the list is cleared and the
  // load gets its number.
  std::optional<quint64> _beginLoad();
  // Whether a finished load's answer still counts: it is the latest, for
  // the connection A still chosen.
  bool _loadCounts(quint64 load, const QString& connectionId) const;
  // Only the latest load clears the loading state.
  void _endLoad(quint64 load);

  // A compare starts: the result and error go, and so does any compare
  // still running, whose outcome no longer counts. Gives why the two
  // connections allow no compare, or null.
  const char* _beginCompare();
  // A compare that does not start: the reason becomes the error.
  void _refuse(const char* reason);
  void _setComparing(bool comparing);
  // The compare that passed its checks runs: it gets its number.
  quint64 _startComparing();
  // Whether a running compare's outcome still counts: no compare began
  // after it.
  bool _compareCounts(quint64 compare) const { return compare == _compareGeneration; }

  // The result view: the "Summary" card, whose column `summary` fills, and
  // the "Details" card holding `details`.
  static QWidget* _resultView(const std::function<void(QVBoxLayout*)>& summary, const QList<QWidget*>& details);
  // "Only in <A>: n", "Only in <B>: n" and "Changed: n".
  static void _addCountLines(QVBoxLayout* column, const QString& aName, qsizetype onlyInA, const QString& bName,
                             qsizetype onlyInB, qsizetype changed);

  compare::CompareServices _services;
  std::optional<QString> _connectionAId;
  std::optional<QString> _connectionBId;
  bool _loading = false;
  bool _comparing = false;
  std::optional<QString> _error;
  std::unique_ptr<compare::CompareTabView> _view;

 private:
  void _pickConnectionA(const QString& id);
  void _pickConnectionB(const QString& id);

  // Each load is numbered: only the latest one clears the loading flag.
  quint64 _loadGeneration = 0;
  // Each compare is numbered: a newer one supersedes it.
  quint64 _compareGeneration = 0;
  std::shared_ptr<const void> _shownResult;  // held, so its address is never reused
  QueuedRebuild* _rebuilder = nullptr;
};

}  // namespace tavrel
