/*
 * Turns a describe's JSON into typed records. SObjectDescribe::fromJson walks the "fields" array
 * and builds each object entry through SObjectFieldDescribe::fromJson. It drops the entries that
 * yield nothing and feeds the rest into an SObjectFieldMap, which keeps the describe's order
 * beside a name-to-position index. Along the way it records, per relationship name, the object
 * that relationship points to.
 */
#include "sobject/sobject_describe.h"

#include "core/json_member.h"

namespace tavrel {

namespace {

// A flag of a describe field: false when absent or null.
bool describeFlag(const Json& object, const char* key) {
  const Json* value = presentMember(object, key);
  if (!value) return false;
  if (!value->is_boolean()) throwJsonTypeError(std::string("describe field \"") + key + "\" is not a boolean");
  return value->get<bool>();
}

}  // namespace

std::optional<SObjectFieldDescribe> SObjectFieldDescribe::fromJson(const Json& object) {
  SObjectFieldDescribe field;
  // Absent or null members read as empty text, so a field lacking either a name or a type is
  // dropped by the check below.
  field.name = presentMemberText(object, "name").value_or(QString()).trimmed();
  field.type = presentMemberText(object, "type").value_or(QString()).trimmed();
  if (field.name.isEmpty() || field.type.isEmpty()) return std::nullopt;
  // Validated only: a describe with the wrong kind here is not one we understand.
  describeFlag(object, "nillable");
  describeFlag(object, "createable");
  describeFlag(object, "updateable");
  field.externalId = describeFlag(object, "externalId");
  const auto label = presentMemberText(object, "label");
  // A present label is used trimmed; an absent one falls back to the field name.
  field.label = label ? label->trimmed() : field.name;
  const QString relationship = presentMemberText(object, "relationshipName").value_or(QString()).trimmed();
  if (!relationship.isEmpty()) field.relationshipName = relationship;
  if (const Json* targets = presentMember(object, "referenceTo"); targets && targets->is_array()) {
    for (const Json& target : *targets) {
      if (target.is_null()) continue;
      const QString text = jsonValueText(target).trimmed();
      if (!text.isEmpty()) field.referenceTo.append(text);
    }
  }
  return field;
}

void SObjectFieldMap::insert(SObjectFieldDescribe field) {
  const auto it = _index.constFind(field.name);
  if (it != _index.constEnd()) {
    // A duplicate name overwrites the earlier entry in its slot, so order and index stay
    // unchanged: inserting A, B, then A again leaves [A, B] holding the second A's data.
    _fields[*it] = std::move(field);
    return;
  }
  _index.insert(field.name, _fields.size());
  _fields.append(std::move(field));
}

const SObjectFieldDescribe* SObjectFieldMap::find(const QString& name) const {
  const auto it = _index.constFind(name);
  return it == _index.constEnd() ? nullptr : &_fields[*it];
}

QStringList SObjectFieldMap::keys() const {
  QStringList out;
  out.reserve(_fields.size());
  for (const auto& f : _fields) out.append(f.name);
  return out;
}

SObjectDescribe SObjectDescribe::fromJson(const Json& object) {
  SObjectDescribe describe;
  describe.name = presentMemberText(object, "name").value_or(QString()).trimmed();
  if (const Json* fields = presentMember(object, "fields"); fields && fields->is_array()) {
    for (const Json& element : *fields) {
      if (!element.is_object()) continue;
      auto field = SObjectFieldDescribe::fromJson(element);
      if (!field) continue;
      // Only the first field naming a relationship sets its target, and only that field's first
      // referenceTo entry counts.
      if (field->relationshipName && !field->referenceTo.isEmpty() &&
          !describe.referenceTargetByRelationship.contains(*field->relationshipName))
        describe.referenceTargetByRelationship.insert(*field->relationshipName, field->referenceTo.front());
      describe.fields.insert(std::move(*field));
    }
  }
  return describe;
}

}  // namespace tavrel
