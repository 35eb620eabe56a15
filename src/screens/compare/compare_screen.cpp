/*
 * Implements the Object Compare tab on top of CompareTab. It fills the item picker with connection
 * A's object names, records the object the user picks, and compares that object between
 * connections A and B through ObjectCompareRequests. _load and _compare are coroutines guarded by
 * a QPointer and by the base class's load and compare numbers, so an answer that arrives after the
 * tab is gone, or after a newer request, is dropped. A held result becomes a Summary card, with
 * the object name and counts, and a Details card whose results grid is sized by autoRowHeight and
 * detailsBoxHeight.
 */
#include "screens/compare/compare_screen.h"

#include "core/errors.h"
#include "grid_view/results_grid.h"
#include "services/services.h"
#include "state/connections_controller.h"
#include "widgets/theme.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace tavrel {

using namespace object_compare;
CompareScreen::CompareScreen(Services& services, QWidget* parent)
    : CompareTab(services,
                 compare::CompareTabTexts{QStringLiteral("sObject Compare"), QStringLiteral("Load objects"),
                                          QStringLiteral("Salesforce Object"),
                                          QStringLiteral("Select connections and an object to compare.")},
                 parent),
      _requests(_services) {
  setObjectName(QStringLiteral("compareScreen"));
  // activated fires only for user choices, so the index that _rebuildItems sets from code never
  // counts as a pick.
  connect(_view->itemPicker, &QComboBox::activated, this,
          [this](int index) { _pickObject(_view->itemPicker->itemText(index)); });
  // The base constructor cannot reach the overridden _rebuildItems, so the first full rebuild runs
  // here, once the derived members exist.
  _rebuild();
}

CompareScreen::~CompareScreen() = default;

// ---- building ---------------------------------------------------------------

void CompareScreen::_rebuildItems() {
  QComboBox* objects = _view->itemPicker;
  // The picker is cleared and refilled only when the names differ from those last shown. The
  // blocker keeps clear and addItems from emitting index signals.
  if (_shownNames != _sObjectNames) {
    const QSignalBlocker block(objects);
    objects->clear();
    objects->addItems(_sObjectNames);
    _shownNames = _sObjectNames;
  }
  {
    const QSignalBlocker block(objects);
    // indexOf gives -1 when nothing is selected or the name is not in the list, so the picker then
    // shows no entry instead of a stale one.
    objects->setCurrentIndex(_selectedSObject ? _sObjectNames.indexOf(*_selectedSObject) : -1);
  }
  // The picker stays disabled until a load has brought names.
  objects->setEnabled(!_sObjectNames.isEmpty());
}

void CompareScreen::_clearItems() {
  _sObjectNames.clear();
  _selectedSObject.reset();
}

QWidget* CompareScreen::_buildResults() {
  // _rebuild calls this only when a result is held, so the dereference has a target.
  const CompareResult& result = *_result;
  const QStringList visible = compare::visibleCompareColumns(result.columns);

  const int rowHeight = autoRowHeight(result.rows, visible);
  ResultsGridParams params;
  params.columns = visible;
  params.rows = result.rows;
  // The result's creation time serves as the grid's results version.
  params.totalSize = static_cast<qint64>(result.rows.size());
  params.resultsVersion = result.createdAtMicros;
  params.autoFitOnNewResults = true;
  params.booleanIcons = true;
  params.rowHeight = rowHeight;
  params.inlineIdLinks = true;
  auto* grid = new ResizableResultsGrid(std::move(params));
  grid->setObjectName(QStringLiteral("compareGrid"));
  grid->setTrailing(new QWidget);
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("compareGridBox"));
  // The box height follows the row count and the row height chosen above.
  box->setFixedHeight(detailsBoxHeight(static_cast<int>(result.rows.size()), rowHeight));
  auto* boxLayout = new QVBoxLayout(box);
  boxLayout->setContentsMargins(8, 0, 8, 8);
  boxLayout->addWidget(grid);

  // The lambda holds result by reference; _resultView calls it before returning, so the reference
  // is still valid.
  const auto summary = [&result](QVBoxLayout* column) {
    column->addWidget(plainLabel(QStringLiteral("Object: ") + result.objectName, QStringLiteral("compareSummaryObject")));
    _addCountLines(column, result.aName, result.onlyInA.size(), result.bName, result.onlyInB.size(),
                   result.changed.size());
  };
  return _resultView(summary, {box});
}

