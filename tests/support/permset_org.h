#pragma once
// Two orgs answering a Perm Set Compare run: the SOQL the run sends, every
// grant query of a side answered, and the query requests of both orgs in
// the order they came. For any fixture with `orgA` and `orgB`.
#include "results/result_row.h"
#include "support/fake_org_compare.h"

#include <QObject>
#include <QStringList>
#include <algorithm>

namespace tavrel::test::permset_org {

inline const QString kSetA = QStringLiteral("0PS000000000001AAA");
inline const QString kSetA2 = QStringLiteral("0PS000000000002AAA");
inline const QString kSetB = QStringLiteral("0PS00000000000B");  // a 15-character Id
inline const QString kListSoql =
    QStringLiteral("SELECT Id, Name, Label FROM PermissionSet WHERE IsOwnedByProfile = false ORDER BY Label");

inline FakeResponse records(Json list) { return FakeResponse::json(FakeQueryOrg::page(std::move(list))); }
inline FakeResponse none() { return records(Json::array()); }

inline QString byId(const QString& id) {
  return "SELECT FIELDS(ALL) FROM PermissionSet WHERE Id = '" + id + "' LIMIT 1";
}
inline QString byName(const QString& escapedName) {
  return "SELECT Id, Name, Label FROM PermissionSet WHERE IsOwnedByProfile = false AND Name = '" + escapedName +
         "' LIMIT 1";
}
inline QString objectSoql(const QString& id) {
  return "SELECT SobjectType, PermissionsRead, PermissionsCreate, PermissionsEdit, PermissionsDelete, "
         "PermissionsViewAllRecords, PermissionsModifyAllRecords FROM ObjectPermissions WHERE ParentId = '" +
         id + "'";
}
inline QString fieldSoql(const QString& id) {
  return "SELECT SobjectType, Field, PermissionsRead, PermissionsEdit FROM FieldPermissions WHERE ParentId = '" + id +
         "'";
}
inline QString accessSoql(const QString& id, const QString& type) {
  return "SELECT SetupEntityId, SetupEntityType FROM SetupEntityAccess WHERE ParentId = '" + id +
         "' AND SetupEntityType = '" + type + "'";
}
inline QString tabSoql(const QString& id) {
  return "SELECT Name, Visibility FROM PermissionSetTabSetting WHERE ParentId = '" + id + "'";
}
inline QString recordTypeSoql(const QString& id) {
  return "SELECT RecordType.SobjectType, RecordType.DeveloperName, Visible, Default FROM RecordTypeVisibility "
         "WHERE ParentId = '" +
         id + "'";
}

// Every grant query of one side answered empty; the set's record holds `user`.
inline void answerEmptySide(FakeCompareOrg& org, const QString& id, Json record) {
  org.query.setQuery(byId(id), records(Json::array({std::move(record)})));
  org.query.setQuery(objectSoql(id), none());
  org.query.setQuery(fieldSoql(id), none());
  for (const char* type : {"ApexClass", "ApexPage", "CustomPermission"})
    org.query.setToolingQuery(accessSoql(id, QString::fromLatin1(type)), none());
  org.query.setToolingQuery(tabSoql(id), none());
  org.query.setToolingQuery(recordTypeSoql(id), none());
}

// A lists "O'Neil Ops" and "C++ Devs" (and one record with a broken Id);
// B holds "O'Neil Ops" under its own Id.
template <class Fixture>
void answerBothOrgs(Fixture& f) {
  f.orgA.query.setQuery(kListSoql, records(Json::array({
                                       {{"Id", ss(kSetA2)}, {"Name", "C++ Devs"}, {"Label", "C++ Devs"}},
                                       {{"Id", "not-an-id"}, {"Name", "Broken"}, {"Label", "Broken"}},
                                       {{"Id", ss(kSetA)}, {"Name", "O'Neil Ops"}, {"Label", "O'Neil Ops"}},
                                   })));
  answerEmptySide(f.orgA, kSetA,
                  {{"Id", ss(kSetA)}, {"Name", "O'Neil Ops"}, {"PermissionsApiEnabled", true}, {"PermissionsRunReports", false}});
  f.orgB.query.setQuery(byName(QStringLiteral("O\\'Neil Ops")),
                        records(Json::array({{{"Id", ss(kSetB)}, {"Name", "O'Neil Ops"}, {"Label", "O'Neil Ops"}}})));
  answerEmptySide(f.orgB, kSetB,
                  {{"Id", ss(kSetB)}, {"Name", "O'Neil Ops"}, {"PermissionsApiEnabled", "TRUE"}, {"PermissionsRunReports", true}});
  // A little of everything on A, and an object permission that differs.
  f.orgA.query.setQuery(objectSoql(kSetA), records(Json::array({{{"SobjectType", "Account"}, {"PermissionsRead", true}}})));
  f.orgB.query.setQuery(objectSoql(kSetB), records(Json::array({{{"SobjectType", "Account"}, {"PermissionsRead", true},
                                                                  {"PermissionsEdit", true}}})));
  f.orgA.query.setToolingQuery(tabSoql(kSetA), records(Json::array({{{"Name", "standard-Account"}, {"Visibility", "DefaultOn"}},
                                                                    {{"Name", "standard-Case"}, {"Visibility", "Hidden"}}})));
}

// A's field permissions of kSetA on two pages: Account.Rating, then
// Account.Site on the page whose path this gives.
inline QString answerFieldPermissionsInTwoPages(FakeCompareOrg& org) {
  const QString next = org.dataPath() + "/query/01g000000000001AAA-2000";
  org.query.setQuery(fieldSoql(kSetA), FakeResponse::json(FakeQueryOrg::page(
                                           Json::array({{{"Field", "Account.Rating"}, {"PermissionsRead", true}}}), 2,
                                           false, next)));
  org.query.setNextPage(next, records(Json::array({{{"Field", "Account.Site"}, {"PermissionsEdit", "true"}}})));
  return next;
}

// Each row's cells joined with "|".
inline QStringList resultRowLines(const Rows& rows) {
  QStringList out;
  for (const Row& row : rows) {
    QStringList cells;
    for (size_t i = 0; i < row->size(); ++i) cells << textForm(row->cell(i));
    out << cells.join('|');
  }
  return out;
}

// Both orgs' query requests in the order they arrived.
struct QueryLog {
  QStringList lines;
  template <class Fixture>
  explicit QueryLog(Fixture& f) {
    for (auto* org : {&f.orgA, &f.orgB}) {
      const char* side = org == &f.orgA ? "A " : "B ";
      QObject::connect(&org->org, &FakeOrg::requestReceived, &org->org, [this, org, side] {
        const QStringList log = org->queryLog();
        const int seen = static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                                        [side](const QString& l) { return l.startsWith(side); }));
        for (int i = seen; i < log.size(); ++i) lines << side + log[i];
      });
    }
  }
};

}  // namespace tavrel::test::permset_org
