/*
 * Runs the Schema tab's requests against the chosen connection. Object names go through the shared
 * sObject fetch. Describes wait for stored or newly obtained tokens before asking the query
 * service. describeForDialog puts a per-name cache in front of describe(); forgetDescribes()
 * empties that cache and bumps a generation counter, which a describe already in flight reads to
 * see that the choice changed.
 */
#include "schema/schema_requests.h"

#include "core/errors.h"
#include "soql/query_service.h"
#include "state/connections_controller.h"
#include "state/org_access.h"

#include <QPointer>

namespace tavrel {

namespace {

const char* const kSchemaTabClosed = "The Schema tab was closed.";

}  // namespace

SchemaRequests::SchemaRequests(ConnectionsController& connections, AuthController& auth, TokenStore& tokenStore,
                               HttpClient& client, QObject* parent)
    : QObject(parent), _connections(connections), _auth(auth), _tokenStore(tokenStore), _client(client) {}

QCoro::Task<QStringList> SchemaRequests::objectNames(QString connectionId) const {
  return fetchSObjects(_auth, std::move(connectionId), _connections, _client, _tokenStore,
                       ObjectListTexts::listSObjects());
}

QCoro::Task<SObjectDescribe> SchemaRequests::describe(SalesforceConnection connection, QString objectName) {
  // The guard is taken before any co_await, so after resuming the code can tell whether this
  // object was destroyed while it waited; the client is bound now so the call after the await
  // reads no member.
  QPointer<SchemaRequests> self(this);
  HttpClient& client = _client;
  const SalesforceTokens tokens = co_await requireTokens(_auth, connection.id, _tokenStore, kLoginRequired);
  // No describe is asked for once the tab has gone.
  if (!self) throw StateError(kSchemaTabClosed);
  co_return co_await SalesforceQueryService::describe(connection.apiVersion, client, objectName, tokens);
}

QCoro::Task<SObjectDescribe> SchemaRequests::describeForDialog(std::optional<QString> connectionId, QString name) {
  QPointer<SchemaRequests> self(this);
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) throw StateError(QStringLiteral("sObject required."));
  // The cache is consulted before the connection is checked, so a kept describe is returned even
  // with no connection chosen.
  if (const auto cached = _dialogDescribes.constFind(trimmed); cached != _dialogDescribes.constEnd())
    co_return *cached;
  if (!connectionId || connectionId->trimmed().isEmpty()) throw StateError(kSelectConnectionFirst);
  const std::optional<SalesforceConnection> connection = connectionById(_connections, connectionId);
  if (!connection) throw StateError(kConnectionNotFound);
  // Read before the await: a forgetDescribes() meanwhile makes the comparison below fail, so the
  // caller still gets the describe but it is not kept.
  const quint64 choice = _choiceGeneration;
  SObjectDescribe described = co_await describe(*connection, trimmed);
  // Only describes of the connection still chosen are kept.
  if (self && choice == _choiceGeneration) _dialogDescribes.insert(trimmed, described);
  co_return described;
}

void SchemaRequests::forgetDescribes() {
  _dialogDescribes.clear();
  ++_choiceGeneration;
}

}  // namespace tavrel
