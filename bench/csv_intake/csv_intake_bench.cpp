// csv_intake_bench --generate <file> [rows] | csv_intake_bench <file>
//
// The generated file has a header and `rows` records (1,000,000 by default)
// of six columns, CR LF line ends, a quoted cell with a comma and a line
// break and a quoted cell with doubled quotes in every record.
//
// Timing prints one "key=value" line per figure: the intake as the Import
// tab does it (read, strict decode, parse, rows), the peak resident memory
// after it, the payload of all six columns mapped, and for information the
// decode and the parse alone (run after the peaks are taken).
//
// The whole run is done twice. The first ("cold") pass gets every buffer as
// fresh pages from the system; where first touching memory is slow (some
// virtual machines take about 20 ms per MiB) that cost dominates. glibc is
// told to keep freed memory, so the second ("warm") pass reuses the first
// pass's pages and shows the work itself.
#include "peak_memory.h"
#include "core/json.h"
#include "import/csv_intake.h"
#include "import/outbound_payload.h"
#include "sobject/sobject_describe.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <malloc.h>
#include <cstdio>
#include <cstring>

using namespace tavrel;

namespace {

int generate(const char* path, long rows) {
  std::FILE* out = std::fopen(path, "wb");
  if (!out) {
    std::perror(path);
    return 1;
  }
  std::fputs("Id,Name,Description,Notes,AccountId,Amount\r\n", out);
  for (long i = 0; i < rows; ++i) {
    std::fprintf(out, "a0B%012ldAAA,Acct %ld,\"Line, %ld\nend\",\"Say \"\"hi\"\" %ld\",001%012ld,%ld.%02ld\r\n", i, i, i,
                 i, i % 1000, i % 100000, i % 100);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}

double ms(QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

bool run(const QString& path, const char* pass) {
  const double fileMiB = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
  std::printf("%sfile_mib=%.1f\n", pass, fileMiB);
  std::printf("%speak_before_mib=%.1f\n", pass, peakMiB());

  QElapsedTimer total;
  total.start();
  QElapsedTimer step;
  step.start();
  DiskFileProbe probe;
  const QByteArray bytes = probe.read(path);
  const double readMs = ms(step);
  step.restart();
  const CsvIntake intake = intakeCsvBytes(bytes);
  const double intakeMs = ms(step);
  const double intakeTotalMs = ms(total);
  const double peakIntake = peakMiB();
  std::printf("%srows=%lld\n", pass, static_cast<long long>(intake.rows.size()));
  std::printf("%sread_ms=%.1f\n", pass, readMs);
  std::printf("%sdecode_parse_rows_ms=%.1f\n", pass, intakeMs);
  std::printf("%sintake_ms=%.1f\n", pass, intakeTotalMs);
  std::printf("%speak_after_intake_mib=%.1f\n", pass, peakIntake);
  std::printf("%speak_to_file=%.2f\n", pass, peakIntake / fileMiB);

  Json fields = Json::array({{{"name", "Id"}, {"type", "id"}},
                             {{"name", "Name"}, {"type", "string"}},
                             {{"name", "Description"}, {"type", "textarea"}},
                             {{"name", "Notes__c"}, {"type", "textarea"}},
                             {{"name", "ParentId"}, {"type", "reference"}},
                             {{"name", "Amount__c"}, {"type", "currency"}}});
  OutboundOptions options;
  options.describe = std::make_shared<const SObjectDescribe>(SObjectDescribe::fromJson({{"fields", fields}}));
  options.externalIdField = QStringLiteral("Id");
  ColumnMapping mapping;
  mapping.set(QStringLiteral("Id"), QStringLiteral("Id"));
  mapping.set(QStringLiteral("Name"), QStringLiteral("Name"));
  mapping.set(QStringLiteral("Description"), QStringLiteral("Description"));
  mapping.set(QStringLiteral("Notes"), QStringLiteral("Notes__c"));
  mapping.set(QStringLiteral("AccountId"), QStringLiteral("ParentId"));
  mapping.set(QStringLiteral("Amount"), QStringLiteral("Amount__c"));
  step.restart();
  const QByteArray payload = buildCsvPayload(mapping, intake.rows, options);
  const double payloadMs = ms(step);
  std::printf("%spayload_mib=%.1f\n", pass, double(payload.size()) / (1024.0 * 1024.0));
  std::printf("%spayload_ms=%.1f\n", pass, payloadMs);
  std::printf("%spayload_mb_per_s=%.0f\n", pass, double(payload.size()) / 1e6 / (payloadMs / 1000.0));
  std::printf("%speak_after_payload_mib=%.1f\n", pass, peakMiB());

  step.restart();
  checkStrictUtf8(bytes);
  std::printf("%sdecode_only_ms=%.1f\n", pass, ms(step));
  step.restart();
  const CsvTable table = CsvTable::parse(bytes);
  std::printf("%sparse_only_ms=%.1f\n", pass, ms(step));
  return table.rowCount() == intake.rows.size() + 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--generate") == 0) {
    return generate(argv[2], argc >= 4 ? std::atol(argv[3]) : 1000000);
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s --generate <file> [rows] | %s <file>\n", argv[0], argv[0]);
    return 2;
  }
  const QString path = QString::fromLocal8Bit(argv[1]);
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  const bool cold = run(path, "cold_");
  const bool warm = run(path, "warm_");
  return cold && warm ? 0 : 1;
}
