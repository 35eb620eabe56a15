#include "json_tree/json_index_builder.h"

#include "core/case_blind.h"
#include "core/freed_memory.h"
#include "core/json_events.h"
#include "json_tree/index_detail.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <unordered_map>

namespace tavrel::json_viewer {

namespace {

bool isPlainAscii(std::string_view s) {
  for (const char c : s)
    if (static_cast<unsigned char>(c) >= 128 || c == '\n') return false;
  return true;
}

}  // namespace

IndexBuilder::IndexBuilder(JsonDocumentIndex& index) : _index(index) { keyId(std::string("root")); }

void IndexBuilder::reserve(size_t nodes, size_t chars) {
  _index._nodes.reserve(nodes);
  _index._text.reserve(static_cast<qsizetype>(chars));
  _index._lower.reserve(static_cast<qsizetype>(chars));
}

int IndexBuilder::add(int parent, std::int32_t label, int depth, JsonNodeKind kind) {
  JsonDocumentIndex::Node node;
  node.parent = parent;
  node.label = label;
  node.depth = static_cast<std::uint16_t>(depth);
  node.text = static_cast<std::uint32_t>(_index._text.size());
  node.kind = kind;
  _index._nodes.push_back(node);
  return static_cast<int>(_index._nodes.size()) - 1;
}

void IndexBuilder::close(int node) {
  _index._nodes[static_cast<size_t>(node)].end = static_cast<std::int32_t>(_index._nodes.size());
}

void IndexBuilder::stringPreview(std::string_view s) {
  QString& text = _index._text;
  const qsizetype start = text.size();
  text += QLatin1Char('"');
  if (isPlainAscii(s)) {
    text += QLatin1StringView(s.data(), static_cast<qsizetype>(s.size()));
  } else {
    QString decoded = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    decoded.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    text += decoded;
  }
  text += QLatin1Char('"');
  _lowerFrom(start);
}

void IndexBuilder::plainPreview(std::string_view s) {
  QString& text = _index._text;
  const qsizetype start = text.size();
  if (isPlainAscii(s))
    text += QLatin1StringView(s.data(), static_cast<qsizetype>(s.size()));
  else
    text += QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
  _lowerFrom(start);
}

void IndexBuilder::countPreview(JsonNodeKind kind, size_t count) {
  QString& text = _index._text;
  const qsizetype start = text.size();
  const bool object = kind == JsonNodeKind::object;
  text += QLatin1Char(object ? '{' : '[');
  text += QString::number(count);
  text += QLatin1Char(object ? '}' : ']');
  _lowerFrom(start);
}

void IndexBuilder::_lowerFrom(qsizetype start) {
  const QStringView tail = QStringView(_index._text).mid(start);
  QString& lower = _index._lower;
  for (const QChar c : tail)
    if (c.unicode() >= 128) {
      lower += lowerKeepingPositions(tail);
      return;
    }
  const qsizetype at = lower.size();
  lower.resize(at + tail.size());
  QChar* out = lower.data() + at;
  for (qsizetype i = 0; i < tail.size(); ++i) {
    const char16_t u = tail[i].unicode();
    out[i] = QChar(u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u);
  }
}

std::int32_t IndexBuilder::keyId(const std::string& key) {
  auto it = _ids.find(key);
  if (it != _ids.end()) return it->second;
  const auto id = static_cast<std::int32_t>(_index._keys.size());
  QString label = QString::fromStdString(key);
  _sortKeys.push_back(label.toLower());
  _index._lowerKeys.push_back(lowerKeepingPositions(label));
  _index._keys.push_back(std::move(label));
  _ids.emplace(key, id);
  return id;
}

void IndexBuilder::finish() {
  // Numbers and counts take less room than was kept for them.
  if (_index._text.capacity() > _index._text.size() + _index._text.size() / 8) {
    _index._text.squeeze();
    _index._lower.squeeze();
  }
  _index._findPathOwners();
}

// ---------------------------------------------------------------------------
// The index straight from JSON text: the parser's events are kept as a
// compact tree in the text's order (a value is a few numbers, its text one
// run of bytes), each object's members are put in the order of its lines
// when it closes, and the tree is then written out as the index. A decoded
// value of a large document takes several times the memory of this.

namespace {

enum class ItemKind : std::uint8_t { object, array, string, number, boolTrue, boolFalse, null };

struct Item {
  std::uint64_t text = 0;      // a text's or number's bytes in the reader's buffer
  std::uint32_t length = 0;    // their length; a container's number of children
  std::uint32_t children = 0;  // where a container's children start in the child list
  std::int32_t key = -1;       // an object member's key
  ItemKind kind = ItemKind::null;
};

class TextReader {
 public:
  explicit TextReader(IndexBuilder& builder) : _builder(builder) {}

