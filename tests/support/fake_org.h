#pragma once
// An in-process fake Salesforce org on real HTTP (127.0.0.1, ephemeral port).
// Tests add routes; every request is recorded for assertions.
#include "net/http_client.h"
#include "core/json.h"

#include <QHttpServer>
#include <QObject>
#include <functional>
#include <memory>

namespace tavrel::test {

struct RecordedRequest {
  QByteArray method;
  QString path;          // decoded path
  QByteArray rawPath;    // as sent
  QByteArray rawQuery;   // as sent, still encoded ("a+b" and "a%2Bb" differ)
  HttpHeaders headers;
  QByteArray body;
  int answersSentBefore = 0;  // answers the org had sent when this request came

  QByteArray header(QByteArrayView name) const;
  // Decoded value of a query parameter ("+" as space); null when absent.
  QString queryValue(const QString& key) const;
};

struct FakeResponse {
  // How the connection ends after the answer: as HTTP/1.1 leaves it, or
  // after the first `cutAt` bytes of the body with a close or a reset (the
  // headers still claim the whole length).
  enum class Ending { whole, closed, reset };

  int status = 200;
  QByteArray body;
  QByteArray contentType = "application/json";
  HttpHeaders headers;
  Ending ending = Ending::whole;
  qsizetype cutAt = 0;

  static FakeResponse json(const Json& value, int status = 200);
  static FakeResponse text(QByteArray body, int status = 200, QByteArray contentType = "text/plain");
  static FakeResponse empty(int status);
  static FakeResponse redirect(const QByteArray& location, int status = 302);
  // This answer, but only `at` bytes of its body come before the end.
  FakeResponse cut(Ending how, qsizetype at) const;
};

using FakeHandler = std::function<FakeResponse(const RecordedRequest&)>;
// Answers later: the handler keeps `respond` and calls it when it likes.
using DeferredHandler = std::function<void(const RecordedRequest&, std::function<void(FakeResponse)> respond)>;

class FakeOrg : public QObject {
  Q_OBJECT
 public:
  explicit FakeOrg(QObject* parent = nullptr);
  // Listens on a chosen port; port() stays 0 when that fails.
  explicit FakeOrg(quint16 port, QObject* parent = nullptr);
  ~FakeOrg() override;

  quint16 port() const { return _port; }
  QString baseUrl() const;  // "http://127.0.0.1:<port>"

  // Exact path match ("/services/data/v60.0/query"); later routes win.
  void route(const QByteArray& method, const QString& path, FakeHandler handler);
  // Longest-registered-last prefix match.
  void routePrefix(const QByteArray& method, const QString& prefix, FakeHandler handler);
  void routeDeferred(const QByteArray& method, const QString& path, DeferredHandler handler);
  void routePrefixDeferred(const QByteArray& method, const QString& prefix, DeferredHandler handler);

  QList<RecordedRequest> requests;
  void clearRequests() { requests.clear(); }
  // Every answer is sent this long after its request came (an org far away).
  int answerDelayMs = 0;
  // While set, every answer waits until releaseHeldAnswers(): a test acts
  // while the client is sure to be waiting.
  bool holdAnswers = false;
  void releaseHeldAnswers();
  int answersSent = 0;
  // Requests whose path equals `path`.
  QList<RecordedRequest> requestsTo(const QString& path) const;

 Q_SIGNALS:
  void requestReceived();
  // The answer to requests[index] has been written.
  void answerSent(int index);

 private:
  struct Route {
    QByteArray method;
    QString path;
    bool prefix = false;
    DeferredHandler handler;
  };
  void _handle(const QHttpServerRequest& request, QHttpServerResponder&& responder);

  QHttpServer _server;
  quint16 _port = 0;
  QList<Route> _routes;
  QList<std::function<void()>> _heldAnswers;
};

}  // namespace tavrel::test
