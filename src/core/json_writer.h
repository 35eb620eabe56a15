#pragma once
// Writing JSON text into a buffer of the caller's, for writers that put many
// values one after another (exports).
#include "core/json.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel {

// Appends prettyJsonText's form of `value` as it reads nested `depth` levels
// deep: every line after the first indented `depth` more levels.
void appendPrettyJsonText(std::string& out, const Json& value, int indent, int depth);
// Appends `text` as a JSON string, escaped as dumpJson escapes it.
void appendJsonString(std::string& out, std::string_view text);
// Appends an integer as JSON writes it.
void appendJsonInteger(std::string& out, int64_t value);
void appendJsonInteger(std::string& out, uint64_t value);

}  // namespace tavrel
