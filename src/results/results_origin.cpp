/*
 * Records which connection and instance produced a tab's rows, and checks both against the active
 * connection and the signed-in tokens.
 */
#include "results/results_origin.h"

#include "state/auth_controller.h"
#include "state/connections_controller.h"

namespace tavrel {

void ResultsOrigin::set(QString connectionId, QString instanceUrl) {
  _connectionId = std::move(connectionId);
  _instanceUrl = std::move(instanceUrl);
}

void ResultsOrigin::clear() {
  _connectionId.clear();
  _instanceUrl.clear();
}

bool ResultsOrigin::isActive(const ConnectionsController& connections, const AuthController& auth) const {
  if (_connectionId.isEmpty()) return false;
  const auto active = connections.active();
  const auto& tokens = auth.tokens;
  // Both must match: the same connection id with tokens of another instance, or with no tokens at
  // all, counts as inactive.
  return active && active->id == _connectionId && tokens && tokens->instanceUrl == _instanceUrl;
}

}  // namespace tavrel
