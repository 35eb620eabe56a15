#include "json_view/json_tree_viewer.h"
#include "json_view/json_index_builder.h"

#include "core/background.h"
#include "core/case_blind.h"
#include "core/freed_memory.h"

#include "look/icons.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QEasingCurve>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVarLengthArray>
#include <QVariantAnimation>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace tavrel {

namespace json_viewer {

namespace {

const QString kRoot = QStringLiteral("root");
// Nodes a search pass takes on one thread at a time.
constexpr size_t kSearchSlice = 65536;

// The nodes that `select(begin, end, take)` takes from each slice of
// [0, n), in order: each slice counts its own, then writes them at its
// place, so that the list is made at its size and filled in parallel.
template <typename Select>
void collectNodes(size_t n, NodeList& out, const Select& select) {
  out.clear();
  if (n == 0) return;
  std::vector<size_t> offsets((n + kSearchSlice - 1) / kSearchSlice + 1, 0);
  forSlices(
      n,
      [&](size_t begin, size_t end) {
        size_t count = 0;
        select(begin, end, [&count](int) { ++count; });
        offsets[begin / kSearchSlice + 1] = count;
      },
      kSearchSlice);
  for (size_t k = 1; k < offsets.size(); ++k) offsets[k] += offsets[k - 1];
  out.resize(offsets.back());
  forSlices(
      n,
      [&](size_t begin, size_t end) {
        size_t at = offsets[begin / kSearchSlice];
        select(begin, end, [&](int i) { out[static_cast<size_t>(at++)] = i; });
      },
      kSearchSlice);
}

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

