#pragma once
// REST client of the SOQL workspace: queries (REST and Tooling), query plans,
// next pages, object describes and the org's currency settings.
#include "auth/salesforce_oauth.h"
#include "core/http_client.h"
#include "core/json.h"
#include "results/result_row.h"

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

// One field of an object's describe.
struct SObjectFieldDescribe {
  QString name;
  QString type;
  QString label;
  bool externalId = false;
  std::optional<QString> relationshipName;
  QStringList referenceTo;

  // nullopt for a field without a name or a type. Throws Json::type_error
  // when "nillable", "createable", "updateable" or "externalId" holds
  // something other than a boolean or null.
  static std::optional<SObjectFieldDescribe> fromJson(const Json& object);
};

// Fields of a describe by API name, in the describe's order. A later field
// with the same name replaces the earlier one in its place.
class SObjectFieldMap {
 public:
  void insert(SObjectFieldDescribe field);
  const SObjectFieldDescribe* find(const QString& name) const;
  bool contains(const QString& name) const { return _index.contains(name); }
  qsizetype size() const { return _fields.size(); }
  bool isEmpty() const { return _fields.isEmpty(); }
  QStringList keys() const;
  const QList<SObjectFieldDescribe>& values() const { return _fields; }
  QList<SObjectFieldDescribe>::const_iterator begin() const { return _fields.cbegin(); }
  QList<SObjectFieldDescribe>::const_iterator end() const { return _fields.cend(); }

 private:
  QList<SObjectFieldDescribe> _fields;
  QHash<QString, qsizetype> _index;
};

// An object's describe: its name, its fields and, per relationship name,
// the first object that relationship points to.
struct SObjectDescribe {
  QString name;
  SObjectFieldMap fields;
  QHash<QString, QString> referenceTargetByRelationship;

  static SObjectDescribe fromJson(const Json& object);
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

  // "'" + value with backslash and single quote escaped + "'".
  static QString soqlStringLiteral(const QString& value);
  // True for a 15- or 18-character record Id (letters and digits).
  static bool isRecordIdShaped(const QString& value);
};

}  // namespace tavrel
