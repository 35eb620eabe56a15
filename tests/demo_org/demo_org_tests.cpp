// The app's own sign-in and query services against a running demo org.
#include "auth/pkce.h"
#include "auth/salesforce_oauth.h"
#include "core/errors.h"
#include "core/form_encoding.h"
#include "core/url_helpers.h"
#include "apex/apex_service.h"
#include "compare/permission_set_diff.h"
#include "import/bulk_ingest_service.h"
#include "import/import_model.h"
#include "soql/query_service.h"
#include "sosl/sosl_service.h"
#include "support/await.h"
#include "support/demo_org/demo_bulk.h"
#include "support/demo_org/demo_org.h"
#include "support/fake_oauth.h"
#include "support/test_main.h"

#include <QSet>
#include <QTest>
#include <functional>

using namespace tavrel;
using tavrel::test::failureOf;
using demo::DemoOrg;

using RecordTest = std::function<bool(const Json&)>;
// Registering the std::function type lets the soqlSubset data table carry a per-row predicate
// through QTest::addColumn and QFETCH.
Q_DECLARE_METATYPE(RecordTest)

namespace {

// Returns an empty QString for any JSON value that is not a string, so a null field compares equal
// to QString() in the tests below.
QString text(const Json& value) { return value.is_string() ? qs(value.get<std::string>()) : QString(); }

}  // namespace

// A query page with its records decoded as the org sent them.
struct DecodedPage : SoqlQueryPage {
  // Owns the parsed body; records holds pointers into it, so those pointers must not be used after
  // this page is gone.
  Json raw;
  // Points at the object entries of raw's "records" array, in the order the org sent them.
  std::vector<const Json*> records;
};
// Moves the service's page in, parses its body once, and keeps pointers to every record that is a
// JSON object; other entries are left out.
DecodedPage decoded(SoqlQueryPage page) {
  DecodedPage out;
  // Assigning through the base reference moves only the SoqlQueryPage part (body, totalSize, done,
  // nextRecordsUrl); raw and records are filled from the moved body just after.
  static_cast<SoqlQueryPage&>(out) = std::move(page);
  out.raw = parseJson(out.body);
  for (const Json& record : out.raw["records"])
    if (record.is_object()) out.records.push_back(&record);
  return out;
}

// One demo org, started in initTestCase, serves every test. QTest runs private slots in
// declaration order, so the sign-in slot must stay first because it fills _tokens for the rest.
// Expected counts are computed from the org's data set through records() rather than written as
// fixed numbers.
class DemoOrgTests : public QObject {
  Q_OBJECT

  std::unique_ptr<DemoOrg> _org;
  // Shared by every request in the suite, including the sandbox sign-in.
  HttpClient _client;
  // Empty until signInThroughTheBrowserWithPkce stores the tokens from the browser login.
  SalesforceTokens _tokens;

  // Runs a regular SOQL query on API version 60.0 with the suite's tokens, waits for the reply and
  // decodes it.
  DecodedPage query(const QString& soql) {
    return decoded(test::await(SalesforceQueryService::query(QStringLiteral("60.0"), _client, soql, _tokens)));
  }
  // Records of one object, straight from the data set.
  const std::vector<Json>& records(const char* object) { return _org->data().object(QString::fromLatin1(object))->records; }
  // Looks up, in the data set, the record whose Id equals this record's AccountId; it is used by
  // the parent-field predicate.
  const Json* accountOf(const Json& record) { return _org->data().find(text(record["AccountId"])).record; }

  // Drives the full OAuth login against the given org through the fake browser, using a
  // custom-domain connection whose host is that org's base URL. It returns the awaited tokens.
  SalesforceTokens signIn(DemoOrg& org, test::FakeBrowser& browser) {
    SalesforceOauth oauth(&browser, 0);
    const SalesforceConnection connection(QStringLiteral("demo"), QStringLiteral("Demo org"), QString(),
                                          SalesforceLoginHostType::customDomain, org.baseUrl(),
                                          QString::fromLatin1(DemoOrg::kClientId), QStringLiteral("60.0"));
    return test::await(oauth.login(connection, _client));
  }

