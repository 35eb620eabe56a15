#pragma once
#include <QString>
#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

namespace tavrel {

// The per-user encrypted secret store: a text by key.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // nullopt when there is no entry.
  virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
  virtual QCoro::Task<> write(QString key, QString value) = 0;
  // Deleting a missing entry succeeds.
  virtual QCoro::Task<> remove(QString key) = 0;
};

// The operating system's store (Secret Service on Linux, the credential store
// on Windows) under the service name "Tavrel". Failures raise PlatformError.
std::unique_ptr<SecretStore> createSystemSecretStore();

}  // namespace tavrel
