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
#include "peak_memory.h"
#include "core/json.h"
#include "import/csv_intake.h"
#include "import/outbound_payload.h"
#include "soql/query_service.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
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
  const double fileMiB = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
  std::printf("file_mib=%.1f\n", fileMiB);
  std::printf("peak_before_mib=%.1f\n", peakMiB());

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
  std::printf("rows=%lld\n", static_cast<long long>(intake.rows.size()));
  std::printf("read_ms=%.1f\n", readMs);
  std::printf("decode_parse_rows_ms=%.1f\n", intakeMs);
  std::printf("intake_ms=%.1f\n", intakeTotalMs);
  std::printf("peak_after_intake_mib=%.1f\n", peakIntake);
  std::printf("peak_to_file=%.2f\n", peakIntake / fileMiB);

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
  std::printf("payload_mib=%.1f\n", double(payload.size()) / (1024.0 * 1024.0));
  std::printf("payload_ms=%.1f\n", payloadMs);
  std::printf("payload_mb_per_s=%.0f\n", double(payload.size()) / 1e6 / (payloadMs / 1000.0));
  std::printf("peak_after_payload_mib=%.1f\n", peakMiB());

  step.restart();
  checkStrictUtf8(bytes);
  std::printf("decode_only_ms=%.1f\n", ms(step));
  step.restart();
  const CsvTable table = CsvTable::parse(bytes);
  std::printf("parse_only_ms=%.1f\n", ms(step));
  return table.rowCount() == intake.rows.size() + 1 ? 0 : 1;
}