  // A permission set's grants read with the compare tab's own queries.
  permset_compare::SideGrants grantsOf(const SalesforceTokens& tokens, const QString& name) {
    namespace soql = permset_compare::soql;
    // Copies each record out of the page because the page, and the raw JSON its pointers refer to,
    // is destroyed when the lambda returns.
    const auto run = [&](const QString& text, bool tooling) {
      const DecodedPage page = decoded(test::await(tooling ? SalesforceQueryService::queryTooling("60.0", _client, text, tokens)
                                                            : SalesforceQueryService::query("60.0", _client, text, tokens)));
      std::vector<Json> out;
      for (const Json* r : page.records) out.push_back(*r);
      return out;
    };
    // Two-step lookup: SetupEntityAccess rows give the granted ids of one entity type, then a
    // second tooling query turns those ids into names. The second query is skipped when there are
    // no ids, and the names are sorted so the order the server returns does not matter.
    const auto names = [&](const QString& setId, const char* type, const char* nameField) {
      QStringList ids, found;
      for (const Json& a : run(soql::setupEntityAccess(setId, type), true)) ids << text(a["SetupEntityId"]);
      if (!ids.isEmpty())
        for (const Json& r : run(soql::namesByIds(type, nameField, ids), true)) found << text(r[nameField]);
      found.sort();
      return found;
    };
    permset_compare::SideGrants g;
    // Resolves the set's name to its Id first; at(0) throws std::out_of_range if no permission set
    // has that name.
    const QString id = text(run(soql::permissionSetByName(name), false).at(0)["Id"]);
    g.permissionSet = run(soql::permissionSetById(id), false).at(0);
    // Object and field permissions are read through the regular API. Tab settings and record type
    // visibility come from the tooling API further down.
    g.objectPermissions = run(soql::objectPermissions(id), false);
    g.fieldPermissions = run(soql::fieldPermissions(id), false);
    g.apexClasses = names(id, "ApexClass", "Name");
    g.apexPages = names(id, "ApexPage", "Name");
    g.tabSettings = run(soql::tabSettings(id), true);
    g.recordTypeVisibility = run(soql::recordTypeVisibility(id), true);
    g.customPermissions = names(id, "CustomPermission", "DeveloperName");
    return g;
  }

 private Q_SLOTS:
  // Starts the demo org and fails the whole run early if it is not listening, since every later
  // test talks to it.
  void initTestCase() {
    _org = std::make_unique<DemoOrg>(0);
    QVERIFY(_org->isListening());
  }

  // Runs first: the other tests use the tokens it gets.
  void signInThroughTheBrowserWithPkce() {
    test::FakeBrowser browser;
    // The fake browser follows the authorize page and the loopback redirect, so the test covers
    // the real PKCE flow end to end.
    _tokens = signIn(*_org, browser);
    QVERIFY(browser.finished);
    QCOMPARE(browser.redirectStatus, 200);
    QCOMPARE(_tokens.instanceUrl, _org->baseUrl());
    // The identity URL in the tokens must match the org's, because the requests below fetch it
    // directly.
    QCOMPARE(_tokens.idUrl.value_or(QString()), _org->identityUrl());
    QVERIFY(_tokens.issuedAt.has_value());

    // The identity endpoint returns the signed-in user's id only for a valid bearer token. Any
    // other token gets 401 with INVALID_SESSION_ID.
    const HttpResponse identity = test::await(_client.get(QUrl(_org->identityUrl()), bearerHeaders(_tokens.accessToken)));
    QCOMPARE(identity.status, 200);
    QCOMPARE(text(parseJson(identity.body)["user_id"]), demo::DemoDataSet::userId());
    const HttpResponse stranger = test::await(_client.get(QUrl(_org->identityUrl()), bearerHeaders("not-the-token")));
    QCOMPARE(stranger.status, 401);
    QVERIFY(stranger.body.contains("INVALID_SESSION_ID"));
  }

  // Sends the token request by hand instead of through SalesforceOauth, so the test can choose the
  // verifier and the redirect URI freely.
  void codeExchangeChecksVerifierAndRedirect() {
    const PkcePair pkce = generatePkcePair();
    const QString redirectUri = loopbackRedirectUri(40000);
    // Each call fetches the authorize page again and gets a new authorization code in the Location
    // header of a 302.
    auto authorize = [&](const QString& redirect) {
      const QUrl url = SalesforceOauth::authorizeUrl(_org->baseUrl(), QString::fromLatin1(DemoOrg::kClientId), redirect,
                                                     pkce.codeChallenge, randomUrlSafeString(32));
      return test::await(_client.get(url));
    };
    auto exchange = [&](const QString& code, const QString& verifier) {
      const FormFields form{{"grant_type", "authorization_code"},
                            {"code", code},
                            {"client_id", QString::fromLatin1(DemoOrg::kClientId)},
                            {"redirect_uri", redirectUri},
                            {"code_verifier", verifier}};
      HttpHeaders headers{{"Content-Type", "application/x-www-form-urlencoded"}};
      return test::await(_client.post(QUrl(_org->baseUrl() + "/services/oauth2/token"), headers, formEncodeFields(form)));
    };
    // Decodes the query part of the redirect's Location header and returns the value of its code
    // parameter, or an empty string when there is none.
    auto codeOf = [](const HttpResponse& page) {
      for (const auto& [k, v] : formDecodeQuery(QUrl::fromEncoded(page.header("Location")).query(QUrl::FullyEncoded).toUtf8()))
        if (k == QLatin1String("code")) return v;
      return QString();
    };

    // The page sends codes only back to this machine.
    const HttpResponse elsewhere = authorize(QStringLiteral("https://example.com/oauthredirect"));
    QCOMPARE(elsewhere.status, 400);
    QVERIFY(elsewhere.header("Location").isEmpty());

    // The first code is redeemed with the verifier of a fresh, unrelated PKCE pair. The challenge
    // does not match, so the org answers 400 invalid_grant.
    const HttpResponse first = authorize(redirectUri);
    QCOMPARE(first.status, 302);
    const HttpResponse wrong = exchange(codeOf(first), generatePkcePair().codeVerifier);
    QCOMPARE(wrong.status, 400);
    QCOMPARE(text(parseJson(wrong.body)["error"]), QStringLiteral("invalid_grant"));

    // A second code is fetched and redeemed with the matching verifier. Redeeming that same code
    // again is then refused.
    const HttpResponse second = authorize(redirectUri);
    const HttpResponse right = exchange(codeOf(second), pkce.codeVerifier);
    QCOMPARE(right.status, 200);
    QVERIFY(!text(parseJson(right.body)["access_token"]).isEmpty());
    QCOMPARE(exchange(codeOf(second), pkce.codeVerifier).status, 400);  // a code works once
  }

