#include "results/record_flattening.h"

#include "soql/query_service.h"

#include <QSet>

namespace tavrel {

bool isSoqlSubqueryResult(const Json& value) {
  if (!value.is_object()) return false;
  const auto records = value.find("records");
  return value.contains("totalSize") && value.contains("done") && records != value.end() && records->is_array();
}

void flattenRecordInto(const Json& record, const std::string& prefix, Json& out, RowStyle style) {
  if (!record.is_object()) return;
  for (auto it = record.begin(); it != record.end(); ++it) {
    const std::string& key = it.key();
    if (key == "attributes") continue;
    std::string path = prefix.empty() ? key : prefix + '.' + key;
    const Json& value = it.value();
    if (value.is_object() && (style == RowStyle::search || !isSoqlSubqueryResult(value))) {
      flattenRecordInto(value, path, out, style);
    } else {
      out[std::move(path)] = value;
    }
  }
}

Json flattenRecord(const Json& record, RowStyle style) {
  Json row = Json::object();
  // One allocation for the usual row: growing the entry vector key by key
  // costs more than the flattening itself on large results.
  if (record.is_object()) row.get_ref<Json::object_t&>().reserve(record.size() + 4);
  if (record.is_object()) {
    const auto attributes = record.find("attributes");
    if (attributes != record.end() && attributes->is_object()) {
      for (const auto& [source, target] : {std::pair{"type", "__sfType"}, std::pair{"url", "__sfUrl"}}) {
        const auto value = attributes->find(source);
        if (value == attributes->end() || value->is_null()) continue;
        const QString text = jsonValueText(*value);
        if (text.trimmed().isEmpty()) continue;
        row[target] = ss(text);
        if (style == RowStyle::search && target == std::string_view("__sfType")) row["SObjectType"] = ss(text);
      }
    }
  }
  flattenRecordInto(record, std::string(), row, style);
  return row;
}

bool isColumnKey(std::string_view key) { return key != "attributes" && !key.starts_with("__"); }

void ResultColumns::addKeysOf(const Json& row) {
  if (!row.is_object()) return;
  for (auto it = row.begin(); it != row.end(); ++it) {
    const std::string& key = it.key();
    if (!isColumnKey(key) || _present.contains(key)) continue;
    _present.insert(key);
    _columns.append(qs(key));
  }
}

void ResultColumns::pruneEmptyParentColumns(const Rows& rows) {
  QStringList segments;
  QSet<QString> seen;
  for (const QString& column : std::as_const(_columns)) {
    const qsizetype dot = column.indexOf(u'.');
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
    if (!_present.contains(key)) continue;
    bool holdsSomething = false;
    for (const Row& row : rows) {
      const auto it = row->find(key);
      if (it == row->end() || it->is_null()) continue;
      if (!jsonValueText(*it).trimmed().isEmpty()) {
        holdsSomething = true;
        break;
      }
    }
    if (!holdsSomething) marked.insert(segment);
  }
  if (marked.isEmpty()) return;
  _columns.removeIf([&](const QString& c) { return marked.contains(c); });
  for (const QString& m : std::as_const(marked)) _present.erase(ss(m));
}

void ResultColumns::clear() {
  _columns.clear();
  _present.clear();
}

}  // namespace tavrel
