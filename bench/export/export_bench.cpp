// export_bench [rows] [pairs]
//
// Builds 100,000 flattened rows of 20 columns (texts, some with commas,
// quotes and line breaks, integers, reals, booleans, nulls and one small
// subquery result) and exports them as CSV, JSON and XLSX, each export in a
// child process of its own so the peaks do not mix, alternating with Python's
// xlsxwriter in constant-memory mode writing the same cell texts
// (export_bench_xlsxwriter.py), `pairs` times (3 by default). Prints every
// run, the machine's load, and the medians: MB/s (10^6 bytes of output per
// second) per format and the XLSX time beside xlsxwriter's.
//
// export_bench one <csv|xlsx|json> [rows] [file]  runs one export in this process.
// export_bench ui [rows]  exports each format as the results toolbar does and
// prints the UI thread's longest gap meanwhile (also run after the pairs).
#include "platform/file_dialogs.h"
#include "results/exporters.h"
#include "results_view/results_toolbar.h"

#include "machine_load.h"
#include "peak_memory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

using namespace tavrel;

namespace {

const char* const kStages[] = {"Prospecting", "Closed Won", "Needs Analysis, Q3"};

Json makeRecord(int n) {
  char id[32];
  std::snprintf(id, sizeof id, "a0B%012d", n);
  Json r = Json::object();
  r["__sfType"] = "Opportunity";
  r["__sfUrl"] = std::string("/services/data/v60.0/sobjects/Opportunity/") + id;
  r["Id"] = id;
  r["Name"] = "Opportunity " + std::to_string(n);
  r["StageName"] = kStages[n % 3];
  r["Amount"] = 1000.5 + n;
  r["Probability"] = n % 100;
  r["IsClosed"] = n % 2 == 0;
  r["IsWon"] = n % 5 == 0;
  char date[16];
  std::snprintf(date, sizeof date, "2024-05-%02d", n % 28 + 1);
  r["CloseDate"] = date;
  r["Type"] = n % 4 ? Json("New Customer") : Json(nullptr);
  r["LeadSource"] = "Web";
  r["NextStep"] = "Call \"the buyer\" back";
  r["Description"] = "Line one, item " + std::to_string(n) + "\nline two";
  r["CreatedDate"] = "2024-01-02T03:04:05.000+0000";
  r["ExpectedRevenue"] = (1000.5 + n) * 0.25;
  r["TotalOpportunityQuantity"] = n % 7;
  r["FiscalYear"] = 2024;
  r["FiscalQuarter"] = n % 4 + 1;
  r["Account.Name"] = "Account " + std::to_string(n % 1000);
  r["OpportunityLineItems"] = {{"totalSize", 1}, {"done", true}, {"records", Json::array({{{"Quantity", 2}}})}};
  r["OwnerId"] = "005000000000001";
  return r;
}

Rows makeRows(int count) {
  Rows rows;
  rows.reserve(static_cast<size_t>(count));
  RowBuilder builder;
  for (int n = 0; n < count; ++n) {
    if (n % 2000 == 0) builder.startPage();
    rows.push_back(builder.fromObject(makeRecord(n)));
  }
  return rows;
}

QStringList columnsOf(const Rows& rows) {
  QStringList columns;
  for (size_t i = 0; i < rows.front()->size(); ++i) {
    const QString key = QString::fromUtf8(rows.front()->key(i).data(), qsizetype(rows.front()->key(i).size()));
    if (!key.startsWith(QStringLiteral("__"))) columns.append(key);
  }
  return columns;
}

// Answers every save dialog with one path.
class PathDialogs : public FileDialogs {
 public:
  explicit PathDialogs(QString path) : _path(std::move(path)) {}
  QCoro::Task<std::optional<QString>> getSavePath(QString, QList<FileTypeGroup>) override {
    const QString path = _path;  // a copy: returning the member itself empties it (GCC 12)
    co_return path;
  }
  QCoro::Task<std::optional<QString>> getOpenPath(QList<FileTypeGroup>) override { co_return std::nullopt; }

 private:
  QString _path;
};

QCoro::Task<> exportThenFlag(FileDialogs* dialogs, ExportRequest request, bool* done) {
  co_await exportResultRows(nullptr, dialogs, std::move(request), nullptr);
  *done = true;
}

// Each format exported as the results toolbar does it (made and written off
// the UI thread) while a 5 ms timer ticks on the UI thread: the longest gap
// between ticks is the longest the window could not answer.
int runUiThread(int count) {
  const Rows rows = makeRows(count);
  const QStringList columns = columnsOf(rows);
  QTemporaryDir dir;
  PathDialogs dialogs(dir.filePath(QStringLiteral("export.out")));
  for (const auto& [name, format] : {std::pair{"csv", ExportFormat::csv}, std::pair{"json", ExportFormat::json},
                                     std::pair{"xlsx", ExportFormat::xlsx}}) {
    QElapsedTimer sinceTick, total;
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      longest = std::max(longest, sinceTick.restart());
    });
    bool done = false;
    total.start();
    sinceTick.start();
    tick.start();
    QCoro::Task<> task = exportThenFlag(&dialogs, ExportRequest{format, columns, rows, QStringLiteral("bench"),
                                                                 QStringLiteral("Results")}, &done);
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    longest = std::max(longest, sinceTick.elapsed());
    std::printf("  %-5s export of %d rows: %lld ms in all, the UI thread's longest gap %lld ms (ticks every 5 ms)\n",
                name, count, static_cast<long long>(total.elapsed()), static_cast<long long>(longest));
  }
  std::fflush(stdout);
  return 0;
}