  void queryWithRelationshipFieldAndSubquery() {
    // LIKE 'blue%' is expected to match names beginning with "Blue ", so the match is
    // case-insensitive. DESC ordering is checked with a case-insensitive compare against the
    // previous name.
    const DecodedPage page = query(QStringLiteral(
        "SELECT Id, Name, Owner.Name, (SELECT Id, Name FROM Contacts ORDER BY Name) FROM Account "
        "WHERE Name LIKE 'blue%' ORDER BY Name DESC LIMIT 5"));
    QCOMPARE(page.records.size(), size_t(5));
    QVERIFY(page.done);
    QString previous;
    for (const Json* record : page.records) {
      const Json& r = *record;
      QCOMPARE(text(r["attributes"]["type"]), QStringLiteral("Account"));
      QCOMPARE(text(r["attributes"]["url"]), "/services/data/v60.0/sobjects/Account/" + text(r["Id"]));
      QVERIFY(text(r["Name"]).startsWith(QStringLiteral("Blue ")));
      if (!previous.isEmpty()) QVERIFY(text(r["Name"]).compare(previous, Qt::CaseInsensitive) <= 0);
      previous = text(r["Name"]);
      QCOMPARE(text(r["Owner"]["attributes"]["type"]), QStringLiteral("User"));
      QVERIFY(!text(r["Owner"]["Name"]).isEmpty());
      // Keys in the order of the field list.
      QStringList keys;
      for (auto it = r.begin(); it != r.end(); ++it) keys << qs(it.key());
      QCOMPARE(keys, QStringList({"attributes", "Id", "Name", "Owner", "Contacts"}));

      const Json& contacts = r["Contacts"];
      // Counts this account's contacts in the data set; each bool comparison adds 0 or 1.
      qint64 expected = 0;
      for (const Json& c : records("Contact")) expected += c["AccountId"] == r["Id"];
      QCOMPARE(contacts["totalSize"].get<qint64>(), expected);
      QCOMPARE(contacts["records"].size(), size_t(expected));
      // Reads the first child, so it relies on every matched account having at least one contact.
      QCOMPARE(text(contacts["records"][0]["attributes"]["type"]), QStringLiteral("Contact"));

      // The same children seen from the other side, through a parent path.
      const DecodedPage children = query("SELECT Name, Account.Name FROM Contact WHERE AccountId = '" +
                                           text(r["Id"]) + "' ORDER BY Name");
      // Both queries order contacts by Name, so the first child found through the parent path must
      // be the first entry of the subquery.
      QCOMPARE(children.totalSize, expected);
      QCOMPARE(text((*children.records[0])["Account"]["Name"]), text(r["Name"]));
      QCOMPARE(text((*children.records[0])["Name"]), text(contacts["records"][0]["Name"]));
    }
  }

  // The org returns at most 2000 records per page. total must exceed 2000 so that a second page
  // exists, and the second page must report done, so the data set has to fit in two pages.
  void pagesOfTwoThousand() {
    const DecodedPage first = query(QStringLiteral("SELECT Id, Name FROM Opportunity"));
    const qint64 total = qint64(records("Opportunity").size());
    QVERIFY(total > 2000);
    QCOMPARE(first.totalSize, total);
    QCOMPARE(first.records.size(), size_t(2000));
    QVERIFY(!first.done);
    QVERIFY(first.nextRecordsUrl.has_value());
    QVERIFY(first.nextRecordsUrl->startsWith(QStringLiteral("/services/data/v60.0/query/")));

    const DecodedPage second = decoded(test::await(SalesforceQueryService::queryNext(_client, *first.nextRecordsUrl, _tokens)));
    QVERIFY(second.done);
    QVERIFY(!second.nextRecordsUrl.has_value());
    // Collecting Ids from both pages into a set and comparing its size with total shows that no
    // record is repeated or lost across the page break.
    QSet<QString> ids;
    for (const auto* page : {&first, &second})
      for (const Json* r : page->records) ids.insert(text((*r)["Id"]));
    QCOMPARE(qint64(ids.size()), total);

    // Changing part of the locator in the next-records URL produces a locator the org never
    // issued, so it must answer with an invalid query locator error.
    QString stale = *first.nextRecordsUrl;
    stale.replace(QStringLiteral("/query/01g"), QStringLiteral("/query/01h"));
    QVERIFY(failureOf(SalesforceQueryService::queryNext(_client, stale, _tokens)).contains("invalid query locator"));
  }

