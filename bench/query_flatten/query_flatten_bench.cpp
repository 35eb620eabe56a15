// query_flatten_bench [--pairs N] serves the fake org in a child process and runs ours
//                                and the jsforce twin (bench/jsforce_query.mjs) against
//                                it in turn, N times each (3 by default)
// query_flatten_bench --client U one run of ours against the org at U
// query_flatten_bench --serve    serves the fake org only; prints "READY <url>" and
//                                runs until its standard input closes
//
// The org answers "SELECT ... FROM Opportunity" with 100,000 records in 50
// pages of 2,000: 20 fields, one lookup (Account.Name) and one subquery
// (OpportunityLineItems with two rows). The client fetches every page and
// builds the flat rows and ordered columns the way the query controller does,
// and prints the longest time its UI thread did not answer meanwhile.
#include "event_wait.h"
#include "machine_load.h"
#include "serve_child.h"
#include "core/errors.h"
#include "soql/query_page_reader.h"
#include "soql/query_service.h"
#include "results/raw_responses.h"
#include "results/record_flattening.h"
#include "support/fake_org.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <QCoro/QCoroTask>
#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <map>
#include <optional>

using namespace tavrel;
using namespace tavrel::test;

namespace {

constexpr int kPages = 50;
constexpr int kPageSize = 2000;
const char* const kSoql =
    "SELECT Id, Name, StageName, Amount, CloseDate, Probability, IsClosed, IsWon, Type, LeadSource, "
    "ForecastCategory, NextStep, Description, CreatedDate, LastModifiedDate, ExpectedRevenue, "
    "TotalOpportunityQuantity, HasOpenActivity, FiscalYear, FiscalQuarter, Account.Name, "
    "(SELECT Id, Quantity FROM OpportunityLineItems) FROM Opportunity";

QString pagePath(int page) { return QStringLiteral("/services/data/v60.0/query/01gBENCH0000001-%1").arg(page * kPageSize); }

QByteArray pageBody(int page) {
  Json records = Json::array();
  for (int i = 0; i < kPageSize; ++i) {
    const int n = page * kPageSize + i;
    const std::string id = QStringLiteral("006%1AAA").arg(n, 12, 10, QLatin1Char('0')).toStdString();
    Json r = Json::object();
    r["attributes"] = {{"type", "Opportunity"}, {"url", "/services/data/v60.0/sobjects/Opportunity/" + id}};
    r["Id"] = id;
    r["Name"] = "Opportunity " + std::to_string(n);
    r["StageName"] = (n % 3) ? "Prospecting" : "Closed Won";
    r["Amount"] = 1000.5 + n;
    r["CloseDate"] = "2024-05-01";
    r["Probability"] = n % 100;
    r["IsClosed"] = n % 3 == 0;
    r["IsWon"] = n % 6 == 0;
    r["Type"] = "New Customer";
    r["LeadSource"] = "Web";
    r["ForecastCategory"] = "Pipeline";
    r["NextStep"] = nullptr;
    r["Description"] = "A somewhat longer description text for record number " + std::to_string(n);
    r["CreatedDate"] = "2024-01-01T10:00:00.000+0000";
    r["LastModifiedDate"] = "2024-02-01T10:00:00.000+0000";
    r["ExpectedRevenue"] = 500.25 + n;
    r["TotalOpportunityQuantity"] = 3;
    r["HasOpenActivity"] = false;
    r["FiscalYear"] = 2024;
    r["FiscalQuarter"] = 2;
    r["Account"] = {{"attributes", {{"type", "Account"}, {"url", "/services/data/v60.0/sobjects/Account/001"}}},
                    {"Name", "Account " + std::to_string(n % 500)}};
    Json items = Json::array();
    for (int k = 0; k < 2; ++k)
      items.push_back({{"attributes", {{"type", "OpportunityLineItem"}, {"url", "/services/data/v60.0/sobjects/OpportunityLineItem/00k"}}},
                       {"Id", "00k" + std::to_string(n) + "_" + std::to_string(k)},
                       {"Quantity", k + 1}});
    r["OpportunityLineItems"] = {{"totalSize", 2}, {"done", true}, {"records", items}};
    records.push_back(std::move(r));
  }
  Json body = Json::object();
  body["totalSize"] = kPages * kPageSize;
  body["done"] = page + 1 == kPages;
  if (page + 1 < kPages) body["nextRecordsUrl"] = ss(pagePath(page + 1));
  body["records"] = std::move(records);
  return QByteArray::fromStdString(dumpJson(body));
}

int serve() {
  auto* org = new FakeOrg(qApp);
  auto pages = std::make_shared<std::vector<QByteArray>>();
  for (int p = 0; p < kPages; ++p) pages->push_back(pageBody(p));
  const auto answer = [pages](int p) { return FakeResponse::text(pages->at(p), 200, "application/json"); };
  org->route("GET", "/services/data/v60.0/query", [answer](const RecordedRequest&) { return answer(0); });
  for (int p = 1; p < kPages; ++p)
    org->route("GET", pagePath(p), [answer, p](const RecordedRequest&) { return answer(p); });
  return serveUntilInputCloses(org->baseUrl());
}

// Bytes of heap in use: what the rows and the raw view hold, beyond the
// arenas (shared row objects, kept JSON values, child tables).
size_t heapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

long statusKb(const char* field) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').front().toLong();
  return -1;
}

