#include "support/fake_org.h"

#include "core/form_encoding.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>
#include <utility>

namespace tavrel::test {

// Header names compare without case; the first match wins, and an empty array means the header is
// absent.
QByteArray RecordedRequest::header(QByteArrayView name) const {
  for (const auto& [k, v] : headers)
    if (QByteArrayView(k).compare(name, Qt::CaseInsensitive) == 0) return v;
  return {};
}

// Decodes rawQuery again on every call and returns the first value for the key.
QString RecordedRequest::queryValue(const QString& key) const {
  for (const auto& [k, v] : formDecodeQuery(rawQuery))
    if (k == key) return v;
  return QString();
}

FakeResponse FakeResponse::json(const Json& value, int status) {
  return text(QByteArray::fromStdString(dumpJson(value)), status, "application/json");
}
FakeResponse FakeResponse::text(QByteArray body, int status, QByteArray contentType) {
  FakeResponse out;
  out.status = status;
  out.body = std::move(body);
  out.contentType = std::move(contentType);
  return out;
}
// An empty content type means _handle writes no Content-Type header.
FakeResponse FakeResponse::empty(int status) { return text({}, status, {}); }
FakeResponse FakeResponse::redirect(const QByteArray& location, int status) {
  FakeResponse out = empty(status);
  out.headers = {{"Location", location}};
  return out;
}
FakeResponse FakeResponse::cut(Ending how, qsizetype at) const {
  FakeResponse out = *this;
  out.ending = how;
  out.cutAt = at;
  return out;
}

// Port 0 lets the system choose a free port; listen gives 0 on failure, and this constructor
// treats that as fatal.
FakeOrg::FakeOrg(QObject* parent) : FakeOrg(0, parent) {
  if (_port == 0) qFatal("fake org could not listen");
}

FakeOrg::FakeOrg(quint16 port, QObject* parent) : QObject(parent) {
  _server.setMissingHandler([this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
    _handle(request, std::move(responder));
  });
  _port = _server.listen(QHostAddress::LocalHost, port);
}

FakeOrg::~FakeOrg() = default;

QString FakeOrg::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(_port); }

void FakeOrg::route(const QByteArray& method, const QString& path, FakeHandler handler) {
  // Wraps the plain handler so it calls respond right away, which lets every route share one
  // stored form.
  _routes.append({method, path, false, [handler](const RecordedRequest& r, auto respond) { respond(handler(r)); }});
}

void FakeOrg::routePrefix(const QByteArray& method, const QString& prefix, FakeHandler handler) {
  _routes.append({method, prefix, true, [handler](const RecordedRequest& r, auto respond) { respond(handler(r)); }});
}

void FakeOrg::routeDeferred(const QByteArray& method, const QString& path, DeferredHandler handler) {
  _routes.append({method, path, false, std::move(handler)});
}

void FakeOrg::routePrefixDeferred(const QByteArray& method, const QString& prefix, DeferredHandler handler) {
  _routes.append({method, prefix, true, std::move(handler)});
}

QList<RecordedRequest> FakeOrg::requestsTo(const QString& path) const {
  QList<RecordedRequest> out;
  for (const auto& r : requests)
    if (r.path == path) out.append(r);
  return out;
}

namespace {

// Ends a cut answer's connection. A reset waits until what was written has
// reached the system, then closes with SO_LINGER 0 so that the system sends
// RST instead of FIN.
void endConnection(QTcpSocket* socket, FakeResponse::Ending how) {
  // A plain close lets pending data go out first.
  if (how == FakeResponse::Ending::closed) return socket->disconnectFromHost();
  // The guard matters because reset may run later from bytesWritten, after the socket is gone.
  const QPointer<QTcpSocket> guard(socket);
  const auto reset = [guard] {
    // Does nothing until all data is written; each bytesWritten signal retries.
    if (!guard || guard->bytesToWrite() > 0 || guard->state() != QAbstractSocket::ConnectedState) return;
    // Linger on with a zero timeout makes abort() send RST.
    const linger now{1, 0};
    ::setsockopt(int(guard->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    guard->abort();
  };
  QObject::connect(socket, &QTcpSocket::bytesWritten, socket, reset);
  // Runs once now in case nothing was left to write, so no bytesWritten signal would follow.
  reset();
}

QByteArray methodName(QHttpServerRequest::Method m) {
  switch (m) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    // Other methods only match routes registered under "OTHER".
    default: return "OTHER";
  }
}
}  // namespace

void FakeOrg::_handle(const QHttpServerRequest& request, QHttpServerResponder&& responder) {
  RecordedRequest r;
  r.method = methodName(request.method());
  r.path = request.url().path();
  r.rawPath = request.url().path(QUrl::FullyEncoded).toUtf8();
  r.rawQuery = request.url().query(QUrl::FullyEncoded).toUtf8();
  r.headers = request.headers();
  r.body = request.body();
  r.answersSentBefore = answersSent;
  requests.append(r);
  Q_EMIT requestReceived();

  // The responder is move-only; a shared_ptr lets the write lambda be copied into timers, held
  // answers and deferred handlers.
  auto shared = std::make_shared<QHttpServerResponder>(std::move(responder));
  const int index = int(requests.size()) - 1;
  const auto write = [this, shared, index](const FakeResponse& response) {
    // Counts when the answer is written, not when a handler responds, so held and delayed answers
    // are counted late.
    ++answersSent;
    // Said once the answer is written, however it ends.
    const auto said = qScopeGuard([this, index] { Q_EMIT answerSent(index); });
    HttpHeaders headers;
    if (!response.contentType.isEmpty()) headers.append({"Content-Type", response.contentType});
    headers.append(response.headers);
    shared->writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(response.status));
    // Always gives the full length, so a cut answer arrives short of what it claims.
    shared->writeHeader("Content-Length", QByteArray::number(response.body.size()));
    for (const auto& [k, v] : headers) shared->writeHeader(k, v);
    if (response.ending == FakeResponse::Ending::whole) return shared->writeBody(response.body);
    shared->writeBody(response.body.left(response.cutAt));
    endConnection(shared->socket(), response.ending);
  };
  // The delay is read when the request comes, so changing answerDelayMs later only affects new
  // requests.
  const int delay = answerDelayMs;
  auto send = [this, write, delay](const FakeResponse& response) {
    if (delay <= 0) return write(response);
    QTimer::singleShot(delay, this, [write, response] { write(response); });
  };
  auto respond = [this, send](FakeResponse response) {
    // holdAnswers is read when respond is called, so a deferred handler that answers after release
    // sends at once.
    if (!holdAnswers) return send(response);
    _heldAnswers.append([send, response] { send(response); });
  };

  // Walks backwards so the latest matching route wins; only that one handler runs.
  for (auto it = _routes.crbegin(); it != _routes.crend(); ++it) {
    if (it->method != r.method) continue;
    const bool match = it->prefix ? r.path.startsWith(it->path) : r.path == it->path;
    if (!match) continue;
    it->handler(r, respond);
    return;
  }
  // Goes through respond like any route answer, so it is held and delayed the same way.
  respond(FakeResponse::json(Json::array({{{"errorCode", "NOT_FOUND"}, {"message", "No route in the fake org"}}}), 404));
}

void FakeOrg::releaseHeldAnswers() {
  // Cleared first, so anything that responds while held answers are sent goes out directly.
  holdAnswers = false;
  // exchange empties the list before sending, so each held answer is sent exactly once.
  for (const auto& send : std::exchange(_heldAnswers, {})) send();
}

}  // namespace tavrel::test
