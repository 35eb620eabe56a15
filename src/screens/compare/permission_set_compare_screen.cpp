/*
 * Implements the permission-set variant of the compare tab by overriding CompareTab's hooks. _load
 * fetches the permission sets of connection A through _requests, between _beginLoad and _endLoad.
 * _rebuildItems mirrors _permissionSets and the chosen id into the picker combo box. Choosing an
 * entry records its id and then calls _itemPicked. _compare checks the chosen id against the
 * loaded list, awaits the comparison, and stores either a shared result or an error text;
 * _buildResults renders that result as a summary plus one grid per category.
 */
#include "screens/compare/permission_set_compare_screen.h"

#include "core/errors.h"
#include "grid_view/results_grid.h"
#include "services/services.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tavrel {

using namespace permset_compare;
namespace {

// Builds a plainLabel and makes its font bold; used for the group, summary and warning headings.
QLabel* heading(const QString& text, const QString& objectName) {
  QLabel* label = plainLabel(text, objectName);
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  return label;
}

}  // namespace

// The four texts fill CompareTab's title, load button, picker caption and empty-state prompt;
// _requests is built from the base's _services.
PermissionSetCompareScreen::PermissionSetCompareScreen(Services& services, QWidget* parent)
    : CompareTab(services,
                 compare::CompareTabTexts{QStringLiteral("Compare Permission Sets"),
                                          QStringLiteral("Load permission sets"),
                                          QStringLiteral("Permission Set (from A)"),
                                          QStringLiteral("Select connections and a permission set to compare.")},
                 parent),
      _requests(_services) {
  setObjectName(QStringLiteral("permissionSetCompareScreen"));
  // activated is emitted only when the user chooses an entry, so the programmatic index changes in
  // _rebuildItems do not pick a set.
  connect(_view->itemPicker, &QComboBox::activated, this,
          [this](int index) { _pickPermissionSet(_view->itemPicker->itemData(index).toString()); });
  // Builds the initial view once the picker connection is in place.
  _rebuild();
}

PermissionSetCompareScreen::~PermissionSetCompareScreen() = default;

// ---- building ---------------------------------------------------------------

void PermissionSetCompareScreen::_rebuildItems() {
  QComboBox* sets = _view->itemPicker;
  QStringList items;
  // Ids and display texts are interleaved, so a change to either one makes the list differ from
  // _shownItems and forces a refill.
  for (const PermissionSetItem& item : _permissionSets) items << item.id << item.displayText();
  // Refills the combo only on a real change, which leaves an unchanged list and its current entry
  // alone across rebuilds.
  if (items != _shownItems) {
    // Blocks signals so that clearing and refilling the combo emits no index signals.
    const QSignalBlocker block(sets);
    sets->clear();
    for (const PermissionSetItem& item : _permissionSets) sets->addItem(item.displayText(), item.id);
    _shownItems = items;
  }
  {
    const QSignalBlocker block(sets);
    // Selects the entry whose data equals the chosen id; with no chosen id, or an id not in the
    // list, findData gives -1 and the combo shows no selection.
    sets->setCurrentIndex(_selectedPermissionSetId ? sets->findData(*_selectedPermissionSetId) : -1);
  }
  // The picker is disabled while there is nothing to pick.
  sets->setEnabled(!_permissionSets.isEmpty());
}

// _shownItems is left as it is, so the next _rebuildItems sees an empty list as a change and
// clears the combo.
void PermissionSetCompareScreen::_clearItems() {
  _permissionSets.clear();
  _selectedPermissionSetId.reset();
}

