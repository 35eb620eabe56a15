// bulk_upsert_bench --generate <file> [bytes] | <file> [--oversize <file>] [--poll-ms N] [--load N [--churn MiB]]
//                   | --serve
//
// The generated file has the columns Email, FirstName, LastName and
// Description, CR LF line ends, and in every record a Description with a
// quoted comma and doubled quotes; 100,000,000 bytes by default, so that its
// payload stays under the upload limit.
//
// The run does what one press of Run import does on the Import tab, with
// the Results card on screen: it reads the file, maps the four columns,
// builds the payload and runs the job against the fake org, which answers
// "InProgress" to the first poll after the close and then "JobComplete",
// with a successful-results file of every row; the card reads the first
// 2,000 rows of each file it shows. It prints one "key=value" line per
// figure: each stage's time (the poll pauses left out), the peak
// resident memory, the longest time the event loop did not answer, and
// whether the org received the payload byte for byte. With --oversize, a
// second file is run too and must be refused before any request. --load N
// runs N busy threads in a process beside it, on its cores: they spin, or
// with --churn each allocates, touches and frees that many MiB in turn.
//
// --serve prints "READY <url>" and serves until its standard input closes;
// GET /bench/stats tells how many requests came and what the last upload was.
#include "event_wait.h"
#include "machine_load.h"
#include "peak_memory.h"
#include "self_load.h"
#include "serve_child.h"
#include "auth/token_store.h"
#include "core/errors.h"
#include "net/http_client.h"
#include "grid_view/results_grid.h"
#include "import/bulk_ingest_service.h"
#include "import/import_model.h"
#include "import/import_run.h"
#include "platform/preferences_store.h"
#include "screens/import/import_results_card.h"
#include "state/app_settings.h"
#include "state/auth_controller.h"
#include "state/connections_controller.h"
#include "support/fake_org.h"
#include "support/memory_secret_store.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QMenu>  // results_grid.h holds a QPointer<QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <cstdio>
#include <cstring>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// ---------------------------------------------------------------- the file

int generate(const char* path, long long bytes) {
  std::FILE* out = std::fopen(path, "wb");
  if (!out) {
    std::perror(path);
    return 1;
  }
  long long written = std::fprintf(out, "Email,FirstName,LastName,Description\r\n");
  for (long long i = 0; written < bytes; ++i) {
    char line[256];
    const int n = std::snprintf(line, sizeof line,
                                "person%lld@example.com,First%lld,Last%lld,\"Met at booth %lld, hall %lld; said "
                                "\"\"call me\"\" twice\"\r\n",
                                i, i, i % 5000, i % 700, i % 9);
    if (written + n > bytes) break;
    std::fwrite(line, 1, size_t(n), out);
    written += n;
  }
  return std::fclose(out) == 0 ? 0 : 1;
}

// ---------------------------------------------------------------- the org

const QString kApi = QStringLiteral("/services/data/v60.0");

struct BenchJob {
  QString id;
  QString object;
  QString state = QStringLiteral("Open");
  int polls = 0;
  qint64 rows = 0;
  QByteArray header;
  QByteArray successful;
};

struct BenchOrg {
  QHash<QString, BenchJob> jobs;
  int next = 1;
  int requests = 0;
  QByteArray lastUploadSha;
  qint64 lastUploadSize = -1;
};

Json jobJson(const BenchJob& job) {
  Json j = Json::object();
  j["id"] = ss(job.id);
  j["operation"] = "upsert";
  j["object"] = ss(job.object);
  j["createdById"] = "005000000000001AAA";
  j["createdDate"] = "2024-05-01T09:30:00.000+0000";
  j["systemModstamp"] = "2024-05-01T09:30:00.000+0000";
  j["state"] = ss(job.state);
  j["externalIdFieldName"] = "Email";
  j["concurrencyMode"] = "Parallel";
  j["contentType"] = "CSV";
  j["apiVersion"] = 60.0;
  j["contentUrl"] = ss(kApi.mid(1) + QStringLiteral("/jobs/ingest/") + job.id + QStringLiteral("/batches"));
  j["lineEnding"] = "CRLF";
  j["columnDelimiter"] = "COMMA";
  const bool done = job.state == QLatin1String("JobComplete");
  j["numberRecordsProcessed"] = done ? job.rows : 0;
  j["numberRecordsFailed"] = 0;
  return j;
}

