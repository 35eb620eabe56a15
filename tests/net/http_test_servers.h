#pragma once
// Servers on the loopback address that the HTTP client's tests talk to over
// real sockets: one that answers with bytes as they go on the wire, plain or
// over TLS, and a forward proxy.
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

struct TlsIdentity {
  const char* certificate;
  const char* key;
};
inline constexpr TlsIdentity kLocalIdentity{kLocalCertificate, kLocalKey};
inline constexpr TlsIdentity kNamedIdentity{kNamedCertificate, kNamedKey};

// A server that answers each request of a connection with the next of
// `answers`, bytes as they go on the wire, once it has read the request
// whole (its head and the body its Content-Length gives), and closes the
// connection after an answer whose headers say so. An empty answer: the
// server closes the connection instead. With `answersBeforeBody` it answers
// once the head is in, reads nothing more and closes after the answer, as
// a server refusing an upload does. Over TLS when given an identity.
struct WireServer {
  std::unique_ptr<QTcpServer> server;
  QList<QByteArray> answers;
  bool answersBeforeBody = false;
  int connections = 0;
  QList<QByteArray> requestLines;  // of every request read, in order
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
        if (bodyLeft > 0) break;
        inBody = false;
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
    }
    socket->setProperty("pending", pending);
    socket->setProperty("bodyLeft", bodyLeft);
    socket->setProperty("inBody", inBody);
  }
};

// A forward proxy: a CONNECT request opens a tunnel to `target` on the
// loopback address, whatever host it names; a request in absolute form is
// answered by the proxy itself with "via proxy". It keeps the first line of
// every request it was given.
struct ForwardProxy {
  QTcpServer server;
  quint16 target = 0;
  QList<QByteArray> requestLines;

  explicit ForwardProxy(quint16 targetPort) : target(targetPort) {
    server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
      while (QTcpSocket* client = server.nextPendingConnection())
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, client] { _read(client); });
    });
  }
  QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }

 private:
  void _read(QTcpSocket* client) {
    if (auto* tunnel = client->property("tunnel").value<QTcpSocket*>()) {
      tunnel->write(client->readAll());
      return;
    }
    QByteArray pending = client->property("pending").toByteArray() + client->readAll();
    for (qsizetype end; (end = pending.indexOf("\r\n\r\n")) >= 0;) {
      const QByteArray line = pending.left(pending.indexOf("\r\n"));
      pending.remove(0, end + 4);
      requestLines.append(line);
      if (!line.startsWith("CONNECT ")) {
        client->write("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nvia proxy");
        continue;
      }
      auto* tunnel = new QTcpSocket(client);
      client->setProperty("tunnel", QVariant::fromValue(tunnel));
      QObject::connect(tunnel, &QTcpSocket::connected, client, [client, tunnel, rest = pending] {
        client->write("HTTP/1.1 200 Connection established\r\n\r\n");
        if (!rest.isEmpty()) tunnel->write(rest);
      });
      QObject::connect(tunnel, &QTcpSocket::readyRead, client, [client, tunnel] { client->write(tunnel->readAll()); });
      QObject::connect(tunnel, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
      QObject::connect(client, &QTcpSocket::disconnected, tunnel, &QTcpSocket::disconnectFromHost);
      tunnel->connectToHost(QHostAddress::LocalHost, target);
      return;
    }
    client->setProperty("pending", pending);
  }
};

}  // namespace tavrel::test
