/*
 * Binds the shared saved-items logic to the Apex script keys declared beside this class.
 */
#include "apex/saved_apex_controller.h"

namespace tavrel {

SavedApexController::SavedApexController(PreferencesStore& preferences, QObject* parent)
    : SavedItemsController(preferences, SavedItemKind{kTextKey, kStorageKey}, parent) {}

}  // namespace tavrel
