#pragma once
// Servers on the loopback address that the HTTP client's tests talk to over
// real sockets: one that answers with bytes as they go on the wire, plain or
// over TLS, a forward proxy and a SOCKS5 proxy.
#include "support/local_certificate.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace tavrel::test {

// A certificate for the host name org.example, which a test resolves to the
// loopback address itself or reaches through its proxy.
inline constexpr char kNamedCertificate[] = R"(-----BEGIN CERTIFICATE-----
MIIBmjCCAUGgAwIBAgIUBV212qi5CgETYpfwIbdfSk2pj1gwCgYIKoZIzj0EAwIw
FjEUMBIGA1UEAwwLb3JnLmV4YW1wbGUwIBcNMjYxMjE3MjEwMzU4WhgPMjEyNjEx
MjMyMTAzNThaMBYxFDASBgNVBAMMC29yZy5leGFtcGxlMFkwEwYHKoZIzj0CAQYI
KoZIzj0DAQcDQgAEBcQGZeNKCUA687p06uUqIEHsFHdf4ao8FWEK2tBMdwLjHkrF
6YvfOn7U30BKu9kYqSPt3g06hvLZleHh3c7i46NrMGkwHQYDVR0OBBYEFPzUwSni
vkoZWob0fkZrznI5MqgTMB8GA1UdIwQYMBaAFPzUwSnivkoZWob0fkZrznI5MqgT
MBYGA1UdEQQPMA2CC29yZy5leGFtcGxlMA8GA1UdEwEB/wQFMAMBAf8wCgYIKoZI
zj0EAwIDRwAwRAIgamis6xoo4K3/2wTKsxa2BFNFqojnl3jxFP5P1Zu4JWsCIHNB
CnY+WRGPnL/Rt5kp5OydBpsPiWpsmBjMGVvuwKp2
-----END CERTIFICATE-----)";
inline constexpr char kNamedKey[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgt6GpT0IKYlm5W3sA
lCm3wq7EanPC/gmtsDmJkhG7uw2hRANCAAQFxAZl40oJQDrzunTq5SogQewUd1/h
qjwVYQra0Ex3AuMeSsXpi986ftTfQEq72RipI+3eDTqG8tmV4eHdzuLj
-----END PRIVATE KEY-----)";

// One for 192.0.2.1, an address no network routes, which a test's proxy
// takes to the loopback address: the client connects to it by address.
inline constexpr char kFarCertificate[] = R"(-----BEGIN CERTIFICATE-----
MIIBjzCCATagAwIBAgIUOmAcUCJngo/hKqx46S9aa/EegK4wCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJMTkyLjAuMi4xMCAXDTI2MTIxODA2MTEwMFoYDzIxMjYxMTI0
MDYxMTAwWjAUMRIwEAYDVQQDDAkxOTIuMC4yLjEwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAARqoo2W373nWLT0Ee3DElnQfCavIHILR9JIdCZ10SIGWiUHtGVfTPDE
7EexpcrvrgnlbA8yz/FdqfTKUHPbJbGho2QwYjAdBgNVHQ4EFgQUsujyce0nORkk
Q9E0+WMIBlLTVf4wHwYDVR0jBBgwFoAUsujyce0nORkkQ9E0+WMIBlLTVf4wDwYD
VR0RBAgwBocEwAACATAPBgNVHRMBAf8EBTADAQH/MAoGCCqGSM49BAMCA0cAMEQC
IEmuSr5UZhGzpisqfUUwmTSqqzIymRuGQlJQrPic89+RAiBuujMPMFFXJ8mDEbhN
ysiZehOlZ3/FfXNqMGG2T4nbVA==
-----END CERTIFICATE-----)";
inline constexpr char kFarKey[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgm80Bo0+0YfsOMfhi
pvReI9Ks9ZGQ7mpewsymBNv6wdehRANCAARqoo2W373nWLT0Ee3DElnQfCavIHIL
R9JIdCZ10SIGWiUHtGVfTPDE7EexpcrvrgnlbA8yz/FdqfTKUHPbJbGh
-----END PRIVATE KEY-----)";

struct TlsIdentity {
  const char* certificate;
  const char* key;
};
inline constexpr TlsIdentity kLocalIdentity{kLocalCertificate, kLocalKey};
inline constexpr TlsIdentity kNamedIdentity{kNamedCertificate, kNamedKey};
inline constexpr TlsIdentity kFarIdentity{kFarCertificate, kFarKey};

