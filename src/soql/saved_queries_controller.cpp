/*
 * Binds the shared saved-items controller to the SOQL text key and the saved-queries storage key.
 */
#include "soql/saved_queries_controller.h"

namespace tavrel {

SavedQueriesController::SavedQueriesController(PreferencesStore& preferences, QObject* parent)
    : SavedItemsController(preferences, SavedItemKind{kTextKey, kStorageKey}, parent) {}

}  // namespace tavrel
