#include "net/http1_exchange.h"

#include <QAbstractSocket>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QScopedValueRollback>
#include <QSslError>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

namespace tavrel {

namespace {

// Body bytes read ahead of the caller at most, and what the connection
// itself buffers; the server waits beyond that. A few pieces: a caller
// slower than the connection (a gzip body being inflated) keeps the buffer
// this full, and more room only grew it onto fresh pages, one fault a page,
// while the system's own buffer holds what comes meanwhile.
constexpr qsizetype kReadAheadBytes = 1 << 20;
constexpr qint64 kReadPieceBytes = 256 << 10;
// What the connection itself holds unread. Qt's sockets take each read, and
// a TLS socket each pass of its decryption, into buffers of up to this
// size: past a few hundred KiB every pass takes fresh pages from the system
// and costs more than its bytes; much less, and a plain socket reads in
// too many turns.
constexpr qint64 kSocketBufferBytes = 256 << 10;
constexpr qint64 kTlsSocketBufferBytes = 64 << 10;
// What waits in the connection's own buffer to go out, at most, handed on
// a TLS record's worth at a time. Each pass of Qt's encryption takes buffers
// of this size: past 128 KiB the C library maps them afresh for each pass,
// and their pages cost more than their bytes.
constexpr qint64 kWriteAheadBytes = 96 << 10;
constexpr qint64 kWritePieceBytes = 16 << 10;
// What one turn of the event loop hands on at most, so that timers and
// what the connection reads get their turns during a large upload.
constexpr qint64 kWritePerTurnBytes = 2 << 20;
// How soon the request goes on once unread bytes held it back.
constexpr std::chrono::milliseconds kUnreadPause{1};
constexpr int kInUsePerServer = 6;
constexpr std::chrono::seconds kIdleFor{60};

bool isEncrypted(const QUrl& url) { return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0; }

quint16 portOf(const QUrl& url) { return quint16(url.port(isEncrypted(url) ? 443 : 80)); }

// The user and password of a proxy as the Basic scheme sends them.
QByteArray proxyBasicCredentials(const QNetworkProxy& proxy) {
  return (proxy.user() + QLatin1Char(':') + proxy.password()).toUtf8().toBase64();
}

QString hostAndPort(const QString& host, quint16 port) {
  return (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host) + QLatin1Char(':') +
         QString::number(port);
}

QString originOf(const QUrl& url) {
  return url.scheme().toLower() + QLatin1String("://") + url.host(QUrl::FullyEncoded).toLower() + QLatin1Char(':') +
         QString::number(portOf(url));
}

qint64 waitingToGo(const QAbstractSocket& socket) {
  qint64 waiting = socket.bytesToWrite();
  if (const auto* ssl = qobject_cast<const QSslSocket*>(&socket)) waiting += ssl->encryptedBytesToWrite();
  return waiting;
}

// What the connection's own socket holds that Qt has not read yet.
enum class SocketLook {
  empty,   // nothing
  holds,   // a byte, or the close
  broken,  // the connection failed (reset, timed out)
  unseen,  // no descriptor of its own to look at: Qt's word is all there is
};

// Looked for in the connection's descriptor, only where Qt gives the real
// one: a connection through a proxy's engine (SOCKS, an HTTP tunnel) gives
// one that is not its own, and may name another file of the process. A
// look that fails is never taken for bytes waiting.
SocketLook lookInto(const QAbstractSocket& socket) {
#ifdef Q_OS_UNIX
  if (socket.proxy().type() != QNetworkProxy::NoProxy || socket.socketDescriptor() < 0) return SocketLook::unseen;
  char byte = 0;
  if (::recv(int(socket.socketDescriptor()), &byte, 1, MSG_PEEK | MSG_DONTWAIT) >= 0) return SocketLook::holds;
  switch (errno) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      return SocketLook::empty;
    case ECONNRESET:
    case ECONNABORTED:
    case ETIMEDOUT:
    case EPIPE:
    case ENOTCONN:
    case EHOSTUNREACH:
    case ENETUNREACH: return SocketLook::broken;
    default: return SocketLook::unseen;
  }
#else
  return SocketLook::unseen;
#endif
}

// Whether an idle connection is still open and nothing waits on it, looked
// for in the socket itself too where it can be.
bool openAndEmpty(QAbstractSocket& socket) {
  if (socket.state() != QAbstractSocket::ConnectedState || socket.bytesAvailable() > 0) return false;
  if (const auto* ssl = qobject_cast<const QSslSocket*>(&socket); ssl && ssl->encryptedBytesAvailable() > 0)
    return false;
  const SocketLook look = lookInto(socket);
  return look == SocketLook::empty || look == SocketLook::unseen;
}

// How a new connection reaches its server: through the proxy Qt's lookup
// gives for the URL, tunnelled (CONNECT for https, SOCKS) or, for plain
// http through an HTTP proxy, with each request sent to the proxy.
struct Road {
  QNetworkProxy proxy{QNetworkProxy::NoProxy};
  bool forwarded = false;  // requests go to an HTTP proxy in absolute form