  void walk(const Json& value, int depth, int parent, std::int32_t label) {
    const JsonNodeKind kind =
        value.is_object() ? JsonNodeKind::object : value.is_array() ? JsonNodeKind::array : JsonNodeKind::leaf;
    const int self = _builder.add(parent, label, depth, kind);
    preview(value, kind);
    const bool open = kind != JsonNodeKind::leaf && (!_expanded || _expanded->contains(_path.path()));
    if (open && value.is_object()) {
      std::vector<std::pair<std::int32_t, const Json*>> entries;
      entries.reserve(value.size());
      for (auto it = value.begin(); it != value.end(); ++it) entries.emplace_back(_builder.keyId(it.key()), &it.value());
      std::stable_sort(entries.begin(), entries.end(),
                       [this](const auto& a, const auto& b) { return _builder.keyBefore(a.first, b.first); });
      for (const auto& [key, child] : entries) {
        const auto mark = _path.mark();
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

void sortForOrder(QStringList& paths, JsonMatchOrder order) {
  // QString's operator< compares UTF-16 code units, so root.a[10] comes
  // before root.a[2].
  if (order == JsonMatchOrder::pathText) std::stable_sort(paths.begin(), paths.end());
}

bool onlyIndexLabelCharacters(QStringView text) {
  for (const QChar c : text)
    if (!(c.isDigit() && c.unicode() < 128) && c != QLatin1Char('[') && c != QLatin1Char(']')) return false;
  return true;
}

}  // namespace

QString _jsonValueToShortString(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return QStringLiteral("null");
    case Json::value_t::string: {
      QString text = QString::fromStdString(value.get_ref<const std::string&>());
      text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
      return QLatin1Char('"') + text + QLatin1Char('"');
    }
    case Json::value_t::boolean:
      return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return QString::fromStdString(numberText(value));
    case Json::value_t::object:
      return QLatin1Char('{') + QString::number(value.size()) + QLatin1Char('}');
    case Json::value_t::array:
      return QLatin1Char('[') + QString::number(value.size()) + QLatin1Char(']');
    default:
      return QString::fromStdString(dumpJson(value));
  }
}

namespace {

// Nodes and preview characters of a value, at most: the buffers are made
// that large at once instead of growing (and being copied) on the way.
size_t digits(std::uint64_t n) {
  size_t d = 1;
  for (; n >= 10; n /= 10) ++d;
  return d;
}

void countNodes(const Json& value, size_t& nodes, size_t& chars) {
  ++nodes;
  switch (value.type()) {
    case Json::value_t::string: {
      const std::string& s = value.get_ref<const std::string&>();
      chars += s.size() + 2 + static_cast<size_t>(std::count(s.begin(), s.end(), '\n'));
      break;
    }
    case Json::value_t::object:
    case Json::value_t::array:
      chars += 2 + digits(value.size());
      for (const auto& child : value) countNodes(child, nodes, chars);
      break;
    case Json::value_t::number_integer: {
      const auto n = value.get<std::int64_t>();
      chars += 1 + digits(n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n));
      break;
    }
    case Json::value_t::number_unsigned:
      chars += digits(value.get<std::uint64_t>());
      break;
    case Json::value_t::boolean:
    case Json::value_t::null:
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
  for (std::int32_t n = -1 - l; n >= 10; n /= 10) ++digits;
  return digits + 2;
}

QStringView JsonDocumentIndex::preview(int i) const {
  const qsizetype start = node(i).text;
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
  if (q.isEmpty() || _nodes.empty()) return out;
  std::atomic_bool stopped{false};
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
          if (hit) out[i] = labelHit | lineHit;
        }
        // One scan over the slice's previews; an occurrence that runs into
        // the next node's preview is no match of either.
        const QStringView previews = lower.first(textEnd(static_cast<int>(end) - 1));
        qsizetype from = _nodes[begin].text;
        int at = static_cast<int>(begin);
        for (int round = 0;; ++round) {
          if ((round & 1023) == 0 && cancelled()) return;
          const qsizetype found = previews.indexOf(q, from);
          if (found < 0) break;
          while (textEnd(at) <= found) ++at;
          if (found + q.size() <= textEnd(at)) {
            out[static_cast<size_t>(at)] |= previewHit | lineHit;
            from = textEnd(at);
          } else {
            from = found + 1;
          }
        }
        if (!spans) return;
        for (size_t i = begin; i < end; ++i) {
          if ((i & 4095) == 0 && cancelled()) return;
          if (!(out[i] & lineHit) && _lineSpans(static_cast<int>(i), q)) out[i] |= lineHit;
        }
      },
      kSearchSlice);
  if (cancelled()) return {};
  return out;
}

NodeList JsonDocumentIndex::matchNodes(const std::vector<std::uint8_t>& hits, bool keys, bool values) const {
  NodeList out;
  if (hits.empty()) return out;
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
  if (_nodes.empty() || !isContainer(0) || !mayRepeatPaths(_keys)) return;
  std::vector<std::int32_t> owners(_nodes.size());
  for (size_t i = 0; i < owners.size(); ++i) owners[i] = static_cast<std::int32_t>(i);
  QHash<QString, std::int32_t> first;
  bool repeated = false;
  QString path = kRoot;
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
  for (const QString& p : paths) prefixes.unite(_ancestorPathsForPath(p));
  QString path = kRoot;
  walkContainers(
      *this, 0, path, [&](const QString& p) { return prefixes.contains(p); },
      [&](int c, const QString& p) {
        if (!paths.contains(p)) return;
        nodes.push_back(c);
        found.insert(p);
      });
}

// ---------------------------------------------------------------------------
// JsonOpenPaths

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
  if (!index.pathsAreDistinct()) return _insert(_ancestorPathsForPath(index.path(node)));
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

std::vector<JsonFlatNode> _flattenJson(const QSet<QString>& expandedPaths, const QString& query, const Json& data,
                                       bool searchKeys, bool searchValues) {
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

QStringList _collectJsonMatchPaths(const QString& query, const Json& data, bool searchKeys, bool searchValues) {
  const QString q = lowerKeepingPositions(query.trimmed());
  if (q.isEmpty()) return {};
  const JsonDocumentIndex index(data);
  return index.paths(index.matchNodes(index.hits(q), searchKeys, searchValues));
}

QSet<QString> _expandedAncestorsForQuery(const QString& query, const Json& data, bool searchKeys,
                                         bool searchValues) {
  const QString q = lowerKeepingPositions(query.trimmed());
  if (q.isEmpty()) return {};
  JsonOpenPaths open(QSet<QString>{});
  open.setIndex(std::make_shared<const JsonDocumentIndex>(data));
  open.openAncestorsOfMatches(open.index()->hits(q), searchKeys, searchValues);
  return open.paths();
}

QSet<QString> _allExpandablePaths(const Json& data) {
  JsonOpenPaths open(QSet<QString>{});
  open.setIndex(std::make_shared<const JsonDocumentIndex>(data));
  open.openAll();
  return open.paths();
}

QSet<QString> _ancestorPathsForPath(const QString& path) {
  QSet<QString> out{kRoot};
  QString p = path;
  while (!p.isEmpty()) {
    out.insert(p);
    const qsizetype cut = std::max(p.lastIndexOf(QLatin1Char('.')), p.lastIndexOf(QLatin1Char('[')));
    if (cut < 0) break;
    p.truncate(cut);
  }
  return out;
}

QStringList matchPathsInOrder(const QString& query, const Json& data, bool searchKeys, bool searchValues,
                              JsonMatchOrder order) {
  QStringList paths = _collectJsonMatchPaths(query, data, searchKeys, searchValues);
  sortForOrder(paths, order);
  return paths;
}

QString lineText(const JsonFlatNode& node) {
  if (node.preview.isEmpty()) return node.keyLabel;
  return node.keyLabel + QLatin1String(": ") + node.preview;
}

std::vector<std::pair<int, int>> highlightRanges(const QString& text, const QString& query) {
  std::vector<std::pair<int, int>> out;
  if (query.isEmpty()) return out;
  const QString needle = lowerKeepingPositions(query);
  qsizetype from = 0;
  while (from <= text.size()) {
    const qsizetype at = indexOfCaseBlind(text, needle, from);
    if (at < 0) break;
    out.emplace_back(static_cast<int>(at), static_cast<int>(needle.size()));
    from = at + needle.size();
  }
  return out;
}

JsonFlatNode JsonVisibleLines::operator[](size_t i) const {
  const int node = _lines->nodes[i];
  return _lines->index->line(node, _lines->matches(node));
}

}  // namespace json_viewer

using namespace json_viewer;

namespace {

constexpr int kVerticalPad = 6;
constexpr int kLeadSlot = 22;
constexpr int kDisclosureSize = 18;
constexpr int kRevealMs = 180;
constexpr int kTypingPauseMs = 150;
// Documents from this many values on are indexed in the background.
constexpr size_t kBackgroundIndexFrom = 20000;

// Values in a document, counted up to `limit`.
size_t countValues(const Json& value, size_t limit, size_t seen = 0) {
  ++seen;
  if (value.is_structured())
    for (const auto& child : value) {
      if (seen >= limit) break;
      seen = countValues(child, limit, seen);
    }
  return seen;
}

QFont bodyFont(int px, int weight = QFont::Normal) {
  QFont f = QApplication::font();
  f.setPixelSize(px);
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

QColor withAlpha(QColor c, qreal alpha) {
  c.setAlphaF(static_cast<float>(alpha));
  return c;
}

QList<QTextLayout::FormatRange> emphasis(const QString& text, const QString& query) {
  QList<QTextLayout::FormatRange> formats;
  for (const auto& [start, length] : highlightRanges(text, query)) {
    QTextLayout::FormatRange r;
    r.start = start;
    r.length = length;
    r.format.setFontWeight(QFont::Bold);
    r.format.setForeground(theme::primary);
    formats.append(r);
  }
  return formats;
}

// Lays the text out in `width`; gives the height taken.
qreal layoutText(QTextLayout& layout, qreal width) {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  qreal y = 0;
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  return y;
}

QString nodeText(const JsonDocumentIndex& index, int node) {
  const QStringView preview = index.preview(node);
  QString text = index.label(node);
  text.reserve(text.size() + 2 + preview.size());
  text += QLatin1String(": ");
  text += preview;
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// JsonLineMetrics

int JsonLineMetrics::textWidth(int viewportWidth, int depth) const {
  const int left = 8 + 12 * depth;
  return std::max(20, viewportWidth - left - kLeadSlot - 8);
}

int JsonLineMetrics::measure(const JsonDocumentIndex& index, int node, bool emphasised, const QString& query,
                             int textWidth) const {
  const qreal single = singleLineHeight;
  const qreal oneLine = std::ceil(single) + 2 * kVerticalPad;
  // Short lines cannot wrap: even their widest characters, emphasised, fit.
  const QStringView preview = index.preview(node);
  const qsizetype chars = index.labelLength(node) + (preview.isEmpty() ? 0 : 2 + preview.size());
  if (chars * maxAdvance * boldFactor + 1 <= textWidth) return static_cast<int>(oneLine);
  // Most other lines are ASCII: a sum of advances (with room for kerning
  // and emphasis) decides that they fit on one line without shaping them.
  qreal sum = 0;
  bool ascii = true;
  const auto add = [&](QStringView part) {
    for (const QChar ch : part) {
      const char16_t u = ch.unicode();
      if (u >= 128) {
        ascii = false;
        return;
      }
      sum += asciiAdvance[u];
    }
  };
  if (const QString* key = index.key(node)) {
    add(*key);
  } else {
    // "[i]", without making its text
    sum += asciiAdvance['['] + asciiAdvance[']'];
    for (int k = -1 - index.node(node).label;; k /= 10) {
      sum += asciiAdvance[static_cast<size_t>('0' + k % 10)];
      if (k < 10) break;
    }
  }
  if (ascii) add(u": ");
  if (ascii) add(preview);
  if (ascii) {
    if (emphasised) sum *= boldFactor;
    if (sum * 1.02 + 1 <= textWidth) return static_cast<int>(oneLine);
  }
  const QString text = nodeText(index, node);
  QTextLayout layout(text, font);
  layout.setFormats(emphasis(text, query));
  const qreal h = std::max(layoutText(layout, textWidth), single);
  return static_cast<int>(std::ceil(h)) + 2 * kVerticalPad;
}

LineTops JsonLineMetrics::tops(const JsonLines& lines, const QString& query, int viewportWidth,
                                          const std::atomic_bool* cancel) const {
  const size_t n = lines.nodes.size();
  LineTops out(n + 1);
  out[0] = 0;
  // Heights are measured in parallel slices, each with a font of its own
  // (a font caches its engine and is not to be shared between threads),
  // then summed up.
  std::atomic_bool stopped{false};
  forSlices(
      n,
      [&](size_t begin, size_t end) {
        JsonLineMetrics own = *this;
        own.font.fromString(font.toString());
        for (size_t i = begin; i < end; ++i) {
          if ((i & 4095) == 0 && cancel && cancel->load(std::memory_order_relaxed)) {
            stopped = true;
            return;
          }
          const int node = lines.nodes[i];
          out[i + 1] = own.measure(*lines.index, node, lines.emphasised(node), query,
                                   textWidth(viewportWidth, lines.index->node(node).depth));
        }
      },
      32768);
  if (stopped) return {};
  for (size_t i = 0; i < n; ++i) out[i + 1] += out[i];
  return out;
}

// ---------------------------------------------------------------------------
// JsonLineList

JsonLineList::JsonLineList(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName(QStringLiteral("jsonLineList"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  setFont(bodyFont(14));
  _metrics.font = font();
  const QFontMetricsF fm(font());
  auto& advance = _metrics.asciiAdvance;
  for (int c = 0; c < 128; ++c) advance[static_cast<size_t>(c)] = fm.horizontalAdvance(QChar(c));
  // Any character, not only ASCII: the font's widest glyph, with room for
  // glyphs that fall back to other fonts.
  _metrics.maxAdvance = std::max<qreal>(fm.maxWidth(), *std::max_element(advance.begin(), advance.end())) * 1.5;
  const QFontMetricsF bold(bodyFont(14, QFont::Bold));
  const qreal normalW = fm.horizontalAdvance(QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789"));
  const qreal boldW = bold.horizontalAdvance(QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789"));
  if (normalW > 0) _metrics.boldFactor = std::max<qreal>(1.0, boldW / normalW) * 1.05;
  _metrics.singleLineHeight = std::max<qreal>(fm.height(), kDisclosureSize);
  _animation = new QVariantAnimation(this);
  _animation->setDuration(kRevealMs);
  _animation->setEasingCurve(QEasingCurve::InOutCubic);
  connect(_animation, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { verticalScrollBar()->setValue(v.toInt()); });
  verticalScrollBar()->setSingleStep(32);
}

void JsonLineList::setLines(const JsonLines* lines, const JsonOpenPaths* open, const QString& query,
                            const QString& currentPath, LineTops tops, int topsWidth) {
  _lines = lines;
  _open = open;
  _query = query;
  _currentPath = currentPath;
  _pressed = -1;
  _hover = -1;
  if (!tops.empty() && topsWidth == viewport()->width() && tops.size() == static_cast<size_t>(lineCount()) + 1) {
    _tops = std::move(tops);
    _layoutWidth = topsWidth;
    _updateScrollBar();
  } else {
    _relayout();
  }
  viewport()->update();
}

void JsonLineList::setCurrentPath(const QString& path) {
  _currentPath = path;
  viewport()->update();
}

int JsonLineList::lineCount() const { return _lines && _lines->index ? static_cast<int>(_lines->nodes.size()) : 0; }

qint64 JsonLineList::lineTop(int index) const {
  if (index < 0 || index >= lineCount()) return -1;
  return _tops[static_cast<size_t>(index)];
}

int JsonLineList::lineHeight(int index) const {
  if (index < 0 || index >= lineCount()) return 0;
  return static_cast<int>(_tops[static_cast<size_t>(index) + 1] - _tops[static_cast<size_t>(index)]);
}

int JsonLineList::lineAt(int viewportY) const {
  if (lineCount() == 0) return -1;
  const qint64 y = viewportY + static_cast<qint64>(scrollOffset());
  if (y < 0 || y >= _tops.back()) return -1;
  auto it = std::upper_bound(_tops.begin(), _tops.end(), y);
  return static_cast<int>(it - _tops.begin()) - 1;
}

int JsonLineList::scrollOffset() const { return verticalScrollBar()->value(); }
int JsonLineList::maxScrollOffset() const { return verticalScrollBar()->maximum(); }

void JsonLineList::jumpTo(int offset) {
  _animation->stop();
  verticalScrollBar()->setValue(std::clamp(offset, 0, maxScrollOffset()));
}

void JsonLineList::revealLine(int index) {
  if (index < 0 || index >= lineCount()) return;
  const int vh = viewport()->height();
  const int target = std::clamp(static_cast<int>(lineTop(index) - vh / 5), 0, maxScrollOffset());
  const int current = scrollOffset();
  _animation->stop();
  if (target == current) return;
  // A far line: jump close to it first, so the animation only shows the
  // last stretch instead of racing through the whole list.
  int from = current;
  if (std::abs(target - current) > 2 * std::max(vh, 1)) {
    from = std::clamp(target + (target > current ? -vh : vh), 0, maxScrollOffset());
    verticalScrollBar()->setValue(from);
  }
  _animation->setStartValue(from);
  _animation->setEndValue(target);
  _animation->start();
}

bool JsonLineList::isAnimating() const { return _animation->state() == QAbstractAnimation::Running; }

bool JsonLineList::_isContainerLine(int index) const {
  return index >= 0 && index < lineCount() && _lines->index->isContainer(_lines->nodes[static_cast<size_t>(index)]);
}

void JsonLineList::_relayout() {
  _layoutWidth = viewport()->width();
  if (lineCount() == 0) {
    _tops.assign(1, 0);
  } else {
    _tops = _metrics.tops(*_lines, _query, _layoutWidth);
  }
  _updateScrollBar();
}

void JsonLineList::_updateScrollBar() {
  const qint64 total = _tops.empty() ? 0 : _tops.back();
  const int vh = viewport()->height();
  const qint64 max = std::max<qint64>(0, total - vh);
  verticalScrollBar()->setRange(0, static_cast<int>(std::min<qint64>(max, std::numeric_limits<int>::max())));
  verticalScrollBar()->setPageStep(std::max(1, vh));
}

void JsonLineList::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  if (viewport()->width() != _layoutWidth) {
    _relayout();
  } else {
    _updateScrollBar();
  }
}

void JsonLineList::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.setRenderHint(QPainter::Antialiasing);
  const int n = lineCount();
  if (n == 0) return;
  const JsonDocumentIndex& index = *_lines->index;
  const int offset = scrollOffset();
  const int vw = viewport()->width();
  const int vh = viewport()->height();
  const int first = std::max(0, lineAt(0));
  const QColor disclosure = withAlpha(theme::onSurface, 0.7);
  const QFontMetricsF fm(font());
  for (int i = first; i < n; ++i) {
    const qint64 top = _tops[static_cast<size_t>(i)] - offset;
    if (top >= vh) break;
    const int node = _lines->nodes[static_cast<size_t>(i)];
    const int depth = index.node(node).depth;
    const int h = lineHeight(i);
    const QRectF lineRect(0.5, static_cast<qreal>(top) + 0.5, vw - 1.0, h - 1.0);
    const bool container = index.isContainer(node);
    if (_lines->matches(node)) p.fillRect(QRect(0, static_cast<int>(top), vw, h), withAlpha(theme::primary, 0.10));
    if (container && (i == _hover || i == _pressed))
      p.fillRect(QRect(0, static_cast<int>(top), vw, h), withAlpha(theme::onSurface, i == _pressed ? 0.12 : 0.06));
    const QString path = (container || !_currentPath.isEmpty()) ? index.path(node) : QString();
    if (!_currentPath.isEmpty() && path == _currentPath) {
      p.setPen(QPen(withAlpha(theme::primary, 0.8), 1));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(lineRect, 4, 4);
    }
    const int left = 8 + 12 * depth;
    const int y = static_cast<int>(top) + kVerticalPad;
    if (container) {
      const bool open = _open && _open->isOpen(node);
      const QPixmap icon = icons::pixmap(open ? QStringLiteral("expand_more") : QStringLiteral("chevron_right"),
                                         disclosure, kDisclosureSize, devicePixelRatioF());
      p.drawPixmap(left + (kLeadSlot - kDisclosureSize) / 2, y, icon);
    }
    const QString text = nodeText(index, node);
    QTextLayout layout(text, font());
    layout.setFormats(emphasis(text, _query));
    layoutText(layout, _metrics.textWidth(vw, depth));
    p.setPen(theme::onSurface);
    // Centre a single text line on the icon; longer texts start at the top.
    const qreal textY = y + (layout.lineCount() == 1 ? std::max<qreal>(0, (kDisclosureSize - fm.height()) / 2) : 0);
    layout.draw(&p, QPointF(left + kLeadSlot, textY));
  }
}

void JsonLineList::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  const int i = lineAt(event->position().toPoint().y());
  _pressed = _isContainerLine(i) ? i : -1;
  viewport()->update();
}

void JsonLineList::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
  const int i = lineAt(event->position().toPoint().y());
  const int pressed = _pressed;
  _pressed = -1;
  viewport()->update();
  if (pressed >= 0 && pressed == i) Q_EMIT lineTapped(i);
}

void JsonLineList::mouseMoveEvent(QMouseEvent* event) {
  const int i = lineAt(event->position().toPoint().y());
  const int hover = _isContainerLine(i) ? i : -1;
  if (hover != _hover) {
    _hover = hover;
    viewport()->setCursor(hover >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    viewport()->update();
  }
  QAbstractScrollArea::mouseMoveEvent(event);
}

void JsonLineList::leaveEvent(QEvent* event) {
  _hover = -1;
  viewport()->update();
  QAbstractScrollArea::leaveEvent(event);
}

bool JsonLineList::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::Leave) {
    _hover = -1;
    viewport()->update();
  }
  return QAbstractScrollArea::viewportEvent(event);
}

// ---------------------------------------------------------------------------
// JsonTreeViewer

// What a search needs, copied off the viewer so that it can run on the pool.
struct JsonTreeViewer::SearchJob {
  std::shared_ptr<const JsonDocumentIndex> index;
  QString query;  // trimmed
  bool keys = true;
  bool values = true;
  JsonMatchOrder order = JsonMatchOrder::document;
  JsonOpenPaths open;
  bool openAncestors = false;
  // The first match is gone to as soon as the result is applied: its own
  // path is opened with the rest, so that going there changes no line.
  bool openFirst = false;
  std::optional<std::vector<std::uint8_t>> hits;  // known when only a switch changed
  JsonLineMetrics metrics;
  int width = -1;
};

// Everything a search changes, applied in one step.
struct JsonTreeViewer::SearchResult {
  QString query;
  JsonLines lines;
  NodeList matches;
  JsonOpenPaths open;
  LineTops tops;
  int width = -1;
};

std::optional<JsonTreeViewer::SearchResult> JsonTreeViewer::_run(SearchJob job, const std::atomic_bool* cancel) {
  const auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
  SearchResult r;
  r.query = job.query;
  const JsonDocumentIndex& index = *job.index;
  if (!job.query.isEmpty()) {
    r.lines.hits = job.hits ? std::move(*job.hits) : index.hits(lowerKeepingPositions(job.query), cancel);
    if (cancelled()) return std::nullopt;
  }
  r.lines.index = job.index;
  r.lines.keys = job.keys;
  r.lines.values = job.values;
  r.matches = index.matchNodes(r.lines.hits, job.keys, job.values);
  if (job.order == JsonMatchOrder::pathText) index.sortByPath(r.matches);
  if (cancelled()) return std::nullopt;
  job.open.setIndex(job.index);
  if (job.openAncestors && !job.query.isEmpty()) job.open.openAncestorsOfMatches(r.lines.hits, job.keys, job.values);
  if (job.openFirst && !r.matches.empty()) job.open.openTo(r.matches.front());
  r.open = std::move(job.open);
  if (cancelled()) return std::nullopt;
  r.open.visibleLines(r.lines.nodes);
  if (job.width >= 0) {
    r.tops = job.metrics.tops(r.lines, r.query, job.width, cancel);
    r.width = job.width;
  }
  if (cancelled()) return std::nullopt;
  return r;
}

JsonTreeViewer::JsonTreeViewer(QWidget* parent) : JsonTreeViewer(nullptr, QString(), JsonMatchOrder::document, parent) {}

JsonTreeViewer::JsonTreeViewer(std::shared_ptr<const Json> data, const QString& rawText, JsonMatchOrder order,
                               QWidget* parent)
    : QWidget(parent), _order(order) {
  setObjectName(QStringLiteral("jsonTreeViewer"));
  _buildUi();
  setData(std::move(data), rawText);
}

JsonTreeViewer::~JsonTreeViewer() {
  _cancelTypedSearch();
  // A large document's memory goes back to the system once it is freed here.
  const bool large = _documentIndex && _documentIndex->size() >= static_cast<int>(kBackgroundIndexFrom);
  _lines = JsonLines{};
  _open = JsonOpenPaths();
  _matchNodes = NodeList();
  _list->setLines(&_lines, &_open, QString(), QString());
  _documentIndex.reset();
  _pendingIndex = {};
  _data.reset();
  if (large) returnFreedMemoryInBackground();
}

void JsonTreeViewer::_buildUi() {
  _stack = new QStackedLayout(this);
  _stack->setContentsMargins(0, 0, 0, 0);

  _rawView = new QPlainTextEdit(this);
  _rawView->setObjectName(QStringLiteral("jsonRawText"));
  _rawView->setReadOnly(true);
  _rawView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  _rawView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  _rawView->setFont(bodyFont(14));
  _stack->addWidget(_rawView);

  _treePage = new QWidget(this);
  auto* column = new QVBoxLayout(_treePage);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* searchRow = new QHBoxLayout;
  searchRow->setSpacing(0);
  _searchController = new QLineEdit(_treePage);
  _searchController->setObjectName(QStringLiteral("jsonSearchField"));
  _searchController->setPlaceholderText(QStringLiteral("Search JSON (keys / values)"));
  _searchController->addAction(icons::icon(QStringLiteral("search"), theme::onSurfaceVariant, 18),
                               QLineEdit::LeadingPosition);
  _searchController->setClearButtonEnabled(false);
  searchRow->addWidget(_searchController, 1);
  searchRow->addSpacing(8);

  const auto iconButton = [this](const QString& icon, const QString& tip, const QString& name) {
    auto* b = new QToolButton(_treePage);
    b->setObjectName(name);
    b->setIcon(icons::icon(icon, theme::onSurfaceVariant, 24));
    b->setIconSize(QSize(24, 24));
    b->setToolTip(tip);
    b->setAutoRaise(true);
    return b;
  };
  _previousButton = iconButton(QStringLiteral("keyboard_arrow_up"), QStringLiteral("Previous match"),
                               QStringLiteral("jsonPreviousMatch"));
  _nextButton =
      iconButton(QStringLiteral("keyboard_arrow_down"), QStringLiteral("Next match"), QStringLiteral("jsonNextMatch"));
  _counter = new QLabel(QStringLiteral("0/0"), _treePage);
  _counter->setObjectName(QStringLiteral("jsonMatchCounter"));
  _counter->setFont(bodyFont(12));
  // The counts are never cut: each takes the width its text needs.
  _counter->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  searchRow->addWidget(_previousButton);
  searchRow->addWidget(_counter);
  searchRow->addWidget(_nextButton);

  const auto textButton = [this](const QString& text, const QString& name) {
    auto* b = new QPushButton(text, _treePage);
    b->setObjectName(name);
    b->setProperty("role", QStringLiteral("text"));
    b->setAutoDefault(false);
    b->setCursor(Qt::PointingHandCursor);
    return b;
  };
  auto* expand = textButton(QStringLiteral("Expand"), QStringLiteral("jsonExpandAll"));
  auto* collapse = textButton(QStringLiteral("Collapse"), QStringLiteral("jsonCollapseAll"));
  searchRow->addWidget(expand);
  searchRow->addWidget(collapse);
  column->addLayout(searchRow);
  column->addSpacing(6);

  auto* chipRow = new QHBoxLayout;
  chipRow->setSpacing(8);
  const QString chipStyle =
      QStringLiteral(
          "QPushButton { background: transparent; color: %1; border: 1px solid %2; border-radius: 8px;"
          " padding: 4px 12px; }"
          "QPushButton:checked { background-color: %3; color: %4; border-color: %3; }")
          .arg(theme::onSurfaceVariant.name(), theme::outline.name(), theme::secondaryContainer.name(),
               theme::onSecondaryContainer.name());
  const auto chip = [&](const QString& text, const QString& name) {
    auto* b = new QPushButton(text, _treePage);
    b->setObjectName(name);
    b->setCheckable(true);
    b->setChecked(true);
    b->setAutoDefault(false);
    b->setStyleSheet(chipStyle);
    b->setIcon(icons::icon(QStringLiteral("check"), theme::onSecondaryContainer, 18));
    b->setCursor(Qt::PointingHandCursor);
    return b;
  };
  _keysChip = chip(QStringLiteral("Keys"), QStringLiteral("jsonKeysChip"));
  _valuesChip = chip(QStringLiteral("Values"), QStringLiteral("jsonValuesChip"));
  _matchCount = new QLabel(_treePage);
  _matchCount->setObjectName(QStringLiteral("jsonMatchCount"));
  _matchCount->setFont(bodyFont(12));
  _matchCount->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  QPalette dim = _matchCount->palette();
  dim.setColor(QPalette::WindowText, withAlpha(theme::onSurface, 0.7));
  _matchCount->setPalette(dim);
  chipRow->addWidget(_keysChip);
  chipRow->addWidget(_valuesChip);
  chipRow->addWidget(_matchCount);
  chipRow->addStretch(1);
  column->addLayout(chipRow);
  column->addSpacing(8);

  _list = new JsonLineList(_treePage);
  column->addWidget(_list, 1);
  _stack->addWidget(_treePage);

  // Typing waits for a short pause, so a large document is searched once
  // per word rather than once per key; a search still running is moot as
  // soon as the text changes.
  _typingPause = new QTimer(this);
  _typingPause->setSingleShot(true);
  _typingPause->setInterval(kTypingPauseMs);
  connect(_searchController, &QLineEdit::textEdited, this, [this] {
    _cancelTypedSearch();
    _typingPause->start();
  });
  connect(_typingPause, &QTimer::timeout, this, &JsonTreeViewer::_searchTyped);
  connect(_previousButton, &QToolButton::clicked, this, &JsonTreeViewer::previousMatch);
  connect(_nextButton, &QToolButton::clicked, this, &JsonTreeViewer::nextMatch);
  connect(expand, &QPushButton::clicked, this, &JsonTreeViewer::expandAll);
  connect(collapse, &QPushButton::clicked, this, &JsonTreeViewer::collapseAll);
  connect(_keysChip, &QPushButton::clicked, this, &JsonTreeViewer::setSearchKeysSwitch);
  connect(_valuesChip, &QPushButton::clicked, this, &JsonTreeViewer::setSearchValuesSwitch);
  connect(_list, &JsonLineList::lineTapped, this, &JsonTreeViewer::toggleLine);
}

void JsonTreeViewer::setData(std::shared_ptr<const Json> data, const QString& rawText) {
  if (data && data->is_null()) data.reset();
  _setDocument(std::move(data), nullptr, rawText);
}

void JsonTreeViewer::setIndex(std::shared_ptr<const JsonDocumentIndex> index, const QString& rawText) {
  _setDocument(nullptr, std::move(index), rawText);
}

void JsonTreeViewer::_setDocument(std::shared_ptr<const Json> data, std::shared_ptr<const JsonDocumentIndex> index,
                                  const QString& rawText) {
  // The same value, or (without one) the same index, is no new document.
  const bool changed = data != _data || (!data && index != _documentIndex) || (!data && _indexPending()) || _openPart;
  if (changed) {
    _cancelTypedSearch();
    ++_indexGeneration;
    ++_openPartGeneration;
    _afterIndex.clear();
    _expandWaits = false;
    _openPart.reset();
    _documentIndex = std::move(index);
    _pendingIndex = {};
    _matchNodes.clear();
    _matchPathList.reset();
    _lines = JsonLines{};
    _open.setIndex(nullptr);  // the paths stay, the old document goes
    _appliedQuery.clear();
    if (data && countValues(*data, kBackgroundIndexFrom) >= kBackgroundIndexFrom) {
      // The task holds the document itself, so the viewer may go first.
      _pendingIndex = QtConcurrent::run([document = data] {
        return std::make_shared<const JsonDocumentIndex>(*document);
      });
      _watchIndex();
    }
  }
  _data = std::move(data);
  _rawText = rawText;
  if (!_hasDocument()) {
    _rawView->setPlainText(_rawText);
    _stack->setCurrentWidget(_rawView);
    _open.setIndex(nullptr);
    _list->setLines(&_lines, &_open, QString(), QString());
    return;
  }
  _stack->setCurrentWidget(_treePage);
  const bool largeIndexGiven =
      !_data && _documentIndex && _documentIndex->size() >= static_cast<int>(kBackgroundIndexFrom);
  if (!changed || _trimmedQuery().isEmpty()) {
    _rebuild();
  } else if (_indexPending() || largeIndexGiven) {
    // The search of a large document runs on the thread pool, once the
    // document is indexed; new data keeps the match index and open paths.
    _searchOnPool(false);
    _rebuild();
  } else {
    _searchNow(false, false);
  }
}

void JsonTreeViewer::setIndexInBackground(QFuture<std::shared_ptr<const JsonDocumentIndex>> whole,
                                          const QString& rawText) {
  _cancelTypedSearch();
  ++_indexGeneration;
  _afterIndex.clear();
  _expandWaits = false;
  _data.reset();
  _documentIndex.reset();
  _openPart.reset();
  _matchNodes.clear();
  _matchPathList.reset();
  _appliedQuery.clear();
  _lines = JsonLines{};
  _open.setIndex(nullptr);
  _list->setLines(&_lines, &_open, QString(), QString());
  _rawText = rawText;
  _pendingIndex = std::move(whole);
  // A search typed before is one over new data.
  if (!_trimmedQuery().isEmpty()) _whenIndexed([this] { _searchOnPool(false); });
  _watchIndex();
  _readOpenPart();
}

void JsonTreeViewer::_watchIndex() {
  const quint64 generation = _indexGeneration;
  auto* watcher = new QFutureWatcher<std::shared_ptr<const JsonDocumentIndex>>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
    watcher->deleteLater();
    if (generation == _indexGeneration && _indexPending()) _indexArrived();
  });
  watcher->setFuture(_pendingIndex);
}

bool JsonTreeViewer::_waitsForIndex() {
  if (_indexPending() && _pendingIndex.isFinished()) _indexArrived();
  return _indexPending();
}

void JsonTreeViewer::_indexArrived() {
  std::shared_ptr<const JsonDocumentIndex> index;
  if (_pendingIndex.resultCount() > 0) index = _pendingIndex.result();
  _pendingIndex = {};
  ++_openPartGeneration;  // a read of the open lines still running is moot
  _documentIndex = std::move(index);
  if (!_data) {
    _openPart.reset();
    if (!_documentIndex) {
      // The text does not decode.
      _afterIndex.clear();
      _lines = JsonLines{};
      _open.setIndex(nullptr);
      _list->setLines(&_lines, &_open, QString(), QString());
      _rawView->setPlainText(_rawText);
      _stack->setCurrentWidget(_rawView);
      return;
    }
    _stack->setCurrentWidget(_treePage);
    _rebuild();
  }
  _expandWaits = false;
  const std::vector<std::function<void()>> actions = std::exchange(_afterIndex, {});
  for (const auto& action : actions) action();
}

void JsonTreeViewer::_readOpenPart() {
  if (!_indexPending() || _data) return;
  const quint64 generation = ++_openPartGeneration;
  auto* watcher = new QFutureWatcher<std::shared_ptr<const JsonDocumentIndex>>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
    watcher->deleteLater();
    if (generation != _openPartGeneration || !_indexPending()) return;
    std::shared_ptr<const JsonDocumentIndex> part = watcher->result();
    if (!part) return;  // the whole index tells what the text holds
    _openPart = std::move(part);
    _stack->setCurrentWidget(_treePage);
    _rebuild();
  });
  watcher->setFuture(QtConcurrent::run(
      [text = _rawText, open = _open.paths()] { return JsonDocumentIndex::openPartFromText(text, open); }));
}

