// first_run_bench [--pairs N] [--delay MS] [--no-identity]
//     serves a fake org in a child process that holds every answer MS ms
//     (1000 by default; with --no-identity its identity URL answers 404, so
//     the user's record is never read), then runs, N times in turn (3 by
//     default), a
//     connection's first query in a fresh process of ours and the same query
//     with jsforce (bench/jsforce_first_query.mjs), for each case below.
// first_run_bench --client URL CASE   one first run of ours against the org at URL
// first_run_bench --serve MS [--no-identity]  serves the org only; prints "READY <url>",
//                                     then a line per request and per answer
//
// A case's span runs from the start of the run to its rows ready (ours: the
// run's notification that it is done, when the grid gets its rows, types and
// currency settings; jsforce: the query's records in hand). For every run the
// bench prints each request the org received, when it came and when its
// answer went, from the start of the run; a request that came after the rows
// were ready is marked.
#include "event_wait.h"
#include "machine_load.h"
#include "serve_child.h"
#include "core/errors.h"
#include "soql/query_controller.h"
#include "support/await.h"
#include "support/fake_org_query.h"
#include "support/workspace_org.h"

#include <QCoreApplication>
#include <QProcess>
#include <QUrlQuery>
#include <QCoro/QCoroTask>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <vector>

using namespace tavrel;
using namespace tavrel::test;
using Q = FakeQueryOrg;

