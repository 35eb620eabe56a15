#pragma once
#include "core/errors.h"
#include "platform/secret_store.h"

#include <QMap>

namespace tavrel::test {

// An in-memory secret store with failure injection.
class MemorySecretStore : public SecretStore {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override {
    ++reads;
    if (failReads) throw PlatformError(QStringLiteral("secret store read failed"));
    auto it = values.find(key);
    if (it == values.end()) co_return std::nullopt;
    // A copy first: GCC 12 moves from the operand of "co_return *it".
    const QString value = *it;
    co_return value;
  }
  QCoro::Task<> write(QString key, QString value) override {
    ++writes;
    if (failWrites) throw PlatformError(QStringLiteral("secret store write failed"));
    if (!dropWrites) values.insert(key, value);
    co_return;
  }
  QCoro::Task<> remove(QString key) override {
    ++removes;
    if (failRemoves) throw PlatformError(QStringLiteral("secret store delete failed"));
    values.remove(key);
    co_return;
  }

  QMap<QString, QString> values;
  bool failReads = false, failWrites = false, failRemoves = false;
  // Writes succeed but keep nothing.
  bool dropWrites = false;
  int reads = 0, writes = 0, removes = 0;
};

}  // namespace tavrel::test
