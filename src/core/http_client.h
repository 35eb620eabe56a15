#pragma once
#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPair>
#include <QUrl>
#include <QCoro/QCoroTask>

namespace tavrel {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
  QByteArray method = "GET";
  QUrl url;
  HttpHeaders headers;
  QByteArray body;
  // Requests that carry a bearer token or a token exchange never follow redirects.
  bool followRedirects = false;
};

struct HttpResponse {
  int status = 0;
  QByteArray body;
  HttpHeaders headers;
  QByteArray header(QByteArrayView name) const;
};

// The shared HTTP client: one QNetworkAccessManager for the whole process.
// A reply that carries a status is a response, whatever the status; a reply
// without one is a platform failure raised as PlatformError with Qt's text.
// No time-out, no retry, no cookies kept.
class HttpClient : public QObject {
  Q_OBJECT
 public:
  explicit HttpClient(QObject* parent = nullptr);
  ~HttpClient() override;

  QCoro::Task<HttpResponse> send(HttpRequest request);

  QCoro::Task<HttpResponse> get(QUrl url, HttpHeaders headers = {});
  QCoro::Task<HttpResponse> post(QUrl url, HttpHeaders headers, QByteArray body);
  QCoro::Task<HttpResponse> patch(QUrl url, HttpHeaders headers, QByteArray body);
  QCoro::Task<HttpResponse> put(QUrl url, HttpHeaders headers, QByteArray body);
  QCoro::Task<HttpResponse> deleteResource(QUrl url, HttpHeaders headers = {});

  QNetworkAccessManager& manager() { return *_manager; }

 private:
  QNetworkAccessManager* _manager;
};

// The two headers of every REST call.
HttpHeaders bearerHeaders(const QString& accessToken, QByteArray accept = "application/json");

}  // namespace tavrel