namespace {

struct Case {
  const char* name;
  const char* soql;
};
const Case kCases[] = {{"one object", "SELECT Id, Name, AnnualRevenue FROM Account"},
                       {"one parent", "SELECT Id, Name, Account.Name FROM Contact"},
                       {"two parents", "SELECT Id, Name, Account.Name, Account.Owner.Name FROM Contact"}};

// CLOCK_MONOTONIC, which node's process.hrtime reads too: the org's times and
// each client's start are on one clock.
qint64 monotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// A single-currency org, as most are: the organisation's settings decide,
// and its identity names a user whose record answers too (unless told not to).
void answerEverything(FakeQueryOrg& fake, bool identity) {
  if (identity) fake.setIdentityUser();
  fake.setQuery(QStringLiteral("SELECT DefaultCurrencyIsoCode FROM Organization"),
                FakeResponse::json(Q::page(Json::array({{{"DefaultCurrencyIsoCode", "EUR"}}}))));
  fake.setQuery(QStringLiteral("SELECT CurrencyLocaleKey, LocaleSidKey FROM Organization"),
                FakeResponse::json(Q::page(Json::array({{{"CurrencyLocaleKey", "de_DE_EURO"}}}))));
  fake.setQuery(
      QStringLiteral("SELECT IsoCode FROM CurrencyType WHERE IsActive = true ORDER BY IsCorporate DESC LIMIT 2"),
      FakeResponse::json(
          Json::array({{{"message", "sObject type 'CurrencyType' is not supported."}, {"errorCode", "INVALID_TYPE"}}}),
          400));
  const QString user = QStringLiteral("'%1'").arg(QLatin1String(Q::kUserId));
  fake.setQuery(QStringLiteral("SELECT CurrencyIsoCode FROM User WHERE Id = ") + user,
                FakeResponse::json(Q::page(Json::array({{{"CurrencyIsoCode", "EUR"}}}))));
  fake.setQuery(QStringLiteral("SELECT LocaleSidKey FROM User WHERE Id = ") + user,
                FakeResponse::json(Q::page(Json::array({{{"LocaleSidKey", "de_DE"}}}))));
  fake.setDescribe("Contact", FakeResponse::json(Q::describeBody(
                                  "Contact", Json::array({Q::field("Id", "id"), Q::field("Name", "string"),
                                                          Q::referenceField("AccountId", "Account", {"Account"})}))));
  fake.setDescribe("Account", FakeResponse::json(Q::describeBody(
                                  "Account", Json::array({Q::field("Id", "id"), Q::field("Name", "string"),
                                                          Q::field("AnnualRevenue", "currency"),
                                                          Q::referenceField("OwnerId", "Owner", {"User"})}))));
  fake.setDescribe("User", FakeResponse::json(Q::describeBody("User", Json::array({Q::field("Name", "string")}))));
  const Json account = Q::record("Account", "001000000000001AAA",
                                 {{"Id", "001000000000001AAA"}, {"Name", "Acme"}, {"AnnualRevenue", 1250000.5},
                                  {"Owner", Q::record("User", "005000000000001AAA", {{"Name", "Bo"}})}});
  fake.setQuery(QString::fromLatin1(kCases[0].soql), FakeResponse::json(Q::page(Json::array({account}))));
  for (const Case& c : {kCases[1], kCases[2]})
    fake.setQuery(QString::fromLatin1(c.soql), FakeResponse::json(Q::page(Json::array({Q::record(
                                                   "Contact", "003000000000001AAA",
                                                   {{"Id", "003000000000001AAA"}, {"Name", "Ada"},
                                                    {"Account", account}})}))));
}

// What a log line names a request by: its path, and a query's text.
QString requestName(const RecordedRequest& r) {
  const QString q = r.queryValue(QStringLiteral("q"));
  return q.isNull() ? r.path : r.path + QStringLiteral("?q=") + q;
}

int serve(int delayMs, bool identity) {
  auto* org = new FakeOrg(qApp);
  auto* fake = new FakeQueryOrg(*org);
  answerEverything(*fake, identity);
  org->answerDelayMs = delayMs;
  QObject::connect(org, &FakeOrg::requestReceived, org, [org] {
    std::printf("IN %lld %lld %s\n", static_cast<long long>(monotonicNs()),
                static_cast<long long>(org->requests.size() - 1), qPrintable(requestName(org->requests.back())));
    std::fflush(stdout);
  });
  QObject::connect(org, &FakeOrg::answerSent, org, [](int index) {
    std::printf("OUT %lld %d\n", static_cast<long long>(monotonicNs()), index);
    std::fflush(stdout);
  });
  return serveUntilInputCloses(org->baseUrl());
}

QCoro::Task<> runInto(QueryController* query, bool* done) {
  co_await query->run();
  *done = true;
}

// One first run on a fresh connection (nothing cached in this process).
// Waits, after the span, for every request the run sent, so that the org's
// log shows them all.
int runClient(const QString& baseUrl, int caseIndex) {
  const Case& c = kCases[caseIndex];
  WorkspaceOrg base;  // its own org stays idle: the tokens point at the served one
  SalesforceTokens tokens;
  tokens.accessToken = QStringLiteral("bench");
  tokens.instanceUrl = baseUrl;
  tokens.tokenType = QStringLiteral("Bearer");
  tokens.idUrl = baseUrl + QStringLiteral("/id/%1/%2").arg(QLatin1String(Q::kOrgId), QLatin1String(Q::kUserId));
  base.signIn(tokens);
  QueryController query{base.auth, base.connections, base.client};
  query.setSoql(QString::fromLatin1(c.soql));
  // The span ends where the grid gets the rows: the run's notification that
  // it is done. The run itself ends once every request it sent has.
  qint64 endNs = 0;
  bool ok = false;
  QObject::connect(&query, &QueryController::changed, [&] {
    if (endNs || query.status() == QueryStatus::running) return;
    endNs = monotonicNs();
    ok = query.status() == QueryStatus::done && !query.rows().empty() &&
         query.defaultCurrencyIsoCode() == QStringLiteral("EUR") &&
         query.currencyLocaleKey() == QStringLiteral("de_DE_EURO") && !query.columnTypes().isEmpty();
  });
  bool done = false;
  const qint64 startNs = monotonicNs();
  auto task = runInto(&query, &done);
  waitUntil([&done] { return done; });
  waitUntil([&base] { return base.client.requestsGoing() == 0; });
  if (!ok) std::fprintf(stderr, "ours: %s\n", qPrintable(query.error().value_or(QStringLiteral("wrong result"))));
  std::printf("RESULT {\"ms\":%.3f,\"startNs\":%lld,\"endNs\":%lld,\"rows\":%zu}\n", double(endNs - startNs) / 1e6,
              static_cast<long long>(startNs), static_cast<long long>(endNs), query.rows().size());
  std::fflush(stdout);
  return ok ? 0 : 1;
}

// The org's log: each request's name, when it came and when its answer went.
struct Logged {
  QString name;
  qint64 inNs = 0;
  qint64 outNs = 0;  // 0 while unanswered
};

class OrgLog {
 public:
  explicit OrgLog(QProcess& server) : _server(server) {}
  // Reads what the org has logged until every request it received has its
  // answer; gives the requests logged since the last call.
  std::vector<Logged> takeAnswered() {
    for (;;) {
      // What the org wrote while this process waited for a client's.
      while (_server.waitForReadyRead(0)) {
      }
      while (_server.canReadLine()) _read(_server.readLine().trimmed());
      if (std::all_of(_fresh.begin(), _fresh.end(), [&](qsizetype i) { return _all[i].outNs != 0; })) break;
      if (!_server.waitForReadyRead(120000)) qFatal("the fake org stopped answering");
    }
    std::vector<Logged> out;
    for (qsizetype i : _fresh) out.push_back(_all[i]);
    _fresh.clear();
    return out;
  }

