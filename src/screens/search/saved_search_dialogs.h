#pragma once
// The Search tab's saved-search commands: Load search, Save as and Save.
#include "sosl/saved_sosl_controller.h"
#include "widgets/saved_item_dialogs.h"

namespace tavrel {

inline constexpr const char* kSavedSearchesSectionsKey = "sosl.savedSearches.loadDialog.groupExpanded.v1";

SavedItemTexts savedSearchTexts();

}  // namespace tavrel
