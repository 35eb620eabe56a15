#pragma once
// The Star Schema tab's conversation with the connection chosen in it: the
// object list, the chosen object's describe, and the describes the Fields
// dialogs read, kept per trimmed name until another connection is chosen.
#include "connection/salesforce_connection.h"
#include "sobject/sobject_describe.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QCoro/QCoroTask>
#include <optional>

namespace tavrel {

class AuthController;
class ConnectionsController;
class HttpClient;
class TokenStore;

class SchemaRequests : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kSelectConnectionFirst = "Select a connection first.";
  static constexpr const char* kConnectionNotFound = "Connection not found.";

  SchemaRequests(ConnectionsController& connections, AuthController& auth, TokenStore& tokenStore, HttpClient& client,
                 QObject* parent = nullptr);

  // The connection's queryable objects, sorted; fails with the texts of the
  // "List sObjects" request.
  QCoro::Task<QStringList> objectNames(QString connectionId) const;
  // The object's describe from the connection, after a sign-in when it has
  // no stored tokens. Fails with "Login required to continue." when it has
  // none even then, and with the describe's own failures.
  QCoro::Task<SObjectDescribe> describe(SalesforceConnection connection, QString objectName);
  // A Fields dialog's describe of any object of the connection, kept per
  // trimmed name. Fails with "sObject required.", "Select a connection
  // first.", "Connection not found." or what describe() fails with.
  QCoro::Task<SObjectDescribe> describeForDialog(std::optional<QString> connectionId, QString name);
  // Another connection was chosen: the kept describes go, and one still on
  // its way is not kept when it comes.
  void forgetDescribes();
  QStringList keptDescribeNames() const { return _dialogDescribes.keys(); }

 private:
  ConnectionsController& _connections;
  AuthController& _auth;
  TokenStore& _tokenStore;
  HttpClient& _client;

  QHash<QString, SObjectDescribe> _dialogDescribes;
  // Counts the connection choices: a describe keeps to the choice it began in.
  quint64 _choiceGeneration = 0;
};

}  // namespace tavrel
