#pragma once
#include "core/json.h"

#include <optional>
#include <string>

namespace tavrel {

// A member of a JSON object with null counted as absent; nullptr also when
// `object` is no object.
inline const Json* presentMember(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

// Throws what nlohmann's own reading throws for a value of the wrong type, so
// that a record read by hand fails as one read by `get` does.
[[noreturn]] inline void throwJsonTypeError(const std::string& what) {
  throw Json::type_error::create(302, what, nullptr);
}

// The text form (jsonValueText) of a present member; nullopt when it is
// absent or null.
inline std::optional<QString> presentMemberText(const Json& object, const char* key) {
  const Json* value = presentMember(object, key);
  if (!value) return std::nullopt;
  return jsonValueText(*value);
}

}  // namespace tavrel
