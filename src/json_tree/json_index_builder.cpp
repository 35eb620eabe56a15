/*
 * Appends nodes, preview text and keys to a JsonDocumentIndex as a reader walks the document in
 * line order. add opens a node whose text offset is the current end of the shared preview buffer,
 * one preview call then appends that node's text, and close records where its subtree ends. Each
 * preview is also appended lower-cased to a second buffer. Keys are interned once each, and the
 * builder keeps a lower-cased sort key for each. finish trims spare buffer room and then has the
 * index find its path owners.
 */
#include "json_tree/json_index_builder.h"

#include "core/case_blind.h"

namespace tavrel::json_viewer {

namespace {

// A line feed fails the test as well as any non-ASCII byte, so the fast path can copy bytes as
// Latin-1 unchanged and has no line feed to escape.
bool isPlainAscii(std::string_view s) {
  for (const char c : s)
    if (static_cast<unsigned char>(c) >= 128 || c == '\n') return false;
  return true;
}

}  // namespace

// Interning "root" first gives it id 0, the kRootKey that the readers label the root with.
IndexBuilder::IndexBuilder(JsonDocumentIndex& index) : _index(index) { keyId(std::string("root")); }

void IndexBuilder::reserve(size_t nodes, size_t chars) {
  _index._nodes.reserve(nodes);
  _index._text.reserve(static_cast<qsizetype>(chars));
  _index._lower.reserve(static_cast<qsizetype>(chars));
}

// node.text is the buffer size before this node's preview is added, so the preview call for this
// node must come before any other node is added. The returned number is the node's pre-order
// position.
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

// end is one past the last node of the subtree, so close must follow every descendant's add; for a
// leaf, add then close gives end = node + 1.
void IndexBuilder::close(int node) {
  _index._nodes[static_cast<size_t>(node)].end = static_cast<std::int32_t>(_index._nodes.size());
}

void IndexBuilder::stringPreview(std::string_view s) {
  QString& text = _index._text;
  const qsizetype start = text.size();
  text += QLatin1Char('"');
  // Text with non-ASCII characters or line feeds is decoded from UTF-8, and each line feed becomes
  // the two characters backslash and n.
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

// For example, an array of 3 members previews as "[3]", and an object with 12 keys as "{12}".
void IndexBuilder::countPreview(JsonNodeKind kind, size_t count) {
  QString& text = _index._text;
  const qsizetype start = text.size();
  const bool object = kind == JsonNodeKind::object;
  text += QLatin1Char(object ? '{' : '[');
  text += QString::number(count);
  text += QLatin1Char(object ? '}' : ']');
  _lowerFrom(start);
}

// If any new character is outside ASCII, the whole tail goes through lowerKeepingPositions.
// Otherwise only A to Z are shifted by 32, written straight into the resized buffer, so "Foo"
// becomes "foo".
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

// Keys are looked up by their UTF-8 bytes. A new key's id equals its place in the index's key
// list, and it is lower-cased twice: with toLower for keyBefore, and with lowerKeepingPositions
// for the index.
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

// Squeezes only when spare room exceeds an eighth of the text, for example 1,000 characters used
// of 1,200 reserved. The lower buffer follows the same test, and path owners are found only once
// every node is in.
void IndexBuilder::finish() {
  // Numbers and counts take less room than was kept for them.
  if (_index._text.capacity() > _index._text.size() + _index._text.size() / 8) {
    _index._text.squeeze();
    _index._lower.squeeze();
  }
  _index._findPathOwners();
}

}  // namespace tavrel::json_viewer
