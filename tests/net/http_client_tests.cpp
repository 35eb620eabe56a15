#include "core/errors.h"
#include "http_test_servers.h"
#include "net/http_client.h"
#include "support/await.h"
#include "support/compressible_answers.h"
#include "support/cut_answers.h"
#include "support/fake_org.h"
#include "support/test_main.h"

#include <QBuffer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QTest>
#include <QCoro/QCoroTask>
#include <algorithm>
#include <memory>
#include <tuple>

using namespace tavrel;
using namespace tavrel::test;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(tavrel::test::FakeResponse)

namespace {

// A server that accepts every connection and never answers.
struct SilentServer {
  QTcpServer server;
  QList<QTcpSocket*> accepted;

  SilentServer() {
    server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
      while (QTcpSocket* socket = server.nextPendingConnection()) accepted.append(socket);
    });
  }
  QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(server.serverPort())); }
};

// A file that counts what is written to it.
struct CountedFile : QFile {
  using QFile::QFile;
  qint64 written = 0;
  qint64 writeData(const char* data, qint64 size) override {
    const qint64 taken = QFile::writeData(data, size);
    if (taken > 0) written += taken;
    return taken;
  }
};

// The protocols a TLS ClientHello offers in its ALPN extension.
QList<QByteArray> offeredProtocols(const QByteArray& hello) {
  const auto byte = [&](qsizetype at) { return at < hello.size() ? int(quint8(hello[at])) : 0; };
  const auto pair = [&](qsizetype at) { return byte(at) << 8 | byte(at + 1); };
  // The record and handshake headers, the version and the random.
  qsizetype at = 5 + 4 + 2 + 32;
  at += 1 + byte(at);  // session id
  at += 2 + pair(at);  // cipher suites
  at += 1 + byte(at);  // compression methods
  const qsizetype end = std::min(hello.size(), at + 2 + pair(at));
  QList<QByteArray> out;
  for (at += 2; at + 4 <= end; at += 4 + pair(at + 2)) {
    if (pair(at) != 16) continue;
    for (qsizetype name = at + 6; name < at + 4 + pair(at + 2); name += 1 + byte(name))
      out.append(hello.mid(name + 1, byte(name)));
  }
  return out;
}

}  // namespace

class HttpClientTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void verbsHeadersAndBodies() {
    FakeOrg org;
    for (const QByteArray method : {"GET", "POST", "PATCH", "PUT", "DELETE"})
      org.route(method, "/echo", [](const RecordedRequest& r) {
        return FakeResponse::text(r.method + ":" + r.body, 201);
      });
    HttpClient client;
    const QUrl url(org.baseUrl() + "/echo");
    const HttpHeaders headers = bearerHeaders("tok");

