#pragma once
// The Perm Set Compare tab's model: the permission-set list items, the
// signature of one side's grants, the diff of two signatures into result
// rows, and the SOQL texts the tab sends. Pure functions.
#include "core/json.h"
#include "results/result_row.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <utility>

namespace tavrel::permset_compare {

struct PermissionSetItem {
  QString id;  // trimmed, always Id-shaped
  QString name;
  QString label;
  // The trimmed label, or the name when the label is blank.
  QString displayText() const;
};

struct ChangedPermission {
  QString key;
  QString aValue;
  QString bValue;
};

struct PermissionSetCompareResult {
  QString permissionSetName;
  QString aName;
  QString bName;
  QStringList onlyInA;  // sorted
  QStringList onlyInB;  // sorted
  QList<ChangedPermission> changed;  // by key
  QStringList warnings;  // without duplicates, sorted
  QStringList columns;  // "Category", "Name", "Status", aName, bName
  Rows rows;  // in display order
  qint64 createdAtMicros = 0;
};

// Key -> value text, ordered by UTF-16 code units.
using Signature = std::map<QString, QString>;

// One side's grants as read from the org.
struct SideGrants {
  Json permissionSet = Json::object();  // the PermissionSet record
  std::vector<Json> objectPermissions;
  std::vector<Json> fieldPermissions;
  QStringList apexClasses;
  QStringList apexPages;
  std::vector<Json> tabSettings;
  std::vector<Json> recordTypeVisibility;
  QStringList customPermissions;
};

// A 15- or 18-character Id of letters and digits, after trimming.
bool isValidSalesforceId(const std::optional<QString>& id);
// The value between single quotes with backslashes and quotes escaped.
QString soqlQuoted(const QString& value);
// Consecutive pieces of at most `size` elements, in order.
QList<QStringList> chunks(const QStringList& values, int size = 100);

// The display name of the chosen set: its trimmed label, else its name.
QString permissionSetName(const PermissionSetItem& item);

// Keys of both records that begin with "Permissions": A's, then B's new
// ones, sorted.
QStringList permissionFieldNames(const Json& permissionSetA, const Json& permissionSetB);

Signature permSetSignature(const SideGrants& grants, const QStringList& permissionFieldNames);

namespace detail {

// (category label, name) of a signature key.
std::pair<QString, QString> parseDiffKey(const QString& key);

}  // namespace detail

// The outcome of comparing two signatures under the given side names.
PermissionSetCompareResult diffSignatures(const QString& permissionSetName, const QString& aName, const QString& bName,
                                          const Signature& a, const Signature& b, QStringList warnings,
                                          qint64 createdAtMicros);

// The items of a PermissionSet list query: records whose Id is not
// Id-shaped are skipped; sorted by display text.
QList<PermissionSetItem> permissionSetItems(const std::vector<Json>& records);

// The grids of a result: one group per trimmed category ("Other" when
// blank), ordered by lower-cased name with object before field permissions.
struct RowGroup {
  QString category;
  Rows rows;
};
QList<RowGroup> groupRowsByCategory(const Rows& rows);
// min(max(100 + 36 n, 140), 520) with n capped at 12.
int groupBoxHeight(int rowCount);

// ---- the SOQL the tab sends ----
namespace soql {
inline constexpr const char* kPermissionSetList =
    "SELECT Id, Name, Label FROM PermissionSet WHERE IsOwnedByProfile = false ORDER BY Label";
QString permissionSetById(const QString& id);
QString permissionSetByName(const QString& name);
QString objectPermissions(const QString& parentId);
QString fieldPermissions(const QString& parentId);
QString setupEntityAccess(const QString& parentId, const QString& entityType);
QString namesByIds(const QString& entityType, const QString& nameField, const QStringList& ids);
QString tabSettings(const QString& parentId);
QString recordTypeVisibility(const QString& parentId);
}  // namespace soql

}  // namespace tavrel::permset_compare
