#include "core/http_client.h"

#include "core/errors.h"
#include "core/gzip_inflater.h"

#include <algorithm>
#include <coroutine>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QTimer>

namespace tavrel {

namespace {

// The most memory set aside up front for an answer from its Content-Length.
constexpr qint64 kMaxReservedBodyBytes = 1LL << 30;
constexpr qint64 kReadAheadBytes = 4LL << 20;
constexpr qint64 kPieceBytes = 256LL << 10;
// What one turn inflates at the most, from at most one piece.
constexpr qsizetype kInflatedPieceBytes = 1 << 20;

QString closedText(const QString& operation) {
  return QStringLiteral("%1 failed: the client closed before the answer came.").arg(operation);
}

// Keeps no cookies: every request stands on its own headers.
class NoCookieJar : public QNetworkCookieJar {
 public:
  using QNetworkCookieJar::QNetworkCookieJar;
  QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
  bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// The credentials of the request's Authorization header ("Bearer <token>").
QStringList sentCredentials(const HttpHeaders& headers) {
  QStringList out;
  for (const auto& [key, value] : headers) {
    if (QByteArrayView(key).compare("Authorization", Qt::CaseInsensitive) != 0) continue;
    const QByteArray trimmed = value.trimmed();
    const qsizetype space = trimmed.indexOf(' ');
    const QString credentials = QString::fromUtf8(space < 0 ? trimmed : trimmed.mid(space + 1).trimmed());
    if (!credentials.isEmpty()) out.append(credentials);
  }
  return out;
}

// Whether the reply ended before its whole answer was there: the connection
// reset or closed short of the answer's length. Qt flags an error status
// with the content, server and protocol codes below (which code for which
// status differs between Qt versions); every other error, and any error
// after a status that is not an error, is the transport's.
bool endedShort(const QNetworkReply& reply, int status) {
  const QNetworkReply::NetworkError error = reply.error();
  if (error == QNetworkReply::NoError) return false;
  if (status < 400) return true;
  const int code = int(error);
  const bool fromStatus = (code >= QNetworkReply::ContentAccessDenied && code <= QNetworkReply::UnknownContentError) ||
                          code == QNetworkReply::ProtocolUnknownError ||
                          code == QNetworkReply::ProtocolInvalidOperationError ||
                          (code >= QNetworkReply::InternalServerError && code <= QNetworkReply::UnknownServerError) ||
                          code == QNetworkReply::ProxyAuthenticationRequiredError;
  return !fromStatus;
}

// Whether fewer bytes came than the answer's Content-Length (of the body as
// sent, compressed or not). Qt finishes a reply without an error when the
// connection closes after the last byte it had read, even short of the
// length.
bool shortOfItsLength(const QNetworkReply& reply, qint64 received) {
  bool known = false;
  const qint64 length = reply.header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
  return known && received < length;
}

bool bodyExpected(const QByteArray& method, int status) {
  return !(method == "HEAD" || status == 204 || status == 304 || status < 200);
}

// Whether an answer of no body bytes has said it is empty: a length of 0.
bool saidEmpty(const QNetworkReply& reply) {
  bool known = false;
  return reply.header(QNetworkRequest::ContentLengthHeader).toLongLong(&known) == 0 && known;
}

enum class HttpBodyCoding { plain, gzip, unasked };

HttpBodyCoding codingOf(const QNetworkReply& reply) {
  const QByteArray coding = reply.rawHeader("Content-Encoding").trimmed().toLower();
  if (coding.isEmpty() || coding == "identity") return HttpBodyCoding::plain;
  if (coding == "gzip" || coding == "x-gzip") return HttpBodyCoding::gzip;
  return HttpBodyCoding::unasked;
}

// A reply's body as it is taken, one piece a turn: into one buffer sized
// from its Content-Length (reading it whole at the end would hold a large
// answer twice and copy all of it at once on this thread), or for a
// successful answer offered a sink, into the sink. The status is known by
// the first byte of the body. A gzip body is inflated on the way; the
// inflated bytes of one turn are bounded too.
class HttpReplyBody {
 public:
  HttpReplyBody(QNetworkReply* reply, QIODevice* offered, QString operation)
      : _reply(reply), _offered(offered), _operation(std::move(operation)) {}

  QByteArray body;
  qint64 received = 0;  // body bytes read from the reply, as sent
  // Why the body cannot be taken; the reply is aborted then.
  QString failure;
  bool queued = false;  // a turn is asked for to take the next piece

