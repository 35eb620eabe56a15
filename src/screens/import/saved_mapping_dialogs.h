#pragma once
// The Import tab's saved-mapping dialogs: what "Save field mapping as" and
// "Saved field mappings" show, and the saved mappings of one target object
// as the load dialog lists them.
#include "import/saved_field_mappings.h"
#include "widgets/saved_item_dialogs.h"

namespace tavrel {

inline constexpr const char* kSavedMappingsSectionsKey = "import.savedFieldMappings.loadDialog.groupExpanded.v1";

SavedItemTexts savedMappingTexts();

// The tile's second line: the object, "<n> mapped" and, when one is chosen,
// "External ID: <field>", joined with " • ".
QString savedMappingSubtitle(const SavedFieldMapping& mapping);

// The saved mappings of one object, of every connection. Tiles stand sorted
// by name ignoring case; a rename or move keeps every other value.
class SavedMappingCandidates : public SavedItemLibrary {
 public:
  SavedMappingCandidates(SavedFieldMappingsController& mappings, QString sobject);

  // In the list's order (newest first).
  QList<SavedFieldMapping> candidates() const;
  std::optional<SavedFieldMapping> candidate(const QString& id) const;

  QList<SavedItemEntry> entries() const override;
  QCoro::Task<> rename(QString id, QString name) override;
  QCoro::Task<> setConnection(QString id, std::optional<QString> connectionId) override;
  QCoro::Task<> remove(QString id) override;

 private:
  SavedFieldMappingsController& _mappings;
  QString _sobject;
};

}  // namespace tavrel
