/*
 * Adapts the generic saved-item dialogs to SOQL queries. Each command builds the query texts and a
 * SavedItemsServices bundle, then returns the generic task as it is, without awaiting it. Load and
 * Save as pass the preferences, connections and saved queries; Save passes only the saved queries.
 */
#include "screens/query/saved_query_dialogs.h"

namespace tavrel {

// Rebuilt on each call; sectionsKey comes from kSavedQueriesSectionsKey and the subtitle kind is
// text.
SavedItemTexts savedQueryTexts() {
  SavedItemTexts t;
  t.loadTitle = QStringLiteral("Saved queries");
  t.emptyLine = QStringLiteral("No saved queries.");
  t.renameTitle = QStringLiteral("Rename query");
  t.saveAsTitle = QStringLiteral("Save query as");
  t.itemIcon = QStringLiteral("code");
  t.sectionsKey = QString::fromLatin1(kSavedQueriesSectionsKey);
  t.subtitle = SavedItemTexts::Subtitle::text;
  t.saveFailedTitle = QStringLiteral("Could not save the query");
  return t;
}

// Plain functions handing on the generic tasks: no coroutine frame here.
QCoro::Task<std::optional<SavedSoqlQuery>> showSavedQueriesLoadDialog(QWidget* tab, PreferencesStore& preferences,
                                                                      ConnectionsController& connections,
                                                                      SavedQueriesController& savedQueries,
                                                                      std::optional<QString> loadedQueryId,
                                                                      LoadedIdCallback onLoadedIdChanged) {
  // The loaded id and its change callback move into the generic task together with the three
  // services.
  return showSavedItemsLoadDialog(tab, savedQueryTexts(), SavedItemsServices{&preferences, &connections, &savedQueries},
                                  std::move(loadedQueryId), std::move(onLoadedIdChanged));
}

QCoro::Task<std::optional<SavedSoqlQuery>> showSaveQueryAsDialog(QWidget* tab, PreferencesStore& preferences,
                                                                 ConnectionsController& connections,
                                                                 std::optional<QString> activeConnectionId,
                                                                 SavedQueriesController& savedQueries,
                                                                 std::optional<QString> loadedQueryId, QString soql) {
  // The active connection's id and the current SOQL go to the generic Save as along with the
  // loaded id.
  return saveItemAs(tab, savedQueryTexts(), SavedItemsServices{&preferences, &connections, &savedQueries},
                    std::move(activeConnectionId), std::move(loadedQueryId), std::move(soql));
}

QCoro::Task<bool> saveExistingQuery(QWidget* tab, SavedQueriesController& savedQueries,
                                    std::optional<QString> loadedQueryId, QString soql) {
  // Save gets null preferences and connections; only the saved queries, the loaded id and the SOQL
  // are passed on.
  return saveExistingItem(tab, savedQueryTexts(), SavedItemsServices{nullptr, nullptr, &savedQueries},
                          std::move(loadedQueryId), std::move(soql));
}

}  // namespace tavrel
