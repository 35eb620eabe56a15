#pragma once
// The connection a tab's rows came from. Record actions on those rows act
// only while that connection is still the active one with the same instance:
// full-copy sandboxes share record Ids with production.
#include <QString>

namespace tavrel {

class AuthController;
class ConnectionsController;

class ResultsOrigin {
 public:
  void set(QString connectionId, QString instanceUrl);
  void clear();

  // Empty without rows.
  const QString& connectionId() const { return _connectionId; }
  const QString& instanceUrl() const { return _instanceUrl; }
  bool isActive(const ConnectionsController& connections, const AuthController& auth) const;

 private:
  QString _connectionId;
  QString _instanceUrl;
};

}  // namespace tavrel
