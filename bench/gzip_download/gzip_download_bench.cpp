// gzip_download_bench [megabytes] [pairs] | gzip_download_bench --serve [megabytes]
//
// The child serves one successful-results file of `megabytes` MB (100 by
// default) of generated CSV rows, always gzip-encoded with its
// Content-Length, as an org answers a result download when asked for
// compression. The parent downloads it into a file, alternating, `pairs`
// times (3 by default):
//   ours  the HTTP client, into a received file's sink
//   qt    a bare QNetworkAccessManager with Qt's defaults (it asks for every
//         encoding it knows and inflates the answer itself), each piece
//         written to a file as it comes: what the client did before
// For each run it prints the time from the request to the file's last byte,
// the peak resident memory over the run, the longest time the event loop
// did not answer (a 5 ms tick) and whether the file is byte for byte the
// one served; then the medians, the ratio and the machine's load.
#include "event_wait.h"
#include "machine_load.h"
#include "peak_memory.h"
#include "serve_child.h"
#include "net/http_client.h"
#include "core/received_file.h"
#include "support/cut_answers.h"
#include "support/fake_org.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace tavrel;
using namespace tavrel::test;

namespace {

QByteArray resultRows(qint64 bytes) {
  QByteArray out;
  out.reserve(bytes + 256);
  out += "\"sf__Id\",\"sf__Created\",Email,FirstName,LastName,Description\n";
  char line[256];
  for (long long i = 0; out.size() < bytes; ++i) {
    const int n = std::snprintf(line, sizeof line,
                                "\"003%012lldAAA\",\"true\",person%lld@example.com,First%lld,Last%lld,\"Met at booth "
                                "%lld, hall %lld; said \"\"call me\"\" twice\"\n",
                                i * 7919, i, i, i % 5000, i % 700, i % 9);
    out.append(line, n);
  }
  return out;
}

int serve(qint64 bytes) {
  auto* org = new FakeOrg(qApp);
  QByteArray plain = resultRows(bytes);
  const QByteArray sha = QCryptographicHash::hash(plain, QCryptographicHash::Sha256).toHex();
  const qint64 size = plain.size();
  FakeResponse file = gzipAnswer(FakeResponse::text(std::move(plain), 200, "text/csv"));
  std::fprintf(stderr, "serving %lld bytes as %lld gzipped\n", static_cast<long long>(size),
               static_cast<long long>(file.body.size()));
  org->route("GET", QStringLiteral("/results"), [file](const RecordedRequest&) { return file; });
  org->route("GET", QStringLiteral("/expected"), [sha, size](const RecordedRequest&) {
    return FakeResponse::text(QByteArray::number(size) + ' ' + sha);
  });
  return serveUntilInputCloses(org->baseUrl());
}

template <class T>
T finish(QCoro::Task<T> task) {
  std::optional<T> value;
  std::exception_ptr failure;
  bool done = false;
  auto keeper = [](QCoro::Task<T> t, std::optional<T>* v, std::exception_ptr* f, bool* d) -> QCoro::Task<> {
    try {
      v->emplace(co_await t);
    } catch (...) {
      *f = std::current_exception();
    }
    *d = true;
  }(std::move(task), &value, &failure, &done);
  waitUntil([&done] { return done; });
  if (failure) std::rethrow_exception(failure);
  return std::move(*value);
}

QByteArray fileIdentity(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return "unreadable";
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(&f);
  return QByteArray::number(f.size()) + ' ' + hash.result().toHex();
}

struct Run {
  double ms = 0;
  double peakMiB = 0;
  double longestGapMs = 0;
  bool same = false;
};

// The longest gap between two ticks of a 5 ms timer while it lives.
class GapWatch {
 public:
  GapWatch() {
    _clock.start();
    _timer.setInterval(5);
    QObject::connect(&_timer, &QTimer::timeout, [this] {
      const qint64 now = _clock.nsecsElapsed();
      _longestNs = std::max(_longestNs, now - _last);
      _last = now;
    });
    _timer.start();
  }
  double longestMs() const { return double(std::max(_longestNs, _clock.nsecsElapsed() - _last)) / 1e6; }

