#pragma once
// Named column mappings of the Import tab, each for one connection and one
// target object, kept newest first as one JSON array in the preferences.
#include "core/json.h"
#include "import/column_mapping.h"
#include "state/saved_items_store.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QCoro/QCoroTask>
#include <optional>

namespace tavrel {

class PreferencesStore;

// An immutable value; a change is a new record with the same id.
struct SavedFieldMapping {
  QString id;
  QString name;
  QString connectionId;
  QString sobject;
  ColumnMapping mappingBySourceColumn;
  std::optional<QString> externalIdField;
  bool useStrictValidation = false;

  // {"id", "name", "connectionId", "sobject", "mappingBySourceColumn",
  // "externalIdField", "useStrictValidation"} in this order.
  Json toJson() const;
  // Nothing when "id", "name", "connectionId" or "sobject" is missing, null
  // or blank. Map values are read by their text form (5 -> "5"), a blank one
  // as no target; a blank External ID field is none; a missing strict flag is
  // false. Throws Json::type_error for a member of the wrong type.
  static std::optional<SavedFieldMapping> fromJson(const Json& object);
};

// Owns the list. Each change is written before changed() is emitted; a
// failed write throws PlatformError, leaves the list as it was and emits
// nothing. A change asked for before init() has run loads the stored list
// first, so it cannot replace what was saved earlier.
class SavedFieldMappingsController : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kStorageKey = "import.savedFieldMappings.v1";

  explicit SavedFieldMappingsController(PreferencesStore& preferences, QObject* parent = nullptr);

  // Where unreadable stored text is kept before the next write replaces it.
  QString backupKey() const { return _store.backupKey(); }

  // Replaces the list with the stored one and notifies. Never fails, so it
  // may be started without awaiting it.
  QCoro::Task<> init();

  // A copy that does not follow later changes.
  QList<SavedFieldMapping> mappings() const { return _store.items(); }

  // Name, connection and object are trimmed; a blank External ID field is none.
  QCoro::Task<SavedFieldMapping> saveNew(QString name, QString connectionId, QString sobject,
                                         ColumnMapping mappingBySourceColumn, std::optional<QString> externalIdField,
                                         bool useStrictValidation);
  // Replaces the record in place; does nothing for an unknown id.
  QCoro::Task<> update(QString id, QString name, QString connectionId, QString sobject,
                       ColumnMapping mappingBySourceColumn, std::optional<QString> externalIdField,
                       bool useStrictValidation);
  // Removes every record with that id; writes and notifies in every case.
  QCoro::Task<> deleteMapping(QString id);

 Q_SIGNALS:
  void changed();

 private:
  void _ensureLoaded();
  SavedFieldMapping _record(QString id, const QString& name, const QString& connectionId, const QString& sobject,
                            ColumnMapping mapping, const std::optional<QString>& externalIdField,
                            bool useStrictValidation) const;

  SavedItemsStore<SavedFieldMapping> _store;
};

}  // namespace tavrel
