/*
 * Binds the shared saved-items logic to the SOSL keys.
 */
#include "sosl/saved_sosl_controller.h"

namespace tavrel {

SavedSoslController::SavedSoslController(PreferencesStore& preferences, QObject* parent)
    : SavedItemsController(preferences, SavedItemKind{kTextKey, kStorageKey}, parent) {}

}  // namespace tavrel