QWidget* PermissionSetCompareScreen::_buildResults() {
  // Dereferences _result, so this may only be called while a result is held.
  const PermissionSetCompareResult& result = *_result;
  const QStringList visible = compare::visibleCompareColumns(result.columns);

  QList<QWidget*> groups;
  // Each category gets its own block: a bold "Category (n)" heading above a fixed-height grid of
  // that category's rows.
  for (const RowGroup& group : groupRowsByCategory(result.rows)) {
    const int count = static_cast<int>(group.rows.size());
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("permsetGroup"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(8, 4, 8, 8);
    column->setSpacing(4);
    column->addWidget(heading(QStringLiteral("%1 (%2)").arg(group.category, QString::number(count)),
                              QStringLiteral("permsetGroupHeading")));
    ResultsGridParams params;
    params.columns = visible;
    params.rows = group.rows;
    // The grid is given the group's full row count; for example, 7 rows in "Object Permissions"
    // make the heading "Object Permissions (7)" and totalSize 7.
    params.totalSize = count;
    // Uses the result's creation time as its version, so each new comparison counts as new results
    // and autoFitOnNewResults refits the columns.
    params.resultsVersion = result.createdAtMicros;
    params.autoFitOnNewResults = true;
    params.booleanIcons = true;
    params.rowHeight = 36;
    params.inlineIdLinks = true;
    auto* grid = new ResizableResultsGrid(std::move(params));
    grid->setObjectName(QStringLiteral("permsetGrid"));
    grid->setTrailing(new QWidget);
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("permsetGridBox"));
    // The box height comes from groupBoxHeight(count), so each group's grid takes a height set by
    // its own row count.
    box->setFixedHeight(groupBoxHeight(count));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->addWidget(grid);
    column->addWidget(box);
    groups << block;
  }

  // Captures the result by reference; the reference stays valid while _result holds the shared
  // object.
  const auto summary = [&result](QVBoxLayout* column) {
    column->addWidget(
        heading(QStringLiteral("Permission Set: ") + result.permissionSetName, QStringLiteral("permsetSummaryName")));
    // Passes the only-in-A, only-in-B and changed counts together with both connection names.
    _addCountLines(column, result.aName, result.onlyInA.size(), result.bName, result.onlyInB.size(),
                   result.changed.size());
    // The warnings section is added only when the result carries warnings, one plain label per
    // warning.
    if (!result.warnings.isEmpty()) {
      column->addSpacing(6);
      column->addWidget(heading(QStringLiteral("Warnings"), QStringLiteral("permsetWarningsHeading")));
      for (const QString& warning : result.warnings)
        column->addWidget(plainLabel(warning, QStringLiteral("permsetWarning")));
    }
  };
  return _resultView(summary, groups);
}

// ---- control changes ----------------------------------------------------------

void PermissionSetCompareScreen::_pickPermissionSet(const QString& id) {
  // Stores the id first, because _itemPicked runs after it and the shared logic may read the
  // selection.
  _selectedPermissionSetId = id;
  _itemPicked();
}

// ---- requests -----------------------------------------------------------------

QCoro::Task<> PermissionSetCompareScreen::_load() {
  // The coroutine resumes after the await, and the screen may be destroyed by then; self becomes
  // null in that case.
  QPointer<PermissionSetCompareScreen> self(this);
  // No number means _beginLoad refused, and nothing is loaded.
  const std::optional<quint64> load = _beginLoad();
  if (!load) co_return;
  // Copies the id before awaiting, so the request and the staleness check both use the connection
  // that was chosen when the load began.
  const QString connectionId = *_connectionAId;

  std::optional<QList<PermissionSetItem>> items;
  QString failure;
  // A failed request is turned into error text instead of propagating out of the detached
  // coroutine.
  try {
    items = co_await _requests.permissionSets(connectionId);
  } catch (...) {
    failure = currentErrorText();
  }
  // Touches no members once the screen is gone.
  if (!self) co_return;
  // A list for a connection A that is no longer chosen is dropped.
  if (_loadCounts(*load, connectionId)) {
    if (items) {
      _permissionSets = *items;
    } else {
      _error = failure;
    }
  }
  // Called for every load the screen outlives, whether its list was kept or dropped, so each
  // _beginLoad is matched.
  _endLoad(*load);
}

QCoro::Task<> PermissionSetCompareScreen::_compare() {
  QPointer<PermissionSetCompareScreen> self(this);
  // A non-null return is the base's reason to refuse, and the checks below are skipped.
  const char* refusal = _beginCompare();
  std::optional<PermissionSetItem> chosen;
  if (!refusal) {
    // The selection checks run in order: nothing chosen, an id that is not a valid Salesforce id,
    // then an id absent from the loaded list.
    if (!_selectedPermissionSetId || _selectedPermissionSetId->isEmpty()) {
      refusal = "Select a permission set.";
    } else if (!isValidSalesforceId(_selectedPermissionSetId)) {
      refusal = "Invalid permission set Id selected.";
    } else {
      // The chosen item is taken from the current list, so a set that vanished after a reload is
      // refused rather than compared.
      for (const PermissionSetItem& item : _permissionSets)
        if (item.id == *_selectedPermissionSetId) {
          chosen = item;
          break;
        }
      if (!chosen) refusal = "Permission set not found.";
    }
  }
  if (refusal) {
    _refuse(refusal);
    co_return;
  }
  const QString aId = *_connectionAId;
  const QString bId = *_connectionBId;
  // The comparing flag is raised before the await and lowered at the end once the screen still
  // exists.
  _setComparing(true);

  std::shared_ptr<const PermissionSetCompareResult> result;
  QString failure;
  try {
    PermissionSetCompareResult outcome = co_await _requests.compare(aId, bId, *chosen);
    // Stored as a shared pointer to const so _currentResult can hand out the same object without
    // copying it.
    result = std::make_shared<const PermissionSetCompareResult>(std::move(outcome));
  } catch (...) {
    failure = currentErrorText();
  }
  if (!self) co_return;
  // Either the new result or the failure text is stored, never both.
  if (result) {
    _result = result;
  } else {
    _error = failure;
  }
  _setComparing(false);
}

}  // namespace tavrel