int runOne(const QByteArray& format, int count, const char* outPath) {
  const Rows rows = makeRows(count);
  const QStringList columns = columnsOf(rows);
  const double before = peakMiB();

  QElapsedTimer timer;
  timer.start();
  QByteArray bytes;
  if (format == "csv") {
    bytes = exportCsvBytes(columns, rows);
  } else if (format == "json") {
    bytes = exportJsonBytes(rows);
  } else {
    bytes = exportXlsxBytes(columns, rows, QStringLiteral("Results"));
  }
  const double ms = double(timer.nsecsElapsed()) / 1e6;
  std::printf("%s: %d rows x %lld columns in %.0f ms, %.1f MiB of output; peak RSS %.1f MiB with the rows, "
              "%.1f MiB after the export\n",
              format.constData(), count, static_cast<long long>(columns.size()), ms, bytes.size() / 1048576.0,
              before, peakMiB());
  std::printf("RESULT %.3f %lld %.1f %.1f\n", ms, static_cast<long long>(bytes.size()), before, peakMiB());
  if (outPath) {
    QFile out(QString::fromLocal8Bit(outPath));
    if (out.open(QIODevice::WriteOnly)) out.write(bytes);
  }
  return 0;
}

struct Run {
  double ms = -1;
  double bytes = 0;
  double peakBefore = 0;
  double peakAfter = 0;
};

// Runs a child and reads its figures: our "RESULT" line, or xlsxwriter's
// "in N ms ... peak RSS X MiB with the rows, Y MiB after".
Run runChild(const QString& program, const QStringList& arguments) {
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(program, arguments);
  Run run;
  if (!child.waitForFinished(600000) || child.exitCode() != 0) {
    std::printf("  %s failed\n", qPrintable(program));
    return run;
  }
  const QString out = QString::fromUtf8(child.readAllStandardOutput());
  for (const QString& line : out.split(QLatin1Char('\n'))) {
    if (line.startsWith(QLatin1String("RESULT "))) {
      const QStringList f = line.split(QLatin1Char(' '));
      run = {f[1].toDouble(), f[2].toDouble(), f[3].toDouble(), f[4].toDouble()};
    } else if (!line.isEmpty()) {
      std::printf("  %s\n", qPrintable(line));
      static const QRegularExpression theirs(
          QStringLiteral(R"(in (\d+) ms, ([\d.]+) MiB of output; peak RSS ([\d.]+) MiB with the rows, ([\d.]+) MiB)"));
      const auto m = theirs.match(line);
      if (m.hasMatch())
        run = {m.captured(1).toDouble(), m.captured(2).toDouble() * 1048576.0, m.captured(3).toDouble(),
               m.captured(4).toDouble()};
    }
  }
  std::fflush(stdout);
  return run;
}

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc > 1 && QByteArray(argv[1]) == "ui") return runUiThread(argc > 2 ? std::atoi(argv[2]) : 100000);
  if (argc > 1 && QByteArray(argv[1]) == "one") {
    return runOne(argc > 2 ? QByteArray(argv[2]) : QByteArray("xlsx"), argc > 3 ? std::atoi(argv[3]) : 100000,
                  argc > 4 ? argv[4] : nullptr);
  }
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int pairs = std::max(3, argc > 2 ? std::atoi(argv[2]) : 3);
  const QString self = QCoreApplication::applicationFilePath();
  const QString script = QStringLiteral(TAVREL_BENCH_DIR "/export_bench_xlsxwriter.py");
  std::printf("export_bench: %d rows, %d pairs; %s\n", count, pairs, machineLoad().constData());
  std::fflush(stdout);

  std::map<QByteArray, std::vector<Run>> runs;
  for (int pair = 1; pair <= pairs; ++pair) {
    std::printf("pair %d\n", pair);
    for (const char* format : {"csv", "json", "xlsx"})
      runs[format].push_back(runChild(self, {QStringLiteral("one"), QString::fromLatin1(format), QString::number(count)}));
    runs["xlsxwriter"].push_back(runChild(QStringLiteral("/usr/bin/python3"),
                                          {script, QString::number(count), QStringLiteral("--constant-memory")}));
  }

  std::printf("\nmedians of %d runs each; %s\n", pairs, machineLoad().constData());
  std::map<QByteArray, double> ms;
  for (const auto& [name, list] : runs) {
    std::vector<double> times, rates, above;
    for (const Run& r : list) {
      if (r.ms <= 0) continue;
      times.push_back(r.ms);
      rates.push_back(r.bytes / 1e6 / (r.ms / 1000.0));
      above.push_back(r.peakAfter - r.peakBefore);
    }
    ms[name] = median(times);
    std::printf("  %-10s %8.0f ms  %7.1f MB/s  peak %+.0f MiB above the rows\n", name.constData(), median(times),
                median(rates), median(above));
  }
  if (ms["xlsx"] > 0 && ms["xlsxwriter"] > 0)
    std::printf("  xlsx: xlsxwriter (constant memory) takes %.2fx our time\n", ms["xlsxwriter"] / ms["xlsx"]);
  std::printf("\nexports as the results toolbar runs them; %s\n", machineLoad().constData());
  std::fflush(stdout);
  runChild(self, {QStringLiteral("ui"), QString::number(count)});
  return 0;
}