  // Takes the next piece; true while more waits.
  bool take() {
    if (!failure.isEmpty()) return false;
    const qint64 available = std::min(_reply->bytesAvailable(), kPieceBytes);
    if (available <= 0 && !(_inflater && _inflater->hasInput())) return false;
    if (!_decided) _decide();
    if (!failure.isEmpty()) return false;
    if (_inflater) return _takeInflated(available);
    if (_sink) {
      const QByteArray piece = _reply->read(available);
      received += piece.size();
      return _write(piece) && _reply->bytesAvailable() > 0;
    }
    if (body.isEmpty()) {
      bool known = false;
      const qint64 length = _reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
      // Only a hint: a server may claim any length.
      if (known && length > available && length <= kMaxReservedBodyBytes) body.reserve(qsizetype(length));
    }
    const qsizetype at = body.size();
    body.resize(at + qsizetype(available));
    const qint64 read = _reply->read(body.data() + at, available);
    body.resize(at + qsizetype(std::max<qint64>(read, 0)));
    received += std::max<qint64>(read, 0);
    return read > 0 && _reply->bytesAvailable() > 0;
  }

  bool inflated() const { return bool(_inflater); }
  // Once every piece is taken: whether a compressed body ended whole. A
  // compressed body of no bytes is whole only where the answer said it is
  // empty: a gzip stream of nothing still has a member, so a chunk that did
  // not parse, read as the last, would pass for one.
  bool whole(bool mayBeEmpty) const {
    if (received == 0) return mayBeEmpty || codingOf(*_reply) == HttpBodyCoding::plain;
    return !_inflater || _inflater->ended();
  }

 private:
  void _decide() {
    _decided = true;
    const int status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 200 && status < 300) _sink = _offered;
    switch (codingOf(*_reply)) {
      case HttpBodyCoding::plain: break;
      case HttpBodyCoding::gzip: _inflater = std::make_unique<GzipInflater>(); break;
      case HttpBodyCoding::unasked:
        // Only gzip is asked for, and only it can be checked for its end.
        _fail(QStringLiteral("%1 failed: the answer came in a compression that was not asked for.").arg(_operation));
        break;
    }
  }

  bool _takeInflated(qint64 available) {
    if (!_inflater->hasInput()) {
      QByteArray piece = _reply->read(available);
      received += piece.size();
      _inflater->feed(std::move(piece));
    }
    QByteArray& out = _sink ? _inflatedPiece : body;
    if (_sink) _inflatedPiece.resize(0);
    switch (_inflater->inflate(out, kInflatedPieceBytes)) {
      case GzipInflater::Status::ok: break;
      case GzipInflater::Status::damaged:
        _fail(QStringLiteral("%1 failed: the compressed answer is damaged.").arg(_operation));
        return false;
      case GzipInflater::Status::tooLarge:
        _fail(QStringLiteral("%1 failed: the compressed answer inflates to more than %2 times its size.")
                  .arg(_operation)
                  .arg(GzipInflater::kMaxRatio));
        return false;
    }
    if (_sink && !_write(_inflatedPiece)) return false;
    return _inflater->hasInput() || _reply->bytesAvailable() > 0;
  }

  bool _write(const QByteArray& piece) {
    if (_sink->write(piece) == piece.size()) return true;
    _fail(QStringLiteral("%1 failed: could not write the download: %2").arg(_operation, _sink->errorString()));
    return false;
  }

  void _fail(QString text) {
    failure = std::move(text);
    _reply->abort();
  }

  QNetworkReply* _reply;
  QIODevice* _offered;
  QString _operation;
  bool _decided = false;
  QIODevice* _sink = nullptr;  // set once the status says the body goes there
  std::unique_ptr<GzipInflater> _inflater;
  QByteArray _inflatedPiece;  // on its way to the sink
};

}  // namespace

QByteArray HttpResponse::header(QByteArrayView name) const {
  for (const auto& [key, value] : headers)
    if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0) return value;
  return {};
}

// A request from its start to its end. Its coroutine waits only through
// `Wait`, so that the client can resume it when it goes: the manager then
// deletes the reply, and with it any signal that was to resume the request.
struct HttpClient::InFlight {
  std::coroutine_handle<> waiting;
  bool ended = false;  // by the client going; it is no longer in the client's list