// A server that answers each request of a connection with the next of
// `answers`, bytes as they go on the wire, once it has read the request
// whole (its head and the body its Content-Length gives), and closes the
// connection after an answer whose headers say so. An empty answer: the
// server closes the connection instead. With `answersBeforeBody` it answers
// once the head is in, reads nothing more and closes after the answer, as
// a server refusing an upload does; with `answersOnHead` it answers once the
// head is in and reads the body on. Over TLS when given an identity.
struct WireServer {
  std::unique_ptr<QTcpServer> server;
  QList<QByteArray> answers;
  bool answersBeforeBody = false;
  bool answersOnHead = false;
  qint64 bodyBytes = 0;  // of every request read
  int connections = 0;
  QList<QByteArray> requestLines;  // of every request read, in order
  QList<QByteArray> requestHeads;  // the same requests' heads whole
  QList<QTcpSocket*> sockets;      // every connection accepted, in order

  explicit WireServer(QList<QByteArray> list, const TlsIdentity* identity = nullptr, quint16 port = 0,
                      const QHostAddress& address = QHostAddress::LocalHost)
      : answers(std::move(list)) {
    if (identity) {
      auto tls = std::make_unique<QSslServer>();
      QSslConfiguration serving = QSslConfiguration::defaultConfiguration();
      serving.setLocalCertificate(QSslCertificate(QByteArray(identity->certificate)));
      serving.setPrivateKey(QSslKey(QByteArray(identity->key), QSsl::Ec));
      tls->setSslConfiguration(serving);
      server = std::move(tls);
    } else {
      server = std::make_unique<QTcpServer>();
    }
    server->listen(address, port);
    QObject::connect(server.get(), &QTcpServer::pendingConnectionAvailable, server.get(), [this] {
      while (QTcpSocket* socket = server->nextPendingConnection()) {
        ++connections;
        sockets.append(socket);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { _read(socket); });
      }
    });
  }
  quint16 port() const { return server->serverPort(); }
  QUrl url(const QString& scheme = QStringLiteral("http"), const QString& host = QStringLiteral("127.0.0.1")) const {
    return QUrl(QStringLiteral("%1://%2:%3/x").arg(scheme, host).arg(port()));
  }

 private:
  // The body is counted off as it comes, never gathered: an upload may be
  // large.
  void _read(QTcpSocket* socket) {
    if (socket->property("refused").toBool()) return;
    QByteArray pending = socket->property("pending").toByteArray() + socket->readAll();
    qint64 bodyLeft = socket->property("bodyLeft").toLongLong();
    bool inBody = socket->property("inBody").toBool();
    for (;;) {
      if (inBody) {
        const qint64 used = std::min<qint64>(bodyLeft, pending.size());
        pending.remove(0, used);
        bodyLeft -= used;
        bodyBytes += used;
        if (bodyLeft > 0) break;
        inBody = false;
        if (answersOnHead) continue;
        const QByteArray answer = answers.takeFirst();
        // An empty answer: the server closes the connection instead.
        if (answer.isEmpty()) {
          socket->disconnectFromHost();
          return;
        }
        socket->write(answer);
        if (answer.left(answer.indexOf("\r\n\r\n")).contains("Connection: close")) {
          socket->disconnectFromHost();
          return;
        }
        continue;
      }
      const qsizetype end = pending.indexOf("\r\n\r\n");
      if (end < 0 || answers.isEmpty()) break;
      const QByteArray head = pending.left(end);
      requestLines.append(head.left(head.indexOf("\r\n")));
      requestHeads.append(head);
      if (answersBeforeBody) {
        socket->setProperty("refused", true);
        socket->setReadBufferSize(1);
        socket->write(answers.takeFirst());
        socket->disconnectFromHost();
        return;
      }
      bodyLeft = 0;
      for (const QByteArray& line : head.split('\n'))
        if (line.toLower().startsWith("content-length:")) bodyLeft = line.mid(15).trimmed().toLongLong();
      pending.remove(0, end + 4);
      inBody = true;
      if (answersOnHead) socket->write(answers.takeFirst());
    }
    socket->setProperty("pending", pending);
    socket->setProperty("bodyLeft", bodyLeft);
    socket->setProperty("inBody", inBody);
  }
};

