/*
 * Builds and searches the index of a JSON value. ValueWalk goes through a decoded value depth
 * first, adding each node to an IndexBuilder with its parent, label and depth, then its preview,
 * and closes it after its children, so a node's descendants take the numbers right after it. Keys
 * are stored once and referred to by number; array elements use -1 - i, and paths are rebuilt from
 * the parent chain only when asked for. hits() scans slices of nodes on the thread pool, and
 * matchNodes() turns its bits into node lists. walkContainers serves both the path-owner pass and
 * the lookup of containers by path.
 */
#include "json_tree/json_document_index.h"

#include "core/background.h"
#include "core/case_blind.h"
#include "json_tree/index_detail.h"
#include "json_tree/json_index_builder.h"

#include <QHash>
#include <QVarLengthArray>

#include <algorithm>

namespace tavrel::json_viewer {

namespace {

QString indexLabel(size_t i) { return QLatin1Char('[') + QString::number(i) + QLatin1Char(']'); }

// The walks below build the path in one buffer and cut it back after each
// child, so that only the paths that are kept are copied.
class PathBuffer {
 public:
  PathBuffer() : _path(kRoot) {}
  QString& path() { return _path; }
  qsizetype mark() const { return _path.size(); }
  void pop(qsizetype mark) { _path.truncate(mark); }

 private:
  QString _path;
};

}  // namespace

// The walk over a decoded value. With `expanded`, a closed container's
// nodes are left out.
class ValueWalk {
 public:
  ValueWalk(IndexBuilder& builder, const QSet<QString>* expanded) : _builder(builder), _expanded(expanded) {}

  // label is a key number, or -1 - i for element i (element 0 gives -1, element 3 gives -4), which
  // label() and appendLabel() turn back into "[i]".
  void walk(const Json& value, int depth, int parent, std::int32_t label) {
    const JsonNodeKind kind =
        value.is_object() ? JsonNodeKind::object : value.is_array() ? JsonNodeKind::array : JsonNodeKind::leaf;
    const int self = _builder.add(parent, label, depth, kind);
    preview(value, kind);
    // Without an expanded set every container is open; a closed one still gets its own node and
    // count preview, only its children are left out.
    const bool open = kind != JsonNodeKind::leaf && (!_expanded || _expanded->contains(_path.path()));
    if (open && value.is_object()) {
      std::vector<std::pair<std::int32_t, const Json*>> entries;
      entries.reserve(value.size());
      for (auto it = value.begin(); it != value.end(); ++it) entries.emplace_back(_builder.keyId(it.key()), &it.value());
      // Keys go in the builder's order; the stable sort keeps keys that rank equal in the order
      // the value gives them.
      std::stable_sort(entries.begin(), entries.end(),
                       [this](const auto& a, const auto& b) { return _builder.keyBefore(a.first, b.first); });
      for (const auto& [key, child] : entries) {
        const auto mark = _path.mark();
        // The path is only built when there is an expanded set to look it up in, so the full walk
        // does no string work for it.
        if (_expanded) _path.path() += QLatin1Char('.') + _builder.key(key);
        walk(*child, depth + 1, self, key);
        _path.pop(mark);
      }
    } else if (open) {
      for (size_t i = 0; i < value.size(); ++i) {
        const auto mark = _path.mark();
        if (_expanded) _path.path() += indexLabel(i);
        walk(value[i], depth + 1, self, -1 - static_cast<std::int32_t>(i));
        _path.pop(mark);
      }
    }
    _builder.close(self);
  }

 private:
  void preview(const Json& value, JsonNodeKind kind) {
    switch (value.type()) {
      case Json::value_t::string:
        _builder.stringPreview(value.get_ref<const std::string&>());
        break;
      case Json::value_t::null:
        _builder.plainPreview("null");
        break;
      case Json::value_t::boolean:
        _builder.plainPreview(value.get<bool>() ? "true" : "false");
        break;
      case Json::value_t::number_integer:
      case Json::value_t::number_unsigned:
      case Json::value_t::number_float:
        _builder.plainPreview(numberText(value));
        break;
      case Json::value_t::object:
      case Json::value_t::array:
        _builder.countPreview(kind, value.size());
        break;
      default:
        _builder.plainPreview(dumpJson(value));
    }
  }

