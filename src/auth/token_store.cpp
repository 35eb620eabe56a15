/*
 * Stores each connection's SalesforceTokens as JSON text under its own secret-store key. It reads
 * those records back and can move the single legacy record to a connection. Writes and removals of
 * per-connection records emit recordChanged after the storage call completes.
 */
#include "auth/token_store.h"

namespace tavrel {

QString TokenStore::keyForConnection(const QString& connectionId) {
  return QStringLiteral("salesforce.tokens.v1.") + connectionId;
}

QCoro::Task<std::optional<SalesforceTokens>> TokenStore::_readRecord(QString key) {
  const std::optional<QString> text = co_await _storage.read(key);
  // An empty stored text counts the same as no entry.
  if (!text || text->isEmpty()) co_return std::nullopt;
  const Json decoded = parseJson(text->toUtf8());
  // JSON that parses to anything other than an object gives nullopt.
  if (!decoded.is_object()) co_return std::nullopt;
  co_return SalesforceTokens::fromJson(decoded);
}

QCoro::Task<std::optional<SalesforceTokens>> TokenStore::readTokensForConnection(QString connectionId) {
  co_return co_await _readRecord(keyForConnection(connectionId));
}

QCoro::Task<> TokenStore::writeTokensForConnection(QString connectionId, SalesforceTokens tokens) {
  // If the write throws, recordChanged is not emitted.
  co_await _storage.write(keyForConnection(connectionId), qs(dumpJson(tokens.toJson())));
  Q_EMIT recordChanged(connectionId);
}

QCoro::Task<> TokenStore::clearForConnection(QString connectionId) {
  co_await _storage.remove(keyForConnection(connectionId));
  Q_EMIT recordChanged(connectionId);
}

QCoro::Task<std::optional<SalesforceTokens>> TokenStore::readLegacyTokens() {
  co_return co_await _readRecord(QString::fromUtf8(kLegacyKey));
}

QCoro::Task<> TokenStore::migrateLegacyTokensToConnection(QString connectionId) {
  const auto legacy = co_await readLegacyTokens();
  if (!legacy) co_return;
  // The connection record is written before the legacy one is cleared. A failed write therefore
  // leaves the legacy record in place.
  co_await writeTokensForConnection(connectionId, *legacy);
  co_await clearLegacyTokens();
}

QCoro::Task<> TokenStore::clearLegacyTokens() { co_await _storage.remove(QString::fromUtf8(kLegacyKey)); }

}  // namespace tavrel