  void describeHasRealisticFieldTypes() {
    // Maps each field type to one example field. insert overwrites, so the last field seen of each
    // type is kept, and only the keys are checked.
    QHash<QString, QString> types;
    for (const char* object : {"Account", "Contact", "Opportunity"}) {
      const SObjectDescribe d =
          test::await(SalesforceQueryService::describe("60.0", _client, QString::fromLatin1(object), _tokens));
      QCOMPARE(d.name, QString::fromLatin1(object));
      for (const auto& f : d.fields) types.insert(f.type, d.name + u'.' + f.name);
    }
    for (const char* type : {"id", "string", "picklist", "currency", "double", "int", "percent", "date", "datetime",
                             "boolean", "reference", "email", "phone", "url", "textarea"})
      QVERIFY2(types.contains(QString::fromLatin1(type)), type);

    const SObjectDescribe contact = test::await(SalesforceQueryService::describe("60.0", _client, "Contact", _tokens));
    // Contact's Account relationship must point to Account both in the relationship table and in
    // the AccountId field's relationshipName.
    QCOMPARE(contact.referenceTargetByRelationship.value("Account"), QStringLiteral("Account"));
    QCOMPARE(contact.fields.find("AccountId")->relationshipName.value_or(QString()), QStringLiteral("Account"));
    QCOMPARE(failureOf(SalesforceQueryService::describe("60.0", _client, "Nope", _tokens)),
             QStringLiteral("Bad state: Describe failed (404)."));
  }

  void deleteRemovesTheRecordOnce() {
    // Takes the newest contact and builds its delete URL from the record's own attributes.url on
    // the instance host.
    const DecodedPage page = query(QStringLiteral("SELECT Id FROM Contact ORDER BY CreatedDate DESC LIMIT 1"));
    const Json& record = *page.records.front();
    const QString id = text(record["Id"]);
    const QUrl url = urlOnInstanceFromOrgPath(_tokens.instanceUrl, text(record["attributes"]["url"]));

    // The delete is checked in order: a bad token gets 401, the real delete gets 204 with an empty
    // body, a COUNT() then finds 0, and a second delete gets 404 NOT_FOUND.
    const HttpResponse anonymous = test::await(_client.deleteResource(url, bearerHeaders("nope")));
    QCOMPARE(anonymous.status, 401);
    const HttpResponse deleted = test::await(_client.deleteResource(url, bearerHeaders(_tokens.accessToken)));
    QCOMPARE(deleted.status, 204);
    QVERIFY(deleted.body.isEmpty());
    QCOMPARE(query("SELECT COUNT() FROM Contact WHERE Id = '" + id + "'").totalSize, qint64(0));
    const HttpResponse again = test::await(_client.deleteResource(url, bearerHeaders(_tokens.accessToken)));
    QCOMPARE(again.status, 404);
    QVERIFY(again.body.contains("NOT_FOUND"));

    // Deleting the signed-in user's own record is refused with 400.
    const QUrl user = urlOnInstance(_tokens.instanceUrl, "/services/data/v60.0/sobjects/User/" +
                                                             demo::DemoDataSet::userId().toLatin1());
    QCOMPARE(test::await(_client.deleteResource(user, bearerHeaders(_tokens.accessToken))).status, 400);
  }

