/*
 * Checks SoslController against a fake org. A run sends the typed text, flattens the records of
 * every returned object into rows and columns, and keeps the raw reply with a results version and
 * the id of the connection that produced it. SoslFixture signs in with the fake's tokens and
 * counts changed signals, and its run sets the text and then awaits the run. Later tests cover
 * guards that keep the previous result, failures that empty it, results tied to a connection and
 * instance, a newer run winning over an older reply, and registration in the shared Services
 * container.
 */
#include "apex/apex_controller.h"
#include "platform/plugin_registry.h"
#include "services/services.h"
#include "sosl/sosl_controller.h"
#include "support/await.h"
#include "support/fake_org_query.h"
#include "support/fake_org_sosl.h"
#include "support/workspace_org.h"
#include "support/test_main.h"

#include <QTest>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// Collects a JSON object's keys in iteration order, which the tests use to check the key order of
// flattened rows.
QStringList keysOf(const Json& row) {
  QStringList out;
  for (auto it = row.begin(); it != row.end(); ++it) out.append(qs(it.key()));
  return out;
}

struct SoslFixture {
  WorkspaceOrg base;
  FakeSoslOrg fake{base.org};
  SoslController sosl{base.auth, base.connections, base.client};
  // Counts changed signals; one successful run is seen to raise it by two.
  int notifications = 0;

  SoslFixture() {
    base.signIn(fake.tokens());
    QObject::connect(&sosl, &SoslController::changed, [this] { ++notifications; });
  }
  void run(const QString& text) {
    sosl.setSosl(text);
    await(sosl.run());
  }
};

// Every test registers this search on the fake. Its Account list includes the relationship path
// Owner.Name.
const QString kSearch = QStringLiteral("FIND {Acme} RETURNING Account(Id, Name, Phone, Owner.Name), Contact(Id, Name)");

// Builds one Account with a null field and a nested Owner record. It also builds one Contact with
// a field outside the search list, a double-underscore key and a list holding an object.
Json accountAndContact() {
  return FakeSoslOrg::searchRecords(Json::array({
      FakeQueryOrg::record("Account", "001000000000001AAA",
                           {{"Id", "001000000000001AAA"},
                            {"Name", "Acme"},
                            {"Phone", nullptr},
                            {"Owner", FakeQueryOrg::record("User", "005000000000001AAA", {{"Name", "Bo"}})}}),
      FakeQueryOrg::record("Contact", "003000000000001AAA",
                           {{"Id", "003000000000001AAA"}, {"Name", "Ada"}, {"Email", "ada@acme.example"},
                            {"__x", 1}, {"Tags", Json::array({{{"a", 1}}})}}),
  }));
}

}  // namespace

class SoslControllerTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void runFlattensRecordsOfSeveralObjects() {
    SoslFixture f;
    const Json reply = accountAndContact();
    f.fake.setSearch(kSearch, FakeResponse::json(reply));
    f.run(kSearch);