  static Road forUrl(const QUrl& url) {
    const QList<QNetworkProxy> found = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    for (const QNetworkProxy& proxy : found) {
      switch (proxy.type()) {
        case QNetworkProxy::NoProxy:
        case QNetworkProxy::DefaultProxy: return {};
        case QNetworkProxy::Socks5Proxy: return {proxy, false};
        case QNetworkProxy::HttpProxy: return {proxy, !isEncrypted(url)};
        case QNetworkProxy::HttpCachingProxy:
          if (!isEncrypted(url)) return {proxy, true};
          break;  // it cannot tunnel
        default: break;
      }
    }
    return {};
  }
  bool tunnels() const { return proxy.type() != QNetworkProxy::NoProxy && !forwarded; }
  QString name(const QString& origin) const {
    if (proxy.type() == QNetworkProxy::NoProxy) return origin;
    return origin + QStringLiteral(" via %1 %2:%3").arg(int(proxy.type())).arg(proxy.hostName()).arg(proxy.port());
  }
};

bool isTlsError(int error) {
  return error == QAbstractSocket::SslHandshakeFailedError || error == QAbstractSocket::SslInternalError ||
         error == QAbstractSocket::SslInvalidUserDataError;
}

// Every TLS failure in one wording, whether the certificate was refused or
// the handshake itself failed (an old protocol, bytes that are not TLS).
QString failureText(const QAbstractSocket& socket, int error, const QStringList& sslErrors) {
  if (!sslErrors.isEmpty()) return QStringLiteral("SSL handshake failed: %1").arg(sslErrors.join(QStringLiteral("; ")));
  QString text = socket.errorString();
  if (!isTlsError(error)) return text;
  const QLatin1String qtPrefix("Error during SSL handshake: ");
  if (text.startsWith(qtPrefix)) text.remove(0, qtPrefix.size());
  return QStringLiteral("SSL handshake failed: %1").arg(text);
}

// RFC 8305: the families take turns, the first address's first.
QList<QHostAddress> interleaved(const QList<QHostAddress>& addresses) {
  if (addresses.isEmpty()) return addresses;
  const auto family = addresses.front().protocol();
  QList<QHostAddress> first, other, out;
  for (const QHostAddress& address : addresses) (address.protocol() == family ? first : other).append(address);
  for (qsizetype i = 0; i < std::max(first.size(), other.size()); ++i) {
    if (i < first.size()) out.append(first[i]);
    if (i < other.size()) out.append(other[i]);
  }
  return out;
}

}  // namespace

// A new connection on its way, ready once a request may go on it: through
// its proxy, or to the first of the server's addresses that connects (the
// next one started whenever the last has not connected within a moment or
// failed), and for https with TLS over it, by the host's name.
class Http1Dialer : public QObject {
 public:
  using Ready = std::function<void(QAbstractSocket*, bool forwarded)>;
  using Failed = std::function<void(QString)>;

  Http1Dialer(Http1Connections& connections, const QUrl& url, const Road& road, Ready ready, Failed failed,
              QObject* parent)
      : QObject(parent), _connections(connections), _url(url), _road(road), _ready(std::move(ready)),
        _failed(std::move(failed)) {
    _next.setSingleShot(true);
    connect(&_next, &QTimer::timeout, this, &Http1Dialer::_tryNext);
    _limit.setSingleShot(true);
    connect(&_limit, &QTimer::timeout, this, [this] { _fail(_unreachable(QStringLiteral("Connection timed out"))); });
    // Never inside the exchange's constructor.
    QTimer::singleShot(0, this, &Http1Dialer::_start);
  }
  ~Http1Dialer() override {
    for (QAbstractSocket* socket : std::as_const(_attempts)) delete socket;
  }