  void resume() {
    if (const std::coroutine_handle<> next = std::exchange(waiting, nullptr)) next.resume();
  }
  // Resumed by whatever `resume` is tied to, or by the client going.
  struct Wait {
    InFlight& flight;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { flight.waiting = handle; }
    void await_resume() const noexcept {}
  };
};

HttpClient::HttpClient(QObject* parent) : QObject(parent), _manager(new QNetworkAccessManager(this)) {
  _manager->setCookieJar(new NoCookieJar(_manager));
  _manager->setAutoDeleteReplies(false);
}

HttpClient::~HttpClient() {
  // Each waiting coroutine goes on now, while its reply is still there, and
  // its caller meets the error; one that sends again is refused.
  _closing = true;
  while (!_inFlight.empty()) {
    InFlight* flight = _inFlight.back();
    _inFlight.pop_back();
    flight->ended = true;
    flight->resume();
  }
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
  if (_closing) throw PlatformError(closedText(request.operation));
  QNetworkRequest req(request.url);
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                   request.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                           : QNetworkRequest::ManualRedirectPolicy);
  req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  req.setTransferTimeout(0);
  // Qt inflates what it asked for itself without telling a stream that
  // stopped early from one that ended, and drops the length it could be
  // checked by: the client asks for the one encoding it checks, and Qt
  // leaves the body as sent.
  req.setRawHeader("Accept-Encoding", "gzip");
  // Qt finishes a reset HTTP/2 stream's reply as if it were whole (a reset
  // without an error code), or with an error read as an error status's own;
  // over HTTP/1.1 the length and the gzip stream's end tell a cut answer.
  req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  for (const auto& [key, value] : request.headers) req.setRawHeader(key, value);

  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
      _manager->sendCustomRequest(req, request.method, request.body),
      [](QNetworkReply* r) { r->deleteLater(); });
  const auto flight = std::make_shared<InFlight>();
  _inFlight.push_back(flight.get());
  // A request the client ended is out of its list already.
  const auto leave = qScopeGuard([this, ended = &flight->ended, listed = flight.get()] {
    if (!*ended) std::erase(_inFlight, listed);
  });
  InFlight::Wait wait{*flight};
  // Resumes the request on a turn of its own, never inside the reply's
  // signal, whatever its caller does next.
  const auto resumeLater = [weak = std::weak_ptr<InFlight>(flight)] {
    if (const auto alive = weak.lock()) alive->resume();
  };

  // A server that accepts and then stays silent, or trickles a byte now and
  // then, must not keep the caller waiting for ever. The timers belong to
  // the reply, which is deleted later, so nothing is destroyed while its own
  // signal runs.
  const bool wholeAnswer = request.wait == HttpWait::answer;
  QNetworkReply* raw = reply.get();
  // The limit that ran out; zero while none has.
  const auto expired = std::make_shared<std::chrono::milliseconds>(0);
  std::vector<QTimer*> timers;
  const auto deadline = [&](std::chrono::milliseconds limit) {
    auto* timer = new QTimer(raw);
    timers.push_back(timer);
    timer->setSingleShot(true);
    timer->setInterval(limit);
    connect(timer, &QTimer::timeout, raw, [expired, raw, limit] {
      *expired = limit;
      raw->abort();
    });
    return timer;
  };
  if (wholeAnswer) {
    if (_limits.answer.count() > 0) deadline(_limits.answer)->start();
  } else {
    if (_limits.idle.count() > 0) {
      QTimer* idle = deadline(_limits.idle);
      // Any byte moving either way shows the server is still there.
      const auto restart = [idle] { idle->start(); };
      connect(raw, &QNetworkReply::downloadProgress, idle, restart);
      connect(raw, &QNetworkReply::uploadProgress, idle, restart);
      idle->start();
    }
    if (_limits.total.count() > 0) {
      QTimer* total = deadline(_limits.total);
      if (request.body.isEmpty()) {
        total->start();
      } else {
        // A large upload may take long; the server's answer may not.
        connect(raw, &QNetworkReply::uploadProgress, total, [total](qint64 sent, qint64 size) {
          if (size > 0 && sent >= size && !total->isActive()) total->start();
        });
      }
    }
  }
  const auto taken = std::make_shared<HttpReplyBody>(raw, request.bodySink, request.operation);
  // One piece a turn: an answer that came in whole (a fast link, or while
  // this thread was busy) is copied over several turns of the event loop,
  // so that no turn waits for megabytes to be copied.
  const auto drain = std::make_shared<std::function<void()>>();
  *drain = [raw, taken, self = std::weak_ptr<std::function<void()>>(drain)] {
    taken->queued = false;
    if (!taken->take()) return;
    taken->queued = true;
    QTimer::singleShot(0, raw, [self] {
      if (const auto next = self.lock()) (*next)();
    });
  };
  connect(raw, &QNetworkReply::readyRead, raw, [taken, drain] {
    if (!taken->queued) (*drain)();
  });
  // The network thread stops reading once this much waits unread, so the
  // pieces in flight stay small however far this thread falls behind. Qt
  // passes the size on only to a request that has started, so it is given
  // again once the headers are in.
  raw->setReadBufferSize(kReadAheadBytes);
  connect(raw, &QNetworkReply::metaDataChanged, raw, [raw] { raw->setReadBufferSize(kReadAheadBytes); });
  if (!raw->isFinished()) {
    connect(raw, &QNetworkReply::finished, raw, resumeLater, Qt::QueuedConnection);
    co_await wait;
    if (flight->ended) throw PlatformError(closedText(request.operation));
  }
  for (QTimer* timer : timers) timer->stop();
  while (taken->take()) {
    QTimer::singleShot(0, raw, resumeLater);
    co_await wait;
    if (flight->ended) throw PlatformError(closedText(request.operation));
  }
  if (!taken->failure.isEmpty()) throw PlatformError(taken->failure);
  if (expired->count() > 0)
    throw StateError(QStringLiteral("%1 failed: no answer from the server in %2 s.")
                         .arg(request.operation, QString::number(double(expired->count()) / 1000.0)));

  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) throw PlatformError(reply->errorString());
  // A part of an answer is not the answer: a cut result file would be kept
  // and shown as the job's results.
  const bool expected = bodyExpected(request.method, status.toInt());
  if (endedShort(*reply, status.toInt()) || (expected && shortOfItsLength(*reply, taken->received)) ||
      !taken->whole(!expected || saidEmpty(*reply)))
    throw PlatformError(
        QStringLiteral("%1 failed: the connection closed before the whole answer arrived.").arg(request.operation));

  HttpResponse response;
  response.status = status.toInt();
  response.body = std::move(taken->body);
  for (const auto& pair : reply->rawHeaderPairs()) {
    // The body is no longer the one they describe.
    const bool wireOnly = QByteArrayView(pair.first).compare("Content-Encoding", Qt::CaseInsensitive) == 0 ||
                          QByteArrayView(pair.first).compare("Content-Length", Qt::CaseInsensitive) == 0;
    if (!(taken->inflated() && wireOnly)) response.headers.append(pair);
  }
  response.sentTokens = sentCredentials(request.headers);
  co_return response;
}

