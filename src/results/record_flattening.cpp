/*
 * Turns nested record JSON into flat rows whose keys are dotted paths. flattenRecordTo first adds
 * the record's type and url from its attributes, then walks every entry. Nested objects recurse
 * with their path as prefix. Every other value goes in whole under its path, including subquery
 * results outside search style. The same walk is a template over two sinks, a JSON map and a
 * RowBuilder. ResultColumns gathers column names from built rows in first-seen order and can later
 * drop parent columns that hold nothing.
 */
#include "results/record_flattening.h"

#include <QSet>

namespace tavrel {

// {"totalSize":0,"done":true,"records":[]} qualifies; the same object without "done", or with
// "records" not a list, does not.
bool isSoqlSubqueryResult(const Json& value) {
  if (!value.is_object()) return false;
  const auto records = value.find("records");
  return value.contains("totalSize") && value.contains("done") && records != value.end() && records->is_array();
}

namespace {

// Where flattened entries go: a JSON map or a row under construction. Both
// keep a repeated key at its first place with the last value.
struct JsonOut {
  Json& out;
  void put(std::string key, const Json& value) { out[std::move(key)] = value; }
};
struct RowOut {
  RowBuilder& out;
  void put(const std::string& key, const Json& value) { out.addJson(key, value); }
};

template <class Out>
void flattenRecordInto(const Json& record, const std::string& prefix, Out& out, RowStyle style);

template <class Out>
void flattenEntry(const std::string& key, const Json& value, const std::string& prefix, Out& out, RowStyle style) {
  // Attributes are dropped at every depth; only the top-level ones feed the row, through
  // recordTypeAndUrl.
  if (key == "attributes") return;
  std::string path = prefix.empty() ? key : prefix + '.' + key;
  // {"Account":{"Name":"A"}} yields "Account.Name" = "A". In search style even subquery-shaped
  // objects are opened up this way.
  if (value.is_object() && (style == RowStyle::search || !isSoqlSubqueryResult(value))) {
    flattenRecordInto(value, path, out, style);
  } else {
    // Lists, scalars and null land here; a null lookup such as "Owner": null keeps an "Owner" key
    // holding null.
    out.put(std::move(path), value);
  }
}

template <class Out>
void flattenRecordInto(const Json& record, const std::string& prefix, Out& out, RowStyle style) {
  if (!record.is_object()) return;
  for (auto it = record.begin(); it != record.end(); ++it) flattenEntry(it.key(), it.value(), prefix, out, style);
}

template <class Out>
void flattenRecordTo(const Json& record, Out& out, RowStyle style) {
  if (record.is_object()) {
    const auto attributes = record.find("attributes");
    // Type and url are put before any field, so they come first in the row's key order.
    if (attributes != record.end())
      recordTypeAndUrl(*attributes, style, [&](const char* key, const std::string& text) { out.put(key, text); });
  }
  flattenRecordInto(record, std::string(), out, style);
}

}  // namespace

void flattenEntryInto(const std::string& key, const Json& value, RowBuilder& out, RowStyle style) {
  RowOut sink{out};
  flattenEntry(key, value, std::string(), sink, style);
}

void recordTypeAndUrl(const Json& attributes, RowStyle style,
                      const std::function<void(const char* key, const std::string& text)>& put) {
  if (!attributes.is_object()) return;
  // type becomes __sfType and url becomes __sfUrl; null or blank values add nothing.
  for (const auto& [source, target] : {std::pair{"type", "__sfType"}, std::pair{"url", "__sfUrl"}}) {
    const auto value = attributes.find(source);
    if (value == attributes.end() || value->is_null()) continue;
    const QString text = jsonValueText(*value);
    if (text.trimmed().isEmpty()) continue;
    put(target, ss(text));
    // Search rows also get the type under SObjectType, which isColumnKey counts as a visible
    // column, unlike the "__" keys.
    if (style == RowStyle::search && target == std::string_view("__sfType")) put("SObjectType", ss(text));
  }
}

void flattenRecordInto(const Json& record, const std::string& prefix, Json& out, RowStyle style) {
  JsonOut sink{out};
  flattenRecordInto(record, prefix, sink, style);
}

Json flattenRecord(const Json& record, RowStyle style) {
  Json row = Json::object();
  // One allocation for the usual row: growing the entry vector key by key
  // costs more than the flattening itself on large results.
  if (record.is_object()) row.get_ref<Json::object_t&>().reserve(record.size() + 4);
  JsonOut sink{row};
  flattenRecordTo(record, sink, style);
  return row;
}

Row flattenRecordRow(RowBuilder& builder, const Json& record, RowStyle style) {
  // The builder is reused across rows; beginRow and endRow bracket one row.
  builder.beginRow();
  RowOut sink{builder};
  flattenRecordTo(record, sink, style);
  return builder.endRow();
}

// Such keys stay in the row's data but never become columns.
bool isColumnKey(std::string_view key) { return key != "attributes" && !key.starts_with("__"); }

void ResultColumns::addKeysOf(const RecordRow& row) {
  // Rows that share a shape object have the same keys, so each shape is scanned once while rows of
  // it come in a run.
  if (row.sharedShape() == _lastShape) return;
  _lastShape = row.sharedShape();
  for (size_t i = 0; i < row.size(); ++i) {
    const std::string_view key = row.key(i);
    if (!isColumnKey(key)) continue;
    std::string text(key);
    if (_present.contains(text)) continue;
    _columns.append(qs(text));
    _present.insert(std::move(text));
  }
}

void ResultColumns::pruneEmptyParentColumns(const Rows& rows) {
  QStringList segments;
  QSet<QString> seen;
  for (const QString& column : std::as_const(_columns)) {
    const qsizetype dot = column.indexOf(u'.');
    // Skips columns without a dot and columns that start with one.
    if (dot < 1) continue;
    const QString segment = column.left(dot);
    if (!seen.contains(segment)) {
      seen.insert(segment);
      segments.append(segment);
    }
  }
  QSet<QString> marked;
  for (const QString& segment : std::as_const(segments)) {
    const std::string key = ss(segment);
    // Only prefixes that are columns themselves, such as "Owner" beside "Owner.Name", can be
    // pruned. Every row must be non-null for the lookup below.
    if (!_present.contains(key)) continue;
    bool holdsSomething = false;
    for (const Row& row : rows) {
      const Cell value = row->find(key);
      if (value.isAbsent()) continue;
      // A parent counts as empty when it is absent or blank in every row, as a null lookup is.
      if (!textForm(value).trimmed().isEmpty()) {
        holdsSomething = true;
        break;
      }
    }
    if (!holdsSomething) marked.insert(segment);
  }
  if (marked.isEmpty()) return;
  // Clearing the remembered shape makes the next addKeysOf rescan even a row of the same shape.
  _lastShape.reset();  // a dropped column comes back with the next row holding it
  _columns.removeIf([&](const QString& c) { return marked.contains(c); });
  for (const QString& m : std::as_const(marked)) _present.erase(ss(m));
}

void ResultColumns::clear() {
  _lastShape.reset();
  _columns.clear();
  _present.clear();
}

}  // namespace tavrel