// Every data line of the upload becomes a created record: an Id and "true"
// before the line, as the org writes its successful results.
void process(BenchJob& job, const QByteArray& upload) {
  const char* p = upload.constData();
  const char* end = p + upload.size();
  const char* eol = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
  const char* headerEnd = eol ? eol : end;
  job.header = QByteArray(p, headerEnd - p);
  if (job.header.endsWith('\r')) job.header.chop(1);
  job.successful.reserve(upload.size() + upload.size() / 3);
  job.successful += "\"sf__Id\",\"sf__Created\"," + job.header + '\n';
  p = eol ? eol + 1 : end;
  char id[32];
  while (p < end) {
    const char* e = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
    const char* lineEnd = e ? e : end;
    qsizetype length = lineEnd - p;
    if (length > 0 && p[length - 1] == '\r') --length;
    if (length > 0) {
      const int n = std::snprintf(id, sizeof id, "\"003%012lldAAA\",\"true\",", job.rows);
      job.successful.append(id, n).append(p, length).append('\n');
      ++job.rows;
    }
    p = e ? e + 1 : end;
  }
}

FakeResponse notFound() {
  return FakeResponse::json(Json::array({{{"errorCode", "NOT_FOUND"}, {"message", "The requested resource does not exist"}}}),
                            404);
}

FakeResponse answer(BenchOrg& org, const RecordedRequest& request) {
  ++org.requests;
  QString rest = request.path.mid((kApi + QStringLiteral("/jobs/ingest")).size());
  while (rest.endsWith(u'/')) rest.chop(1);
  if (rest.isEmpty()) {
    if (request.method != "POST") return notFound();
    const Json body = parseJsonOrDiscarded(request.body);
    BenchJob job;
    job.id = QStringLiteral("750BENCH%1AAA").arg(org.next++, 7, 10, QLatin1Char('0'));
    job.object = body.is_object() && body.contains("object") ? qs(body["object"].get<std::string>()) : QString();
    org.jobs.insert(job.id, job);
    return FakeResponse::json(jobJson(job));
  }
  const QStringList parts = rest.mid(1).split(u'/');
  auto it = org.jobs.find(parts[0]);
  if (it == org.jobs.end() || parts.size() > 2) return notFound();
  BenchJob& job = *it;
  if (parts.size() == 1) {
    if (request.method == "PATCH") {
      job.state = QStringLiteral("UploadComplete");
      return FakeResponse::json(jobJson(job));
    }
    if (request.method != "GET") return notFound();
    if (job.state != QLatin1String("Open")) {
      ++job.polls;
      job.state = job.polls == 1 ? QStringLiteral("InProgress") : QStringLiteral("JobComplete");
    }
    return FakeResponse::json(jobJson(job));
  }
  const QString resource = parts[1].toLower();
  if (resource == QLatin1String("batches") && request.method == "PUT") {
    org.lastUploadSize = request.body.size();
    org.lastUploadSha = QCryptographicHash::hash(request.body, QCryptographicHash::Sha256).toHex();
    process(job, request.body);
    return FakeResponse::empty(201);
  }
  if (request.method != "GET") return notFound();
  const auto csv = [](QByteArray body) { return FakeResponse::text(std::move(body), 200, "text/csv"); };
  if (resource == QLatin1String("successfulresults")) return csv(job.successful);
  if (resource == QLatin1String("failedresults")) return csv("\"sf__Id\",\"sf__Error\"," + job.header + '\n');
  if (resource == QLatin1String("unprocessedrecords")) return csv(job.header + '\n');
  return notFound();
}

