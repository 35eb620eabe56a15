#pragma once
// An object's describe as the tabs read it: its name, its fields and where
// its relationships point. The Query, Import and Star Schema tabs share it.
#include "core/json.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tavrel {

// One field of an object's describe.
struct SObjectFieldDescribe {
  QString name;
  QString type;
  QString label;
  bool externalId = false;
  std::optional<QString> relationshipName;
  QStringList referenceTo;

  // nullopt for a field without a name or a type. Throws Json::type_error
  // when "nillable", "createable", "updateable" or "externalId" holds
  // something other than a boolean or null.
  static std::optional<SObjectFieldDescribe> fromJson(const Json& object);
};

// Fields of a describe by API name, in the describe's order. A later field
// with the same name replaces the earlier one in its place.
class SObjectFieldMap {
 public:
  void insert(SObjectFieldDescribe field);
  const SObjectFieldDescribe* find(const QString& name) const;
  bool contains(const QString& name) const { return _index.contains(name); }
  qsizetype size() const { return _fields.size(); }
  bool isEmpty() const { return _fields.isEmpty(); }
  QStringList keys() const;
  const QList<SObjectFieldDescribe>& values() const { return _fields; }
  QList<SObjectFieldDescribe>::const_iterator begin() const { return _fields.cbegin(); }
  QList<SObjectFieldDescribe>::const_iterator end() const { return _fields.cend(); }

 private:
  QList<SObjectFieldDescribe> _fields;
  QHash<QString, qsizetype> _index;
};

// An object's describe: its name, its fields and, per relationship name,
// the first object that relationship points to.
struct SObjectDescribe {
  QString name;
  SObjectFieldMap fields;
  QHash<QString, QString> referenceTargetByRelationship;

  static SObjectDescribe fromJson(const Json& object);
};

}  // namespace tavrel
