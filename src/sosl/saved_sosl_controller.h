#pragma once
#include "state/saved_items_controller.h"

namespace tavrel {

using SavedSoslSearch = SavedItem;  // `text` holds the SOSL

// The saved SOSL searches of the Search tab.
class SavedSoslController : public SavedItemsController {
  Q_OBJECT
 public:
  static constexpr const char* kStorageKey = "sosl.savedSearches.v1";
  static constexpr const char* kTextKey = "sosl";

  explicit SavedSoslController(PreferencesStore& preferences, QObject* parent = nullptr);

  QList<SavedSoslSearch> searches() const { return items(); }
};

}  // namespace tavrel
