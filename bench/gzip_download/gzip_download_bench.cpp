// gzip_download_bench [megabytes] [pairs] [upload MiB] [rows naming this]
//
// A results file of `megabytes` MB (100 by default) of generated CSV rows,
// downloaded into a file over plain HTTP and over TLS, sent as it is and
// gzip-encoded; and an upload of `upload MiB` (150 by default) over TLS.
// A server in a child process of its own (transfer_server.h, on OpenSSL, a
// thread a connection) serves both on loopback, TLS with a test certificate
// every side is told to trust; its share of each span (its CPU over the
// span) shows whether it could bound a row. Each
// run is a process of its own, so that no side's heap or warm state carries
// into another's figures:
//   ours  the HTTP client into a received file's sink (it asks for gzip and
//         inflates it itself); for the upload, a PUT of the file's mapping
//   mem   the HTTP client with the body held in memory (https plain only),
//         to set beside ours' road into a file
//   curl  the curl program (--compressed on the gzip rows; -T for the upload)
//   qt    a bare QNetworkAccessManager with Qt's defaults (it asks for every
//         encoding it knows and inflates the answer itself), each piece
//         written to a file as it comes; downloads only
// Each pair runs every row's sides once, their order turned by one each pair.
// A run prints its span (request to the last byte in the file, or to the
// upload's answer: the side's own clock), its process's wall time from start
// to exit, its CPU (user + sys), its peak resident memory, the server's CPU
// over it, and for ours and qt the longest time their event loop did not
// answer. Then the medians of each row and side, their ratios against curl
// (and mem's against ours), and the machine's load before and after.
//
// gzip_download_bench --serve <megabytes>           the server alone
// gzip_download_bench --side <ours|mem|qt> <url> <out> <ca> [upload file]
#include "bench_figures.h"
#include "event_wait.h"
#include "machine_load.h"
#include "serve_child.h"
#include "transfer_server.h"
#include "net/http_client.h"
#include "core/received_file.h"
#include "support/cut_answers.h"
#include "support/local_certificate.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimer>
#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <optional>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

extern char** environ;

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
  QByteArray plain = resultRows(bytes);
  QByteArray packed = gzipped(plain);
  std::fprintf(stderr, "serving %lld bytes, %lld gzipped\n", static_cast<long long>(plain.size()),
               static_cast<long long>(packed.size()));
  const TransferServer server(std::move(plain), std::move(packed), QByteArray(kLocalCertificate), QByteArray(kLocalKey));
  const int code = serveUntilInputCloses(server.urls());
  // The connections' threads may still be in their reads: the process ends
  // under them, before the server's bytes go.
  std::fflush(stdout);
  _exit(code);
}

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

// The figures a side's process gives its parent on its last line:
// "RESULT <span seconds> <status> <longest gap ms>".
void report(double spanNs, int status, double gapMs) {
  std::printf("RESULT %.6f %d %.1f\n", spanNs / 1e9, status, gapMs);
  std::fflush(stdout);
}

int oursSide(const QUrl& url, const QString& out, const QString& uploadPath, bool inMemory) {
  HttpClient client;
  HttpRequest request;
  request.url = url;
  request.operation = QStringLiteral("Transfer");
  std::optional<ReceivedFile> file;
  QFile answer(out);
  QFile in(uploadPath);
  if (uploadPath.isEmpty() && !inMemory) {
    file = ReceivedFile::create();
    request.bodySink = file->sink();
  } else if (!uploadPath.isEmpty()) {
    // The body is there before the request, as the import's payload is: a
    // mapping of the file, so that no side pays for a copy the other does
    // not make (curl reads the file as it sends).
    // Its pages are mapped in at once: the import's payload is in memory
    // before it goes, and a fault at each page would be the bench's cost.
    void* mapped = in.open(QIODevice::ReadOnly)
                       ? ::mmap(nullptr, size_t(in.size()), PROT_READ, MAP_PRIVATE | MAP_POPULATE, in.handle(), 0)
                       : MAP_FAILED;
    if (mapped == MAP_FAILED) qFatal("cannot read %s", qPrintable(uploadPath));
    request.method = "PUT";
    request.body = QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), qsizetype(in.size()));
    request.headers = {{"Content-Type", "text/csv"}};
  }
  QElapsedTimer t;
  t.start();
  const GapWatch gaps;
  const HttpResponse response = finish(client.send(std::move(request)));
  if (file) file->sink()->close();
  const double spanNs = double(t.nsecsElapsed());
  // Over the span alone: what is kept for the parent after it is no wait of the client's.
  const double gapMs = gaps.longestMs();
  if (file) {
    // The received file goes when its handle does; the parent reads a copy's name.
    QFile::remove(out);
    if (!QFile::rename(file->path(), out) && !QFile::copy(file->path(), out)) qFatal("cannot keep the download");
  } else if (answer.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    answer.write(response.body);
  }
  report(spanNs, response.status, gapMs);
  return 0;
}

