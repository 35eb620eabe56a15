#pragma once
// Tooling API client of the Apex tab: executes one piece of anonymous Apex and
// checks the org's answer.
#include "auth/salesforce_oauth.h"
#include "net/http_client.h"
#include "core/json.h"

#include <QString>
#include <QCoro/QCoroTask>

namespace tavrel {

// The org's answer to one execution, kept whole. A compile problem or an Apex
// exception is still an answer ("success" false).
struct ApexExecuteResult {
  Json raw;

  // Throws Json::type_error naming the key when "success" or "compiled" is
  // not a boolean, or "line" or "column" not a number (null or absent is
  // fine for each).
  static ApexExecuteResult fromJson(Json object);
};

// Stateless; every operation runs on the UI thread.
class SalesforceApexService {
 public:
  // GET "/tooling/executeAnonymous?anonymousBody=" with `apex` as given.
  static QCoro::Task<ApexExecuteResult> executeAnonymous(QString apex, QString apiVersion, HttpClient& client,
                                                         SalesforceTokens tokens);
};

}  // namespace tavrel
