#pragma once
// Result rows shared by the query controllers, the results grid, the exporters
// and the record dialogs.
#include "core/json.h"

#include <memory>
#include <utility>
#include <vector>

namespace tavrel {

// One flattened record: a JSON object from column key (dotted field path) to
// value, with "__sfType" / "__sfUrl" from the record's attributes. A row is
// made once and never changed; everything that shows or exports it holds the
// same object, so appending a page never copies earlier rows.
using Row = std::shared_ptr<const Json>;
using Rows = std::vector<Row>;

inline Row makeRow(Json object) { return std::make_shared<const Json>(std::move(object)); }

}  // namespace tavrel
