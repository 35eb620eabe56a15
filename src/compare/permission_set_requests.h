#pragma once
// The Perm Set Compare tab's conversation with its two orgs: connection A's
// permission sets, and a compare that reads one set's grants from both
// sides, one request after the other, and diffs them.
#include "compare/compare_common.h"
#include "compare/permission_set_diff.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QCoro/QCoroTask>
#include <vector>

namespace tavrel::permset_compare {

// Each request works on copies of what it was given, so the object may go
// while one is on its way.
class PermissionSetRequests {
 public:
  explicit PermissionSetRequests(compare::CompareServices services) : _services(services) {}

  // Connection A's permission sets, not those owned by a profile; sorted by
  // display text, without records whose Id is not Id-shaped.
  QCoro::Task<QList<PermissionSetItem>> permissionSets(QString connectionId) const;
  // The set `chosen` of connection A against the set of the same API name
  // in connection B: both records, then each kind of grant, A before B.
  // Kinds the Tooling API of one side does not know become warnings.
  QCoro::Task<PermissionSetCompareResult> compare(QString aId, QString bId, PermissionSetItem chosen) const;

  // All records of a query, following next pages on the instance.
  static QCoro::Task<std::vector<Json>> queryAll(compare::CompareServices services, QString connectionId,
                                                 QString soql, bool tooling = false);

 private:
  using Warnings = QStringList;
  static QCoro::Task<std::vector<Json>> _tryQueryAll(compare::CompareServices services, QString connectionId,
                                                     QString connectionName, QString soql, QString label,
                                                     Warnings* warnings);
  static QCoro::Task<QStringList> _fetchSetupEntityAccessNames(compare::CompareServices services,
                                                               QString connectionId, QString connectionName,
                                                               QString label, QString permissionSetId,
                                                               QString entityType, QString nameField,
                                                               Warnings* warnings);
  static QCoro::Task<QStringList> _fetchCustomPermissionAssignments(compare::CompareServices services,
                                                                    QString connectionId, QString connectionName,
                                                                    QString permissionSetId, Warnings* warnings);
  static QCoro::Task<Json> _readPermissionSet(compare::CompareServices services, QString connectionId, QString id,
                                              const char* missingText);
  static QCoro::Task<QList<PermissionSetItem>> _loadPermissionSets(compare::CompareServices services,
                                                                   QString connectionId);
  static QCoro::Task<PermissionSetCompareResult> _compare(compare::CompareServices services, QString aId,
                                                          QString bId, PermissionSetItem chosen);

  compare::CompareServices _services;
};

}  // namespace tavrel::permset_compare
