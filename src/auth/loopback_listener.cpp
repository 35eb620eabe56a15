#include "auth/loopback_listener.h"

#include "core/errors.h"
#include "core/form_encoding.h"

#include <QHash>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace tavrel {

namespace {

constexpr qsizetype kMaxHeadBytes = 8 * 1024;
constexpr int kIdleMs = 10'000;
constexpr int kMaxOpenConnections = 16;
constexpr const char* kRedirectPath = "/oauthredirect";

const QByteArray kCompletePage =
    "<html><body><h3>Login complete</h3><p>You can close this window.</p></body></html>";
const QByteArray kFailedPage =
    "<html><body><h3>Login failed</h3><p>You can close this window and return to the app.</p></body></html>";

}  // namespace

// Serves every pending sign-in of one port. Lives only while a sign-in waits.
class LoopbackListener : public QObject {
 public:
  static LoopbackListener* forPort(quint16 requestedPort) {
    if (LoopbackListener* existing = registry().value(requestedPort)) return existing;
    auto* listener = new LoopbackListener(requestedPort);
    if (const QString failure = listener->_listen(requestedPort); !failure.isEmpty()) {
      delete listener;
      throw PlatformError(failure);
    }
    registry().insert(requestedPort, listener);
    return listener;
  }

  quint16 port() const { return _v4.serverPort(); }

  void attach(PendingRedirect* pending) {
    ++_registrations;
    _byState.insert(pending->_state, pending);
  }

  void detach(PendingRedirect* pending) {
    auto it = _byState.find(pending->_state);
    if (it != _byState.end() && it.value() == pending) _byState.erase(it);
    if (--_registrations <= 0) _close();
  }

 private:
  explicit LoopbackListener(quint16 requestedPort) : _requestedPort(requestedPort) {
    connect(&_v4, &QTcpServer::newConnection, this, [this] { _acceptAll(_v4); });
    connect(&_v6, &QTcpServer::newConnection, this, [this] { _acceptAll(_v6); });
  }

  // The redirect URI names the host "localhost", which a browser may send to
  // either loopback address: both must be ours, or another local program
  // could take the port on the other one and receive the code. Gives the
  // failure text, empty on success.
  QString _listen(quint16 port) {
    if (!_v4.listen(QHostAddress::LocalHost, port))
      return QStringLiteral("Could not listen on 127.0.0.1:%1: %2").arg(port).arg(_v4.errorString());
    const quint16 bound = _v4.serverPort();
    if (_v6.listen(QHostAddress::LocalHostIPv6, bound)) return {};
    const auto error = _v6.serverError();
    // A machine without an IPv6 loopback has no second address to hold.
    if (error == QAbstractSocket::SocketAddressNotAvailableError ||
        error == QAbstractSocket::UnsupportedSocketOperationError)
      return {};
    const QString failure = QStringLiteral("Could not listen on [::1]:%1: %2").arg(bound).arg(_v6.errorString());
    _v4.close();
    return failure;
  }

  static QHash<quint16, LoopbackListener*>& registry() {
    static QHash<quint16, LoopbackListener*> listeners;
    return listeners;
  }

  void _close() {
    registry().remove(_requestedPort);
    _v4.close();
    _v6.close();
    for (const QPointer<QTcpSocket>& socket : std::as_const(_sockets))
      if (socket && !socket->property("answered").toBool()) socket->abort();
    _sockets.clear();
    deleteLater();
  }

