#pragma once
// Walks over a decoded value by path text, made of the document index and the
// open paths the way the tree viewer uses them, so that what the viewer shows
// and finds can be checked without widgets.
#include "core/case_blind.h"
#include "core/json.h"
#include "json_tree/json_document_index.h"
#include "json_tree/json_open_paths.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace tavrel::test {

// The visible lines in pre-order. `query` is used as given (callers trim it);
// a blank query matches nothing.
inline std::vector<JsonFlatNode> flattenJson(const QSet<QString>& expandedPaths, const QString& query,
                                             const Json& data, bool searchKeys, bool searchValues) {
  using namespace json_viewer;
  const auto shared = std::make_shared<const JsonDocumentIndex>(data);
  const JsonDocumentIndex& index = *shared;
  const QString q = query.trimmed().isEmpty() ? QString() : lowerKeepingPositions(query);
  const std::vector<std::uint8_t> flags = index.hits(q);
  JsonOpenPaths open(expandedPaths);
  open.setIndex(shared);
  NodeList nodes;
  open.visibleLines(nodes);
  std::vector<JsonFlatNode> out;
  out.reserve(nodes.size());
  for (const int i : nodes) out.push_back(index.line(i, hitMatches(flags[static_cast<size_t>(i)], searchKeys, searchValues)));
  return out;
}

// Paths of every matching node over the whole value: in the lines' order with
// everything expanded, or sorted by their text. Trims the query itself.
inline QStringList matchPaths(const QString& query, const Json& data, bool searchKeys, bool searchValues,
                              JsonMatchOrder order = JsonMatchOrder::document) {
  const QString q = lowerKeepingPositions(query.trimmed());
  if (q.isEmpty()) return {};
  const json_viewer::JsonDocumentIndex index(data);
  json_viewer::NodeList matches = index.matchNodes(index.hits(q), searchKeys, searchValues);
  if (order == JsonMatchOrder::pathText) index.sortByPath(matches);
  return index.paths(matches);
}

// "root" and every container with a match below it; empty for a blank query.
inline QSet<QString> expandedAncestorsForQuery(const QString& query, const Json& data, bool searchKeys,
                                               bool searchValues) {
  const QString q = lowerKeepingPositions(query.trimmed());
  if (q.isEmpty()) return {};
  json_viewer::JsonOpenPaths open(QSet<QString>{});
  open.setIndex(std::make_shared<const json_viewer::JsonDocumentIndex>(data));
  open.openAncestorsOfMatches(open.index()->hits(q), searchKeys, searchValues);
  return open.paths();
}

// "root" and the path of every object and array.
inline QSet<QString> allExpandablePaths(const Json& data) {
  json_viewer::JsonOpenPaths open(QSet<QString>{});
  open.setIndex(std::make_shared<const json_viewer::JsonDocumentIndex>(data));
  open.openAll();
  return open.paths();
}

}  // namespace tavrel::test