void JsonTreeViewer::setMatchOrder(JsonMatchOrder order) {
  if (order == _order) return;
  _order = order;
  // A search that waits for the index reads the order when it runs.
  if (_hasDocument() && !_appliedQuery.isEmpty() && !_waitsForIndex()) _searchNow(false, false);
}

QString JsonTreeViewer::searchText() const { return _searchController->text(); }

bool JsonTreeViewer::showsTree() const { return _hasDocument(); }

QString JsonTreeViewer::_trimmedQuery() const { return _searchController->text().trimmed(); }

const QStringList& JsonTreeViewer::matchPaths() const {
  if (!_matchPathList) _matchPathList = _matchNodes.empty() ? QStringList() : _lines.index->paths(_matchNodes);
  return *_matchPathList;
}

QString JsonTreeViewer::currentMatchPath() const {
  if (_matchIndex < 0 || _matchIndex >= matchCount()) return {};
  return _lines.index->path(_matchNodes[static_cast<size_t>(_matchIndex)]);
}

std::shared_ptr<const JsonDocumentIndex> JsonTreeViewer::_fullIndex() {
  Q_ASSERT(!_indexPending());
  if (!_documentIndex && _data) _documentIndex = std::make_shared<const JsonDocumentIndex>(*_data);
  return _documentIndex;
}

