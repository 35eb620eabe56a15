#include "soql/query_service.h"

#include "results/result_row.h"
#include "sobject/soql_values.h"
#include "soql/query_page_reader.h"

#include "core/background.h"
#include "core/errors.h"
#include "core/json_member.h"
#include "net/rest_error.h"
#include "core/url_helpers.h"

#include <QRegularExpression>
#include <cmath>
#include <cstdint>
#include <mutex>

namespace tavrel {

namespace {

QString cacheKey(const SalesforceTokens& tokens, const QString& apiVersion) {
  return tokens.instanceUrl + u'|' + apiVersion;
}

QHash<QString, SObjectDescribe>& describeCache() {
  static QHash<QString, SObjectDescribe> cache;
  return cache;
}
QHash<QString, QString>& currencyLocaleKeyCache() {
  static QHash<QString, QString> cache;
  return cache;
}
QHash<QString, QString>& defaultCurrencyIsoCache() {
  static QHash<QString, QString> cache;
  return cache;
}

QCoro::Task<HttpResponse> getWithToken(HttpClient& client, QUrl url, QString accessToken, QString operation,
                                       HttpWait wait = HttpWait::data) {
  HttpRequest request;
  request.method = "GET";
  request.url = std::move(url);
  request.headers = bearerHeaders(accessToken);
  request.wait = wait;
  request.operation = std::move(operation);
  co_return co_await client.send(std::move(request));
}

QCoro::Task<QByteArray> fetchQueryBody(HttpClient& client, QUrl url, QString accessToken) {
  HttpResponse response =
      co_await getWithToken(client, std::move(url), std::move(accessToken), QStringLiteral("Query"));
  if (!isSuccessStatus(response.status))
    throw StateError(restErrorLine(QStringLiteral("Query"), response));
  co_return std::move(response.body);
}

const QString kTooDeep = QStringLiteral("Unexpected query response: nested too deeply.");
const QString kUnexpectedPage = QStringLiteral("Unexpected query response.");

const QString kUnexpectedPlan = QStringLiteral("Unexpected query plan response.");

QCoro::Task<Json> fetchPlanJson(HttpClient& client, QUrl url, QString accessToken) {
  const QByteArray body = co_await fetchQueryBody(client, std::move(url), std::move(accessToken));
  Json decoded;
  try {
    decoded = parseJson(body);
  } catch (const JsonTooDeep&) {
    throw StateError(kTooDeep);
  } catch (const Json::exception&) {
    // Not JSON, or a number past the range of a double ("1e400").
    throw StateError(kUnexpectedPlan);
  }
  co_return decoded;
}

// A builder is not for two readers at once; pages read with one builder
// wait for each other.
std::mutex& readerLock(const RowBuilder* rows) {
  static std::mutex locks[16];
  return locks[(reinterpret_cast<uintptr_t>(rows) / alignof(RowBuilder)) % 16];
}

QCoro::Task<SoqlQueryPage> fetchPage(HttpClient& client, QUrl url, QString accessToken,
                                     std::shared_ptr<RowBuilder> rows) {
  QByteArray body = co_await fetchQueryBody(client, std::move(url), std::move(accessToken));
  if (!rows) rows = std::make_shared<RowBuilder>();
  // A page of thousands of records takes longer than a frame to read, so it
  // is read on the thread pool; the builder is one reader's at a time.
  auto read = [body = std::move(body), rows]() mutable {
    const std::lock_guard lock(readerLock(rows.get()));
    return SoqlQueryPage::read(std::move(body), *rows);
  };
  co_return co_await runInBackground(std::move(read));
}

QUrl queryUrl(const SalesforceTokens& tokens, const QString& apiVersion, const char* resource, const char* param,
              const QString& soql) {
  return dataUrlWithParameter(tokens.instanceUrl, apiVersion, resource, param, soql);
}

// The signed-in user's id from the identity URL; nullopt when there is none.
// Throws on any failure (the callers swallow it).
QCoro::Task<std::optional<QString>> identityUserId(HttpClient& client, SalesforceTokens tokens) {
  const QString idUrl = tokens.idUrl.value_or(QString()).trimmed();
  if (idUrl.isEmpty()) co_return std::nullopt;
  QUrl url(idUrl, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) throw StateError(QStringLiteral("Invalid identity URL."));
  const HttpResponse response = co_await getWithToken(client, std::move(url), tokens.accessToken,
                                                      QStringLiteral("Identity check"), HttpWait::answer);
  if (!isSuccessStatus(response.status)) co_return std::nullopt;
  const Json decoded = parseJson(response.body);
  if (!decoded.is_object()) co_return std::nullopt;
  const QString userId = presentMemberText(decoded, "user_id").value_or(QString()).trimmed();
  // The id goes into a SOQL literal: only an Id-shaped value is used.
  if (!isRecordIdShaped(userId)) co_return std::nullopt;
  co_return userId;
}

// The trimmed text of a row's value; empty when absent.
QString rowText(const RecordRow& row, const char* key) {
  const Cell value = row.find(key);
  return value.isAbsent() ? QString() : textForm(value).trimmed();
}

// The trimmed text of `key` on the first record of the query's answer.
QCoro::Task<QString> firstRecordText(QString apiVersion, HttpClient& client, QString soql, SalesforceTokens tokens,
                                     const char* key) {
  const SoqlQueryPage page =
      co_await SalesforceQueryService::query(std::move(apiVersion), client, std::move(soql), std::move(tokens));
  if (page.rows.empty()) co_return QString();
  co_return rowText(*page.rows.front(), key);
}

QString userQuery(const char* field, const QString& userId) {
  return QStringLiteral("SELECT %1 FROM User WHERE Id = %2")
      .arg(QLatin1String(field), soqlStringLiteral(userId));
}

// The look-ups below never fail: any failure gives the empty text.
QCoro::Task<QString> firstRecordTextQuietly(QString apiVersion, HttpClient& client, QString soql,
                                            SalesforceTokens tokens, const char* key) {
  try {
    co_return co_await firstRecordText(std::move(apiVersion), client, std::move(soql), std::move(tokens), key);
  } catch (...) {
    co_return QString();
  }
}

// The organisation's currency locale key, else its locale.
QCoro::Task<QString> organizationLocaleQuietly(QString apiVersion, HttpClient& client, SalesforceTokens tokens) {
  try {
    const QString soql = QStringLiteral("SELECT CurrencyLocaleKey, LocaleSidKey FROM Organization");
    const SoqlQueryPage page =
        co_await SalesforceQueryService::query(std::move(apiVersion), client, soql, std::move(tokens));
    if (page.rows.empty()) co_return QString();
    const RecordRow& first = *page.rows.front();
    QString value = rowText(first, "CurrencyLocaleKey");
    if (value.isEmpty()) value = rowText(first, "LocaleSidKey");
    co_return value;
  } catch (...) {
    co_return QString();
  }
}

// Whether every record of the org is in one currency, as its active
// currency types tell: an org without multiple currencies has no CurrencyType
// object at all (INVALID_TYPE). Any other failure leaves it unknown.
enum class CurrencyCount { unknown, single, several };
struct ActiveCurrencies {
  CurrencyCount count = CurrencyCount::unknown;
  QString corporate;  // the corporate code when the org lists its currencies
};

QCoro::Task<ActiveCurrencies> activeCurrenciesQuietly(QString apiVersion, HttpClient& client,
                                                      SalesforceTokens tokens) {
  ActiveCurrencies out;
  try {
    const QString soql =
        QStringLiteral("SELECT IsoCode FROM CurrencyType WHERE IsActive = true ORDER BY IsCorporate DESC LIMIT 2");
    QUrl url = queryUrl(tokens, apiVersion, "/query", "q", soql);
    const HttpResponse response =
        co_await getWithToken(client, std::move(url), tokens.accessToken, QStringLiteral("Query"));
    if (isSuccessStatus(response.status)) {
      RowBuilder rows;
      const SoqlQueryPage page = SoqlQueryPage::read(response.body, rows);
      if (page.rows.size() == 1) out.count = CurrencyCount::single;
      if (page.rows.size() > 1) out.count = CurrencyCount::several;
      if (!page.rows.empty()) out.corporate = rowText(*page.rows.front(), "IsoCode");
    } else if (response.status == 400) {
      const Json errors = parseJsonOrDiscarded(response.body);
      if (errors.is_array() && !errors.empty() && errors[0].is_object() &&
          presentMemberText(errors[0], "errorCode") == QStringLiteral("INVALID_TYPE"))
        out.count = CurrencyCount::single;
    }
  } catch (...) {
    out = {};
  }
  co_return out;
}

bool isIsoCurrencyCode(const QString& code) {
  static const QRegularExpression re(QStringLiteral("^[A-Z]{3}$"));
  return re.match(code).hasMatch();
}

// The default currency as far as the organisation decides it: decided when
// it names a valid code itself (the first in the order of preference) or is
// not known to have a single currency (no record has a known currency then).
struct OrganizationCurrency {
  bool decided = false;
  std::optional<QString> code;
  QString corporate;
};

QCoro::Task<OrganizationCurrency> organizationCurrencyQuietly(QString apiVersion, HttpClient& client,
                                                              SalesforceTokens tokens) {
  QCoro::Task<QString> fromOrganization = firstRecordTextQuietly(
      apiVersion, client, QStringLiteral("SELECT DefaultCurrencyIsoCode FROM Organization"), tokens,
      "DefaultCurrencyIsoCode");
  QCoro::Task<ActiveCurrencies> fromCurrencyTypes = activeCurrenciesQuietly(apiVersion, client, tokens);
  OrganizationCurrency out;
  const QString code = co_await fromOrganization;
  const ActiveCurrencies active = co_await fromCurrencyTypes;
  out.corporate = active.corporate;
  if (active.count != CurrencyCount::single) {
    out.decided = true;
  } else if (isIsoCurrencyCode(code)) {
    out.decided = true;
    out.code = code;
  }
  co_return out;
}

// The signed-in user's id, or nullopt on any failure.
QCoro::Task<std::optional<QString>> identityUserIdQuietly(HttpClient& client, SalesforceTokens tokens) {
  try {
    co_return co_await identityUserId(client, std::move(tokens));
  } catch (...) {
    co_return std::nullopt;
  }
}

QCoro::Task<> nothingLeft() { co_return; }
QCoro::Task<> endOf(QCoro::Task<std::optional<QString>> task) { co_await task; }

// The settings asked for, each as its own sequence of steps would find it:
// the organisation's answers, and only where they leave a setting open, the
// signed-in user's record. The identity, which finds that record, is asked
// for together with the organisation's look-ups (so a gap they leave costs no
// extra round trip) but once for both settings and after them, so that it
// never takes a connection before what decides in most orgs; the user's
// fields are asked for once the organisation has answered, and only those
// still open. An identity still going when the answers decide is handed back
// to be awaited.
QCoro::Task<CurrencySettings> lookUpCurrencySettings(QString apiVersion, HttpClient& client, SalesforceTokens tokens,
                                                     bool wantCurrency, bool wantLocale) {
  CurrencySettings out;
  out.stillGoing = nothingLeft();
  const QString key = cacheKey(tokens, apiVersion);
  if (const QString cached = defaultCurrencyIsoCache().value(key); wantCurrency && !cached.trimmed().isEmpty()) {
    out.defaultCurrencyIsoCode = cached;
    wantCurrency = false;
  }
  if (const QString cached = currencyLocaleKeyCache().value(key); wantLocale && !cached.trimmed().isEmpty()) {
    out.currencyLocaleKey = cached;
    wantLocale = false;
  }
  if (!wantCurrency && !wantLocale) co_return out;

  // In this order on the wire.
  std::optional<QCoro::Task<OrganizationCurrency>> currencyFromOrganization;
  std::optional<QCoro::Task<QString>> localeFromOrganization;
  if (wantCurrency) currencyFromOrganization.emplace(organizationCurrencyQuietly(apiVersion, client, tokens));
  if (wantLocale) localeFromOrganization.emplace(organizationLocaleQuietly(apiVersion, client, tokens));
  QCoro::Task<std::optional<QString>> userId = identityUserIdQuietly(client, tokens);

  OrganizationCurrency currency;
  if (currencyFromOrganization) currency = co_await *currencyFromOrganization;
  QString locale;
  if (localeFromOrganization) locale = co_await *localeFromOrganization;
  const bool currencyOpen = wantCurrency && !currency.decided;
  const bool localeOpen = wantLocale && locale.isEmpty();

  QString userCurrency;
  QString userLocale;
  if (currencyOpen || localeOpen) {
    if (const std::optional<QString> id = co_await userId) {
      std::optional<QCoro::Task<QString>> fromUserCurrency;
      std::optional<QCoro::Task<QString>> fromUserLocale;
      if (currencyOpen)
        fromUserCurrency.emplace(firstRecordTextQuietly(apiVersion, client, userQuery("CurrencyIsoCode", *id), tokens,
                                                        "CurrencyIsoCode"));
      if (localeOpen)
        fromUserLocale.emplace(
            firstRecordTextQuietly(apiVersion, client, userQuery("LocaleSidKey", *id), tokens, "LocaleSidKey"));
      if (fromUserCurrency) userCurrency = co_await *fromUserCurrency;
      if (fromUserLocale) userLocale = co_await *fromUserLocale;
    }
  } else {
    out.stillGoing = endOf(std::move(userId));
  }

  if (wantCurrency) {
    std::optional<QString> code = currency.code;
    if (currencyOpen) {
      // A single-currency org that names no valid code: the user's, then the corporate currency's.
      for (const QString& candidate : {userCurrency, currency.corporate}) {
        if (!isIsoCurrencyCode(candidate)) continue;
        code = candidate;
        break;
      }
    }
    if (code) defaultCurrencyIsoCache().insert(key, *code);
    out.defaultCurrencyIsoCode = std::move(code);
  }
  if (wantLocale) {
    if (locale.isEmpty()) locale = userLocale;
    if (!locale.isEmpty()) {
      currencyLocaleKeyCache().insert(key, locale);
      out.currencyLocaleKey = std::move(locale);
    }
  }
  co_return out;
}

}  // namespace

// ---- records -------------------------------------------------------------

SoqlQueryPage SoqlQueryPage::read(QByteArray body, RowBuilder& rows) {
  QueryPageContents contents;
  try {
    contents = readQueryPage(body, rows);
  } catch (const JsonTooDeep&) {
    throw StateError(kTooDeep);
  } catch (const Json::exception&) {
    // Not JSON, or a number past the range of a double ("1e400").
    throw StateError(kUnexpectedPage);
  }
  if (!contents.rootIsObject) throw StateError(kUnexpectedPage);
  SoqlQueryPage page;
  page.rows = std::move(contents.rows);
  const auto present = [](const std::optional<Json>& value) { return value && !value->is_null(); };
  if (present(contents.totalSize)) {
    if (!contents.totalSize->is_number()) throwJsonTypeError("query page \"totalSize\" is not a number");
    page.totalSize = countFromJson(*contents.totalSize);
  } else {
    page.totalSize = static_cast<qint64>(page.rows.size());
  }
  if (present(contents.done)) {
    if (!contents.done->is_boolean()) throwJsonTypeError("query page \"done\" is not a boolean");
    page.done = contents.done->get<bool>();
  }
  if (present(contents.nextRecordsUrl)) {
    if (!contents.nextRecordsUrl->is_string()) throwJsonTypeError("query page \"nextRecordsUrl\" is not text");
    page.nextRecordsUrl = qs(contents.nextRecordsUrl->get_ref<const std::string&>());
  }
  page.body = std::move(body);
  return page;
}

// ---- operations ----------------------------------------------------------

QCoro::Task<SoqlQueryPage> SalesforceQueryService::query(QString apiVersion, HttpClient& client, QString soql,
                                                         SalesforceTokens tokens, std::shared_ptr<RowBuilder> rows) {
  QUrl url = queryUrl(tokens, apiVersion, "/query", "q", soql);
  co_return co_await fetchPage(client, std::move(url), tokens.accessToken, std::move(rows));
}

QCoro::Task<SoqlQueryPage> SalesforceQueryService::queryTooling(QString apiVersion, HttpClient& client,
                                                                QString soql, SalesforceTokens tokens,
                                                                std::shared_ptr<RowBuilder> rows) {
  QUrl url = queryUrl(tokens, apiVersion, "/tooling/query", "q", soql);
  co_return co_await fetchPage(client, std::move(url), tokens.accessToken, std::move(rows));
}

QCoro::Task<Json> SalesforceQueryService::explain(QString apiVersion, HttpClient& client, QString soql,
                                                  SalesforceTokens tokens) {
  QUrl url = queryUrl(tokens, apiVersion, "/query/", "explain", soql);
  Json decoded = co_await fetchPlanJson(client, std::move(url), tokens.accessToken);
  if (decoded.is_object()) co_return decoded;
  if (decoded.is_array()) {
    Json wrapped = Json::object();
    wrapped["plans"] = std::move(decoded);
    co_return wrapped;
  }
  throw StateError(kUnexpectedPlan);
}

QCoro::Task<SoqlQueryPage> SalesforceQueryService::queryNext(HttpClient& client, QString nextRecordsUrl,
                                                             SalesforceTokens tokens,
                                                             std::shared_ptr<RowBuilder> rows) {
  checkInstanceUrl(tokens.instanceUrl);
  // Only the path the org gave is used; the host stays the instance's.
  QUrl url = urlOnInstanceFromOrgPath(tokens.instanceUrl, nextRecordsUrl);
  co_return co_await fetchPage(client, std::move(url), tokens.accessToken, std::move(rows));
}

QCoro::Task<SObjectDescribe> SalesforceQueryService::describe(QString apiVersion, HttpClient& client,
                                                              QString objectName, SalesforceTokens tokens) {
  checkInstanceUrl(tokens.instanceUrl);
  const QString name = objectName.trimmed();
  if (name.isEmpty()) throw StateError(QStringLiteral("sObject name is required."));
  const QString key = cacheKey(tokens, apiVersion) + u'|' + name;
  if (const auto it = describeCache().constFind(key); it != describeCache().constEnd()) co_return *it;

  const QByteArray path = dataPathPrefix(apiVersion) + "/sobjects/" + encodePathSegment(name) + "/describe";
  QUrl url = urlOnInstance(tokens.instanceUrl, path);
  const HttpResponse response =
      co_await getWithToken(client, std::move(url), tokens.accessToken, QStringLiteral("Describe"));
  if (!isSuccessStatus(response.status))
    throw StateError(QStringLiteral("Describe failed (%1).").arg(response.status));
  // Whatever does not parse (too deep, a number out of range) is unexpected,
  // and so is a describe without its list of fields: no fields is no describe.
  const Json decoded = parseJsonOrDiscarded(response.body);
  const Json* fields = presentMember(decoded, "fields");
  if (!decoded.is_object() || !fields || !fields->is_array())
    throw StateError(QStringLiteral("Unexpected describe response."));
  SObjectDescribe result = SObjectDescribe::fromJson(decoded);
  describeCache().insert(key, result);
  co_return result;
}

QCoro::Task<std::optional<QString>> SalesforceQueryService::currencyLocaleKey(QString apiVersion,
                                                                              HttpClient& client,
                                                                              SalesforceTokens tokens) {
  CurrencySettings settings =
      co_await lookUpCurrencySettings(std::move(apiVersion), client, std::move(tokens), false, true);
  co_await settings.stillGoing;
  co_return settings.currencyLocaleKey;
}

QCoro::Task<std::optional<QString>> SalesforceQueryService::defaultCurrencyIsoCode(QString apiVersion,
                                                                                   HttpClient& client,
                                                                                   SalesforceTokens tokens) {
  CurrencySettings settings =
      co_await lookUpCurrencySettings(std::move(apiVersion), client, std::move(tokens), true, false);
  co_await settings.stillGoing;
  co_return settings.defaultCurrencyIsoCode;
}

QCoro::Task<CurrencySettings> SalesforceQueryService::currencySettings(QString apiVersion, HttpClient& client,
                                                                       SalesforceTokens tokens) {
  co_return co_await lookUpCurrencySettings(std::move(apiVersion), client, std::move(tokens), true, true);
}

}  // namespace tavrel
