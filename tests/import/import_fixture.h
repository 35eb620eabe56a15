#pragma once
// Shared pieces of the import tests: describes from short field lists, rows
// from CSV text, a scripted file probe and instant pauses.
#include "core/errors.h"
#include "core/json.h"
#include "import/csv_intake.h"
#include "import/import_model.h"
#include "sobject/sobject_describe.h"
#include "support/await.h"

#include <QStringList>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <vector>

namespace tavrel::test {

struct FieldSpec {
  const char* name;
  const char* type;
  bool externalId = false;
};

inline std::shared_ptr<const SObjectDescribe> describeOf(std::initializer_list<FieldSpec> fields) {
  Json list = Json::array();
  for (const FieldSpec& f : fields) list.push_back({{"name", f.name}, {"type", f.type}, {"externalId", f.externalId}});
  return std::make_shared<const SObjectDescribe>(SObjectDescribe::fromJson({{"name", "Thing__c"}, {"fields", list}}));
}

inline CsvIntake intakeOf(const QString& csv) { return intakeCsvBytes(csv.toUtf8()); }

// A mapping from (header, target field) pairs; a null target leaves the column out.
inline ColumnMapping mappingOf(std::initializer_list<std::pair<const char*, const char*>> entries) {
  ColumnMapping mapping;
  for (const auto& [header, target] : entries)
    mapping.set(QString::fromUtf8(header), target ? std::optional<QString>(QString::fromUtf8(target)) : std::nullopt);
  return mapping;
}

// A row as "key=value" pairs in key order, for compact comparisons.
inline QString rowText(const CsvRows& rows, qsizetype index) {
  QStringList parts;
  for (const QString& key : rows.keys()) parts.append(key + QLatin1Char('=') + rows[index].value(key).value_or("<absent>"));
  return parts.join(QLatin1Char('|'));
}

inline QStringList rowTexts(const CsvRows& rows) {
  QStringList out;
  for (qsizetype i = 0; i < rows.size(); ++i) out.append(rowText(rows, i));
  return out;
}

// The mapping as "header->target" entries ("null" when unmapped).
inline QStringList mappingTexts(const ImportModel& model) {
  QStringList out;
  for (const ColumnMapping::Entry& e : model.mappingBySourceColumn().entries()) {
    out.append(e.header + QLatin1String("->") + e.target.value_or(QStringLiteral("null")));
  }
  return out;
}

inline QCoro::Task<> recordPause(std::vector<std::chrono::milliseconds>* pauses, std::chrono::milliseconds pause) {
  pauses->push_back(pause);
  co_return;
}

// A file whose content is set by the test. The first `changingReads` reads
// see the file modified under them, so their stamps before and after differ.
class ScriptedFile : public FileProbe {
 public:
  QByteArray content;
  int changingReads = 0;
  int reads = 0;
  bool failReads = false;

  FileStamp stamp(const QString&) override { return {content.size(), _modified}; }
  QByteArray read(const QString&) override {
    ++reads;
    if (failReads) throw PlatformError(QStringLiteral("Cannot open file: gone"));
    if (reads <= changingReads) ++_modified;
    return content;
  }

 private:
  qint64 _modified = 1000;
};

// A model reading from `file`, with pauses recorded instead of waited.
struct ModelWithFile {
  std::shared_ptr<ScriptedFile> file = std::make_shared<ScriptedFile>();
  std::vector<std::chrono::milliseconds> pauses;
  ImportModel model;

  ModelWithFile() {
    auto* log = &pauses;
    model.setFileAccess(file, [log](std::chrono::milliseconds pause) { return recordPause(log, pause); });
  }
  void open(const QByteArray& content, const QString& path = QStringLiteral("/data/in.csv")) {
    file->content = content;
    await(model.openCsvFile(path));
  }
};

}  // namespace tavrel::test
