#pragma once
// One HTTP/1.1 request and its answer, over a connection of the client's
// own: one an earlier answer left open to the same server, or a new one.
// The answer is read by Http1Reader, so that framing which does not parse
// is a cut answer and never the end of a whole one. At most a MiB or so of
// the body waits unread; the connection's own buffer holds the server back
// beyond that.
#include "net/http1_reader.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <deque>
#include <functional>
#include <vector>

class QAbstractSocket;
class QTimer;

namespace tavrel {

class Http1Dialer;
class Http1Exchange;

// The connections of one client: at most six in use a server, the
// exchanges beyond that waiting their turn in order; open ones that answers
// left idle, each for a minute at most. A new connection goes through the
// proxy Qt's proxy lookup finds for the URL, or straight to the server's
// addresses, the next one tried when the last has not connected within a
// moment.
class Http1Connections : public QObject {
  Q_OBJECT
 public:
  // The addresses of a host name, in place of the system's lookup.
  using Resolver = std::function<QList<QHostAddress>(const QString& host)>;

  explicit Http1Connections(QObject* parent = nullptr) : QObject(parent) {}
  ~Http1Connections() override;

  // Tests give host names their addresses.
  void setResolver(Resolver resolver) { _resolver = std::move(resolver); }
  const Resolver& resolver() const { return _resolver; }
  // How long an address has to connect before the next one is tried too.
  static constexpr std::chrono::milliseconds kNextAddressAfter{250};
  // How long a new connection may take to be made, every address tried (a
  // tunnel: until the proxy opened it); zero leaves it to the system.
  void setConnectLimit(std::chrono::milliseconds limit) { _connectLimit = limit; }
  std::chrono::milliseconds connectLimit() const { return _connectLimit; }

  // The TLS settings of a new connection: the default ones, trusting too
  // the certificates SSL_CERT_FILE and SSL_CERT_DIR name where they are set.
  QSslConfiguration tlsConfiguration();

 private:
  friend class Http1Exchange;
  struct Idle {
    QString road;
    QAbstractSocket* socket;
    QTimer* expiry;
  };
  struct Server {
    int inUse = 0;
    std::deque<QPointer<Http1Exchange>> waiting;
  };

  // The exchange is given its turn now or once one of its server's
  // connections is free.
  void _enqueue(Http1Exchange* exchange);
  void _withdraw(Http1Exchange* exchange);
  void _free(const QString& origin);
  // An idle connection on `road` that is still open and holds nothing, or null.
  QAbstractSocket* _takeIdle(const QString& road);
  void _giveBack(const QString& road, QAbstractSocket* socket);
  void _drop(QAbstractSocket* socket);

  std::vector<Idle> _idle;
  QHash<QString, Server> _servers;
  Resolver _resolver;
  std::chrono::milliseconds _connectLimit{0};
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

  // Sends as soon as a connection is there. `head` is the request's head
  // whole, its blank line included; `body` follows it. Only a `repeatable`
  // request goes again, once, when a kept connection ends before any byte
  // of its answer.
  Http1Exchange(Http1Connections& connections, QUrl url, QByteArray head, QByteArray body, bool headRequest,
                bool repeatable);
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
  // Still waiting for one of the server's connections to be its own.
  bool waitsForTurn() const { return _stage == Stage::queued && !_holdsTurn; }
  // The credentials the request carries to a proxy it is forwarded to, as
  // they go on the wire, for a message to keep out.
  QStringList proxyCredentials() const;
  End end() const { return _end; }
  QString errorString() const { return _error; }
  void abort();

 Q_SIGNALS:
  void readyRead();
  void finished();
  // One of the server's connections is the exchange's own now: the
  // connection is being made or taken, and the request goes next.
  void turnTaken();
  // Bytes went out or came in.
  void progressed();
  // The request's last byte went out.
  void sent();

 private:
  friend class Http1Connections;
  enum class Stage {
    queued,      // waiting for one of the server's connections to be free
    connecting,  // a new connection on its way: the proxy, the addresses, TLS
    sending,     // the request goes out; an answer that comes meanwhile is read, and
                 // ends the body from 400 on; any other waits for the body's last byte
    reading,     // the answer is coming
    done,
  };
  // How the connection ended, once it has: what it holds is still read.
  enum class Link { open, closed, failed };

  void _start();
  void _dial();
  void _attach(QAbstractSocket* socket, bool reused, bool forwarded);
  void _send();
  void _onWritten(qint64 bytes);
  void _feed();
  void _feedLater();
  void _pump();
  void _pumpLater();
  void _onClosed();
  void _onError(int error);
  bool _retry();
  void _finish(End end);
  void _release(bool reusable);
  bool _sentAll() const { return _written >= _head.size() + _body.size(); }
  // The request's last byte is out of the connection's own buffers.
  bool _bodyGone() const;
  // Still going, though the answer is read and the request has gone, both whole.
  bool _doneBothWays() const { return _end == End::none && _reader.ended() && _bodyGone(); }

  QPointer<Http1Connections> _connections;
  QUrl _url;
  QString _origin;
  QString _road;  // the server and the proxy on the way to it
  QNetworkProxy _proxy{QNetworkProxy::NoProxy};
  bool _forwarded = false;  // to an HTTP proxy, requests in absolute form
  QByteArray _head;
  QByteArray _body;
  bool _repeatable;
  Stage _stage = Stage::queued;
  Link _link = Link::open;
  bool _holdsTurn = false;
  QAbstractSocket* _socket = nullptr;
  Http1Dialer* _dialer = nullptr;
  bool _reused = false;
  bool _retried = false;
  bool _pumpQueued = false;
  bool _feedQueued = false;
  bool _feeding = false;     // inside _feed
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