    QCOMPARE(int(f.sosl.status()), int(SoslStatus::done));
    QVERIFY(!f.sosl.error());
    QCOMPARE(f.notifications, 2);
    QCOMPARE(f.sosl.resultsVersion(), 2);
    QCOMPARE(f.sosl.rows().size(), size_t(2));
    const Json account = f.sosl.rows()[0]->toJson();
    // Each row begins with __sfType, SObjectType and __sfUrl taken from the record's attributes,
    // then the fields in reply order. The nested Owner record is flattened to Owner.Name.
    QCOMPARE(keysOf(account), QStringList({"__sfType", "SObjectType", "__sfUrl", "Id", "Name", "Phone", "Owner.Name"}));
    QCOMPARE(account["SObjectType"], Json("Account"));
    QCOMPARE(account["__sfUrl"], Json("/services/data/v60.0/sobjects/Account/001000000000001AAA"));
    QCOMPARE(account["Owner.Name"], Json("Bo"));
    const Json contact = f.sosl.rows()[1]->toJson();
    QCOMPARE(contact["__x"], Json(1));
    // A list stays one value, objects inside it included.
    QCOMPARE(contact["Tags"], Json::array({{{"a", 1}}}));
    // Columns are the union over all rows in first-seen order, with SObjectType first. Keys
    // beginning with two underscores, __x included, are left out of the columns although they are
    // kept in the row.
    QCOMPARE(f.sosl.columns(), QStringList({"SObjectType", "Id", "Name", "Phone", "Owner.Name", "Email", "Tags"}));
    // rawJson is the whole reply pretty-printed, not only its records.
    QCOMPARE(f.sosl.rawJson().value_or(QString()), qs(prettyJsonText(reply)));
    // Results are stamped with the active connection, which is A in the fixture.
    QCOMPARE(f.sosl.resultsConnectionId(), QStringLiteral("A"));
    QVERIFY(f.sosl.resultsBelongToActiveConnection());
    // The version is sent trimmed; the text exactly as typed.
    QCOMPARE(f.base.org.requests.size(), 1);
    QCOMPARE(f.base.org.requests[0].path, QStringLiteral("/services/data/v60.0/search"));
    QCOMPARE(f.fake.sentSearches(), QStringList{kSearch});
  }

  void flattening() {
    // No type without attributes or with a blank one; nested objects lose
    // their attributes at every depth and are flattened even when shaped like
    // a subquery result; a later duplicate keeps the first position.
    const Json record = {{"attributes", {{"type", " "}, {"url", "/x"}}},
                         {"Id", "1"},
                         {"Account", {{"attributes", {{"type", "Account"}}},
                                      {"Owner", {{"attributes", {{"type", "User"}}}, {"Name", "Bo"}}}}},
                         {"Cases", {{"totalSize", 1}, {"done", true}, {"records", Json::array()}}}};
    const Json row = SoslController::flattenRecord(record);
    // Account yields only Account.Owner.Name, since its only other key is attributes. The
    // subquery-shaped Cases object becomes three dotted keys instead of a nested result.
    QCOMPARE(keysOf(row), QStringList({"__sfUrl", "Id", "Account.Owner.Name", "Cases.totalSize", "Cases.done",
                                       "Cases.records"}));
    QCOMPARE(keysOf(SoslController::flattenRecord({{"Id", "1"}, {"B", {{"C", 2}}}})), QStringList({"Id", "B.C"}));
    // With a prefix, every key gets the prefix and a dot, and the record gets no type fields of
    // its own.
    QCOMPARE(SoslController::flattenRecord({{"Name", "n"}, {"attributes", {{"type", "T"}}}}, "Parent"),
             Json({{"Parent.Name", "n"}}));

    // SObjectType becomes a column where the first typed record comes.
    SoslFixture f;
    // The fallback answers any search text. Its reply is a bare list whose first record has no
    // attributes.
    f.fake.setSearchFallback(FakeResponse::json(Json::array(
        {{{"Id", "1"}}, {{"attributes", {{"type", "Lead"}}}, {"Id", "2"}, {"SObjectType", "over"}}})));
    f.run(QStringLiteral("FIND {x}"));
    QCOMPARE(f.sosl.columns(), QStringList({"Id", "SObjectType"}));
    // The record's own SObjectType field takes the value but stays at the position the
    // type-derived key took first.
    QCOMPARE(keysOf(f.sosl.rows()[1]->toJson()), QStringList({"__sfType", "SObjectType", "Id"}));
    QCOMPARE(f.sosl.rows()[1]->toJson()["SObjectType"], Json("over"));
  }

  void guardsKeepTheLastResult() {
    SoslFixture f;
    f.fake.setSearch(kSearch, FakeResponse::json(accountAndContact()));
    f.run(kSearch);
    const Rows rows = f.sosl.rows();
    const QStringList columns = f.sosl.columns();
    const auto raw = f.sosl.rawJson();
    const int version = f.sosl.resultsVersion();

    // Each guarded run must fail with the given message and notify once. It must leave the earlier
    // success's rows, columns, raw reply and version as they were.
    const auto expectGuard = [&](const char* text) {
      const int before = f.notifications;
      f.run(kSearch);
      QCOMPARE(f.sosl.error().value_or(QString()), QString::fromLatin1(text));
      QCOMPARE(int(f.sosl.status()), int(SoslStatus::error));
      QCOMPARE(f.notifications, before + 1);
      QCOMPARE(f.sosl.rows(), rows);
      QCOMPARE(f.sosl.columns(), columns);
      QCOMPARE(f.sosl.rawJson(), raw);
      QCOMPARE(f.sosl.resultsVersion(), version);
    };
    f.base.signOut();
    QVERIFY(!f.sosl.canSearch());
    expectGuard("Not authenticated. Please log in first.");
    f.base.auth.status = AuthStatus::authenticated;  // status alone is not enough
    expectGuard("Not authenticated. Please log in first.");
    f.base.signIn(f.fake.tokens());
    f.base.removeConnections();
    // canSearch is true once signed in even with no connection; the run itself then refuses.
    QVERIFY(f.sosl.canSearch());
    expectGuard("No active connection selected.");
    // Only the first, successful run reached the fake; no guarded run sent a request.
    QCOMPARE(f.fake.sentSearches().size(), 1);
  }

  void failureAfterSuccessEmptiesTheResult() {
    SoslFixture f;
    f.fake.setSearch(kSearch, FakeResponse::json(accountAndContact()));
    f.run(kSearch);
    const int version = f.sosl.resultsVersion();

    // Every later search now gets an empty 500 reply.
    f.fake.setSearchFallback(FakeResponse::empty(500));
    f.run(QString());  // a blank text is sent as well
    QCOMPARE(f.fake.sentSearches(), QStringList({kSearch, QString()}));
    QCOMPARE(f.sosl.error().value_or(QString()), QStringLiteral("Bad state: SOSL search failed (500)."));
    QCOMPARE(int(f.sosl.status()), int(SoslStatus::error));
    QVERIFY(f.sosl.rows().empty());
    QVERIFY(f.sosl.columns().isEmpty());
    QVERIFY(!f.sosl.rawJson());
    // A failure after results empties them and raises the version by one. The count of 4
    // notifications means two for each run.
    QCOMPARE(f.sosl.resultsVersion(), version + 1);
    QCOMPARE(f.notifications, 4);
    QVERIFY(!f.sosl.resultsBelongToActiveConnection());

    // A platform failure shows the platform's own text.
    f.base.signIn(FakeSoslOrg::refusedTokens());
    f.run(kSearch);
    QVERIFY2(f.sosl.error().value_or(QString()).contains(QStringLiteral("refused")),
             qPrintable(f.sosl.error().value_or(QString())));
  }

  void rowsRememberTheirConnection() {
    SoslFixture f;
    f.fake.setSearch(kSearch, FakeResponse::json(accountAndContact()));
    f.run(kSearch);
    // Passes while the results match the active connection; the same call is expected to throw
    // further down.
    f.sosl.checkResultsConnection();
    // Switching to B and back shows the ownership check follows whichever connection is active.
    await(f.base.connections.setActive(QStringLiteral("B")));
    QVERIFY(!f.sosl.resultsBelongToActiveConnection());
    await(f.base.connections.setActive(QStringLiteral("A")));
    // Same connection id on another instance (a refreshed sandbox).
    SalesforceTokens other = f.fake.tokens();
    other.instanceUrl = QStringLiteral("https://other.example");
    f.base.signIn(other);
    // A matching connection id is not enough; the instance URL must match too.
    QVERIFY(!f.sosl.resultsBelongToActiveConnection());
    try {
      f.sosl.checkResultsConnection();
      QFAIL("not refused");
    } catch (const StateError& e) {
      QCOMPARE(e.message(), QStringLiteral("These results came from another connection. Run the search again on the "
                                           "active connection."));
    }
  }

  void newerRunSupersedesAnOlderOne() {
    SoslFixture f;
    QList<std::function<void(FakeResponse)>> held;
    // Holds each search reply back so the test decides the order in which the two runs finish.
    f.base.org.routeDeferred("GET", f.fake.searchPath(),
                              [&](const RecordedRequest&, std::function<void(FakeResponse)> respond) {
                                held.append(std::move(respond));
                              });
    const auto answer = [](const char* id) {
      return FakeResponse::json(FakeSoslOrg::searchRecords(Json::array({{{"Id", id}}})));
    };
    f.sosl.setSosl(QStringLiteral("FIND {one}"));
    QCoro::Task<> first = f.sosl.run();
    f.sosl.setSosl(QStringLiteral("FIND {edited}"));  // the request already sent is not affected
    QVERIFY(spinUntil([&] { return held.size() == 1; }));
    QCOMPARE(f.fake.sentSearches(), QStringList{"FIND {one}"});
    QCoro::Task<> second = f.sosl.run();
    QVERIFY(spinUntil([&] { return held.size() == 2; }));
    // The second run is answered and finished first. The older reply that arrives after it must
    // not replace its rows or status.
    held[1](answer("new"));
    await(std::move(second));
    held[0](answer("old"));
    await(std::move(first));
    QCOMPARE(f.sosl.rows().size(), size_t(1));
    QCOMPARE(f.sosl.rows()[0]->toJson()["Id"], Json("new"));
    QCOMPARE(int(f.sosl.status()), int(SoslStatus::done));
  }

  // Builds Services on a temporary preferences file and an in-memory secret store. Both
  // controllers must share one auth, connections controller and HTTP client with the container,
  // and start idle and empty.
  void registeredAsSharedServices() {
    QTemporaryDir dir;
    PreferencesStore prefs(dir.filePath(QStringLiteral("preferences.json")));
    MemorySecretStore secrets;
    PluginRegistry plugins;
    Services services(prefs, secrets, plugins, AppSettings::load(prefs));
    SoslController& sosl = services.get<SoslController>();
    ApexController& apex = services.get<ApexController>();
    QCOMPARE(&sosl.auth(), &services.get<AuthController>());
    QCOMPARE(&sosl.connections(), &services.get<ConnectionsController>());
    QCOMPARE(&sosl.client(), &services.get<HttpClient>());
    QCOMPARE(&apex.auth(), &services.get<AuthController>());
    QCOMPARE(&apex.connections(), &services.get<ConnectionsController>());
    QCOMPARE(&apex.client(), &services.get<HttpClient>());
    // get returns the same instance on every call.
    QCOMPARE(&services.get<SoslController>(), &sosl);
    QCOMPARE(int(sosl.status()), int(SoslStatus::idle));
    QCOMPARE(sosl.resultsVersion(), 0);
    QVERIFY(sosl.sosl().isEmpty() && !sosl.error() && !sosl.rawJson() && sosl.rows().empty());
    QCOMPARE(int(apex.status()), int(ApexStatus::idle));
    QVERIFY(apex.apex().isEmpty() && !apex.error() && !apex.result());
  }
};

TAVREL_TEST_GUILESS_MAIN(SoslControllerTests)
#include "sosl_controller_tests.moc"
