#pragma once
// Records of a query result become flat rows: dotted field paths to values,
// "__sfType" / "__sfUrl" from the record's attributes, subquery results kept
// whole (in query rows). The Query and Search controllers both build their
// rows this way.
#include "core/json.h"
#include "results/result_row.h"

#include <QStringList>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace tavrel {

// A map holding "totalSize", "done" and a list under "records".
bool isSoqlSubqueryResult(const Json& value);

// How a record becomes a row. Query rows keep subquery results whole. Search
// rows flatten every nested object (a search has no subqueries) and also
// carry the record's type under the visible key "SObjectType", since one
// search returns several objects.
enum class RowStyle { query, search };

// The flat row of one top-level record.
Json flattenRecord(const Json& record, RowStyle style = RowStyle::query);
// The same as a row of `builder`.
Row flattenRecordRow(RowBuilder& builder, const Json& record, RowStyle style = RowStyle::query);
// One entry of a record, flattened into the row under construction.
void flattenEntryInto(const std::string& key, const Json& value, RowBuilder& out, RowStyle style = RowStyle::query);
// The hidden "__sfType" / "__sfUrl" entries (and a search row's
// "SObjectType") a record's attributes give, through `put`.
void recordTypeAndUrl(const Json& attributes, RowStyle style,
                      const std::function<void(const char* key, const std::string& text)>& put);
// Adds the entries of `record` under `prefix` ("" at the top level) to `out`;
// no "__sf" keys.
void flattenRecordInto(const Json& record, const std::string& prefix, Json& out, RowStyle style = RowStyle::query);

// Row keys that are columns: all but "attributes" and keys starting "__".
bool isColumnKey(std::string_view key);

// The ordered columns of a result: keys in order of first appearance, row by
// row and page after page.
class ResultColumns {
 public:
  // Appends the row's column keys that are not columns yet.
  void addKeysOf(const RecordRow& row);
  // Drops a column such as "Account" when "Account.x" columns exist and no
  // row holds a non-blank value under "Account" (a relationship that was
  // null in some records). Only first segments are considered.
  void pruneEmptyParentColumns(const Rows& rows);
  void clear();

  const QStringList& columns() const { return _columns; }

 private:
  QStringList _columns;
  std::unordered_set<std::string> _present;
  std::shared_ptr<const RowShape> _lastShape;  // rows of one shape add nothing new
};

}  // namespace tavrel
