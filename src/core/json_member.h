#pragma once
#include "core/json.h"

#include <optional>

namespace tavrel {

// A member of a JSON object with null counted as absent; nullptr also when
// `object` is no object.
inline const Json* presentMember(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

// The text form (jsonValueText) of a present member; nullopt when it is
// absent or null.
inline std::optional<QString> presentMemberText(const Json& object, const char* key) {
  const Json* value = presentMember(object, key);
  if (!value) return std::nullopt;
  return jsonValueText(*value);
}

}  // namespace tavrel
