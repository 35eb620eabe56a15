#include "core/errors.h"
#include "http_test_servers.h"
#include "net/http_client.h"
#include "net/rest_error.h"
#include "support/await.h"
#include "support/test_main.h"

#include <QFile>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QScopeGuard>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <optional>

#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

using namespace tavrel;
using namespace tavrel::test;
using namespace std::chrono_literals;

namespace {

const QByteArray kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// The variables a test sets, as they were before it, put back when it ends.
class EnvironmentKept {
 public:
  explicit EnvironmentKept(QList<QByteArray> names) : _names(std::move(names)) {
    for (const QByteArray& name : _names) {
      _values.append(qgetenv(name.constData()));
      _set.append(qEnvironmentVariableIsSet(name.constData()));
      qunsetenv(name.constData());
    }
  }
  ~EnvironmentKept() {
    for (qsizetype i = 0; i < _names.size(); ++i)
      if (_set[i])
        qputenv(_names[i].constData(), _values[i]);
      else
        qunsetenv(_names[i].constData());
  }

 private:
  QList<QByteArray> _names;
  QList<QByteArray> _values;
  QList<bool> _set;
};

const QList<QByteArray> kProxyVariables = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                           "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

// Trusts `certificate` as the default TLS settings do while it lives.
class TrustKept {
 public:
  explicit TrustKept(const char* certificate) : _before(QSslConfiguration::defaultConfiguration()) {
    QSslConfiguration trusting = _before;
    trusting.addCaCertificate(QSslCertificate(QByteArray(certificate)));
    QSslConfiguration::setDefaultConfiguration(trusting);
  }
  ~TrustKept() { QSslConfiguration::setDefaultConfiguration(_before); }

 private:
  QSslConfiguration _before;
};

// A listening socket on `address` whose queue of connections is full, so
// that the system drops every further attempt to connect to it unanswered.
class BlackHole {
 public:
  BlackHole(const char* address, quint16 port) {
    _listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &at.sin_addr);
    _bound = ::bind(_listener, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && ::listen(_listener, 0) == 0;
    _filler.connectToHost(QHostAddress(QString::fromLatin1(address)), port);
  }
  ~BlackHole() { ::close(_listener); }
  bool ready() { return _bound && _filler.waitForConnected(5000); }

 private:
  int _listener = -1;
  bool _bound = false;
  QTcpSocket _filler;
};

// A server whose first `slow` requests get their head and part of their
// body at once and the rest only when the test says; any later request is
// answered whole at once. Connections are kept.
class SlowDownloads {
 public:
  explicit SlowDownloads(int slow) : _slow(slow) {
    _server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this] {
      while (QTcpSocket* socket = _server.nextPendingConnection())
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { _read(socket); });
    });
  }
  QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(_server.serverPort())); }
  int requests() const { return _requests; }
  qsizetype going() const { return _going.size(); }
  // The rest of the download that came `index`-th.
  void finish(int index) { _going.value(index)->write("rest"); }

 private:
  void _read(QTcpSocket* socket) {
    QByteArray pending = socket->property("pending").toByteArray() + socket->readAll();
    for (qsizetype end; (end = pending.indexOf("\r\n\r\n")) >= 0;) {
      pending.remove(0, end + 4);
      if (_requests++ < _slow) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\npart");
        _going.append(socket);
      } else {
        socket->write(kOk);
      }
    }
    socket->setProperty("pending", pending);
  }

  QTcpServer _server;
  int _slow;
  int _requests = 0;
  QList<QTcpSocket*> _going;
};