  IndexBuilder& _builder;
  const QSet<QString>* _expanded;
  PathBuffer _path;
};

namespace {

// A query with any other character cannot occur inside an "[i]" label, so hits() then skips making
// those label strings.
bool onlyIndexLabelCharacters(QStringView text) {
  for (const QChar c : text)
    if (!(c.isDigit() && c.unicode() < 128) && c != QLatin1Char('[') && c != QLatin1Char(']')) return false;
  return true;
}

// Nodes and preview characters of a value, at most: the buffers are made
// that large at once instead of growing (and being copied) on the way.
void countNodes(const Json& value, size_t& nodes, size_t& chars) {
  ++nodes;
  switch (value.type()) {
    case Json::value_t::string: {
      const std::string& s = value.get_ref<const std::string&>();
      // The UTF-8 byte count is never below the UTF-16 length; two more and one per newline leave
      // room for characters the preview may add.
      chars += s.size() + 2 + static_cast<size_t>(std::count(s.begin(), s.end(), '\n'));
      break;
    }
    case Json::value_t::object:
    case Json::value_t::array:
      // Example: an array of 120 elements adds 2 + 3 = 5 here before its children are counted.
      chars += 2 + decimalDigits(value.size());
      for (const auto& child : value) countNodes(child, nodes, chars);
      break;
    case Json::value_t::number_integer: {
      const auto n = value.get<std::int64_t>();
      // Negating in unsigned arithmetic keeps the most negative value from overflowing; the sign
      // takes one character, so -120 adds 1 + 3 = 4.
      chars += 1 + decimalDigits(n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n));
      break;
    }
    case Json::value_t::number_unsigned:
      chars += decimalDigits(value.get<std::uint64_t>());
      break;
    case Json::value_t::boolean:
    case Json::value_t::null:
      // 5 is the length of "false", the longest of "true", "false" and "null".
      chars += 5;
      break;
    default:
      chars += 32;
  }
}

}  // namespace

JsonDocumentIndex::JsonDocumentIndex(const Json& data) {
  size_t nodes = 0;
  size_t chars = 0;
  // Counting first lets the builder reserve its buffers once; the partial constructor below skips
  // this, as it walks only part of the value.
  countNodes(data, nodes, chars);
  IndexBuilder builder(*this);
  builder.reserve(nodes, chars);
  ValueWalk(builder, nullptr).walk(data, 0, -1, IndexBuilder::kRootKey);
  builder.finish();
}

JsonDocumentIndex::JsonDocumentIndex(const Json& data, const QSet<QString>& expanded) {
  IndexBuilder builder(*this);
  ValueWalk(builder, &expanded).walk(data, 0, -1, IndexBuilder::kRootKey);
  builder.finish();
}

QString JsonDocumentIndex::label(int i) const {
  const std::int32_t l = node(i).label;
  return l >= 0 ? _keys[static_cast<size_t>(l)] : indexLabel(static_cast<size_t>(-1 - l));
}

int JsonDocumentIndex::labelLength(int i) const {
  const std::int32_t l = node(i).label;
  if (l >= 0) return static_cast<int>(_keys[static_cast<size_t>(l)].size());
  int digits = 1;
  // Example: label -13 is element 12, two digits, so the length is 4, that of "[12]".
  for (std::int32_t n = -1 - l; n >= 10; n /= 10) ++digits;
  return digits + 2;
}

