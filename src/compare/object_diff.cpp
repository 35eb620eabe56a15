/*
 * Turns describe JSON into per-field records and compares two describes of one object, field by
 * field. fromBody checks the answer's shape. fromJson reads each field through typed member
 * readers that throw on a member of the wrong kind. compareDescribes indexes both sides by name,
 * splits the names into one-side-only and common, and keeps the common fields that differ in any
 * attribute. fieldAttributeKeys fixes the order that attributeText, attributeEqual, diffFieldKeys
 * and fieldSummary all index by.
 */
#include "compare/object_diff.h"

#include "compare/compare_common.h"
#include "core/errors.h"
#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavrel::object_compare {

namespace {

[[noreturn]] void throwKindError(const char* where, const char* key, const char* kind) {
  // Raises the JSON library's own type error, id 302, with a message such as: describe field
  // "length" is not a number.
  throw Json::type_error::create(302, std::string(where) + " \"" + key + "\" is not " + kind, nullptr);
}

// The member, or nullptr when it is absent or JSON null.
const Json* member(const Json& object, const char* key) {
  const auto it = object.find(key);
  // A present null counts as absent, so {"label": null} and no label both read as nullopt.
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

std::optional<QString> textMember(const Json& object, const char* key, const char* where) {
  const Json* value = member(object, key);
  if (!value) return std::nullopt;
  // A wrong kind throws rather than reading as absent, so one bad member stops the parse of the
  // whole describe.
  if (!value->is_string()) throwKindError(where, key, "text");
  return qs(value->get<std::string>());
}

std::optional<bool> boolMember(const Json& object, const char* key, const char* where) {
  const Json* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_boolean()) throwKindError(where, key, "a boolean");
  return value->get<bool>();
}

// A JSON number as a 64-bit integer: a fraction is truncated toward zero,
// and a value beyond the range is held at its end instead of wrapping.
std::optional<qint64> integerMember(const Json& object, const char* key, const char* where) {
  const Json* value = member(object, key);
  if (!value) return std::nullopt;
  // Unsigned is tested first because is_number_integer also holds for unsigned numbers, and
  // reading a large one as int64 would wrap. For example, 2^64 − 1 becomes 9223372036854775807.
  if (value->is_number_unsigned()) {
    const auto u = value->get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                                : static_cast<qint64>(u);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  if (!value->is_number_float()) throwKindError(where, key, "a number");
  // For example, 12.9 becomes 12 and -12.9 becomes -12.
  const double d = std::trunc(value->get<double>());
  // This literal is 2^63 as a double, one past the largest qint64, so casting any d at or above it
  // would overflow. Those values clamp to max instead.
  if (d >= 9223372036854775807.0) return std::numeric_limits<qint64>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<qint64>::min();
  return static_cast<qint64>(d);
}

constexpr const char* kField = "describe field";
constexpr const char* kPicklistEntry = "picklist entry";

QString boolText(const std::optional<bool>& value) {
  if (!value) return QString();
  return *value ? QStringLiteral("true") : QStringLiteral("false");
}

QString nullableBoolText(const std::optional<bool>& value) {
  // Absent becomes "null" so that a signature keeps absent apart from false, as in "Red|true|null"
  // versus "Red|true|false".
  return value ? boolText(value) : QStringLiteral("null");
}

QString integerText(const std::optional<qint64>& value) { return value ? QString::number(*value) : QString(); }

QString defaultValueText(const Json& value) {
  if (value.is_null()) return QString();
  if (value.is_string()) return qs(value.get<std::string>());
  if (value.is_boolean()) return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
  if (value.is_number()) return qs(numberText(value));
  // Describes hold scalars here; anything else reads as its JSON text.
  return qs(compactJsonText(value));
}

// The text of each attribute in a summary line, by index in the attribute order.
QString attributeText(const SObjectField& f, int index) {
  // Index i must be the attribute at fieldAttributeKeys()[i]. An index outside the cases gives an
  // empty text.
  switch (index) {
    case 0: return f.type;
    case 1: return integerText(f.length);
    case 2: return integerText(f.precision);
    case 3: return integerText(f.scale);
    case 4: return boolText(f.nillable);
    case 5: return boolText(f.unique);
    case 6: return boolText(f.externalId);
    case 7: return boolText(f.calculated);
    case 8: return f.referenceTo.join(QLatin1Char(','));
    case 9: return f.label.value_or(QString());
    case 10: return boolText(f.required);
    case 11: return boolText(f.createable);
    case 12: return boolText(f.updateable);
    case 13: return boolText(f.filterable);
    case 14: return boolText(f.sortable);
    case 15: return defaultValueText(f.defaultValue);
    case 16: return f.defaultValueFormula.value_or(QString());
    case 17: return f.calculatedFormula.value_or(QString());
    case 18: return f.inlineHelpText.value_or(QString());
    case 19: return f.relationshipName.value_or(QString());
    case 20: return boolText(f.restrictedPicklist);
    // Shows only the count, such as "3 values". Two fields can both show "3 values" and still
    // differ, since attributeEqual compares picklistSignature.
    case 21: return f.picklistValues.isEmpty() ? QString() : QString::number(f.picklistValues.size()) + " values";
  }
  return QString();
}

// Whether the attribute at `index` is equal on both definitions.
bool attributeEqual(const SObjectField& a, const SObjectField& b, int index) {
  // Optional members compare by std::optional rules: nullopt equals only nullopt, so absent versus
  // false counts as a difference. An index outside the cases counts as equal.
  switch (index) {
    case 0: return a.type == b.type;
    case 1: return a.length == b.length;
    case 2: return a.precision == b.precision;
    case 3: return a.scale == b.scale;
    case 4: return a.nillable == b.nillable;
    case 5: return a.unique == b.unique;
    case 6: return a.externalId == b.externalId;
    case 7: return a.calculated == b.calculated;
    // Targets are joined in their given order, so the same targets in another order count as
    // different.
    case 8: return a.referenceTo.join(QLatin1Char(',')) == b.referenceTo.join(QLatin1Char(','));
    case 9: return a.label == b.label;
    case 10: return a.required == b.required;
    case 11: return a.createable == b.createable;
    case 12: return a.updateable == b.updateable;
    case 13: return a.filterable == b.filterable;
    case 14: return a.sortable == b.sortable;
    // JSON equality: 1 equals 1.0, and a list or map (not seen in describes)
    // equals only the same list or map.
    case 15: return a.defaultValue == b.defaultValue;
    case 16: return a.defaultValueFormula == b.defaultValueFormula;
    case 17: return a.calculatedFormula == b.calculatedFormula;
    case 18: return a.inlineHelpText == b.inlineHelpText;
    case 19: return a.relationshipName == b.relationshipName;
    case 20: return a.restrictedPicklist == b.restrictedPicklist;
    // Entry order is ignored, but any change in an entry's value, active flag or default flag
    // counts.
    case 21: return detail::picklistSignature(a) == detail::picklistSignature(b);
  }
  return true;
}

}  // namespace

const QStringList& fieldAttributeKeys() {
  // Built once on first use. Each key's position is its case number in both switches above, so a
  // new key needs a case at that index in each.
  static const QStringList keys{
      QStringLiteral("type"),          QStringLiteral("length"),
      QStringLiteral("precision"),     QStringLiteral("scale"),
      QStringLiteral("nillable"),      QStringLiteral("unique"),
      QStringLiteral("externalId"),    QStringLiteral("calculated"),
      QStringLiteral("referenceTo"),   QStringLiteral("label"),
      QStringLiteral("required"),      QStringLiteral("createable"),
      QStringLiteral("updateable"),    QStringLiteral("filterable"),
      QStringLiteral("sortable"),      QStringLiteral("defaultValue"),
      QStringLiteral("defaultValueFormula"), QStringLiteral("calculatedFormula"),
      QStringLiteral("inlineHelpText"), QStringLiteral("relationshipName"),
      QStringLiteral("restrictedPicklist"), QStringLiteral("picklistValues"),
  };
  return keys;
}

SObjectField SObjectField::fromJson(const Json& object) {
  SObjectField f;
  // A referenceTo that is not an array is ignored, and non-text entries in it are skipped rather
  // than thrown on.
  if (const Json* targets = member(object, "referenceTo"); targets && targets->is_array()) {
    for (const Json& target : *targets)
      if (target.is_string()) f.referenceTo << qs(target.get<std::string>());
  }
  if (const Json* entries = member(object, "picklistValues"); entries && entries->is_array()) {
    for (const Json& entry : *entries) {
      if (!entry.is_object()) continue;
      PicklistValue v;
      // An entry without a value keeps an empty value. A value of the wrong kind throws, naming
      // "picklist entry".
      v.value = textMember(entry, "value", kPicklistEntry).value_or(QString());
      v.active = boolMember(entry, "active", kPicklistEntry);
      v.defaultValue = boolMember(entry, "defaultValue", kPicklistEntry);
      f.picklistValues << v;
    }
  }
  // An absent name reads as empty, so nameless fields all share the key "" when indexed.
  f.name = textMember(object, "name", kField).value_or(QString());
  f.type = textMember(object, "type", kField).value_or(QString());
  f.length = integerMember(object, "length", kField);
  f.precision = integerMember(object, "precision", kField);
  f.scale = integerMember(object, "scale", kField);
  f.nillable = boolMember(object, "nillable", kField);
  f.unique = boolMember(object, "unique", kField);
  f.externalId = boolMember(object, "externalId", kField);
  f.calculated = boolMember(object, "calculated", kField);
  f.required = boolMember(object, "required", kField);
  f.createable = boolMember(object, "createable", kField);
  f.updateable = boolMember(object, "updateable", kField);
  f.filterable = boolMember(object, "filterable", kField);
  f.sortable = boolMember(object, "sortable", kField);
  f.restrictedPicklist = boolMember(object, "restrictedPicklist", kField);
  f.label = textMember(object, "label", kField);
  f.defaultValueFormula = textMember(object, "defaultValueFormula", kField);
  f.calculatedFormula = textMember(object, "calculatedFormula", kField);
  f.inlineHelpText = textMember(object, "inlineHelpText", kField);
  f.relationshipName = textMember(object, "relationshipName", kField);
  if (const Json* value = member(object, "defaultValue")) f.defaultValue = *value;
  return f;
}

ComparedDescribe ComparedDescribe::fromJson(const Json& object) {
  // The result is discarded: this call only makes a non-text name throw.
  textMember(object, "name", "describe");
  ComparedDescribe d;
  if (const Json* fields = member(object, "fields"); fields && fields->is_array()) {
    for (const Json& entry : *fields)
      if (entry.is_object()) d.fields << SObjectField::fromJson(entry);
  }
  return d;
}

ComparedDescribe ComparedDescribe::fromBody(const QByteArray& body) {
  const Json decoded = parseJsonOrDiscarded(body);
  const auto fields = decoded.is_object() ? decoded.find("fields") : decoded.end();
  // Checked here so that a body without a fields array fails, where fromJson alone would return an
  // empty describe.
  if (!decoded.is_object() || fields == decoded.end() || !fields->is_array())
    throw StateError("Unexpected describe response.");
  return fromJson(decoded);
}

QString detail::picklistSignature(const SObjectField& field) {
  QStringList parts;
  parts.reserve(field.picklistValues.size());
  for (const PicklistValue& v : field.picklistValues)
    parts << v.value + QLatin1Char('|') + nullableBoolText(v.active) + QLatin1Char('|') + nullableBoolText(v.defaultValue);
  // Sorting makes the signature independent of entry order: entries B, A and A, B give the same
  // text.
  std::sort(parts.begin(), parts.end());  // QString orders by UTF-16 code units
  return parts.join(QLatin1Char(','));
}

QStringList detail::diffFieldKeys(const SObjectField& a, const SObjectField& b) {
  const QStringList& keys = fieldAttributeKeys();
  QStringList differing;
  // Every attribute is checked; the loop does not stop at the first difference.
  for (int i = 0; i < keys.size(); ++i)
    if (!attributeEqual(a, b, i)) differing << keys[i];
  return differing;
}

QString detail::fieldSummary(const SObjectField& field, const std::optional<QStringList>& onlyKeys) {
  const QStringList& keys = fieldAttributeKeys();
  QStringList lines;
  for (int i = 0; i < keys.size(); ++i) {
    // An onlyKeys that is present but empty skips every line, so the result is the dash.
    if (onlyKeys && !onlyKeys->contains(keys[i])) continue;
    // Only picklistValues is relabelled, giving "picklist: 3 values". Other labels are the
    // describe keys, as in "length: 80".
    const QString label = keys[i] == QLatin1String("picklistValues") ? QStringLiteral("picklist") : keys[i];
    lines << label + QStringLiteral(": ") + attributeText(field, i);
  }
  return lines.isEmpty() ? QStringLiteral("—") : lines.join(QLatin1Char('\n'));
}

namespace {

// A side's fields by name, in the describe's order.
struct FieldIndex {
  QStringList names;
  QHash<QString, SObjectField> byName;
  explicit FieldIndex(const ComparedDescribe& describe) {
    for (const SObjectField& f : describe.fields) {
      // A repeated name keeps the position of its first occurrence while insert replaces the
      // value. Fields X, Y, X' give names X, Y, with X' as X's definition.
      if (!byName.contains(f.name)) names << f.name;
      byName.insert(f.name, f);
    }
  }
};

}  // namespace

CompareResult compareDescribes(const QString& objectName, const QString& aName, const QString& bName,
                               const ComparedDescribe& a, const ComparedDescribe& b, qint64 createdAtMicros) {
  const FieldIndex sideA(a);
  const FieldIndex sideB(b);
  CompareResult r;
  r.objectName = objectName;
  r.aName = aName;
  r.bName = bName;
  QStringList common;
  // Each name of A goes to either common or onlyInA. So every name lands in exactly one of common,
  // onlyInA and onlyInB, and yields at most one row.
  for (const QString& name : sideA.names) (sideB.byName.contains(name) ? common : r.onlyInA) << name;
  for (const QString& name : sideB.names)
    if (!sideA.byName.contains(name)) r.onlyInB << name;
  // Sorted before the loop so that changed comes out in name order.
  std::sort(common.begin(), common.end());
  for (const QString& name : common) {
    const SObjectField& fa = sideA.byName[name];
    const SObjectField& fb = sideB.byName[name];
    // Only fields with at least one differing attribute are kept; identical common fields produce
    // no row.
    if (!detail::diffFieldKeys(fa, fb).isEmpty()) r.changed << ChangedField{name, fa, fb};
  }
  std::sort(r.onlyInA.begin(), r.onlyInA.end());
  std::sort(r.onlyInB.begin(), r.onlyInB.end());

  const QString category = QStringLiteral("Field");
  RowBuilder builder;
  // Captures r and builder by reference, so every row comes from this one builder and lands in
  // r.rows.
  const auto addRow = [&](const QString& name, const QString& status, const QString& aValue, const QString& bValue) {
    r.rows.push_back(compare::compareRow(builder, category, name, status, aName, aValue, bName, bValue));
  };
  for (const QString& name : r.onlyInA)
    addRow(name, QStringLiteral("Only in ") + aName, detail::fieldSummary(sideA.byName[name]), QString());
  for (const QString& name : r.onlyInB)
    addRow(name, QStringLiteral("Only in ") + bName, QString(), detail::fieldSummary(sideB.byName[name]));
  for (const ChangedField& c : r.changed) {
    // The differing keys are computed again here, and both sides' summaries show only those
    // attributes.
    const QStringList keys = detail::diffFieldKeys(c.fieldA, c.fieldB);
    addRow(c.name, QStringLiteral("Different"), detail::fieldSummary(c.fieldA, keys),
           detail::fieldSummary(c.fieldB, keys));
  }
  // All rows share the category "Field", so this orders by name. Each name has exactly one row, so
  // there are no ties.
  compare::sortCompareRows(r.rows);
  // Same key order as compareRow writes: the three fixed keys, then the A and B side names.
  r.columns = QStringList{QStringLiteral("Category"), QStringLiteral("Name"), QStringLiteral("Status"), aName, bName};
  r.createdAtMicros = createdAtMicros;
  return r;
}

}  // namespace tavrel::object_compare
