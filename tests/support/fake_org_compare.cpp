/*
 * Builds a self-contained org for object-compare tests: it owns a FakeOrg and a FakeQueryOrg on
 * it, then adds the object list and describe routes. Answers of those routes go through _answer,
 * which responds at once or, while hold is set, parks the response with its callback in _held.
 * releaseHeld() sends the parked answers later. comparePaths() and queryLog() read back the
 * requests recorded by the owned org.
 */
#include "support/fake_org_compare.h"

namespace tavrel::test {

FakeCompareOrg::FakeCompareOrg() {
  // Registered after the query routes, so these answer the object routes.
  const QString data = dataPath();
  org.routeDeferred("GET", data + "/sobjects", [this](const RecordedRequest&, auto respond) {
    _answer(_sobjects, std::move(respond));
  });
  // Unlike the list and describe routes, this fallback answers synchronously and is never held.
  org.routePrefix("GET", data + "/sobjects/", [](const RecordedRequest&) {
    return FakeResponse::json(
        Json::array({{{"errorCode", "NOT_FOUND"}, {"message", "The requested resource does not exist"}}}), 404);
  });
}

// Each entry carries only name and label, plus queryable when given; an empty list gives an empty
// sobjects array.
void FakeCompareOrg::setSObjects(const QList<std::pair<QString, std::optional<bool>>>& entries) {
  Json list = Json::array();
  for (const auto& [name, queryable] : entries) {
    Json entry = {{"name", ss(name)}, {"label", ss(name)}};
    if (queryable) entry["queryable"] = *queryable;
    list.push_back(std::move(entry));
  }
  _sobjects = FakeResponse::json({{"encoding", "UTF-8"}, {"maxBatchSize", 200}, {"sobjects", std::move(list)}});
}

void FakeCompareOrg::setSObjectsResponse(FakeResponse response) { _sobjects = std::move(response); }

void FakeCompareOrg::setDescribeFields(const QString& objectName, Json fields) {
  setDescribeResponse(objectName, FakeResponse::json(FakeQueryOrg::describeBody(objectName, std::move(fields))));
}

// Each call routes one exact describe path; response is captured by value, so every request there
// gets the same answer, held like the list while hold is set.
void FakeCompareOrg::setDescribeResponse(const QString& objectName, FakeResponse response) {
  org.routeDeferred("GET", dataPath() + "/sobjects/" + objectName + "/describe",
                    [this, response](const RecordedRequest&, auto respond) { _answer(response, std::move(respond)); });
}

void FakeCompareOrg::releaseHeld() {
  // The swap means answers held again during a respond wait for the next release instead of
  // joining this loop; hold itself stays as it was.
  const auto held = std::exchange(_held, {});
  for (const auto& [response, respond] : held) respond(response);
}

QStringList FakeCompareOrg::comparePaths() const {
  QStringList out;
  for (const auto& r : org.requests)
    if (r.path.startsWith(dataPath() + "/sobjects")) out << r.path.mid(dataPath().size());
  return out;
}

QStringList FakeCompareOrg::queryLog() const {
  QStringList out;
  const QString data = dataPath();
  for (const auto& r : org.requests) {
    if (r.path == data + "/query") {
      out << "query: " + r.queryValue(QStringLiteral("q"));
    } else if (r.path == data + "/tooling/query") {
      out << "tooling: " + r.queryValue(QStringLiteral("q"));
    } else if (r.path.startsWith(data + "/query/") || r.path.startsWith(data + "/tooling/query/")) {
      out << "next: " + r.path;
    }
  }
  return out;
}

FakeResponse FakeCompareOrg::invalidType(const QString& type) {
  const std::string message = "sObject type '" + ss(type) + "' is not supported.";
  return FakeResponse::json(Json::array({{{"message", message}, {"errorCode", "INVALID_TYPE"}}}), 400);
}

void FakeCompareOrg::_answer(const FakeResponse& response, std::function<void(FakeResponse)> respond) {
  if (hold) {
    _held.append({response, std::move(respond)});
    return;
  }
  respond(response);
}

}  // namespace tavrel::test