int qtSide(const QUrl& url, const QString& out) {
  QNetworkAccessManager manager;
  QFile file(out);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) qFatal("cannot write %s", qPrintable(out));
  QElapsedTimer t;
  t.start();
  const GapWatch gaps;
  QNetworkReply* reply = manager.get(QNetworkRequest(url));
  QObject::connect(reply, &QNetworkReply::readyRead, [reply, &file] { file.write(reply->readAll()); });
  waitUntil([reply] { return reply->isFinished(); });
  file.write(reply->readAll());
  file.close();
  const double spanNs = double(t.nsecsElapsed());
  if (reply->error() != QNetworkReply::NoError) std::fprintf(stderr, "qt: %s\n", qPrintable(reply->errorString()));
  report(spanNs, reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), gaps.longestMs());
  delete reply;
  return 0;
}

int runSide(const QStringList& args) {
  const QString side = args.value(2);
  const QUrl url(args.value(3));
  const QString out = args.value(4), ca = args.value(5), upload = args.value(6);
  QFile caFile(ca);
  if (!caFile.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(ca));
  QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
  trusting.addCaCertificates(QSslCertificate::fromData(caFile.readAll()));
  QSslConfiguration::setDefaultConfiguration(trusting);
  if (side == QLatin1String("ours") || side == QLatin1String("mem"))
    return oursSide(url, out, upload, side == QLatin1String("mem"));
  if (side == QLatin1String("qt")) return qtSide(url, out);
  qFatal("no side %s", qPrintable(side));
}

// What a side's process used, as its parent saw it end.
struct Run {
  double spanMs = 0;  // the side's own clock
  double wallMs = 0;  // start to exit
  double cpuMs = 0;   // user + sys
  double peakMiB = 0;
  double serverCpuMs = 0;
  double gapMs = -1;
  bool same = false;
};

// The CPU the process `pid` used so far, in ms (user + sys).
double cpuMsOf(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QByteArray stat = f.readAll();
  // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
  const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
  return (fields.value(11).toDouble() + fields.value(12).toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Runs `program` with `args` under GNU time, its output into `outputPath`,
// and waits for it.
Run spawnAndMeasure(const QString& program, const QStringList& args, const QString& outputPath, qint64 serverPid,
                    const QStringList& extraEnv = {}) {
  std::vector<QByteArray> argBytes{program.toLocal8Bit()};
  for (const QString& a : args) argBytes.push_back(a.toLocal8Bit());
  std::vector<char*> argv;
  for (QByteArray& a : argBytes) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<QByteArray> envBytes;
  for (char** e = environ; *e; ++e) envBytes.emplace_back(*e);
  for (const QString& e : extraEnv) envBytes.push_back(e.toLocal8Bit());
  std::vector<char*> envp;
  for (QByteArray& e : envBytes) envp.push_back(e.data());
  envp.push_back(nullptr);

  // GNU time reports the peak of the program it starts: a process that
  // starts another from this one's memory counts this one's peak as its own.
  const QByteArray peakPath = (outputPath + QStringLiteral(".peak")).toLocal8Bit();
  std::vector<QByteArray> timeBytes{"time", "-f", "%M", "-o", peakPath};
  argv.insert(argv.begin(), {timeBytes[0].data(), timeBytes[1].data(), timeBytes[2].data(), timeBytes[3].data(),
                             timeBytes[4].data()});

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const QByteArray output = outputPath.toLocal8Bit();
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const double serverBefore = cpuMsOf(serverPid);
  QElapsedTimer wall;
  wall.start();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
    qFatal("cannot start %s", argv[0]);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) qFatal("lost %s", argv[0]);
  Run run;
  run.wallMs = double(wall.nsecsElapsed()) / 1e6;
  run.serverCpuMs = cpuMsOf(serverPid) - serverBefore;
  const auto ms = [](const timeval& tv) { return double(tv.tv_sec) * 1e3 + double(tv.tv_usec) / 1e3; };
  run.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
  QFile peak(QString::fromLocal8Bit(peakPath));
  run.peakMiB = peak.open(QIODevice::ReadOnly) ? peak.readAll().trimmed().split('\n').last().toDouble() / 1024.0 : -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s ended with %d\n", argv[0], status);
    return run;
  }
  QFile f(outputPath);
  if (f.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : f.readAll().split('\n')) {
      if (!line.startsWith("RESULT ")) continue;
      const QList<QByteArray> parts = line.split(' ');
      run.spanMs = parts.value(1).toDouble() * 1e3;
      run.gapMs = parts.size() > 3 ? parts.value(3).toDouble() : -1;
      run.same = parts.value(2).toInt() / 100 == 2;
    }
  }
  return run;
}