 private:
  QElapsedTimer _clock;
  QTimer _timer;
  qint64 _last = 0;
  qint64 _longestNs = 0;
};

Run ours(HttpClient& client, const QUrl& url, const QByteArray& expected) {
  ReceivedFile file = ReceivedFile::create();
  HttpRequest request;
  request.url = url;
  request.operation = QStringLiteral("Fetch results");
  request.bodySink = file.sink();
  restartPeak();
  QElapsedTimer t;
  t.start();
  const GapWatch gaps;
  finish(client.send(std::move(request)));
  Run out{double(t.nsecsElapsed()) / 1e6, peakMiB(), gaps.longestMs(), false};
  out.same = fileIdentity(file.path()) == expected;
  return out;
}

Run qt(QNetworkAccessManager& manager, const QUrl& url, const QString& path, const QByteArray& expected) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) qFatal("cannot write %s", qPrintable(path));
  restartPeak();
  QElapsedTimer t;
  t.start();
  const GapWatch gaps;
  QNetworkReply* reply = manager.get(QNetworkRequest(url));
  QObject::connect(reply, &QNetworkReply::readyRead, [reply, &file] { file.write(reply->readAll()); });
  waitUntil([reply] { return reply->isFinished(); });
  file.write(reply->readAll());
  Run out{double(t.nsecsElapsed()) / 1e6, peakMiB(), gaps.longestMs(), false};
  if (reply->error() != QNetworkReply::NoError) std::fprintf(stderr, "qt: %s\n", qPrintable(reply->errorString()));
  delete reply;
  file.close();
  out.same = fileIdentity(path) == expected;
  return out;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.value(1) == QLatin1String("--serve")) return serve(qint64(args.value(2, "100").toDouble() * 1e6));
  const QString megabytes = args.value(1, "100");
  const int pairs = std::max(1, args.value(2, "3").toInt());

  QProcess server;
  const QString base = startServingChild(server, {megabytes});
  const QUrl url(base + QStringLiteral("/results"));

  HttpClient client;
  QNetworkAccessManager manager;
  const QByteArray expected = finish(client.get(QUrl(base + QStringLiteral("/expected")))).body;
  QTemporaryDir dir;
  const QString peerPath = dir.filePath(QStringLiteral("qt.csv"));
  std::printf("file=%s\n", expected.split(' ').first().constData());

  std::vector<double> oursMs, oursPeak, oursGap, qtMs, qtPeak, qtGap;
  bool allSame = true;
  for (int i = 0; i < pairs; ++i) {
    // Each pair starts with the other side, so neither always runs first.
    for (int side = 0; side < 2; ++side) {
      const bool ourTurn = (side == 0) == (i % 2 == 0);
      const Run r = ourTurn ? ours(client, url, expected) : qt(manager, url, peerPath, expected);
      std::printf("pair=%d side=%s ms=%.1f peak_mib=%.1f longest_gap_ms=%.1f same=%s\n", i + 1,
                  ourTurn ? "ours" : "qt", r.ms, r.peakMiB, r.longestGapMs, r.same ? "yes" : "NO");
      (ourTurn ? oursMs : qtMs).push_back(r.ms);
      (ourTurn ? oursPeak : qtPeak).push_back(r.peakMiB);
      (ourTurn ? oursGap : qtGap).push_back(r.longestGapMs);
      allSame = allSame && r.same;
    }
  }
  const double om = median(oursMs), qm = median(qtMs);
  std::printf("median ours_ms=%.1f qt_ms=%.1f ratio=%.2f\n", om, qm, qm > 0 ? om / qm : 0);
  std::printf("median ours_peak_mib=%.1f qt_peak_mib=%.1f\n", median(oursPeak), median(qtPeak));
  std::printf("median ours_longest_gap_ms=%.1f qt_longest_gap_ms=%.1f\n", median(oursGap), median(qtGap));
  std::printf("%s\n", machineLoad().constData());
  server.closeWriteChannel();
  server.waitForFinished();
  return allSame ? 0 : 1;
}