QStringView JsonDocumentIndex::preview(int i) const {
  const qsizetype start = node(i).text;
  // Previews lie end to end, so a node's preview ends where the next node's begins; the last one
  // runs to the end of the buffer.
  const qsizetype end = i + 1 < size() ? qsizetype(node(i + 1).text) : _text.size();
  return QStringView(_text).mid(start, end - start);
}

void JsonDocumentIndex::appendLabel(int i, QString& out) const {
  const std::int32_t l = node(i).label;
  if (l >= 0) {
    out += QLatin1Char('.');
    out += _keys[static_cast<size_t>(l)];
  } else {
    out += QLatin1Char('[');
    out += QString::number(-1 - l);
    out += QLatin1Char(']');
  }
}

QString JsonDocumentIndex::path(int i) const {
  QVarLengthArray<int, 32> chain;
  // Climbs to the root, node 0, which adds nothing, then appends labels from the top down: element
  // 2 of key "a" under the root gives "root.a[2]". Up to 32 levels need no heap allocation.
  for (int p = i; p > 0; p = node(p).parent) chain.append(p);
  QString out = kRoot;
  for (qsizetype k = chain.size() - 1; k >= 0; --k) appendLabel(chain[k], out);
  return out;
}

JsonFlatNode JsonDocumentIndex::line(int i, bool matches) const {
  return {path(i), node(i).depth, label(i), preview(i).toString(), node(i).kind, matches};
}

bool JsonDocumentIndex::_lineSpans(int i, QStringView q) const {
  // An occurrence that is neither in the label nor in the preview covers the
  // ":" of the ": " between them.
  const std::int32_t l = node(i).label;
  const QString indexText = l >= 0 ? QString() : indexLabel(static_cast<size_t>(-1 - l));
  const QStringView label = l >= 0 ? QStringView(_lowerKeys[static_cast<size_t>(l)]) : QStringView(indexText);
  const qsizetype start = node(i).text;
  const qsizetype end = i + 1 < size() ? qsizetype(node(i + 1).text) : _lower.size();
  const QStringView preview = QStringView(_lower).mid(start, end - start);
  // Each ":" in the query is tried as the separator: the part before must end the lowered label,
  // the part after must be empty or a space and a start of the preview. Example: label "age",
  // preview "42", query "ge: 4" splits at 2; "ge" ends "age" and "4" starts "42", so the line
  // matches.
  for (qsizetype k = 0; k < q.size(); ++k) {
    if (q[k] != QLatin1Char(':')) continue;
    if (!label.endsWith(q.left(k))) continue;
    const QStringView rest = q.mid(k + 1);
    if (rest.isEmpty()) return true;
    if (rest[0] == QLatin1Char(' ') && preview.startsWith(rest.mid(1))) return true;
  }
  return false;
}