 private:
  QAbstractSocket* _newSocket() {
    QAbstractSocket* socket = nullptr;
    if (isEncrypted(_url)) {
      auto* ssl = new QSslSocket(this);
      ssl->setSslConfiguration(_connections.tlsConfiguration());
      connect(ssl, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
        for (const QSslError& error : errors) _sslErrors << error.errorString();
      });
      ssl->setReadBufferSize(kTlsSocketBufferBytes);
      socket = ssl;
    } else {
      socket = new QTcpSocket(this);
      socket->setReadBufferSize(kSocketBufferBytes);
    }
    socket->setProxy(QNetworkProxy::NoProxy);
    return socket;
  }

  void _start() {
    if (const auto limit = _connections.connectLimit(); limit.count() > 0) _limit.start(limit);
    const QString host = _url.host(QUrl::FullyEncoded);
    if (_road.tunnels()) {
      QAbstractSocket* socket = _newSocket();
      socket->setProxy(_road.proxy);
      _attempts.append(socket);
      _watch(socket);
      if (auto* ssl = qobject_cast<QSslSocket*>(socket))
        ssl->connectToHostEncrypted(host, portOf(_url));
      else
        socket->connectToHost(host, portOf(_url));
      return;
    }
    _host = _road.forwarded ? _road.proxy.hostName() : host;
    _port = _road.forwarded ? _road.proxy.port() : portOf(_url);
    if (QHostAddress literal; literal.setAddress(_host)) {
      _resolved({literal});
      return;
    }
    if (_connections.resolver()) {
      _resolved(_connections.resolver()(_host));
      return;
    }
    QHostInfo::lookupHost(_host, this, [this](const QHostInfo& info) {
      if (_over) return;
      if (info.error() != QHostInfo::NoError) {
        _fail(_notFound(info.errorString()));
        return;
      }
      _resolved(info.addresses());
    });
  }

  void _resolved(const QList<QHostAddress>& addresses) {
    _addresses = interleaved(addresses);
    if (_addresses.isEmpty()) {
      _fail(_notFound(QStringLiteral("Host not found")));
      return;
    }
    _tryNext();
  }

  void _tryNext() {
    if (_over || _winner || _tried >= _addresses.size()) return;
    QAbstractSocket* socket = _newSocket();
    _attempts.append(socket);
    _watch(socket);
    socket->connectToHost(_addresses[_tried++], _port);
    if (_tried < _addresses.size()) _next.start(Http1Connections::kNextAddressAfter);
  }

  void _watch(QAbstractSocket* socket) {
    connect(socket, &QAbstractSocket::connected, this, [this, socket] { _onConnected(socket); });
    connect(socket, &QAbstractSocket::errorOccurred, this,
            [this, socket](QAbstractSocket::SocketError error) { _onError(socket, int(error)); });
    if (auto* ssl = qobject_cast<QSslSocket*>(socket))
      connect(ssl, &QSslSocket::encrypted, this, [this, socket] { _done(socket); });
  }

  void _onConnected(QAbstractSocket* socket) {
    if (_winner) return;
    _winner = socket;
    _next.stop();
    _limit.stop();
    for (QAbstractSocket* other : std::as_const(_attempts))
      if (other != socket) {
        other->disconnect(this);
        other->abort();
        other->deleteLater();
      }
    _attempts = {socket};
    auto* ssl = qobject_cast<QSslSocket*>(socket);
    if (!ssl) {
      _done(socket);
      return;
    }
    // Through a tunnel the socket was asked for its host's TLS already.
    if (ssl->mode() != QSslSocket::UnencryptedMode || _road.tunnels()) return;
    ssl->setPeerVerifyName(_url.host(QUrl::FullyDecoded));
    ssl->startClientEncryption();
  }

  void _onError(QAbstractSocket* socket, int error) {
    if (_winner && socket != _winner) return;
    if (!_winner) {
      _attempts.removeOne(socket);
      socket->disconnect(this);
      _lastError = _unreachable(failureText(*socket, error, _sslErrors), error);
      socket->deleteLater();
      if (_tried < _addresses.size()) {
        _next.stop();
        _tryNext();
      } else if (_attempts.isEmpty()) {
        _fail(_lastError);
      }
      return;
    }
    _fail(failureText(*socket, error, _sslErrors));
  }

  // A failure to reach the server, naming what could not be reached: the
  // server, how many of its name's addresses were tried, and the proxy on
  // the way (its host and port alone, never its credentials).
  QString _unreachable(const QString& text, int error = -1) const {
    QString what = hostAndPort(_url.host(QUrl::FullyDecoded), portOf(_url));
    if (_road.proxy.type() != QNetworkProxy::NoProxy)
      what += QStringLiteral(" through the proxy ") + hostAndPort(_road.proxy.hostName(), _road.proxy.port());
    if (QHostAddress literal; !_addresses.isEmpty() && !literal.setAddress(_host)) {
      const qsizetype all = _addresses.size();
      what += all == 1 ? QStringLiteral(" (1 address tried)")
              : _tried < all ? QStringLiteral(" (%1 of %2 addresses tried)").arg(_tried).arg(all)
                             : QStringLiteral(" (%1 addresses tried)").arg(all);
    }
    // An HTTP proxy's one status that Qt's tunnel tells by its error.
    if (error == QAbstractSocket::ProxyAuthenticationRequiredError && _road.proxy.type() == QNetworkProxy::HttpProxy)
      what += QStringLiteral(", which answered 407");
    return text + QStringLiteral(": ") + what;
  }
  // A name that has no address: the server's, or the proxy's on the way to it.
  QString _notFound(const QString& text) const {
    if (!_road.forwarded) return text + QStringLiteral(": ") + _url.host(QUrl::FullyDecoded);
    return QStringLiteral("%1: %2, the proxy for %3")
        .arg(text, _host, hostAndPort(_url.host(QUrl::FullyDecoded), portOf(_url)));
  }

  void _done(QAbstractSocket* socket) {
    _over = true;
    _limit.stop();
    _attempts.clear();
    socket->disconnect(this);
    socket->setParent(nullptr);
    _ready(socket, _road.forwarded);
  }

  void _fail(QString text) {
    if (std::exchange(_over, true)) return;
    _next.stop();
    _limit.stop();
    for (QAbstractSocket* socket : std::as_const(_attempts)) socket->disconnect(this);
    _failed(std::move(text));
  }

  Http1Connections& _connections;
  QUrl _url;
  Road _road;
  Ready _ready;
  Failed _failed;
  QString _host;
  quint16 _port = 0;
  QList<QHostAddress> _addresses;
  qsizetype _tried = 0;
  QList<QAbstractSocket*> _attempts;
  QAbstractSocket* _winner = nullptr;
  QTimer _next;
  QTimer _limit;  // for the connection to be made, every address tried
  bool _over = false;  // ready or failed
  QStringList _sslErrors;
  QString _lastError;
};

