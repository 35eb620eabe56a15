/*
 * Tests ApexController against a fake org. A run sends the trimmed Apex text, keeps the parsed
 * answer and emits changed once for each status step. ApexFixture signs a workspace in with the
 * fake's tokens and records the controller's status at every changed signal, so each test can
 * compare the exact sequence of states. Guard failures keep the previous answer while request or
 * parse failures clear it, and a newer run's answer stands even when an older run finishes after
 * it.
 */
#include "apex/apex_controller.h"
#include "support/await.h"
#include "support/fake_org_sosl.h"
#include "support/workspace_org.h"
#include "support/test_main.h"

#include <QTest>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// The fake is declared after base because it is built from base.org, and members are initialised
// in declaration order.
struct ApexFixture {
  WorkspaceOrg base;
  FakeSoslOrg fake{base.org};
  ApexController apex{base.auth, base.connections, base.client};
  QList<ApexStatus> notified;  // the status at each notification

  ApexFixture() {
    base.signIn(fake.tokens());
    // Reads the status inside the slot, so the list holds each state as it was when emitted rather
    // than the final one.
    QObject::connect(&apex, &ApexController::changed, [this] { notified.append(apex.status()); });
  }
  void run(const QString& text) {
    apex.setApex(text);
    await(apex.run());
  }
};

}  // namespace

class ApexControllerTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void runSendsTheTrimmedTextAndKeepsTheAnswer() {
    ApexFixture f;
    // The script has no outer whitespace of its own, but the run below wraps it in " \n" and "
    // \n". Matching sentScripts to it shows both ends are trimmed while the inner tab stays.
    const QString script = QStringLiteral("Integer i = 1 + 2;\n\tSystem.debug(i)");
    const Json problem = FakeSoslOrg::apexCompileProblem(2, 16, QStringLiteral("Missing ';' at '<EOF>'"));
    f.fake.setExecuteAnonymous(script, FakeResponse::json(problem));
    f.run(QStringLiteral(" \n") + script + QStringLiteral("  \n"));

    QCOMPARE(f.fake.sentScripts(), QStringList{script});
    QCOMPARE(f.base.org.requests[0].path, QStringLiteral("/services/data/v60.0/tooling/executeAnonymous"));
    // A compile problem is an answer, not a failure.
    QCOMPARE(int(f.apex.status()), int(ApexStatus::done));
    QVERIFY(!f.apex.error());
    QVERIFY(f.apex.result());
    QCOMPARE(f.apex.result()->raw, problem);
    // Exactly two notifications: running when the request starts and done when the answer arrives.
    QCOMPARE(f.notified, QList<ApexStatus>({ApexStatus::running, ApexStatus::done}));
  }

  void guardsInOrderKeepTheLastAnswer() {
    ApexFixture f;
    f.run(QStringLiteral("System.debug(1);"));
    QVERIFY(f.apex.result());
    const Json answer = f.apex.result()->raw;

    // A guard case sends nothing, notifies once (straight to error, with no running step) and
    // leaves the earlier answer in place.
    const auto expectGuard = [&](const QString& text, const char* message) {
      f.notified.clear();
      f.run(text);
      QCOMPARE(f.apex.error().value_or(QString()), QString::fromLatin1(message));
      QCOMPARE(int(f.apex.status()), int(ApexStatus::error));
      QCOMPARE(f.notified.size(), 1);
      QVERIFY(f.apex.result());
      QCOMPARE(f.apex.result()->raw, answer);
    };
    // Each step removes one more precondition while the text stays whitespace only, so the
    // messages show the check order: authentication first, then the active connection, then empty
    // text.
    expectGuard(QStringLiteral(" \n\t "), "Apex is empty.");
    f.base.removeConnections();
    expectGuard(QStringLiteral(" "), "No active connection selected.");
    f.base.signOut();
    expectGuard(QStringLiteral(" "), "Not authenticated. Please log in first.");
    // Only the first, successful run reached the fake.
    QCOMPARE(f.fake.sentScripts().size(), 1);
  }

  void failuresClearTheAnswer_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    // The error column is matched with startsWith, so a row may give only the start of a longer
    // message.
    QTest::newRow("500 empty") << QByteArray() << 500 << "Bad state: Apex execution failed (500).";
    QTest::newRow("success as text") << QByteArray("{\"success\":\"true\"}") << 200
                                     << "[json.exception.type_error.302] execute anonymous answer \"success\"";
    QTest::newRow("empty list") << QByteArray("[]") << 200 << "Bad state: Unexpected execute anonymous response.";
  }
  void failuresClearTheAnswer() {
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, error);
    ApexFixture f;
    f.run(QStringLiteral("System.debug(1);"));
    QVERIFY(f.apex.result());
    // The fallback answers any script with no exact response set, so the second run gets this
    // body.
    f.fake.setExecuteAnonymousFallback(FakeResponse::text(body, status, "application/json"));
    f.notified.clear();
    f.run(QStringLiteral("System.debug(2);"));
    QVERIFY2(f.apex.error().value_or(QString()).startsWith(error), qPrintable(f.apex.error().value_or(QString())));
    QCOMPARE(int(f.apex.status()), int(ApexStatus::error));
    QVERIFY(!f.apex.result());
    // Unlike a guard, these failures come after the request started, so running precedes error.
    QCOMPARE(f.notified, QList<ApexStatus>({ApexStatus::running, ApexStatus::error}));
  }

  void newerRunSupersedesAnOlderOne() {
    ApexFixture f;
    QList<std::function<void(FakeResponse)>> held;
    // Holds each executeAnonymous responder instead of answering, so the test decides when, and in
    // which order, each run completes.
    f.base.org.routeDeferred("GET", f.fake.executeAnonymousPath(),
                             [&](const RecordedRequest&, std::function<void(FakeResponse)> respond) {
                               held.append(std::move(respond));
                             });
    f.apex.setApex(QStringLiteral("System.debug(1);"));
    QCoro::Task<> first = f.apex.run();
    // Waiting here ensures held[0] belongs to the first run before the second one starts.
    QVERIFY(spinUntil([&] { return held.size() == 1; }));
    f.apex.setApex(QStringLiteral("System.debug(2);"));
    QCoro::Task<> second = f.apex.run();
    QVERIFY(spinUntil([&] { return held.size() == 2; }));
    const Json newer = FakeSoslOrg::apexSuccess();
    held[1](FakeResponse::json(newer));
    await(std::move(second));
    // The older run fails only after the newer one has finished; the checks below must still show
    // the newer success.
    held[0](FakeResponse::empty(500));
    await(std::move(first));
    QCOMPARE(int(f.apex.status()), int(ApexStatus::done));
    QVERIFY(!f.apex.error());
    QCOMPARE(f.apex.result()->raw, newer);
  }
};

TAVREL_TEST_GUILESS_MAIN(ApexControllerTests)
#include "apex_controller_tests.moc"
