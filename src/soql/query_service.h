#pragma once
// REST client of the SOQL workspace: queries (REST and Tooling), query plans,
// next pages, object describes and the org's currency settings.
#include "auth/salesforce_oauth.h"
#include "net/http_client.h"
#include "core/json.h"
#include "results/result_row.h"
#include "sobject/sobject_describe.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QCoro/QCoroTask>
#include <memory>
#include <optional>
#include <vector>

namespace tavrel {

// One page of a query result, read once: its records become rows as the
// response is parsed, and the response itself is kept as it came.
struct SoqlQueryPage {
  qint64 totalSize = 0;
  bool done = true;
  std::optional<QString> nextRecordsUrl;
  // The elements of "records" that are maps, flattened, in response order.
  Rows rows;
  // The response's bytes, for the raw JSON view.
  QByteArray body;

  // Throws StateError when the answer does not parse, nests too deeply or is
  // no map, and Json::type_error when "totalSize" is not a number, "done" not
  // a boolean or "nextRecordsUrl" not text (null counts as absent for each).
  static SoqlQueryPage read(QByteArray body, RowBuilder& rows);
};

// The org's currency settings as the results grid formats amounts with them.
struct CurrencySettings {
  std::optional<QString> defaultCurrencyIsoCode;
  std::optional<QString> currencyLocaleKey;
  // Set by currencySettings: the user's identity when the answer did not
  // need it, perhaps still going. Awaited (it never fails), it has ended, so
  // that no request outlives the caller.
  QCoro::Task<> stillGoing;
};

// Stateless but for three caches that live as long as the process: object
// describes (instance URL | API version | trimmed name), currency locale keys
// and default currency codes (instance URL | API version). Only successes
// are kept. Every operation runs on the UI thread.
class SalesforceQueryService {
 public:
  // Rows are made by `rows` (one builder per result keeps its keys once);
  // without one, each page gets its own.
  static QCoro::Task<SoqlQueryPage> query(QString apiVersion, HttpClient& client, QString soql,
                                          SalesforceTokens tokens, std::shared_ptr<RowBuilder> rows = {});
  static QCoro::Task<SoqlQueryPage> queryTooling(QString apiVersion, HttpClient& client, QString soql,
                                                 SalesforceTokens tokens, std::shared_ptr<RowBuilder> rows = {});
  // The query plan; a JSON list answer becomes {"plans": [...]}.
  static QCoro::Task<Json> explain(QString apiVersion, HttpClient& client, QString soql,
                                   SalesforceTokens tokens);
  // Follows a page's next-records path; it stays on the tokens' instance.
  static QCoro::Task<SoqlQueryPage> queryNext(HttpClient& client, QString nextRecordsUrl,
                                              SalesforceTokens tokens, std::shared_ptr<RowBuilder> rows = {});
  static QCoro::Task<SObjectDescribe> describe(QString apiVersion, HttpClient& client, QString objectName,
                                               SalesforceTokens tokens);

  // Never fail: any error inside gives nullopt, and nullopt is not cached.
  static QCoro::Task<std::optional<QString>> currencyLocaleKey(QString apiVersion, HttpClient& client,
                                                               SalesforceTokens tokens);
  static QCoro::Task<std::optional<QString>> defaultCurrencyIsoCode(QString apiVersion, HttpClient& client,
                                                                    SalesforceTokens tokens);
  // Both at once, each as its own operation gives it; the user's record,
  // which either reads only where the organisation's answers leave it
  // open, is found once for both, after them. Answers as soon as those
  // answers decide, without waiting for a look-up of the user that they
  // made needless (the two above wait for it before they answer).
  static QCoro::Task<CurrencySettings> currencySettings(QString apiVersion, HttpClient& client,
                                                        SalesforceTokens tokens);
};

}  // namespace tavrel