Http1Connections::~Http1Connections() {
  for (const Idle& idle : _idle) {
    idle.socket->disconnect(this);
    delete idle.socket;
  }
}

namespace {

// Where the system store already comes from: the folders Qt looks
// certificates up in as it needs them, and the bundle made from the same
// certificates. The variables often name these (a shell profile that sets
// them for every program); reading them again would parse hundreds of
// certificates before the first TLS connection and give up the lookup as
// needed for every connection after it.
bool heldBySystemStore(const QString& path, bool folder) {
  static const QStringList kFolders = {
      QStringLiteral("/etc/ssl/certs"),     QStringLiteral("/usr/lib/ssl/certs"), QStringLiteral("/usr/share/ssl"),
      QStringLiteral("/usr/local/ssl"),     QStringLiteral("/var/ssl/certs"),     QStringLiteral("/usr/local/ssl/certs"),
      QStringLiteral("/etc/openssl/certs"), QStringLiteral("/opt/openssl/certs"), QStringLiteral("/etc/ssl")};
  static const QStringList kBundles = {QStringLiteral("/etc/ssl/certs/ca-certificates.crt")};
  const QString canonical = QFileInfo(path).canonicalFilePath();
  if (canonical.isEmpty()) return false;
  const QStringList& known = folder ? kFolders : kBundles;
  return std::any_of(known.cbegin(), known.cend(), [&canonical](const QString& held) {
    return QFileInfo(held).canonicalFilePath() == canonical;
  });
}

// The certificates SSL_CERT_FILE and SSL_CERT_DIR add to the system store,
// read once a process for the values they have.
const QList<QSslCertificate>& certificatesTheVariablesAdd(const QByteArray& file, const QByteArray& folders) {
  static QByteArray readFor;
  static QList<QSslCertificate> added;
  const QByteArray key = file + '\n' + folders;
  if (key == readFor) return added;
  readFor = key;
  added.clear();
  const QString filePath = QFile::decodeName(file);
  if (!filePath.isEmpty() && !heldBySystemStore(filePath, false))
    added += QSslCertificate::fromPath(filePath, QSsl::Pem);
  for (const QString& folder : QFile::decodeName(folders).split(QDir::listSeparator(), Qt::SkipEmptyParts))
    if (!heldBySystemStore(folder, true))
      added += QSslCertificate::fromPath(folder + QStringLiteral("/*"), QSsl::Pem, QSslCertificate::PatternSyntax::Wildcard);
  return added;
}

}  // namespace

