#pragma once
// REST client of the Search tab: one SOSL search and the records of its reply.
#include "auth/salesforce_oauth.h"
#include "net/http_client.h"
#include "core/json.h"

#include <QString>
#include <QCoro/QCoroTask>
#include <memory>
#include <vector>

namespace tavrel {

// One search's answer.
struct SoslSearchResult {
  // The decoded reply as received (a list or an object); shared and never changed.
  std::shared_ptr<const Json> raw;
  // The objects of the reply's record list, in reply order; they point into
  // *raw, which the result keeps alive.
  std::vector<const Json*> records;

  // A list is the record list; an object gives its "searchRecords" list, else
  // its "records" list. Throws StateError with the org's message for an error
  // object and with the reply's shape for anything else; the texts taken from
  // the reply go through messageTextFromBody with `sentTokens`.
  static SoslSearchResult fromJson(Json value, const QStringList& sentTokens = {});

 private:
  // The object elements of a list; nothing for any other value.
  static std::vector<const Json*> _coerceRecords(const Json& value);
};

// Stateless; every operation runs on the UI thread.
class SalesforceSoslService {
 public:
  // GET "/search?q=" with the text exactly as typed. Failures the service
  // finds itself are StateErrors; network failures pass through.
  static QCoro::Task<SoslSearchResult> search(QString apiVersion, HttpClient& client, QString sosl,
                                              SalesforceTokens tokens);
};

}  // namespace tavrel
