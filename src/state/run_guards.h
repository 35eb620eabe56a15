#pragma once
// What a workspace run (query, search, Apex) checks before it sends anything.
#include "state/auth_controller.h"

namespace tavrel {

inline constexpr const char* kNotAuthenticatedText = "Not authenticated. Please log in first.";
inline constexpr const char* kNoActiveConnectionText = "No active connection selected.";

// Signed in, with tokens, on the active connection.
inline bool isSignedIn(const AuthController& auth) {
  return auth.status == AuthStatus::authenticated && auth.tokens != nullptr;
}

}  // namespace tavrel