QSslConfiguration Http1Connections::tlsConfiguration() {
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  const QList<QSslCertificate>& added = certificatesTheVariablesAdd(qgetenv("SSL_CERT_FILE"), qgetenv("SSL_CERT_DIR"));
  if (added.isEmpty()) return configuration;
  // Adding certificates ends the loading of the system's as needed.
  static const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
  configuration.setCaCertificates(configuration.caCertificates() + system + added);
  return configuration;
}

void Http1Connections::_enqueue(Http1Exchange* exchange) {
  Server& server = _servers[exchange->_origin];
  if (server.inUse < kInUsePerServer) {
    ++server.inUse;
    exchange->_holdsTurn = true;
    exchange->_start();
    return;
  }
  server.waiting.emplace_back(exchange);
}

void Http1Connections::_withdraw(Http1Exchange* exchange) {
  const auto found = _servers.find(exchange->_origin);
  if (found == _servers.end()) return;
  std::erase(found->waiting, QPointer<Http1Exchange>(exchange));
}

void Http1Connections::_free(const QString& origin) {
  const auto found = _servers.find(origin);
  if (found == _servers.end()) return;
  Server& server = *found;
  --server.inUse;
  while (!server.waiting.empty()) {
    QPointer<Http1Exchange> next = server.waiting.front();
    server.waiting.pop_front();
    if (!next) continue;
    ++server.inUse;
    next->_holdsTurn = true;
    // On a turn of its own: the exchange that freed the connection is
    // still in its own finish.
    QTimer::singleShot(0, next, [next] { next->_start(); });
    return;
  }
  if (server.inUse == 0) _servers.erase(found);
}

QAbstractSocket* Http1Connections::_takeIdle(const QString& road) {
  for (auto it = _idle.rbegin(); it != _idle.rend(); ++it) {
    if (it->road != road) continue;
    QAbstractSocket* socket = it->socket;
    delete it->expiry;
    _idle.erase(std::next(it).base());
    socket->disconnect(this);
    if (!openAndEmpty(*socket)) {
      // Closed, or holding what no request asked for: never an answer.
      socket->abort();
      socket->deleteLater();
      return _takeIdle(road);
    }
    return socket;
  }
  return nullptr;
}

void Http1Connections::_giveBack(const QString& road, QAbstractSocket* socket) {
  socket->setParent(this);
  // The server may close an idle connection, or send what no request asked for.
  connect(socket, &QAbstractSocket::disconnected, this, [this, socket] { _drop(socket); });
  connect(socket, &QAbstractSocket::readyRead, this, [this, socket] { _drop(socket); });
  connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket] { _drop(socket); });
  auto* expiry = new QTimer(this);
  expiry->setSingleShot(true);
  connect(expiry, &QTimer::timeout, this, [this, socket] { _drop(socket); });
  expiry->start(kIdleFor);
  _idle.push_back({road, socket, expiry});
  const auto same = [&road](const Idle& idle) { return idle.road == road; };
  if (std::count_if(_idle.cbegin(), _idle.cend(), same) > kInUsePerServer)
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
                             bool headRequest, bool repeatable)
    : _connections(&connections), _url(std::move(url)), _origin(originOf(_url)), _head(std::move(head)),
      _body(std::move(body)), _repeatable(repeatable), _reader(headRequest) {
  connections._enqueue(this);
}

Http1Exchange::~Http1Exchange() {
  _release(false);
  if (_connections && _stage == Stage::queued) _connections->_withdraw(this);
}