void JsonTreeViewer::_rebuild() {
  if (!_hasDocument()) return;
  // While a large document is being indexed, only its open part is.
  std::shared_ptr<const JsonDocumentIndex> index;
  if (!_indexPending())
    index = _fullIndex();
  else if (_data)
    index = std::make_shared<const JsonDocumentIndex>(*_data, _open.paths());
  else
    index = _openPart;
  if (_lines.index != index) {
    _lines.index = std::move(index);
    _lines.hits.clear();  // matches are only ever made over the whole index
  }
  _open.setIndex(_lines.index);
  _open.visibleLines(_lines.nodes);
  _showState();
  _list->setLines(&_lines, &_open, _appliedQuery, currentMatchPath());
}

void JsonTreeViewer::_showState() {
  const int count = matchCount();
  // Until a search that waits is applied, the index is not out of range.
  const bool searchWaits = _searchRunning || !_afterIndex.empty();
  if (_matchIndex >= count && (count > 0 || !searchWaits)) _matchIndex = 0;
  _counter->setText(count == 0 ? QStringLiteral("0/0")
                               : QString::number(_matchIndex + 1) + QLatin1Char('/') + QString::number(count));
  _previousButton->setEnabled(count > 0);
  _nextButton->setEnabled(count > 0);
  _keysChip->setChecked(_searchKeys);
  _valuesChip->setChecked(_searchValues);
  _matchCount->setVisible(!_appliedQuery.isEmpty());
  _matchCount->setText(QString::number(count) + QStringLiteral(" matches"));
}

