#pragma once
// The index of one JSON value that the tree viewer shows. A large document
// has millions of lines, so nothing is kept per line but a node number: the
// index holds every node's structure and its texts in two buffers, and a
// line's texts are made only when it is painted or asked for.
#include "core/json.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace tavrel {

enum class JsonNodeKind : std::uint8_t { object, array, leaf };

// One visible line.
struct JsonFlatNode {
  QString path;
  int depth = 0;
  QString keyLabel;
  QString preview;
  JsonNodeKind kind = JsonNodeKind::leaf;
  bool matches = false;
};

// The order in which "Previous/Next match" step through the matches: the
// order of the lines with everything expanded, or sorted by the path text
// (UTF-16 code units), as the Search tab's dialog has it.
enum class JsonMatchOrder { document, pathText };

namespace json_viewer {

// Leaves elements unset when a vector grows: a large one is then first
// written, page by page, by whichever thread fills that part of it.
template <typename T>
class UnsetAllocator : public std::allocator<T> {
 public:
  template <typename U>
  struct rebind {
    using other = UnsetAllocator<U>;
  };
  UnsetAllocator() noexcept = default;
  template <typename U>
  UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// Node numbers: of each visible line, or of each match.
using NodeList = std::vector<int, UnsetAllocator<int>>;

// Paths: "root"; an object's entry P + "." + key; an array element P + "[i]".
// Keys are not escaped.

namespace detail {

// The path itself and every prefix cut at its last "." or "[", plus "root".
QSet<QString> ancestorPathsForPath(const QString& path);

}  // namespace detail

// Where a lowered query occurs in one node: in its label, in its preview, or
// anywhere in its line's text (label, ": ", preview; what is emphasised).
enum JsonHit : std::uint8_t { labelHit = 1, previewHit = 2, lineHit = 4 };
inline bool hitMatches(std::uint8_t hit, bool keys, bool values) {
  return (keys && (hit & labelHit)) || (values && (hit & previewHit));
}

// Every node of a value once, in the order of its lines with everything
// expanded. A node is a few numbers; the previews of all nodes sit end to end
// in one buffer and their lower-cased forms (lowerKeepingPositions) in a
// second of the same length, and each distinct key is stored once, so that a
// search scans one text and no line owns a string. Never changed once made.
class JsonDocumentIndex {
 public:
  struct Node {
    std::int32_t parent = -1;  // -1 for root
    std::int32_t end = 0;      // one past the last node below
    std::int32_t label = 0;    // a key's number, or -1 - i for array element i
    std::uint32_t text = 0;    // where the preview starts in the buffers
    std::uint16_t depth = 0;
    JsonNodeKind kind = JsonNodeKind::leaf;
  };

  // The whole value.
  explicit JsonDocumentIndex(const Json& data);
  // The whole value of a JSON text, read without decoding it first; null
  // where the text does not decode or is a JSON null, as decoding does.
  static std::shared_ptr<const JsonDocumentIndex> fromText(const QString& text);
  // Only the lines open under `expanded`: a closed container's nodes are left
  // out. What a large document shows while its whole index is being made.
  JsonDocumentIndex(const Json& data, const QSet<QString>& expanded);
  // The same read from a JSON text in one quick pass; null where the text
  // does not hold one JSON value (its brackets are checked, not its every
  // token).
  static std::shared_ptr<const JsonDocumentIndex> openPartFromText(const QString& text,
                                                                   const QSet<QString>& expanded);

  int size() const { return static_cast<int>(_nodes.size()); }
  const Node& node(int i) const { return _nodes[static_cast<size_t>(i)]; }
  bool isContainer(int i) const { return node(i).kind != JsonNodeKind::leaf; }
  QString label(int i) const;
  int labelLength(int i) const;
  // The key a node is under; null for an array element.
  const QString* key(int i) const {
    const std::int32_t l = node(i).label;
    return l >= 0 ? &_keys[static_cast<size_t>(l)] : nullptr;
  }
  QStringView preview(int i) const;
  QString path(int i) const;
  // Appends what a node adds to its parent's path: "." and the key, or "[i]".
  void appendLabel(int i, QString& out) const;
  // The line of a node, made on demand.
  JsonFlatNode line(int i, bool matches) const;

  // Hit bits (JsonHit) of every node for a lower-cased query; all 0 for an
  // empty one. Gives up early (an empty result) once `cancel` is set.
  std::vector<std::uint8_t> hits(const QString& loweredQuery, const std::atomic_bool* cancel = nullptr) const;
  NodeList matchNodes(const std::vector<std::uint8_t>& hits, bool keys, bool values) const;
  // Sorts nodes by their path text, equal paths kept in order.
  void sortByPath(NodeList& nodes) const;
  QStringList paths(const NodeList& nodes) const;
  // Containers whose paths are equal stand for one path: the first of them.
  // Paths are all distinct unless a key holds a "." or a "[".
  int pathOwner(int container) const {
    return _pathOwners.empty() ? container : _pathOwners[static_cast<size_t>(container)];
  }
  bool pathsAreDistinct() const { return _pathOwners.empty(); }
  // The containers whose paths are in `paths`; `found` gets those paths.
  void findContainers(const QSet<QString>& paths, std::vector<int>& nodes, QSet<QString>& found) const;

 private:
  friend class IndexBuilder;
  JsonDocumentIndex() = default;
  bool _lineSpans(int i, QStringView loweredQuery) const;
  void _findPathOwners();

  std::vector<Node> _nodes;
  std::vector<std::int32_t> _pathOwners;  // empty while paths are distinct
  std::vector<QString> _keys;
  std::vector<QString> _lowerKeys;
  QString _text;   // previews end to end, one sentinel past the last
  QString _lower;  // the same lower-cased, position for position
};

// Every occurrence of `query` in `text`, case-insensitively, left to right
// without overlap, as (start, length) pairs. Empty for an empty query.
std::vector<std::pair<int, int>> highlightRanges(const QString& text, const QString& query);

}  // namespace json_viewer

}  // namespace tavrel