// Its turn: an idle connection on the same road, or a new one.
void Http1Exchange::_start() {
  if (_stage != Stage::queued || !_connections) return;
  emit turnTaken();
  // A receiver may have ended the exchange.
  if (_stage != Stage::queued) return;
  const Road road = Road::forUrl(_url);
  _road = road.name(_origin);
  _proxy = road.proxy;
  _forwarded = road.forwarded;
  if (QAbstractSocket* socket = _connections->_takeIdle(_road)) {
    _attach(socket, true, _forwarded);
    _send();
    return;
  }
  _dial();
}

void Http1Exchange::_dial() {
  _stage = Stage::connecting;
  const Road road{_proxy, _forwarded};
  const auto ready = [this](QAbstractSocket* socket, bool forwarded) {
    _dialer->deleteLater();
    _dialer = nullptr;
    _attach(socket, false, forwarded);
    _send();
  };
  const auto failed = [this](QString text) {
    _dialer->deleteLater();
    _dialer = nullptr;
    _error = std::move(text);
    _finish(End::failed);
  };
  _dialer = new Http1Dialer(*_connections, _url, road, ready, failed, this);
}

void Http1Exchange::_attach(QAbstractSocket* socket, bool reused, bool forwarded) {
  _socket = socket;
  _reused = reused;
  _handed = _written = 0;
  socket->setParent(this);
  if (forwarded && !_head.left(_head.indexOf("\r\n")).contains(" http://")) {
    // An HTTP proxy is sent the request's whole address, and the
    // credentials it was given. They are the proxy's alone: a head that
    // goes to the server itself, straight or through a tunnel, never
    // carries them.
    const qsizetype target = _head.indexOf(' ') + 1;
    _head.insert(target, _url.toEncoded(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                                        QUrl::RemoveUserInfo | QUrl::StripTrailingSlash));
    if (!_proxy.user().isEmpty())
      _head.insert(_head.size() - 2, "Proxy-Authorization: Basic " + proxyBasicCredentials(_proxy) + "\r\n");
  }
  connect(socket, &QAbstractSocket::bytesWritten, this, &Http1Exchange::_onWritten);
  // A TLS connection tells of every few KiB it decrypts, one after another in
  // one turn: what came is taken once that turn is over, in one pass.
  connect(socket, &QAbstractSocket::readyRead, this, &Http1Exchange::_pumpLater);
  connect(socket, &QAbstractSocket::disconnected, this, &Http1Exchange::_onClosed);
  connect(socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
    _onError(int(error));
  });
  if (auto* ssl = qobject_cast<QSslSocket*>(socket)) {
    connect(ssl, &QSslSocket::encryptedBytesWritten, this, [this] {
      if (_doneBothWays()) _pumpLater();
      if (!_feeding) _feedLater();
    });
    connect(ssl, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
      for (const QSslError& error : errors) _sslErrors << error.errorString();
    });
  }
}

void Http1Exchange::_send() {
  _stage = Stage::sending;
  _socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  _socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
  _feedLater();
}

// Hands the request on in batches of a little at a time, several a turn
// while the system takes each batch at once, so that a large body costs few
// turns of the event loop. Before each batch, while the answer has not come
// whole, the socket itself is looked into: an answer the server sends
// before the body's end, and the close after it, are taken before a write
// to the closed connection would end it and drop them.
void Http1Exchange::_feed() {
  if (!_socket || _end != End::none) return;
  // What the socket says it wrote meanwhile asks for no turn of its own.
  const QScopedValueRollback feeding(_feeding, true);
  const qint64 total = _head.size() + _body.size();
  qint64 thisTurn = 0;
  while (_handed < total && waitingToGo(*_socket) < kWriteAheadBytes) {
    if (thisTurn >= kWritePerTurnBytes) {
      // The rest on a later turn: what came meanwhile is read first.
      _feedLater();
      return;
    }
    // Once the answer is read whole, what else comes is no answer to wait for.
    if (!_reader.ended() && lookInto(*_socket) == SocketLook::holds) {
      // Read first; the socket's own reading may carry nothing for the
      // exchange (TLS records of the session alone), so look again soon.
      if (!_feedQueued) {
        _feedQueued = true;
        QTimer::singleShot(kUnreadPause, this, [this] {
          _feedQueued = false;
          _feed();
        });
      }
      return;
    }
    while (_handed < total && waitingToGo(*_socket) < kWriteAheadBytes) {
      const bool inHead = _handed < _head.size();
      const QByteArray& from = inHead ? _head : _body;
      const qint64 at = inHead ? _handed : _handed - _head.size();
      const qint64 piece = std::min<qint64>(from.size() - at, kWritePieceBytes);
      // Handed as a QByteArray over the request's own bytes, which Qt's
      // socket keeps in its buffer as it is instead of copying it.
      const qint64 taken = _socket->write(QByteArray::fromRawData(from.constData() + at, qsizetype(piece)));
      if (taken <= 0) return;
      _handed += taken;
      thisTurn += taken;
    }
    _socket->flush();
  }
}

