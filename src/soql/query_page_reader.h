#pragma once
// Reads one query page straight into rows: the records are flattened as the
// parser walks them, so no document of the records is ever built. Only a
// record's nested maps and lists are built as JSON values, one at a time.
#include "core/json.h"
#include "results/result_row.h"

#include <QByteArray>
#include <optional>

namespace tavrel {

struct QueryPageContents {
  bool rootIsObject = false;
  // The page's own members as JSON; nullopt when absent.
  std::optional<Json> totalSize;
  std::optional<Json> done;
  std::optional<Json> nextRecordsUrl;
  // The records that are maps, flattened, in response order.
  Rows rows;
};

// Throws Json::parse_error on invalid JSON and JsonTooDeep on nesting deeper
// than kMaxJsonDepth, as parseJson does.
QueryPageContents readQueryPage(const QByteArray& bytes, RowBuilder& rows);

}  // namespace tavrel