int CompareScreen::autoRowHeight(const Rows& rows, const QStringList& columns) {
  qsizetype lines = 1;
  std::vector<std::string> keys;
  // Column names are converted to std::string once, not once per row.
  for (const QString& c : columns) keys.push_back(ss(c));
  for (const Row& row : rows) {
    for (const std::string& key : keys) {
      const Cell value = row->find(key);
      // Cells that are not text never raise the line count.
      if (!value.isText()) continue;
      const std::string_view text = value.textValue();
      lines = std::max<qsizetype>(lines, std::count(text.begin(), text.end(), '\n') + 1);
    }
  }
  // With no multi-line cell, lines stays 1 and the result is 52. A tallest cell with 3 lines gives
  // 20*3+32 = 92, and 26 lines (552) are capped at 520.
  return static_cast<int>(std::clamp<qint64>(20 * static_cast<qint64>(lines) + 32, 36, 520));
}

int CompareScreen::detailsBoxHeight(int rowCount, int rowHeight) {
  // 30 rows of 52 px count as 12: 12*52+100 = 724, capped at 520. 1 row of 36 px gives 136, raised
  // to 140.
  return std::clamp(std::min(rowCount, 12) * rowHeight + 100, 140, 520);
}

// ---- control changes ----------------------------------------------------------

void CompareScreen::_pickObject(const QString& name) {
  _selectedSObject = name;
  _itemPicked();
}

// ---- requests -----------------------------------------------------------------

QCoro::Task<> CompareScreen::_load() {
  // The coroutine resumes after co_await, possibly after the widget was destroyed, so self is
  // checked before any member is touched.
  QPointer<CompareScreen> self(this);
  const std::optional<QString> name = compare::connectionName(_services.connections.connections(), _connectionAId);
  const std::optional<quint64> load = _beginLoad();
  if (!load) co_return;
  // The id is copied before waiting because _connectionAId can change meanwhile, and _loadCounts
  // compares against this copy.
  const QString connectionId = *_connectionAId;

  std::optional<QStringList> names;
  QString failure;
  try {
    names = co_await _requests.objectNames(connectionId);
  } catch (...) {
    // Any exception is turned into its text, which becomes the error only if the load still
    // counts.
    failure = currentErrorText();
  }
  if (!self) co_return;
  // A list for a connection A that is no longer chosen is dropped.
  if (_loadCounts(*load, connectionId)) {
    if (names) {
      _sObjectNames = *names;
    } else {
      _error = compare::withConnectionPrefix(name, failure);
    }
  }
  // Every load ends here, including dropped ones; only the latest clears the loading state.
  _endLoad(*load);
}

QCoro::Task<> CompareScreen::_compare() {
  QPointer<CompareScreen> self(this);
  const char* refusal = _beginCompare();
  // _beginCompare has already cleared the result and superseded any running compare, even when the
  // compare is refused here.
  if (!refusal && (!_selectedSObject || _selectedSObject->trimmed().isEmpty())) refusal = "Select a Salesforce object.";
  if (refusal) {
    _refuse(refusal);
    co_return;
  }

  // The ids and object name are copied before the await, so later picker changes do not alter the
  // running request.
  const QString aId = *_connectionAId;
  const QString bId = *_connectionBId;
  const QString objectName = *_selectedSObject;
  const quint64 run = _startComparing();
  // Nothing more is asked for once a newer compare began or the tab went.
  const std::function<bool()> wanted = [self, run] { return self && self->_compareCounts(run); };

  std::shared_ptr<const CompareResult> result;
  QString failure;
  try {
    result = co_await _requests.compare(aId, bId, objectName, wanted);
  } catch (...) {
    failure = currentErrorText();
  }
  // A newer compare, or the tab going away, drops this one's outcome.
  if (!self || !_compareCounts(run)) co_return;
  // The result carries its own side names, so it is shown even when a
  // picker changed meanwhile.
  if (result) {
    _result = result;
  } else {
    _error = failure;
  }
  // Only a compare that still counts reaches this line; a superseded one leaves the comparing
  // state to the newer compare.
  _setComparing(false);
}

}  // namespace tavrel
