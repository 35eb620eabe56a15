/*
 * Fills the SavedItemTexts that the shared saved-item dialogs use for searches: their titles and
 * empty line, the item icon, the key from kSavedSearchesSectionsKey, and the label for items
 * without a connection.
 */
#include "screens/search/saved_search_dialogs.h"

namespace tavrel {

SavedItemTexts savedSearchTexts() {
  SavedItemTexts t;
  t.loadTitle = QStringLiteral("Saved searches");
  t.emptyLine = QStringLiteral("No saved searches.");
  t.renameTitle = QStringLiteral("Rename search");
  t.saveAsTitle = QStringLiteral("Save search as");
  t.itemIcon = QStringLiteral("search");
  t.sectionsKey = QString::fromLatin1(kSavedSearchesSectionsKey);
  t.subtitle = SavedItemTexts::Subtitle::text;
  t.noConnectionItem = QStringLiteral("Any connection");
  t.saveFailedTitle = QStringLiteral("Could not save the search");
  t.labelledSaveAsName = true;
  return t;
}

}  // namespace tavrel
