#include "net/http1_exchange.h"

#include <QAbstractSocket>
#include <QSslError>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace tavrel {

namespace {

// Body bytes read ahead of the caller at most; the server waits beyond that.
constexpr qsizetype kReadAheadBytes = 4 << 20;
constexpr qint64 kReadPieceBytes = 256 << 10;
// What the connection itself holds unread. Qt's sockets take each read, and
// a TLS socket each pass of its decryption, into buffers of up to this
// size: past a few hundred KiB every pass takes fresh pages from the system
// and costs more than its bytes; much less, and a plain socket reads in
// too many turns.
constexpr qint64 kSocketBufferBytes = 256 << 10;
constexpr qint64 kTlsSocketBufferBytes = 64 << 10;
// What waits in the connection's own buffer to go out, at most, handed on
// a TLS record's worth at a time, for the same reason.
constexpr qint64 kWriteAheadBytes = 64 << 10;
constexpr qint64 kWritePieceBytes = 16 << 10;
constexpr int kIdlePerServer = 6;
constexpr std::chrono::seconds kIdleFor{60};

QString originOf(const QUrl& url) {
  return url.scheme().toLower() + QLatin1String("://") + url.host(QUrl::FullyEncoded).toLower() + QLatin1Char(':') +
         QString::number(url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80));
}

bool isEncrypted(const QUrl& url) { return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0; }

qint64 waitingToGo(const QAbstractSocket& socket) {
  qint64 waiting = socket.bytesToWrite();
  if (const auto* ssl = qobject_cast<const QSslSocket*>(&socket)) waiting += ssl->encryptedBytesToWrite();
  return waiting;
}

}  // namespace

Http1Connections::~Http1Connections() {
  for (const Idle& idle : _idle) {
    idle.socket->disconnect(this);
    delete idle.socket;
  }
}

QAbstractSocket* Http1Connections::take(const QUrl& url, bool& reused) {
  const QString origin = originOf(url);
  for (auto it = _idle.rbegin(); it != _idle.rend(); ++it) {
    if (it->origin != origin) continue;
    QAbstractSocket* socket = it->socket;
    delete it->expiry;
    _idle.erase(std::next(it).base());
    socket->disconnect(this);
    if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesAvailable() > 0) {
      socket->deleteLater();
      break;
    }
    reused = true;
    return socket;
  }
  reused = false;
  return open(url);
}

QAbstractSocket* Http1Connections::open(const QUrl& url) {
  QAbstractSocket* socket = nullptr;
  const quint16 port = quint16(url.port(isEncrypted(url) ? 443 : 80));
  if (isEncrypted(url)) {
    auto* ssl = new QSslSocket;
    ssl->setReadBufferSize(kTlsSocketBufferBytes);
    ssl->connectToHostEncrypted(url.host(QUrl::FullyEncoded), port);
    socket = ssl;
  } else {
    socket = new QTcpSocket;
    socket->setReadBufferSize(kSocketBufferBytes);
    socket->connectToHost(url.host(QUrl::FullyEncoded), port);
  }
  return socket;
}

void Http1Connections::giveBack(const QUrl& url, QAbstractSocket* socket) {
  const QString origin = originOf(url);
  socket->setParent(this);
  // The server may close an idle connection, or send what no request asked for.
  connect(socket, &QAbstractSocket::disconnected, this, [this, socket] { _drop(socket); });
  connect(socket, &QAbstractSocket::readyRead, this, [this, socket] { _drop(socket); });
  connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket] { _drop(socket); });
  auto* expiry = new QTimer(this);
  expiry->setSingleShot(true);
  connect(expiry, &QTimer::timeout, this, [this, socket] { _drop(socket); });
  expiry->start(kIdleFor);
  _idle.push_back({origin, socket, expiry});
  const auto same = [&origin](const Idle& idle) { return idle.origin == origin; };
  if (std::count_if(_idle.cbegin(), _idle.cend(), same) > kIdlePerServer)
    _drop(std::find_if(_idle.cbegin(), _idle.cend(), same)->socket);
}

