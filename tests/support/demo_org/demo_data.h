#pragma once
// The demo org's objects and records: a small, deterministic data set built
// the same way on every start (Accounts with Contacts and Opportunities, a few
// Users, Warehouses with External IDs and an address, the Organization, its
// currencies and some Apex for the Tooling API).
#include "core/json.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace tavrel::demo {

struct DemoField {
  QString name;
  QString type;  // describe type: id, string, picklist, currency, double, int, percent, date, ...
  QString label;
  Json extra = Json::object();  // length, picklistValues, referenceTo, relationshipName, ...

  QString relationshipName() const;  // empty unless a reference
  QString referenceTarget() const;   // first referenceTo, empty unless a reference
  bool filterable() const;           // long text cannot be filtered or sorted
  bool isText() const;               // compared as text (ids, strings, picklists, ...)
  bool isNumber() const;
};

struct DemoChildRelationship {
  QString relationshipName;  // "Contacts"
  QString childObject;       // "Contact"
  QString field;             // "AccountId"
};

struct DemoObject {
  QString name;
  QString label;
  QString labelPlural;
  QString keyPrefix;
  bool tooling = false;    // also served by the Tooling API
  bool restApi = true;     // served by the REST API
  bool deletable = false;
  QList<DemoField> fields;
  QList<DemoChildRelationship> children;
  // Each record holds every field under its API name, in field order.
  std::vector<Json> records;

  const DemoField* field(const QString& name) const;  // case-insensitive
  const DemoField* relationship(const QString& relationshipName) const;
  const DemoChildRelationship* child(const QString& relationshipName) const;
  // The describe document of this object for the given API path prefix.
  Json describe(const QString& sobjectsPath) const;
};

// A sandbox grants its permission sets a little differently, so that two demo
// orgs give a permission-set compare something to show.
enum class DemoVariant { production, sandbox };

class DemoDataSet {
 public:
  explicit DemoDataSet(DemoVariant variant = DemoVariant::production);

  static QString orgId();   // the Organization record's Id
  static QString userId();  // the signed-in demo user's Id
  static constexpr const char* kUsername = "admin@demo.tavrel.invalid";

  DemoObject* object(const QString& name);  // case-insensitive
  const DemoObject* object(const QString& name) const;
  const std::vector<DemoObject>& objects() const { return _objects; }

  // The record with this Id (15 or 18 characters), with its object.
  struct Found {
    const DemoObject* object = nullptr;
    const Json* record = nullptr;
  };
  Found find(const QString& id) const;
  // Removes the record and the records that hang off it; false if absent.
  bool remove(const QString& objectName, const QString& id);

 private:
  void _build(DemoVariant variant);
  void _reindex();

  std::vector<DemoObject> _objects;  // never resized after the build: fields are referred to by address
  QHash<QString, QPair<int, int>> _byId;  // 15-character Id -> (object, record)
};

// An 18-character Id: prefix, counter, and the case-check suffix.
QString demoRecordId(const QString& keyPrefix, int serial);

}  // namespace tavrel::demo
