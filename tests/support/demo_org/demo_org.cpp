/*
 * Runs a demo org on a local fake HTTP server, answering REST, Tooling, OAuth and identity calls
 * from an in-memory DemoDataSet. The constructor mints one access token, sets up the OAuth sign-in
 * that hands that token out, and registers route handlers; every handler but the catch-all page
 * compares the bearer token against it. Queries run once against the data set, and any result
 * longer than one batch is kept as a cursor under an 18-character locator, which later
 * nextRecordsUrl requests page through. Cursors are shared state that is trimmed to a fixed count,
 * oldest first.
 */
#include "support/demo_org/demo_org.h"

#include "auth/pkce.h"
#include "core/url_helpers.h"
#include "support/demo_org/demo_responses.h"
#include "support/demo_org/demo_search.h"

#include <QDateTime>
#include <QRegularExpression>

namespace tavrel::demo {

namespace {

// Upper bound on stored query cursors; once it is passed, the oldest locators stop working and
// answer INVALID_QUERY_LOCATOR.
constexpr int kMaxCursors = 200;

// Sent with status 401 whenever the bearer token check fails.
test::FakeResponse invalidSession() {
  return errorResponse("INVALID_SESSION_ID", QStringLiteral("Session expired or invalid"), 401);
}

// Every page a browser may land on outside the sign-in.
test::FakeResponse infoPage() {
  return test::FakeResponse::text(
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>Tavrel demo org</title></head><body>"
      "<h1>Tavrel demo org</h1><p>This stand-in org answers Tavrel's API calls only; it has no web pages. "
      "Go back to Tavrel to work with its data.</p></body></html>",
      404, "text/html; charset=utf-8");
}

bool isLoopbackRedirect(const QString& uri) {
  const QUrl url(uri, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         isLoopbackHost(url.host());
}

}  // namespace

// If the server is not listening, no routes are added and _accessToken stays empty, so _authorized
// refuses every request. The token is the first 15 characters of the org Id, a '!' and 48 random
// characters.
DemoOrg::DemoOrg(quint16 port, DemoVariant variant) : _org(std::make_unique<test::FakeOrg>(port)), _data(variant) {
  if (!isListening()) return;
  _accessToken = DemoDataSet::orgId().left(15) + u'!' + randomUrlSafeString(48);

  // Lowest priority: later routes win.
  _org->routePrefix("GET", QStringLiteral("/"), [](const Request&) { return infoPage(); });

  // Sign-in requests must present this client id.
  _oauth = std::make_unique<test::FakeOAuth>(*_org);
  _oauth->clientId = QString::fromLatin1(kClientId);
  // The authorize page sends its code only back to this machine.
  _oauth->redirectUriAllowed = isLoopbackRedirect;
  // The access token handed out here is the same one _authorized compares against. The refresh
  // token and signature are drawn once and stay fixed for this server's lifetime.
  _oauth->tokenReply = Json{{"access_token", ss(_accessToken)},
                            {"refresh_token", ss(randomUrlSafeString(48))},
                            {"signature", ss(randomUrlSafeString(32))},
                            {"scope", "refresh_token api"},
                            {"instance_url", ss(baseUrl())},
                            {"id", ss(identityUrl())},
                            {"token_type", "Bearer"},
                            {"issued_at", "0"}};
  // A long-running server keeps no request log, and one bad sign-in must not
  // spoil the next.
  QObject::connect(_org.get(), &test::FakeOrg::requestReceived, _org.get(), [this] {
    // Runs on each incoming request, so neither the request log nor OAuth problems build up across
    // requests.
    _org->clearRequests();
    _oauth->problems.clear();
    // Stamps the token reply with the current time in epoch milliseconds, written as a string.
    _oauth->tokenReply["issued_at"] = std::to_string(QDateTime::currentMSecsSinceEpoch());
  });

  _org->routePrefix("GET", QStringLiteral("/id/"), [this](const Request& r) { return _identity(r); });
  _org->route("GET", QStringLiteral("/services/oauth2/userinfo"), [this](const Request& r) { return _userInfo(r); });
  _org->routePrefix("GET", QStringLiteral("/services/data/"), [this](const Request& r) { return _dataResource(r); });
  // Deletes under jobs/ingest go to the bulk handler, and any other delete is treated as a
  // single-record delete.
  _org->routePrefix("DELETE", QStringLiteral("/services/data/"), [this](const Request& r) {
    return r.path.contains(QStringLiteral("/jobs/ingest")) ? _bulkResource(r) : _deleteResource(r);
  });
  // All writes go to the bulk handler, which answers notFound for paths outside jobs/ingest.
  for (const char* method : {"POST", "PUT", "PATCH"})
    _org->routePrefix(method, QStringLiteral("/services/data/"), [this](const Request& r) { return _bulkResource(r); });
}

DemoOrg::~DemoOrg() = default;

// _identity accepts only this exact path, so both must build it from the same org and user Ids.
QString DemoOrg::identityUrl() const {
  return baseUrl() + QStringLiteral("/id/") + DemoDataSet::orgId() + u'/' + DemoDataSet::userId();
}

// The header must start with "Bearer " in exactly that case; mid(7) drops that prefix and the rest
// must equal the token exactly.
bool DemoOrg::_authorized(const Request& request) const {
  const QByteArray auth = request.header("Authorization");
  return auth.startsWith("Bearer ") && !_accessToken.isEmpty() && QString::fromUtf8(auth.mid(7)) == _accessToken;
}

// ---- identity --------------------------------------------------------------

namespace {
// Users cannot be deleted: the signed-in user is always there.
const Json& adminUser(const DemoDataSet& data) { return *data.find(DemoDataSet::userId()).record; }
}  // namespace

// Checks the token first, then the path; a valid token with another org or user Id gets the
// plain-text "Bad_Id" with 404. utcOffset is in milliseconds, so -28800000 means minus eight
// hours, and the urls keep "{version}" literally.
DemoOrg::Response DemoOrg::_identity(const Request& request) const {
  if (!_authorized(request)) return invalidSession();
  if (request.path != QStringLiteral("/id/") + DemoDataSet::orgId() + u'/' + DemoDataSet::userId())
    return Response::text("Bad_Id", 404);
  const Json& user = adminUser(_data);
  const std::string base = ss(baseUrl());
  return Response::json(Json{{"id", ss(identityUrl())},
                             {"asserted_user", true},
                             {"user_id", ss(DemoDataSet::userId())},
                             {"organization_id", ss(DemoDataSet::orgId())},
                             {"username", user.at("Username")},
                             {"nick_name", "admin"},
                             {"display_name", user.at("Name")},
                             {"email", user.at("Email")},
                             {"email_verified", true},
                             {"first_name", user.at("FirstName")},
                             {"last_name", user.at("LastName")},
                             {"timezone", user.at("TimeZoneSidKey")},
                             {"active", true},
                             {"user_type", "STANDARD"},
                             {"language", user.at("LanguageLocaleKey")},
                             {"locale", user.at("LocaleSidKey")},
                             {"utcOffset", -28800000},
                             {"urls",
                              {{"rest", base + "/services/data/v{version}/"},
                               {"query", base + "/services/data/v{version}/query/"},
                               {"sobjects", base + "/services/data/v{version}/sobjects/"},
                               {"tooling_rest", base + "/services/data/v{version}/tooling/"}}}});
}

// Gives the same user record as _identity, under OpenID-style claim names.
DemoOrg::Response DemoOrg::_userInfo(const Request& request) const {
  if (!_authorized(request)) return invalidSession();
  const Json& user = adminUser(_data);
  return Response::json(Json{{"sub", ss(identityUrl())},
                             {"user_id", ss(DemoDataSet::userId())},
                             {"organization_id", ss(DemoDataSet::orgId())},
                             {"preferred_username", user.at("Username")},
                             {"nickname", "admin"},
                             {"name", user.at("Name")},
                             {"email", user.at("Email")},
                             {"email_verified", true},
                             {"given_name", user.at("FirstName")},
                             {"family_name", user.at("LastName")},
                             {"zoneinfo", user.at("TimeZoneSidKey")},
                             {"locale", user.at("LocaleSidKey")},
                             {"user_type", "STANDARD"},
                             {"active", true}});
}

// ---- data resources --------------------------------------------------------

DemoOrg::Response DemoOrg::_dataResource(const Request& request) {
  // For /services/data/v60.0/tooling/sobjects, capture 1 is "60.0", capture 2 is "/tooling", rest
  // is "sobjects" and apiPath becomes /services/data/v60.0/tooling.
  static const QRegularExpression route(QStringLiteral("^/services/data/v(\\d{1,3}\\.\\d)(/tooling)?/(.+)$"));
  const auto m = route.match(request.path);
  // Paths that do not match get 404 before any token check.
  if (!m.hasMatch()) return notFound();
  if (!_authorized(request)) return invalidSession();
  const bool tooling = !m.captured(2).isEmpty();
  const QString apiPath = QStringLiteral("/services/data/v") + m.captured(1) + m.captured(2);
  const QString rest = m.captured(3);

  if (rest == QLatin1String("query") || rest == QLatin1String("query/")) {
    const QString explain = request.queryValue(QStringLiteral("explain"));
    // isNull tells an absent explain apart from an empty one, so even "explain=" is sent to
    // _explain and q is ignored.
    if (!explain.isNull()) return _explain(explain, tooling);
    return _query(request.queryValue(QStringLiteral("q")), apiPath, tooling);
  }
  // mid(6) strips "query/", leaving a locator such as "<18 chars>-2000".
  if (rest.startsWith(QLatin1String("query/"))) return _nextPage(rest.mid(6), apiPath);
  if (rest == QLatin1String("sobjects") || rest == QLatin1String("sobjects/")) return _objectList(apiPath, tooling);
  // mid(11) strips "jobs/ingest", leaving "" or "/...", the same shape _bulkResource passes.
  if (!tooling && (rest == QLatin1String("jobs/ingest") || rest.startsWith(QLatin1String("jobs/ingest/"))))
    return _bulk.handle(request, rest.mid(11), apiPath);
  if (rest == QLatin1String("search") && !tooling) {
    try {
      return Response::json(demoSearch(request.queryValue(QStringLiteral("q")), _data, apiPath));
    } catch (const DemoError& e) {
      return Response::json(e.body(), e.status);
    }
  }
  if (rest == QLatin1String("executeAnonymous") && tooling)
    return Response::json(demoExecuteAnonymous(request.queryValue(QStringLiteral("anonymousBody"))));

  static const QRegularExpression describe(QStringLiteral("^sobjects/([A-Za-z0-9_]+)/describe/?$"));
  if (const auto d = describe.match(rest); d.hasMatch()) {
    const DemoObject* object = _data.object(d.captured(1));
    // An object that the requested API does not serve is reported as not found, not as forbidden.
    if (!object || (tooling ? !object->tooling : !object->restApi)) return notFound();
    return Response::json(object->describe(apiPath + QStringLiteral("/sobjects")));
  }
  return notFound();
}

// Parse and run errors surface as DemoError and become JSON error bodies with the error's status.
DemoOrg::Response DemoOrg::_query(const QString& soql, const QString& apiPath, bool tooling) {
  try {
    const auto query = DemoQuery::parse(soql, _data, tooling);
    const std::vector<QString> ids = query->run(_data);
    // A count query returns only totalSize and stores no cursor.
    if (query->countOnly()) {
      Json page = Json::object();
      page["totalSize"] = ids.size();
      page["done"] = true;
      page["records"] = Json::array();
      return Response::json(page);
    }
    QString locator;
    // A cursor is stored only when the ids fill more than one batch; the locator is an Id with key
    // prefix 01g built from a running counter.
    if (ids.size() > size_t(kBatchSize)) {
      locator = demoRecordId(QStringLiteral("01g"), _nextCursor++);
      _cursors.insert(locator, Cursor{query, ids});
      _cursorOrder << locator;
      while (_cursorOrder.size() > kMaxCursors) _cursors.remove(_cursorOrder.takeFirst());
    }
    return _page(query, ids, 0, apiPath, locator);
  } catch (const DemoError& e) {
    return Response::json(e.body(), e.status);
  }
}

// The page covers ids[offset, end). With 4500 ids and a batch of 2000, the first page links to
// locator-2000, the next to locator-4000, and the page at 4000 ends at 4500 and is done. totalSize
// keeps the count taken when the query ran.
DemoOrg::Response DemoOrg::_page(const std::shared_ptr<const DemoQuery>& query, const std::vector<QString>& ids,
                                 size_t offset, const QString& apiPath, const QString& locator) {
  const size_t end = std::min(ids.size(), offset + size_t(kBatchSize));
  Json records = Json::array();
  for (size_t i = offset; i < end; ++i) {
    // A record deleted since the query ran is left out of later pages.
    const auto found = _data.find(ids[i]);
    if (found.record) records.push_back(query->recordJson(_data, *found.record, apiPath));
  }
  Json page = Json::object();
  page["totalSize"] = ids.size();
  page["done"] = end >= ids.size();
  if (end < ids.size()) page["nextRecordsUrl"] = ss(apiPath + QStringLiteral("/query/") + locator + u'-') +
                                                 std::to_string(end);
  page["records"] = std::move(records);
  return Response::json(page);
}

// Offset 0 is refused, because the first page only comes from _query; an offset at or past the end
// is refused too, as is an unknown or evicted locator.
DemoOrg::Response DemoOrg::_nextPage(const QString& locator, const QString& apiPath) {
  static const QRegularExpression form(QStringLiteral("^([A-Za-z0-9]{18})-(\\d{1,9})$"));
  const auto m = form.match(locator);
  const auto it = m.hasMatch() ? _cursors.constFind(m.captured(1)) : _cursors.constEnd();
  const size_t offset = m.hasMatch() ? m.captured(2).toULongLong() : 0;
  if (it == _cursors.constEnd() || offset == 0 || offset >= it->ids.size())
    return errorResponse("INVALID_QUERY_LOCATOR", QStringLiteral("invalid query locator"), 400);
  return _page(it->query, it->ids, offset, apiPath, m.captured(1));
}

// The plan is built from the parsed query. Example: a scan over 500 records costs 0.2 + 500/10000
// = 0.25, and an Id look-up that returns 3 rows costs 0.003; a look-up returning 0 rows counts as
// 1, giving 0.001.
DemoOrg::Response DemoOrg::_explain(const QString& soql, bool tooling) {
  try {
    const auto query = DemoQuery::parse(soql, _data, tooling);
    const qint64 total = qint64(query->object().records.size());
    const qint64 cardinality = query->cardinality(_data);
    const bool index = query->selectsById();
    Json plan = Json::object();
    plan["cardinality"] = cardinality;
    plan["fields"] = index ? Json::array({"Id"}) : Json::array();
    plan["leadingOperationType"] = index ? "Index" : "TableScan";
    plan["notes"] = Json::array();
    // Illustrative costs: a full scan grows with the table, an Id look-up
    // with the rows it returns.
    plan["relativeCost"] = index ? 0.001 * double(std::max<qint64>(cardinality, 1)) : 0.2 + double(total) / 10000.0;
    plan["sobjectCardinality"] = total;
    plan["sobjectType"] = ss(query->object().name);
    return Response::json(Json{{"plans", Json::array({plan})}});
  } catch (const DemoError& e) {
    return Response::json(e.body(), e.status);
  }
}

// Lists only objects served by the requested API; createable and updateable simply follow
// deletable.
DemoOrg::Response DemoOrg::_objectList(const QString& apiPath, bool tooling) const {
  Json list = Json::array();
  for (const DemoObject& object : _data.objects()) {
    if (tooling ? !object.tooling : !object.restApi) continue;
    const std::string base = ss(apiPath + QStringLiteral("/sobjects/") + object.name);
    list.push_back({{"name", ss(object.name)},
                    {"label", ss(object.label)},
                    {"labelPlural", ss(object.labelPlural)},
                    {"keyPrefix", ss(object.keyPrefix)},
                    {"custom", false},
                    {"queryable", true},
                    {"createable", object.deletable},
                    {"updateable", object.deletable},
                    {"deletable", object.deletable},
                    {"urls", {{"sobject", base}, {"describe", base + "/describe"}}}});
  }
  return Response::json(Json{{"encoding", "UTF-8"}, {"maxBatchSize", 200}, {"sobjects", std::move(list)}});
}

// Capture 1 is the versioned API path, and capture 2 is the remainder after jobs/ingest, including
// its leading slash, or empty.
DemoOrg::Response DemoOrg::_bulkResource(const Request& request) {
  static const QRegularExpression route(QStringLiteral("^(/services/data/v\\d{1,3}\\.\\d)/jobs/ingest(/.*)?$"));
  const auto m = route.match(request.path);
  if (!m.hasMatch()) return notFound();
  if (!_authorized(request)) return invalidSession();
  return _bulk.handle(request, m.captured(2), m.captured(1));
}

// The route is matched before the token check, so bad paths give 404 even without a token. A
// non-deletable object gives 400, and an unknown Id gives 404; on success, remove also drops the
// records that hang off the deleted one, and the reply is an empty 204.
DemoOrg::Response DemoOrg::_deleteResource(const Request& request) {
  static const QRegularExpression route(
      QStringLiteral("^/services/data/v\\d{1,3}\\.\\d/sobjects/([A-Za-z0-9_]+)/([A-Za-z0-9]+)$"));
  const auto m = route.match(request.path);
  if (!m.hasMatch()) return notFound();
  if (!_authorized(request)) return invalidSession();
  const DemoObject* object = _data.object(m.captured(1));
  if (!object || !object->restApi) return notFound();
  if (!object->deletable)
    return errorResponse("INVALID_TYPE_FOR_OPERATION",
                         QStringLiteral("entity type %1 does not support delete").arg(object->name), 400);
  if (!_data.remove(object->name, m.captured(2))) return notFound();
  return Response::empty(204);
}

}  // namespace tavrel::demo
