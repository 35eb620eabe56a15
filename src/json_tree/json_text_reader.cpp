// The index straight from JSON text: the parser's events are kept as a
// compact tree in the text's order (a value is a few numbers, its text one
// run of bytes), each object's members are put in the order of its lines
// when it closes, and the tree is then written out as the index. A decoded
// value of a large document takes several times the memory of this.
#include "json_tree/json_document_index.h"

#include "core/freed_memory.h"
#include "core/json.h"
#include "core/json_events.h"
#include "json_tree/index_detail.h"
#include "json_tree/json_index_builder.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavrel::json_viewer {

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
