#pragma once
// Makes a document index node by node, in the order of its lines: the walk
// over a decoded value and the two readers of JSON text (the whole index,
// json_text_reader.cpp; its open part, json_open_part_reader.cpp) build
// through it, so that a node's label and preview read the same whichever
// made them.
#include "json_tree/json_document_index.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavrel::json_viewer {

class IndexBuilder {
 public:
  explicit IndexBuilder(JsonDocumentIndex& index);

  // Room for this many nodes and preview characters.
  void reserve(size_t nodes, size_t chars);
  // Adds a node under `parent` (-1 for the root) with its label (a key's
  // number, or -1 - i for array element i); its preview comes next.
  int add(int parent, std::int32_t label, int depth, JsonNodeKind kind);
  // Once every node below it is in.
  void close(int node);

  // Previews: a text in quotes with line feeds written "\n"; a number or a
  // literal as it reads; "{n}" or "[n]".
  void stringPreview(std::string_view utf8);
  void plainPreview(std::string_view utf8);
  void countPreview(JsonNodeKind kind, size_t count);

  // Each distinct key is converted, lower-cased and stored once.
  std::int32_t keyId(const std::string& key);
  // The order of an object's lines: by the key lower-cased.
  bool keyBefore(std::int32_t a, std::int32_t b) const {
    return _sortKeys[static_cast<size_t>(a)] < _sortKeys[static_cast<size_t>(b)];
  }
  const QString& key(std::int32_t id) const { return _index._keys[static_cast<size_t>(id)]; }

  void finish();

  static constexpr std::int32_t kRootKey = 0;  // "root" is the first key of every index

 private:
  // Lower-cases what the last preview added.
  void _lowerFrom(qsizetype start);

  JsonDocumentIndex& _index;
  std::unordered_map<std::string, std::int32_t> _ids;
  std::vector<QString> _sortKeys;
};

}  // namespace tavrel::json_viewer
