#pragma once
// The server the transfer bench's sides talk to, on loopback over plain HTTP
// and over TLS. It answers from bytes made before the first request, hands
// them to the connection a piece at a time as it drains, and reads an
// upload without keeping it, so that it stays faster than any client it
// serves and its own memory does not grow with a body.
//   GET /plain      the file, Content-Length
//   GET /gzip       the file gzipped, Content-Encoding: gzip
//   PUT /upload     read whole; answered 201 "<bytes> <crc32 hex>"
#include <QByteArray>
#include <QObject>
#include <QSslConfiguration>
#include <QString>

class QSslServer;
class QTcpServer;
class QTcpSocket;

class TransferServer : public QObject {
 public:
  TransferServer(QByteArray plain, QByteArray gzip, const QSslConfiguration& tls, QObject* parent = nullptr);

  // "http://127.0.0.1:<port> https://127.0.0.1:<port>"
  QString urls() const;

 private:
  void _accept(QTcpSocket* socket);

  QByteArray _plain;
  QByteArray _gzip;
  QTcpServer* _http;
  QSslServer* _https;
};
