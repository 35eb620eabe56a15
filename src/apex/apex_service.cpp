/*
 * Sends anonymous Apex to the org's Tooling API and turns the reply into an ApexExecuteResult. A
 * non-success status and a body that is not a JSON object become StateError, and fromJson
 * type-checks four fields before keeping the object whole.
 */
#include "apex/apex_service.h"

#include "core/errors.h"
#include "net/rest_error.h"
#include "core/url_helpers.h"

namespace tavrel {

namespace {

enum class Expected { boolean, number };

void checkMember(const Json& object, const char* key, Expected expected) {
  const auto it = object.find(key);
  // Absent and null pass, so an answer that leaves out a field is still accepted.
  if (it == object.end() || it->is_null()) return;
  const bool ok = expected == Expected::boolean ? it->is_boolean() : it->is_number();
  if (ok) return;
  const char* kind = expected == Expected::boolean ? "a boolean" : "a number";
  // The message names the key, the expected kind and, after "but", the type name of the value
  // actually found.
  throw Json::type_error::create(302, std::string("execute anonymous answer \"") + key + "\" is not " + kind + " but " +
                                          it->type_name(),
                                 nullptr);
}

}  // namespace

ApexExecuteResult ApexExecuteResult::fromJson(Json object) {
  checkMember(object, "success", Expected::boolean);
  checkMember(object, "compiled", Expected::boolean);
  checkMember(object, "line", Expected::number);
  checkMember(object, "column", Expected::number);
  return ApexExecuteResult{std::move(object)};
}

// Parameters are taken by value so they live in the coroutine frame across the await; only the
// client is borrowed and must outlive the request.
QCoro::Task<ApexExecuteResult> SalesforceApexService::executeAnonymous(QString apex, QString apiVersion,
                                                                       HttpClient& client, SalesforceTokens tokens) {
  QUrl url = dataUrlWithParameter(tokens.instanceUrl, apiVersion, "/tooling/executeAnonymous", "anonymousBody", apex);
  HttpRequest request;
  request.url = std::move(url);
  request.headers = bearerHeaders(tokens.accessToken);
  request.operation = QStringLiteral("Apex execution");
  // A GET, but it runs the user's code: never twice.
  request.actsOnTheOrg = true;
  const HttpResponse response = co_await client.send(std::move(request));
  // The status is checked before parsing, so an error body is never taken for an answer.
  if (!isSuccessStatus(response.status)) throw StateError(restErrorLine(QStringLiteral("Apex execution"), response));
  // Whatever does not parse (too deep, a number out of range) is unexpected too.
  Json decoded = parseJsonOrDiscarded(response.body);
  if (!decoded.is_object()) throw StateError(QStringLiteral("Unexpected execute anonymous response."));
  co_return ApexExecuteResult::fromJson(std::move(decoded));
}

}  // namespace tavrel
