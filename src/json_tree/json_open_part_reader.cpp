// The open part straight from JSON text: one pass over the characters that
// steps over a closed container counting its members, and reads only the
// lines open under the given paths. It checks the brackets, not every
// token: the whole index, made apart, decides whether the text decodes.
#include "json_tree/json_document_index.h"

#include "core/json.h"
#include "json_tree/index_detail.h"
#include "json_tree/json_index_builder.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <unordered_map>

namespace tavrel::json_viewer {

namespace {

// Reads forward from _at, and value calls itself for each member of an open container. Meanwhile
// _path holds that container's path and is cut back after each member. A closed container is
// crossed in one scan and gets only its own node with a count preview. Nodes reach the builder in
// line order, with an object's members sorted by lower-cased key.
class OpenPartReader {
 public:
  OpenPartReader(QStringView text, const QSet<QString>& open, IndexBuilder& builder)
      : _s(text), _open(open), _builder(builder) {}

  // Fails unless a single value fills the text, with only whitespace after it.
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
    // A backslash skips the character after it, so an escaped quote does not end the string. An
    // unterminated string returns false and leaves _at on the opening quote.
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
    // Without a backslash, the characters between the quotes are used as they stand. With one, the
    // whole token goes to the JSON parser to resolve its escapes, and a token the parser rejects,
    // or that is not a string, gives nothing.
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
    // depth counts brackets from the container's own, so depth 1 is its member level. Array
    // members are the depth-1 commas plus one, and any tells whether there is a member at all:
    // [1,[2,3],4] gives 3, and [] gives 0.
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
      // Inside a nested value the scan jumps to the next quote or bracket, so commas and colons
      // there are never counted as members.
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
          // In an object, the first string after the brace or after a depth-1 comma is a key, and
          // its token range is kept for the distinct count.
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
            // An object counts distinct keys, so {"a":1,"a":2} previews as {1}, the same as the
            // one line that an open reading keeps for a repeated key.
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

  // Without escapes, the raw tokens are compared. With any escape, each key is decoded first, so
  // two spellings of the same text count once, and a key that fails to decode counts as the empty
  // string.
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

  // A string is checked by decoding it. Any other token runs to the next space, comma or closing
  // bracket and must parse as a number, boolean or null, and a bare null is refused at depth 0.
  bool leaf(int parent, std::int32_t label, int depth) {
    const qsizetype from = _at;
    const char16_t c = _s[_at].unicode();
    if (c == u'"') {
      bool escaped = false;
      if (!skipString(&escaped)) return false;
      const std::optional<std::string> text = stringAt(from, _at, escaped);
      if (!text) return false;
      // Closing before the preview leaves end unchanged, since close reads only the node count,
      // not the text.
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
    // A container at kMaxJsonDepth or deeper fails the whole read.
    if (depth >= kMaxJsonDepth) return false;
    const bool object = c == u'{';
    const JsonNodeKind kind = object ? JsonNodeKind::object : JsonNodeKind::array;
    const int node = _builder.add(parent, label, depth, kind);
    // A container whose path is not in the open set is scanned once and its members counted, with
    // no nodes made for them.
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
    // Members are first located only by where each value starts, skipping the values, so that an
    // object's members can be deduplicated and sorted before any child node is added.
    std::vector<Member> members;
    ++_at;
    space();
    const char16_t closing = object ? u'}' : u']';
    if (peek(closing)) {
      ++_at;
    } else {
      for (;;) {
        space();
        // Array members are labelled -1 - i, so element 0 gets -1 and element 2 gets -3.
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
    // For {"b":1,"a":2,"b":3}, b keeps its first slot but takes the value 3, and the stable sort
    // by lower-cased key then puts a before b.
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
    // The count preview directly follows this node's add, so it lands at the node's own text
    // offset before any child is added.
    _builder.countPreview(kind, members.size());
    // Each member is read by jumping back to its saved start, and afterwards _at is restored to
    // just past the closing bracket.
    const qsizetype end = _at;
    for (const Member& m : members) {
      _at = m.at;
      const qsizetype mark = _path.size();
      if (object) {
        _path += QLatin1Char('.');
        _path += _builder.key(m.label);
      } else {
        // Paths grow from "root" by ".key" per object step and "[i]" per array step, such as
        // root.items[2].name, which is the form the open set is matched against.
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

  // Moves past one value without building it. A scalar only needs at least one character here, and
  // its content is checked only where it is read as a leaf of an open container.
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

// Returns null when the reader fails. Otherwise it finishes the builder, which trims the buffers
// and finds the path owners.
std::shared_ptr<const JsonDocumentIndex> JsonDocumentIndex::openPartFromText(const QString& text,
                                                                             const QSet<QString>& expanded) {
  auto index = std::shared_ptr<JsonDocumentIndex>(new JsonDocumentIndex());
  IndexBuilder builder(*index);
  if (!OpenPartReader(text, expanded, builder).read()) return nullptr;
  builder.finish();
  return index;
}

}  // namespace tavrel::json_viewer
