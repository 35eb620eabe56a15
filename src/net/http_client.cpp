#include "net/http_client.h"

#include "core/errors.h"
#include "net/gzip_inflater.h"
#include "net/http1_exchange.h"
#include "net/http1_reader.h"

#include <algorithm>
#include <coroutine>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <QLocale>
#include <QScopeGuard>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tavrel {

namespace {

constexpr qint64 kPieceBytes = 256LL << 10;
// What one turn inflates at the most, from at most one piece.
constexpr qsizetype kInflatedPieceBytes = 1 << 20;

QString closedText(const QString& operation) {
  return QStringLiteral("%1 failed: the client closed before the answer came.").arg(operation);
}

QString cutAnswerText(const QString& operation) {
  return QStringLiteral("%1 failed: the connection closed before the whole answer arrived.").arg(operation);
}

QString tooLargeText(const QString& operation) {
  return QStringLiteral("%1 failed: the answer is larger than %2 MiB.")
      .arg(operation)
      .arg(HttpClient::kMaxBodyInMemoryBytes >> 20);
}

QString notAskedText(const QString& operation) {
  return QStringLiteral("%1 failed: the answer came in a compression that was not asked for.").arg(operation);
}

// The room reserved for a large body of a known length is asked to take
// large pages: each small page costs a fault at its first byte, which on
// some machines costs more than the copy (a 100 MB body took 0.3 s longer
// than the same body into a file). A body that grows as it is inflated is
// not: its buffers move as it grows, and large pages took the process's
// peak to twice the body's bound.
void preferLargePages(const QByteArray& body) {
#if defined(Q_OS_LINUX) && defined(MADV_HUGEPAGE)
  if (body.capacity() < (8 << 20)) return;
  const auto page = quintptr(::getpagesize());
  const auto start = (quintptr(body.constData()) + page - 1) & ~(page - 1);
  const auto end = (quintptr(body.constData()) + quintptr(body.capacity())) & ~(page - 1);
  if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  Q_UNUSED(body);
#endif
}

bool breaksItsLine(QByteArrayView text) { return text.contains('\r') || text.contains('\n') || text.contains('\0'); }

// The languages the answers' texts may come in: the system's, then English.
const QByteArray& acceptedLanguages() {
  static const QByteArray languages = [] {
    const QString system = QLocale::system().name().replace(QLatin1Char('_'), QLatin1Char('-'));
    if (system == QLatin1String("C")) return QByteArray("en,*");
    return (system + (system.startsWith(QLatin1String("en-")) ? QLatin1String(",*") : QLatin1String(",en,*"))).toLatin1();
  }();
  return languages;
}

// The request's head as it goes on the wire. A header that holds a line
// break would end the head early and add headers of its own, so it is
// refused, as is a name that is no token.
QByteArray requestHead(const HttpRequest& request) {
  const QUrl& url = request.url;
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
    throw PlatformError(QStringLiteral("Protocol \"%1\" is unknown").arg(url.scheme()));
  if (!url.isValid() || url.host().isEmpty()) throw PlatformError(QStringLiteral("Host not found"));
  for (const auto& [key, value] : request.headers) {
    if (breaksItsLine(key) || breaksItsLine(value))
      throw PlatformError(
          QStringLiteral("%1 failed: a header of the request holds a line break.").arg(request.operation));
    // A name with a blank, a colon or another byte no token holds is read
    // differently by each server and proxy on the way.
    if (!isHttpToken(key))
      throw PlatformError(
          QStringLiteral("%1 failed: a header of the request has a name that HTTP does not allow.").arg(request.operation));
  }

  QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
  if (target.isEmpty()) target = "/";
  if (url.hasQuery()) target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
  QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
  if (host.contains(':')) host = '[' + host + ']';
  const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
  if (url.port(defaultPort) != defaultPort) host += ':' + QByteArray::number(url.port());

  // The client asks for the one encoding it checks itself.
  HttpHeaders headers = {{"Accept-Encoding", "gzip"},
                         {"Accept-Language", acceptedLanguages()},
                         {"User-Agent", "Mozilla/5.0"},
                         {"Connection", "Keep-Alive"}};
  for (const auto& pair : request.headers) {
    const auto named = [&pair](const QPair<QByteArray, QByteArray>& h) {
      return QByteArrayView(h.first).compare(pair.first, Qt::CaseInsensitive) == 0;
    };
    if (named({"Host", {}}) || named({"Content-Length", {}}) || named({"Transfer-Encoding", {}})) continue;
    const auto same = std::find_if(headers.begin(), headers.end(), named);
    if (same != headers.end())
      same->second = pair.second;
    else
      headers.append(pair);
  }
  const QByteArray& method = request.method;
  if (!request.body.isEmpty() || method == "POST" || method == "PUT" || method == "PATCH")
    headers.append({"Content-Length", QByteArray::number(request.body.size())});

  QByteArray head = method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
  for (const auto& [key, value] : headers) head += key + ": " + value + "\r\n";
  return head + "\r\n";
}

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

bool bodyExpected(const QByteArray& method, int status) {
  return !(method == "HEAD" || status == 204 || status == 304 || status < 200);
}

enum class HttpBodyCoding { plain, gzip, unasked };

HttpBodyCoding codingOf(const Http1Exchange& reply) {
  const QByteArray coding = reply.header("Content-Encoding").trimmed().toLower();
  if (coding.isEmpty() || coding == "identity") return HttpBodyCoding::plain;
  if (coding == "gzip" || coding == "x-gzip") return HttpBodyCoding::gzip;
  return HttpBodyCoding::unasked;
}

// A reply's body as it is taken, one piece a turn: into one buffer sized
// from its Content-Length (reading it whole at the end would hold a large
// answer twice and copy all of it at once on this thread), or for a
// successful answer offered a sink, into the sink. The status is known by
// the first byte of the body. A gzip body is inflated on the way; the
// inflated bytes of one turn are bounded too, so that a body streamed to a
// sink holds a few pieces at most however far it inflates. A body held in
// memory is bounded by kMaxBodyInMemoryBytes, inflated or not.
class HttpReplyBody {
 public:
  HttpReplyBody(Http1Exchange* reply, QIODevice* offered, QString operation)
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
      // Only a hint: a server may claim any length. One past the bound is
      // refused before a byte of it is held.
      const qint64 length = _reply->contentLength();
      if (length > HttpClient::kMaxBodyInMemoryBytes) {
        _fail(tooLargeText(_operation));
        return false;
      }
      if (length > available) {
        body.reserve(qsizetype(length));
        preferLargePages(body);
      }
    }
    const QByteArray piece = _reply->read(available);
    if (body.isEmpty() && body.capacity() < piece.size())
      body = piece;
    else
      body.append(piece);
    received += piece.size();
    if (body.size() > HttpClient::kMaxBodyInMemoryBytes) {
      _fail(tooLargeText(_operation));
      return false;
    }
    return !piece.isEmpty() && _reply->bytesAvailable() > 0;
  }

  bool inflated() const { return bool(_inflater); }
  // Once every piece is taken: whether a compressed body ended whole. A
  // compressed body of no bytes is whole only where its framing marked its
  // end (a length, the last chunk): a gzip stream of nothing still has a
  // member, so no bytes before the connection closed are a cut stream.
  bool whole(bool mayBeEmpty) const {
    if (received == 0) return mayBeEmpty || codingOf(*_reply) == HttpBodyCoding::plain;
    return !_inflater || _inflater->ended();
  }

 private:
  void _decide() {
    _decided = true;
    const int status = _reply->status();
    if (status >= 200 && status < 300) _sink = _offered;
    switch (codingOf(*_reply)) {
      case HttpBodyCoding::plain: break;
      case HttpBodyCoding::gzip: _inflater = std::make_unique<GzipInflater>(); break;
      case HttpBodyCoding::unasked:
        // Only gzip is asked for, and only it can be checked for its end.
        _fail(notAskedText(_operation));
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
    // In memory, one byte past the bound at most is inflated, to tell a
    // body of the bound's size from a larger one.
    const qsizetype room =
        _sink ? kInflatedPieceBytes
              : qsizetype(std::min<qint64>(kInflatedPieceBytes, HttpClient::kMaxBodyInMemoryBytes + 1 - body.size()));
    if (_inflater->inflate(out, room) == GzipInflater::Status::damaged) {
      _fail(QStringLiteral("%1 failed: the compressed answer is damaged.").arg(_operation));
      return false;
    }
    if (!_sink && body.size() > HttpClient::kMaxBodyInMemoryBytes) {
      _fail(tooLargeText(_operation));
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

  Http1Exchange* _reply;
  QIODevice* _offered;
  QString _operation;
  bool _decided = false;
  QIODevice* _sink = nullptr;  // set once the status says the body goes there
  std::unique_ptr<GzipInflater> _inflater;
  QByteArray _inflatedPiece;  // on its way to the sink
};

}  // namespace

QByteArray HttpResponse::header(QByteArrayView name) const { return headerNamed(headers, name); }

bool mayGoAgain(const HttpRequest& request) {
  return !request.actsOnTheOrg && (request.method == "GET" || request.method == "HEAD");
}

// A request from its start to its end. Its coroutine waits only through
// `Wait`, so that the client can resume it when it goes: the exchange then
// goes with its request, and with it any signal that was to resume it.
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

HttpClient::HttpClient(QObject* parent) : QObject(parent), _connections(new Http1Connections(this)) {}

void HttpClient::setTimeLimits(TimeLimits limits) {
  _limits = limits;
  _connections->setConnectLimit(limits.connect);
}

void HttpClient::setResolver(std::function<QList<QHostAddress>(const QString& host)> resolver) {
  _connections->setResolver(std::move(resolver));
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
  const QByteArray head = requestHead(request);
  std::unique_ptr<Http1Exchange, void (*)(Http1Exchange*)> reply(
      new Http1Exchange(*_connections, request.url, head, request.body, request.method == "HEAD", mayGoAgain(request)),
      [](Http1Exchange* r) { r->deleteLater(); });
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
  Http1Exchange* raw = reply.get();
  // The limit that ran out; zero while none has.
  const auto expired = std::make_shared<std::chrono::milliseconds>(0);
  // Whether it was the overall one, which ends an answer that may have been
  // coming all along, and whether the request was still waiting for a
  // connection then, which no server has been asked for yet.
  const auto overall = std::make_shared<bool>(false);
  const auto waited = std::make_shared<bool>(false);
  std::vector<QTimer*> timers;
  const auto deadline = [&](std::chrono::milliseconds limit, bool isOverall = false) {
    auto* timer = new QTimer(raw);
    timers.push_back(timer);
    timer->setSingleShot(true);
    timer->setInterval(limit);
    connect(timer, &QTimer::timeout, raw, [expired, overall, waited, raw, limit, isOverall] {
      *expired = limit;
      *overall = isOverall;
      *waited = raw->waitsForTurn();
      raw->abort();
    });
    return timer;
  };
  // The idle and answer limits are the server's: they run from the moment
  // one of its connections is the request's own, never while the request
  // waits behind others that hold all of them.
  QTimer* silence = nullptr;
  if (wholeAnswer) {
    if (_limits.answer.count() > 0) silence = deadline(_limits.answer);
  } else if (_limits.idle.count() > 0) {
    silence = deadline(_limits.idle);
    // Any byte moving either way shows the server is still there.
    connect(raw, &Http1Exchange::progressed, silence, [silence] { silence->start(); });
  }
  // The overall limit covers the wait for a connection too. A data request
  // without a body runs under it from here to its end; an upload's counts
  // again from its last byte, and a check has none once it has its turn.
  QTimer* total = _limits.total.count() > 0 ? deadline(_limits.total, true) : nullptr;
  const bool upload = !request.body.isEmpty();
  if (total) {
    total->start();
    // A large upload may take long; the server's answer may not.
    if (!wholeAnswer && upload) connect(raw, &Http1Exchange::sent, total, [total] { total->start(); });
  }
  const auto onTurn = [silence, total, upload, wholeAnswer] {
    if (silence) silence->start();
    if (total && (wholeAnswer || upload)) total->stop();
  };
  if (raw->waitsForTurn())
    connect(raw, &Http1Exchange::turnTaken, raw, onTurn);
  else
    onTurn();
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
  connect(raw, &Http1Exchange::readyRead, raw, [taken, drain] {
    if (!taken->queued) (*drain)();
  });
  if (!raw->isFinished()) {
    connect(raw, &Http1Exchange::finished, raw, resumeLater, Qt::QueuedConnection);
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
  if (expired->count() > 0) {
    const QString seconds = QString::number(double(expired->count()) / 1000.0);
    if (*waited)
      throw StateError(
          QStringLiteral("%1 failed: no connection to the server came free in %2 s.").arg(request.operation, seconds));
    if (*overall)
      throw StateError(QStringLiteral("%1 failed: the answer took longer than %2 s.").arg(request.operation, seconds));
    throw StateError(QStringLiteral("%1 failed: no answer from the server in %2 s.").arg(request.operation, seconds));
  }

  switch (reply->end()) {
    case Http1Exchange::End::whole: break;
    case Http1Exchange::End::failed: throw PlatformError(reply->errorString());
    case Http1Exchange::End::notHttp:
      throw PlatformError(QStringLiteral("%1 failed: the server's answer is not HTTP.").arg(request.operation));
    case Http1Exchange::End::codingNotAsked: throw PlatformError(notAskedText(request.operation));
    case Http1Exchange::End::none:
    case Http1Exchange::End::aborted:
    case Http1Exchange::End::cut: throw PlatformError(cutAnswerText(request.operation));
  }
  // A body of no bytes under gzip is whole only where its framing said so:
  // a gzip stream of nothing still has a member.
  const bool expected = bodyExpected(request.method, reply->status());
  if (!taken->whole(!expected || reply->framing() != Http1Reader::Framing::untilClose))
    throw PlatformError(cutAnswerText(request.operation));

  HttpResponse response;
  response.status = reply->status();
  response.body = std::move(taken->body);
  for (const auto& pair : reply->headers()) {
    // The body is no longer the one they describe.
    const bool wireOnly = QByteArrayView(pair.first).compare("Content-Encoding", Qt::CaseInsensitive) == 0 ||
                          QByteArrayView(pair.first).compare("Content-Length", Qt::CaseInsensitive) == 0;
    if (!(taken->inflated() && wireOnly)) response.headers.append(pair);
  }
  response.sentTokens = sentCredentials(request.headers) + reply->proxyCredentials();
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
