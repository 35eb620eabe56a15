/*
 * Fetches permission sets and their grants from two Salesforce connections through the REST and
 * Tooling query endpoints, then hands them to the pure diff functions. Public methods forward to
 * static coroutines with a copy of the services. queryAll opens the connection, reads the first
 * page and follows next-page paths. _tryQueryAll wraps queryAll for optional grant kinds and turns
 * unknown-type errors into warnings. _compare resolves both sets, reads each kind of grant for A
 * and then B, and diffs the two signatures. The warnings gathered along the way go into one list
 * owned by _compare.
 */
#include "compare/permission_set_requests.h"

#include "core/errors.h"
#include "core/form_encoding.h"
#include "sobject/query_all.h"
#include "state/connections_controller.h"

#include <algorithm>

namespace tavrel::permset_compare {

using compare::CompareServices;

QCoro::Task<QList<PermissionSetItem>> PermissionSetRequests::permissionSets(QString connectionId) const {
  return _loadPermissionSets(_services, std::move(connectionId));
}

QCoro::Task<PermissionSetCompareResult> PermissionSetRequests::compare(QString aId, QString bId,
                                                                       PermissionSetItem chosen) const {
  return _compare(_services, std::move(aId), std::move(bId), std::move(chosen));
}

QCoro::Task<std::vector<Json>> PermissionSetRequests::queryAll(CompareServices services, QString connectionId,
                                                               QString soql, bool tooling) {
  // The target returned here supplies the org for the first request and for every later page.
  const compare::CompareTarget target = co_await compare::openConnection(services, connectionId);
  const QString operation = QStringLiteral("Query");
  const QByteArray resource = tooling ? QByteArrayLiteral("/tooling/query") : QByteArrayLiteral("/query");
  // The SOQL goes form-encoded into the q parameter of the first GET. Later pages are fetched by
  // path through next.
  Json page = co_await compare::getJson(services.client, target, resource, "q=" + formEncode(soql), operation);
  // The lambda holds the client by pointer and the target by value. The pointer stays valid
  // because services is this coroutine's own parameter copy and lives until co_return.
  const QueryPageAt next = [client = &services.client, target, operation](QString path) {
    return compare::getJsonAtOrgPath(*client, target, std::move(path), operation);
  };
  co_return co_await readAllQueryRecords(std::move(page), next);
}

// Always uses the Tooling endpoint. Only errors whose text mentions INVALID_TYPE or "sObject type"
// are absorbed; any other error is rethrown unchanged.
QCoro::Task<std::vector<Json>> PermissionSetRequests::_tryQueryAll(CompareServices services, QString connectionId,
                                                                   QString connectionName, QString soql,
                                                                   QString label, Warnings* warnings) {
  bool unsupported = false;
  try {
    co_return co_await queryAll(services, connectionId, soql, true);
  } catch (...) {
    const QString text = currentErrorText();
    if (!text.contains(QLatin1String("INVALID_TYPE")) && !text.contains(QLatin1String("sObject type"))) throw;
    unsupported = true;
  }
  // For example, this adds "Org B: Tab settings not supported." to the caller's list. The pointer
  // must stay valid across the suspension, and the result is an empty list.
  if (unsupported) *warnings << connectionName + QStringLiteral(": ") + label + QStringLiteral(" not supported.");
  co_return std::vector<Json>{};
}

namespace {

// Records whose key is absent, not a string, or empty are skipped.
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

// Works in two steps. SetupEntityAccess gives the Ids of granted entities of one type, then names
// are read in batches of up to 100 Ids per namesByIds query. Both steps go through _tryQueryAll,
// so an unsupported type yields warnings and an empty or partial list. The names are returned
// sorted.
QCoro::Task<QStringList> PermissionSetRequests::_fetchSetupEntityAccessNames(
    CompareServices services, QString connectionId, QString connectionName, QString label, QString permissionSetId,
    QString entityType, QString nameField, Warnings* warnings) {
  const std::vector<Json> access = co_await _tryQueryAll(services, connectionId, connectionName,
                                                         soql::setupEntityAccess(permissionSetId, entityType), label,
                                                         warnings);
  const QStringList ids = nonEmptyTexts(access, "SetupEntityId");
  QStringList names;
  // Returning early avoids sending an IN () query with no Ids.
  if (ids.isEmpty()) co_return names;
  const std::string field = ss(nameField);
  for (const QStringList& chunk : chunks(ids)) {
    const std::vector<Json> rows = co_await _tryQueryAll(services, connectionId, connectionName,
                                                         soql::namesByIds(entityType, nameField, chunk), label,
                                                         warnings);
    names << nonEmptyTexts(rows, field.c_str());
  }
  std::sort(names.begin(), names.end());
  co_return names;
}

QCoro::Task<QStringList> PermissionSetRequests::_fetchCustomPermissionAssignments(CompareServices services,
                                                                                  QString connectionId,
                                                                                  QString connectionName,
                                                                                  QString permissionSetId,
                                                                                  Warnings* warnings) {
  co_return co_await _fetchSetupEntityAccessNames(services, connectionId, connectionName,
                                                  QStringLiteral("Custom permissions"), permissionSetId,
                                                  QStringLiteral("CustomPermission"), QStringLiteral("DeveloperName"),
                                                  warnings);
}

// Reads through the regular query endpoint and keeps the first record. An empty result throws
// StateError with missingText.
QCoro::Task<Json> PermissionSetRequests::_readPermissionSet(CompareServices services, QString connectionId,
                                                            QString id, const char* missingText) {
  std::vector<Json> records = co_await queryAll(services, connectionId, soql::permissionSetById(id));
  if (records.empty()) throw StateError(missingText);
  Json first = std::move(records.front());
  co_return first;
}

QCoro::Task<QList<PermissionSetItem>> PermissionSetRequests::_loadPermissionSets(CompareServices services,
                                                                                 QString connectionId) {
  const std::vector<Json> records =
      co_await queryAll(services, connectionId, QString::fromLatin1(soql::kPermissionSetList));
  co_return permissionSetItems(records);
}

QCoro::Task<PermissionSetCompareResult> PermissionSetRequests::_compare(CompareServices s, QString aId, QString bId,
                                                                        PermissionSetItem chosen) {
  Warnings warnings;
  const QList<SalesforceConnection> list = s.connections.connections();
  const std::pair<QString, QString> names =
      compare::sideNames(compare::connectionName(list, aId), compare::connectionName(list, bId));
  const QString aName = names.first;
  const QString bName = names.second;

  // The two permission sets: A's by Id, B's by A's API name.
  SideGrants a;
  SideGrants b;
  a.permissionSet = co_await _readPermissionSet(s, aId, chosen.id, "Permission set record not found in Connection A.");
  // B's set is found by A's API name first, and only its Id is taken from this lookup.
  const std::vector<Json> lookup = co_await queryAll(s, bId, soql::permissionSetByName(chosen.name));
  if (lookup.empty())
    throw StateError(QStringLiteral("Permission set not found in Connection B (by API Name: ") + chosen.name +
                     QStringLiteral(")."));
  // A missing, non-string or malformed Id in the lookup row aborts with StateError before any
  // grant is read.
  const auto bIdField = lookup.front().find("Id");
  std::optional<QString> bRecordId;
  if (bIdField != lookup.front().end() && bIdField->is_string()) bRecordId = qs(bIdField->get<std::string>());
  if (!isValidSalesforceId(bRecordId)) throw StateError("Permission set not found in Connection B.");
  const QString bSetId = bRecordId->trimmed();
  b.permissionSet = co_await _readPermissionSet(s, bId, bSetId, "Permission set record not found in Connection B.");

  // The grants, one request after the other, A before B for each kind.
  struct Side {
    QString connectionId;
    QString name;
    QString setId;
    SideGrants* grants;
  };
  // Each Side points at a local SideGrants that lives for the whole coroutine.
  const Side sides[] = {{aId, aName, chosen.id, &a}, {bId, bName, bSetId, &b}};
  // Object and field permissions use queryAll directly, so any failure there aborts the compare.
  // The kinds read after them may degrade into warnings instead.
  for (const Side& side : sides)
    side.grants->objectPermissions = co_await queryAll(s, side.connectionId, soql::objectPermissions(side.setId));
  for (const Side& side : sides)
    side.grants->fieldPermissions = co_await queryAll(s, side.connectionId, soql::fieldPermissions(side.setId));
  for (const Side& side : sides)
    side.grants->apexClasses = co_await _fetchSetupEntityAccessNames(
        s, side.connectionId, side.name, QStringLiteral("Apex class access"), side.setId, QStringLiteral("ApexClass"),
        QStringLiteral("Name"), &warnings);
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

  // One merged field list feeds both signatures, so a Permissions field on only one record still
  // shows as false on the other side.
  const QStringList fields = permissionFieldNames(a.permissionSet, b.permissionSet);
  // The timestamp is taken after all requests have finished.
  co_return diffSignatures(permissionSetName(chosen), aName, bName, permSetSignature(a, fields),
                           permSetSignature(b, fields), warnings, compare::nowMicros());
}

}  // namespace tavrel::permset_compare
