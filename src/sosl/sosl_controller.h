#pragma once
// State of the Search tab: the SOSL text being edited, the run's status and
// error, the flattened rows and their columns, the raw reply as indented JSON
// and the counter that tells the grid its rows changed.
#include "net/http_client.h"
#include "core/json.h"
#include "results/record_flattening.h"
#include "results/result_row.h"
#include "results/results_origin.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QCoro/QCoroTask>
#include <optional>
#include <string>

namespace tavrel {

class AuthController;
class ConnectionsController;

enum class SoslStatus { idle, running, done, error };

class SoslController : public QObject {
  Q_OBJECT
 public:
  SoslController(AuthController& auth, ConnectionsController& connections, HttpClient& client,
                 QObject* parent = nullptr);
  ~SoslController() override;

  ConnectionsController& connections() const { return _connections; }
  AuthController& auth() const { return _auth; }
  HttpClient& client() const { return _client; }

  SoslStatus status() const { return _status; }
  // The editor's text; the tab writes it on every edit, which notifies nobody.
  const QString& sosl() const { return _sosl; }
  void setSosl(QString sosl) { _sosl = std::move(sosl); }

  const std::optional<QString>& error() const { return _error; }
  const Rows& rows() const { return _rows; }
  const QStringList& columns() const { return _columns.columns(); }
  const std::optional<QString>& rawJson() const { return _rawJson; }
  int resultsVersion() const { return _resultsVersion; }

  // Signed in with tokens on the active connection.
  bool canSearch() const;

  // The connection the rows came from (empty without rows).
  const QString& resultsConnectionId() const { return _origin.connectionId(); }
  const QString& resultsInstanceUrl() const { return _origin.instanceUrl(); }
  // True while the active connection, with the same instance, is the one the
  // rows came from; the tab's record actions need this.
  bool resultsBelongToActiveConnection() const;
  // Throws StateError with the refusal text when they do not.
  void checkResultsConnection() const;

  // Runs the current text; never throws. A run started while another is in
  // flight supersedes it: the older answer is dropped.
  QCoro::Task<> run();

  // The row of one record; `prefix` is the path of a nested object.
  static Json flattenRecord(const Json& record, const std::string& prefix = {});

 Q_SIGNALS:
  void changed();

 private:
  void _fail(QString text);

  AuthController& _auth;
  ConnectionsController& _connections;
  HttpClient& _client;

  SoslStatus _status = SoslStatus::idle;
  QString _sosl;
  std::optional<QString> _error;
  Rows _rows;
  ResultColumns _columns;
  std::optional<QString> _rawJson;
  int _resultsVersion = 0;
  quint64 _generation = 0;
  ResultsOrigin _origin;
};

}  // namespace tavrel
