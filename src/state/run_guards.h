#pragma once
// What a workspace run (query, search, Apex) checks before it sends anything.
#include "connection/salesforce_connection.h"
#include "state/auth_controller.h"

#include <QString>
#include <optional>

namespace tavrel {

inline constexpr const char* kNotAuthenticatedText = "Not authenticated. Please log in first.";
inline constexpr const char* kNoActiveConnectionText = "No active connection selected.";

// Signed in, with tokens, on the active connection.
inline bool isSignedIn(const AuthController& auth) {
  return auth.status == AuthStatus::authenticated && auth.tokens != nullptr;
}

// The text that stops a run before anything is sent, checked in this order:
// not signed in, no active connection. None when the run may go on.
inline std::optional<QString> runRefusal(const AuthController& auth,
                                         const std::optional<SalesforceConnection>& active) {
  if (!isSignedIn(auth)) return QString::fromLatin1(kNotAuthenticatedText);
  if (!active) return QString::fromLatin1(kNoActiveConnectionText);
  return std::nullopt;
}

}  // namespace tavrel
