#include "core/errors.h"
#include "http_test_servers.h"
#include "net/http_client.h"
#include "support/await.h"
#include "support/test_main.h"

#include <QTest>

using namespace tavrel;
using namespace tavrel::test;
using namespace std::chrono_literals;

namespace {

const QByteArray kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

}  // namespace

class HttpConnectionsTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // A kept connection the server closes after it read the whole request,
  // before any byte of its answer: the org may have acted on it, so a
  // request that may change the org is never sent again and fails with the
  // cut answer's line; one that only reads goes once more on a new one.
  void aRequestThatMayChangeTheOrgGoesOnce_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<bool>("runsCode");
    QTest::addColumn<int>("seen");
    for (const QByteArray method : {"POST", "PATCH", "PUT", "DELETE"}) QTest::newRow(method) << method << false << 1;
    QTest::newRow("anonymous Apex") << QByteArray("GET") << true << 1;
    QTest::newRow("GET") << QByteArray("GET") << false << 2;
  }
  void aRequestThatMayChangeTheOrgGoesOnce() {
    QFETCH(QByteArray, method);
    QFETCH(bool, runsCode);
    QFETCH(int, seen);
    WireServer server({kOk, QByteArray(), kOk});
    HttpClient client;
    QCOMPARE(test::await(client.get(server.url())).body, "ok");
    HttpRequest request{method, server.url(), {}, method == "GET" || method == "DELETE" ? QByteArray() : "body"};
    request.operation = QStringLiteral("Change");
    request.actsOnTheOrg = runsCode;
    const QString failure = failureOf(client.send(request));
    QCOMPARE(server.requestLines.size(), 1 + seen);
    if (seen == 1)
      QCOMPARE(failure, QStringLiteral("Change failed: the connection closed before the whole answer arrived."));
    else
      QCOMPARE(failure, QStringLiteral("<no failure>"));
  }

  // Bytes waiting on an idle connection when the next request comes (an
  // answer nobody asked for, a body after a 204) are not its answer: the
  // request goes on a new connection.
  void bytesWaitingOnAnIdleConnectionAreNoAnswer_data() {
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("stray");
    QTest::newRow("an unsolicited answer") << kOk << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nstray");
    QTest::newRow("a body after a 204") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << QByteArray("late body");
  }
  void bytesWaitingOnAnIdleConnectionAreNoAnswer() {
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, stray);
    WireServer server({first, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nright"});
    HttpClient client;
    test::await(client.get(server.url()));
    QCOMPARE(server.sockets.size(), 1);
    // On the wire before the next request is sent, but not yet seen by the
    // client's event loop.
    server.sockets[0]->write(stray);
    QVERIFY(server.sockets[0]->flush());
    QCOMPARE(test::await(client.get(server.url())).body, "right");
    QCOMPARE(server.connections, 2);
  }

  // A server that refuses an upload answers before the body's last byte and
  // closes: its answer is the answer. The body is far larger than the
  // sockets' buffers can hold.
  void anAnswerBeforeTheUploadEndsIsTheAnswer() {
    WireServer server({"HTTP/1.1 413 Payload Too Large\r\nContent-Length: 9\r\nConnection: close\r\n\r\ntoo large"});
    server.answersBeforeBody = true;
    HttpClient client;
    HttpRequest upload{"PUT", server.url(), {}, QByteArray(64 << 20, 'x')};
    upload.operation = QStringLiteral("Upload CSV");
    const HttpResponse response = test::await(client.send(upload));
    QCOMPARE(response.status, 413);
    QCOMPARE(response.body, "too large");
  }
};

TAVREL_TEST_GUILESS_MAIN(HttpConnectionsTests)
#include "http_connections_tests.moc"