 private:
  void _read(const QByteArray& line) {
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() >= 4 && parts[0] == "IN") {
      const qsizetype index = parts[2].toLongLong();
      if (qsizetype(_all.size()) <= index) _all.resize(index + 1);
      _all[index].inNs = parts[1].toLongLong();
      _all[index].name = QString::fromUtf8(line.mid(parts[0].size() + parts[1].size() + parts[2].size() + 3));
      _fresh.push_back(index);
    } else if (parts.size() >= 3 && parts[0] == "OUT") {
      const qsizetype index = parts[2].toLongLong();
      if (index < qsizetype(_all.size())) _all[index].outNs = parts[1].toLongLong();
    }
  }

  QProcess& _server;
  std::vector<Logged> _all;
  std::vector<qsizetype> _fresh;
};

void printTimeline(const std::vector<Logged>& requests, const Json& result) {
  const qint64 start = result.value("startNs", qint64(0));
  const qint64 end = result.value("endNs", qint64(0));
  for (const Logged& r : requests) {
    QString name = r.name;
    if (name.size() > 96) name = name.left(93) + QStringLiteral("...");
    std::printf("      sent %+7.3f s  answered %+7.3f s%s  %s\n", double(r.inNs - start) / 1e9,
                double(r.outNs - start) / 1e9, r.inNs > end ? "  after the rows" : "", qPrintable(name));
  }
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

int runAll(int pairs, int delayMs, bool identity) {
  const QString self = QCoreApplication::applicationFilePath();
  QProcess server;
  QStringList serveArguments{QString::number(delayMs)};
  if (!identity) serveArguments.append(QStringLiteral("--no-identity"));
  const QString baseUrl = startServingChild(server, serveArguments);
  OrgLog log(server);
  const QString twin = QStringLiteral(TAVREL_BENCH_SOURCE_DIR "/jsforce_first_query.mjs");
  const QString buildDir = QStringLiteral(TAVREL_BENCH_BINARY_DIR);
  const QByteArray loadBefore = machineLoad();
  std::printf("first run with every answer %d ms late, %d pairs a case; the identity %s\n", delayMs, pairs,
              identity ? "names the user" : "answers 404");

  std::map<std::pair<int, std::string>, std::vector<double>> ms;
  bool failed = false;
  for (int pair = 0; pair < pairs; ++pair) {
    for (int caseIndex = 0; caseIndex < int(std::size(kCases)); ++caseIndex) {
      // Alternating which side goes first, so neither always meets a warm or cold machine.
      std::vector<std::string> order = {"ours", "jsforce"};
      if (pair % 2) std::reverse(order.begin(), order.end());
      for (const std::string& side : order) {
        const auto result =
            side == "ours"
                ? resultOfProgram(self, {QStringLiteral("--client"), baseUrl, QString::number(caseIndex)})
                : resultOfProgram(QStringLiteral("node"), {twin, baseUrl, QString::fromLatin1(kCases[caseIndex].soql), buildDir});
        const std::vector<Logged> requests = log.takeAnswered();
        if (!result || !result->is_object()) {
          failed = true;
          continue;
        }
        ms[{caseIndex, side}].push_back(result->value("ms", 0.0));
        std::printf("  pair %d %-11s %-7s rows in %6.3f s, %zu requests\n", pair + 1, kCases[caseIndex].name,
                    side.c_str(), result->value("ms", 0.0) / 1000, requests.size());
        printTimeline(requests, *result);
        std::fflush(stdout);
      }
    }
  }
  server.closeWriteChannel();
  server.waitForFinished(10000);

  std::printf("first_run: %d ms a request; %s before, %s after\n", delayMs, loadBefore.constData(),
              machineLoad().constData());
  for (int caseIndex = 0; caseIndex < int(std::size(kCases)); ++caseIndex) {
    const double ours = median(ms[{caseIndex, "ours"}]);
    const double theirs = median(ms[{caseIndex, "jsforce"}]);
    std::printf("  %-11s median rows ready: ours %.3f s, jsforce %.3f s; ratio %.2fx\n", kCases[caseIndex].name,
                ours / 1000, theirs / 1000, ours / std::max(1.0, theirs));
  }
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  const auto valueAfter = [&](const char* flag, int fallback) {
    const qsizetype at = args.indexOf(QString::fromLatin1(flag));
    return at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
  };
  const bool identity = !args.contains(QStringLiteral("--no-identity"));
  if (args.contains(QStringLiteral("--serve"))) return serve(valueAfter("--serve", 1000), identity);
  if (const qsizetype at = args.indexOf(QStringLiteral("--client")); at >= 0 && at + 2 < args.size())
    return runClient(args[at + 1], std::clamp(args[at + 2].toInt(), 0, int(std::size(kCases)) - 1));
  return runAll(std::max(1, valueAfter("--pairs", 3)), std::max(0, valueAfter("--delay", 1000)), identity);
}