QByteArray fileIdentity(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return "unreadable";
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(&f);
  return QByteArray::number(f.size()) + ' ' + hash.result().toHex();
}

// An upload's answer names its size and CRC-32, as the server read it.
QByteArray uploadIdentity(const QByteArray& bytes) {
  const uLong crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size()));
  return QByteArray::number(bytes.size()) + ' ' + QByteArray::number(qulonglong(crc), 16);
}

struct Row {
  QString name;
  QString url;
  bool gzip = false;
  bool upload = false;
  QStringList sides;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.value(1) == QLatin1String("--serve")) return serve(qint64(args.value(2, "100").toDouble() * 1e6));
  if (args.value(1) == QLatin1String("--side")) return runSide(args);
  const QString megabytes = args.value(1, "100");
  const int pairs = std::max(3, args.value(2, "5").toInt());
  const qint64 uploadBytes = qint64(args.value(3, "150").toDouble() * 1024 * 1024);

  QTemporaryDir dir;
  const QString ca = dir.filePath(QStringLiteral("ca.pem"));
  {
    QFile f(ca);
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write the certificate");
    f.write(kLocalCertificate);
  }
  const QString uploadPath = dir.filePath(QStringLiteral("upload.csv"));
  QByteArray uploadExpected;
  {
    const QByteArray rows = resultRows(uploadBytes).left(uploadBytes);
    uploadExpected = uploadIdentity(rows);
    QFile f(uploadPath);
    if (!f.open(QIODevice::WriteOnly) || f.write(rows) != rows.size()) qFatal("cannot write the upload");
  }
  const QByteArray downloadExpected = fileIdentity([&] {
    const QString p = dir.filePath(QStringLiteral("expected.csv"));
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write the expected file");
    f.write(resultRows(qint64(megabytes.toDouble() * 1e6)));
    return p;
  }());

  QProcess server;
  const QStringList urls = startServingChild(server, {megabytes}).split(QLatin1Char(' '));
  const QString http = urls.value(0), https = urls.value(1);
  const qint64 serverPid = server.processId();
  const QStringList all = {QStringLiteral("ours"), QStringLiteral("curl"), QStringLiteral("qt")};
  std::vector<Row> rows = {
      {QStringLiteral("http plain"), http + QStringLiteral("/plain"), false, false, all},
      {QStringLiteral("http gzip"), http + QStringLiteral("/gzip"), true, false, all},
      {QStringLiteral("https plain"), https + QStringLiteral("/plain"), false, false, all + QStringList{QStringLiteral("mem")}},
      {QStringLiteral("https gzip"), https + QStringLiteral("/gzip"), true, false, all},
      {QStringLiteral("https upload"), https + QStringLiteral("/upload"), false, true,
       {QStringLiteral("ours"), QStringLiteral("curl")}},
  };
  if (const QString only = args.value(4); !only.isEmpty())
    std::erase_if(rows, [&only](const Row& row) { return !row.name.contains(only); });
  const QString self = QCoreApplication::applicationFilePath();
  const QString out = dir.filePath(QStringLiteral("out"));
  const QString said = dir.filePath(QStringLiteral("said"));
  // ours keeps its received file in the same folder as the others write theirs.
  const QStringList oursEnv = {QStringLiteral("XDG_CACHE_HOME=") + dir.path()};
  const QByteArray loadBefore = machineLoad();
  std::printf("download %s bytes, upload %lld bytes; %d pairs; %s\n", downloadExpected.split(' ').first().constData(),
              static_cast<long long>(uploadBytes), pairs, loadBefore.constData());
  // srv_%: the server's CPU over the span, as a share of one core.
  std::printf("%-13s %-5s %4s %9s %9s %9s %9s %10s %6s %9s %s\n", "row", "side", "pair", "span_ms", "wall_ms", "cpu_ms",
              "peak_mib", "server_ms", "srv_%", "gap_ms", "same");

  std::map<QString, std::map<QString, std::vector<Run>>> runs;
  bool allSame = true;
  for (int pair = 0; pair < pairs; ++pair) {
    for (const Row& row : rows) {
      for (qsizetype k = 0; k < row.sides.size(); ++k) {
        const QString side = row.sides[(k + pair) % row.sides.size()];
        QFile::remove(out);
        Run run;
        if (side == QLatin1String("curl")) {
          QStringList a = {QStringLiteral("-sS"), QStringLiteral("--cacert"), ca, QStringLiteral("-o"), out,
                           QStringLiteral("-w"), QStringLiteral("RESULT %{time_total} %{http_code}\\n")};
          if (row.gzip) a << QStringLiteral("--compressed");
          if (row.upload) a << QStringLiteral("-T") << uploadPath << QStringLiteral("-H") << QStringLiteral("Expect:");
          run = spawnAndMeasure(QStringLiteral("curl"), a << row.url, said, serverPid);
        } else {
          QStringList a = {QStringLiteral("--side"), side, row.url, out, ca};
          if (row.upload) a << uploadPath;
          run = spawnAndMeasure(self, a, said, serverPid, side == QLatin1String("qt") ? QStringList() : oursEnv);
        }
        if (run.same) {
          QFile answer(out);
          run.same = row.upload ? answer.open(QIODevice::ReadOnly) && answer.readAll() == uploadExpected
                                : fileIdentity(out) == downloadExpected;
        }
        allSame = allSame && run.same;
        runs[row.name][side].push_back(run);
        std::printf("%-13s %-5s %4d %9.1f %9.1f %9.1f %9.1f %10.1f %6.0f %9s %s\n", qPrintable(row.name),
                    qPrintable(side), pair + 1, run.spanMs, run.wallMs, run.cpuMs, run.peakMiB, run.serverCpuMs,
                    100.0 * run.serverCpuMs / std::max(1e-9, run.spanMs),
                    run.gapMs < 0 ? "-" : qPrintable(QString::number(run.gapMs, 'f', 1)), run.same ? "yes" : "NO");
        std::fflush(stdout);
      }
    }
  }
  QFile::remove(out);

  std::printf("\nmedians of %d pairs; ratios against curl\n", pairs);
  std::printf("%-13s %-5s %9s %9s %9s %9s %10s %6s %9s %7s %7s %7s\n", "row", "side", "span_ms", "wall_ms", "cpu_ms",
              "peak_mib", "server_ms", "srv_%", "gap_ms", "span_x", "cpu_x", "peak_x");
  for (const Row& row : rows) {
    const auto med = [&](const QString& side, double Run::*field) {
      std::vector<double> v;
      for (const Run& r : runs[row.name][side]) v.push_back(r.*field);
      return benchFiguresOf(v).median;
    };
    const QString curl = QStringLiteral("curl");
    for (const QString& side : row.sides) {
      const double gap = med(side, &Run::gapMs);
      std::printf("%-13s %-5s %9.1f %9.1f %9.1f %9.1f %10.1f %6.0f %9s %7.2f %7.2f %7.2f\n", qPrintable(row.name),
                  qPrintable(side), med(side, &Run::spanMs), med(side, &Run::wallMs), med(side, &Run::cpuMs),
                  med(side, &Run::peakMiB), med(side, &Run::serverCpuMs),
                  100.0 * med(side, &Run::serverCpuMs) / std::max(1e-9, med(side, &Run::spanMs)),
                  gap < 0 ? "-" : qPrintable(QString::number(gap, 'f', 1)),
                  med(side, &Run::spanMs) / std::max(1e-9, med(curl, &Run::spanMs)),
                  med(side, &Run::cpuMs) / std::max(1e-9, med(curl, &Run::cpuMs)),
                  med(side, &Run::peakMiB) / std::max(1e-9, med(curl, &Run::peakMiB)));
    }
    if (row.sides.contains(QStringLiteral("mem")))
      std::printf("%-13s mem against ours: span %.2fx, cpu %.2fx\n", qPrintable(row.name),
                  med(QStringLiteral("mem"), &Run::spanMs) / std::max(1e-9, med(QStringLiteral("ours"), &Run::spanMs)),
                  med(QStringLiteral("mem"), &Run::cpuMs) / std::max(1e-9, med(QStringLiteral("ours"), &Run::cpuMs)));
  }
  std::printf("before: %s\nafter:  %s\n", loadBefore.constData(), machineLoad().constData());
  server.closeWriteChannel();
  server.waitForFinished();
  return allSame ? 0 : 1;
}
