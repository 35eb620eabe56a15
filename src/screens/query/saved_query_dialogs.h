#pragma once
// The Query tab's saved-query commands: Load query, Save as and Save.
#include "soql/saved_queries_controller.h"
#include "widgets/saved_item_dialogs.h"

namespace tavrel {

class ConnectionsController;
class PreferencesStore;

inline constexpr const char* kSavedQueriesSectionsKey = "soql.savedQueries.loadDialog.groupExpanded.v1";

SavedItemTexts savedQueryTexts();

// The "Saved queries" dialog; gives the picked query for the tab to load
// (its text into the editor and the controller, its id as the loaded one).
QCoro::Task<std::optional<SavedSoqlQuery>> showSavedQueriesLoadDialog(QWidget* tab, PreferencesStore& preferences,
                                                                      ConnectionsController& connections,
                                                                      SavedQueriesController& savedQueries,
                                                                      std::optional<QString> loadedQueryId,
                                                                      LoadedIdCallback onLoadedIdChanged);

// "Save query as": gives the new query, whose id becomes the loaded one.
QCoro::Task<std::optional<SavedSoqlQuery>> showSaveQueryAsDialog(QWidget* tab, PreferencesStore& preferences,
                                                                 ConnectionsController& connections,
                                                                 std::optional<QString> activeConnectionId,
                                                                 SavedQueriesController& savedQueries,
                                                                 std::optional<QString> loadedQueryId, QString soql);

// Save: overwrites the loaded query's SOQL; false when nothing was written.
QCoro::Task<bool> saveExistingQuery(QWidget* tab, SavedQueriesController& savedQueries,
                                    std::optional<QString> loadedQueryId, QString soql);

}  // namespace tavrel
