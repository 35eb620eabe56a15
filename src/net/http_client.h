#pragma once
#include <QByteArray>
#include <QHostAddress>
#include <QIODevice>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <vector>
#include <QCoro/QCoroTask>

namespace tavrel {

class Http1Connections;

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// Which time limit of HttpClient a request runs under.
enum class HttpWait {
  data,    // no byte received for the idle limit
  answer,  // the whole answer not there within the answer limit
};

struct HttpRequest {
  QByteArray method = "GET";
  QUrl url;
  HttpHeaders headers;
  QByteArray body;
  HttpWait wait = HttpWait::data;
  // Names the request in its time-out message: "<operation> failed: ...".
  QString operation = QStringLiteral("Request");
  // Where a successful (2xx) answer's body goes as it arrives instead of into
  // the response, so that a large download is never held in memory; the
  // body of any other status is read into the response as always, for its
  // error line. Writing to it fails the request with PlatformError
  // "<operation> failed: could not write the download: <reason>". When the
  // request fails, what the sink holds is a part at most and is to be
  // discarded. Not owned.
  QIODevice* bodySink = nullptr;
  // A request whose method only reads but that acts on the org (it runs the
  // user's code): like any request that writes, it is never sent twice.
  bool actsOnTheOrg = false;
};

// Whether a request may go again when a kept connection ended before any
// byte of its answer: only one that reads and does nothing else.
bool mayGoAgain(const HttpRequest& request);

struct HttpResponse {
  int status = 0;
  QByteArray body;
  HttpHeaders headers;
  // The credentials the request carried in its Authorization header, so
  // that no message built from this answer can show them if it echoes them.
  QStringList sentTokens;
  QByteArray header(QByteArrayView name) const;
};

// The shared HTTP client: it speaks HTTP/1.1 itself over connections it
// keeps open between answers, reads every answer's framing strictly, asks
// for gzip answers and inflates them itself. Redirects are not followed
// and no cookies are kept.
// An answer that carries a status is a response, whatever the status; a
// request that gets none (the connection could not be made or failed first)
// is a platform failure raised as PlatformError with the connection's text.
// An answer that ends before it is whole (reset, closed short of its
// length or of its last chunk, framing that does not parse, a gzip stream
// that did not reach its end) raises PlatformError "<operation> failed: the
// connection closed before the whole answer arrived.", whatever its status.
// So does, in its own words, a gzip body that fails its checks ("... the
// compressed answer is damaged."), a body held in memory that is larger than
// kMaxBodyInMemoryBytes, as sent or inflated ("... the answer is larger than
// 512 MiB."), a body in any other compression ("... came in a compression
// that was not asked for."), an answer that is not HTTP ("... the server's
// answer is not HTTP."), a request whose header holds a line break ("... a
// header of the request holds a line break.") and one whose header's name is
// no HTTP token ("... a header of the request has a name that HTTP does not
// allow."); those two never go. No body is refused for how well it
// compresses: a body written to a sink streams, however far it inflates, and
// is bounded by the sink's room.
// A request that runs past a time limit is aborted and raises StateError
// "<operation> failed: no answer from the server in <n> s." (n that limit),
// or past the overall limit of a data request, "<operation> failed: the
// answer took longer than <n> s."; one still waiting for a connection to its
// server when the overall limit ends it, "<operation> failed: no connection
// to the server came free in <n> s.".
// A request still going when the client is destroyed ends then, before its
// reply goes with the client, with PlatformError "<operation> failed: the
// client closed before the answer came."; so does one sent while it closes.
// A request that only reads (mayGoAgain) goes again once, on a new
// connection, only where a kept one ended before any byte of its answer
// came; any other, which the org may have acted on, fails then with the cut
// answer's line. A kept connection that is seen closed or holding bytes no
// request asked for is never used.
// Every failure of TLS raises PlatformError "SSL handshake failed: <why>".
// A server that cannot be reached raises PlatformError with the platform's
// text and what failed: "Host not found: <host>", "<why>: <host>:<port>"
// with " (<n> addresses tried)" for a name, " through the proxy
// <host>:<port>" on a proxy's road and ", which answered 407" where the
// proxy asked for credentials; never the proxy's credentials. A request
// forwarded to an HTTP proxy carries the proxy's credentials (Basic), and
// only such a request; its response's sentTokens hold them.
// Connections go through the proxy Qt's proxy lookup gives for the URL
// (tunnelled with CONNECT for https), at most six at once to a server (the
// other requests wait their turn in order), to the first of the server's
// addresses that connects (the next one tried after a moment), trusting
// besides the system's store the certificates of SSL_CERT_FILE and
// SSL_CERT_DIR where they are set.
class HttpClient : public QObject {
  Q_OBJECT
 public:
  // The most a body held in memory may be, as sent or inflated. The largest
  // page the org sends (2,000 wide records, some 50 MB inflated) fits it ten
  // times over; an answer past it would cost the machine's memory when it is
  // parsed, which takes several times its size.
  static constexpr qint64 kMaxBodyInMemoryBytes = 512LL << 20;

  struct TimeLimits {
    // Sign-in and session checks: small answers a live server gives at once.
    std::chrono::milliseconds answer{60'000};
    // Data requests: a large answer may take long, but not in silence.
    std::chrono::milliseconds idle{300'000};
    // Data requests in all, however steadily bytes come; for a request with
    // a body it counts from the moment the body is sent. It covers too the
    // wait of any request for one of the server's connections, which the
    // two limits above do not: they start once the request has its own.
    std::chrono::milliseconds total{1'800'000};
    // A new connection, every address of the server tried; zero leaves it
    // to the system.
    std::chrono::milliseconds connect{0};
  };

  explicit HttpClient(QObject* parent = nullptr);
  // Ends every request still going, each resumed at once with its error.
  ~HttpClient() override;

  // Tests shorten them.
  void setTimeLimits(TimeLimits limits);
  // Tests give host names their addresses.
  void setResolver(std::function<QList<QHostAddress>(const QString& host)> resolver);
  const TimeLimits& timeLimits() const { return _limits; }

  QCoro::Task<HttpResponse> send(HttpRequest request);

  QCoro::Task<HttpResponse> get(QUrl url, HttpHeaders headers = {});
  QCoro::Task<HttpResponse> post(QUrl url, HttpHeaders headers, QByteArray body);
  QCoro::Task<HttpResponse> patch(QUrl url, HttpHeaders headers, QByteArray body);
  QCoro::Task<HttpResponse> put(QUrl url, HttpHeaders headers, QByteArray body);
  QCoro::Task<HttpResponse> deleteResource(QUrl url, HttpHeaders headers = {});

  // Requests sent and not ended yet: none once every answer has been taken
  // and handed to its caller.
  int requestsGoing() const { return int(_inFlight.size()); }

 private:
  struct InFlight;

  Http1Connections* _connections;
  TimeLimits _limits;
  std::vector<InFlight*> _inFlight;
  bool _closing = false;
};

// The two headers of every REST call.
HttpHeaders bearerHeaders(const QString& accessToken, QByteArray accept = "application/json");

}  // namespace tavrel
