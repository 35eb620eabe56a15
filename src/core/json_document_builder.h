#pragma once
// Builds a JSON value from the parser's events (Json::sax_parse), the same
// value Json::parse gives, but an object's members are gathered first and the
// object is created at its size. The ordered object is a vector of pairs with
// const keys, which cannot be moved: growing it member by member deep-copies
// every member already in it, which made parsing a page of records several
// times slower than it needs to be. Streaming readers hand it the parts of a
// document they keep whole.
#include "core/json.h"

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace tavrel {

class JsonDocumentBuilder {
 public:
  // Nesting deeper than `depthLimit` containers is refused: JsonTooDeep, or
  // a false answer that stops the parser.
  explicit JsonDocumentBuilder(bool throwOnError, int depthLimit = kMaxJsonDepth);

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool value) { return put(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return put(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return put(Json(value)); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return put(Json(value)); }
  bool string(Json::string_t& value) { return put(Json(std::move(value))); }
  bool binary(Json::binary_t& value) { return put(Json::binary(std::move(value))); }

  bool start_object(std::size_t) { return open(true); }
  bool key(Json::string_t& key);
  bool end_object();
  bool start_array(std::size_t) { return open(false); }
  bool end_array();

  // Every failure is a parse error, a number past the range of a double
  // ("1e400", which the library reports as out_of_range) included, so that
  // callers have one kind to catch.
  template <class Exception>
  bool parse_error(std::size_t position, const std::string&, const Exception& error) {
    if (!_throwOnError) return false;
    if constexpr (std::is_same_v<Exception, Json::parse_error>) throw error;
    throw Json::parse_error::create(101, position, error.what(), nullptr);
  }

  // Ready for a new value, refusing nesting deeper than `depthLimit`.
  void restart(int depthLimit) {
    _depthLimit = size_t(depthLimit > 0 ? depthLimit : 0);
    _depth = 0;
  }
  // Containers open now.
  size_t depth() const { return _depth; }
  Json take() { return std::move(_root); }

 private:
  struct Frame {
    bool object = false;
    std::string key;
    std::vector<std::pair<std::string, Json>> members;  // movable, unlike the object's own entries
    Json::array_t items;
  };

  bool open(bool object);
  bool put(Json value);

  bool _throwOnError;
  size_t _depthLimit;
  std::vector<Frame> _frames;
  size_t _depth = 0;
  Json _root;
};

}  // namespace tavrel
