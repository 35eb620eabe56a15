/*
 * Drives QueryController against a fake org through a fixture that signs in two saved connections
 * and answers the organisation's currency and locale look-ups. Runs set the SOQL and await the
 * controller. Checks then read the flattened rows, columns, column types and currency settings,
 * and inspect the requests the fake recorded. Holding or deferring answers lets the checks see
 * which requests go out together, which wait for earlier answers, and how late pages, failures and
 * connection changes are handled. A stand-alone RowBuilder and PagesInOrder show that pages are
 * applied in the order they were asked for.
 */
#include "net/http_client.h"
#include "soql/query_controller.h"
#include "state/auth_controller.h"
#include "state/connections_controller.h"
#include "support/await.h"
#include "support/fake_org.h"
#include "support/fake_org_query.h"
#include "support/workspace_org.h"
#include "support/test_main.h"

#include <QTest>

using namespace tavrel;
using namespace tavrel::test;

namespace {

using Q = FakeQueryOrg;

// These three look-ups go out with every cold run. The fixture answers each of them before any
// test body runs.
const QString kDefaultCurrencySoql = QStringLiteral("SELECT DefaultCurrencyIsoCode FROM Organization");
const QString kLocaleSoql = QStringLiteral("SELECT CurrencyLocaleKey, LocaleSidKey FROM Organization");
const QString kCurrencyTypeSoql =
    QStringLiteral("SELECT IsoCode FROM CurrencyType WHERE IsActive = true ORDER BY IsCorporate DESC LIMIT 2");

// Collects keys in the object's own iteration order, which the flattened-row checks depend on.
QStringList keysOf(const Json& row) {
  QStringList out;
  for (auto it = row.begin(); it != row.end(); ++it) out.append(qs(it.key()));
  return out;
}

// Two saved connections "A" (active) and "B", signed in to one fake org.
struct QueryFixture {
  // Members are initialised in declaration order, so the references below, `fake` and `query` are
  // all built after `base`.
  WorkspaceOrg base;
  FakeOrg& org = base.org;
  ConnectionsController& connections = base.connections;
  AuthController& auth = base.auth;
  // Wraps the same FakeOrg, so routes set through `fake` answer requests recorded in `org`.
  FakeQueryOrg fake{org};
  QueryController query{auth, connections, base.client};
  // Counts each QueryController::changed emission.
  int notifications = 0;

  QueryFixture() {
    signIn(fake.tokens());
    fake.setQuery(kDefaultCurrencySoql, FakeResponse::json(Q::page(Json::array({{{"DefaultCurrencyIsoCode", "EUR"}}}))));
    fake.setQuery(kLocaleSoql, FakeResponse::json(Q::page(Json::array({{{"CurrencyLocaleKey", "de_DE_EURO"}}}))));
    // An org with one currency has no CurrencyType.
    fake.setQuery(kCurrencyTypeSoql, FakeResponse::json(Json::array({{{"message", "sObject type 'CurrencyType' is not supported."},
                                                                      {"errorCode", "INVALID_TYPE"}}}),
                                                        400));
    // The lambda has no context object. It stays connected as long as `query` does, and both live
    // in this fixture.
    QObject::connect(&query, &QueryController::changed, [this] { ++notifications; });
  }