  void _acceptAll(QTcpServer& server) {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
      // Answered sockets close themselves; they must outlive the listener.
      socket->setParent(nullptr);
      connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      _sockets.removeAll(nullptr);
      if (_sockets.size() >= kMaxOpenConnections && !_dropOldestWithoutRequest()) {
        socket->abort();
        socket->deleteLater();
        continue;
      }
      _sockets.append(socket);
      // A connection that never sends a full request is dropped, without
      // touching any other one.
      QTimer::singleShot(kIdleMs, socket, [socket] {
        if (!socket->property("answered").toBool()) socket->abort();
      });
      connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _read(socket); });
    }
  }

  // Idle or slow local connections must not keep the browser's redirect
  // out: the oldest one that has not sent a whole request head makes room.
  // False when every connection has been answered and is closing.
  bool _dropOldestWithoutRequest() {
    for (qsizetype i = 0; i < _sockets.size(); ++i) {
      QTcpSocket* socket = _sockets[i];
      if (!socket || socket->property("answered").toBool()) continue;
      _sockets.removeAt(i);
      socket->abort();
      return true;
    }
    return false;
  }

  void _read(QTcpSocket* socket) {
    if (socket->property("answered").toBool()) {
      socket->readAll();
      return;
    }
    QByteArray head = socket->property("head").toByteArray();
    head += socket->read(kMaxHeadBytes + 4 - head.size());
    qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) end = head.indexOf("\n\n");
    if (end < 0) {
      if (head.size() > kMaxHeadBytes) {
        _answer(socket, 431, "Request Header Fields Too Large", {});
      } else {
        socket->setProperty("head", head);
      }
      return;
    }
    _route(socket, head.left(end));
  }

  void _route(QTcpSocket* socket, const QByteArray& head) {
    qsizetype lineEnd = head.indexOf('\n');
    QByteArray line = (lineEnd < 0 ? head : head.left(lineEnd)).trimmed();
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3 || !parts[2].startsWith("HTTP/1.") || !parts[1].startsWith('/')) {
      _answer(socket, 400, "Bad Request", {});
      return;
    }
    const QByteArray& method = parts[0];
    const QByteArray& target = parts[1];
    const qsizetype q = target.indexOf('?');
    const QByteArray path = q < 0 ? target : target.left(q);
    const QByteArray rawQuery = q < 0 ? QByteArray() : target.mid(q + 1);

    if (path != kRedirectPath) {
      _answer(socket, 404, "Not Found", {});
      return;
    }
    if (method != "GET") {
      _answer(socket, 405, "Method Not Allowed", {}, "Allow: GET\r\n");
      return;
    }
    int stateCount = 0;
    bool hasError = false;
    QString state;
    for (const auto& [key, value] : formDecodeQuery(rawQuery)) {
      if (key == QLatin1String("state")) {
        ++stateCount;
        state = value;
      } else if (key == QLatin1String("error")) {
        hasError = true;
      }
    }
    PendingRedirect* pending = stateCount == 1 ? _byState.value(state) : nullptr;
    if (!pending) {
      _answer(socket, 400, "Bad Request", {});
      return;
    }
    _byState.remove(state);  // one redirect per sign-in
    _answer(socket, 200, "OK", hasError ? kFailedPage : kCompletePage);
    pending->_deliver(rawQuery);
  }

  static void _answer(QTcpSocket* socket, int status, const char* reason, const QByteArray& body,
                      const QByteArray& extraHeaders = {}) {
    socket->setProperty("answered", true);
    socket->setProperty("head", QVariant());
    socket->readAll();  // unread input would turn the close into a reset
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    if (!body.isEmpty()) response += "Content-Type: text/html; charset=utf-8\r\n";
    response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    response += "Cache-Control: no-store\r\nConnection: close\r\n";
    response += extraHeaders;
    response += "\r\n";
    response += body;
    socket->write(response);
    socket->disconnectFromHost();
  }

  QTcpServer _v4;
  QTcpServer _v6;  // not listening on a machine without an IPv6 loopback
  quint16 _requestedPort;
  int _registrations = 0;
  QHash<QString, PendingRedirect*> _byState;
  QList<QPointer<QTcpSocket>> _sockets;
};

std::unique_ptr<PendingRedirect> PendingRedirect::open(quint16 port, QString state) {
  LoopbackListener* listener = LoopbackListener::forPort(port);
  std::unique_ptr<PendingRedirect> pending(new PendingRedirect(listener, std::move(state), listener->port()));
  listener->attach(pending.get());
  return pending;
}

PendingRedirect::PendingRedirect(LoopbackListener* listener, QString state, quint16 port)
    : _listener(listener), _state(std::move(state)), _port(port) {}

PendingRedirect::~PendingRedirect() {
  if (_listener) _listener->detach(this);
}

void PendingRedirect::_deliver(QByteArray rawQuery) {
  _rawQuery = std::move(rawQuery);
  // Resume the waiting sign-in from the event loop, not from inside the
  // listener's own handler.
  QTimer::singleShot(0, this, [this] { Q_EMIT arrived(); });
}

}  // namespace tavrel
