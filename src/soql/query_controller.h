#pragma once
// State of the SOQL workspace: the editor's text, the mode, the run status
// and the result (flat rows, ordered columns, column types, currency
// settings, raw pages and the next-page link).
#include "auth/salesforce_oauth.h"
#include "net/http_client.h"
#include "core/json.h"
#include "soql/query_service.h"
#include "results/raw_responses.h"
#include "results/record_flattening.h"
#include "results/result_row.h"
#include "results/results_origin.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QCoro/QCoroTask>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tavrel {

class AuthController;
class ConnectionsController;

enum class QueryStatus { idle, running, done, error };

// Pages are read on the thread pool and applied on the UI thread in the
// order they were asked for: a page read before an earlier one waits for
// it, and a page that failed passes its turn on.
class PagesInOrder {
 public:
  // The page's turn, taken when it is asked for.
  quint64 ask() { return _asked++; }
  // Runs `apply` once every earlier turn is done, then the pages that
  // waited for this one.
  void done(quint64 turn, std::function<void()> apply);
  // Every turn taken so far passes; pages still out are applied, to be
  // dropped, as soon as they come.
  void passAll();

 private:
  quint64 _asked = 0;
  quint64 _next = 0;
  std::map<quint64, std::function<void()>> _waiting;
};

class QueryController : public QObject {
  Q_OBJECT
 public:
  QueryController(AuthController& auth, ConnectionsController& connections, HttpClient& client,
                  QObject* parent = nullptr);
  ~QueryController() override;

  ConnectionsController& connections() const { return _connections; }
  AuthController& auth() const { return _auth; }
  HttpClient& client() const { return _client; }

  QueryStatus status() const { return _status; }
  // The editor's text; setting it does not notify.
  const QString& soql() const { return _soql; }
  void setSoql(QString soql) { _soql = std::move(soql); }

  // Explain and Tooling exclude each other; a change clears the result.
  bool returnQueryPlan() const { return _returnQueryPlan; }
  void setReturnQueryPlan(bool value);
  bool useToolingApi() const { return _useToolingApi; }
  void setUseToolingApi(bool value);

  qint64 totalSize() const { return _totalSize; }
  const std::optional<QString>& nextRecordsUrl() const { return _nextRecordsUrl; }
  const std::optional<QString>& error() const { return _error; }
  const Rows& rows() const { return _rows; }
  const QStringList& columns() const { return _columns.columns(); }
  const QHash<QString, QString>& columnTypes() const { return _columnTypes; }
  const std::optional<QString>& defaultCurrencyIsoCode() const { return _defaultCurrencyIsoCode; }
  const std::optional<QString>& currencyLocaleKey() const { return _currencyLocaleKey; }
  // The responses of every page fetched, or the one query plan.
  const RawResponses& rawPages() const { return _rawPages; }
  // The plan object, or the list of raw pages, as indented JSON; null when
  // there is no result. Written when asked, not on every page.
  std::optional<QString> rawJson() const;
  // The same; large responses are decoded and indented on a worker thread,
  // so the window keeps answering meanwhile.
  QCoro::Task<std::optional<QString>> rawJsonInBackground();
  int resultsVersion() const { return _resultsVersion; }

  // The connection the current result came from (empty without a result).
  const QString& resultsConnectionId() const { return _origin.connectionId(); }
  const QString& resultsInstanceUrl() const { return _origin.instanceUrl(); }
  // True while the active connection, with the same instance, is the one the
  // result came from. Record actions on the result need this: sandboxes can
  // share record Ids with production.
  bool resultsBelongToActiveConnection() const;
  // Throws StateError with the refusal text when the result does not belong
  // to the active connection.
  void checkResultsConnection() const;

  // Runs the editor's text. Starting a run while one is in flight supersedes
  // the older one, whose answers are then dropped.
  QCoro::Task<> run();
  // Fetches and appends the next page.
  QCoro::Task<> loadMore();
  // Removes every row whose "Id" is `id`; false when nothing was removed or
  // the result belongs to another connection.
  bool removeRecordById(const QString& id);

 Q_SIGNALS:
  void changed();

 private:
  void _applyPage(const SoqlQueryPage& page);
  // Keeps a response for the raw JSON view; the text is rebuilt when next asked for.
  void _keepRawPage(RawResponses::Page page);
  void _clearResults();
  void _fail(QString text);
  bool _superseded(quint64 generation) const { return generation != _generation; }
  QCoro::Task<QHash<QString, QString>> _inferColumnTypes(QString soql, QString apiVersion, SalesforceTokens tokens);
  QCoro::Task<std::optional<QString>> _resolveFieldType(QString expression, SObjectDescribe base, QString apiVersion,
                                                        SalesforceTokens tokens);

  AuthController& _auth;
  ConnectionsController& _connections;
  HttpClient& _client;

  QueryStatus _status = QueryStatus::idle;
  QString _soql;
  bool _returnQueryPlan = false;
  bool _useToolingApi = false;
  qint64 _totalSize = 0;
  std::optional<QString> _nextRecordsUrl;
  std::optional<QString> _error;
  Rows _rows;
  std::shared_ptr<RowBuilder> _rowBuilder = std::make_shared<RowBuilder>();  // one key store per result
  ResultColumns _columns;
  QHash<QString, QString> _columnTypes;
  std::optional<QString> _defaultCurrencyIsoCode;
  std::optional<QString> _currencyLocaleKey;
  RawResponses _rawPages;
  mutable std::optional<QString> _rawJsonText;
  int _resultsVersion = 0;
  quint64 _generation = 0;
  PagesInOrder _pages;
  ResultsOrigin _origin;
};

// Column typing: the steps that read the SOQL text.
namespace soql_columns {
// Select list and the rest after the first top-level FROM; nullopt when either is empty.
std::optional<std::pair<QString, QString>> splitSelectFrom(const QString& soql);
QString firstToken(const QString& text);
// The base object of the rest, reduced to letters, digits and "_".
QString parseBaseSObject(const QString& rest);
QStringList splitSelectItems(const QString& selectList);
QString extractAlias(const QString& item);
QString stripAlias(const QString& item);
}  // namespace soql_columns

}  // namespace tavrel
