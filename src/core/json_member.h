#pragma once
#include "core/json.h"

namespace tavrel {

// A member of a JSON object with null counted as absent; nullptr also when
// `object` is no object.
inline const Json* presentMember(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

}  // namespace tavrel