struct Outcome {
  qint64 flattenMs = 0;
  size_t rows = 0;
  QStringList columns;
  QString error;
  bool done = false;
  std::vector<qint64> pageMs;  // request to rows ready, per page
  size_t responseBytes = 0;
  size_t rowBytes = 0;  // arenas of the rows
  size_t rawBytes = 0;  // what the raw JSON view keeps
  std::shared_ptr<Rows> keep;  // freed after the timed span
  std::shared_ptr<RawResponses> keepRaw;
};

QCoro::Task<> fetchAll(HttpClient& client, SalesforceTokens tokens, Outcome* out) {
  try {
    auto rows = std::make_shared<Rows>();
    auto builder = std::make_shared<RowBuilder>();
    ResultColumns columns;
    auto raw = std::make_shared<RawResponses>();
    QElapsedTimer flattenTimer;
    QElapsedTimer pageTimer;
    // What the query controller does with each page.
    const auto apply = [&](SoqlQueryPage& page, RawResponses::Page packed) {
      flattenTimer.start();
      out->responseBytes += size_t(packed.size);
      raw->addPage(std::move(packed));
      rows->reserve(rows->size() + page.rows.size());
      for (const Row& row : page.rows) {
        columns.addKeysOf(*row);
        rows->push_back(row);
      }
      columns.pruneEmptyParentColumns(*rows);
      out->flattenMs += flattenTimer.elapsed();
      out->pageMs.push_back(pageTimer.elapsed());
    };
    pageTimer.start();
    SoqlQueryPage page =
        co_await SalesforceQueryService::query("60.0", client, QString::fromLatin1(kSoql), tokens, builder);
    apply(page, co_await RawResponses::packInBackground(std::move(page.body)));
    while (page.nextRecordsUrl) {
      const QString next = *page.nextRecordsUrl;
      pageTimer.start();
      page = co_await SalesforceQueryService::queryNext(client, next, tokens, builder);
      apply(page, co_await RawResponses::packInBackground(std::move(page.body)));
    }
    out->rows = rows->size();
    out->columns = columns.columns();
    out->rowBytes = builder->arenaBytes();
    out->rawBytes = raw->heldBytes();
    out->keepRaw = raw;
    out->keep = rows;
  } catch (...) {
    out->error = currentErrorText();
  }
  out->done = true;
}

