/*
 * Turns saved field mappings into JSON and back, and carries out the controller's save, update and
 * delete requests on a SavedItemsStore. The store is given toJson and fromJson as its converters,
 * so every record it reads or writes passes through them. Each request first loads the stored list
 * if nothing is loaded yet. It then builds its record through _record, so new and replaced records
 * are trimmed alike, passes the record to the store and emits changed().
 */
#include "import/saved_field_mappings.h"

#include "core/json_member.h"
#include "import/csv_reader.h"
#include "platform/preferences_store.h"

namespace tavrel {

namespace {

[[noreturn]] void wrongType(const char* key, const char* wanted) {
  // Raised as the JSON library's type_error, so callers handle it like any other member of the
  // wrong type.
  throw Json::type_error::create(302, std::string("saved field mapping \"") + key + "\" is not " + wanted, nullptr);
}

// A text member: nullopt when absent or null; a type error for anything else.
std::optional<QString> textMember(const Json& object, const char* key) {
  const Json* member = presentMember(object, key);
  if (!member) return std::nullopt;
  if (!member->is_string()) wrongType(key, "text");
  return qs(member->get_ref<const std::string&>());
}

// A stored target by its text form; blank means no target.
std::optional<QString> targetOf(const Json& value) {
  if (value.is_null()) return std::nullopt;
  QString text;
  // A number keeps its written form (5 gives "5"); a boolean, object or array falls back to its
  // JSON dump, so true is read as the target "true".
  if (value.is_string()) text = qs(value.get_ref<const std::string&>());
  else if (value.is_number()) text = qs(numberText(value));
  else text = qs(dumpJson(value));
  // Blank after conversion, such as "" or "  ", means no target, the same as null.
  if (isBlankText(text)) return std::nullopt;
  return text;
}

std::optional<QString> nonBlankTrimmed(const std::optional<QString>& text) {
  if (isMissingOrBlankText(text)) return std::nullopt;
  return trimText(*text);
}

}  // namespace

Json SavedFieldMapping::toJson() const {
  Json mapping = Json::object();
  for (const ColumnMapping::Entry& entry : mappingBySourceColumn.entries())
    mapping[ss(entry.header)] = entry.target ? Json(ss(*entry.target)) : Json(nullptr);
  Json object = Json::object();
  object["id"] = ss(id);
  object["name"] = ss(name);
  object["connectionId"] = ss(connectionId);
  object["sobject"] = ss(sobject);
  object["mappingBySourceColumn"] = std::move(mapping);
  object["externalIdField"] = externalIdField ? Json(ss(*externalIdField)) : Json(nullptr);
  object["useStrictValidation"] = useStrictValidation;
  return object;
}

std::optional<SavedFieldMapping> SavedFieldMapping::fromJson(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  // textMember throws for a non-text value, so a numeric "id" raises a type error rather than
  // being rejected by the blank check below.
  const std::optional<QString> id = textMember(object, "id");
  const std::optional<QString> name = textMember(object, "name");
  const std::optional<QString> connectionId = textMember(object, "connectionId");
  const std::optional<QString> sobject = textMember(object, "sobject");
  for (const std::optional<QString>* required : {&id, &name, &connectionId, &sobject})
    if (isMissingOrBlankText(*required)) return std::nullopt;

  SavedFieldMapping record;
  record.id = *id;
  record.name = *name;
  record.connectionId = *connectionId;
  record.sobject = *sobject;
  const auto mapping = object.find("mappingBySourceColumn");
  // A missing mapping, or one that is not an object, leaves the mapping empty without an error,
  // unlike the text members.
  if (mapping != object.end() && mapping->is_object()) {
    for (auto it = mapping->begin(); it != mapping->end(); ++it) record.mappingBySourceColumn.set(qs(it.key()), targetOf(*it));
  }
  const std::optional<QString> externalId = textMember(object, "externalIdField");
  // Not trimmed here; only _record trims, so a stored value keeps any spaces it was written with.
  if (!isMissingOrBlankText(externalId)) record.externalIdField = *externalId;
  if (const Json* strict = presentMember(object, "useStrictValidation")) {
    // Null counts as absent and keeps false; 0 or 1 throw here.
    if (!strict->is_boolean()) wrongType("useStrictValidation", "a boolean");
    record.useStrictValidation = strict->get<bool>();
  }
  return record;
}

SavedFieldMappingsController::SavedFieldMappingsController(PreferencesStore& preferences, QObject* parent)
    : QObject(parent),
      _store(
          preferences, QString::fromLatin1(kStorageKey), [](const SavedFieldMapping& m) { return m.toJson(); },
          [](const Json& object) { return SavedFieldMapping::fromJson(object); }) {}

QCoro::Task<> SavedFieldMappingsController::init() {
  _store.load();
  Q_EMIT changed();
  co_return;
}

void SavedFieldMappingsController::_ensureLoaded() {
  // Loading only when nothing is loaded yet keeps a change made before init() from writing over a
  // list that was never read.
  if (!_store.loaded()) _store.load();
}

SavedFieldMapping SavedFieldMappingsController::_record(QString id, const QString& name, const QString& connectionId,
                                                        const QString& sobject, ColumnMapping mapping,
                                                        const std::optional<QString>& externalIdField,
                                                        bool useStrictValidation) const {
  // The id is kept exactly as given while the other texts are trimmed, so update() looks the
  // record up by the id it received.
  return SavedFieldMapping{std::move(id),      trimText(name),
                           trimText(connectionId), trimText(sobject),
                           std::move(mapping), nonBlankTrimmed(externalIdField),
                           useStrictValidation};
}

QCoro::Task<SavedFieldMapping> SavedFieldMappingsController::saveNew(QString name, QString connectionId,
                                                                     QString sobject, ColumnMapping mappingBySourceColumn,
                                                                     std::optional<QString> externalIdField,
                                                                     bool useStrictValidation) {
  _ensureLoaded();
  SavedFieldMapping record = _record(_store.newId(), name, connectionId, sobject, std::move(mappingBySourceColumn),
                                     externalIdField, useStrictValidation);
  // Inserting at the front keeps the list newest first.
  _store.insertFirst(record);
  Q_EMIT changed();
  co_return record;
}

QCoro::Task<> SavedFieldMappingsController::update(QString id, QString name, QString connectionId, QString sobject,
                                                   ColumnMapping mappingBySourceColumn,
                                                   std::optional<QString> externalIdField, bool useStrictValidation) {
  _ensureLoaded();
  SavedFieldMapping record = _record(id, name, connectionId, sobject, std::move(mappingBySourceColumn),
                                     externalIdField, useStrictValidation);
  // changed() is emitted only when replace() reports that a record with this id existed.
  if (_store.replace(id, std::move(record))) Q_EMIT changed();
  co_return;
}

QCoro::Task<> SavedFieldMappingsController::deleteMapping(QString id) {
  _ensureLoaded();
  _store.removeAll(id);
  Q_EMIT changed();
  co_return;
}

}  // namespace tavrel
