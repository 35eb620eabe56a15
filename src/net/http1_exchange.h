#pragma once
// One HTTP/1.1 request and its answer, over a connection of the client's
// own: one an earlier answer left open to the same server, or a new one.
// The answer is read by Http1Reader, so that framing which does not parse
// is a cut answer and never the end of a whole one. At most a few MiB of
// the body wait unread; the connection's own buffer holds the server back
// beyond that.
#include "net/http1_reader.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <vector>

class QAbstractSocket;
class QTimer;

namespace tavrel {

// Open connections that answers left idle, a few a server, each for a
// minute at most.
class Http1Connections : public QObject {
  Q_OBJECT
 public:
  explicit Http1Connections(QObject* parent = nullptr) : QObject(parent) {}
  ~Http1Connections() override;

  // An idle connection to `url`'s server (`reused` set), or a new one on its way.
  QAbstractSocket* take(const QUrl& url, bool& reused);
  // A new connection to `url`'s server, on its way.
  QAbstractSocket* open(const QUrl& url);
  // A connection whose answer ended whole and that may carry another request.
  void giveBack(const QUrl& url, QAbstractSocket* socket);

 private:
  struct Idle {
    QString origin;
    QAbstractSocket* socket;
    QTimer* expiry;
  };
  void _drop(QAbstractSocket* socket);
  std::vector<Idle> _idle;
};

class Http1Exchange : public QObject {
  Q_OBJECT
 public:
  enum class End {
    none,            // still going
    whole,           // the whole answer is in; what remains unread is its body's end
    cut,             // the connection ended before the answer, or its framing does not parse
    notHttp,         // what came is no HTTP answer
    codingNotAsked,  // the body came in a transfer coding other than chunked
    failed,          // no answer: the connection could not be made or failed first (errorString())
    aborted,
  };

  // Sends at once. `head` is the request's head whole, its blank line
  // included; `body` follows it.
  Http1Exchange(Http1Connections& connections, QUrl url, QByteArray head, QByteArray body, bool headRequest);
  ~Http1Exchange() override;

  int status() const { return _reader.status(); }
  const QList<QPair<QByteArray, QByteArray>>& headers() const { return _reader.headers(); }
  QByteArray header(QByteArrayView name) const { return _reader.header(name); }
  qint64 contentLength() const { return _reader.contentLength(); }
  Http1Reader::Framing framing() const { return _reader.framing(); }

  // The body's bytes that came and are not read yet.
  qint64 bytesAvailable() const { return _out.size() - _outAt; }
  QByteArray read(qint64 most);
  bool isFinished() const { return _end != End::none; }
  End end() const { return _end; }
  QString errorString() const { return _error; }
  void abort();

 Q_SIGNALS:
  void readyRead();
  void finished();
  // Bytes went out or came in.
  void progressed();
  // The request's last byte went out.
  void sent();

 private:
  void _attach(QAbstractSocket* socket, bool reused);
  void _send();
  void _onWritten(qint64 bytes);
  void _feed();
  void _pump();
  void _pumpLater();
  void _onClosed();
  void _onError(int error);
  bool _retry();
  void _finish(End end);
  void _release(bool reusable);

  QPointer<Http1Connections> _connections;
  QUrl _url;
  QByteArray _head;
  QByteArray _body;
  QAbstractSocket* _socket = nullptr;
  bool _reused = false;
  bool _retried = false;
  bool _closed = false;      // the connection ended; what it holds is still read
  bool _failedOn = false;    // an error other than the close came once the answer had begun
  bool _sentAll = false;
  bool _pumpQueued = false;
  qint64 _handed = 0;        // of head and body, given to the connection
  qint64 _written = 0;       // of head and body, gone out
  qint64 _answerBytes = 0;   // read from the connection
  QByteArray _in;            // read and not yet parsed, from _inAt
  qsizetype _inAt = 0;
  QByteArray _out;           // the body, unread from _outAt
  qsizetype _outAt = 0;
  Http1Reader _reader;
  QStringList _sslErrors;
  QString _error;
  End _end = End::none;
};

}  // namespace tavrel
