/*
 * Supplies the texts and the list behind the Import tab's saved-mapping dialogs. savedMappingTexts
 * fills the SavedItemTexts that both the save-as and the load dialog receive.
 * SavedMappingCandidates adapts SavedFieldMappingsController to SavedItemLibrary for one object:
 * it filters, sorts and turns each mapping into an entry whose subtitle comes from
 * savedMappingSubtitle. Its rename and setConnection look up the stored record by id and write it
 * back through update with a single value changed.
 */
#include "screens/import/saved_mapping_dialogs.h"

#include "import/csv_reader.h"

#include <algorithm>

namespace tavrel {

SavedItemTexts savedMappingTexts() {
  SavedItemTexts t;
  t.loadTitle = QStringLiteral("Saved field mappings");
  t.emptyLine = QString();  // the dialog is not shown without a candidate
  t.renameTitle = QStringLiteral("Rename mapping");
  t.saveAsTitle = QStringLiteral("Save field mapping as");
  t.itemIcon = QStringLiteral("list_alt");
  t.sectionsKey = QString::fromLatin1(kSavedMappingsSectionsKey);
  t.subtitle = SavedItemTexts::Subtitle::text;
  t.saveFailedTitle = QStringLiteral("Could not save the mapping");
  t.setConnectionTitle = QStringLiteral("Move to connection");
  t.connectionRequired = true;
  t.closeWhenEmpty = true;
  return t;
}

QString savedMappingSubtitle(const SavedFieldMapping& mapping) {
  int mapped = 0;
  // Counts only entries whose target holds non-blank text, so a header kept with an empty target
  // is not counted; for example, targets Name, "" and none give "1 mapped".
  for (const ColumnMapping::Entry& entry : mapping.mappingBySourceColumn.entries())
    if (!isMissingOrBlankText(entry.target)) ++mapped;
  QStringList parts{mapping.sobject, QString::number(mapped) + QStringLiteral(" mapped")};
  if (!isMissingOrBlankText(mapping.externalIdField))
    parts.append(QStringLiteral("External ID: ") + *mapping.externalIdField);
  // Example: Account with three targets and External ID Ext_Id__c gives "Account • 3 mapped •
  // External ID: Ext_Id__c".
  return parts.join(QStringLiteral(" \u2022 "));
}

SavedMappingCandidates::SavedMappingCandidates(SavedFieldMappingsController& mappings, QString sobject)
    : _mappings(mappings), _sobject(std::move(sobject)) {}

QList<SavedFieldMapping> SavedMappingCandidates::candidates() const {
  QList<SavedFieldMapping> out;
  for (const SavedFieldMapping& m : _mappings.mappings())
    if (m.sobject == _sobject) out.append(m);
  return out;
}

std::optional<SavedFieldMapping> SavedMappingCandidates::candidate(const QString& id) const {
  // Filters the controller's list again on each call, so an id that belongs to another object's
  // mapping gives nullopt.
  for (const SavedFieldMapping& m : candidates())
    if (m.id == id) return m;
  return std::nullopt;
}

QList<SavedItemEntry> SavedMappingCandidates::entries() const {
  QList<SavedFieldMapping> sorted = candidates();
  // stable_sort keeps the controller's order among names that are equal ignoring case.
  std::stable_sort(sorted.begin(), sorted.end(), [](const SavedFieldMapping& a, const SavedFieldMapping& b) {
    return a.name.toLower() < b.name.toLower();
  });
  QList<SavedItemEntry> out;
  for (const SavedFieldMapping& m : sorted) out.append({m.id, m.name, m.connectionId, savedMappingSubtitle(m)});
  return out;
}

QCoro::Task<> SavedMappingCandidates::rename(QString id, QString name) {
  const std::optional<SavedFieldMapping> m = candidate(id);
  // An id that is not among this object's mappings is ignored.
  if (m)
    co_await _mappings.update(m->id, std::move(name), m->connectionId, m->sobject, m->mappingBySourceColumn,
                              m->externalIdField, m->useStrictValidation);
}

QCoro::Task<> SavedMappingCandidates::setConnection(QString id, std::optional<QString> connectionId) {
  const std::optional<SavedFieldMapping> m = candidate(id);
  // A nullopt connection changes nothing, so this path never leaves a mapping without a
  // connection.
  if (m && connectionId)
    co_await _mappings.update(m->id, m->name, std::move(*connectionId), m->sobject, m->mappingBySourceColumn,
                              m->externalIdField, m->useStrictValidation);
}

QCoro::Task<> SavedMappingCandidates::remove(QString id) { co_await _mappings.deleteMapping(std::move(id)); }

}  // namespace tavrel