  // Each row gives a query, the object it reads, a predicate that restates its WHERE clause
  // against the raw data set, and a LIMIT cap. soqlSubset compares the org's totalSize with the
  // number of data-set records the predicate accepts.
  void soqlSubset_data() {
    QTest::addColumn<QString>("soql");
    QTest::addColumn<QString>("object");
    QTest::addColumn<RecordTest>("matches");
    QTest::addColumn<int>("cap");  // LIMIT, -1 for none

    auto is = [](const Json& v, const char* s) { return v.is_string() && v.get<std::string>() == s; };
    // The query asks for 'banking' while the predicate accepts only the exact "Banking". The row
    // passes only if the org's = compares case-insensitively.
    QTest::newRow("= is case-insensitive") << "SELECT Id FROM Account WHERE Industry = 'banking'" << "Account"
                                           << RecordTest([=](const Json& r) { return is(r["Industry"], "Banking"); }) << -1;
    // A null Rating is not the string "Hot", so the predicate counts records with no Rating. The
    // org must return them too.
    QTest::newRow("!= keeps nulls") << "SELECT Id FROM Account WHERE Rating != 'Hot'" << "Account"
                                    << RecordTest([=](const Json& r) { return !is(r["Rating"], "Hot"); }) << -1;
    QTest::newRow("< and > on currency")
        << "SELECT Id FROM Opportunity WHERE Amount > 250000 AND Amount < 400000" << "Opportunity"
        << RecordTest([](const Json& r) {
             return r["Amount"].is_number() && r["Amount"].get<double>() > 250000 && r["Amount"].get<double>() < 400000;
           })
        << -1;
    // The C++ literal \\' puts a backslash-escaped quote into the SOQL, giving the pattern o'b%.
    // The predicate expects every match to be exactly O'Brien.
    QTest::newRow("LIKE with an escaped quote") << "SELECT Id FROM Contact WHERE LastName LIKE 'o\\'b%'" << "Contact"
                                                << RecordTest([=](const Json& r) { return is(r["LastName"], "O'Brien"); })
                                                << -1;
    // The predicate tests IsClosed instead of StageName, so it holds only while IsClosed is true
    // exactly for the two closed stages in the data.
    QTest::newRow("IN") << "SELECT Id FROM Opportunity WHERE StageName IN ('Closed Won', 'Closed Lost')"
                        << "Opportunity" << RecordTest([](const Json& r) { return r["IsClosed"].get<bool>(); }) << -1;
    QTest::newRow("NOT IN") << "SELECT Id FROM Opportunity WHERE StageName NOT IN ('Closed Won', 'Closed Lost')"
                            << "Opportunity" << RecordTest([](const Json& r) { return !r["IsClosed"].get<bool>(); })
                            << -1;
    QTest::newRow("OR in parentheses, AND")
        << "SELECT Id FROM Account WHERE (Rating = 'Hot' OR Rating = 'Warm') AND Active__c = true" << "Account"
        << RecordTest([=](const Json& r) {
             return (is(r["Rating"], "Hot") || is(r["Rating"], "Warm")) && r["Active__c"].get<bool>();
           })
        << -1;
    QTest::newRow("NOT and = null") << "SELECT Id FROM Account WHERE NOT AnnualRevenue = null" << "Account"
                                    << RecordTest([](const Json& r) { return !r["AnnualRevenue"].is_null(); }) << -1;
    // Dates are yyyy-mm-dd strings, so comparing them as strings orders them like dates.
    QTest::newRow("date") << "SELECT Id FROM Opportunity WHERE CloseDate < 2025-01-01" << "Opportunity"
                          << RecordTest([](const Json& r) { return r["CloseDate"].get<std::string>() < "2025-01-01"; })
                          << -1;
    // 02:00 at +02:00 is 00:00 UTC. A stored value such as "2024-06-01T00:00:00.000+0000" is >=
    // "2024-06-01T00:00:00" as a string, because it shares that prefix and is longer.
    QTest::newRow("date-time with an offset")
        << "SELECT Id FROM Account WHERE CreatedDate >= 2024-06-01T02:00:00+02:00" << "Account"
        << RecordTest([](const Json& r) { return r["CreatedDate"].get<std::string>() >= "2024-06-01T00:00:00"; }) << -1;
    // Captures this so the predicate can find the parent Account in the data set through
    // accountOf.
    QTest::newRow("parent field in WHERE")
        << "SELECT Id FROM Contact WHERE Account.Industry = 'Retail'" << "Contact"
        << RecordTest([this, is](const Json& r) { return is((*accountOf(r))["Industry"], "Retail"); }) << -1;
    // The predicate counts the opted-out contacts. soqlSubset expects that count as totalSize,
    // with no records returned.
    QTest::newRow("COUNT()") << "SELECT COUNT() FROM Contact WHERE HasOptedOutOfEmail = true" << "Contact"
                             << RecordTest([](const Json& r) { return r["HasOptedOutOfEmail"].get<bool>(); }) << -1;
    // Every account matches, and the cap of 10 makes the expected count min(accounts, 10), which
    // is the page size after OFFSET 5 as long as at least 15 accounts exist.
    QTest::newRow("LIMIT and OFFSET") << "SELECT Id FROM Account ORDER BY Name LIMIT 10 OFFSET 5" << "Account"
                                      << RecordTest([](const Json&) { return true; }) << 10;
  }

  void soqlSubset() {
    QFETCH(QString, soql);
    QFETCH(QString, object);
    QFETCH(RecordTest, matches);
    QFETCH(int, cap);
    qint64 expected = 0;
    // object comes from the data row; each accepted record adds 1 to the expected count.
    for (const Json& r : records(object.toLatin1().constData())) expected += matches(r);
    if (cap >= 0) expected = std::min<qint64>(expected, cap);
    // Rejects a row whose predicate matches nothing, since a count of 0 would prove nothing about
    // the filter.
    QVERIFY(expected > 0);
    const DecodedPage page = query(soql);
    QCOMPARE(page.totalSize, expected);
    // A COUNT() query reports its total with an empty records list; every other row returns all
    // its matches on one page.
    QCOMPARE(qint64(page.records.size()), soql.contains("COUNT()") ? 0 : expected);
  }

  void orderByPutsNullsWhereAsked() {
    const DecodedPage page =
        query(QStringLiteral("SELECT Name, AnnualRevenue FROM Account ORDER BY AnnualRevenue DESC NULLS LAST, Name"));
    bool seenNull = false;
    // Starting at 1e300 lets the first non-null revenue pass the descending check.
    double previous = 1e300;
    for (const Json* r : page.records) {
      const Json& revenue = (*r)["AnnualRevenue"];
      if (revenue.is_null()) {
        seenNull = true;
        continue;
      }
      // Once a null has been seen, any later non-null value means nulls were not placed last.
      QVERIFY(!seenNull);
      QVERIFY(revenue.get<double>() <= previous);
      previous = revenue.get<double>();
    }
    // Requires at least one null revenue; otherwise NULLS LAST would go untested.
    QVERIFY(seenNull);
    // Without NULLS LAST, nulls come first.
    QCOMPARE(text((*query("SELECT Rating FROM Account ORDER BY Rating LIMIT 1").records.front())["Rating"]), QString());
  }

