// An org, or a proxy in front of it, that echoes what the request carried:
// no error line any surface builds from its answer may show a token, and
// none grows past the message bound however large the answer.
#include "apex/apex_service.h"
#include "compare/compare_common.h"
#include "core/errors.h"
#include "import/bulk_ingest_service.h"
#include "soql/query_service.h"
#include "sosl/sosl_service.h"
#include "state/org_access.h"
#include "support/await.h"
#include "support/workspace_org.h"
#include "support/test_main.h"

#include <QTest>
#include <functional>

using namespace tavrel;
using namespace tavrel::test;

namespace {

const QString kSentToken = QStringLiteral("00DSENT!AQ4AQsent.access.token");
const QString kJobId = QStringLiteral("7505g00000AbCdEAAV");

// The failure text of a task, or of a job answer's errorMessage.
using Surface = std::function<QString(WorkspaceOrg&, const SalesforceTokens&)>;

struct Named {
  const char* name;
  Surface run;
};

QList<Named> surfaces() {
  const QString version = QStringLiteral("60.0");
  const auto target = [](WorkspaceOrg& ws, const SalesforceTokens& tokens) {
    return compare::CompareTarget{*ws.connections.connectionById(QStringLiteral("A")), tokens};
  };
  return {
      {"query", [=](WorkspaceOrg& ws, const SalesforceTokens& t) {
         return failureOf(SalesforceQueryService::query(version, ws.client, QStringLiteral("SELECT Id FROM A"), t));
       }},
      {"query plan", [=](WorkspaceOrg& ws, const SalesforceTokens& t) {
         return failureOf(SalesforceQueryService::explain(version, ws.client, QStringLiteral("SELECT Id FROM A"), t));
       }},
      {"search", [=](WorkspaceOrg& ws, const SalesforceTokens& t) {
         return failureOf(SalesforceSoslService::search(version, ws.client, QStringLiteral("FIND {a}"), t));
       }},
      {"apex", [=](WorkspaceOrg& ws, const SalesforceTokens& t) {
         return failureOf(SalesforceApexService::executeAnonymous(QStringLiteral("x;"), version, ws.client, t));
       }},
      {"sObject list", [](WorkspaceOrg& ws, const SalesforceTokens&) {
         return failureOf(fetchSObjects(ws.auth, QStringLiteral("A"), ws.connections, ws.client, ws.tokenStore,
                                        ObjectListTexts::listSObjects()));
       }},
      {"compare", [=](WorkspaceOrg& ws, const SalesforceTokens& t) {
         return failureOf(compare::getJson(ws.client, target(ws, t), "/sobjects", {}, QStringLiteral("Describe")));
       }},
      {"compare next page", [=](WorkspaceOrg& ws, const SalesforceTokens& t) {
         return failureOf(compare::getJsonAtOrgPath(ws.client, target(ws, t),
                                                    QStringLiteral("/services/data/v60.0/query/01g-2000"),
                                                    QStringLiteral("Query")));
       }},
      {"create job", [=](WorkspaceOrg& ws, const SalesforceTokens& t) {
         return failureOf(SalesforceBulkIngestService::createUpsertJob(version, QStringLiteral("Ext__c"), ws.client,
                                                                       QStringLiteral("Account"), t));
       }},
      {"upload", [=](WorkspaceOrg& ws, const SalesforceTokens& t) {
         return failureOf(SalesforceBulkIngestService::uploadJobCsv(version, "a\r\n1", ws.client, kJobId, t));
       }},
      {"close job", [=](WorkspaceOrg& ws, const SalesforceTokens& t) {
         return failureOf(SalesforceBulkIngestService::closeJob(version, ws.client, kJobId, t));
       }},
      {"poll", [=](WorkspaceOrg& ws, const SalesforceTokens& t) {
         return failureOf(SalesforceBulkIngestService::getJob(version, ws.client, kJobId, t));
       }},
      {"results", [=](WorkspaceOrg& ws, const SalesforceTokens& t) {
         return failureOf(SalesforceBulkIngestService::fetchResultFiles(version, ws.client, kJobId, t));
       }},
  };
}

}  // namespace

class EchoedTokenTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void noErrorLineShowsAToken_data() {
    QTest::addColumn<QByteArray>("echo");     // the text the answer carries back
    QTest::addColumn<bool>("asMessage");      // inside [{"message": ...}], else the bare body
    QTest::addColumn<QString>("secret");      // what no line may show
    QTest::newRow("named member") << QByteArray(R"({"error":"invalid","access_token":"00DNAMED!AQ4.other"})")
                                  << false << "00DNAMED";
    QTest::newRow("Bearer header") << QByteArray("Invalid header: Authorization: Bearer 00DBEARER!AQ4.other") << true
                                   << "00DBEARER";
    QTest::newRow("raw token") << ("Session " + kSentToken.toUtf8() + " is not valid") << true << "00DSENT";
    // As a proxy logging the request line writes it, and as a JSON encoder
    // that escapes more than it must.
    QTest::newRow("percent-encoded token")
        << QByteArray("Refused: GET /services/data/v60.0?session=00DSENT%21AQ4AQsent.access.token HTTP/1.1") << true
        << "00DSENT";
    QTest::newRow("JSON-escaped token") << QByteArray(R"({"echo":"00DSENT\u0021AQ4AQsent\u002Eaccess\u002etoken"})")
                                        << false << "00DSENT";
    // The token where the cut falls: it goes before the text is cut.
    QTest::newRow("10 MB body") << QByteArray(990, 'x') + kSentToken.toUtf8() + QByteArray(10'000'000, 'y')
                                << false << "00DSENT";
  }
  void noErrorLineShowsAToken() {
    QFETCH(QByteArray, echo);
    QFETCH(bool, asMessage);
    QFETCH(QString, secret);
    WorkspaceOrg ws;
    SalesforceTokens tokens;
    tokens.accessToken = kSentToken;
    tokens.instanceUrl = ws.org.baseUrl();
    tokens.tokenType = QStringLiteral("Bearer");
    await(ws.tokenStore.writeTokensForConnection(QStringLiteral("A"), tokens));

    // Failed answers echo in their body; the answers of a success that carry
    // the org's own message (a search's error object, a job's errorMessage)
    // echo there.
    const QByteArray failed =
        asMessage ? QByteArray::fromStdString(dumpJson(Json::array({{{"errorCode", "INVALID_HEADER"},
                                                                     {"message", echo.toStdString()}}})))
                  : echo;
    const Json success = {{"id", kJobId.toStdString()},
                          {"state", "Failed"},
                          {"errorMessage", echo.toStdString()},
                          {"message", echo.toStdString()},
                          {"errorCode", echo.left(2000).toStdString()}};
    bool succeed = false;
    for (const QByteArray method : {"GET", "POST", "PUT", "PATCH"})
      ws.org.routePrefix(method, "/", [&](const RecordedRequest&) {
        return succeed ? FakeResponse::json(success) : FakeResponse::text(failed, 400, "application/json");
      });

    QStringList lines;
    for (const Named& surface : surfaces()) lines << QString::fromLatin1(surface.name) + ": " + surface.run(ws, tokens);
    succeed = true;
    lines << "search error object: " +
                 failureOf(SalesforceSoslService::search(QStringLiteral("60.0"), ws.client, QStringLiteral("FIND {a}"),
                                                         tokens));
    const BulkIngestJob job =
        await(SalesforceBulkIngestService::getJob(QStringLiteral("60.0"), ws.client, kJobId, tokens));
    lines << "job errorMessage: " + job.errorMessage.value_or(QString());

    for (const QString& line : lines) {
      QVERIFY2(!line.contains(secret), qPrintable(line.left(300)));
      QVERIFY2(line.contains(QLatin1String("[redacted]")), qPrintable(line.left(300)));
      // The surface's own words and the org's text, cut at 1,000 characters
      // each: the error code and the message of the search's error object.
      QVERIFY2(line.size() < 2200, qPrintable(line.left(300)));
    }
  }
};

TAVREL_TEST_GUILESS_MAIN(EchoedTokenTests)
#include "echoed_token_tests.moc"