  void signIn(SalesforceTokens tokens) { base.signIn(std::move(tokens)); }
  // Sets the SOQL and blocks until the run completes, whether it succeeds or fails.
  void run(const QString& soql) {
    query.setSoql(soql);
    await(query.run());
  }
  // Paths (and the decoded q= of queries) of the requests so far.
  QStringList sent() const {
    QStringList out;
    for (const auto& r : org.requests) {
      const QString q = r.queryValue(QStringLiteral("q"));
      out.append(q.isNull() ? r.path.mid(fake.dataPath().size()) : QStringLiteral("q=") + q);
    }
    return out;
  }
  // The requests under the data path, sorted (concurrent ones arrive in any order).
  QStringList dataRequests() const {
    QStringList out;
    for (const QString& s : sent())
      if (s.startsWith(QLatin1String("q=")) || s.startsWith(QLatin1String("/sobjects/"))) out.append(s);
    out.sort();
    return out;
  }
  // The three describes form a chain: Contact to Account through AccountId (relationship
  // "Account"), then Account to User through OwnerId (relationship "Owner"). This matches
  // Account.Owner.Name in kContactSoql.
  void setDescribes() {
    fake.setDescribe("Contact", FakeResponse::json(Q::describeBody(
                                    "Contact", Json::array({Q::field("Id", "id"), Q::field("Name", "string"),
                                                            Q::referenceField("AccountId", "Account", {"Account"})}))));
    fake.setDescribe("Account", FakeResponse::json(Q::describeBody(
                                    "Account", Json::array({Q::field("Name", "string"),
                                                            Q::referenceField("OwnerId", "Owner", {"User"})}))));
    fake.setDescribe("User", FakeResponse::json(Q::describeBody("User", Json::array({Q::field("Name", "string")}))));
  }
};

// The first contact carries a nested Account with an Owner, plus a one-record Cases subquery. The
// second has null Account and null Cases, which is what drives column pruning.
Json contactRecords() {
  const Json cases = {{"totalSize", 1},
                      {"done", true},
                      {"records", Json::array({Q::record("Case", "500000000000001AAA", {{"Subject", "Help"}})})}};
  return Json::array({
      Q::record("Contact", "003000000000001AAA",
                {{"Id", "003000000000001AAA"},
                 {"Name", "Ada"},
                 {"Account",
                  Q::record("Account", "001000000000001AAA",
                            {{"Name", "Acme"}, {"Owner", Q::record("User", "005000000000001AAA", {{"Name", "Bo"}})}})},
                 {"Cases", cases}}),
      Q::record("Contact", "003000000000002AAA",
                {{"Id", "003000000000002AAA"}, {"Name", "Cy"}, {"Account", nullptr}, {"Cases", nullptr}}),
  });
}

// Reads a next page on the thread pool, notes its first Name when read and
// again when its turn comes; a failure notes "failed" and passes the turn.
QCoro::Task<> readInTurn(HttpClient* client, QString url, SalesforceTokens tokens, std::shared_ptr<RowBuilder> rows,
                         PagesInOrder* pages, quint64 turn, QStringList* read, QStringList* applied) {
  // Starts as "failed", so a throwing queryNext leaves that marker in both lists.
  QString name = QStringLiteral("failed");
  try {
    const SoqlQueryPage page = co_await SalesforceQueryService::queryNext(*client, url, tokens, rows);
    // Assumes the page has at least one row.
    name = textForm(page.rows.front()->find("Name"));
  } catch (...) {
  }
  // `read` records the order in which pages arrive. `applied` records the order in which their
  // turns run.
  read->append(name);
  pages->done(turn, [applied, name] { applied->append(name); });
}

// Builds `count` records with Ids "0" up to count-1, all sharing one Name.
Json namedRecords(const char* name, int count) {
  Json records = Json::array();
  for (int i = 0; i < count; ++i) records.push_back({{"Id", std::to_string(i)}, {"Name", name}});
  return records;
}

// Covers a plain field, two levels of parent relationship and a child subquery in one statement.
const char* const kContactSoql =
    "SELECT Id, Name, Account.Name, Account.Owner.Name, (SELECT Subject FROM Cases) FROM Contact";

}  // namespace

class QueryControllerTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void runFlattensTypesAndLooksUpCurrency() {
    QueryFixture f;
    f.setDescribes();
    f.fake.setQuery(kContactSoql, FakeResponse::json(Q::page(contactRecords())));
    f.run(kContactSoql);

    QCOMPARE(int(f.query.status()), int(QueryStatus::done));
    QVERIFY(!f.query.error());
    QCOMPARE(f.query.rows().size(), size_t(2));
    const Json first = f.query.rows()[0]->toJson();
    // Parent fields are flattened into dotted keys after the two attribute keys. The Cases
    // subquery stays nested as an object.
    QCOMPARE(keysOf(first), QStringList({"__sfType", "__sfUrl", "Id", "Name", "Account.Name", "Account.Owner.Name",
                                         "Cases"}));
    QCOMPARE(first["Cases"]["records"].size(), size_t(1));
    // A null Account is kept as a single "Account" key and is not flattened.
    QCOMPARE(keysOf(f.query.rows()[1]->toJson()), QStringList({"__sfType", "__sfUrl", "Id", "Name", "Account", "Cases"}));
    // 'Account' is null wherever it is not an object: pruned.
    QCOMPARE(f.query.columns(), QStringList({"Id", "Name", "Account.Name", "Account.Owner.Name", "Cases"}));
    // "Cases" gets no type, since it is a subquery and not a describe field.
    const QHash<QString, QString> types{
        {"Id", "id"}, {"Name", "string"}, {"Account.Name", "string"}, {"Account.Owner.Name", "string"}};
    QCOMPARE(f.query.columnTypes(), types);
    QCOMPARE(f.query.defaultCurrencyIsoCode(), std::optional<QString>(QStringLiteral("EUR")));
    QCOMPARE(f.query.currencyLocaleKey(), std::optional<QString>(QStringLiteral("de_DE_EURO")));
    QCOMPARE(f.query.totalSize(), qint64(2));
    QCOMPARE(f.query.resultsConnectionId(), QStringLiteral("A"));
    // A run emits changed exactly twice: once when it starts and once when it ends.
    QCOMPARE(f.notifications, 2);  // start and end