JsonTreeViewer::SearchJob JsonTreeViewer::_job(bool openAncestors) {
  SearchJob job;
  job.index = _fullIndex();
  job.query = _trimmedQuery();
  job.keys = _searchKeys;
  job.values = _searchValues;
  job.order = _order;
  job.open = _open;
  job.openAncestors = openAncestors;
  if (_lines.index == job.index && !_lines.hits.empty() &&
      lowerKeepingPositions(job.query) == lowerKeepingPositions(_appliedQuery))
    job.hits = _lines.hits;
  job.metrics = _list->metrics();
  job.width = _list->viewport()->width();
  return job;
}

void JsonTreeViewer::_apply(SearchResult&& result) {
  _appliedQuery = std::move(result.query);
  _matchNodes = std::move(result.matches);
  _matchPathList.reset();
  _open = std::move(result.open);
  _lines = std::move(result.lines);
  _showState();
  _list->setLines(&_lines, &_open, _appliedQuery, currentMatchPath(), std::move(result.tops), result.width);
}

void JsonTreeViewer::_searchSoon(bool openAncestors, bool goToFirst, bool announce) {
  if (_waitsForIndex()) {
    _cancelTypedSearch();
    _whenIndexed([this, openAncestors, goToFirst, announce] { _searchSoon(openAncestors, goToFirst, announce); });
    return;
  }
  if (!_hasDocument()) return;
  _searchNow(openAncestors, goToFirst);
  if (announce) Q_EMIT searchApplied();
}

