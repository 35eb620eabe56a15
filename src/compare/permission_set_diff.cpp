/*
 * Turns permission-set records and their child grant rows into flat signatures, diffs two
 * signatures into display rows, groups those rows by category, and builds the SOQL texts that
 * fetch the grants. A signature maps a prefixed key such as "obj:Account" to a value text, so
 * every kind of grant compares as plain strings. permSetSignature builds one signature per side
 * from a shared list of Permissions field names made by permissionFieldNames. diffSignatures then
 * walks both ordered maps into onlyInA, onlyInB and changed lists and rows. parseDiffKey splits a
 * key back into category label and name for those rows, and groupRowsByCategory later cuts the
 * rows into per-category grids.
 */
#include "compare/permission_set_diff.h"

#include "compare/compare_common.h"
#include "sobject/soql_values.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <tuple>

namespace tavrel::permset_compare {

namespace {

// True for a JSON boolean true or a string equal to "true" in any letter case, such as "TRUE". An
// absent key, null, a number or any other text counts as unset.
bool isSet(const Json& record, const char* key) {
  const auto it = record.find(key);
  if (it == record.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  return it->is_string() && qs(it->get<std::string>()).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// The text of a value as the signature writes it ("" when absent or null).
QString valueText(const Json* value) {
  if (!value || value->is_null()) return QString();
  if (value->is_string()) return qs(value->get<std::string>());
  if (value->is_boolean()) return value->get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
  if (value->is_number()) return qs(numberText(*value));
  // Arrays and objects fall back to compact JSON text, so they still compare as strings.
  return qs(compactJsonText(*value));
}

// Returns a pointer into record, so it is valid only while record lives. It is null when the key
// is absent, which lets callers tell an absent member from a JSON null.
const Json* member(const Json& record, const char* key) {
  const auto it = record.find(key);
  return it == record.end() ? nullptr : &*it;
}

// A member that is a non-empty text, else null.
std::optional<QString> nonEmptyText(const Json& record, const char* key) {
  const Json* value = member(record, key);
  // A null, a number or an empty string all give nullopt, so the signature builder drops rows that
  // lack a usable name.
  if (!value || !value->is_string() || value->get_ref<const std::string&>().empty()) return std::nullopt;
  return qs(value->get<std::string>());
}

// Joins the words of the set flags in table order with single spaces. For example, Read and Edit
// true gives "READ EDIT". With no flag set the result is an empty text, which is still a value and
// differs from any granted set.
QString flags(const Json& record, std::initializer_list<std::pair<const char*, const char*>> table) {
  QStringList set;
  for (const auto& [key, word] : table)
    if (isSet(record, key)) set << QString::fromLatin1(word);
  return set.join(QLatin1Char(' '));
}

}  // namespace

QString PermissionSetItem::displayText() const {
  const QString trimmed = label.trimmed();
  return trimmed.isEmpty() ? name : trimmed;
}

bool isValidSalesforceId(const std::optional<QString>& id) {
  // Trims before checking the shape, so an Id with surrounding spaces passes. An absent optional
  // is invalid.
  return id && isRecordIdShaped(id->trimmed());
}

QString soqlQuoted(const QString& value) { return soqlStringLiteral(value); }

// For example, 250 values with size 100 give pieces of 100, 100 and 50, and an empty list gives no
// pieces. size must be above zero for the loop to advance.
QList<QStringList> chunks(const QStringList& values, int size) {
  QList<QStringList> out;
  for (qsizetype i = 0; i < values.size(); i += size) out << values.mid(i, size);
  return out;
}

QString permissionSetName(const PermissionSetItem& item) { return item.displayText(); }

QStringList permissionFieldNames(const Json& permissionSetA, const Json& permissionSetB) {
  QStringList names;
  QSet<QString> seen;
  for (const Json* record : {&permissionSetA, &permissionSetB}) {
    // A record that is not an object contributes no names.
    if (!record->is_object()) continue;
    for (auto it = record->begin(); it != record->end(); ++it) {
      const QString key = qs(it.key());
      if (key.startsWith(QLatin1String("Permissions")) && !seen.contains(key)) {
        seen.insert(key);
        names << key;
      }
    }
  }
  // The result is ordered by name alone, and both signatures receive this same list, so both sides
  // get identical "user:" keys.
  std::sort(names.begin(), names.end());
  return names;
}

// Every name in permissionFieldNames yields a "user:" key on each side, true or false. A field
// missing from one record therefore shows as false rather than as present on one side only. A
// later put overwrites an earlier one with the same key, so duplicate rows keep the last value.
Signature permSetSignature(const SideGrants& g, const QStringList& permissionFieldNames) {
  Signature s;
  const auto put = [&s](const QString& key, const QString& value) { s.insert_or_assign(key, value); };
  for (const QString& name : permissionFieldNames)
    put(QStringLiteral("user:") + name,
        isSet(g.permissionSet, ss(name).c_str()) ? QStringLiteral("true") : QStringLiteral("false"));
  for (const Json& row : g.objectPermissions) {
    if (const auto type = nonEmptyText(row, "SobjectType"))
      put(QStringLiteral("obj:") + *type, flags(row, {{"PermissionsRead", "READ"},
                                                      {"PermissionsCreate", "CREATE"},
                                                      {"PermissionsEdit", "EDIT"},
                                                      {"PermissionsDelete", "DELETE"},
                                                      {"PermissionsViewAllRecords", "VIEW ALL"},
                                                      {"PermissionsModifyAllRecords", "MODIFY ALL"}}));
  }
  for (const Json& row : g.fieldPermissions) {
    if (const auto field = nonEmptyText(row, "Field"))
      put(QStringLiteral("field:") + *field, flags(row, {{"PermissionsRead", "READ"}, {"PermissionsEdit", "EDIT"}}));
  }
  // Apex classes, pages and custom permissions arrive as bare names, so presence is the grant and
  // every such key gets the same value. Blank names are skipped.
  const QString enabled = QStringLiteral("Enabled=true");
  for (const QString& name : g.apexClasses)
    if (!name.trimmed().isEmpty()) put(QStringLiteral("apexClass:") + name, enabled);
  for (const QString& name : g.apexPages)
    if (!name.trimmed().isEmpty()) put(QStringLiteral("apexPage:") + name, enabled);
  for (const Json& row : g.tabSettings) {
    if (const auto name = nonEmptyText(row, "Name"))
      put(QStringLiteral("tab:") + *name, QStringLiteral("Visibility=") + valueText(member(row, "Visibility")));
  }
  // Keys come from the nested RecordType object, for example "recordType:Account.Partner" with the
  // value "Visible=true Default=false". Rows lacking the object or either part are skipped.
  for (const Json& row : g.recordTypeVisibility) {
    const Json* recordType = member(row, "RecordType");
    if (!recordType || !recordType->is_object()) continue;
    const auto object = nonEmptyText(*recordType, "SobjectType");
    const auto developerName = nonEmptyText(*recordType, "DeveloperName");
    if (!object || !developerName) continue;
    put(QStringLiteral("recordType:") + *object + QLatin1Char('.') + *developerName,
        QStringLiteral("Visible=") + valueText(member(row, "Visible")) + QStringLiteral(" Default=") +
            valueText(member(row, "Default")));
  }
  for (const QString& name : g.customPermissions)
    if (!name.trimmed().isEmpty()) put(QStringLiteral("customPerm:") + name, enabled);
  return s;
}

// Splits at the first colon, so "field:Account.Name" keeps its dot in the name. A key with no
// colon or a leading colon becomes category "Other" with the whole key as its name. An unknown
// prefix becomes its own category label.
std::pair<QString, QString> detail::parseDiffKey(const QString& key) {
  const qsizetype colon = key.indexOf(QLatin1Char(':'));
  if (colon <= 0) return {QStringLiteral("Other"), key};
  static const QHash<QString, QString> categories{
      {QStringLiteral("user"), QStringLiteral("User Permission")},
      {QStringLiteral("obj"), QStringLiteral("Object Permission")},
      {QStringLiteral("field"), QStringLiteral("Field Permission")},
      {QStringLiteral("apexClass"), QStringLiteral("Apex Class Access")},
      {QStringLiteral("apexPage"), QStringLiteral("Apex Page Access")},
      {QStringLiteral("tab"), QStringLiteral("Tab Setting")},
      {QStringLiteral("recordType"), QStringLiteral("Record Type Visibility")},
      {QStringLiteral("customPerm"), QStringLiteral("Custom Permission")},
  };
  const QString prefix = key.left(colon);
  return {categories.value(prefix, prefix), key.mid(colon + 1)};
}

// Both maps iterate in key order, so onlyInA, changed and onlyInB come out sorted by key. A key
// present on both sides with equal values produces nothing.
PermissionSetCompareResult diffSignatures(const QString& permissionSetName, const QString& aName, const QString& bName,
                                          const Signature& a, const Signature& b, QStringList warnings,
                                          qint64 createdAtMicros) {
  PermissionSetCompareResult r;
  r.permissionSetName = permissionSetName;
  r.aName = aName;
  r.bName = bName;
  // Both maps are in key order already.
  for (const auto& [key, value] : a) {
    const auto other = b.find(key);
    if (other == b.end()) {
      r.onlyInA << key;
    } else if (other->second != value) {
      r.changed << ChangedPermission{key, value, other->second};
    }
  }
  for (const auto& [key, value] : b)
    if (!a.count(key)) r.onlyInB << key;

  // Rows are appended here in onlyInA, onlyInB, changed order, and compare::sortCompareRows then
  // reorders them.
  RowBuilder builder;
  const auto addRow = [&](const QString& key, const QString& status, const QString& aValue, const QString& bValue) {
    const auto [category, name] = detail::parseDiffKey(key);
    r.rows.push_back(compare::compareRow(builder, category, name, status, aName, aValue, bName, bValue));
  };
  // a.at cannot throw here, since every onlyInA key came from a; the same holds for b below.
  for (const QString& key : r.onlyInA) addRow(key, QStringLiteral("Only in ") + aName, a.at(key), QString());
  for (const QString& key : r.onlyInB) addRow(key, QStringLiteral("Only in ") + bName, QString(), b.at(key));
  for (const ChangedPermission& c : r.changed) addRow(c.key, QStringLiteral("Different"), c.aValue, c.bValue);
  compare::sortCompareRows(r.rows);

  // warnings is taken by value, so deduplicating and sorting it leaves the caller's list
  // untouched.
  warnings.removeDuplicates();
  std::sort(warnings.begin(), warnings.end());
  r.warnings = warnings;
  // The last two column headers are the side names, matching the values passed to compareRow.
  r.columns = QStringList{QStringLiteral("Category"), QStringLiteral("Name"), QStringLiteral("Status"), aName, bName};
  r.createdAtMicros = createdAtMicros;
  return r;
}

// An absent or null Id, Name or Label becomes empty or missing. Any other non-string value throws
// a JSON type_error (id 302) and aborts the whole list. Records without a valid Id are skipped.
QList<PermissionSetItem> permissionSetItems(const std::vector<Json>& records) {
  QList<PermissionSetItem> items;
  for (const Json& record : records) {
    const auto text = [&record](const char* key) -> std::optional<QString> {
      const Json* value = member(record, key);
      if (!value || value->is_null()) return std::nullopt;
      if (!value->is_string()) throw Json::type_error::create(302, std::string("PermissionSet \"") + key + "\" is not text", nullptr);
      return qs(value->get<std::string>());
    };
    const std::optional<QString> id = text("Id");
    const std::optional<QString> name = text("Name");
    const std::optional<QString> label = text("Label");
    if (!isValidSalesforceId(id)) continue;
    items << PermissionSetItem{id->trimmed(), name.value_or(QString()), label.value_or(QString())};
  }
  // stable_sort keeps the query order among items with equal display text.
  std::stable_sort(items.begin(), items.end(),
                   [](const PermissionSetItem& x, const PermissionSetItem& y) { return x.displayText() < y.displayText(); });
  return items;
}

// The index hash maps each category to its slot in groups. Groups stay in first-appearance order
// until the final sort, and rows inside a group keep their input order.
QList<RowGroup> groupRowsByCategory(const Rows& rows) {
  QList<RowGroup> groups;
  QHash<QString, qsizetype> index;
  for (const Row& row : rows) {
    const Cell value = row->find("Category");
    // A non-text or blank Category cell is filed under "Other".
    QString category = value.isText() ? textForm(value).trimmed() : QString();
    if (category.isEmpty()) category = QStringLiteral("Other");
    auto found = index.constFind(category);
    if (found == index.constEnd()) {
      found = index.insert(category, groups.size());
      groups << RowGroup{category, {}};
    }
    groups[*found].rows.push_back(row);
  }
  // Lower-cased names, except that object permissions come just before
  // field permissions; the name itself keeps the order total.
  const auto sortKey = [](const QString& name) {
    const QString lower = name.toLower();
    // For example, "Object Permission" maps to ("field permission", 0, …) and "Field Permission"
    // to ("field permission", 1, …). Object therefore sorts just ahead of field, and both still
    // come after "custom permission".
    if (lower == QLatin1String("object permission")) return std::make_tuple(QStringLiteral("field permission"), 0, name);
    return std::make_tuple(lower, 1, name);
  };
  std::sort(groups.begin(), groups.end(),
            [&](const RowGroup& x, const RowGroup& y) { return sortKey(x.category) < sortKey(y.category); });
  return groups;
}

// For example, 0 rows give 100, raised to 140; 1 row gives 136, also 140; 3 rows give 208; 11 rows
// give 496. From 12 rows on, 532 is capped to 520. A negative count also ends at 140.
int groupBoxHeight(int rowCount) { return std::min(std::max(100 + 36 * std::min(rowCount, 12), 140), 520); }

namespace soql {

QString permissionSetById(const QString& id) {
  // The API refuses FIELDS(ALL) without a LIMIT; an Id matches one record.
  return QStringLiteral("SELECT FIELDS(ALL) FROM PermissionSet WHERE Id = ") + soqlQuoted(id) +
         QStringLiteral(" LIMIT 1");
}
// Like the list query, this excludes sets owned by a profile, so B's lookup finds the counterpart
// of a set listed for A.
QString permissionSetByName(const QString& name) {
  return QStringLiteral("SELECT Id, Name, Label FROM PermissionSet WHERE IsOwnedByProfile = false AND Name = ") +
         soqlQuoted(name) + QStringLiteral(" LIMIT 1");
}
QString objectPermissions(const QString& parentId) {
  return QStringLiteral("SELECT SobjectType, PermissionsRead, PermissionsCreate, PermissionsEdit, PermissionsDelete, "
                        "PermissionsViewAllRecords, PermissionsModifyAllRecords FROM ObjectPermissions WHERE "
                        "ParentId = ") +
         soqlQuoted(parentId);
}
QString fieldPermissions(const QString& parentId) {
  return QStringLiteral("SELECT SobjectType, Field, PermissionsRead, PermissionsEdit FROM FieldPermissions WHERE "
                        "ParentId = ") +
         soqlQuoted(parentId);
}
// This returns only the Ids of granted entities; the names come from a follow-up namesByIds query.
QString setupEntityAccess(const QString& parentId, const QString& entityType) {
  return QStringLiteral("SELECT SetupEntityId, SetupEntityType FROM SetupEntityAccess WHERE ParentId = ") +
         soqlQuoted(parentId) + QStringLiteral(" AND SetupEntityType = ") + soqlQuoted(entityType);
}
// Each Id is quoted, but entityType and nameField are inserted as they are, so they must be plain
// API names. Callers skip this query when there are no Ids.
QString namesByIds(const QString& entityType, const QString& nameField, const QStringList& ids) {
  QStringList quoted;
  for (const QString& id : ids) quoted << soqlQuoted(id);
  return QStringLiteral("SELECT Id, ") + nameField + QStringLiteral(" FROM ") + entityType +
         QStringLiteral(" WHERE Id IN (") + quoted.join(QLatin1Char(',')) + QLatin1Char(')');
}
QString tabSettings(const QString& parentId) {
  return QStringLiteral("SELECT Name, Visibility FROM PermissionSetTabSetting WHERE ParentId = ") +
         soqlQuoted(parentId);
}
// The dotted relationship fields come back as a nested RecordType object, which is what
// permSetSignature reads.
QString recordTypeVisibility(const QString& parentId) {
  return QStringLiteral("SELECT RecordType.SobjectType, RecordType.DeveloperName, Visible, Default FROM "
                        "RecordTypeVisibility WHERE ParentId = ") +
         soqlQuoted(parentId);
}

}  // namespace soql

}  // namespace tavrel::permset_compare
