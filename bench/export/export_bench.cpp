// export_bench [csv|xlsx|json] [rows]
//
// Builds 100,000 flattened rows of 20 columns (texts, some with commas,
// quotes and line breaks, integers, reals, booleans, nulls and one small
// subquery result) and exports them once. Prints the export's wall time, the
// size of the bytes, and the peak resident memory before and after the
// export. Run one format per process so the peaks do not mix.
// export_bench_xlsxwriter.py builds the same cell texts for the comparison.
#include "results/exporters.h"

#include "peak_memory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <cstring>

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

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QByteArray format = argc > 1 ? QByteArray(argv[1]) : QByteArray("xlsx");
  const int count = argc > 2 ? std::atoi(argv[2]) : 100000;

  Rows rows;
  rows.reserve(static_cast<size_t>(count));
  for (int n = 0; n < count; ++n) rows.push_back(makeRow(makeRecord(n)));
  QStringList columns;
  for (const auto& [key, value] : rows.front()->items()) {
    if (!QString::fromStdString(key).startsWith(QStringLiteral("__"))) columns.append(QString::fromStdString(key));
  }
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
  const qint64 ms = timer.elapsed();
  std::printf("%s: %d rows x %lld columns in %lld ms, %.1f MiB of output; peak RSS %.1f MiB with the rows, "
              "%.1f MiB after the export\n",
              format.constData(), count, static_cast<long long>(columns.size()), static_cast<long long>(ms),
              bytes.size() / 1048576.0, before, peakMiB());
  if (argc > 3) {
    QFile out(QString::fromLocal8Bit(argv[3]));
    if (out.open(QIODevice::WriteOnly)) out.write(bytes);
  }
  return 0;
}