class NamedProxyFactory : public QNetworkProxyFactory {
 public:
  explicit NamedProxyFactory(QNetworkProxy proxy) : _proxy(std::move(proxy)) {}
  QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery&) override { return {_proxy}; }

 private:
  QNetworkProxy _proxy;
};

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

  // A kept connection the server closed while it was idle, just before the
  // next request (the client has not seen the close yet): the request goes
  // on a new connection, a POST as well as a GET, and costs no error.
  void anIdleConnectionTheServerClosedIsNotUsed_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::newRow("GET") << QByteArray("GET");
    QTest::newRow("POST") << QByteArray("POST");
  }
  void anIdleConnectionTheServerClosedIsNotUsed() {
    QFETCH(QByteArray, method);
    WireServer server({kOk, kOk});
    HttpClient client;
    test::await(client.get(server.url()));
    QTcpSocket* kept = server.sockets.value(0);
    QVERIFY(kept);
    kept->disconnectFromHost();
    QCOMPARE(kept->state(), QAbstractSocket::UnconnectedState);
    HttpRequest request{method, server.url(), {}, "body"};
    QCOMPARE(test::await(client.send(request)).body, "ok");
    QCOMPARE(server.requestLines.size(), 2);
    QCOMPARE(server.connections, 2);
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
  void anAnswerBeforeTheUploadEndsIsTheAnswer_data() {
    QTest::addColumn<bool>("tls");
    QTest::newRow("http") << false;
    QTest::newRow("https") << true;
  }
  void anAnswerBeforeTheUploadEndsIsTheAnswer() {
    QFETCH(bool, tls);
    if (tls && !QSslSocket::supportsSsl()) QSKIP("no TLS backend");
    WireServer server({"HTTP/1.1 413 Payload Too Large\r\nContent-Length: 9\r\nConnection: close\r\n\r\ntoo large"},
                      tls ? &kLocalIdentity : nullptr);
    server.answersBeforeBody = true;
    const TrustKept trust(kLocalCertificate);
    HttpClient client;
    HttpRequest upload{"PUT", server.url(tls ? QStringLiteral("https") : QStringLiteral("http")), {},
                       QByteArray(64 << 20, 'x')};
    upload.operation = QStringLiteral("Upload CSV");
    const HttpResponse response = test::await(client.send(upload));
    QCOMPARE(response.status, 413);
    QCOMPARE(response.body, "too large");
  }

  // An answer below 400 before the upload's end does not refuse the body: a
  // server that answers 200 once the head is in and reads on gets every
  // byte, and the answer is the request's once the body has gone; a server
  // that answers 200 and closes has cut the upload, which is never a
  // success. The body is far larger than the sockets' buffers can hold.
  void anEarlyAnswerBelow400LetsTheUploadGoWhole_data() {
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("readsOn");
    for (const bool tls : {false, true}) {
      QTest::addRow("%s, reads on", tls ? "https" : "http") << tls << true;
      QTest::addRow("%s, closes", tls ? "https" : "http") << tls << false;
    }
  }
  void anEarlyAnswerBelow400LetsTheUploadGoWhole() {
    QFETCH(bool, tls);
    QFETCH(bool, readsOn);
    if (tls && !QSslSocket::supportsSsl()) QSKIP("no TLS backend");
    WireServer server({"HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\naccepted"}, tls ? &kLocalIdentity : nullptr);
    (readsOn ? server.answersOnHead : server.answersBeforeBody) = true;
    const TrustKept trust(kLocalCertificate);
    HttpClient client;
    constexpr qsizetype kBody = 64 << 20;
    HttpRequest upload{"PUT", server.url(tls ? QStringLiteral("https") : QStringLiteral("http")), {},
                       QByteArray(kBody, 'x')};
    upload.operation = QStringLiteral("Upload CSV");
    if (!readsOn) {
      QCOMPARE(failureOf(client.send(upload)),
               QStringLiteral("Upload CSV failed: the connection closed before the whole answer arrived."));
      return;
    }
    const HttpResponse response = test::await(client.send(upload));
    QCOMPARE(response.status, 200);
    QCOMPARE(response.body, "accepted");
    QVERIFY2(spinUntil([&server] { return server.bodyBytes >= kBody; }), QByteArray::number(server.bodyBytes));
    QCOMPARE(server.bodyBytes, kBody);
  }

  // Proxies as Qt's own lookup finds them for the URL, from the variables
  // (read anew for each connection), the application's proxy or its
  // factory: https through a CONNECT tunnel, TLS by the host's name over it;
  // plain http sent to the proxy in absolute form; a host no_proxy names
  // straight to the server. The host
  // name is the tests' own and is resolved by the test alone.
  void proxiesAsQtFindsThem_data() {
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QStringList>("variables");  // name=value; PROXY stands for the proxy's URL
    QTest::addColumn<int>("applicationProxy");   // 0 none, 1 set as the application's, 2 by a factory
    QTest::addColumn<QByteArray>("proxySaw");     // the request line, or empty: no proxy on the way
    const QByteArray tunnel = "CONNECT org.example:%1 HTTP/1.1";
    QTest::newRow("https, https_proxy") << "https" << QStringList{"https_proxy=PROXY"} << 0 << tunnel;
    QTest::newRow("https, only http_proxy") << "https" << QStringList{"http_proxy=PROXY"} << 0 << tunnel;
    QTest::newRow("https, HTTPS_PROXY") << "https" << QStringList{"HTTPS_PROXY=PROXY"} << 0 << tunnel;
    QTest::newRow("https, https_proxy, no_proxy names the host")
        << "https" << QStringList{"https_proxy=PROXY", "no_proxy=org.example"} << 0 << QByteArray();
    QTest::newRow("https, the application's proxy") << "https" << QStringList{} << 1 << tunnel;
    QTest::newRow("https, the application's factory") << "https" << QStringList{} << 2 << tunnel;
    QTest::newRow("http, http_proxy") << "http" << QStringList{"http_proxy=PROXY"} << 0
                                      << QByteArray("GET http://org.example:%1/x HTTP/1.1");
    QTest::newRow("no proxy") << "https" << QStringList{} << 0 << QByteArray();
  }
  void proxiesAsQtFindsThem() {
    QFETCH(QString, scheme);
    QFETCH(QStringList, variables);
    QFETCH(int, applicationProxy);
    QFETCH(QByteArray, proxySaw);
    const bool tls = scheme == QLatin1String("https");
    if (tls && !QSslSocket::supportsSsl()) QSKIP("no TLS backend");
    const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\ndirect";
    WireServer server({answer, answer}, tls ? &kNamedIdentity : nullptr);
    ForwardProxy proxy(server.port());
    const TrustKept trust(kNamedCertificate);
    const EnvironmentKept environment(kProxyVariables);
    for (const QString& variable : variables) {
      const QStringList pair = variable.split(QLatin1Char('='));
      qputenv(pair[0].toLatin1().constData(), QString(pair[1]).replace(QLatin1String("PROXY"), proxy.url()).toLatin1());
    }
    const QNetworkProxy proxyItself(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.server.serverPort());
    const auto restore = qScopeGuard([] {
      QNetworkProxy::setApplicationProxy(QNetworkProxy::DefaultProxy);
      QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
      QNetworkProxyFactory::setUseSystemConfiguration(true);
    });
    if (applicationProxy == 1) QNetworkProxy::setApplicationProxy(proxyItself);
    if (applicationProxy == 2) QNetworkProxyFactory::setApplicationProxyFactory(new NamedProxyFactory(proxyItself));

    HttpClient client;
    // Straight to the server, the name is the loopback address.
    client.setResolver([](const QString& host) {
      return host == QLatin1String("org.example") ? QList<QHostAddress>{QHostAddress::LocalHost} : QList<QHostAddress>{};
    });
    const HttpResponse response = test::await(client.get(server.url(scheme, QStringLiteral("org.example"))));
    if (proxySaw.isEmpty()) {
      QCOMPARE(proxy.requestLines, QList<QByteArray>{});
      QCOMPARE(response.body, "direct");
      return;
    }
    QCOMPARE(proxy.requestLines, QList<QByteArray>{QByteArray(proxySaw).replace("%1", QByteArray::number(server.port()))});
    QCOMPARE(response.body, tls ? QByteArray("direct") : QByteArray("via proxy"));
    // Kept: the next request goes through the same tunnel or to the same proxy.
    test::await(client.get(server.url(scheme, QStringLiteral("org.example"))));
    QCOMPARE(proxy.requestLines.size(), tls ? 1 : 2);
  }

  // Through a SOCKS5 proxy, as the variables give it (Qt's lookup leaves
  // names to the proxy then) or as the application sets it, names left to
  // the proxy or not (the client connects by address then): https and plain
  // http each reach the server through the tunnel, and the next request
  // takes the same connection. The checks of a connection look at the
  // tunnel's own state, never at a descriptor of the proxy's engine.
  void aSocksProxyCarriesEveryRequest_data() {
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<int>("proxyFrom");  // 0 the variable; the application's: 1 names to the proxy, 2 addresses
    for (const QString& scheme : {QStringLiteral("https"), QStringLiteral("http")}) {
      QTest::addRow("%s, %s_proxy=socks5://", qPrintable(scheme), qPrintable(scheme)) << scheme << 0;
      QTest::addRow("%s, the application's proxy, names to the proxy", qPrintable(scheme)) << scheme << 1;
      QTest::addRow("%s, the application's proxy, addresses", qPrintable(scheme)) << scheme << 2;
    }
  }
  void aSocksProxyCarriesEveryRequest() {
    QFETCH(QString, scheme);
    QFETCH(int, proxyFrom);
    const bool tls = scheme == QLatin1String("https");
    if (tls && !QSslSocket::supportsSsl()) QSKIP("no TLS backend");
    const bool byAddress = proxyFrom == 2;
    const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\ntunnel";
    WireServer server({answer, answer, answer}, tls ? (byAddress ? &kFarIdentity : &kNamedIdentity) : nullptr);
    Socks5Proxy proxy(server.port());
    const TrustKept trust(byAddress ? kFarCertificate : kNamedCertificate);
    const EnvironmentKept environment(kProxyVariables);
    const auto restore = qScopeGuard([] {
      QNetworkProxy::setApplicationProxy(QNetworkProxy::DefaultProxy);
      QNetworkProxyFactory::setUseSystemConfiguration(true);
    });
    if (proxyFrom == 0) {
      qputenv(tls ? "https_proxy" : "http_proxy", QByteArray("socks5://127.0.0.1:") + QByteArray::number(proxy.port()));
    } else {
      QNetworkProxy socks(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), proxy.port());
      if (byAddress) socks.setCapabilities(QNetworkProxy::TunnelingCapability);
      QNetworkProxy::setApplicationProxy(socks);
    }
    HttpClient client;
    // A request that never goes out fails within the limit instead of holding the test.
    client.setTimeLimits({20'000ms, 20'000ms});
    // An address no network routes: only the proxy reaches the server there.
    const QString host = byAddress ? QStringLiteral("192.0.2.1") : QStringLiteral("org.example");
    HttpRequest request{"GET", server.url(scheme, host), {}, {}};
    request.wait = HttpWait::answer;
    QCOMPARE(test::await(client.send(request)).body, "tunnel");
    const QByteArray port = ':' + QByteArray::number(server.port());
    QCOMPARE(proxy.asked, QList<QByteArray>{(byAddress ? "address 192.0.2.1" : "name org.example") + port});
    // An upload too, whose body is fed while the answer is looked for.
    HttpRequest upload{"POST", server.url(scheme, host), {}, QByteArray(1 << 20, 'u')};
    upload.wait = HttpWait::answer;
    QCOMPARE(test::await(client.send(upload)).body, "tunnel");
    QCOMPARE(test::await(client.send(request)).body, "tunnel");
    QCOMPARE(proxy.asked.size(), 1);
    QCOMPARE(server.requestLines.size(), 3);
  }

  // A host whose first address drops every attempt to connect: the next
  // address is tried within a moment and carries the request, over TLS by
  // the host's name. Waiting for the first alone would outlast the
  // request's limit (the system tries a silent address for minutes); the
  // limit is ample for a loaded machine.
  void aHostsNextAddressIsTriedWhenTheFirstIsSilent_data() {
    QTest::addColumn<bool>("tls");
    QTest::newRow("http") << false;
    QTest::newRow("https") << true;
  }
  void aHostsNextAddressIsTriedWhenTheFirstIsSilent() {
    QFETCH(bool, tls);
    if (tls && !QSslSocket::supportsSsl()) QSKIP("no TLS backend");
    WireServer server({"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nlive"}, tls ? &kNamedIdentity : nullptr);
    BlackHole hole("127.0.0.2", server.port());
    QVERIFY(hole.ready());
    const TrustKept trust(kNamedCertificate);
    HttpClient client;
    client.setResolver([](const QString&) {
      return QList<QHostAddress>{QHostAddress(QStringLiteral("127.0.0.2")), QHostAddress::LocalHost};
    });
    client.setTimeLimits({10'000ms, 10'000ms});
    HttpRequest request{"GET", server.url(tls ? QStringLiteral("https") : QStringLiteral("http"), QStringLiteral("org.example")), {}, {}};
    request.wait = HttpWait::answer;
    QCOMPARE(test::await(client.send(request)).body, "live");
  }

  // Six downloads that hold every connection to their server, live (part
  // of each body came) but slow: requests behind them wait for a
  // connection well past their own idle and answer limits, and then go and
  // succeed, since those limits are the server's and start once a request
  // has its connection.
  void aRequestWaitingForAConnectionRunsItsLimitsOnceItHasOne() {
    SlowDownloads server(6);
    HttpClient client;
    client.setTimeLimits({60'000ms, 60'000ms});
    std::vector<QCoro::Task<HttpResponse>> downloads;
    for (int i = 0; i < 6; ++i) downloads.push_back(client.get(server.url()));
    QVERIFY(spinUntil([&] { return server.going() == 6; }));
    constexpr auto kLimit = 1000ms;
    client.setTimeLimits({kLimit, kLimit});
    HttpRequest query{"GET", server.url(), {}, {}};
    query.operation = QStringLiteral("Query");
    HttpRequest check = query;
    check.operation = QStringLiteral("Session check");
    check.wait = HttpWait::answer;
    QCoro::Task<HttpResponse> waitingQuery = client.send(query);
    QCoro::Task<HttpResponse> waitingCheck = client.send(check);
    // A timer of twice their limits, started after theirs, fires after
    // theirs however slowly the machine runs.
    bool waited = false;
    QTimer::singleShot(2 * kLimit, &client, [&waited] { waited = true; });
    QVERIFY(spinUntil([&] { return waited; }));
    QVERIFY(!waitingQuery.isReady() && !waitingCheck.isReady());
    QCOMPARE(server.requests(), 6);
    server.finish(0);
    server.finish(1);
    QCOMPARE(test::await(std::move(waitingQuery)).body, "ok");
    QCOMPARE(test::await(std::move(waitingCheck)).body, "ok");
    for (int i = 2; i < 6; ++i) server.finish(i);
    for (QCoro::Task<HttpResponse>& download : downloads) QCOMPARE(test::await(std::move(download)).body, "partrest");
  }

  // The overall limit covers the wait for a connection: a request of any
  // kind that it ends while still waiting says so, and was never sent.
  void aRequestThatWaitsPastTheOverallLimitSaysItWaitedForAConnection_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<bool>("check");
    QTest::newRow("a data request") << QByteArray("GET") << false;
    QTest::newRow("a session check") << QByteArray("GET") << true;
    QTest::newRow("an upload") << QByteArray("PUT") << false;
  }
  void aRequestThatWaitsPastTheOverallLimitSaysItWaitedForAConnection() {
    QFETCH(QByteArray, method);
    QFETCH(bool, check);
    SlowDownloads server(6);
    HttpClient client;
    std::vector<QCoro::Task<HttpResponse>> downloads;
    for (int i = 0; i < 6; ++i) downloads.push_back(client.get(server.url()));
    QVERIFY(spinUntil([&] { return server.going() == 6; }));
    client.setTimeLimits({60'000ms, 60'000ms, 300ms});
    HttpRequest request{method, server.url(), {}, method == "PUT" ? QByteArray("body") : QByteArray()};
    request.operation = QStringLiteral("Describe");
    if (check) request.wait = HttpWait::answer;
    QCOMPARE(failureOf(client.send(request)),
             QStringLiteral("Bad state: Describe failed: no connection to the server came free in 0.3 s."));
    QCOMPARE(server.requests(), 6);
    for (int i = 0; i < 6; ++i) server.finish(i);
    for (QCoro::Task<HttpResponse>& download : downloads) QCOMPARE(test::await(std::move(download)).body, "partrest");
  }

  // A proxy that asks for credentials gets those its URL holds, and only
  // it: a plain http request forwarded to it carries them, a CONNECT for
  // https carries them (Qt's own tunnel), and the server never sees them,
  // whether the request came through the proxy or went straight to it.
  void aProxyThatAsksForCredentialsGetsThemAndTheServerNever_data() {
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("straight");  // no_proxy names the host
    QTest::newRow("http, forwarded") << "http" << false;
    QTest::newRow("https, tunnelled") << "https" << false;
    QTest::newRow("http, no_proxy names the host") << "http" << true;
  }
  void aProxyThatAsksForCredentialsGetsThemAndTheServerNever() {
    QFETCH(QString, scheme);
    QFETCH(bool, straight);
    const bool tls = scheme == QLatin1String("https");
    if (tls && !QSslSocket::supportsSsl()) QSKIP("no TLS backend");
    WireServer server({"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\norigin"}, tls ? &kNamedIdentity : nullptr);
    CredentialProxy proxy(server.port(), "user:secret");
    const TrustKept trust(kNamedCertificate);
    const EnvironmentKept environment(kProxyVariables);
    qputenv(tls ? "https_proxy" : "http_proxy", proxy.url(QStringLiteral("user:secret")).toLatin1());
    if (straight) qputenv("no_proxy", "org.example");
    HttpClient client;
    client.setResolver([](const QString& host) {
      return host == QLatin1String("org.example") ? QList<QHostAddress>{QHostAddress::LocalHost} : QList<QHostAddress>{};
    });
    const HttpResponse response = test::await(client.get(server.url(scheme, QStringLiteral("org.example"))));
    QCOMPARE(response.status, 200);
    QCOMPARE(response.body, "origin");
    QCOMPARE(server.requestHeads.size(), 1);
    QVERIFY2(!server.requestHeads[0].toLower().contains("proxy-authorization"), server.requestHeads[0].constData());
    if (straight) {
      QCOMPARE(proxy.heads.size(), 0);
      return;
    }
    const QByteArray credentials = "Proxy-Authorization: " + proxy.expected;
    QVERIFY2(proxy.heads.last().contains(credentials), proxy.heads.last().constData());
    QVERIFY(proxy.heads.last().startsWith(tls ? "CONNECT org.example:" : "GET http://org.example:"));
  }

  // Each line a request that found no server gives names what failed: the
  // host, how many of its addresses were tried, the proxy (never its
  // credentials) and its status where the line is the client's own. A
  // proxy's 407 to a forwarded request is an answer, and the line it
  // becomes shows no credential even where the proxy echoes them.
  void aFailureNamesWhatFailed_data() {
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("server");  // 0 answers, 1 nothing listens on its port, 2 its addresses drop every attempt
    QTest::addColumn<int>("proxy");   // 0 none, 407 asks for credentials and is given wrong ones,
                                      // 403 or 502 answers CONNECT with it, -1 nothing listens on its port,
                                      // -2 its name has no address
    QTest::addColumn<QString>("line");  // PORT is the server's port, PROXY the proxy's host and port
    const QString org = QStringLiteral("org.example");
    QTest::newRow("unknown host") << "http" << "nothing.invalid" << 0 << 0 << "Host not found: nothing.invalid";
    QTest::newRow("every address dead")
        << "http" << org << 2 << 0 << "Connection timed out: org.example:PORT (2 addresses tried)";
    QTest::newRow("a refused port") << "http" << org << 1 << 0 << "Connection refused: org.example:PORT (1 address tried)";
    QTest::newRow("a proxy's 407 to CONNECT")
        << "https" << org << 0 << 407
        << "Authentication required: org.example:PORT through the proxy PROXY, which answered 407";
    QTest::newRow("a proxy's 403 to CONNECT")
        << "https" << org << 0 << 403 << "Proxy denied connection: org.example:PORT through the proxy PROXY";
    QTest::newRow("a proxy's 502 to CONNECT")
        << "https" << org << 0 << 502 << "Error communicating with HTTP proxy: org.example:PORT through the proxy PROXY";
    QTest::newRow("no proxy on its port, tunnelled")
        << "https" << org << 0 << -1 << "Proxy connection refused: org.example:PORT through the proxy PROXY";
    QTest::newRow("no proxy on its port, forwarded")
        << "http" << org << 0 << -1 << "Connection refused: org.example:PORT through the proxy PROXY";
    QTest::newRow("a proxy's name without an address")
        << "http" << org << 0 << -2 << "Host not found: proxy.invalid, the proxy for org.example:PORT";
    QTest::newRow("a proxy's 407 to a forwarded request")
        << "http" << org << 0 << 407 << "Query failed (407): Proxy-Authorization: Basic [redacted]";
  }
  void aFailureNamesWhatFailed() {
    QFETCH(QString, scheme);
    QFETCH(QString, host);
    QFETCH(int, server);
    QFETCH(int, proxy);
    QFETCH(QString, line);
    const bool tls = scheme == QLatin1String("https");
    if (tls && !QSslSocket::supportsSsl()) QSKIP("no TLS backend");
    const auto closedPort = [] {
      QTcpServer probe;
      probe.listen(QHostAddress::LocalHost, 0);
      return probe.serverPort();
    };
    WireServer live({kOk}, tls ? &kNamedIdentity : nullptr);
    const quint16 port = server == 0 ? live.port() : closedPort();
    std::optional<BlackHole> first, second;
    if (server == 2) {
      first.emplace("127.0.0.2", port);
      second.emplace("127.0.0.3", port);
      QVERIFY(first->ready() && second->ready());
    }
    CredentialProxy asking(port, "user:secret");
    if (proxy == 403 || proxy == 502) asking.refusal = proxy;
    const quint16 proxyPort = proxy == -1 ? closedPort() : asking.server.serverPort();
    const TrustKept trust(kNamedCertificate);
    const EnvironmentKept environment(kProxyVariables);
    const QByteArray proxyHost = proxy == -2 ? "proxy.invalid" : "127.0.0.1";
    if (proxy != 0)
      qputenv(tls ? "https_proxy" : "http_proxy",
              "http://user:wrong@" + proxyHost + ':' + QByteArray::number(proxyPort));

    HttpClient client;
    client.setResolver([server](const QString& name) -> QList<QHostAddress> {
      if (name != QLatin1String("org.example")) return {};
      if (server == 2) return {QHostAddress(QStringLiteral("127.0.0.2")), QHostAddress(QStringLiteral("127.0.0.3"))};
      return {QHostAddress::LocalHost};
    });
    // Ample for a loaded machine; the dead addresses would hold the request
    // for the system's minutes.
    client.setTimeLimits({30'000ms, 30'000ms, 60'000ms, 1000ms});
    HttpRequest request{"GET", QUrl(QStringLiteral("%1://%2:%3/x").arg(scheme, host).arg(port)), {}, {}};
    request.operation = QStringLiteral("Query");
    // A forwarded request gets the proxy's 407 as its answer.
    const QString failure = proxy == 407 && !tls ? restErrorLine(request.operation, test::await(client.send(request)))
                                                 : failureOf(client.send(request));
    QCOMPARE(failure, QString(line)
                          .replace(QLatin1String("PORT"), QString::number(port))
                          .replace(QLatin1String("PROXY"), QStringLiteral("127.0.0.1:%1").arg(proxyPort)));
    for (const QString& credential : {QStringLiteral("user"), QStringLiteral("wrong"), QStringLiteral("dXNlcjp3cm9uZw")})
      QVERIFY2(!failure.contains(credential), qPrintable(failure));
  }

  // Twenty requests at once to one server go on six connections at most,
  // the others waiting for one of them to be free.
  void manyRequestsAtOnceShareSixConnections() {
    WireServer server(QList<QByteArray>(20, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
    HttpClient client;
    std::vector<QCoro::Task<HttpResponse>> going;
    for (int i = 0; i < 20; ++i) going.push_back(client.get(server.url()));
    for (QCoro::Task<HttpResponse>& task : going) QCOMPARE(test::await(std::move(task)).body, "ok");
    QCOMPARE(server.requestLines.size(), 20);
    QVERIFY2(server.connections <= 6, qPrintable(QString::number(server.connections)));
  }

  // A certificate that SSL_CERT_FILE or SSL_CERT_DIR names is trusted,
  // besides the system's; without them the same server is refused.
  void certificatesTheVariablesNameAreTrusted_data() {
    QTest::addColumn<QByteArray>("variable");
    QTest::newRow("SSL_CERT_FILE") << QByteArray("SSL_CERT_FILE");
    QTest::newRow("SSL_CERT_DIR") << QByteArray("SSL_CERT_DIR");
  }
  void certificatesTheVariablesNameAreTrusted() {
    QFETCH(QByteArray, variable);
    if (!QSslSocket::supportsSsl()) QSKIP("no TLS backend");
    WireServer server({kOk, kOk}, &kLocalIdentity);
    const EnvironmentKept environment({"SSL_CERT_FILE", "SSL_CERT_DIR"});
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("local.pem")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(kLocalCertificate);
    file.close();
    HttpClient client;
    QVERIFY(failureOf(client.get(server.url(QStringLiteral("https")))).startsWith(QStringLiteral("SSL handshake failed: ")));
    qputenv(variable.constData(), QFile::encodeName(variable == "SSL_CERT_FILE" ? file.fileName() : dir.path()));
    QCOMPARE(test::await(client.get(server.url(QStringLiteral("https")))).body, "ok");
  }

  // Every TLS failure reads the same way, as a certificate nothing vouches
  // for does: a server that speaks no TLS, and one that offers TLS 1.1 at
  // most.
  void everyTlsFailureReadsAsAFailedHandshake() {
    if (!QSslSocket::supportsSsl()) QSKIP("no TLS backend");
    QTcpServer notTls;
    QVERIFY(notTls.listen(QHostAddress::LocalHost, 0));
    connect(&notTls, &QTcpServer::newConnection, &notTls, [&notTls] {
      while (QTcpSocket* socket = notTls.nextPendingConnection()) {
        socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
      }
    });
    // A server that speaks TLS 1.1 at most, which the client refuses.
    QSslServer old;
    QSslConfiguration serving = QSslConfiguration::defaultConfiguration();
    serving.setLocalCertificate(QSslCertificate(QByteArray(kLocalCertificate)));
    serving.setPrivateKey(QSslKey(QByteArray(kLocalKey), QSsl::Ec));
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    serving.setProtocol(QSsl::TlsV1_1);
    QT_WARNING_POP
    old.setSslConfiguration(serving);
    QVERIFY(old.listen(QHostAddress::LocalHost, 0));
    const TrustKept trust(kLocalCertificate);
    HttpClient client;
    for (const quint16 port : {notTls.serverPort(), old.serverPort()}) {
      const QString failure = failureOf(client.get(QUrl(QStringLiteral("https://127.0.0.1:%1/x").arg(port))));
      QVERIFY2(failure.startsWith(QStringLiteral("SSL handshake failed: ")) && !failure.contains(QStringLiteral("Error during")),
               qPrintable(failure));
    }
  }
};

TAVREL_TEST_GUILESS_MAIN(HttpConnectionsTests)
#include "http_connections_tests.moc"
