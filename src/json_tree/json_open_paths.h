#pragma once
// The open lines of the tree viewer over one index.
#include "json_tree/json_document_index.h"

#include <QSet>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace tavrel::json_viewer {

// The open paths ("root", a container's path, or any prefix a step to a
// match opened) over one index: a flag per container, and as text only the
// paths that no container of that index has, so that opening every
// container, or a search that opens thousands, makes no string per line.
// Without an index, every path is text.
class JsonOpenPaths {
 public:
  explicit JsonOpenPaths(QSet<QString> paths = {QStringLiteral("root")});

  const std::shared_ptr<const JsonDocumentIndex>& index() const { return _index; }
  // The same set of paths over another index (or none).
  void setIndex(std::shared_ptr<const JsonDocumentIndex> index);
  bool isOpen(int node) const {
    return node >= 0 && static_cast<size_t>(node) < _open.size() && _open[static_cast<size_t>(_index->pathOwner(node))];
  }
  // Opens the node's path and every prefix of it cut at a "." or a "[";
  // true when a container's lines open.
  bool openTo(int node);
  void toggle(int container);
  // "root" and every container with a match below it.
  void openAncestorsOfMatches(const std::vector<std::uint8_t>& hits, bool keys, bool values);
  // "root" and every object and array.
  void openAll();
  // Only "root".
  void clear();
  QSet<QString> paths() const;
  // The visible lines in pre-order: a container's nodes are skipped unless it is open.
  void visibleLines(NodeList& out) const;

 private:
  void _openContainer(int node) { _open[static_cast<size_t>(_index->pathOwner(node))] = 1; }
  void _openRoot();
  // Opens each path: the containers that have it, or as text; true when a
  // container's lines open.
  bool _insert(const QSet<QString>& paths);

  std::shared_ptr<const JsonDocumentIndex> _index;
  std::vector<std::uint8_t> _open;  // per node of the index, set at a path's owner
  QSet<QString> _text;
};

}  // namespace tavrel::json_viewer