// A proxy's tunnel from `client` to `target` on the loopback address:
// once it is open, `reply` goes to the client and `rest` (what the client
// sent after its request) on to the target.
inline void openTunnel(QTcpSocket* client, quint16 target, QByteArray reply, QByteArray rest) {
  auto* tunnel = new QTcpSocket(client);
  client->setProperty("tunnel", QVariant::fromValue(tunnel));
  client->setProperty("pending", QByteArray());
  QObject::connect(tunnel, &QTcpSocket::connected, client, [client, tunnel, reply = std::move(reply), rest = std::move(rest)] {
    client->write(reply);
    if (!rest.isEmpty()) tunnel->write(rest);
  });
  QObject::connect(tunnel, &QTcpSocket::readyRead, client, [client, tunnel] { client->write(tunnel->readAll()); });
  QObject::connect(tunnel, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
  QObject::connect(client, &QTcpSocket::disconnected, tunnel, &QTcpSocket::disconnectFromHost);
  tunnel->connectToHost(QHostAddress::LocalHost, target);
}

// Listens on the loopback address and hands `read` each client whose bytes came.
template <class Read>
void serveClients(QTcpServer& server, Read read) {
  server.listen(QHostAddress::LocalHost, 0);
  QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, read] {
    while (QTcpSocket* client = server.nextPendingConnection())
      QObject::connect(client, &QTcpSocket::readyRead, client, [read, client] { read(client); });
  });
}

// Whether the client's bytes go through an open tunnel; they are sent on if so.
inline bool tunnelled(QTcpSocket* client) {
  auto* tunnel = client->property("tunnel").value<QTcpSocket*>();
  if (tunnel) tunnel->write(client->readAll());
  return tunnel != nullptr;
}

// A forward proxy: a CONNECT request opens a tunnel to `target` on the
// loopback address, whatever host it names; a request in absolute form is
// answered by the proxy itself with "via proxy". It keeps the first line of
// every request it was given.
struct ForwardProxy {
  QTcpServer server;
  quint16 target = 0;
  QList<QByteArray> requestLines;

  explicit ForwardProxy(quint16 targetPort) : target(targetPort) {
    serveClients(server, [this](QTcpSocket* client) { _read(client); });
  }
  QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }

 private:
  void _read(QTcpSocket* client) {
    if (tunnelled(client)) return;
    QByteArray pending = client->property("pending").toByteArray() + client->readAll();
    for (qsizetype end; (end = pending.indexOf("\r\n\r\n")) >= 0;) {
      const QByteArray line = pending.left(pending.indexOf("\r\n"));
      pending.remove(0, end + 4);
      requestLines.append(line);
      if (!line.startsWith("CONNECT ")) {
        client->write("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nvia proxy");
        continue;
      }
      openTunnel(client, target, "HTTP/1.1 200 Connection established\r\n\r\n", pending);
      return;
    }
    client->setProperty("pending", pending);
  }
};

// An HTTP proxy that asks for Basic credentials: a request without
// `expected` in its Proxy-Authorization is answered 407 with a Basic
// challenge (the connection kept, the page echoing what it was given), one with them is taken on to `target` on
// the loopback address, whatever host it names: a CONNECT as a tunnel, a
// request in absolute form (heads alone, no bodies) forwarded in origin
// form without the proxy's header. With `refusal` set, every CONNECT is
// answered with that status instead. It keeps every head it was given.
struct CredentialProxy {
  QTcpServer server;
  quint16 target = 0;
  QByteArray expected;  // "Basic " and user:password in Base64
  int refusal = 0;
  QList<QByteArray> heads;

  CredentialProxy(quint16 targetPort, const QByteArray& userAndPassword)
      : target(targetPort), expected("Basic " + userAndPassword.toBase64()) {
    serveClients(server, [this](QTcpSocket* client) { _read(client); });
  }
  // The proxy's URL for a proxy variable, with `credentials` ("user:password") in it.
  QString url(const QString& credentials) const {
    return QStringLiteral("http://%1@127.0.0.1:%2").arg(credentials).arg(server.serverPort());
  }