int serve() {
  auto* fake = new FakeOrg(qApp);
  auto org = std::make_shared<BenchOrg>();
  const auto handler = [fake, org](const RecordedRequest& request) {
    FakeResponse out = answer(*org, request);
    fake->clearRequests();  // the uploads are large
    return out;
  };
  for (const char* method : {"GET", "POST", "PUT", "PATCH"}) fake->routePrefix(method, kApi + "/jobs/ingest", handler);
  fake->route("GET", QStringLiteral("/bench/stats"), [org](const RecordedRequest&) {
    Json j = Json::object();
    j["requests"] = org->requests;
    j["lastUploadSize"] = org->lastUploadSize;
    j["lastUploadSha256"] = org->lastUploadSha.toStdString();
    return FakeResponse::json(j);
  });
  return serveUntilInputCloses(fake->baseUrl());
}

// ---------------------------------------------------------------- our side

QCoro::Task<> timedWait(std::chrono::milliseconds pause, double* waitedMs) {
  QElapsedTimer t;
  t.start();
  co_await QCoro::sleepFor(pause);
  *waitedMs += double(t.nsecsElapsed()) / 1e6;
}

template <class T>
T finish(QCoro::Task<T> task) {
  bool done = false;
  std::optional<T> value;
  auto keeper = [](QCoro::Task<T> t, bool* d, std::optional<T>* v) -> QCoro::Task<> {
    v->emplace(co_await t);
    *d = true;
  }(std::move(task), &done, &value);
  waitUntil([&done] { return done; });
  return std::move(*value);
}

void finish(QCoro::Task<> task) {
  bool done = false;
  auto keeper = [](QCoro::Task<> t, bool* d) -> QCoro::Task<> {
    co_await t;
    *d = true;
  }(std::move(task), &done);
  waitUntil([&done] { return done; });
}

Json stats(HttpClient& client, const QString& baseUrl) {
  const HttpResponse r = finish(client.get(QUrl(baseUrl + QStringLiteral("/bench/stats"))));
  return parseJsonOrDiscarded(r.body);
}

struct Phases {
  QHash<int, qint64> enteredNs;  // by phase
};

