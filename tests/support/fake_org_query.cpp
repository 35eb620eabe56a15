/*
 * Registers the query, tooling query, explain, next-page, describe and identity routes of one fake
 * org on a shared FakeOrg. Each route answers from its own table, keyed by decoded SOQL, path or
 * object name, through _answer. _answer returns 400 MALFORMED_QUERY for any key that is not set.
 * Setters store FakeHandlers, wrapping fixed responses with fixed(), and a later set for the same
 * key replaces the earlier one. A static counter gives each instance its own instance-URL path,
 * and the static builders produce page, record, describe and failure bodies.
 */
#include "support/fake_org_query.h"

namespace tavrel::test {

namespace {
// The handler ignores the request and returns the same stored response on every call.
FakeHandler fixed(FakeResponse response) {
  return [response](const RecordedRequest&) { return response; };
}
Json errorList(const char* code, const char* message) {
  return Json::array({{{"message", message}, {"errorCode", code}}});
}
}  // namespace

FakeQueryOrg::FakeQueryOrg(FakeOrg& org, QString apiVersion) : _org(org), _apiVersion(std::move(apiVersion)) {
  // The counter is shared by the whole process and never reset: the first instance gets "/org-1",
  // the next "/org-2".
  static int instances = 0;
  _instanceTag = QStringLiteral("/org-%1").arg(++instances);

  const QString data = dataPath();
  _org.route("GET", data + "/query", [this](const RecordedRequest& r) {
    return _answer(_queries, r.queryValue(QStringLiteral("q")), r);
  });
  _org.route("GET", data + "/tooling/query", [this](const RecordedRequest& r) {
    return _answer(_toolingQueries, r.queryValue(QStringLiteral("q")), r);
  });
  // "/query/" itself is the plan; anything below it is a next page.
  const QString pages = data + "/query/";
  // The exact "/query/" path is the plan, keyed by the decoded explain= value; any longer path is
  // a next page, keyed by its full path.
  _org.routePrefix("GET", pages, [this, pages](const RecordedRequest& r) {
    if (r.path == pages) return _answer(_explains, r.queryValue(QStringLiteral("explain")), r);
    return _answer(_nextPages, r.path, r);
  });
  _org.routePrefix("GET", data + "/tooling/query/", [this](const RecordedRequest& r) {
    return _answer(_nextPages, r.path, r);
  });
  const QString sobjects = data + "/sobjects/";
  _org.routePrefix("GET", sobjects, [this, sobjects](const RecordedRequest& r) {
    // "/sobjects/Account/describe" gives "Account/describe", then "Account"; paths not ending in
    // "/describe" get 404, and an object with no describe set gets _answer's fallback.
    QString rest = r.path.mid(sobjects.size());
    if (!rest.endsWith(QStringLiteral("/describe")))
      return FakeResponse::json(errorList("NOT_FOUND", "The requested resource does not exist"), 404);
    rest.chop(QStringLiteral("/describe").size());
    return _answer(_describes, rest, r);
  });
  _org.route("GET", QStringLiteral("/id/%1/%2").arg(QLatin1String(kOrgId), QLatin1String(kUserId)),
             [this](const RecordedRequest&) {
               // 404 until setIdentity or setIdentityUser stores a document.
               return _identity ? *_identity : FakeResponse::json(errorList("NOT_FOUND", "Bad_Id"), 404);
             });
}

QString FakeQueryOrg::dataPath() const { return QStringLiteral("/services/data/v") + _apiVersion; }

SalesforceTokens FakeQueryOrg::tokens() const {
  SalesforceTokens t;
  t.accessToken = QStringLiteral("00D!fake.access.token");
  // The tag keeps the server's host and port but makes the instance URL distinct for each
  // instance.
  t.instanceUrl = _org.baseUrl() + _instanceTag;
  t.tokenType = QStringLiteral("Bearer");
  t.idUrl = identityUrl();
  return t;
}

QString FakeQueryOrg::identityUrl() const {
  return _org.baseUrl() + QStringLiteral("/id/%1/%2").arg(QLatin1String(kOrgId), QLatin1String(kUserId));
}

void FakeQueryOrg::setQuery(const QString& soql, FakeResponse response) { _queries.insert(soql, fixed(response)); }
void FakeQueryOrg::setQuery(const QString& soql, FakeHandler handler) { _queries.insert(soql, std::move(handler)); }
void FakeQueryOrg::setToolingQuery(const QString& soql, FakeResponse response) {
  _toolingQueries.insert(soql, fixed(response));
}
void FakeQueryOrg::setExplain(const QString& soql, FakeResponse response) { _explains.insert(soql, fixed(response)); }
void FakeQueryOrg::setNextPage(const QString& path, FakeResponse response) { _nextPages.insert(path, fixed(response)); }
void FakeQueryOrg::setNextPage(const QString& path, FakeHandler handler) {
  _nextPages.insert(path, std::move(handler));
}
void FakeQueryOrg::setDescribe(const QString& objectName, FakeResponse response) {
  _describes.insert(objectName, fixed(response));
}
void FakeQueryOrg::setIdentity(FakeResponse response) { _identity = std::move(response); }
void FakeQueryOrg::setIdentityUser(const QString& userId) {
  setIdentity(FakeResponse::json({{"id", ss(identityUrl())},
                                  {"user_id", ss(userId)},
                                  {"organization_id", kOrgId},
                                  {"username", "admin@example.com"}}));
}

int FakeQueryOrg::describeRequests(const QString& objectName) const {
  // Counts recorded requests to the exact describe path, whatever they were answered.
  return _org.requestsTo(dataPath() + "/sobjects/" + objectName + "/describe").size();
}

QStringList FakeQueryOrg::sentQueries() const {
  QStringList out;
  for (const auto& r : _org.requestsTo(dataPath() + "/query")) out.append(r.queryValue(QStringLiteral("q")));
  return out;
}

// A key missing from any table answers 400 MALFORMED_QUERY, whichever route asked.
FakeResponse FakeQueryOrg::_answer(const QHash<QString, FakeHandler>& table, const QString& key,
                                   const RecordedRequest& request) const {
  const auto it = table.constFind(key);
  if (it == table.constEnd()) return malformedQuery();
  return (*it)(request);
}

Json FakeQueryOrg::page(Json records, std::optional<qint64> totalSize, bool done,
                        std::optional<QString> nextRecordsUrl) {
  Json p = Json::object();
  // Without totalSize the count of records is used: three records give 3.
  p["totalSize"] = totalSize ? *totalSize : static_cast<qint64>(records.size());
  p["done"] = done;
  if (nextRecordsUrl) p["nextRecordsUrl"] = ss(*nextRecordsUrl);
  p["records"] = std::move(records);
  return p;
}

Json FakeQueryOrg::record(const QString& type, const QString& id, Json fields) {
  Json r = Json::object();
  r["attributes"] = {{"type", ss(type)}, {"url", ss("/services/data/v60.0/sobjects/" + type + "/" + id)}};
  // Copies each key of fields onto the record after attributes, so a key of the same name replaces
  // the earlier value.
  for (auto it = fields.begin(); it != fields.end(); ++it) r[it.key()] = it.value();
  return r;
}

Json FakeQueryOrg::describeBody(const QString& name, Json fields) {
  return {{"name", ss(name)}, {"label", ss(name)}, {"fields", std::move(fields)}};
}

Json FakeQueryOrg::field(const QString& name, const QString& type, Json extra) {
  Json f = {{"name", ss(name)},          {"type", ss(type)},     {"label", ss(name)},
            {"nillable", true},          {"createable", true},   {"updateable", true},
            {"externalId", false},       {"relationshipName", nullptr}, {"referenceTo", Json::array()}};
  // The defaults describe a plain nillable, createable, updateable field with no relationship;
  // keys in extra replace them, as referenceField does for relationshipName and referenceTo.
  for (auto it = extra.begin(); it != extra.end(); ++it) f[it.key()] = it.value();
  return f;
}

Json FakeQueryOrg::referenceField(const QString& name, const QString& relationshipName, QStringList targets) {
  Json list = Json::array();
  for (const auto& t : targets) list.push_back(ss(t));
  return field(name, QStringLiteral("reference"), {{"relationshipName", ss(relationshipName)}, {"referenceTo", list}});
}

FakeResponse FakeQueryOrg::malformedQuery() {
  return FakeResponse::json(errorList("MALFORMED_QUERY", "unexpected token: 'FROMM'"), 400);
}
FakeResponse FakeQueryOrg::invalidSession() {
  return FakeResponse::json(errorList("INVALID_SESSION_ID", "Session expired or invalid"), 401);
}
FakeResponse FakeQueryOrg::serverErrorEmpty() { return FakeResponse::empty(500); }
FakeResponse FakeQueryOrg::notJson() {
  return FakeResponse::text("<html><body>Maintenance</body></html>", 200, "text/html");
}
FakeResponse FakeQueryOrg::emptyList() { return FakeResponse::json(Json::array(), 200); }

}  // namespace tavrel::test
