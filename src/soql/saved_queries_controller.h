#pragma once
#include "state/saved_items_controller.h"

namespace tavrel {

using SavedSoqlQuery = SavedItem;  // `text` holds the SOQL

// The saved SOQL queries of the Query tab.
class SavedQueriesController : public SavedItemsController {
  Q_OBJECT
 public:
  static constexpr const char* kStorageKey = "soql.savedQueries.v1";
  static constexpr const char* kTextKey = "soql";

  explicit SavedQueriesController(PreferencesStore& preferences, QObject* parent = nullptr);

  QList<SavedSoqlQuery> queries() const { return items(); }
};

}  // namespace tavrel