void JsonTreeViewer::_searchNow(bool openAncestors, bool goToFirst) {
  if (!_hasDocument()) return;
  _cancelTypedSearch();
  std::optional<SearchResult> result = _run(_job(openAncestors), nullptr);
  _apply(std::move(*result));
  if (!goToFirst || _appliedQuery.isEmpty()) return;
  // Typing fast queues one jump for the latest text only.
  if (_goToFirstPending) return;
  _goToFirstPending = true;
  QTimer::singleShot(0, this, [this] {
    if (!_goToFirstPending) return;  // a step by the user came first
    _goToFirstPending = false;
    if (!_hasDocument() || _appliedQuery.isEmpty() || _matchNodes.empty()) return;
    _goToMatch(0);
  });
}

void JsonTreeViewer::_cancelTypedSearch() {
  ++_searchGeneration;
  if (_searchCancel) _searchCancel->store(true);
  _searchCancel.reset();
  _searchRunning = false;
}

void JsonTreeViewer::_searchOnPool(bool typed) {
  if (_waitsForIndex()) {
    // The latest text is read when the index is ready; one typed wait at a time.
    if (!typed) return _whenIndexed([this] { _searchOnPool(false); });
    const quint64 ticket = ++_typedTicket;
    _whenIndexed([this, ticket] {
      if (ticket == _typedTicket) _searchOnPool(true);
    });
    return;
  }
  if (!_hasDocument()) return;
  _cancelTypedSearch();
  const quint64 generation = _searchGeneration;
  const quint64 edits = _expandEdits;
  auto cancel = std::make_shared<std::atomic_bool>(false);
  _searchCancel = cancel;
  _searchRunning = true;
  SearchJob job = _job(typed);
  job.openFirst = typed;
  auto* watcher = new QFutureWatcher<std::optional<SearchResult>>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, edits, typed] {
    watcher->deleteLater();
    if (generation != _searchGeneration) return;  // a newer text or another document came
    _searchRunning = false;
    std::optional<SearchResult> result = watcher->future().takeResult();
    if (!result) return;
    // Lines were opened or closed meanwhile: search again over them.
    if (edits != _expandEdits) return _searchOnPool(typed);
    if (typed) {
      _goToFirstPending = false;
      _resetMatchSelection();
    }
    _apply(std::move(*result));
    if (typed && !_matchNodes.empty()) _goToMatch(0);
    Q_EMIT searchApplied();
  });
  watcher->setFuture(QtConcurrent::run(
      [job = std::move(job), cancel]() mutable { return _run(std::move(job), cancel.get()); }));
}

