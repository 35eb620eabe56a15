#include "json_tree/json_open_paths.h"

#include "json_tree/index_detail.h"

#include <algorithm>

namespace tavrel::json_viewer {

JsonOpenPaths::JsonOpenPaths(QSet<QString> paths) : _text(std::move(paths)) {}

void JsonOpenPaths::setIndex(std::shared_ptr<const JsonDocumentIndex> index) {
  if (index == _index) return;
  QSet<QString> all = paths();
  _index = std::move(index);
  _open.clear();
  if (!_index) {
    _text = std::move(all);
    return;
  }
  _open.assign(static_cast<size_t>(_index->size()), 0);
  _text.clear();
  _insert(all);
}

bool JsonOpenPaths::_insert(const QSet<QString>& paths) {
  std::vector<int> nodes;
  QSet<QString> found;
  _index->findContainers(paths, nodes, found);
  bool opened = false;
  for (const int c : nodes) {
    std::uint8_t& flag = _open[static_cast<size_t>(_index->pathOwner(c))];
    opened = opened || !flag;
    flag = 1;
  }
  for (const QString& p : paths)
    if (!found.contains(p)) _text.insert(p);
  return opened;
}

void JsonOpenPaths::_openRoot() {
  // Every other path is longer than "root".
  if (_index && _index->size() > 0 && _index->isContainer(0))
    _open[0] = 1;
  else
    _text.insert(kRoot);
}

bool JsonOpenPaths::openTo(int node) {
  const JsonDocumentIndex& index = *_index;
  if (!index.pathsAreDistinct()) return _insert(detail::ancestorPathsForPath(index.path(node)));
  // The prefixes are the paths of the node and its ancestors, and a leaf's
  // path is no container's.
  bool opened = false;
  for (int p = node; p >= 0; p = index.node(p).parent) {
    if (!index.isContainer(p)) {
      _text.insert(index.path(p));
      continue;
    }
    std::uint8_t& flag = _open[static_cast<size_t>(index.pathOwner(p))];
    opened = opened || !flag;
    flag = 1;
  }
  return opened;
}

void JsonOpenPaths::toggle(int container) {
  std::uint8_t& flag = _open[static_cast<size_t>(_index->pathOwner(container))];
  flag = !flag;
}

void JsonOpenPaths::openAncestorsOfMatches(const std::vector<std::uint8_t>& hits, bool keys, bool values) {
  _openRoot();
  if (hits.empty() || !_index || _index->size() == 0) return;
  // Children come after their parent, so one backward pass marks every
  // container with a match below it, in a second bit of its own flag.
  const JsonDocumentIndex& index = *_index;
  constexpr std::uint8_t kBelow = 2;
  for (int i = index.size() - 1; i > 0; --i) {
    if ((_open[static_cast<size_t>(i)] & kBelow) || hitMatches(hits[static_cast<size_t>(i)], keys, values))
      _open[static_cast<size_t>(index.node(i).parent)] |= kBelow;
  }
  // A path's owner comes first, so its mark is read before it is set.
  for (int i = 0; i < index.size(); ++i) {
    std::uint8_t& flag = _open[static_cast<size_t>(i)];
    if (!(flag & kBelow)) continue;
    flag &= std::uint8_t(~kBelow);
    _open[static_cast<size_t>(index.pathOwner(i))] |= 1;
  }
}

void JsonOpenPaths::openAll() {
  _openRoot();
  if (!_index) return;
  for (int i = 0; i < _index->size(); ++i)
    if (_index->isContainer(i)) _openContainer(i);
}

void JsonOpenPaths::clear() {
  _text.clear();
  std::fill(_open.begin(), _open.end(), 0);
  _openRoot();
}

QSet<QString> JsonOpenPaths::paths() const {
  QSet<QString> out = _text;
  for (int i = 0; i < static_cast<int>(_open.size()); ++i)
    if (_index->isContainer(i) && isOpen(i)) out.insert(_index->path(i));
  return out;
}

void JsonOpenPaths::visibleLines(NodeList& out) const {
  out.clear();
  if (!_index) return;
  const JsonDocumentIndex& index = *_index;
  const auto next = [&](int i) { return index.isContainer(i) && !isOpen(i) ? index.node(i).end : i + 1; };
  // The first node from `i` on whose ancestors are all open.
  const auto firstVisible = [&](int i) {
    for (;;) {
      if (i >= index.size()) return i;
      int closedEnd = -1;
      for (int p = index.node(i).parent; p >= 0; p = index.node(p).parent)
        if (!isOpen(p)) closedEnd = index.node(p).end;
      if (closedEnd < 0) return i;
      i = closedEnd;
    }
  };
  collectNodes(static_cast<size_t>(index.size()), out, [&](size_t begin, size_t end, const auto& take) {
    for (int i = firstVisible(static_cast<int>(begin)); i < static_cast<int>(end); i = next(i)) take(i);
  });
}

}  // namespace tavrel::json_viewer
