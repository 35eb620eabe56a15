/*
 * Compares one permission set between two connections, built on CompareTab, whose _view, load,
 * compare and result-view helpers it uses. _load fills the picker's list from connection A;
 * picking an entry stores its Id and hands on to the base, and _rebuildItems mirrors the list and
 * selection into the combo box. _compare reads the chosen set from A by Id and its namesake from B
 * by API name, then each kind of grant from both sides through queryAll, which follows a query's
 * pages to the end. Grant kinds an org cannot query become warnings rather than failures, and the
 * two sides' signatures are diffed into a result that _buildResults shows as one grid per category
 * below a summary. Both coroutines hold a QPointer to the screen and touch no member after an
 * await if the screen was destroyed meanwhile.
 */
#include "screens/permission_set_compare_screen.h"

#include "app/services.h"
#include "core/errors.h"
#include "core/form_encoding.h"
#include "grid_view/results_grid.h"
#include "state/auth_controller.h"
#include "state/connections_controller.h"

#include <QComboBox>
#include <QLabel>
#include <QSet>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

namespace tavrel {

using namespace permset_compare;
using compare::CompareServices;

namespace {

// Pages one read follows by itself; a permission set's rows fill a few.
constexpr qsizetype kMaxQueryPages = 500;

// A plainLabel with its font made bold, used for the group headings, the summary's name line and
// the warnings title.
QLabel* heading(const QString& text, const QString& objectName) {
  QLabel* label = plainLabel(text, objectName);
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  return label;
}

}  // namespace

// The four texts go to CompareTab; a user's choice in the item picker passes that entry's data,
// the permission set Id, to _pickPermissionSet.
PermissionSetCompareScreen::PermissionSetCompareScreen(Services& services, QWidget* parent)
    : CompareTab(services,
                 compare::CompareTabTexts{QStringLiteral("Compare Permission Sets"),
                                          QStringLiteral("Load permission sets"),
                                          QStringLiteral("Permission Set (from A)"),
                                          QStringLiteral("Select connections and a permission set to compare.")},
                 parent) {
  setObjectName(QStringLiteral("permissionSetCompareScreen"));
  connect(_view->itemPicker, &QComboBox::activated, this,
          [this](int index) { _pickPermissionSet(_view->itemPicker->itemData(index).toString()); });
  // Shows the initial state at once.
  _rebuild();
}

PermissionSetCompareScreen::~PermissionSetCompareScreen() = default;

// ---- building ---------------------------------------------------------------

void PermissionSetCompareScreen::_rebuildItems() {
  QComboBox* sets = _view->itemPicker;
  // Ids and display texts interleaved, as [id1, text1, id2, text2], so a change in either refills
  // the combo, while an unchanged list leaves its entries untouched.
  QStringList items;
  for (const PermissionSetItem& item : _permissionSets) items << item.id << item.displayText();
  if (items != _shownItems) {
    // Blocked so that clearing and refilling emit no index-change signals.
    const QSignalBlocker block(sets);
    sets->clear();
    for (const PermissionSetItem& item : _permissionSets) sets->addItem(item.displayText(), item.id);
    _shownItems = items;
  }
  {
    const QSignalBlocker block(sets);
    // No selection gives -1, and so does a selected Id missing from the list, since findData
    // returns -1; either way the combo shows nothing.
    sets->setCurrentIndex(_selectedPermissionSetId ? sets->findData(*_selectedPermissionSetId) : -1);
  }
  // An empty list leaves nothing to pick, so the picker is disabled.
  sets->setEnabled(!_permissionSets.isEmpty());
}

void PermissionSetCompareScreen::_clearItems() {
  // The list and the selection are dropped together, so no selection outlives the list it was made
  // from.
  _permissionSets.clear();
  _selectedPermissionSetId.reset();
}

QWidget* PermissionSetCompareScreen::_buildResults() {
  // _result must be set here; it is dereferenced without a check.
  const PermissionSetCompareResult& result = *_result;
  const QStringList visible = compare::visibleCompareColumns(result.columns);

  QList<QWidget*> groups;
  for (const RowGroup& group : groupRowsByCategory(result.rows)) {
    // One count serves the heading, the grid's totalSize and the box height, so a group of 12 rows
    // reads "Category (12)" and is sized for 12 rows.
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
    params.totalSize = count;
    // The result's creation time is the version, so each new compare gives the grids a new version
    // and autoFitOnNewResults applies.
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
    // Each group's box has a fixed height from its row count, so every group is laid out at its
    // own size one below the other.
    box->setFixedHeight(groupBoxHeight(count));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->addWidget(grid);
    column->addWidget(box);
    groups << block;
  }

  // The summary: the set's name, the counts of rows only in A, only in B and changed, and then any
  // warnings the compare collected.
  const auto summary = [&result](QVBoxLayout* column) {
    column->addWidget(
        heading(QStringLiteral("Permission Set: ") + result.permissionSetName, QStringLiteral("permsetSummaryName")));
    _addCountLines(column, result.aName, result.onlyInA.size(), result.bName, result.onlyInB.size(),
                   result.changed.size());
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
  // The Id is taken as handed over; it is checked against the list only when a compare starts.
  _selectedPermissionSetId = id;
  _itemPicked();
}

// ---- requests -----------------------------------------------------------------

QCoro::Task<std::vector<Json>> PermissionSetCompareScreen::queryAll(CompareServices services, QString connectionId,
                                                                    QString soql, bool tooling) {
  // Opens the connection, then reads the first page from the tooling or the standard query
  // resource with the SOQL form-encoded into q=; every later page comes from the previous page's
  // nextRecordsUrl.
  const compare::CompareTarget target = co_await compare::openConnection(services, connectionId);
  const QString operation = QStringLiteral("Query");
  const QByteArray resource = tooling ? QByteArrayLiteral("/tooling/query") : QByteArrayLiteral("/query");
  Json page = co_await compare::getJson(services.client, target, resource, "q=" + formEncode(soql), operation);
  std::vector<Json> records;
  // An org that hands out a next page it gave before, or pages without end,
  // would keep this read growing until memory runs out.
  QSet<QString> followed;
  while (true) {
    // Any page that is not a JSON object, the first or a later one, ends the read with an error.
    if (!page.is_object()) throw StateError("Unexpected query response.");
    if (const auto list = page.find("records"); list != page.end() && list->is_array()) {
      // Entries that are not objects are skipped; the kept ones are moved out, since the page is
      // replaced by the next one.
      for (Json& record : *list)
        if (record.is_object()) records.push_back(std::move(record));
    }
    const auto done = page.find("done");
    // done set to true ends the read even if a next URL is present.
    if (done != page.end() && done->is_boolean() && done->get<bool>()) break;
    const auto next = page.find("nextRecordsUrl");
    // A missing, non-string or empty next URL also ends the read.
    if (next == page.end() || !next->is_string() || next->get_ref<const std::string&>().empty()) break;
    const QString path = qs(next->get<std::string>());
    if (followed.contains(path))
      throw StateError("Unexpected query response: the next page repeats an earlier one.");
    // Pages read so far: the first and every one followed.
    if (followed.size() + 1 >= kMaxQueryPages) throw StateError("Unexpected query response: more than 500 pages.");
    followed.insert(path);
    page = co_await compare::getJsonAtOrgPath(services.client, target, path, operation);
  }
  co_return records;
}

QCoro::Task<std::vector<Json>> PermissionSetCompareScreen::_tryQueryAll(CompareServices services,
                                                                        QString connectionId, QString connectionName,
                                                                        QString soql, QString label,
                                                                        Warnings* warnings) {
  // The handler only decides; the warning and the empty answer come after it, carried out by this
  // flag.
  bool unsupported = false;
  try {
    // Always a tooling query.
    co_return co_await queryAll(services, connectionId, soql, true);
  } catch (...) {
    const QString text = currentErrorText();
    // Only errors whose text names INVALID_TYPE or an sObject type count as an unsupported kind;
    // any other failure is rethrown and aborts the caller.
    if (!text.contains(QLatin1String("INVALID_TYPE")) && !text.contains(QLatin1String("sObject type"))) throw;
    unsupported = true;
  }
  // The warning reads as "<connection name>: Tab settings not supported.", and the empty list
  // makes the kind look like one with no grants.
  if (unsupported) *warnings << connectionName + QStringLiteral(": ") + label + QStringLiteral(" not supported.");
  co_return std::vector<Json>{};
}

namespace {

// The values under key that are non-empty strings, in record order; records lacking the key or
// holding another type add nothing.
QStringList nonEmptyTexts(const std::vector<Json>& records, const char* key) {
  QStringList out;
  for (const Json& record : records) {
    const auto it = record.find(key);
    if (it != record.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
      out << qs(it->get<std::string>());
  }
  return out;
}

}  // namespace

QCoro::Task<QStringList> PermissionSetCompareScreen::_fetchSetupEntityAccessNames(
    CompareServices services, QString connectionId, QString connectionName, QString label, QString permissionSetId,
    QString entityType, QString nameField, Warnings* warnings) {
  // Two steps: the access rows give the entity Ids, then the names are looked up by Id.
  const std::vector<Json> access = co_await _tryQueryAll(services, connectionId, connectionName,
                                                         soql::setupEntityAccess(permissionSetId, entityType), label,
                                                         warnings);
  const QStringList ids = nonEmptyTexts(access, "SetupEntityId");
  QStringList names;
  // No Ids means no name queries; this is also the outcome when the access query was unsupported.
  if (ids.isEmpty()) co_return names;
  const std::string field = ss(nameField);
  // One name query per chunk of Ids, each tolerant of an unsupported type like the access query.
  for (const QStringList& chunk : chunks(ids)) {
    const std::vector<Json> rows = co_await _tryQueryAll(services, connectionId, connectionName,
                                                         soql::namesByIds(entityType, nameField, chunk), label,
                                                         warnings);
    names << nonEmptyTexts(rows, field.c_str());
  }
  // Sorted, so the list's order does not depend on the order of the answers or chunks.
  std::sort(names.begin(), names.end());
  co_return names;
}

QCoro::Task<QStringList> PermissionSetCompareScreen::_fetchCustomPermissionAssignments(CompareServices services,
                                                                                       QString connectionId,
                                                                                       QString connectionName,
                                                                                       QString permissionSetId,
                                                                                       Warnings* warnings) {
  // Custom permissions are named by DeveloperName rather than Name.
  co_return co_await _fetchSetupEntityAccessNames(services, connectionId, connectionName,
                                                  QStringLiteral("Custom permissions"), permissionSetId,
                                                  QStringLiteral("CustomPermission"), QStringLiteral("DeveloperName"),
                                                  warnings);
}

QCoro::Task<Json> PermissionSetCompareScreen::_readPermissionSet(CompareServices services, QString connectionId,
                                                                 QString id, const char* missingText) {
  // Goes through queryAll, so every failure propagates; an empty answer throws missingText, and of
  // several records only the first is used.
  std::vector<Json> records = co_await queryAll(services, connectionId, soql::permissionSetById(id));
  if (records.empty()) throw StateError(missingText);
  Json first = std::move(records.front());
  co_return first;
}

QCoro::Task<> PermissionSetCompareScreen::_load() {
  QPointer<PermissionSetCompareScreen> self(this);
  // The load's number, or nothing when no load may start; the number is later given to _loadCounts
  // and _endLoad.
  const std::optional<quint64> load = _beginLoad();
  if (!load) co_return;
  // Captured before the await, so the answer can be matched against the connection chosen when it
  // arrives.
  const QString connectionId = *_connectionAId;

  std::optional<QList<PermissionSetItem>> items;
  QString failure;
  try {
    const std::vector<Json> records =
        co_await queryAll(_services, connectionId, QString::fromLatin1(soql::kPermissionSetList));
    items = permissionSetItems(records);
  } catch (...) {
    failure = currentErrorText();
  }
  // The screen was destroyed while the query ran; nothing may be touched.
  if (!self) co_return;
  // A list for a connection A that is no longer chosen is dropped.
  if (_loadCounts(*load, connectionId)) {
    if (items) {
      _permissionSets = *items;
    } else {
      _error = failure;
    }
  }
  // Ended whether the list was kept, dropped or failed.
  _endLoad(*load);
}

QCoro::Task<> PermissionSetCompareScreen::_compare() {
  QPointer<PermissionSetCompareScreen> self(this);
  // The base's refusal, if any, comes first; the screen's own checks run only when it refused
  // nothing.
  const char* refusal = _beginCompare();
  std::optional<PermissionSetItem> chosen;
  if (!refusal) {
    // Checked in order: a selection exists, its Id is valid, and it is still in the loaded list.
    if (!_selectedPermissionSetId || _selectedPermissionSetId->isEmpty()) {
      refusal = "Select a permission set.";
    } else if (!isValidSalesforceId(_selectedPermissionSetId)) {
      refusal = "Invalid permission set Id selected.";
    } else {
      // The item is needed beyond its Id: its API name finds B's set and names the result.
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
  // Set only after every refusal, so a refused compare never marks the screen as comparing.
  _setComparing(true);

  std::shared_ptr<const PermissionSetCompareResult> result;
  QString failure;
  try {
    Warnings warnings;
    const QList<SalesforceConnection> list = _services.connections.connections();
    const std::pair<QString, QString> names =
        compare::sideNames(compare::connectionName(list, aId), compare::connectionName(list, bId));
    const QString aName = names.first;
    const QString bName = names.second;
    const CompareServices s = _services;

    // The two permission sets: A's by Id, B's by A's API name.
    SideGrants a;
    SideGrants b;
    a.permissionSet = co_await _readPermissionSet(s, aId, chosen->id, "Permission set record not found in Connection A.");
    // B's set is found by A's API name, so the two sets may have different Ids.
    const std::vector<Json> lookup = co_await queryAll(s, bId, soql::permissionSetByName(chosen->name));
    if (lookup.empty())
      throw StateError(QStringLiteral("Permission set not found in Connection B (by API Name: ") + chosen->name +
                       QStringLiteral(")."));
    const auto bIdField = lookup.front().find("Id");
    std::optional<QString> bRecordId;
    // A missing or non-string Id leaves bRecordId empty, which fails the validity check below.
    if (bIdField != lookup.front().end() && bIdField->is_string()) bRecordId = qs(bIdField->get<std::string>());
    if (!isValidSalesforceId(bRecordId)) throw StateError("Permission set not found in Connection B.");
    // The trimmed Id is the one used for every B query.
    const QString bSetId = bRecordId->trimmed();
    b.permissionSet = co_await _readPermissionSet(s, bId, bSetId, "Permission set record not found in Connection B.");

    // The grants, one request after the other, A before B for each kind.
    struct Side {
      QString connectionId;
      QString name;
      QString setId;
      SideGrants* grants;
    };
    // Each side points at its own SideGrants, so one loop fills A's and then B's record for the
    // same kind.
    const Side sides[] = {{aId, aName, chosen->id, &a}, {bId, bName, bSetId, &b}};
    // Requests run strictly one after another, A then B for each kind; object and field
    // permissions use queryAll, so their failures abort the whole compare, while the later kinds
    // turn an unsupported type into a warning.
    for (const Side& side : sides)
      side.grants->objectPermissions = co_await queryAll(s, side.connectionId, soql::objectPermissions(side.setId));
    for (const Side& side : sides)
      side.grants->fieldPermissions = co_await queryAll(s, side.connectionId, soql::fieldPermissions(side.setId));
    for (const Side& side : sides)
      side.grants->apexClasses = co_await _fetchSetupEntityAccessNames(
          s, side.connectionId, side.name, QStringLiteral("Apex class access"), side.setId,
          QStringLiteral("ApexClass"), QStringLiteral("Name"), &warnings);
    for (const Side& side : sides)
      side.grants->apexPages = co_await _fetchSetupEntityAccessNames(
          s, side.connectionId, side.name, QStringLiteral("Apex page access"), side.setId, QStringLiteral("ApexPage"),
          QStringLiteral("Name"), &warnings);
    for (const Side& side : sides)
      side.grants->tabSettings = co_await _tryQueryAll(s, side.connectionId, side.name, soql::tabSettings(side.setId),
                                                       QStringLiteral("Tab settings"), &warnings);
    for (const Side& side : sides)
      side.grants->recordTypeVisibility =
          co_await _tryQueryAll(s, side.connectionId, side.name, soql::recordTypeVisibility(side.setId),
                                QStringLiteral("Record type visibility"), &warnings);
    for (const Side& side : sides)
      side.grants->customPermissions =
          co_await _fetchCustomPermissionAssignments(s, side.connectionId, side.name, side.setId, &warnings);

    // Permission field names are taken from both sets' records, and both signatures are built over
    // the same list.
    const QStringList fields = permissionFieldNames(a.permissionSet, b.permissionSet);
    // The timestamp stored in the result becomes the grids' resultsVersion in _buildResults.
    result = std::make_shared<const PermissionSetCompareResult>(
        diffSignatures(permissionSetName(*chosen), aName, bName, permSetSignature(a, fields),
                       permSetSignature(b, fields), warnings, compare::nowMicros()));
  } catch (...) {
    // A failure at any step leaves result null, so the screen shows the error rather than a
    // partial compare.
    failure = currentErrorText();
  }
  // A destroyed screen is left without clearing the comparing flag.
  if (!self) co_return;
  if (result) {
    _result = result;
  } else {
    _error = failure;
  }
  // Cleared in both outcomes, after the result or error is stored.
  _setComparing(false);
}

}  // namespace tavrel
