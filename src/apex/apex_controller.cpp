/*
 * Runs the Apex tab's script through SalesforceApexService and records the status, answer or
 * error, emitting changed() after each update. A generation counter and a guarded self pointer let
 * a resumed run tell whether it was superseded or the controller deleted.
 */
#include "apex/apex_controller.h"

#include "core/errors.h"
#include "state/auth_controller.h"
#include "state/connections_controller.h"
#include "state/run_guards.h"

#include <QPointer>

namespace tavrel {

ApexController::ApexController(AuthController& auth, ConnectionsController& connections, HttpClient& client,
                               QObject* parent)
    : QObject(parent), _auth(auth), _connections(connections), _client(client) {}

ApexController::~ApexController() = default;

void ApexController::_fail(QString text) {
  _error = std::move(text);
  _status = ApexStatus::error;
  Q_EMIT changed();
}

QCoro::Task<> ApexController::run() {
  // The guards leave the last answer in place.
  const auto active = _connections.active();
  if (auto refusal = runRefusal(_auth, active)) {
    _fail(std::move(*refusal));
    co_return;
  }
  const QString apex = _apex.trimmed();
  if (apex.isEmpty()) {
    _fail(QStringLiteral("Apex is empty."));
    co_return;
  }
  // Tokens and API version are copied before the await, so a sign-out or connection change during
  // the run does not alter this request.
  const SalesforceTokens tokens = *_auth.tokens;
  const QString apiVersion = active->apiVersion.trimmed();
  const quint64 generation = ++_generation;
  QPointer<ApexController> self(this);

  _status = ApexStatus::running;
  _error.reset();
  _result.reset();
  Q_EMIT changed();

  try {
    ApexExecuteResult result = co_await SalesforceApexService::executeAnonymous(apex, apiVersion, _client, tokens);
    // Example: run A takes generation 1 and run B generation 2; when A resumes, 1 differs from 2
    // and its answer is dropped.
    if (!self || generation != _generation) co_return;
    _result = std::move(result);
  } catch (...) {
    if (!self || generation != _generation) co_return;
    _fail(currentErrorText());
    co_return;
  }
  _status = ApexStatus::done;
  Q_EMIT changed();
}

}  // namespace tavrel