  bool null() { return leaf(ItemKind::null, 4); }
  bool boolean(bool value) { return leaf(value ? ItemKind::boolTrue : ItemKind::boolFalse, value ? 4 : 5); }
  bool number_integer(Json::number_integer_t value) { return text(ItemKind::number, std::to_string(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return text(ItemKind::number, std::to_string(value)); }
  bool number_float(Json::number_float_t value, const Json::string_t&) {
    return text(ItemKind::number, numberText(value));
  }
  bool string(Json::string_t& value) { return text(ItemKind::string, value); }
  bool binary(Json::binary_t&) { return false; }  // JSON text has none

  bool start_object(std::size_t) { return open(ItemKind::object); }
  bool key(Json::string_t& key) {
    _key = _builder.keyId(key);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(ItemKind::array); }
  bool end_array() { return close(); }

  // Every failure, a number past the range of a double included, leaves
  // the text undecoded.
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    return false;
  }

  bool rootIsNull() const { return _items.empty() || _items.front().kind == ItemKind::null; }

  void write() {
    _builder.reserve(_items.size(), _chars);
    struct Open {
      std::uint32_t item;
      int node;
      std::uint32_t next = 0;
    };
    std::vector<Open> open;
    const auto add = [&](std::uint32_t item, int parent, std::int32_t label, int depth) {
      const Item& it = _items[item];
      const bool container = it.kind == ItemKind::object || it.kind == ItemKind::array;
      const JsonNodeKind kind = it.kind == ItemKind::object  ? JsonNodeKind::object
                                : it.kind == ItemKind::array ? JsonNodeKind::array
                                                             : JsonNodeKind::leaf;
      const int node = _builder.add(parent, label, depth, kind);
      const std::string_view bytes(_texts.data() + it.text, it.length);
      switch (it.kind) {
        case ItemKind::object:
        case ItemKind::array:
          _builder.countPreview(kind, it.length);
          break;
        case ItemKind::string:
          _builder.stringPreview(bytes);
          break;
        case ItemKind::number:
          _builder.plainPreview(bytes);
          break;
        case ItemKind::boolTrue:
          _builder.plainPreview("true");
          break;
        case ItemKind::boolFalse:
          _builder.plainPreview("false");
          break;
        case ItemKind::null:
          _builder.plainPreview("null");
          break;
      }
      if (container)
        open.push_back({item, node});
      else
        _builder.close(node);
    };
    add(0, -1, IndexBuilder::kRootKey, 0);
    while (!open.empty()) {
      Open& top = open.back();
      const Item& container = _items[top.item];
      if (top.next == container.length) {
        _builder.close(top.node);
        open.pop_back();
        continue;
      }
      const std::uint32_t index = top.next++;
      const std::uint32_t child = _children[container.children + index];
      const std::int32_t label =
          container.kind == ItemKind::object ? _items[child].key : -1 - static_cast<std::int32_t>(index);
      add(child, top.node, label, static_cast<int>(open.size()));
    }
  }

 private:
  bool push(Item item) {
    item.key = _key;
    _items.push_back(item);
    // Every value but the first is a child of the container open now.
    if (_items.size() > 1) _pending.push_back(static_cast<std::uint32_t>(_items.size() - 1));
    return true;
  }

  bool leaf(ItemKind kind, size_t chars) {
    _chars += chars;
    Item item;
    item.kind = kind;
    return push(item);
  }

  bool text(ItemKind kind, std::string_view bytes) {
    Item item;
    item.kind = kind;
    item.text = _texts.size();
    item.length = static_cast<std::uint32_t>(bytes.size());
    _texts.append(bytes);
    _chars += bytes.size();
    if (kind == ItemKind::string) _chars += 2 + static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    return push(item);
  }

  bool open(ItemKind kind) {
    // Refused here, as the document builder refuses it.
    if (_frames.size() >= size_t(kMaxJsonDepth)) return false;
    Item item;
    item.kind = kind;
    push(item);
    _frames.push_back({static_cast<std::uint32_t>(_items.size() - 1), _pending.size()});
    return true;
  }

  bool close() {
    const Frame frame = _frames.back();
    _frames.pop_back();
    Item& item = _items[frame.item];
    auto first = _pending.begin() + static_cast<std::ptrdiff_t>(frame.pending);
    auto last = _pending.end();
    if (item.kind == ItemKind::object) {
      // A repeated key keeps its first place and takes the last value.
      // Records have a few dozen members: looked for in place up to there.
      constexpr std::ptrdiff_t kScanned = 32;
      std::unordered_map<std::int32_t, std::ptrdiff_t> seen;
      const bool hashed = last - first > kScanned;
      auto out = first;
      for (auto it = first; it != last; ++it) {
        const std::int32_t key = _items[*it].key;
        std::ptrdiff_t at = -1;
        if (hashed) {
          const auto [found, inserted] = seen.emplace(key, out - first);
          if (!inserted) at = found->second;
        } else {
          for (auto k = first; k != out; ++k)
            if (_items[*k].key == key) {
              at = k - first;
              break;
            }
        }
        if (at < 0)
          *out++ = *it;
        else
          *(first + at) = *it;
      }
      last = out;
      std::stable_sort(first, last, [this](std::uint32_t a, std::uint32_t b) {
        return _builder.keyBefore(_items[a].key, _items[b].key);
      });
    }
    item.children = static_cast<std::uint32_t>(_children.size());
    item.length = static_cast<std::uint32_t>(last - first);
    _chars += 2 + decimalDigits(item.length);
    _children.insert(_children.end(), first, last);
    _pending.resize(frame.pending);
    return true;
  }

  struct Frame {
    std::uint32_t item;
    size_t pending;  // where its children start in the pending list
  };

  IndexBuilder& _builder;
  std::vector<Item> _items;
  std::string _texts;
  std::vector<std::uint32_t> _children;
  std::vector<std::uint32_t> _pending;  // children of the open containers, in the text's order
  std::vector<Frame> _frames;
  std::int32_t _key = -1;
  size_t _chars = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// The open part straight from JSON text: one pass over the characters that
// steps over a closed container counting its members, and reads only the
// lines open under the given paths. It checks the brackets, not every
// token: the whole index, made apart, decides whether the text decodes.

namespace {

class OpenPartReader {
 public:
  OpenPartReader(QStringView text, const QSet<QString>& open, IndexBuilder& builder)
      : _s(text), _open(open), _builder(builder) {}

  bool read() {
    if (!value(-1, IndexBuilder::kRootKey, 0)) return false;
    space();
    return _at == _s.size();
  }

 private:
  static bool isSpace(char16_t c) { return c == u' ' || c == u'\n' || c == u'\r' || c == u'\t'; }
  void space() {
    while (_at < _s.size() && isSpace(_s[_at].unicode())) ++_at;
  }
  bool peek(char16_t c) const { return _at < _s.size() && _s[_at].unicode() == c; }

  // From an opening quote to past the closing one; `escaped` tells whether
  // the text holds a backslash.
  bool skipString(bool* escaped = nullptr) {
    const qsizetype n = _s.size();
    const QChar* d = _s.data();
    for (qsizetype i = _at + 1; i < n; ++i) {
      const char16_t c = d[i].unicode();
      if (c == u'\\') {
        if (escaped) *escaped = true;
        ++i;
      } else if (c == u'"') {
        _at = i + 1;
        return true;
      }
    }
    return false;
  }

  // A string token decoded as UTF-8, or nothing where it is not a string.
  std::optional<std::string> stringAt(qsizetype from, qsizetype to, bool escaped) const {
    const QStringView token = _s.sliced(from, to - from);
    if (!escaped) return token.sliced(1, token.size() - 2).toUtf8().toStdString();
    const QByteArray bytes = token.toUtf8();
    const Json value = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
  }

  // Steps over the container that opens here; `count` gets its members
  // (an object's distinct keys).
  bool skipContainer(size_t& count) {
    const bool object = _s[_at].unicode() == u'{';
    const qsizetype n = _s.size();
    const QChar* d = _s.data();
    // Below the container's own members only quotes and brackets matter.
    static constexpr auto kDeep = [] {
      std::array<bool, 128> t{};
      for (const char c : {'"', '{', '[', '}', ']'}) t[static_cast<size_t>(c)] = true;
      return t;
    }();
    int depth = 0;
    bool any = false;
    bool keyNext = object;
    size_t members = 0;
    std::vector<std::pair<qsizetype, qsizetype>> keys;  // token ranges
    bool escapedKeys = false;
    qsizetype i = _at;
    while (i < n) {
      char16_t c = d[i].unicode();
      if (depth > 1) {
        while (c >= 128 || !kDeep[c]) {
          if (++i == n) return false;
          c = d[i].unicode();
        }
      }
      switch (c) {
        case u'"': {
          const qsizetype from = i;
          bool escaped = false;
          for (++i;; ++i) {
            if (i >= n) return false;
            const char16_t e = d[i].unicode();
            if (e == u'"') break;
            if (e == u'\\') {
              escaped = true;
              ++i;
            }
          }
          ++i;
          if (depth == 1 && keyNext) {
            keys.emplace_back(from, i);
            escapedKeys = escapedKeys || escaped;
            keyNext = false;
          }
          any = any || depth == 1;
          continue;
        }
        case u'{':
        case u'[':
          if (++depth == 2) any = true;
          break;
        case u'}':
        case u']':
          if (--depth == 0) {
            _at = i + 1;
            count = object ? distinct(keys, escapedKeys) : (any ? members + 1 : 0);
            return true;
          }
          break;
        case u',':
          if (depth == 1) {
            ++members;
            keyNext = object;
          }
          break;
        default:
          if (depth == 1 && !isSpace(c) && c != u':') any = true;
      }
      ++i;
    }
    return false;
  }

  size_t distinct(const std::vector<std::pair<qsizetype, qsizetype>>& keys, bool escaped) const {
    // Records have a few dozen keys and seldom repeat one.
    if (!escaped) {
      QSet<QStringView> seen;
      seen.reserve(static_cast<qsizetype>(keys.size()));
      for (const auto& [from, to] : keys) seen.insert(_s.sliced(from, to - from));
      return static_cast<size_t>(seen.size());
    }
    std::set<std::string> seen;
    for (const auto& [from, to] : keys) seen.insert(stringAt(from, to, true).value_or(std::string()));
    return seen.size();
  }

  bool leaf(int parent, std::int32_t label, int depth) {
    const qsizetype from = _at;
    const char16_t c = _s[_at].unicode();
    if (c == u'"') {
      bool escaped = false;
      if (!skipString(&escaped)) return false;
      const std::optional<std::string> text = stringAt(from, _at, escaped);
      if (!text) return false;
      _builder.close(_builder.add(parent, label, depth, JsonNodeKind::leaf));
      _builder.stringPreview(*text);
      return true;
    }
    while (_at < _s.size()) {
      const char16_t d = _s[_at].unicode();
      if (isSpace(d) || d == u',' || d == u'}' || d == u']') break;
      ++_at;
    }
    const QByteArray bytes = _s.sliced(from, _at - from).toUtf8();
    const Json value = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (value.is_discarded() || value.is_structured() || value.is_string() || (depth == 0 && value.is_null()))
      return false;
    const int node = _builder.add(parent, label, depth, JsonNodeKind::leaf);
    _builder.plainPreview(value.is_null() ? "null" : value.is_boolean() ? (value.get<bool>() ? "true" : "false")
                                                                         : numberText(value));
    _builder.close(node);
    return true;
  }

  bool value(int parent, std::int32_t label, int depth) {
    space();
    if (_at >= _s.size()) return false;
    const char16_t c = _s[_at].unicode();
    if (c != u'{' && c != u'[') return leaf(parent, label, depth);
    if (depth >= kMaxJsonDepth) return false;
    const bool object = c == u'{';
    const JsonNodeKind kind = object ? JsonNodeKind::object : JsonNodeKind::array;
    const int node = _builder.add(parent, label, depth, kind);
    if (!_open.contains(_path)) {
      size_t count = 0;
      if (!skipContainer(count)) return false;
      _builder.countPreview(kind, count);
      _builder.close(node);
      return true;
    }
    // Open: the members first (where each value starts), then their lines
    // in the order the lines have.
    struct Member {
      std::int32_t label;
      qsizetype at;
    };
    std::vector<Member> members;
    ++_at;
    space();
    const char16_t closing = object ? u'}' : u']';
    if (peek(closing)) {
      ++_at;
    } else {
      for (;;) {
        space();
        std::int32_t memberLabel = -1 - static_cast<std::int32_t>(members.size());
        if (object) {
          if (!peek(u'"')) return false;
          const qsizetype from = _at;
          bool escaped = false;
          if (!skipString(&escaped)) return false;
          const std::optional<std::string> key = stringAt(from, _at, escaped);
          if (!key) return false;
          memberLabel = _builder.keyId(*key);
          space();
          if (!peek(u':')) return false;
          ++_at;
          space();
        }
        members.push_back({memberLabel, _at});
        if (!skipValue()) return false;
        space();
        if (peek(u',')) {
          ++_at;
          continue;
        }
        if (!peek(closing)) return false;
        ++_at;
        break;
      }
    }
    if (object) {
      // A repeated key keeps its first place and takes the last value.
      std::vector<Member> kept;
      kept.reserve(members.size());
      std::unordered_map<std::int32_t, size_t> seen;
      for (const Member& m : members) {
        const auto [it, inserted] = seen.emplace(m.label, kept.size());
        if (inserted)
          kept.push_back(m);
        else
          kept[it->second].at = m.at;
      }
      members = std::move(kept);
      std::stable_sort(members.begin(), members.end(),
                       [this](const Member& a, const Member& b) { return _builder.keyBefore(a.label, b.label); });
    }
    _builder.countPreview(kind, members.size());
    const qsizetype end = _at;
    for (const Member& m : members) {
      _at = m.at;
      const qsizetype mark = _path.size();
      if (object) {
        _path += QLatin1Char('.');
        _path += _builder.key(m.label);
      } else {
        _path += QLatin1Char('[') + QString::number(-1 - m.label) + QLatin1Char(']');
      }
      const bool ok = value(node, m.label, depth + 1);
      _path.truncate(mark);
      if (!ok) return false;
    }
    _at = end;
    _builder.close(node);
    return true;
  }

  bool skipValue() {
    space();
    if (_at >= _s.size()) return false;
    const char16_t c = _s[_at].unicode();
    if (c == u'{' || c == u'[') {
      size_t count = 0;
      return skipContainer(count);
    }
    if (c == u'"') return skipString();
    const qsizetype from = _at;
    while (_at < _s.size()) {
      const char16_t d = _s[_at].unicode();
      if (isSpace(d) || d == u',' || d == u'}' || d == u']') break;
      ++_at;
    }
    return _at > from;
  }

  QStringView _s;
  qsizetype _at = 0;
  const QSet<QString>& _open;
  IndexBuilder& _builder;
  QString _path = QStringLiteral("root");
};

}  // namespace

std::shared_ptr<const JsonDocumentIndex> JsonDocumentIndex::openPartFromText(const QString& text,
                                                                             const QSet<QString>& expanded) {
  auto index = std::shared_ptr<JsonDocumentIndex>(new JsonDocumentIndex());
  IndexBuilder builder(*index);
  if (!OpenPartReader(text, expanded, builder).read()) return nullptr;
  builder.finish();
  return index;
}

std::shared_ptr<const JsonDocumentIndex> JsonDocumentIndex::fromText(const QString& text) {
  auto index = std::shared_ptr<JsonDocumentIndex>(new JsonDocumentIndex());
  {
    IndexBuilder builder(*index);
    TextReader reader(builder);
    {
      const QByteArray bytes = text.toUtf8();
      if (!parseJsonEvents(bytes.constBegin(), bytes.constEnd(), &reader)) return nullptr;
    }
    if (reader.rootIsNull()) return nullptr;
    reader.write();
    builder.finish();
  }
  // The reader's tree took about as much as the index.
  returnFreedMemory();
  return index;
}

}  // namespace tavrel::json_viewer