  void toolingPlanAndOrgLookups() {
    const DecodedPage classes = decoded(test::await(
        SalesforceQueryService::queryTooling("60.0", _client, "SELECT Id, Name FROM ApexClass ORDER BY Name", _tokens)));
    // Tooling queries see the data set's Apex classes, and their record URLs sit under the tooling
    // path.
    QCOMPARE(classes.totalSize, qint64(records("ApexClass").size()));
    QVERIFY(text((*classes.records.front())["attributes"]["url"]).startsWith("/services/data/v60.0/tooling/sobjects/ApexClass/"));
    // Account is not a tooling object, so the tooling endpoint rejects it.
    QVERIFY(failureOf(SalesforceQueryService::queryTooling("60.0", _client, "SELECT Id FROM Account", _tokens))
                .contains("sObject type 'Account' is not supported."));

    const Json plan = test::await(
        SalesforceQueryService::explain("60.0", _client, "SELECT Id FROM Account WHERE Industry = 'Energy'", _tokens));
    // The explain endpoint returns a plan for the query's object without running it.
    QCOMPARE(text(plan["plans"][0]["sobjectType"]), QStringLiteral("Account"));
    QCOMPARE(text(plan["plans"][0]["leadingOperationType"]), QStringLiteral("TableScan"));

    // The demo org has several currencies: a record without its own code is
    // in no known currency.
    QCOMPARE(test::await(SalesforceQueryService::defaultCurrencyIsoCode("60.0", _client, _tokens)), std::nullopt);
    // The locale key is expected to be en_US; value_or("") turns a missing key into a failed
    // comparison rather than an exception.
    QCOMPARE(test::await(SalesforceQueryService::currencyLocaleKey("60.0", _client, _tokens)).value_or(""),
             QStringLiteral("en_US"));
    // Ordering by IsCorporate DESC puts the corporate currency first; it must be USD.
    const DecodedPage corporate = query(QStringLiteral(
        "SELECT IsoCode FROM CurrencyType WHERE IsActive = true ORDER BY IsCorporate DESC LIMIT 2"));
    QCOMPARE(text((*corporate.records.front())["IsoCode"]), QStringLiteral("USD"));
  }

  void permissionSetsDifferALittleInTheSandbox() {
    using namespace permset_compare;
    // Copies the list records out because the temporary page holding their JSON dies at the end of
    // the loop statement.
    const std::vector<Json> list = [&] {
      std::vector<Json> out;
      for (const Json* r : query(QString::fromLatin1(soql::kPermissionSetList)).records) out.push_back(*r);
      return out;
    }();
    QStringList labels;
    for (const PermissionSetItem& item : permissionSetItems(list)) labels << item.displayText();
    QCOMPARE(labels, (QStringList{"Sales Operations", "Support Agents"}));  // not the profile's own set
    // FIELDS(ALL) without a LIMIT is rejected with a message asking for a LIMIT of at most 200.
    QVERIFY(failureOf(SalesforceQueryService::query("60.0", _client, "SELECT FIELDS(ALL) FROM PermissionSet", _tokens))
                .contains("LIMIT of at most 200"));

    // A second org of the sandbox variant, with its own browser sign-in, supplies side B of each
    // comparison.
    DemoOrg sandbox(0, demo::DemoVariant::sandbox);
    test::FakeBrowser browser;
    const SalesforceTokens sandboxTokens = signIn(sandbox, browser);
    for (const char* name : {"Sales_Operations", "Support_Agents"}) {
      const SideGrants a = grantsOf(_tokens, QString::fromLatin1(name));
      const SideGrants b = grantsOf(sandboxTokens, QString::fromLatin1(name));
      // permissionFieldNames builds the field list from both sides' PermissionSet records. The
      // export-report permission must be in it so that the user-permission difference below can
      // show up.
      const QStringList fields = permissionFieldNames(a.permissionSet, b.permissionSet);
      QVERIFY(fields.contains("PermissionsExportReport"));
      const PermissionSetCompareResult result =
          diffSignatures(name, "A", "B", permSetSignature(a, fields), permSetSignature(b, fields), {}, 0);
      // Keys only in A, only in B, and changed are merged and sorted, so the check does not depend
      // on which group a difference falls in. The expected list is written in sorted order.
      QStringList changes = result.onlyInA + result.onlyInB;
      for (const ChangedPermission& c : result.changed) changes << c.key;
      changes.sort();
      // The Support Agents set must be identical in both orgs, while Sales Operations differs in
      // exactly these eight keys.
      const QStringList expected =
          QByteArray(name) == "Support_Agents"
              ? QStringList()
              : QStringList{"apexClass:LeadScoring",          "customPerm:Approve_Discounts", "field:Contact.Email",
                            "field:Opportunity.NextStep",     "obj:Opportunity",              "recordType:Opportunity.Renewal",
                            "tab:standard-Opportunity",       "user:PermissionsExportReport"};
      QCOMPARE(changes, expected);
    }
  }

