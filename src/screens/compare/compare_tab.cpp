/*
 * Holds the logic both compare tabs share: the two connection choices, the numbering of loads and
 * compares, the error line, and rebuilding the view from this state. State changes end in
 * _rebuild, which pushes the state into CompareTabView, lets the subclass refresh its item picker,
 * and rebuilds the result cards only when the held result object changed. A QueuedRebuild
 * listening to the connections and auth controllers triggers rebuilds when those change. The
 * generation numbers let subclasses recognise and drop late answers of superseded runs.
 */
#include "screens/compare/compare_tab.h"

#include "auth/token_store.h"
#include "core/detached.h"
#include "net/http_client.h"
#include "services/services.h"
#include "state/auth_controller.h"
#include "state/connection_health_controller.h"
#include "state/connections_controller.h"
#include "widgets/expandable_section.h"
#include "widgets/queued_rebuild.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tavrel {

compare::CompareServices compare::compareServices(Services& services) {
  return CompareServices{services.get<ConnectionsController>(), services.get<AuthController>(),
                         services.get<TokenStore>(), services.get<HttpClient>(),
                         services.get<ConnectionHealthController>()};
}

CompareTab::CompareTab(Services& services, const compare::CompareTabTexts& texts, QWidget* parent)
    : QWidget(parent), _services(compare::compareServices(services)) {
  // The button callbacks call the virtual _load and _compare at click time, after construction, so
  // they reach the subclass overrides. Failures are logged with the given prefix.
  _view = std::make_unique<compare::CompareTabView>(
      this, _services, texts, [this] { startDetached(_load(), logFailure("Load failed:")); },
      [this] { startDetached(_compare(), logFailure("Compare failed:")); });
  connect(_view->pickers, &compare::ComparePickers::pickedA, this, &CompareTab::_pickConnectionA);
  connect(_view->pickers, &compare::ComparePickers::pickedB, this, &CompareTab::_pickConnectionB);
  _rebuilder = new QueuedRebuild(this, [this] { _rebuild(); });
  // Changes in connections or auth schedule a rebuild, for example to refresh the pickers' names.
  _rebuilder->listenTo(&_services.connections);
  _rebuilder->listenTo(&_services.auth);
}

CompareTab::~CompareTab() = default;

void CompareTab::rebuildNow() {
  _rebuilder->flush();
  _rebuild();
}

void CompareTab::_rebuild() {
  _view->showState(_connectionAId, _connectionBId, _loading, _comparing, _error);
  _rebuildItems();
  std::shared_ptr<const void> result = _currentResult();
  // A different result object rebuilds the cards. Rebuilds for flags or errors alone leave the
  // current view in place.
  if (result != _shownResult) {
    _shownResult = std::move(result);
    _view->showResults(_shownResult ? _buildResults() : nullptr);
  }
}

// ---- control changes ----------------------------------------------------------

void CompareTab::_pickConnectionA(const QString& id) {
  _connectionAId = id;
  // A new connection A makes the item list and any result stale. A load still running is later
  // dropped by _loadCounts, which checks the connection id.
  _clearItems();
  _clearResult();
  _error.reset();
  _rebuild();
}

void CompareTab::_pickConnectionB(const QString& id) {
  _connectionBId = id;
  // The item list comes from connection A only, so a new B keeps the list and drops only the
  // result and error.
  _itemPicked();
}

void CompareTab::_itemPicked() {
  _clearResult();
  _error.reset();
  _rebuild();
}

// ---- the load and the compare -------------------------------------------------

std::optional<quint64> CompareTab::_beginLoad() {
  _error.reset();
  _clearResult();
  if (!_connectionAId || _connectionAId->isEmpty()) {
    _error = QString::fromLatin1(compare::kSelectConnectionFirst);
    _rebuild();
    return std::nullopt;
  }
  // Numbered before the flag is set, so the caller can later tell whether its load is still the
  // latest.
  const quint64 load = ++_loadGeneration;
  _loading = true;
  _clearItems();
  _rebuild();
  return load;
}

bool CompareTab::_loadCounts(quint64 load, const QString& connectionId) const {
  return _connectionAId == connectionId && load == _loadGeneration;
}

void CompareTab::_endLoad(quint64 load) {
  // If loads 1 and 2 both started, load 1 ending leaves loading on; only load 2 ending turns it
  // off.
  if (load == _loadGeneration) _loading = false;
  _rebuild();
}

const char* CompareTab::_beginCompare() {
  // The number is raised even when the compare is refused, so a compare still running no longer
  // counts. _comparing is cleared for the same reason.
  ++_compareGeneration;
  _comparing = false;
  _error.reset();
  _clearResult();
  if (!_connectionAId || _connectionAId->isEmpty()) return compare::kSelectConnectionA;
  if (!_connectionBId || _connectionBId->isEmpty()) return compare::kSelectConnectionB;
  // Comparing a connection with itself is refused.
  if (*_connectionAId == *_connectionBId) return compare::kSelectTwoConnections;
  return nullptr;
}

void CompareTab::_refuse(const char* reason) {
  _error = QString::fromUtf8(reason);
  _rebuild();
}

void CompareTab::_setComparing(bool comparing) {
  _comparing = comparing;
  _rebuild();
}

quint64 CompareTab::_startComparing() {
  _setComparing(true);
  // Returns the number already raised in _beginCompare.
  return _compareGeneration;
}

// ---- the result view ----------------------------------------------------------

QWidget* CompareTab::_resultView(const std::function<void(QVBoxLayout*)>& summary, const QList<QWidget*>& details) {
  auto* summaryBody = new QWidget;
  auto* summaryColumn = new QVBoxLayout(summaryBody);
  summaryColumn->setContentsMargins(16, 4, 16, 12);
  summaryColumn->setSpacing(4);
  summary(summaryColumn);
  auto* summaryCard =
      new ExpandableSection(QStringLiteral("Summary"), {summaryBody}, QStringLiteral("summarize"), true, {});
  summaryCard->setObjectName(QStringLiteral("compareSummary"));
  auto* detailsCard = new ExpandableSection(QStringLiteral("Details"), details, QStringLiteral("table_rows"), false, {});
  detailsCard->setObjectName(QStringLiteral("compareDetails"));
  return compare::resultCards({summaryCard, detailsCard});
}

void CompareTab::_addCountLines(QVBoxLayout* column, const QString& aName, qsizetype onlyInA, const QString& bName,
                                qsizetype onlyInB, qsizetype changed) {
  column->addWidget(plainLabel(compare::onlyInSummary(aName, onlyInA), QStringLiteral("compareSummaryOnlyInA")));
  column->addWidget(plainLabel(compare::onlyInSummary(bName, onlyInB), QStringLiteral("compareSummaryOnlyInB")));
  column->addWidget(plainLabel(QStringLiteral("Changed: %1").arg(changed), QStringLiteral("compareSummaryChanged")));
}

}  // namespace tavrel
