#pragma once
#include "state/saved_items_controller.h"

namespace tavrel {

using SavedApexScript = SavedItem;  // `text` holds the Apex

// The saved Apex scripts of the Apex tab. The stored key keeps its "soql."
// prefix: scripts saved by earlier versions live under it.
class SavedApexController : public SavedItemsController {
  Q_OBJECT
 public:
  static constexpr const char* kStorageKey = "soql.savedApex.v1";
  static constexpr const char* kTextKey = "apex";
  static constexpr const char* kSectionsKey = "apex.savedScripts.loadDialog.groupExpanded.v1";

  explicit SavedApexController(PreferencesStore& preferences, QObject* parent = nullptr);

  QList<SavedApexScript> scripts() const { return items(); }
};

}  // namespace tavrel
