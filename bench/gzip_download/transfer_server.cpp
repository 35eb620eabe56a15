#include "transfer_server.h"

#include <QHostAddress>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>
#include <memory>
#include <vector>

#include <zlib.h>

namespace {

// What is handed to a connection at once, and what may wait in it unsent.
constexpr qsizetype kServePieceBytes = 1 << 20;
constexpr qint64 kServeAheadBytes = 4 << 20;

qint64 unsent(QTcpSocket& socket) {
  qint64 waiting = socket.bytesToWrite();
  if (auto* ssl = qobject_cast<QSslSocket*>(&socket)) waiting += ssl->encryptedBytesToWrite();
  return waiting;
}

// One connection's requests, one after another.
struct Connection {
  QTcpSocket* socket;
  QByteArray head;         // of the request being read
  qint64 uploadLeft = -1;  // of its body, while one is read
  qint64 uploaded = 0;
  uLong crc = 0;
  QByteArray answer;       // the body going out
  qsizetype answerAt = 0;
  std::vector<char> scratch = std::vector<char>(kServePieceBytes);
};

QByteArray headerOf(const QByteArray& head, QByteArrayView name) {
  for (const QByteArray& line : head.split('\n')) {
    const qsizetype colon = line.indexOf(':');
    if (colon > 0 && QByteArrayView(line).first(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
      return line.mid(colon + 1).trimmed();
  }
  return {};
}

void sendMore(Connection& c) {
  while (c.answerAt < c.answer.size() && unsent(*c.socket) < kServeAheadBytes) {
    const qsizetype piece = std::min(c.answer.size() - c.answerAt, kServePieceBytes);
    c.socket->write(c.answer.constData() + c.answerAt, piece);
    c.answerAt += piece;
  }
}

void answer(Connection& c, QByteArray status, QByteArray headers, QByteArray body) {
  c.socket->write("HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + QByteArray::number(body.size()) +
                  "\r\n\r\n");
  c.answer = std::move(body);
  c.answerAt = 0;
  sendMore(c);
}

// Takes `n` bytes of the upload being read; answers once the last is in.
void takeUploaded(Connection& c, const char* data, qint64 n) {
  c.crc = crc32(c.crc, reinterpret_cast<const Bytef*>(data), uInt(n));
  c.uploaded += n;
  c.uploadLeft -= n;
  if (c.uploadLeft > 0) return;
  c.uploadLeft = -1;
  answer(c, "201 Created", "Content-Type: text/plain\r\n",
         QByteArray::number(c.uploaded) + ' ' + QByteArray::number(qulonglong(c.crc), 16));
}

}  // namespace

TransferServer::TransferServer(QByteArray plain, QByteArray gzip, const QSslConfiguration& tls, QObject* parent)
    : QObject(parent), _plain(std::move(plain)), _gzip(std::move(gzip)), _http(new QTcpServer(this)),
      _https(new QSslServer(this)) {
  _https->setSslConfiguration(tls);
  if (!_http->listen(QHostAddress::LocalHost, 0) || !_https->listen(QHostAddress::LocalHost, 0))
    qFatal("the transfer server cannot listen on loopback");
  for (QTcpServer* server : {_http, static_cast<QTcpServer*>(_https)}) {
    connect(server, &QTcpServer::pendingConnectionAvailable, this, [this, server] {
      while (QTcpSocket* socket = server->nextPendingConnection()) _accept(socket);
    });
  }
  connect(_https, &QSslServer::sslErrors, this, [](QSslSocket*, const QList<QSslError>& errors) {
    for (const QSslError& e : errors) std::fprintf(stderr, "server tls: %s\n", qPrintable(e.errorString()));
  });
}

QString TransferServer::urls() const {
  return QStringLiteral("http://127.0.0.1:%1 https://127.0.0.1:%2").arg(_http->serverPort()).arg(_https->serverPort());
}

void TransferServer::_accept(QTcpSocket* socket) {
  auto c = std::make_shared<Connection>();
  c->socket = socket;
  connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  const auto more = [c] { sendMore(*c); };
  if (auto* ssl = qobject_cast<QSslSocket*>(socket))
    connect(ssl, &QSslSocket::encryptedBytesWritten, socket, more);
  else
    connect(socket, &QTcpSocket::bytesWritten, socket, more);
  connect(socket, &QTcpSocket::readyRead, socket, [this, c] {
    for (;;) {
      if (c->uploadLeft > 0) {
        const qint64 got = c->socket->read(c->scratch.data(), std::min<qint64>(c->uploadLeft, kServePieceBytes));
        if (got <= 0) return;
        takeUploaded(*c, c->scratch.data(), got);
        continue;
      }
      if (c->socket->bytesAvailable() <= 0) return;
      c->head += c->socket->readAll();
      const qsizetype end = c->head.indexOf("\r\n\r\n");
      if (end < 0) return;
      const QByteArray head = c->head.left(end + 2);
      const QByteArray rest = c->head.mid(end + 4);
      c->head.clear();
      const QList<QByteArray> line = head.left(head.indexOf('\r')).split(' ');
      const QByteArray method = line.value(0), path = line.value(1);
      if (method == "GET" && path == "/plain") {
        answer(*c, "200 OK", "Content-Type: text/csv\r\n", _plain);
      } else if (method == "GET" && path == "/gzip") {
        answer(*c, "200 OK", "Content-Type: text/csv\r\nContent-Encoding: gzip\r\n", _gzip);
      } else if ((method == "PUT" || method == "POST") && path == "/upload") {
        c->uploadLeft = headerOf(head, "Content-Length").toLongLong();
        c->uploaded = 0;
        c->crc = crc32(0, nullptr, 0);
        // The body's first bytes may have come with the head.
        takeUploaded(*c, rest.constData(), std::min<qint64>(rest.size(), c->uploadLeft));
        continue;
      } else {
        answer(*c, "404 Not Found", "Content-Type: text/plain\r\n", "no such file");
      }
      if (!rest.isEmpty()) c->head = rest;
    }
  });
}
