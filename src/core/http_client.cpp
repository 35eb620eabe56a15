#include "core/http_client.h"

#include "core/errors.h"

#include <memory>

#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QCoro/QCoroNetworkReply>

namespace tavrel {

namespace {

// Keeps no cookies: every request stands on its own headers.
class NoCookieJar : public QNetworkCookieJar {
 public:
  using QNetworkCookieJar::QNetworkCookieJar;
  QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
  bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

}  // namespace

QByteArray HttpResponse::header(QByteArrayView name) const {
  for (const auto& [key, value] : headers)
    if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0) return value;
  return {};
}

HttpClient::HttpClient(QObject* parent) : QObject(parent), _manager(new QNetworkAccessManager(this)) {
  _manager->setCookieJar(new NoCookieJar(_manager));
  _manager->setAutoDeleteReplies(false);
}

HttpClient::~HttpClient() = default;

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
  QNetworkRequest req(request.url);
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                   request.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                           : QNetworkRequest::ManualRedirectPolicy);
  req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  req.setTransferTimeout(0);
  for (const auto& [key, value] : request.headers) req.setRawHeader(key, value);

  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
      _manager->sendCustomRequest(req, request.method, request.body),
      [](QNetworkReply* r) { r->deleteLater(); });

  // A server that accepts and then stays silent must not keep the caller
  // waiting for ever. The timer belongs to the reply, which is deleted
  // later, so nothing is destroyed while its own signal runs.
  const bool wholeAnswer = request.wait == HttpWait::answer;
  const std::chrono::milliseconds limit = wholeAnswer ? _limits.answer : _limits.idle;
  auto* timer = new QTimer(reply.get());
  timer->setSingleShot(true);
  const auto timedOut = std::make_shared<bool>(false);
  QNetworkReply* raw = reply.get();
  const auto expire = [timedOut, raw] {
    *timedOut = true;
    raw->abort();
  };
  connect(timer, &QTimer::timeout, raw, expire);
  if (!wholeAnswer && limit.count() > 0) {
    // Any byte moving either way shows the server is still there.
    const auto restart = [timer] { timer->start(); };
    connect(raw, &QNetworkReply::downloadProgress, timer, restart);
    connect(raw, &QNetworkReply::uploadProgress, timer, restart);
  }
  if (limit.count() > 0) timer->start(limit);
  co_await qCoro(raw).waitForFinished(std::chrono::milliseconds(-1));
  timer->stop();
  if (*timedOut)
    throw StateError(QStringLiteral("%1 failed: no answer from the server in %2 s.")
                         .arg(request.operation, QString::number(double(limit.count()) / 1000.0)));

  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) throw PlatformError(reply->errorString());

  HttpResponse response;
  response.status = status.toInt();
  response.body = reply->readAll();
  for (const auto& pair : reply->rawHeaderPairs()) response.headers.append(pair);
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