// One run of ours in this process against the org at `baseUrl`: prints the
// figures and a "RESULT" line for the driver.
int runClient(const QString& baseUrl) {
  const long baselineKb = statusKb("VmHWM:");
  const size_t heapBefore = heapInUse();
  HttpClient client;
  SalesforceTokens tokens;
  tokens.accessToken = QStringLiteral("bench");
  tokens.instanceUrl = baseUrl;
  tokens.tokenType = QStringLiteral("Bearer");

  Outcome outcome;
  QElapsedTimer timer;
  // How long the UI thread went without answering: the longest gap between
  // ticks of a 1 ms timer, over the whole run.
  QElapsedTimer sinceTick;
  qint64 longestBlockNs = 0;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(1);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    longestBlockNs = std::max(longestBlockNs, sinceTick.nsecsElapsed());
    sinceTick.start();
  });
  timer.start();
  sinceTick.start();
  tick.start();
  auto task = fetchAll(client, tokens, &outcome);
  waitUntil([&outcome] { return outcome.done; });
  // The span ends with the last row ready; freeing the rows is outside it.
  const qint64 ms = timer.elapsed();
  longestBlockNs = std::max(longestBlockNs, sinceTick.nsecsElapsed());
  tick.stop();
  const long peakKb = statusKb("VmHWM:");
  const long heldKb = statusKb("VmRSS:");
  const size_t heapHeld = heapInUse() - std::min(heapInUse(), heapBefore);
  const long beforeKb = baselineKb;
  outcome.keep.reset();
  outcome.keepRaw.reset();
  const size_t heapLeft = heapInUse() - std::min(heapInUse(), heapBefore);

  if (!outcome.error.isEmpty()) {
    std::fprintf(stderr, "failed: %s\n", qPrintable(outcome.error));
    return 1;
  }
  const double page2 = outcome.pageMs.size() > 1 ? double(outcome.pageMs[1]) : 0;
  const double page50 = outcome.pageMs.size() >= 50 ? double(outcome.pageMs[49]) : 0;
  const double heldRatio = double(heapHeld) / double(std::max<size_t>(1, outcome.responseBytes));
  std::printf("RESULT {\"ms\":%lld,\"peakKb\":%ld,\"heldKb\":%ld,\"beforeKb\":%ld,\"page2\":%.0f,\"page50\":%.0f,"
              "\"heapHeld\":%zu,\"heapLeft\":%zu,\"rowBytes\":%zu,\"rawBytes\":%zu,\"responseBytes\":%zu,\"heldRatio\":%.3f,\"rows\":%zu,\"columns\":%lld,"
              "\"blockMs\":%.1f}\n",
              static_cast<long long>(ms), peakKb, heldKb, beforeKb, page2, page50, heapHeld, heapLeft, outcome.rowBytes, outcome.rawBytes,
              outcome.responseBytes, heldRatio, outcome.rows, static_cast<long long>(outcome.columns.size()),
              double(longestBlockNs) / 1e6);
  std::fflush(stdout);
  return 0;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Serves the org, then runs ours and the jsforce twin (query with autoFetch,
// and the queryMore loop) in turn, each in a fresh process, `pairs` times.
int runAll(int pairs) {
  const QString self = QCoreApplication::applicationFilePath();
  QProcess server;
  const QString baseUrl = startServingChild(server);
  const QString twin = QStringLiteral(TAVREL_BENCH_SOURCE_DIR "/jsforce_query.mjs");
  const QString buildDir = QStringLiteral(TAVREL_BENCH_BINARY_DIR);
  const QByteArray loadBefore = machineLoad();

  std::map<std::string, std::vector<Json>> runs;
  const std::vector<std::string> sides = {"ours", "autoFetch", "queryMore"};
  for (int pair = 0; pair < pairs; ++pair) {
    // Alternating which side goes first, so neither always meets a warm or cold machine.
    std::vector<std::string> order = sides;
    if (pair % 2) std::reverse(order.begin(), order.end());
    for (const std::string& side : order) {
      const auto result = side == "ours"
                              ? resultOfProgram(self, {QStringLiteral("--client"), baseUrl})
                              : resultOfProgram(QStringLiteral("node"), {twin, baseUrl, qs(side), buildDir});
      if (!result || !result->is_object()) return 1;
      runs[side].push_back(*result);
      std::printf("  run %d %-10s wall %6.0f ms  peak RSS %7.1f MB", pair + 1, side.c_str(), result->value("ms", 0.0),
                  result->value("peakKb", 0.0) / 1024.0);
      if (side == "ours") std::printf("  UI thread's longest block %5.1f ms", result->value("blockMs", 0.0));
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  server.closeWriteChannel();
  server.waitForFinished(10000);

  const auto med = [&](const std::string& side, const char* key) {
    std::vector<double> v;
    for (const Json& r : runs[side]) v.push_back(r.value(key, 0.0));
    return median(v);
  };
  const Json& last = runs["ours"].back();
  std::printf("query_flatten: %lld rows, %lld columns, %d pages, %d runs each; %s before, %s after\n",
              static_cast<long long>(last.value("rows", 0)), static_cast<long long>(last.value("columns", 0)), kPages,
              pairs, loadBefore.constData(), machineLoad().constData());
  std::printf("  parser: simdjson, %s kernel, each page read on the thread pool\n", queryPageKernel());
  std::printf("  median wall: ours %.0f ms, jsforce autoFetch %.0f ms, queryMore %.0f ms; ratio %.2fx / %.2fx\n",
              med("ours", "ms"), med("autoFetch", "ms"), med("queryMore", "ms"),
              med("ours", "ms") / std::max(1.0, med("autoFetch", "ms")),
              med("ours", "ms") / std::max(1.0, med("queryMore", "ms")));
  std::printf("  median peak RSS: ours %.1f MB, jsforce autoFetch %.1f MB, queryMore %.1f MB; ratio %.2fx / %.2fx\n",
              med("ours", "peakKb") / 1024, med("autoFetch", "peakKb") / 1024, med("queryMore", "peakKb") / 1024,
              med("ours", "peakKb") / std::max(1.0, med("autoFetch", "peakKb")),
              med("ours", "peakKb") / std::max(1.0, med("queryMore", "peakKb")));
  double longestBlock = 0;
  for (const Json& r : runs["ours"]) longestBlock = std::max(longestBlock, r.value("blockMs", 0.0));
  std::printf("  UI thread's longest block: median %.1f ms, longest of all runs %.1f ms\n", med("ours", "blockMs"),
              longestBlock);
  std::printf("  ours, median: page 2 %.0f ms, page 50 %.0f ms (%.2fx)\n", med("ours", "page2"), med("ours", "page50"),
              med("ours", "page50") / std::max(1.0, med("ours", "page2")));
  std::printf("  held after the run (rows + raw view): heap %.1f MB = %.2fx the %.1f MB of responses; of it row arenas "
              "%.1f MB, raw view %.1f MB (RSS %.1f MB, %.1f MB before the fetch); heap left once the rows are freed "
              "%.1f MB\n",
              med("ours", "heapHeld") / 1048576, med("ours", "heldRatio"), med("ours", "responseBytes") / 1048576,
              med("ours", "rowBytes") / 1048576, med("ours", "rawBytes") / 1048576, med("ours", "heldKb") / 1024,
              med("ours", "beforeKb") / 1024, med("ours", "heapLeft") / 1048576);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.contains(QStringLiteral("--serve"))) return serve();
  if (const qsizetype at = args.indexOf(QStringLiteral("--client")); at >= 0 && at + 1 < args.size())
    return runClient(args[at + 1]);
  int pairs = 3;
  if (const qsizetype at = args.indexOf(QStringLiteral("--pairs")); at >= 0 && at + 1 < args.size())
    pairs = std::max(1, args[at + 1].toInt());
  return runAll(pairs);
}