// GCC 12 mishandles a braced temporary inside co_await: build the request first.
QCoro::Task<HttpResponse> HttpClient::get(QUrl url, HttpHeaders headers) {
  HttpRequest request{"GET", std::move(url), std::move(headers), {}};
  co_return co_await send(std::move(request));
}
QCoro::Task<HttpResponse> HttpClient::post(QUrl url, HttpHeaders headers, QByteArray body) {
  HttpRequest request{"POST", std::move(url), std::move(headers), std::move(body)};
  co_return co_await send(std::move(request));
}
QCoro::Task<HttpResponse> HttpClient::patch(QUrl url, HttpHeaders headers, QByteArray body) {
  HttpRequest request{"PATCH", std::move(url), std::move(headers), std::move(body)};
  co_return co_await send(std::move(request));
}
QCoro::Task<HttpResponse> HttpClient::put(QUrl url, HttpHeaders headers, QByteArray body) {
  HttpRequest request{"PUT", std::move(url), std::move(headers), std::move(body)};
  co_return co_await send(std::move(request));
}
QCoro::Task<HttpResponse> HttpClient::deleteResource(QUrl url, HttpHeaders headers) {
  HttpRequest request{"DELETE", std::move(url), std::move(headers), {}};
  co_return co_await send(std::move(request));
}

HttpHeaders bearerHeaders(const QString& accessToken, QByteArray accept) {
  return {{"Authorization", "Bearer " + accessToken.toUtf8()}, {"Accept", std::move(accept)}};
}

}  // namespace tavrel
