#pragma once
// The server the transfer bench's sides talk to, on loopback over plain HTTP
// and over TLS. It is written on OpenSSL and blocking sockets, a thread a
// connection, so that it stays well ahead of any client it serves: an
// answer goes out from bytes made before the first request in large
// writes, and an upload is read in large reads and not kept, so that its
// own memory does not grow with a body.
//   GET /plain      the file, Content-Length
//   GET /gzip       the file gzipped, Content-Encoding: gzip
//   PUT /upload     read whole; answered 201 "<bytes> <crc32 hex>"
#include <QByteArray>
#include <QString>

#include <memory>

class TransferServer {
 public:
  // `certificate` and `key` in PEM.
  TransferServer(QByteArray plain, QByteArray gzip, const QByteArray& certificate, const QByteArray& key);
  ~TransferServer();
  TransferServer(const TransferServer&) = delete;
  TransferServer& operator=(const TransferServer&) = delete;

  // "http://127.0.0.1:<port> https://127.0.0.1:<port>"
  QString urls() const;

 private:
  struct State;
  std::unique_ptr<State> _state;
};