  // Each row pairs an unsupported or malformed query with the exact error line the org must send
  // back. Columns count from 1.
  void unsupportedQueriesGiveAnErrorLine_data() {
    QTest::addColumn<QString>("soql");
    QTest::addColumn<QString>("line");
    QTest::newRow("COUNT(Id)") << "SELECT COUNT(Id) FROM Account"
                               << "Query failed (400): The demo org does not support aggregate functions other than "
                                  "COUNT().";
    QTest::newRow("GROUP BY") << "SELECT Industry FROM Account GROUP BY Industry"
                              << "Query failed (400): The demo org does not support GROUP BY.";
    QTest::newRow("date literal") << "SELECT Id FROM Account WHERE CreatedDate = TODAY"
                                  << "Query failed (400): The demo org does not support date literals or functions "
                                     "such as TODAY.";
    // AND after an unparenthesized OR is refused. Counting from 1, "SELECT Id FROM Account WHERE
    // Name = 'a' OR Name = 'b' " is 54 characters, so AND starts at column 55.
    QTest::newRow("AND mixed with OR") << "SELECT Id FROM Account WHERE Name = 'a' OR Name = 'b' AND Type = 'c'"
                                       << "Query failed (400): unexpected token: 'AND' at column 55";
    QTest::newRow("unknown object") << "SELECT Id FROM Nope" << "Query failed (400): sObject type 'Nope' is not supported.";
    QTest::newRow("unknown field") << "SELECT Nope FROM Account"
                                   << "Query failed (400): No such column 'Nope' on entity 'Account'.";
    QTest::newRow("quoted number") << "SELECT Id FROM Account WHERE NumberOfEmployees > '5'"
                                   << "Query failed (400): value of filter criterion for field 'NumberOfEmployees' "
                                      "must be of type integer and should not be enclosed in quotes";
    // The 36 characters before the opening quote put it at column 37.
    QTest::newRow("unterminated string") << "SELECT Id FROM Account WHERE Name = 'abc"
                                         << "Query failed (400): Unterminated string literal starting at column 37.";
    // "SELECT Id FROM Account" is 22 characters, so the semicolon sits at column 23 and the second
    // statement is never run.
    QTest::newRow("a second statement") << "SELECT Id FROM Account; DELETE FROM Account"
                                        << "Query failed (400): unexpected token: ';' at column 23";
    QTest::newRow("empty") << "  " << "Query failed (400): A query string has to be specified";
    // 20000 stacked NOTs must give the nesting error line.
    QTest::newRow("deep nesting") << "SELECT Id FROM Account WHERE " + QString("NOT ").repeated(20000) + "Name = 'x'"
                                  << "Query failed (400): the WHERE clause is nested too deeply";
  }

  void unsupportedQueriesGiveAnErrorLine() {
    QFETCH(QString, soql);
    QFETCH(QString, line);
    // failureOf yields the service's error text, which prefixes the org's line with "Bad state: ".
    QCOMPARE(failureOf(SalesforceQueryService::query("60.0", _client, soql, _tokens)), "Bad state: " + line);
    // After each refused query, a plain COUNT() must still match the data set, so errors leave the
    // org answering normally.
    QCOMPARE(query(QStringLiteral("SELECT COUNT() FROM Account")).totalSize, qint64(records("Account").size()));
  }

  void searchFindsAccountsAndContactsByName() {
    // The expected hits are computed from the data set as every Account or Contact whose Name
    // contains "ar" in any case, so the search term is matched case-insensitively.
    const QString sosl = QStringLiteral("FIND {AR} IN ALL FIELDS RETURNING Account(Id, Name, Owner.Name), Contact(Id, Name)");
    const SoslSearchResult found = test::await(SalesforceSoslService::search("60.0", _client, sosl, _tokens));
    QSet<QString> expected;
    for (const char* object : {"Account", "Contact"})
      for (const Json& record : records(object))
        if (text(record["Name"]).contains(QStringLiteral("ar"), Qt::CaseInsensitive)) expected.insert(text(record["Id"]));
    QSet<QString> ids;
    for (const Json* record : found.records) {
      ids.insert(text((*record)["Id"]));
      const QString type = text((*record)["attributes"]["type"]);
      QVERIFY(type == QStringLiteral("Account") || type == QStringLiteral("Contact"));
      // Account hits must carry the Owner.Name asked for in the RETURNING list.
      if (type == QStringLiteral("Account")) QVERIFY((*record)["Owner"]["Name"].is_string());
    }
    // More than ten expected hits keeps the comparison from passing on a nearly empty result.
    QVERIFY(expected.size() > 10);
    QCOMPARE(ids, expected);

    const auto limited = test::await(
        SalesforceSoslService::search("60.0", _client, QStringLiteral("FIND {ar} RETURNING Contact LIMIT 3"), _tokens));
    QCOMPARE(limited.records.size(), size_t(3));
    QCOMPARE(limited.records[0]->size(), size_t(2));  // attributes and Id
    // A SOQL statement sent to the search endpoint fails with the SOSL error prefix.
    QVERIFY(failureOf(SalesforceSoslService::search("60.0", _client, QStringLiteral("SELECT Id FROM Account"), _tokens))
                .startsWith(QStringLiteral("Bad state: SOSL search failed (400): ")));
  }

