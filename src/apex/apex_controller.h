#pragma once
// State of the Apex tab: the script text, the run's status, the last answer
// and the last error. Only the outcome of the last run is kept.
#include "apex/apex_service.h"
#include "net/http_client.h"

#include <QObject>
#include <QString>
#include <QCoro/QCoroTask>
#include <optional>

namespace tavrel {

class AuthController;
class ConnectionsController;

enum class ApexStatus { idle, running, done, error };

class ApexController : public QObject {
  Q_OBJECT
 public:
  ApexController(AuthController& auth, ConnectionsController& connections, HttpClient& client,
                 QObject* parent = nullptr);
  ~ApexController() override;

  ConnectionsController& connections() const { return _connections; }
  AuthController& auth() const { return _auth; }
  HttpClient& client() const { return _client; }

  ApexStatus status() const { return _status; }
  // The editor's text; the tab writes it on every change, which notifies nobody.
  const QString& apex() const { return _apex; }
  void setApex(QString apex) { _apex = std::move(apex); }

  const std::optional<ApexExecuteResult>& result() const { return _result; }
  const std::optional<QString>& error() const { return _error; }

  // Runs the trimmed text on the active connection; never throws. A run
  // started while another is in flight supersedes it: the older answer is
  // dropped.
  QCoro::Task<> run();

 Q_SIGNALS:
  void changed();

 private:
  void _fail(QString text);

  AuthController& _auth;
  ConnectionsController& _connections;
  HttpClient& _client;

  ApexStatus _status = ApexStatus::idle;
  QString _apex;
  std::optional<ApexExecuteResult> _result;
  std::optional<QString> _error;
  quint64 _generation = 0;
};

}  // namespace tavrel
