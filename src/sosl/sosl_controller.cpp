/*
 * Runs the Search tab's SOSL and keeps its result state. run() checks sign-in and the active
 * connection, copies what the request needs, clears the old results and notifies. It then awaits
 * the service and flattens each record into a row, gathering the columns. A generation counter and
 * a QPointer drop answers from superseded runs or a destroyed controller. _origin records where
 * the rows came from, for the active-connection check.
 */
#include "sosl/sosl_controller.h"

#include "core/errors.h"
#include "sosl/sosl_service.h"
#include "state/auth_controller.h"
#include "state/connections_controller.h"
#include "state/run_guards.h"

#include <QPointer>

namespace tavrel {

namespace {
constexpr const char* kSearchOtherConnection =
    "These results came from another connection. Run the search again on the active connection.";
}  // namespace

SoslController::SoslController(AuthController& auth, ConnectionsController& connections, HttpClient& client,
                               QObject* parent)
    : QObject(parent), _auth(auth), _connections(connections), _client(client) {}

SoslController::~SoslController() = default;

bool SoslController::canSearch() const { return isSignedIn(_auth); }

bool SoslController::resultsBelongToActiveConnection() const { return _origin.isActive(_connections, _auth); }

void SoslController::checkResultsConnection() const {
  if (!resultsBelongToActiveConnection()) throw StateError(kSearchOtherConnection);
}

Json SoslController::flattenRecord(const Json& record, const std::string& prefix) {
  // With no prefix, the whole record becomes the row. Otherwise a fresh object is filled with the
  // record's fields under the prefix path.
  if (prefix.empty()) return tavrel::flattenRecord(record, RowStyle::search);
  Json row = Json::object();
  flattenRecordInto(record, prefix, row, RowStyle::search);
  return row;
}

void SoslController::_fail(QString text) {
  _error = std::move(text);
  _status = SoslStatus::error;
  Q_EMIT changed();
}

QCoro::Task<> SoslController::run() {
  // The guards leave the rows of an earlier run in place.
  const auto active = _connections.active();
  if (auto refusal = runRefusal(_auth, active)) {
    _fail(std::move(*refusal));
    co_return;
  }
  // Tokens, version and text are copied before the await, so edits or a sign-out during the
  // request do not change what this run sends.
  const SalesforceTokens tokens = *_auth.tokens;
  const QString apiVersion = active->apiVersion.trimmed();
  const QString sosl = _sosl;
  // A later run increments this again, so the checks after the await discard this run's answer.
  const quint64 generation = ++_generation;
  QPointer<SoslController> self(this);

  _status = SoslStatus::running;
  _error.reset();
  _rows.clear();
  _columns.clear();
  _rawJson.reset();
  _origin.set(active->id, tokens.instanceUrl);
  // Bumped once for the cleared grid and again at the end for the filled one.
  ++_resultsVersion;
  Q_EMIT changed();

  try {
    const SoslSearchResult result = co_await SalesforceSoslService::search(apiVersion, _client, sosl, tokens);
    if (!self || generation != _generation) co_return;
    _rawJson = qs(prettyJsonText(*result.raw));
    _rows.reserve(result.records.size());
    RowBuilder builder;
    for (const Json* record : result.records) {
      Row row = builder.fromObject(flattenRecord(*record));
      _columns.addKeysOf(*row);
      _rows.push_back(std::move(row));
    }
  } catch (...) {
    if (!self || generation != _generation) co_return;
    _rows.clear();
    _columns.clear();
    _rawJson.reset();
    // On failure the origin is cleared along with the rows, so no stale connection stays attached
    // to an empty grid.
    _origin.clear();
    _fail(currentErrorText());
    co_return;
  }
  ++_resultsVersion;
  _status = SoslStatus::done;
  Q_EMIT changed();
}

}  // namespace tavrel