void JsonTreeViewer::setSearchText(const QString& text) {
  if (text == _searchController->text()) return;
  _typingPause->stop();
  _searchController->setText(text);
  if (!_hasDocument() && !_indexPending()) return;
  _resetMatchSelection();
  _searchSoon(true, true, true);
}

void JsonTreeViewer::_goToMatch(int index) {
  if (_matchNodes.empty() || !_hasDocument()) return;
  const int clamped = std::clamp(index, 0, matchCount() - 1);
  const int target = _matchNodes[static_cast<size_t>(clamped)];
  _matchIndex = clamped;
  // Expanding can add lines; only then is a full walk needed again. The
  // target joins the set too, which changes no line when it is a leaf.
  _open.setIndex(_lines.index);
  if (_open.openTo(target)) {
    ++_expandEdits;
    _rebuild();
  } else {
    _showState();
    _list->setCurrentPath(currentMatchPath());
  }
  _scrollToNode(target);
}

void JsonTreeViewer::_scrollToNode(int node) {
  // The list knows every line's position, so the line can be revealed as
  // soon as the layout has the viewport's final size.
  QTimer::singleShot(0, this, [this, node, index = _lines.index.get()] {
    if (_lines.index.get() != index) return;
    const auto it = std::find(_lines.nodes.begin(), _lines.nodes.end(), node);
    if (it == _lines.nodes.end()) return;
    _list->revealLine(static_cast<int>(it - _lines.nodes.begin()));
  });
}