  void anonymousApexCompilesWhatEndsAStatement() {
    const auto run = [&](const char* apex) {
      return test::await(SalesforceApexService::executeAnonymous(QString::fromLatin1(apex), "60.0", _client, _tokens)).raw;
    };
    // Two statements that each end with a semicolon compile and run.
    const Json ok = run("Integer i = 1 + 2;\nSystem.debug(i);");
    QCOMPARE(ok["success"], Json(true));
    QCOMPARE(ok["compiled"], Json(true));
    const Json problem = run("Integer i = 1;\nSystem.debug(i)");
    QCOMPARE(problem["success"], Json(false));
    QCOMPARE(problem["compiled"], Json(false));
    QCOMPARE(problem["line"], Json(2));
    QCOMPARE(problem["column"], Json(16));
    QVERIFY(problem["compileProblem"].is_string());
  }

  // A file exported from the warehouses, with a dotted address column beside
  // its flat twin, maps itself, keys on the Warehouse Code and upserts.
  void warehousesImportOnAnExternalId() {
    const SObjectDescribe describe =
        test::await(SalesforceQueryService::describe("60.0", _client, "Warehouse__c", _tokens));
    QStringList candidates;
    // The external-id candidates come out in name order, with Id among them.
    for (const SObjectFieldDescribe& f : externalIdFields(describe)) candidates << f.name;
    QCOMPARE(candidates, (QStringList{"ERP_Id__c", "Id", "Warehouse_Code__c"}));
    QCOMPARE(describe.fields.find("ShippingAddress")->type, QStringLiteral("address"));
    // The compound address field cannot be mapped itself, but its component fields, such as
    // ShippingCity, can.
    QVERIFY(!mappableFieldNames(describe).contains(QStringLiteral("ShippingAddress")));
    QVERIFY(mappableFieldNames(describe).contains(QStringLiteral("ShippingCity")));

    ImportModel model;
    model.setDescribe(std::make_shared<const SObjectDescribe>(describe));
    // WH-101 matches the first warehouse in the data set and WH-999 matches none. The city comes
    // from the dotted column in one row and from the flat column in the other.
    QVERIFY(test::await(model.applyCsvBytes("Warehouse_Code__c,Name,ShippingAddress.city,ShippingCity\n"
                                            "WH-101,Renamed,Oslo,\nWH-999,New Site,,Lyon\n",
                                            QStringLiteral("warehouses.csv"))));
    // Automatic mapping must pick Warehouse_Code__c as the key from the file's headers, leaving a
    // mapping that passes validation.
    model.autoMapIfPossible();
    QCOMPARE(model.externalIdField().value_or(QString()), QStringLiteral("Warehouse_Code__c"));
    QVERIFY(model.isValidMapping());

    using Bulk = SalesforceBulkIngestService;
    // The job is created on the external id, given the model's CSV, then closed. Bulk API 2.0
    // processes a job only after its upload is closed.
    const BulkIngestJob job =
        test::await(Bulk::createUpsertJob("60.0", "Warehouse_Code__c", _client, "Warehouse__c", _tokens));
    test::await(Bulk::uploadJobCsv("60.0", model.buildCsvPayload(), _client, job.id, _tokens));
    test::await(Bulk::closeJob("60.0", _client, job.id, _tokens));
    QString state;
    // Polls at most five times and stops as soon as the job reports JobComplete.
    for (int poll = 0; poll < 5 && state != QLatin1String("JobComplete"); ++poll)
      state = test::await(Bulk::getJob("60.0", _client, job.id, _tokens)).state;
    QCOMPARE(state, QStringLiteral("JobComplete"));
    const BulkIngestResultFiles files = test::await(Bulk::fetchResultFiles("60.0", _client, job.id, _tokens));
    // A missing success file becomes an empty string, which then fails the row count check.
    const QList<QStringList> rows = demo::parseDemoCsv(QString::fromUtf8(files.successfulResultsCsv ? files.successfulResultsCsv->readAll() : QByteArray()));
    QCOMPARE(rows.size(), 3);
    // The result has a header and one row per input line; the dotted column is not in the header,
    // so its city landed in ShippingCity.
    QCOMPARE(rows[0], (QStringList{"sf__Id", "sf__Created", "Warehouse_Code__c", "Name", "ShippingCity"}));
    QCOMPARE(rows[1].mid(1), (QStringList{"false", "WH-101", "Renamed", "Oslo"}));
    // The upserted WH-101 row was updated rather than created, so its sf__Id is the existing
    // record's Id.
    QCOMPARE(rows[1][0], text(records("Warehouse__c").front()["Id"]));
    QCOMPARE(rows[2].mid(1), (QStringList{"true", "WH-999", "New Site", "Lyon"}));
  }

  void expiredSessionIsReported() {
    // Copies the good tokens and replaces only the access token with one the org never issued.
    SalesforceTokens stale = _tokens;
    stale.accessToken = QStringLiteral("00D!stale");
    QCOMPARE(failureOf(SalesforceQueryService::query("60.0", _client, "SELECT Id FROM Account", stale)),
             QStringLiteral("Bad state: Your Salesforce session has expired or is invalid. Please log in again."));
  }
};

TAVREL_TEST_MAIN(DemoOrgTests)
#include "demo_org_tests.moc"