void Http1Connections::_drop(QAbstractSocket* socket) {
  const auto it = std::find_if(_idle.begin(), _idle.end(), [socket](const Idle& idle) { return idle.socket == socket; });
  if (it == _idle.end()) return;
  it->expiry->deleteLater();
  _idle.erase(it);
  socket->disconnect(this);
  socket->abort();
  socket->deleteLater();
}

Http1Exchange::Http1Exchange(Http1Connections& connections, QUrl url, QByteArray head, QByteArray body,
                             bool headRequest)
    : _connections(&connections), _url(std::move(url)), _head(std::move(head)), _body(std::move(body)),
      _reader(headRequest) {
  bool reused = false;
  QAbstractSocket* socket = connections.take(_url, reused);
  _attach(socket, reused);
}

Http1Exchange::~Http1Exchange() { _release(false); }

void Http1Exchange::_attach(QAbstractSocket* socket, bool reused) {
  _socket = socket;
  _reused = reused;
  _handed = _written = 0;
  socket->setParent(this);
  connect(socket, &QAbstractSocket::bytesWritten, this, &Http1Exchange::_onWritten);
  // A TLS connection tells of every few KiB it decrypts, one after another in
  // one turn: what came is taken once that turn is over, in one pass.
  connect(socket, &QAbstractSocket::readyRead, this, &Http1Exchange::_pumpLater);
  connect(socket, &QAbstractSocket::disconnected, this, &Http1Exchange::_onClosed);
  connect(socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
    _onError(int(error));
  });
  if (auto* ssl = qobject_cast<QSslSocket*>(socket)) {
    connect(ssl, &QSslSocket::encrypted, this, &Http1Exchange::_send);
    connect(ssl, &QSslSocket::encryptedBytesWritten, this, [this] { _feed(); });
    connect(ssl, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
      for (const QSslError& error : errors) _sslErrors << error.errorString();
    });
  } else {
    connect(socket, &QAbstractSocket::connected, this, &Http1Exchange::_send);
  }
  if (reused) _send();
}

void Http1Exchange::_send() {
  _socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  _socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
  _feed();
}

// Hands the request on in pieces, so that a large body is never copied
// whole into the connection's buffer.
void Http1Exchange::_feed() {
  if (!_socket || _end != End::none) return;
  const qint64 total = _head.size() + _body.size();
  while (_handed < total && waitingToGo(*_socket) < kWriteAheadBytes) {
    const bool inHead = _handed < _head.size();
    const QByteArray& from = inHead ? _head : _body;
    const qint64 at = inHead ? _handed : _handed - _head.size();
    const qint64 piece = std::min<qint64>(from.size() - at, kWritePieceBytes);
    const qint64 taken = _socket->write(from.constData() + at, piece);
    if (taken <= 0) return;
    _handed += taken;
  }
}

void Http1Exchange::_onWritten(qint64 bytes) {
  _written += bytes;
  emit progressed();
  if (!_sentAll && _written >= _head.size() + _body.size()) {
    _sentAll = true;
    emit sent();
  }
  _feed();
}

QByteArray Http1Exchange::read(qint64 most) {
  QByteArray piece;
  const qsizetype take = qsizetype(std::min<qint64>(most, bytesAvailable()));
  if (take <= 0) return piece;
  if (_outAt == 0 && take == _out.size()) {
    piece = std::exchange(_out, QByteArray());
  } else {
    piece = _out.mid(_outAt, take);
    _outAt += take;
    if (_outAt == _out.size()) {
      _out.clear();
      _outAt = 0;
    }
  }
  // Room again: what the connection holds is read on a later turn, never
  // inside the caller's read.
  if (!_reader.ended()) _pumpLater();
  return piece;
}

void Http1Exchange::_pumpLater() {
  if (_pumpQueued) return;
  _pumpQueued = true;
  QTimer::singleShot(0, this, [this] { _pump(); });
}

