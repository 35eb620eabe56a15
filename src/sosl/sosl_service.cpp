/*
 * Sends one SOSL search over REST and turns the reply into records. search builds a GET to
 * "/search" with the text as the q parameter and sends it with bearer headers. It turns a failing
 * status or an undecodable body into a StateError. Otherwise fromJson picks the record list out of
 * a list or object reply, or throws with the org's message or the reply's keys. Record pointers
 * point into the shared decoded reply.
 */
#include "sosl/sosl_service.h"

#include "core/errors.h"
#include "net/rest_error.h"
#include "core/url_helpers.h"

#include <QStringList>

namespace tavrel {

namespace {

const QString kOperation = QStringLiteral("SOSL search");
const QString kFailed = kOperation + QStringLiteral(" failed");

// Trimmed text of a member; empty when it is absent or null.
QString trimmedMember(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return QString();
  return jsonValueText(*it).trimmed();
}

QString typeName(const Json& value) {
  if (value.is_number()) return QStringLiteral("number");
  return QString::fromLatin1(value.type_name());
}

}  // namespace

// Elements that are not objects are skipped: [{...}, 3, null] gives one record.
std::vector<const Json*> SoslSearchResult::_coerceRecords(const Json& value) {
  std::vector<const Json*> records;
  if (!value.is_array()) return records;
  records.reserve(value.size());
  for (const Json& element : value)
    if (element.is_object()) records.push_back(&element);
  return records;
}

SoslSearchResult SoslSearchResult::fromJson(Json value, const QStringList& sentTokens) {
  SoslSearchResult result;
  // The reply moves into shared storage before any pointer into it is taken. Copies of the result
  // then share it, and the pointers stay valid.
  result.raw = std::make_shared<const Json>(std::move(value));
  const Json& raw = *result.raw;
  if (raw.is_array()) {
    result.records = _coerceRecords(raw);
    return result;
  }
  // A string reply, for example, gives "Unexpected SOSL response (string).".
  if (!raw.is_object()) throw StateError(QStringLiteral("Unexpected SOSL response (") + typeName(raw) + QStringLiteral(")."));

  // "searchRecords" wins when both keys are present. A key that is not a list falls through to the
  // next key.
  for (const char* key : {"searchRecords", "records"}) {
    const auto list = raw.find(key);
    if (list != raw.end() && list->is_array()) {
      result.records = _coerceRecords(*list);
      return result;
    }
  }
  const QString message = messageTextFromBody(trimmedMember(raw, "message"), sentTokens);
  const QString code = messageTextFromBody(trimmedMember(raw, "errorCode"), sentTokens);
  if (!message.isEmpty() || !code.isEmpty()) {
    QString text = kFailed;
    // A code with no message gives, for example, "SOSL search failed (INVALID_SEARCH): Unknown
    // error".
    if (!code.isEmpty()) text += QStringLiteral(" (") + code + u')';
    text += QStringLiteral(": ") + (message.isEmpty() ? QStringLiteral("Unknown error") : message);
    throw StateError(text);
  }
  QStringList keys;
  keys.reserve(qsizetype(raw.size()));
  for (auto it = raw.begin(); it != raw.end(); ++it) keys.append(qs(it.key()));
  // Sorted, so {"b":1,"a":2} always reports "Keys: a, b", whatever the object's order. An empty
  // object reports no keys.
  keys.sort();
  throw StateError(QStringLiteral("Unexpected SOSL response. Keys: ") +
                   messageTextFromBody(keys.join(QStringLiteral(", ")), sentTokens));
}

QCoro::Task<SoslSearchResult> SalesforceSoslService::search(QString apiVersion, HttpClient& client, QString sosl,
                                                            SalesforceTokens tokens) {
  QUrl url = dataUrlWithParameter(tokens.instanceUrl, apiVersion, "/search", "q", sosl);
  HttpRequest request;
  request.url = std::move(url);
  request.headers = bearerHeaders(tokens.accessToken);
  request.operation = kOperation;
  const HttpResponse response = co_await client.send(std::move(request));
  // The status is checked before any parsing, so an error page is reported with its status, not as
  // invalid JSON.
  if (!isSuccessStatus(response.status)) throw StateError(restErrorLine(kOperation, response));
  Json decoded;
  try {
    decoded = parseJson(response.body);
  } catch (const JsonTooDeep&) {
    throw StateError(QStringLiteral("Unexpected SOSL response: nested too deeply."));
  } catch (const Json::exception&) {
    // Not JSON, or a number past the range of a double ("1e400").
    decoded = Json(Json::value_t::discarded);
  }
  // A literal "null" body counts as undecodable here. The body text then picks one of three
  // messages: not readable as text, empty, or quoted.
  if (decoded.is_discarded() || decoded.is_null()) {
    const std::optional<QString> body = bodyText(response.body);
    if (!body) throw StateError(kFailed + QStringLiteral(": invalid JSON response."));
    if (body->isEmpty()) throw StateError(kFailed + QStringLiteral(": empty response body."));
    throw StateError(kFailed + QStringLiteral(": invalid JSON response: ") +
                     messageTextFromBody(*body, response.sentTokens));
  }
  co_return SoslSearchResult::fromJson(std::move(decoded), response.sentTokens);
}

}  // namespace tavrel