    // Cold run: the query first, then, all at once, the currency look-ups
    // with their fallbacks and the describes. The API version is the
    // connection's, trimmed.
    QCOMPARE(f.sent().value(0), QStringLiteral("q=") + kContactSoql);
    // Sorted because the look-ups and describes are sent concurrently. The failed CurrencyType
    // look-up is still among the requests.
    QCOMPARE(f.dataRequests(), QStringList({"/sobjects/Account/describe", "/sobjects/Contact/describe",
                                            "/sobjects/User/describe", "q=" + kLocaleSoql, "q=" + kDefaultCurrencySoql,
                                            QStringLiteral("q=") + kContactSoql, "q=" + kCurrencyTypeSoql}));
    // Warm run: everything else is cached for the process.
    f.org.clearRequests();
    f.run(kContactSoql);
    QCOMPARE(f.sent(), QStringList({QStringLiteral("q=") + kContactSoql}));
    QCOMPARE(f.query.columnTypes(), types);
  }

  // With every answer held back, the currency look-ups and the base describe go
  // out before the query's answer, and each further describe waits for the
  // one before it only; the result is the one of the first test.
  void firstRunSendsItsLookUpsWithTheQuery() {
    QueryFixture f;
    f.setDescribes();
    f.fake.setQuery(kContactSoql, FakeResponse::json(Q::page(contactRecords())));
    // Every answer waits until the first five requests are in: one sent only
    // after an answer would never come.
    f.org.holdAnswers = true;
    f.query.setSoql(kContactSoql);
    QCoro::Task<> run = f.query.run();
    // The five requests are the query, the three currency look-ups and the Contact describe.
    QVERIFY(spinUntil([&] { return f.org.requests.size() >= 5; }));
    f.org.releaseHeldAnswers();
    await(std::move(run));
    QCOMPARE(int(f.query.status()), int(QueryStatus::done));
    QCOMPARE(f.query.columns(), QStringList({"Id", "Name", "Account.Name", "Account.Owner.Name", "Cases"}));
    QCOMPARE(f.query.columnTypes(), (QHash<QString, QString>{{"Id", "id"},
                                                             {"Name", "string"},
                                                             {"Account.Name", "string"},
                                                             {"Account.Owner.Name", "string"}}));
    QCOMPARE(f.query.defaultCurrencyIsoCode(), std::optional<QString>(QStringLiteral("EUR")));
    QCOMPARE(f.query.currencyLocaleKey(), std::optional<QString>(QStringLiteral("de_DE_EURO")));

    // Maps each request, keyed by its SOQL or its path, to how many answers had gone out before it
    // was sent.
    QHash<QString, int> answeredBefore;
    for (const auto& r : f.org.requests) {
      const QString q = r.queryValue(QStringLiteral("q"));
      answeredBefore.insert(q.isNull() ? r.path.mid(f.fake.dataPath().size()) : q, r.answersSentBefore);
    }
    for (const QString& first : {QString::fromLatin1(kContactSoql), kDefaultCurrencySoql, kLocaleSoql,
                                 kCurrencyTypeSoql, QStringLiteral("/sobjects/Contact/describe")})
      QVERIFY2(answeredBefore.value(first, -1) == 0, qPrintable(first));
    // The Account describe needs at least one earlier answer. The User describe must then follow
    // the Account one.
    QVERIFY(answeredBefore.value("/sobjects/Account/describe") >= 1);
    QVERIFY(answeredBefore.value("/sobjects/User/describe") > answeredBefore.value("/sobjects/Account/describe"));
    // No describe is asked twice.
    QCOMPARE(f.fake.describeRequests("Contact") + f.fake.describeRequests("Account") +
                 f.fake.describeRequests("User"),
             3);
  }

  // The org holds every answer. The first six requests, all the server's
  // connections take, are everything the first results need, the user's
  // identity last of them: once their answers go, the rows, types and
  // currency settings come though the server holds whatever comes later. The
  // settings are the organisation's, as the look-ups one after another give
  // them, and the user's record, which they make needless, is never read.
  void firstResultsComeAfterOneRoundTrip() {
    QueryFixture f;
    const QString soql = QStringLiteral("SELECT Id, Name, AnnualRevenue FROM Account");
    // The identity user is set and the user's own currency and locale queries are routed, but the
    // check at the end shows they are never sent.
    f.fake.setIdentityUser();
    f.fake.setQuery(QStringLiteral("SELECT CurrencyIsoCode FROM User WHERE Id = '005000000000001AAA'"),
                    FakeResponse::json(Q::page(Json::array({{{"CurrencyIsoCode", "USD"}}}))));
    f.fake.setQuery(QStringLiteral("SELECT LocaleSidKey FROM User WHERE Id = '005000000000001AAA'"),
                    FakeResponse::json(Q::page(Json::array({{{"LocaleSidKey", "en_US"}}}))));
    f.fake.setDescribe("Account", FakeResponse::json(Q::describeBody(
                                      "Account", Json::array({Q::field("Id", "id"), Q::field("Name", "string"),
                                                              Q::field("AnnualRevenue", "currency")}))));
    f.fake.setQuery(soql, FakeResponse::json(Q::page(Json::array({Q::record(
                              "Account", "001000000000001AAA",
                              {{"Id", "001000000000001AAA"}, {"Name", "Acme"}, {"AnnualRevenue", 5.5}})}))));
    f.org.holdAnswers = true;
    f.query.setSoql(soql);
    QCoro::Task<> run = f.query.run();
    // Six requests: the query, the Account describe, the three look-ups and the identity call.
    QVERIFY(spinUntil([&] { return f.org.requests.size() >= 6; }));
    QStringList firstRound;
    for (const auto& r : f.org.requests) {
      const QString q = r.queryValue(QStringLiteral("q"));
      firstRound.append(q.isNull() ? r.path : q);
    }
    QStringList needed{soql, f.fake.dataPath() + "/sobjects/Account/describe", kDefaultCurrencySoql,
                       kCurrencyTypeSoql, kLocaleSoql, QUrl(f.fake.identityUrl()).path()};
    firstRound.sort();
    needed.sort();
    QCOMPARE(firstRound, needed);
    f.org.releaseHeldAnswers();
    // Answers are held again after the release. The run can finish only if it needs nothing beyond
    // the first six answers.
    f.org.holdAnswers = true;  // a request the results waited for would never be answered
    QVERIFY(spinUntil([&] { return f.query.status() != QueryStatus::running; }));
    QCOMPARE(int(f.query.status()), int(QueryStatus::done));
    QCOMPARE(f.query.rows().size(), size_t(1));
    QCOMPARE(f.query.columnTypes(),
             (QHash<QString, QString>{{"Id", "id"}, {"Name", "string"}, {"AnnualRevenue", "currency"}}));
    // EUR comes from Organization even though the user's record would say USD.
    QCOMPARE(f.query.defaultCurrencyIsoCode(), std::optional<QString>(QStringLiteral("EUR")));
    QCOMPARE(f.query.currencyLocaleKey(), std::optional<QString>(QStringLiteral("de_DE_EURO")));
    await(std::move(run));
    // Still six requests after the run: the user's queries were never sent.
    QCOMPARE(f.org.requests.size(), 6);
  }

  void columnTypes_data() {
    QTest::addColumn<QString>("soql");
    QTest::addColumn<QString>("recordJson");
    QTest::addColumn<QStringList>("typed");  // "key=type" pairs

    QTest::newRow("relationship and dates")
        << "SELECT Id, Account.Name, CloseDate FROM Opportunity"
        << "{\"Id\":\"006\",\"Account\":{\"Name\":\"Acme\"},\"CloseDate\":\"2024-01-01\"}"
        << QStringList({"Id=id", "Account.Name=string", "CloseDate=date"});
    // MAX(Amount) aliased as "top" takes Amount's currency type. The unaliased COUNT comes back as
    // "expr0" and stays untyped.
    QTest::newRow("aggregate alias; expr0 untyped") << "SELECT MAX(Amount) top, COUNT(Id) FROM Opportunity"
                                                    << "{\"top\":5,\"expr0\":2}" << QStringList({"top=currency"});
    QTest::newRow("AS alias and plain alias") << "select Name n, Amount AS amt from Opportunity"
                                              << "{\"n\":\"x\",\"amt\":1}" << QStringList({"n=string", "amt=currency"});
    // The record key "Name" differs in case from the selected "name", and the result is no type at
    // all.
    QTest::newRow("key case differs") << "select name from Opportunity" << "{\"Name\":\"x\"}" << QStringList();
    QTest::newRow("from inside a word") << "SELECT Id, Fromage__c FROM Opportunity WHERE Name != 'x'"
                                        << "{\"Id\":\"006\",\"Fromage__c\":\"brie\"}"
                                        << QStringList({"Id=id", "Fromage__c=string"});
    QTest::newRow("field not in the describe") << "SELECT Id, Missing__c FROM Opportunity"
                                                    << "{\"Id\":\"006\",\"Missing__c\":1}" << QStringList({"Id=id"});
    // No describe is routed for "Nothing". The run still ends done, just with no types.
    QTest::newRow("base describe fails") << "SELECT Id FROM Nothing" << "{\"Id\":\"1\"}" << QStringList();
  }
  void columnTypes() {
    QFETCH(QString, soql);
    QFETCH(QString, recordJson);
    QFETCH(QStringList, typed);
    QueryFixture f;
    f.fake.setDescribe("Opportunity",
                       FakeResponse::json(Q::describeBody(
                           "Opportunity", Json::array({Q::field("Id", "id"), Q::field("Name", "string"),
                                                       Q::field("Amount", "currency"), Q::field("CloseDate", "date"),
                                                       Q::field("Fromage__c", "string"),
                                                       Q::referenceField("AccountId", "Account", {"Account"})}))));
    f.fake.setDescribe("Account", FakeResponse::json(Q::describeBody("Account", Json::array({Q::field("Name", "string")}))));
    f.fake.setQuery(soql, FakeResponse::json(Q::page(Json::array({Json::parse(ss(recordJson))}))));
    f.run(soql);
    QCOMPARE(int(f.query.status()), int(QueryStatus::done));
    QHash<QString, QString> expected;
    // Each pair is split at its first '=' into key and type.
    for (const QString& pair : typed) expected.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    QCOMPARE(f.query.columnTypes(), expected);
  }

  void rawJsonOfTwoPagesIsTheirIndentedList() {
    // The raw view keeps the responses' bytes (the second page, large and
    // repetitive, compressed) and writes the same text as the pages decoded.
    QueryFixture f;
    const QString soql = QStringLiteral("SELECT Id FROM Task");
    const QString next = f.fake.dataPath() + "/query/01gTASK-1";
    // The page says 401 records in total, is not done and names `next`. "Big" is 2^53+1, which a
    // double cannot hold exactly, and "Text" carries non-ASCII characters and escapes, so the raw
    // view must keep the original text.
    const Json first = Q::page(Json::array({{{"Id", "0"}, {"One", 1}, {"Real", 1.0}, {"Big", 9007199254740993LL},
                                             {"Text", "Z\u00fcrich \"q\"\n\t"}, {"Nested", {{"a", {1, nullptr}}}}}}),
                               401, false, next);
    Json records = Json::array();
    for (int i = 1; i <= 400; ++i)
      records.push_back({{"attributes", {{"type", "Task"}, {"url", "/services/data/v60.0/sobjects/Task/" + std::to_string(i)}}},
                         {"Id", std::to_string(i)},
                         {"Amount", i / 4.0}});
    const Json second = Q::page(records, 401);
    f.fake.setQuery(soql, FakeResponse::json(first));
    f.fake.setNextPage(next, FakeResponse::json(second));
    f.run(soql);
    await(f.query.loadMore());
    QCOMPARE(f.query.rows().size(), size_t(401));
    QCOMPARE(f.query.rawPages().size(), size_t(2));
    // The second page is held in less than half its dumped size.
    QVERIFY(f.query.rawPages().heldBytes() < dumpJson(second).size() / 2);
    // The raw view is the indented JSON array of both pages, in order.
    QCOMPARE(*f.query.rawJson(), qs(prettyJsonText(Json::array({first, second}))));
  }

  void pagingAppendsRowsAndColumns() {
    QueryFixture f;
    const QString soql = QStringLiteral("SELECT Id FROM Lead");
    const QString next = f.fake.dataPath() + "/query/01gLEAD-1";
    f.fake.setQuery(soql, FakeResponse::json(Q::page(Json::array({{{"Id", "1"}, {"A", 1}}}), 3, false, next)));
    int pageCalls = 0;
    // The handler counts calls. The first answer is an empty 500, and every later one is the real
    // page.
    f.fake.setNextPage(next, [&](const RecordedRequest&) {
      // The first try fails; the retry goes to the same URL.
      if (++pageCalls == 1) return Q::serverErrorEmpty();
      return FakeResponse::json(Q::page(Json::array({{{"Id", "2"}, {"B", 2}, {"A", 3}}, {{"Id", "3"}}}), 3));
    });
    f.run(soql);
    const Row firstRow = f.query.rows()[0];
    const int version = f.query.resultsVersion();
    QCOMPARE(f.query.nextRecordsUrl(), std::optional<QString>(next));

    await(f.query.loadMore());
    // A failed page sets the error but keeps the existing rows and the next URL, so loadMore can
    // retry the same URL.
    QCOMPARE(int(f.query.status()), int(QueryStatus::error));
    QCOMPARE(*f.query.error(), QStringLiteral("Bad state: Query failed (500)."));
    QCOMPARE(f.query.rows().size(), size_t(1));
    QCOMPARE(f.query.nextRecordsUrl(), std::optional<QString>(next));

    await(f.query.loadMore());
    QCOMPARE(pageCalls, 2);
    QCOMPARE(int(f.query.status()), int(QueryStatus::done));
    QVERIFY(!f.query.error());
    QCOMPARE(f.query.rows().size(), size_t(3));
    // The same row object comes back after paging, not a copy of it.
    QCOMPARE(f.query.rows()[0].get(), firstRow.get());  // earlier rows are shared, not copied
    // Columns are the union of keys in the order each key first appeared: A from page one, then B.
    QCOMPARE(f.query.columns(), QStringList({"Id", "A", "B"}));
    // One successful page bumps the results version once. The failed attempt did not bump it.
    QCOMPARE(f.query.resultsVersion(), version + 1);
    QVERIFY(!f.query.nextRecordsUrl());
    QCOMPARE(f.query.rawPages().size(), size_t(2));
    const Json raw = Json::parse(ss(*f.query.rawJson()));
    QVERIFY(raw.is_array());
    QCOMPARE(raw.size(), size_t(2));
    QCOMPARE(raw[1]["records"][0]["B"], Json(2));

    // Nothing left to load: no request, no notification.
    const int before = f.notifications;
    const auto requests = f.org.requests.size();
    // With no next URL, loadMore sends no request and emits nothing.
    await(f.query.loadMore());
    QCOMPARE(f.notifications, before);
    QCOMPARE(f.org.requests.size(), requests);
  }

  // The later page comes and is read first: the earlier one is applied
  // first all the same, and one that fails lets the next one through.
  void pagesApplyInTheOrderAskedFor() {
    FakeOrg org;
    FakeQueryOrg fake(org);
    std::function<void(FakeResponse)> answerLarge, answerFailing;
    // These routes only store the responder, so the test decides when pages 1 and 3 answer.
    org.routeDeferred("GET", fake.dataPath() + "/query/01g-1",
                      [&](const RecordedRequest&, std::function<void(FakeResponse)> respond) { answerLarge = respond; });
    org.routeDeferred("GET", fake.dataPath() + "/query/01g-3",
                      [&](const RecordedRequest&, std::function<void(FakeResponse)> respond) { answerFailing = respond; });
    fake.setNextPage(fake.dataPath() + "/query/01g-2", FakeResponse::json(Q::page(namedRecords("small", 1))));
    fake.setNextPage(fake.dataPath() + "/query/01g-4", FakeResponse::json(Q::page(namedRecords("after", 1))));
    HttpClient client;
    const auto rows = std::make_shared<RowBuilder>();
    PagesInOrder pages;
    QStringList read, applied;
    // pages.ask() runs as each start() is called, so page "1" gets an earlier turn than page "2".
    const auto start = [&](const char* page) {
      return readInTurn(&client, fake.dataPath() + "/query/01g-" + page, fake.tokens(), rows, &pages, pages.ask(),
                        &read, &applied);
    };

    QCoro::Task<> large = start("1");
    QCoro::Task<> small = start("2");
    // "small" is read first, but it cannot be applied until "large" takes its turn.
    await(std::move(small));
    QCOMPARE(read, QStringList({"small"}));
    QVERIFY(applied.isEmpty());
    QVERIFY(spinUntil([&] { return bool(answerLarge); }));
    answerLarge(FakeResponse::json(Q::page(namedRecords("large", 5000))));
    await(std::move(large));
    QCOMPARE(read, QStringList({"small", "large"}));
    // Arrival order was small then large, but the order applied follows the turns.
    QCOMPARE(applied, QStringList({"large", "small"}));

    QCoro::Task<> failing = start("3");
    QCoro::Task<> after = start("4");
    await(std::move(after));
    QCOMPARE(applied.size(), 2);
    QVERIFY(spinUntil([&] { return bool(answerFailing); }));
    // The failing page records "failed" and passes its turn, letting "after" through.
    answerFailing(Q::serverErrorEmpty());
    await(std::move(failing));
    QCOMPARE(applied, QStringList({"large", "small", "failed", "after"}));
  }

  void explainAndToolingModes() {
    QueryFixture f;
    const QString soql = QStringLiteral("SELECT Id FROM ApexClass");
    const Json plan = {{"plans", Json::array({{{"cardinality", 3}, {"leadingOperationType", "TableScan"}}})}};
    f.fake.setExplain(soql, FakeResponse::json(plan));
    f.fake.setToolingQuery(soql, FakeResponse::json(Q::page(Json::array({{{"Id", "01p"}}}))));

    f.query.setUseToolingApi(true);
    const int afterToolingOn = f.notifications;
    QCOMPARE(afterToolingOn, 1);
    // Plan mode turns tooling off, so the two modes never hold together.
    f.query.setReturnQueryPlan(true);
    QVERIFY(!f.query.useToolingApi());
    // Setting the same value again emits nothing, so the count stays at two.
    f.query.setReturnQueryPlan(true);  // unchanged: no notification
    QCOMPARE(f.notifications, 2);

    f.run(soql);
    QCOMPARE(int(f.query.status()), int(QueryStatus::done));
    QVERIFY(f.query.rows().empty());
    QVERIFY(f.query.columns().isEmpty());
    // In plan mode the raw view is the plan object itself and produces no rows or columns.
    QCOMPARE(Json::parse(ss(*f.query.rawJson())), plan);  // the object, not a list
    QCOMPARE(*f.query.rawJson(), qs(prettyJsonText(plan)));
    // The currency look-ups still run in plan mode.
    QCOMPARE(f.query.defaultCurrencyIsoCode(), std::optional<QString>(QStringLiteral("EUR")));
    QCOMPARE(f.org.requests[0].path, f.fake.dataPath() + "/query/");

    // Switching to tooling clears plan mode and the previous raw result, and sets the status back
    // to idle.
    f.query.setUseToolingApi(true);
    QVERIFY(!f.query.returnQueryPlan());
    QVERIFY(!f.query.rawJson());  // cleared by the mode change
    QCOMPARE(int(f.query.status()), int(QueryStatus::idle));
    f.run(soql);
    QCOMPARE(f.query.rows().size(), size_t(1));
    const Json raw = Json::parse(ss(*f.query.rawJson()));
    QVERIFY(raw.is_array());
    QCOMPARE(raw.size(), size_t(1));
    // The tooling query is sent exactly once to the tooling query path.
    QCOMPARE(f.org.requestsTo(f.fake.dataPath() + "/tooling/query").size(), 1);
  }

  void heldResponses() {
    QueryFixture f;
    const QString soql = QStringLiteral("SELECT Id FROM Lead");
    const QString next = f.fake.dataPath() + "/query/01gLEAD-1";
    f.fake.setQuery(soql, FakeResponse::json(Q::page(Json::array({{{"Id", "1"}}}), 2, false, next)));
    std::function<void(FakeResponse)> releasePage;
    f.org.routeDeferred("GET", next, [&](const RecordedRequest&, std::function<void(FakeResponse)> respond) {
      releasePage = std::move(respond);
    });
    f.run(soql);

    // loadMore while a page is in flight does nothing.
    auto pending = f.query.loadMore();
    QVERIFY(spinUntil([&] { return bool(releasePage); }));
    QCOMPARE(int(f.query.status()), int(QueryStatus::running));
    const int notified = f.notifications;
    // A second loadMore while a page is in flight sends nothing and emits nothing.
    await(f.query.loadMore());
    QCOMPARE(f.notifications, notified);
    QCOMPARE(f.org.requestsTo(next).size(), 1);

    // A run started meanwhile wins: the late page is dropped.
    const QString other = QStringLiteral("SELECT Id FROM Case");
    f.fake.setQuery(other, FakeResponse::json(Q::page(Json::array({{{"Id", "c1"}}, {{"Id", "c2"}}}))));
    f.run(other);
    // The page is released only after the new run has finished. It is dropped, and rows and raw
    // pages stay those of the new run.
    releasePage(FakeResponse::json(Q::page(Json::array({{{"Id", "late"}}}), 2)));
    await(std::move(pending));
    QCOMPARE(f.query.rows().size(), size_t(2));
    QCOMPARE(f.query.rows()[0]->toJson()["Id"], Json("c1"));
    QCOMPARE(int(f.query.status()), int(QueryStatus::done));
    QCOMPARE(f.query.rawPages().size(), size_t(1));
  }

  void refusalsKeepTheResult() {
    QueryFixture f;
    const QString soql = QStringLiteral("SELECT Id FROM Lead");
    const QString next = f.fake.dataPath() + "/query/01gLEAD-1";
    f.fake.setQuery(soql, FakeResponse::json(Q::page(Json::array({{{"Id", "00Q000000000001AAA"}}}), 2, false, next)));
    f.fake.setNextPage(next, FakeResponse::json(Q::page(Json::array({{{"Id", "x"}}}))));
    f.run(soql);
    QVERIFY(f.query.resultsBelongToActiveConnection());

    // A refused run sets the error but keeps the previous rows.
    f.auth.status = AuthStatus::unauthenticated;
    f.run(soql);
    QCOMPARE(*f.query.error(), QStringLiteral("Not authenticated. Please log in first."));
    QCOMPARE(int(f.query.status()), int(QueryStatus::error));
    QCOMPARE(f.query.rows().size(), size_t(1));

    // Another connection became active: paging and removal are refused, and
    // nothing is sent.
    f.auth.status = AuthStatus::authenticated;
    // With B active, the results belong to A: paging and removal are refused without sending
    // anything.
    await(f.connections.setActive(QStringLiteral("B")));
    QVERIFY(!f.query.resultsBelongToActiveConnection());
    QVERIFY_THROWS_EXCEPTION(StateError, f.query.checkResultsConnection());
    f.org.clearRequests();
    await(f.query.loadMore());
    QVERIFY(f.query.error()->contains(QStringLiteral("another connection")));
    QVERIFY(f.org.requests.isEmpty());
    // Removal returns false and leaves the rows as they were.
    QVERIFY(!f.query.removeRecordById(QStringLiteral("00Q000000000001AAA")));
    QCOMPARE(f.query.rows().size(), size_t(1));

    // Same connection id, other instance: refused too.
    await(f.connections.setActive(QStringLiteral("A")));
    // The same connection id with another instance URL still fails the ownership check.
    SalesforceTokens moved = f.fake.tokens();
    moved.instanceUrl = QStringLiteral("http://127.0.0.1:1");
    f.signIn(moved);
    QVERIFY(!f.query.resultsBelongToActiveConnection());
    await(f.query.loadMore());
    QVERIFY(f.org.requests.isEmpty());
  }

  void runFailureAndRecordRemoval() {
    QueryFixture f;
    // The rows hold Id "1" twice, one row with no Id and one with a null Id, and the page reports
    // 10 records in total.
    f.fake.setQuery(QStringLiteral("SELECT Id FROM Lead"),
                    FakeResponse::json(Q::page(Json::array({{{"Id", "1"}}, {{"Name", "no id"}}, {{"Id", "1"}},
                                                            {{"Id", nullptr}}}),
                                               10)));
    f.run(QStringLiteral("SELECT Id FROM Lead"));
    const int version = f.query.resultsVersion();
    const int notified = f.notifications;
    // A blank Id and an unknown Id both return false without emitting anything.
    QVERIFY(!f.query.removeRecordById(QStringLiteral("  ")));
    QVERIFY(!f.query.removeRecordById(QStringLiteral("2")));
    QCOMPARE(f.notifications, notified);
    // Both rows with Id "1" go, leaving 2 of 4. totalSize stays at the server's 10, and the
    // version and the notification count each rise by one.
    QVERIFY(f.query.removeRecordById(QStringLiteral("1")));
    QCOMPARE(f.query.rows().size(), size_t(2));
    QCOMPARE(f.query.totalSize(), qint64(10));
    QCOMPARE(f.query.resultsVersion(), version + 1);
    QCOMPARE(f.notifications, notified + 1);

    // A failed run clears the rows, columns and raw JSON. The error text carries both the HTTP
    // status and the server's message.
    f.run(QStringLiteral("SELECT Id FROMM Lead"));
    QCOMPARE(int(f.query.status()), int(QueryStatus::error));
    QCOMPARE(*f.query.error(), QStringLiteral("Bad state: Query failed (400): unexpected token: 'FROMM'"));
    QVERIFY(f.query.rows().empty());
    QVERIFY(f.query.columns().isEmpty());
    QVERIFY(!f.query.rawJson());
  }
};

TAVREL_TEST_GUILESS_MAIN(QueryControllerTests)
#include "query_controller_tests.moc"