    QCOMPARE(test::await(client.get(url, headers)).body, QByteArray("GET:"));
    QCOMPARE(test::await(client.post(url, headers, "a=1")).body, QByteArray("POST:a=1"));
    QCOMPARE(test::await(client.patch(url, headers, "p")).body, QByteArray("PATCH:p"));
    QCOMPARE(test::await(client.put(url, headers, "u")).body, QByteArray("PUT:u"));
    const HttpResponse del = test::await(client.deleteResource(url, headers));
    QCOMPARE(del.status, 201);
    QCOMPARE(del.body, QByteArray("DELETE:"));
    // What the request carried, for messages built from its answer to hide.
    QCOMPARE(del.sentTokens, QStringList{"tok"});
    QCOMPARE(org.requests.size(), 5);
    for (const auto& r : org.requests) {
      QCOMPARE(r.header("Authorization"), QByteArray("Bearer tok"));
      QCOMPARE(r.header("Accept"), QByteArray("application/json"));
      // The one compression the client checks for its end.
      QCOMPARE(r.header("Accept-Encoding"), QByteArray("gzip"));
    }
  }

  // Each of these statuses, with its whole body, is an answer.
  void errorStatusIsAResponse() {
    FakeOrg org;
    int status = 0;
    org.route("GET", "/bad", [&](const RecordedRequest&) {
      return FakeResponse::json(Json::array({{{"errorCode", "INVALID_SESSION_ID"}}}), status);
    });
    HttpClient client;
    for (const int code : {400, 401, 403, 404, 405, 407, 409, 410, 415, 418, 429, 500, 501, 502, 503, 504}) {
      status = code;
      const HttpResponse r = test::await(client.get(QUrl(org.baseUrl() + "/bad")));
      QCOMPARE(r.status, code);
      QVERIFY(r.body.contains("INVALID_SESSION_ID"));
    }
  }

  // Whatever came of it, and however whole that part looks (a page followed
  // by the white space it was padded with), an answer that did not arrive
  // whole is an error, for a body read into the response and one written to
  // a sink alike.
  void cutAnswersAreErrors_data() {
    QTest::addColumn<FakeResponse>("answer");
    QTest::addColumn<QString>("line");
    const QByteArray padding(4000, ' ');
    const FakeResponse page = FakeResponse::text(R"({"totalSize":0,"done":true,"records":[]})" + padding);
    const FakeResponse failure = FakeResponse::text(R"([{"errorCode":"SERVER_ERROR","message":"Down"}])" + padding,
                                                    500, "application/json");
    for (const CutAnswer& cut : cutAnswers(page))
      QTest::newRow(cut.name) << cut.response << QStringLiteral("Query failed: ") + cut.failure;
    // An error status: its own error line must not hide the cut.
    for (const CutAnswer& cut : cutAnswers(failure))
      QTest::newRow(QByteArray("error status, ").append(cut.name).constData())
          << cut.response << QStringLiteral("Query failed: ") + cut.failure;
  }
  void cutAnswersAreErrors() {
    QFETCH(FakeResponse, answer);
    QFETCH(QString, line);
    FakeOrg org;
    org.route("GET", "/x", [answer](const RecordedRequest&) { return answer; });
    HttpClient client;
    HttpRequest request;
    request.url = QUrl(org.baseUrl() + "/x");
    request.operation = QStringLiteral("Query");
    QCOMPARE(failureOf(client.send(request)), line);
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    request.bodySink = &sink;
    QCOMPARE(failureOf(client.send(request)), line);
  }

  // A successful body goes to the sink and not into the response; an error
  // body stays in the response for its error line; a sink that refuses the
  // bytes fails the request.
  void aSinkTakesOnlyASuccessfulBody() {
    FakeOrg org;
    org.route("GET", "/ok", [](const RecordedRequest&) { return FakeResponse::text("\xEF\xBB\xBF" "a,\xFF\n"); });
    org.route("GET", "/bad", [](const RecordedRequest&) { return FakeResponse::text("gone", 410); });
    HttpClient client;
    const auto fetch = [&](const char* path, QIODevice* sink) {
      HttpRequest request;
      request.url = QUrl(org.baseUrl() + path);
      request.operation = QStringLiteral("Fetch");
      request.bodySink = sink;
      return client.send(std::move(request));
    };
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    HttpResponse r = test::await(fetch("/ok", &sink));
    QCOMPARE((QList<QByteArray>{QByteArray::number(r.status), r.body, sink.data()}),
             (QList<QByteArray>{"200", "", "\xEF\xBB\xBF" "a,\xFF\n"}));
    QBuffer untouched;
    untouched.open(QIODevice::WriteOnly);
    r = test::await(fetch("/bad", &untouched));
    QCOMPARE((QList<QByteArray>{QByteArray::number(r.status), r.body, untouched.data()}),
             (QList<QByteArray>{"410", "gone", ""}));
    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    QVERIFY(failureOf(fetch("/ok", &readOnly)).contains(QStringLiteral("Fetch failed: could not write the download: ")));
  }

  void redirectIsNotFollowedWithTheToken() {
    FakeOrg org;
    org.route("GET", "/moved", [&](const RecordedRequest&) {
      return FakeResponse::redirect((org.baseUrl() + "/target").toUtf8());
    });
    org.route("GET", "/target", [](const RecordedRequest&) { return FakeResponse::text("reached"); });
    HttpClient client;
    const HttpResponse r = test::await(client.get(QUrl(org.baseUrl() + "/moved"), bearerHeaders("secret")));
    QCOMPARE(r.status, 302);
    QCOMPARE(org.requestsTo("/target").size(), 0);
  }

  void refusedPortIsAPlatformFailure() {
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    HttpClient client;
    try {
      test::await(client.get(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port))));
      QFAIL("expected a failure");
    } catch (const PlatformError& e) {
      QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("refused"), Qt::CaseInsensitive), e.what());
    }
  }

  void noCookiesAreKept() {
    FakeOrg org;
    org.route("GET", "/set", [](const RecordedRequest&) {
      FakeResponse r = FakeResponse::text("ok");
      r.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("sid=abc; Path=/")));
      return r;
    });
    org.route("GET", "/check", [](const RecordedRequest&) { return FakeResponse::text("ok"); });
    HttpClient client;
    test::await(client.get(QUrl(org.baseUrl() + "/set")));
    test::await(client.get(QUrl(org.baseUrl() + "/check")));
    QVERIFY(org.requestsTo("/check").front().header("Cookie").isEmpty());
  }

  // A server that accepts and then says nothing: each kind of request ends at
  // its own limit with the time-out message, and its connection is dropped.
  void silentServerEndsEachRequestAtItsLimit() {
    SilentServer server;
    QVERIFY(server.server.isListening());
    HttpClient client;
    client.setTimeLimits({200ms, 300ms});
    const QUrl url = server.url();
    HttpRequest check{"GET", url, {}, {}};
    check.wait = HttpWait::answer;
    check.operation = QStringLiteral("Session check");
    QCOMPARE(failureOf(client.send(check)),
             QStringLiteral("Bad state: Session check failed: no answer from the server in 0.2 s."));
    HttpRequest data{"GET", url, {}, {}};
    data.operation = QStringLiteral("Query");
    QCOMPARE(failureOf(client.send(data)), QStringLiteral("Bad state: Query failed: no answer from the server in 0.3 s."));
    const QList<QTcpSocket*>& accepted = server.accepted;
    QVERIFY(spinUntil([&] {
      return accepted.size() == 2 && std::all_of(accepted.cbegin(), accepted.cend(), [](QTcpSocket* socket) {
               return socket->state() == QAbstractSocket::UnconnectedState;
             });
    }));
  }

  // A client that goes while a request waits on a server that never answers
  // ends the request then: the awaiting coroutine finishes with the error
  // instead of staying suspended, and the client refuses what it is sent
  // while it closes.
  void aClientThatGoesEndsItsRequests() {
    SilentServer server;
    QVERIFY(server.server.isListening());
    auto client = std::make_unique<HttpClient>();
    // A unique_ptr reads null while it deletes: the caller holds the client itself.
    HttpClient* http = client.get();
    HttpRequest check{"GET", server.url(), {}, {}};
    check.wait = HttpWait::answer;
    check.operation = QStringLiteral("Session check");
    QStringList failures;
    const auto caller = [&]() -> QCoro::Task<> {
      try {
        co_await http->send(check);
      } catch (const PlatformError& e) {
        failures << QString::fromUtf8(e.what());
      }
      // As a caller whose request failed might: it tries again.
      try {
        co_await http->send(check);
      } catch (const PlatformError& e) {
        failures << QString::fromUtf8(e.what());
      }
    };
    QCoro::Task<> waiting = caller();
    QVERIFY(spinUntil([&] { return !server.accepted.isEmpty() && client->requestsGoing() == 1; }));
    QVERIFY(!waiting.isReady());
    client.reset();
    QVERIFY(waiting.isReady());
    const QString closed = QStringLiteral("Session check failed: the client closed before the answer came.");
    QCOMPARE(failures, (QStringList{closed, closed}));
  }

  // Eight body bytes 200 ms apart: a data request lives while bytes come,
  // however long they take in all (the gaps are a fifth of its idle limit);
  // a check must have the whole answer within its limit.
  void tricklingAnswer() {
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    connect(&server, &QTcpServer::newConnection, &server, [&] {
      while (QTcpSocket* socket = server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
          socket->readAll();
          if (socket->property("started").toBool()) return;
          socket->setProperty("started", true);
          socket->write("HTTP/1.1 200 OK\r\nContent-Length: 8\r\nConnection: close\r\n\r\n");
          auto* timer = new QTimer(socket);
          connect(timer, &QTimer::timeout, socket, [socket, timer] {
            socket->write("x");
            const int sent = socket->property("sent").toInt() + 1;
            socket->setProperty("sent", sent);
            if (sent == 8) {
              timer->stop();
              socket->disconnectFromHost();
            }
          });
          timer->start(300);
        });
      }
    });
    // The bytes take 2.4 s in all, each well within the idle limit: a stall
    // of the test's own process shorter than 1.7 s cannot end it early.
    HttpClient client;
    client.setTimeLimits({300ms, 2000ms});
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/x").arg(server.serverPort()));
    HttpRequest data{"GET", url, {}, {}};
    QCOMPARE(test::await(client.send(data)).body, QByteArray("xxxxxxxx"));
    HttpRequest check{"GET", url, {}, {}};
    check.wait = HttpWait::answer;
    QCOMPARE(failureOf(client.send(check)), QStringLiteral("Bad state: Request failed: no answer from the server in 0.3 s."));
    // However steadily the bytes come, a data request has an end.
    client.setTimeLimits({300ms, 2000ms, 500ms});
    data.operation = QStringLiteral("Describe");
    QCOMPARE(failureOf(client.send(data)), QStringLiteral("Bad state: Describe failed: the answer took longer than 0.5 s."));
  }

  // However the server frames or encodes its answer, the body is every byte
  // it sent, in order (inflated where it was gzipped), and nothing more is
  // set aside for it; framing or a gzip stream that does not end whole, a
  // stream that fails its checks and a compression not asked for are errors.
  void answersOnTheWire_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("failure");  // after "Request failed: "; none for a whole answer
    QByteArray large(24 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i) large[i] = char(i * 7 + i / 4096);
    // Inflates 240 times over.
    const QByteArray small = large.left(4 << 20);
    // Many rows of a result file.
    QByteArray rows = "\"sf__Id\",\"sf__Created\",Email\n";
    for (int i = 0; rows.size() < (16 << 20); ++i)
      rows += "\"003" + QByteArray::number(qint64(i) * 7919).rightJustified(12, '0') + "AAA\",\"true\",person" +
              QByteArray::number(i) + "@example.com\n";
    // Bytes that do not compress: inflated, they are fewer than the length
    // the server gave, which was the compressed body's.
    QByteArray noise(1000, Qt::Uninitialized);
    quint32 state = 1;
    for (char& c : noise) c = char((state = state * 1664525u + 1013904223u) >> 24);
    const QByteArray grown = gzipped(noise);
    QVERIFY(grown.size() > noise.size());
    const QByteArray text = "hello, gzip world\n";
    const QByteArray gz = gzipped(text);
    const auto withLength = [](const QByteArray& body) {
      return "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };
    const auto chunked = [](const QList<QByteArray>& sizesAndParts) {
      QByteArray out = "Transfer-Encoding: chunked\r\n\r\n";
      for (qsizetype i = 0; i + 1 < sizesAndParts.size(); i += 2) out += sizesAndParts[i] + "\r\n" + sizesAndParts[i + 1] + "\r\n";
      return out + "0\r\n\r\n";
    };
    const QByteArray gzipHeader = "Content-Encoding: gzip\r\n";
    const QByteArray half1 = gz.left(gz.size() / 2), half2 = gz.mid(gz.size() / 2);
    const QByteArray hex1 = QByteArray::number(half1.size(), 16), hex2 = QByteArray::number(half2.size(), 16);
    QByteArray badCrc = gz;
    badCrc[badCrc.size() - 8] = char(badCrc[badCrc.size() - 8] ^ 1);
    const QString cut = QStringLiteral("the connection closed before the whole answer arrived.");
    const QString damaged = QStringLiteral("the compressed answer is damaged.");

    QTest::newRow("length") << withLength("hello") << QByteArray("hello") << QString();
    QTest::newRow("chunked") << QByteArray("Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n")
                             << QByteArray("hello world") << QString();
    QTest::newRow("until the close") << QByteArray("\r\nuntil the end") << QByteArray("until the end") << QString();
    QTest::newRow("24 MiB with its length") << withLength(large) << large << QString();
    QTest::newRow("empty with its length") << withLength("") << QByteArray() << QString();
    QTest::newRow("gzip with its length") << gzipHeader + withLength(gzipped(small)) << small << QString();
    QTest::newRow("gzip of 16 MiB") << gzipHeader + withLength(gzipped(rows)) << rows << QString();
    QTest::newRow("gzip growing past its length") << gzipHeader + withLength(grown) << noise << QString();
    QTest::newRow("gzip chunked") << gzipHeader + chunked({hex1, half1, hex2, half2}) << text << QString();
    QTest::newRow("gzip until the close") << gzipHeader + "\r\n" + gz << text << QString();
    QTest::newRow("gzip of nothing") << gzipHeader + withLength(gzipped("")) << QByteArray() << QString();
    QTest::newRow("gzip, no bytes, length 0") << gzipHeader + withLength("") << QByteArray() << QString();
    QTest::newRow("two gzip members") << gzipHeader + withLength(gz + gzipped("again")) << text + "again" << QString();

    QTest::newRow("an interim answer first")
        << "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nConnection: close\r\n" + withLength("hello")
        << QByteArray("hello") << QString();
    QTest::newRow("chunked, an extension and a trailer")
        << QByteArray("Transfer-Encoding: chunked\r\n\r\n5;name=v\r\nhello\r\n0\r\nX-Trailer: 1\r\n\r\n")
        << QByteArray("hello") << QString();

    QTest::newRow("chunked, data longer than its size")
        << QByteArray("Transfer-Encoding: chunked\r\n\r\n3\r\nhello\r\n0\r\n\r\n") << QByteArray() << cut;
    QTest::newRow("chunked, closed before the last chunk")
        << QByteArray("Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n") << QByteArray() << cut;
    QTest::newRow("two lengths that differ") << QByteArray("Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello")
                                             << QByteArray() << QStringLiteral("the server's answer is not HTTP.");
    QTest::newRow("no HTTP/1 status line") << QByteArray("HTTP/2 200 OK\r\n\r\nhello") << QByteArray()
                                           << QStringLiteral("the server's answer is not HTTP.");
    QTest::newRow("a transfer coding not asked for")
        << QByteArray("Transfer-Encoding: gzip, chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n") << QByteArray()
        << QStringLiteral("the answer came in a compression that was not asked for.");
    QTest::newRow("chunked, a chunk size that does not parse")
        << chunked({"5", "hello", "zz", " world"}) << QByteArray() << cut;
    QTest::newRow("chunked, a chunk size of 20 hex digits")
        << chunked({"5", "hello", "FFFFFFFFFFFFFFFFFFFF", " world"}) << QByteArray() << cut;
    QTest::newRow("chunked, no chunk read") << chunked({"zz", "hello"}) << QByteArray() << cut;
    QTest::newRow("gzip chunked, a chunk size that does not parse")
        << gzipHeader + chunked({hex1, half1, "zz", half2}) << QByteArray() << cut;
    QTest::newRow("gzip chunked, a chunk size of 20 hex digits")
        << gzipHeader + chunked({hex1, half1, "FFFFFFFFFFFFFFFFFFFF", half2}) << QByteArray() << cut;
    QTest::newRow("gzip chunked, no chunk read") << gzipHeader + chunked({"zz", gz}) << QByteArray() << cut;
    QTest::newRow("gzip until the close, stopping at 60 %")
        << gzipHeader + "\r\n" + gz.left(gz.size() * 6 / 10) << QByteArray() << cut;
    QTest::newRow("gzip until the close, no bytes") << gzipHeader + "\r\n" << QByteArray() << cut;
    QTest::newRow("502, gzip chunked, stopping at 60 %")
        << "HTTP/1.1 502 Bad Gateway\r\n" + gzipHeader + chunked({QByteArray::number(gz.size() * 6 / 10, 16), gz.left(gz.size() * 6 / 10)})
        << QByteArray() << cut;
    QTest::newRow("gzip failing its CRC") << gzipHeader + withLength(badCrc) << QByteArray() << damaged;
    QTest::newRow("gzip followed by other bytes") << gzipHeader + withLength(gz + "trailing junk") << QByteArray() << damaged;
    QTest::newRow("deflate, not asked for")
        << "Content-Encoding: deflate\r\n" + withLength(qCompress(text).mid(4)) << QByteArray()
        << QStringLiteral("the answer came in a compression that was not asked for.");
    // A length past what a body in memory may hold is refused before its bytes come.
    QTest::newRow("a length past the bound") << QByteArray("Content-Length: 536870913\r\n\r\nabc") << QByteArray()
                                             << QStringLiteral("the answer is larger than 512 MiB.");
    // A bare CR, which other readers take for a line's end, hid the header
    // after it: the body ran to the close, and a cut answer read as a whole 200.
    const QString notHttp = QStringLiteral("the server's answer is not HTTP.");
    QTest::newRow("a bare CR after the status line")
        << QByteArray("HTTP/1.1 200 OK\rContent-Length: 10\r\nConnection: close\r\n\r\nabc") << QByteArray() << notHttp;
    QTest::newRow("a bare CR hiding the length") << QByteArray("X-A: 1\rContent-Length: 10\r\n\r\nabc") << QByteArray()
                                                 << notHttp;
    QTest::newRow("a bare CR hiding the chunks")
        << QByteArray("X-A: 1\rTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n") << QByteArray() << notHttp;
    QTest::newRow("an empty length") << QByteArray("Content-Length:\r\n\r\nabc") << QByteArray() << notHttp;
    QTest::newRow("a NUL in a header's value") << "X-A: a" + QByteArray(1, '\0') + "b\r\n" + withLength("ok")
                                               << QByteArray() << notHttp;
    QTest::newRow("a NUL in the reason phrase")
        << "HTTP/1.1 200 O" + QByteArray(1, '\0') + "K\r\nConnection: close\r\n" + withLength("ok") << QByteArray()
        << notHttp;
    // A server that sends interim answers and never the answer: the
    // connection stays open, and the request ends all the same.
    QTest::newRow("interim answers without end") << QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(12'000)
                                                 << QByteArray() << notHttp;
  }
  void answersOnTheWire() {
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, body);
    QFETCH(QString, failure);
    const QByteArray response =
        answer.startsWith("HTTP/") ? answer : "HTTP/1.1 200 OK\r\nConnection: close\r\n" + answer;
    WireServer server({response});
    HttpClient client;
    if (!failure.isEmpty()) {
      QCOMPARE(failureOf(client.get(server.url())), QStringLiteral("Request failed: ") + failure);
      return;
    }
    const HttpResponse r = test::await(client.get(server.url()));
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body.size(), body.size());
    QVERIFY(r.body == body);
    QVERIFY(r.body.capacity() < body.size() + 64 * 1024 * 1024);
  }

  // What compresses far is no bomb: a failed-results file whose rows share
  // one error (70:1) and a page of records with empty fields (90:1), each
  // past 10 MiB inflated, are taken whole into memory and into a sink.
  void answersThatCompressFarAreTakenWhole_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("60,000 failed rows of one error") << failedResultsOfOneError(60'000);
    QTest::newRow("2,000 records of empty fields") << pageOfEmptyFields(2'000, 300);
  }
  void answersThatCompressFarAreTakenWhole() {
    QFETCH(QByteArray, body);
    const QByteArray packed = gzipped(body);
    QVERIFY(body.size() > (10 << 20));
    QVERIFY2(body.size() > 65 * packed.size(), QByteArray::number(double(body.size()) / double(packed.size())));
    const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                              QByteArray::number(packed.size()) + "\r\n\r\n" + packed;
    WireServer server({answer, answer});
    HttpClient client;
    const HttpResponse r = test::await(client.get(server.url()));
    QCOMPARE(r.body.size(), body.size());
    QVERIFY(r.body == body);
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    HttpRequest request{"GET", server.url(), {}, {}};
    request.bodySink = &sink;
    QCOMPARE(test::await(client.send(request)).status, 200);
    QCOMPARE(sink.data().size(), body.size());
    QVERIFY(sink.data() == body);
  }

  // A gzip stream of 1 GiB of zeros (1 MiB on the wire): held in memory it
  // is refused once it passes the bound, and the process's peak stays
  // within the bound; written to a file it streams whole, and the peak
  // grows by a few pieces at most.
  void aGzipBombIsBoundedInMemoryAndStreamsToAFile() {
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (!clearRefs.open(QIODevice::WriteOnly)) QSKIP("the peak of the process cannot be reset here");
    // The peak resident size since the last reset, and the resident size now, in bytes.
    const auto peakSinceReset = [&clearRefs](bool reset) {
      if (reset) {
        clearRefs.write("5");
        clearRefs.flush();
      }
      QFile status(QStringLiteral("/proc/self/status"));
      status.open(QIODevice::ReadOnly);
      for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').front().toLongLong() * 1024;
      return -1LL;
    };
    const QByteArray bomb = gzippedZeros(1024);
    QVERIFY(bomb.size() < (2 << 20));
    const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                              QByteArray::number(bomb.size()) + "\r\n\r\n" + bomb;
    WireServer server({answer, answer});
    HttpClient client;
    constexpr qint64 kPieces = 64LL << 20;

    CountedFile file(QStringLiteral("/dev/null"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    HttpRequest download{"GET", server.url(), {}, {}};
    download.operation = QStringLiteral("Fetch results");
    download.bodySink = &file;
    const qint64 before = peakSinceReset(true);
    QCOMPARE(test::await(client.send(download)).status, 200);
    QCOMPARE(file.written, 1LL << 30);
    const qint64 toFile = peakSinceReset(false) - before;
    QVERIFY2(toFile < kPieces, QByteArray::number(toFile));

    const qint64 start = peakSinceReset(true);
    HttpRequest query{"GET", server.url(), {}, {}};
    query.operation = QStringLiteral("Query");
    QCOMPARE(failureOf(client.send(query)), QStringLiteral("Query failed: the answer is larger than 512 MiB."));
    const qint64 inMemory = peakSinceReset(false) - start;
    QVERIFY2(inMemory < HttpClient::kMaxBodyInMemoryBytes + kPieces, QByteArray::number(inMemory));
  }

  // Two gzip answers on one kept-alive connection, one with its length and
  // one chunked: each inflated whole on its own.
  void gzipAnswersKeptAlive() {
    const QByteArray first = QByteArray("first answer ").repeated(500);
    const QByteArray second = QByteArray("second answer ").repeated(700);
    const QByteArray one = gzipped(first), two = gzipped(second);
    WireServer server({"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + QByteArray::number(one.size()) +
                           "\r\n\r\n" + one,
                       "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" +
                           QByteArray::number(two.size(), 16) + "\r\n" + two + "\r\n0\r\n\r\n"});
    HttpClient client;
    QCOMPARE(test::await(client.get(server.url())).body, first);
    QCOMPARE(test::await(client.get(server.url())).body, second);
    QCOMPARE(server.connections, 1);
  }

  // A connection kept open that the server closes as the next request
  // comes (its idle time ran out) carries the request again on a new one;
  // a new connection closed before any answer is no answer.
  void aClosedKeptConnectionIsOpenedAgainOnce() {
    const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    WireServer kept({answer, QByteArray(), answer});
    HttpClient client;
    QCOMPARE(test::await(client.get(kept.url())).body, "ok");
    QCOMPARE(test::await(client.get(kept.url())).body, "ok");
    QCOMPARE(kept.connections, 2);

    WireServer fresh({QByteArray(), answer});
    QCOMPARE(failureOf(client.get(fresh.url())),
             QStringLiteral("Request failed: the connection closed before the whole answer arrived."));
    QCOMPARE(fresh.connections, 1);
  }

  // A header holding a line break would end the head early and add headers
  // of the caller's choosing, and a name that is no token is read apart by
  // the servers and proxies on the way: the request never goes.
  void aHeaderThatIsNotHttpIsNotSent() {
    WireServer server({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
    HttpClient client;
    const QString lineBreak = QStringLiteral("Request failed: a header of the request holds a line break.");
    const QString badName = QStringLiteral("Request failed: a header of the request has a name that HTTP does not allow.");
    const QList<std::tuple<QByteArray, QByteArray, QString>> headers = {
        {"X-Value", "1\r\nX-Added: 2", lineBreak},
        {"X-Value", "1\nX-Added: 2", lineBreak},
        {"X-Value", QByteArray("1\0", 2), lineBreak},
        {"X-A\r\nX-Added", "2", lineBreak},
        {"X-A\tB", "1", badName},
        {"X-A B", "1", badName},
        {"X-A:B", "1", badName},
        {"X-(A)", "1", badName},
        {"X-\xC3\xA9", "1", badName},
        {"", "1", badName},
    };
    for (const auto& [name, value, line] : headers) QCOMPARE(failureOf(client.get(server.url(), {{name, value}})), line);
    QCOMPARE(server.connections, 0);
  }

  // Over TLS: a certificate nothing vouches for is refused before any
  // request goes; a trusted one carries answers, kept alive.
  void tlsAnswersOnlyFromATrustedServer() {
    if (!QSslSocket::supportsSsl()) QSKIP("no TLS backend");
    const QSslCertificate certificate{QByteArray(kLocalCertificate)};
    QSslConfiguration serving = QSslConfiguration::defaultConfiguration();
    serving.setLocalCertificate(certificate);
    serving.setPrivateKey(QSslKey(QByteArray(kLocalKey), QSsl::Ec));
    QSslServer server;
    server.setSslConfiguration(serving);
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    const QByteArray text = QByteArray("over TLS ").repeated(300), packed = gzipped(text);
    const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                              QByteArray::number(packed.size()) + "\r\n\r\n" + packed;
    int connections = 0, requests = 0;
    connect(&server, &QTcpServer::pendingConnectionAvailable, &server, [&] {
      while (QTcpSocket* socket = server.nextPendingConnection()) {
        ++connections;
        connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
          QByteArray pending = socket->property("pending").toByteArray() + socket->readAll();
          for (qsizetype end; (end = pending.indexOf("\r\n\r\n")) >= 0;) {
            pending.remove(0, end + 4);
            ++requests;
            socket->write(answer);
          }
          socket->setProperty("pending", pending);
        });
      }
    });
    const QUrl url(QStringLiteral("https://127.0.0.1:%1/x").arg(server.serverPort()));
    HttpClient client;
    QVERIFY(failureOf(client.get(url)).startsWith(QStringLiteral("SSL handshake failed: ")));
    QCOMPARE(requests, 0);

    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    const auto restore = qScopeGuard([&before] { QSslConfiguration::setDefaultConfiguration(before); });
    QSslConfiguration trusting = before;
    trusting.addCaCertificate(certificate);
    QSslConfiguration::setDefaultConfiguration(trusting);
    QCOMPARE(test::await(client.get(url)).body, text);
    QCOMPARE(test::await(client.get(url)).body, text);
    QCOMPARE(requests, 2);
    QCOMPARE(connections, 1);
  }

  // Many MiB go out and come back whole over TLS, through the connection's
  // small buffers, its pieces sent and the passes of its decryption.
  void tlsCarriesLargeBodiesBothWays() {
    if (!QSslSocket::supportsSsl()) QSKIP("no TLS backend");
    QSslConfiguration serving = QSslConfiguration::defaultConfiguration();
    serving.setLocalCertificate(QSslCertificate(QByteArray(kLocalCertificate)));
    serving.setPrivateKey(QSslKey(QByteArray(kLocalKey), QSsl::Ec));
    QSslServer server;
    server.setSslConfiguration(serving);
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QByteArray large(9 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i) large[i] = char((quint64(i) * 2654435761u) >> 13);
    QByteArray received;
    connect(&server, &QTcpServer::pendingConnectionAvailable, &server, [&] {
      while (QTcpSocket* socket = server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
          received += socket->readAll();
          const qsizetype end = received.indexOf("\r\n\r\n");
          if (end < 0 || received.size() < end + 4 + large.size()) return;
          socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(large.size()) + "\r\n\r\n" + large);
        });
      }
    });
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    const auto restore = qScopeGuard([&before] { QSslConfiguration::setDefaultConfiguration(before); });
    QSslConfiguration trusting = before;
    trusting.addCaCertificate(serving.localCertificate());
    QSslConfiguration::setDefaultConfiguration(trusting);
    HttpClient client;
    const HttpResponse r = test::await(client.put(QUrl(QStringLiteral("https://127.0.0.1:%1/x").arg(server.serverPort())), {}, large));
    QCOMPARE(r.status, 200);
    QVERIFY(r.body == large);
    QVERIFY(received.sliced(received.indexOf("\r\n\r\n") + 4) == large);
  }

  // Over TLS the client offers no HTTP/2, where only a stream's end tells a
  // whole answer from a cut one; a bare manager's offer shows the hello is
  // read right.
  void theClientOffersNoHttp2() {
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QByteArray hello;
    connect(&server, &QTcpServer::newConnection, &server, [&] {
      while (QTcpSocket* socket = server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [&hello, socket] {
          hello += socket->readAll();
          if (hello.size() >= 5 && hello.size() >= 5 + ((quint8(hello[3]) << 8) | quint8(hello[4]))) socket->abort();
        });
      }
    });
    const QUrl url(QStringLiteral("https://127.0.0.1:%1/x").arg(server.serverPort()));
    HttpClient client;
    QVERIFY(!failureOf(client.get(url)).isEmpty());
    QVERIFY2(!offeredProtocols(hello).contains("h2"), hello.toHex().constData());
    hello.clear();
    QNetworkAccessManager bare;
    std::unique_ptr<QNetworkReply> reply(bare.get(QNetworkRequest(url)));
    QVERIFY(spinUntil([&] { return reply->isFinished(); }));
    QVERIFY(offeredProtocols(hello).contains("h2"));
  }

  // A server that takes its time reading a large upload and then answers at
  // once: the overall limit counts from the body's last byte, not the start.
  // The overall limit of a request with a body counts from the moment the
  // body is sent: a server that reads slowly does not cut the upload, one
  // that stays silent after it does. The server reads nothing for ten times
  // the limit, and the body is far larger than the sockets' buffers, so the
  // upload cannot be sent before the server reads; it never answers.
  void anUploadsOverallLimitStartsOnceItIsSent() {
    constexpr qsizetype kBody = 64 * 1024 * 1024;
    constexpr auto kLimit = 50ms;
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    bool reading = false;
    connect(&server, &QTcpServer::newConnection, &server, [&] {
      while (QTcpSocket* socket = server.nextPendingConnection()) {
        socket->setReadBufferSize(4096);
        connect(socket, &QTcpSocket::readyRead, socket, [socket, &reading] {
          if (reading) socket->readAll();
        });
        QTimer::singleShot(kLimit * 10, socket, [socket, &reading] {
          reading = true;
          socket->setReadBufferSize(0);
          socket->readAll();
        });
      }
    });
    HttpClient client;
    client.setTimeLimits({60'000ms, 60'000ms, kLimit});
    HttpRequest upload{"PUT", QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(server.serverPort())), {},
                       QByteArray(kBody, 'x')};
    bool readingWhenCut = false;
    const QString failure = failureOf([&]() -> QCoro::Task<HttpResponse> {
      try {
        co_return co_await client.send(std::move(upload));
      } catch (...) {
        readingWhenCut = reading;
        throw;
      }
    }());
    QVERIFY2(failure.contains(QStringLiteral("Request failed: the answer took longer than 0.05 s.")), qPrintable(failure));
    QVERIFY(readingWhenCut);
  }
};

TAVREL_TEST_GUILESS_MAIN(HttpClientTests)
#include "http_client_tests.moc"
