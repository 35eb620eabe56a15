#pragma once
#include "auth/salesforce_oauth.h"
#include "platform/secret_store.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <optional>

namespace tavrel {

// Keeps each connection's token record in the secret store; no state of its own.
class TokenStore : public QObject {
  Q_OBJECT
 public:
  explicit TokenStore(SecretStore& storage, QObject* parent = nullptr) : QObject(parent), _storage(storage) {}

  // nullopt for no entry, an empty one, or JSON that is not an object.
  // Throws Json::parse_error on text that is not JSON and Json::type_error on
  // an object without the required texts.
  QCoro::Task<std::optional<SalesforceTokens>> readTokensForConnection(QString connectionId);
  QCoro::Task<> writeTokensForConnection(QString connectionId, SalesforceTokens tokens);
  QCoro::Task<> clearForConnection(QString connectionId);
  QCoro::Task<std::optional<SalesforceTokens>> readLegacyTokens();
  QCoro::Task<> migrateLegacyTokensToConnection(QString connectionId);
  QCoro::Task<> clearLegacyTokens();

  static QString keyForConnection(const QString& connectionId);
  static constexpr const char* kLegacyKey = "salesforce.tokens.v1";

 Q_SIGNALS:
  // A connection's record was written or removed (a sign-in, a sign-out).
  void recordChanged(const QString& connectionId);

 private:
  QCoro::Task<std::optional<SalesforceTokens>> _readRecord(QString key);

  SecretStore& _storage;
};

}  // namespace tavrel
