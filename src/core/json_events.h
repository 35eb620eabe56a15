#pragma once
// The parser's events for a whole JSON text, for readers that build their
// own form of it.
#include "core/json.h"

#include <cstring>
#include <string>

namespace tavrel {

// Feeds the events of the JSON text [begin, end) to `handler`, as
// Json::sax_parse does, and gives its answer. The library's reader takes a
// NUL byte for the end of its input, so "[1]\0garbage" would read as [1]
// with the rest dropped. JSON text holds a NUL nowhere (within a string it
// must be escaped), so one anywhere goes to the handler as a parse error.
template <class Handler>
bool parseJsonEvents(const char* begin, const char* end, Handler* handler) {
  if (const void* nul = begin == end ? nullptr : std::memchr(begin, 0, size_t(end - begin))) {
    const size_t at = size_t(static_cast<const char*>(nul) - begin);
    return handler->parse_error(at, std::string(1, '\0'),
                                Json::parse_error::create(101, at, "syntax error: a NUL byte in JSON text", nullptr));
  }
  return Json::sax_parse(begin, end, handler);
}

}  // namespace tavrel