void Http1Exchange::_feedLater() {
  if (_feedQueued) return;
  _feedQueued = true;
  QTimer::singleShot(0, this, [this] {
    _feedQueued = false;
    _feed();
  });
}

bool Http1Exchange::_bodyGone() const { return _sentAll() && _socket && waitingToGo(*_socket) == 0; }

void Http1Exchange::_onWritten(qint64 bytes) {
  const bool before = _sentAll();
  _written += bytes;
  emit progressed();
  if (!before && _sentAll()) emit sent();
  if (_doneBothWays()) _pumpLater();
  // Never inside the socket's own signal: the piece is written at once.
  if (!_feeding) _feedLater();
}

QStringList Http1Exchange::proxyCredentials() const {
  if (!_forwarded || _proxy.user().isEmpty()) return {};
  return {QString::fromLatin1(proxyBasicCredentials(_proxy))};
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
  if (_end != End::none || _stage == Stage::queued || _stage == Stage::connecting) return;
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
      if (_link != Link::open) _reader.closed();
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
    _stage = Stage::reading;
    emit progressed();
  }
  if (bytesAvailable() > before) emit readyRead();
  // The reader of the body may have aborted meanwhile.
  if (_end != End::none || !_reader.ended()) return;
  // An answer before the body's end refuses the body from 400 on; any other
  // lets it go on to its last byte, and is the answer only once it has: a
  // connection that ends first has cut the request.
  if (_reader.state() == Http1Reader::State::done && _reader.status() < 400 && !_bodyGone()) {
    if (_link != Link::open) _finish(End::cut);
    return;
  }
  switch (_reader.state()) {
    case Http1Reader::State::done:
      if (_link == Link::failed && _reader.framing() == Http1Reader::Framing::untilClose) {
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
  if (_link != Link::open || _end != End::none) return;
  if (_retry()) return;
  _link = Link::closed;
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
    _error = failureText(*_socket, error, _sslErrors);
    _finish(End::failed);
    return;
  }
  _link = Link::failed;
  _pump();
}

// A connection an earlier answer left open may have been closed by the
// server meanwhile: a request that only reads goes again, once, on a new
// one, while no byte of its answer has come. Any other may have been acted
// on before the close, and is never sent twice.
bool Http1Exchange::_retry() {
  if (!_repeatable || !_reused || _retried || _answerBytes > 0 || _socket->bytesAvailable() > 0 || !_connections)
    return false;
  _retried = true;
  _socket->disconnect(this);
  _socket->abort();
  _socket->deleteLater();
  _socket = nullptr;
  // A new connection: an idle one would be as old as the one that failed.
  _dial();
  return true;
}

void Http1Exchange::_finish(End end) {
  _end = end;
  _stage = Stage::done;
  const bool reusable = end == End::whole && _reader.keepsAlive() && _sentAll() && _inAt == _in.size() && _socket &&
                        _socket->bytesAvailable() == 0 && waitingToGo(*_socket) == 0 &&
                        _socket->state() == QAbstractSocket::ConnectedState;
  _release(reusable);
  emit finished();
}

void Http1Exchange::abort() {
  if (_end != End::none) return;
  if (_connections && _stage == Stage::queued) _connections->_withdraw(this);
  _end = End::aborted;
  _stage = Stage::done;
  _release(false);
  emit finished();
}

// Gives the connection back or closes it, and frees the exchange's turn.
void Http1Exchange::_release(bool reusable) {
  delete std::exchange(_dialer, nullptr);
  if (QAbstractSocket* socket = std::exchange(_socket, nullptr)) {
    socket->disconnect(this);
    if (reusable && _connections) {
      _connections->_giveBack(_road, socket);
    } else {
      socket->abort();
      socket->deleteLater();
    }
  }
  if (std::exchange(_holdsTurn, false) && _connections) _connections->_free(_origin);
}

}  // namespace tavrel