void Http1Exchange::_pump() {
  _pumpQueued = false;
  if (_end != End::none) return;
  const qsizetype before = bytesAvailable();
  while (!_reader.ended()) {
    if (_outAt > 0 && _outAt >= _out.size() / 2) {
      _out.remove(0, _outAt);
      _outAt = 0;
    }
    const qsizetype room = _outAt + kReadAheadBytes;
    if (_out.size() >= room) break;
    if (_inAt < _in.size()) {
      const qsizetype used = _reader.read(QByteArrayView(_in).sliced(_inAt), _out, room);
      _inAt += used;
      if (used > 0 || _reader.ended()) continue;
    }
    if (!_socket || _socket->bytesAvailable() <= 0) {
      // Nothing more will come: what the reader has is all of it.
      if (_closed) _reader.closed();
      break;
    }
    _in.remove(0, _inAt);
    _inAt = 0;
    // Straight into the buffer of unparsed bytes, whose room stays from one
    // piece to the next: no piece of its own to allocate and copy again.
    const qsizetype kept = _in.size();
    const qint64 want = std::min(_socket->bytesAvailable(), kReadPieceBytes);
    _in.resize(kept + qsizetype(want));
    const qint64 got = std::max<qint64>(_socket->read(_in.data() + kept, want), 0);
    _in.resize(kept + qsizetype(got));
    _answerBytes += got;
    emit progressed();
  }
  if (bytesAvailable() > before) emit readyRead();
  // The reader of the body may have aborted meanwhile.
  if (_end != End::none || !_reader.ended()) return;
  switch (_reader.state()) {
    case Http1Reader::State::done:
      if (_failedOn && _reader.framing() == Http1Reader::Framing::untilClose) {
        _finish(End::cut);
        return;
      }
      _finish(End::whole);
      return;
    case Http1Reader::State::notHttp: _finish(End::notHttp); return;
    case Http1Reader::State::codingNotAsked: _finish(End::codingNotAsked); return;
    default: _finish(End::cut); return;
  }
}

void Http1Exchange::_onClosed() {
  if (_closed || _end != End::none) return;
  if (_retry()) return;
  _closed = true;
  _pump();
}

void Http1Exchange::_onError(int error) {
  if (_end != End::none) return;
  if (error == QAbstractSocket::RemoteHostClosedError) {
    _onClosed();
    return;
  }
  if (_retry()) return;
  if (_answerBytes == 0) {
    _error = _sslErrors.isEmpty() ? _socket->errorString()
                                  : QStringLiteral("SSL handshake failed: %1").arg(_sslErrors.join(QStringLiteral("; ")));
    _finish(End::failed);
    return;
  }
  _failedOn = true;
  _closed = true;
  _pump();
}

// A connection an earlier answer left open may have been closed by the
// server meanwhile: the request goes again, once, on a new one, while no
// byte of its answer has come.
bool Http1Exchange::_retry() {
  if (!_reused || _retried || _answerBytes > 0 || _socket->bytesAvailable() > 0 || !_connections) return false;
  _retried = true;
  _socket->disconnect(this);
  _socket->abort();
  _socket->deleteLater();
  _socket = nullptr;
  _sentAll = false;
  // A new connection: an idle one would be as old as the one that failed.
  _attach(_connections->open(_url), false);
  return true;
}

void Http1Exchange::_finish(End end) {
  _end = end;
  const bool reusable = end == End::whole && _reader.keepsAlive() && _sentAll && _inAt == _in.size() &&
                        _socket && _socket->bytesAvailable() == 0 && waitingToGo(*_socket) == 0 &&
                        _socket->state() == QAbstractSocket::ConnectedState;
  _release(reusable);
  emit finished();
}

void Http1Exchange::abort() {
  if (_end != End::none) return;
  _end = End::aborted;
  _release(false);
  emit finished();
}

void Http1Exchange::_release(bool reusable) {
  if (!_socket) return;
  QAbstractSocket* socket = std::exchange(_socket, nullptr);
  socket->disconnect(this);
  if (reusable && _connections) {
    _connections->giveBack(_url, socket);
    return;
  }
  socket->abort();
  socket->deleteLater();
}

}  // namespace tavrel
