// query_flatten_bench            runs our client against a fake org in a child process
// query_flatten_bench --serve    serves the fake org only; prints "READY <url>" and
//                                runs until its standard input closes
//
// The org answers "SELECT ... FROM Opportunity" with 100,000 records in 50
// pages of 2,000: 20 fields, one lookup (Account.Name) and one subquery
// (OpportunityLineItems with two rows). The client fetches every page and
// builds the flat rows and ordered columns the way the query controller does.
#include "serve_child.h"
#include "core/errors.h"
#include "soql/query_service.h"
#include "results/record_flattening.h"
#include "support/fake_org.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <QCoro/QCoroTask>
#include <cstdio>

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
};

QCoro::Task<> fetchAll(HttpClient& client, SalesforceTokens tokens, Outcome* out) {
  try {
    Rows rows;
    ResultColumns columns;
    QElapsedTimer flattenTimer;
    const auto apply = [&](const SoqlQueryPage& page) {
      flattenTimer.start();
      rows.reserve(rows.size() + page.records.size());
      for (const Json* record : page.records) {
        Row row = makeRow(flattenRecord(*record));
        columns.addKeysOf(*row);
        rows.push_back(std::move(row));
      }
      columns.pruneEmptyParentColumns(rows);
      out->flattenMs += flattenTimer.elapsed();
    };
    // Raw pages are kept, as the controller keeps them for the raw JSON view.
    std::vector<std::shared_ptr<const Json>> rawPages;
    SoqlQueryPage page = co_await SalesforceQueryService::query("60.0", client, QString::fromLatin1(kSoql), tokens);
    rawPages.push_back(page.raw);
    apply(page);
    while (page.nextRecordsUrl) {
      const QString next = *page.nextRecordsUrl;
      page = co_await SalesforceQueryService::queryNext(client, next, tokens);
      rawPages.push_back(page.raw);
      apply(page);
    }
    out->rows = rows.size();
    out->columns = columns.columns();
  } catch (...) {
    out->error = currentErrorText();
  }
  out->done = true;
}

int runClient() {
  QProcess server;
  const QString baseUrl = startServingChild(server);

  const long baselineKb = statusKb("VmHWM:");
  HttpClient client;
  SalesforceTokens tokens;
  tokens.accessToken = QStringLiteral("bench");
  tokens.instanceUrl = baseUrl;
  tokens.tokenType = QStringLiteral("Bearer");

  Outcome outcome;
  QElapsedTimer timer;
  timer.start();
  auto task = fetchAll(client, tokens, &outcome);
  while (!outcome.done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  const qint64 ms = timer.elapsed();
  const long peakKb = statusKb("VmHWM:");

  server.closeWriteChannel();
  server.waitForFinished(10000);

  if (!outcome.error.isEmpty()) {
    std::fprintf(stderr, "failed: %s\n", qPrintable(outcome.error));
    return 1;
  }
  std::printf("tavrel query_flatten: %zu rows, %lld columns, %d pages\n", outcome.rows,
              static_cast<long long>(outcome.columns.size()), kPages);
  std::printf("  wall time (fetch+flatten+columns): %lld ms, of which flatten+columns %lld ms\n",
              static_cast<long long>(ms), static_cast<long long>(outcome.flattenMs));
  std::printf("  peak RSS: %.1f MB (before the fetch: %.1f MB)\n", peakKb / 1024.0, baselineKb / 1024.0);
  std::printf("  columns: %s\n", qPrintable(outcome.columns.join(u',')));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (app.arguments().contains(QStringLiteral("--serve"))) return serve();
  return runClient();
}