std::vector<std::uint8_t> JsonDocumentIndex::hits(const QString& q, const std::atomic_bool* cancel) const {
  std::vector<std::uint8_t> out(_nodes.size(), 0);
  // An empty query or index gives the all-zero vector, not the empty one that means cancelled.
  if (q.isEmpty() || _nodes.empty()) return out;
  std::atomic_bool stopped{false};
  // Once any slice sees the cancel flag, stopped stays set, so every other slice stops at its next
  // check.
  const auto cancelled = [&] {
    if (cancel && cancel->load(std::memory_order_relaxed)) stopped = true;
    return stopped.load(std::memory_order_relaxed);
  };
  std::vector<std::uint8_t> keyHit(_lowerKeys.size(), 0);
  for (size_t k = 0; k < _lowerKeys.size(); ++k) keyHit[k] = _lowerKeys[k].contains(q);
  const bool indexLabels = onlyIndexLabelCharacters(q);
  const bool spans = q.contains(QLatin1Char(':'));
  const QStringView lower(_lower);
  const int n = size();
  const auto textEnd = [&](int i) { return i + 1 < n ? qsizetype(_nodes[static_cast<size_t>(i) + 1].text) : lower.size(); };
  forSlices(
      _nodes.size(),
      [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
          const std::int32_t l = _nodes[i].label;
          const bool hit = l >= 0 ? keyHit[static_cast<size_t>(l)] != 0
                                  : indexLabels && indexLabel(static_cast<size_t>(-1 - l)).contains(q);
          // A label hit also marks the line, since the label is part of the line's text.
          if (hit) out[i] = labelHit | lineHit;
        }
        // One scan over the slice's previews; an occurrence that runs into
        // the next node's preview is no match of either.
        const QStringView previews = lower.first(textEnd(static_cast<int>(end) - 1));
        qsizetype from = _nodes[begin].text;
        int at = static_cast<int>(begin);
        for (int round = 0;; ++round) {
          // Cancellation is looked at only every 1024 searches, and below every 4096 nodes, to
          // keep the atomic reads rare.
          if ((round & 1023) == 0 && cancelled()) return;
          const qsizetype found = previews.indexOf(q, from);
          if (found < 0) break;
          while (textEnd(at) <= found) ++at;
          // at has just moved forward to the node whose preview holds the found position; both
          // only increase.
          if (found + q.size() <= textEnd(at)) {
            out[static_cast<size_t>(at)] |= previewHit | lineHit;
            // One occurrence is enough for a node, so the search resumes at the next node's
            // preview.
            from = textEnd(at);
          } else {
            // Searching again one position later can still find an occurrence inside the next
            // preview: query "ab" over previews "xa" and "bab" first finds the straddling one,
            // then the "ab" inside "bab".
            from = found + 1;
          }
        }
        // _lineSpans only tries positions of ":" in the query, so without one this pass has
        // nothing to find.
        if (!spans) return;
        for (size_t i = begin; i < end; ++i) {
          if ((i & 4095) == 0 && cancelled()) return;
          if (!(out[i] & lineHit) && _lineSpans(static_cast<int>(i), q)) out[i] |= lineHit;
        }
      },
      kSearchSlice);
  // Callers tell a cancelled search by its empty result.
  if (cancelled()) return {};
  return out;
}

NodeList JsonDocumentIndex::matchNodes(const std::vector<std::uint8_t>& hits, bool keys, bool values) const {
  NodeList out;
  if (hits.empty()) return out;
  // A node is taken only for its label or preview bit; lineHit alone never selects it.
  collectNodes(hits.size(), out, [&](size_t begin, size_t end, const auto& take) {
    for (size_t i = begin; i < end; ++i)
      if (hitMatches(hits[i], keys, values)) take(static_cast<int>(i));
  });
  return out;
}

void JsonDocumentIndex::sortByPath(NodeList& nodes) const {
  std::vector<std::pair<QString, int>> keyed;
  keyed.reserve(nodes.size());
  for (const int i : nodes) keyed.emplace_back(path(i), i);
  // Each path is made once instead of in every comparison; comparing UTF-16 code units puts
  // "root.a[10]" before "root.a[2]".
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t k = 0; k < keyed.size(); ++k) nodes[k] = keyed[k].second;
}

QStringList JsonDocumentIndex::paths(const NodeList& nodes) const {
  QStringList out;
  out.reserve(static_cast<qsizetype>(nodes.size()));
  for (const int i : nodes) out.append(path(i));
  return out;
}

namespace {

// Visits the containers that `wanted` accepts, in pre-order, with the path of
// each in one buffer; a container that is not wanted is not entered.
template <typename Wanted, typename Visit>
void walkContainers(const JsonDocumentIndex& index, int i, QString& path, const Wanted& wanted, const Visit& visit) {
  visit(i, path);
  const int end = index.node(i).end;
  // Jumping to each child's end skips its subtree, so only direct children are looked at, and
  // leaves are passed over.
  for (int c = i + 1; c < end; c = index.node(c).end) {
    if (!index.isContainer(c)) continue;
    const qsizetype mark = path.size();
    index.appendLabel(c, path);
    if (wanted(path)) walkContainers(index, c, path, wanted, visit);
    path.truncate(mark);
  }
}

bool mayRepeatPaths(const std::vector<QString>& keys) {
  return std::any_of(keys.begin(), keys.end(),
                     [](const QString& k) { return k.contains(QLatin1Char('.')) || k.contains(QLatin1Char('[')); });
}

}  // namespace