void JsonTreeViewer::nextMatch() {
  _goToFirstPending = false;
  const int count = matchCount();
  if (count == 0) return;
  _goToMatch((_matchIndex + 1) % count);
}

void JsonTreeViewer::previousMatch() {
  _goToFirstPending = false;
  const int count = matchCount();
  if (count == 0) return;
  _goToMatch((_matchIndex + count - 1) % count);
}

void JsonTreeViewer::setSearchKeysSwitch(bool on) {
  _searchKeys = on;
  if (!_searchKeys && !_searchValues) _searchValues = true;
  _resetMatchSelection();
  _searchSoon(true, false, false);
  _keysChip->setChecked(_searchKeys);
  _valuesChip->setChecked(_searchValues);
}

void JsonTreeViewer::setSearchValuesSwitch(bool on) {
  _searchValues = on;
  if (!_searchKeys && !_searchValues) _searchKeys = true;
  _resetMatchSelection();
  _searchSoon(true, false, false);
  _keysChip->setChecked(_searchKeys);
  _valuesChip->setChecked(_searchValues);
}

void JsonTreeViewer::expandAll() {
  if (_waitsForIndex()) {
    const quint64 ticket = ++_expandTicket;
    _expandWaits = true;
    _whenIndexed([this, ticket] {
      if (ticket == _expandTicket) expandAll();
    });
    return;
  }
  if (!_hasDocument()) return;
  _open.setIndex(_fullIndex());
  _open.openAll();
  ++_expandEdits;
  _rebuild();
}

void JsonTreeViewer::collapseAll() {
  ++_expandTicket;  // an "Expand" still waiting for the index is undone
  _expandWaits = false;
  _open.clear();
  ++_expandEdits;
  _rebuild();
}

void JsonTreeViewer::toggleLine(int lineIndex) {
  if (lineIndex < 0 || lineIndex >= static_cast<int>(_lines.nodes.size())) return;
  const int node = _lines.nodes[static_cast<size_t>(lineIndex)];
  if (!_lines.index->isContainer(node)) return;
  if (_expandWaits) {
    // After the "Expand" that waits for the index, as the user did it.
    _whenIndexed([this, path = _lines.index->path(node)] { _togglePath(path); });
    return;
  }
  _open.setIndex(_lines.index);
  _open.toggle(node);
  ++_expandEdits;
  const bool unread = _open.isOpen(node) && _lines.index->node(node).end == node + 1;
  _rebuild();
  // A container opened before its lines were read from the text.
  if (unread && _openPart) _readOpenPart();
}

void JsonTreeViewer::_togglePath(const QString& path) {
  if (!_lines.index) return;
  std::vector<int> nodes;
  QSet<QString> found;
  _lines.index->findContainers({path}, nodes, found);
  if (nodes.empty()) return;
  _open.setIndex(_lines.index);
  _open.toggle(nodes.front());
  ++_expandEdits;
  _rebuild();
}

}  // namespace tavrel
