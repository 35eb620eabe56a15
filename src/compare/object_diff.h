#pragma once
// The Object Compare tab's own model of an object describe, the comparison
// of two definitions of one field, and the text a definition is shown by.
// Pure functions: nothing here touches the network or the UI.
#include "core/json.h"
#include "results/result_row.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tavrel::object_compare {

struct PicklistValue {
  QString value;
  std::optional<bool> active;
  std::optional<bool> defaultValue;
};

// One field definition. Null (nullopt, or a null Json) means the key was
// absent or JSON null, which is a value of its own: it differs from false,
// 0 and "".
struct SObjectField {
  QString name;
  QString type;
  std::optional<qint64> length;
  std::optional<qint64> precision;
  std::optional<qint64> scale;
  std::optional<bool> nillable;
  std::optional<bool> unique;
  std::optional<bool> externalId;
  std::optional<bool> calculated;
  QStringList referenceTo;
  std::optional<QString> label;
  std::optional<bool> required;
  std::optional<bool> createable;
  std::optional<bool> updateable;
  std::optional<bool> filterable;
  std::optional<bool> sortable;
  Json defaultValue;  // as decoded; null when absent
  std::optional<QString> defaultValueFormula;
  std::optional<QString> calculatedFormula;
  std::optional<QString> inlineHelpText;
  std::optional<QString> relationshipName;
  std::optional<bool> restrictedPicklist;
  QList<PicklistValue> picklistValues;

  // Throws Json::type_error, naming the key, for a member of the wrong kind.
  static SObjectField fromJson(const Json& object);
};

// The fields of one object as the compare reads its describe (the
// SObjectDescribe the other tabs share is a record of its own).
struct ComparedDescribe {
  QList<SObjectField> fields;  // in the describe's order

  // Entries of "fields" that are not objects are skipped; a non-text "name"
  // is a type error.
  static ComparedDescribe fromJson(const Json& object);
  // The body of the describe resource's answer. One that is not a JSON
  // object with a "fields" array fails with "Unexpected describe response.":
  // no list of fields is no describe, not an object without fields.
  static ComparedDescribe fromBody(const QByteArray& body);
};

struct ChangedField {
  QString name;
  SObjectField fieldA;
  SObjectField fieldB;
};

struct CompareResult {
  QString objectName;
  QString aName;  // side names as used in statuses and column keys
  QString bName;
  QStringList onlyInA;  // sorted
  QStringList onlyInB;  // sorted
  QList<ChangedField> changed;  // sorted by name
  QStringList columns;  // "Category", "Name", "Status", aName, bName
  Rows rows;  // in display order
  qint64 createdAtMicros = 0;  // also the grid's change key
};

// The 22 compared attributes, by describe key, in the order they are
// always compared and shown.
const QStringList& fieldAttributeKeys();

namespace detail {

// The picklist entries as "value|active|default" texts, sorted and joined
// with ","; "" without entries. Ignores the order of the entries.
QString picklistSignature(const SObjectField& field);

// Keys of the attributes whose values differ, in the attribute order.
QStringList diffFieldKeys(const SObjectField& a, const SObjectField& b);

// One "key: value" line per shown attribute (all of them, or those in
// `onlyKeys`), joined with "\n"; "—" when no line is shown.
QString fieldSummary(const SObjectField& field, const std::optional<QStringList>& onlyKeys = std::nullopt);

}  // namespace detail

// The outcome of comparing the two describes of one object under the given
// side names: fields indexed by name (a later field of a name replaces the
// earlier one in its place), the fields of one side only, the changed
// fields, and one row per reported field in "Category", "Name" order.
CompareResult compareDescribes(const QString& objectName, const QString& aName, const QString& bName,
                               const ComparedDescribe& a, const ComparedDescribe& b, qint64 createdAtMicros);

}  // namespace tavrel::object_compare