void JsonDocumentIndex::_findPathOwners() {
  // Only a key with a "." or a "[" can spell another node's path.
  _pathOwners.clear();
  // With no key holding "." or "[", or a leaf at the root, container paths cannot repeat and
  // _pathOwners stays empty.
  if (_nodes.empty() || !isContainer(0) || !mayRepeatPaths(_keys)) return;
  std::vector<std::int32_t> owners(_nodes.size());
  for (size_t i = 0; i < owners.size(); ++i) owners[i] = static_cast<std::int32_t>(i);
  QHash<QString, std::int32_t> first;
  bool repeated = false;
  QString path = kRoot;
  // Pre-order makes the first container reached with a path its owner. Example: key "a.b" holding
  // an object, beside key "a" holding an object under key "b", gives two containers at "root.a.b";
  // the later points to the earlier.
  walkContainers(
      *this, 0, path, [](const QString&) { return true; },
      [&](int c, const QString& p) {
        const auto it = first.constFind(p);
        if (it == first.constEnd()) {
          first.insert(p, c);
        } else {
          owners[static_cast<size_t>(c)] = *it;
          repeated = true;
        }
      });
  if (repeated) _pathOwners = std::move(owners);
}

void JsonDocumentIndex::findContainers(const QSet<QString>& paths, std::vector<int>& nodes, QSet<QString>& found) const {
  if (_nodes.empty() || paths.isEmpty() || !isContainer(0)) return;
  // Only containers on the way to a wanted path are entered: every
  // container's path is a prefix of its descendants', cut at a "." or "[".
  QSet<QString> prefixes;
  for (const QString& p : paths) prefixes.unite(detail::ancestorPathsForPath(p));
  QString path = kRoot;
  walkContainers(
      *this, 0, path, [&](const QString& p) { return prefixes.contains(p); },
      [&](int c, const QString& p) {
        // nodes and found are appended to, not cleared, and every container with a wanted path is
        // added, repeated paths included.
        if (!paths.contains(p)) return;
        nodes.push_back(c);
        found.insert(p);
      });
}

QSet<QString> detail::ancestorPathsForPath(const QString& path) {
  // Example: "root.a[2].b" yields itself, "root.a[2]", "root.a" and "root"; an empty path yields
  // only "root".
  QSet<QString> out{kRoot};
  QString p = path;
  while (!p.isEmpty()) {
    out.insert(p);
    // lastIndexOf gives -1 for an absent character, so max picks the later cut, or -1 when neither
    // occurs.
    const qsizetype cut = std::max(p.lastIndexOf(QLatin1Char('.')), p.lastIndexOf(QLatin1Char('[')));
    if (cut < 0) break;
    p.truncate(cut);
  }
  return out;
}

std::vector<std::pair<int, int>> highlightRanges(const QString& text, const QString& query) {
  std::vector<std::pair<int, int>> out;
  if (query.isEmpty()) return out;
  // The lowered needle keeps the query's length, so each range's length, taken from it, fits the
  // text it covers.
  const QString needle = lowerKeepingPositions(query);
  qsizetype from = 0;
  while (from <= text.size()) {
    const qsizetype at = indexOfCaseBlind(text, needle, from);
    if (at < 0) break;
    out.emplace_back(static_cast<int>(at), static_cast<int>(needle.size()));
    // Resuming after the whole match keeps ranges apart: "aaa" with "aa" gives only (0, 2).
    from = at + needle.size();
  }
  return out;
}

}  // namespace tavrel::json_viewer
