#pragma once
// Reads one query page straight into rows. The page is parsed with SIMD
// instructions and its records are flattened from the parsed form, so no
// JSON document of the records is ever built; only a record's kept maps and
// lists become JSON values. What that reader refuses (invalid JSON among it)
// is read as a whole document instead, which gives the same rows and the
// JSON library's own errors.
#include "core/json.h"
#include "results/result_row.h"

#include <QByteArray>
#include <optional>

namespace tavrel {

struct QueryPageContents {
  bool rootIsObject = false;
  // The page's own members as JSON; nullopt when absent. A repeated member
  // takes its last value.
  std::optional<Json> totalSize;
  std::optional<Json> done;
  std::optional<Json> nextRecordsUrl;
  // The records that are maps, flattened, in response order.
  Rows rows;
};

// Throws Json::parse_error on invalid JSON and JsonTooDeep on nesting deeper
// than kMaxJsonDepth, as parseJson does, and StateError "Unexpected query
// response." for a number outside the double range. May grow the array's
// capacity, never its contents. Safe on any thread; the builder is used by
// one reader at a time.
QueryPageContents readQueryPage(QByteArray& bytes, RowBuilder& rows);

// The name of the SIMD kernel chosen for this machine ("haswell", ...).
const char* queryPageKernel();

}  // namespace tavrel