int runClient(const QStringList& args) {
  const QString path = args.value(1);
  const QString oversize = args.contains("--oversize") ? args.value(args.indexOf("--oversize") + 1) : QString();
  const int pollMs = args.contains("--poll-ms") ? args.value(args.indexOf("--poll-ms") + 1).toInt() : 50;
  const int loadThreads = args.contains("--load") ? args.value(args.indexOf("--load") + 1).toInt() : 0;
  const int churnMiB = args.contains("--churn") ? args.value(args.indexOf("--churn") + 1).toInt() : 0;
  self_load::Load load;
  if (!load.start(loadThreads, churnMiB)) std::fprintf(stderr, "could not start its own load\n");
  std::printf("self_load=%s\n", qPrintable(load.description()));

  QProcess server;
  const QString baseUrl = startServingChild(server);

  QTemporaryDir dir;
  PreferencesStore prefs(dir.filePath(QStringLiteral("preferences.json")));
  MemorySecretStore secrets;
  TokenStore tokenStore(secrets);
  HttpClient client;
  std::unique_ptr<AppSettings> settings = AppSettings::load(prefs);
  prefs.setString(QString::fromLatin1(ConnectionsController::kConnectionsKey),
                  SalesforceConnection::encodeList({SalesforceConnection(
                      QStringLiteral("bench"), QStringLiteral("Bench"), QString(),
                      SalesforceLoginHostType::customDomain, baseUrl, QStringLiteral("client"), QStringLiteral("60.0"))}));
  ConnectionsController connections(*settings, tokenStore, prefs);
  finish(connections.init());
  AuthController auth(connections, client, tokenStore);
  SalesforceTokens tokens;
  tokens.accessToken = QStringLiteral("bench");
  tokens.instanceUrl = baseUrl;
  tokens.tokenType = QStringLiteral("Bearer");
  finish(tokenStore.writeTokensForConnection(QStringLiteral("bench"), tokens));

  Json fields = Json::array({{{"name", "Id"}, {"type", "id"}},
                             {{"name", "Email"}, {"type", "email"}, {"externalId", true}},
                             {{"name", "FirstName"}, {"type", "string"}},
                             {{"name", "LastName"}, {"type", "string"}},
                             {{"name", "Description"}, {"type", "textarea"}}});
  auto describe = std::make_shared<const SObjectDescribe>(SObjectDescribe::fromJson({{"name", "Contact"}, {"fields", fields}}));

  ImportModel model;
  model.setConnectionId(QStringLiteral("bench"));
  model.setSelectedSObject(QStringLiteral("Contact"));
  model.setDescribe(describe);
  ImportRun run(&model, ImportRunServices{&auth, &connections, &tokenStore, &client});
  double waitedMs = 0;
  // Short polls: the org here answers at once, so the pause is shortened
  // and left out of every figure.
  const auto pollPause = std::chrono::milliseconds(pollMs);
  run.setPollWait([&waitedMs, pollPause](std::chrono::milliseconds) { return timedWait(pollPause, &waitedMs); });

  ImportResultsCard card(&model, nullptr);
  card.resize(1100, 600);
  card.show();

  // How long the event loop went without answering: a 5 ms tick.
  QElapsedTimer clock;
  clock.start();
  qint64 lastTick = clock.nsecsElapsed();
  qint64 longestGapNs = 0;
  QString longestGapWhere;  // the phase the loop was in when it answered again
  qint64 longestResultsGapNs = 0;  // from fetching the results on: the results card's part
  QTimer ticker;
  ticker.setInterval(5);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    if (now - lastTick > longestGapNs) {
      longestGapNs = now - lastTick;
      longestGapWhere = model.running() ? phaseStatusWord(model.phase()) : QStringLiteral("intake or results");
    }
    if (model.phase() == ImportPhase::fetchingResults || model.phase() == ImportPhase::complete)
      longestResultsGapNs = std::max(longestResultsGapNs, now - lastTick);
    lastTick = now;
  });

  Phases phases;
  double peakBeforeResults = -1;  // through intake, payload and upload
  QObject::connect(&model, &ImportModel::changed, [&] {
    const int p = int(model.phase());
    if (phases.enteredNs.contains(p)) return;
    phases.enteredNs.insert(p, clock.nsecsElapsed());
    if (model.phase() == ImportPhase::fetchingResults) peakBeforeResults = peakMiB();
  });

  const double fileMiB = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
  std::printf("file_mib=%.1f\n", fileMiB);
  std::printf("peak_before_mib=%.1f\n", peakMiB());
  QApplication::processEvents();
  lastTick = clock.nsecsElapsed();
  ticker.start();

  const qint64 t0 = clock.nsecsElapsed();
  finish(model.openCsvFile(path));
  const qint64 tIntake = clock.nsecsElapsed();
  if (model.error()) {
    std::fprintf(stderr, "intake failed: %s\n", qPrintable(*model.error()));
    return 1;
  }
  std::printf("rows=%lld\n", static_cast<long long>(model.rows().size()));
  std::printf("mapped=%d external_id=%s\n", model.mappedCount(), qPrintable(model.externalIdField().value_or("-")));
  phases.enteredNs.clear();
  const qint64 tPress = clock.nsecsElapsed();
  finish(run.runImport());
  const qint64 tRunEnd = clock.nsecsElapsed();
  card.flush();
  // A large result file is read off the UI thread: shown once the read is applied.
  const auto reading = [&card] {
    for (int i = 0; i < 3; ++i)
      if (card.resultGrid(i)->isReading()) return true;
    return false;
  };
  waitUntil([&reading] { return !reading(); });
  const qint64 tShown = clock.nsecsElapsed();
  ticker.stop();
  const double peak = peakMiB();

  if (model.phase() != ImportPhase::complete) {
    std::fprintf(stderr, "run failed: %s\n", qPrintable(model.error().value_or("(no error)")));
    return 1;
  }
  const auto at = [&](ImportPhase p) { return phases.enteredNs.value(int(p), -1); };
  const auto span = [&](qint64 from, qint64 to) { return double(to - from) / 1e6; };
  const double intakeMs = span(t0, tIntake);
  const double payloadMs = span(tPress, at(ImportPhase::creatingJob));
  const double createMs = span(at(ImportPhase::creatingJob), at(ImportPhase::uploadingCsv));
  const double uploadMs = span(at(ImportPhase::uploadingCsv), at(ImportPhase::closingJob));
  const double closeMs = span(at(ImportPhase::closingJob), at(ImportPhase::processing));
  const double pollMsTotal = span(at(ImportPhase::processing), at(ImportPhase::fetchingResults)) - waitedMs;
  const double fetchMs = span(at(ImportPhase::fetchingResults), tRunEnd);
  const double cardMs = span(tRunEnd, tShown);
  const double totalMs = span(t0, tShown) - waitedMs;

  const Json seen = stats(client, baseUrl);
  const qint64 uploadSize = seen.value("lastUploadSize", qint64(-1));
  const QByteArray payload = model.buildCsvPayload();
  const QByteArray payloadSha = QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex();
  const bool same = uploadSize == payload.size() && payloadSha.toStdString() == seen.value("lastUploadSha256", std::string());

  std::printf("payload_bytes=%lld\n", static_cast<long long>(payload.size()));
  std::printf("payload_mib=%.1f\n", double(payload.size()) / (1024.0 * 1024.0));
  std::printf("intake_ms=%.1f\n", intakeMs);
  std::printf("tokens_and_payload_ms=%.1f\n", payloadMs);
  std::printf("create_ms=%.1f\nupload_ms=%.1f\nclose_ms=%.1f\n", createMs, uploadMs, closeMs);
  std::printf("polls_ms=%.1f (pauses of %d ms left out: %.1f ms)\n", pollMsTotal, pollMs, waitedMs);
  std::printf("fetch_results_ms=%.1f\nresults_card_ms=%.1f\n", fetchMs, cardMs);
  std::printf("intake_to_results_ms=%.1f\n", totalMs);
  // From the press of Run import: what the peer's job does too.
  std::printf("press_to_results_ms=%.1f\n", span(tPress, tShown) - waitedMs);
  const double payloadMiB = double(payload.size()) / (1024.0 * 1024.0);
  std::printf("peak_before_results_mib=%.1f (%.2fx the payload)\n", peakBeforeResults, peakBeforeResults / payloadMiB);
  std::printf("peak_mib=%.1f (%.2fx the payload)\n", peak, peak / payloadMiB);
  std::printf("longest_event_loop_gap_ms=%.1f (ended in: %s)\n", double(longestGapNs) / 1e6, qPrintable(longestGapWhere));
  std::printf("longest_gap_from_results_ms=%.1f\n", double(longestResultsGapNs) / 1e6);
  std::printf("load=%s\n", machineLoad().constData());
  std::printf("put_body_equals_payload=%s\n", same ? "yes" : "no");
  std::printf("results_rows_parsed=%lld processed=%lld\n",
              static_cast<long long>(card.resultGrid(0)->grid()->params().rows.size()),
              static_cast<long long>(model.job()->numberRecordsProcessed));

  if (!oversize.isEmpty()) {
    const int before = seen.value("requests", 0);
    finish(model.openCsvFile(oversize));
    finish(run.runImport());
    const int after = stats(client, baseUrl).value("requests", 0);
    std::printf("oversize_file_mib=%.1f\n", double(QFileInfo(oversize).size()) / (1024.0 * 1024.0));
    std::printf("oversize_error=%s\n", qPrintable(model.error().value_or("(none)")));
    std::printf("oversize_requests_sent=%d\n", after - before);
  }

  server.closeWriteChannel();
  server.waitForFinished(10000);
  return same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (self_load::isLoadProcess(argc, argv)) return self_load::runLoad(argc, argv);
  if (argc >= 3 && std::strcmp(argv[1], "--generate") == 0)
    return generate(argv[2], argc >= 4 ? std::atoll(argv[3]) : 100'000'000LL);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (app.arguments().contains(QStringLiteral("--serve"))) return serve();
  if (app.arguments().size() < 2) {
    std::fprintf(stderr, "usage: bulk_upsert_bench --generate <file> [bytes] | <file> [--oversize <file>] [--poll-ms N] "
                         "[--load N [--churn MiB]]\n");
    return 2;
  }
  theme::apply(app);
  return runClient(app.arguments());
}