 private:
  static QByteArray headerOf(const QByteArray& head, const QByteArray& name) {
    for (const QByteArray& line : head.split('\n'))
      if (line.toLower().startsWith(name.toLower() + ':')) return line.mid(name.size() + 1).trimmed();
    return {};
  }
  // The server's side of a client's connection for forwarded requests, opened with the first.
  QTcpSocket* _onward(QTcpSocket* client) {
    if (auto* onward = client->property("onward").value<QTcpSocket*>()) return onward;
    auto* onward = new QTcpSocket(client);
    client->setProperty("onward", QVariant::fromValue(onward));
    QObject::connect(onward, &QTcpSocket::readyRead, client, [client, onward] { client->write(onward->readAll()); });
    QObject::connect(onward, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
    QObject::connect(client, &QTcpSocket::disconnected, onward, &QTcpSocket::disconnectFromHost);
    onward->connectToHost(QHostAddress::LocalHost, target);
    return onward;
  }
  void _read(QTcpSocket* client) {
    if (tunnelled(client)) return;
    QByteArray pending = client->property("pending").toByteArray() + client->readAll();
    for (qsizetype end; (end = pending.indexOf("\r\n\r\n")) >= 0;) {
      const QByteArray head = pending.left(end + 2);
      pending.remove(0, end + 4);
      heads.append(head);
      const bool tunnel = head.startsWith("CONNECT ");
      if (tunnel && refusal != 0) {
        client->write("HTTP/1.1 " + QByteArray::number(refusal) + " Refused\r\nContent-Length: 0\r\n\r\n");
        continue;
      }
      if (const QByteArray given = headerOf(head, "Proxy-Authorization"); given != expected) {
        // Its page shows what it was given, as a careless proxy's may.
        const QByteArray page = "Proxy-Authorization: " + given;
        client->write("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"tests\"\r\n"
                      "Content-Length: " + QByteArray::number(page.size()) + "\r\n\r\n" + page);
        continue;
      }
      if (tunnel) {
        openTunnel(client, target, "HTTP/1.1 200 Connection established\r\n\r\n", pending);
        return;
      }
      QTcpSocket* onward = _onward(client);
      // "GET http://host:port/path HTTP/1.1" goes on as "GET /path HTTP/1.1".
      QList<QByteArray> lines = head.split('\n');
      QList<QByteArray> words = lines[0].split(' ');
      const QByteArray absolute = words.value(1);
      const qsizetype path = absolute.indexOf('/', absolute.indexOf("//") + 2);
      words[1] = path < 0 ? QByteArray("/") : absolute.mid(path);
      lines[0] = words.join(' ');
      QByteArray forwarded;
      for (const QByteArray& line : lines)
        if (!line.toLower().startsWith("proxy-authorization:") && !line.isEmpty()) forwarded += line + '\n';
      onward->write(forwarded + "\r\n");
    }
    client->setProperty("pending", pending);
  }
};

// A SOCKS5 proxy (no authentication, CONNECT alone): every connection is
// tunnelled to `target` on the loopback address, whatever it asks for. It
// keeps what each asked for: "name <host>:<port>" where the client left the
// lookup to the proxy, "address <address>:<port>" where it looked the name
// up itself.
struct Socks5Proxy {
  QTcpServer server;
  quint16 target = 0;
  QList<QByteArray> asked;

  explicit Socks5Proxy(quint16 targetPort) : target(targetPort) {
    serveClients(server, [this](QTcpSocket* client) { _read(client); });
  }
  quint16 port() const { return server.serverPort(); }

 private:
  void _read(QTcpSocket* client) {
    if (tunnelled(client)) return;
    QByteArray pending = client->property("pending").toByteArray() + client->readAll();
    const auto byte = [&pending](qsizetype at) { return at < pending.size() ? int(quint8(pending[at])) : -1; };
    if (!client->property("greeted").toBool()) {
      // The version, the count of methods and the methods: "no authentication" is chosen.
      if (byte(1) < 0 || pending.size() < 2 + byte(1)) {
        client->setProperty("pending", pending);
        return;
      }
      pending.remove(0, 2 + byte(1));
      client->write(QByteArray("\x05\x00", 2));
      client->setProperty("greeted", true);
    }
    // The version, CONNECT, a reserved byte, the kind of address, the address and the port.
    const int kind = byte(3);
    const qsizetype length = kind == 1 ? 4 : kind == 4 ? 16 : kind == 3 ? 1 + byte(4) : -1;
    if (length <= 0 || pending.size() < 4 + length + 2) {
      client->setProperty("pending", pending);
      return;
    }
    const char* place = pending.constData() + 4;
    QByteArray named;
    if (kind == 3)
      named = "name " + QByteArray(place + 1, length - 1);
    else if (kind == 1)
      named = "address " + QHostAddress(qFromBigEndian<quint32>(place)).toString().toLatin1();
    else
      named = "address " + QHostAddress(reinterpret_cast<const quint8*>(place)).toString().toLatin1();
    asked.append(named + ':' + QByteArray::number(qFromBigEndian<quint16>(place + length)));
    pending.remove(0, 4 + length + 2);
    // Bound to 127.0.0.1 and the port 0: the client uses neither.
    openTunnel(client, target, QByteArray("\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x00", 10), pending);
  }
};

}  // namespace tavrel::test
