/*
 * Runs the Object Compare tab's requests against its two orgs. The object list goes through the
 * shared sobjects fetch. A compare fetches two describes one after the other, parses each in a
 * background job, and compares them in another job. The public methods hand copies of the services
 * and compare hook to static coroutines, which keep no reference to the object.
 */
#include "compare/object_compare_requests.h"

#include "core/background.h"
#include "core/url_helpers.h"
#include "state/connections_controller.h"
#include "state/org_access.h"

namespace tavrel::object_compare {

using compare::CompareServices;

QCoro::Task<QStringList> ObjectCompareRequests::objectNames(QString connectionId) const {
  // The coroutine is static and takes a copy of _services, so it holds nothing of this object
  // across its suspensions.
  return _fetchSObjects(_services, std::move(connectionId));
}

QCoro::Task<std::shared_ptr<const CompareResult>> ObjectCompareRequests::compare(QString aId, QString bId,
                                                                                  QString objectName,
                                                                                  std::function<bool()> wanted) const {
  // The hook is copied at call time, so a later setCompareHook affects only compares started after
  // it.
  return _compare(_services, _compareHook, std::move(aId), std::move(bId), std::move(objectName), std::move(wanted));
}

QCoro::Task<QStringList> ObjectCompareRequests::_fetchSObjects(CompareServices services, QString connectionId) {
  ObjectListTexts texts;
  texts.operation = QStringLiteral("Load objects");
  texts.unexpected = QStringLiteral("Unexpected /sobjects response.");
  texts.noList = QStringLiteral("Unexpected /sobjects response (missing sobjects).");
  texts.entry = "sobjects entry";
  // The refusal reuses the shared not-authenticated text that openConnection also passes to
  // requireTokens.
  texts.refusal = QString::fromLatin1(compare::kNotAuthenticated);
  co_return co_await tavrel::fetchSObjects(services.auth, std::move(connectionId), services.connections,
                                           services.client, services.tokenStore, std::move(texts));
}

QCoro::Task<ComparedDescribe> ObjectCompareRequests::_fetchDescribe(CompareServices services, QString connectionId,
                                                                   QString objectName) {
  const compare::CompareTarget target = co_await compare::openConnection(services, connectionId);
  // The object name goes through encodePathSegment before it joins the path, and the query is
  // empty.
  const QByteArray path = "/sobjects/" + encodePathSegment(objectName) + "/describe";
  const QByteArray body =
      co_await compare::getBody(services.client, target, path, QByteArray(), QStringLiteral("Describe"));
  // A describe of thousands of fields takes longer than a frame to parse.
  auto parse = [body] { return ComparedDescribe::fromBody(body); };
  co_return co_await runInBackground(std::move(parse));
}

QCoro::Task<std::shared_ptr<const CompareResult>> ObjectCompareRequests::_compare(CompareServices services,
                                                                                   std::function<void()> hook,
                                                                                   QString aId, QString bId,
                                                                                   QString objectName,
                                                                                   std::function<bool()> wanted) {
  const QList<SalesforceConnection> list = services.connections.connections();
  // Side names come from the connection list as it stands when the compare starts. An id no
  // connection has gets the "Connection A" or "Connection B" fallback.
  const std::pair<QString, QString> sides =
      compare::sideNames(compare::connectionName(list, aId), compare::connectionName(list, bId));
  // B is asked for only once A's describe has parsed: a failure of A ends
  // the compare.
  ComparedDescribe a = co_await _fetchDescribe(services, aId, objectName);
  // A no from wanted returns a null result instead of asking B or starting the diff.
  if (!wanted()) co_return std::shared_ptr<const CompareResult>();
  ComparedDescribe b = co_await _fetchDescribe(services, bId, objectName);
  if (!wanted()) co_return std::shared_ptr<const CompareResult>();
  // Thousands of fields take longer than a frame to compare and to
  // describe in texts. The job owns the describes, so that they are
  // freed there too.
  auto diff = [a = std::move(a), b = std::move(b), objectName, sides, hook] {
    if (hook) hook();
    return std::make_shared<const CompareResult>(
        compareDescribes(objectName, sides.first, sides.second, a, b, compare::nowMicros()));
  };
  co_return co_await runInBackground(std::move(diff));
}

}  // namespace tavrel::object_compare
