#pragma once
// From a CSV file to headers and rows: the read that waits until the file
// holds still, the strict decode, the header row, the row maps and the
// folding of duplicated address columns.
#include "import/csv_reader.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel {

// A file's size and modification time (whole milliseconds).
struct FileStamp {
  qint64 size = -1;
  qint64 modifiedMs = 0;
  bool operator==(const FileStamp&) const = default;
};

// How the stable read sees the file system; tests give their own. Called
// off the UI thread, one call at a time.
class FileProbe {
 public:
  virtual ~FileProbe() = default;
  virtual FileStamp stamp(const QString& path) = 0;
  // Throws PlatformError when the file cannot be read.
  virtual QByteArray read(const QString& path) = 0;
  // The wall clock, in the modification time's terms.
  virtual qint64 nowMs();
};

class DiskFileProbe : public FileProbe {
 public:
  FileStamp stamp(const QString& path) override;
  QByteArray read(const QString& path) override;
};

using WaitFn = std::function<QCoro::Task<>(std::chrono::milliseconds)>;
WaitFn timerWait();

inline constexpr int kStableReadAttempts = 6;
inline constexpr std::chrono::milliseconds kStableReadPause{250};
// A file modified more recently than this before a read may still be being
// written.
inline constexpr qint64 kSettledFileMs = 1000;

// Reads until the stamps before and after a read agree and the file has
// settled: last modified at least kSettledFileMs before, or its size and
// stamp the same since a read kSettledFileMs before, whatever the writer's
// clock. At most six reads, with a pause between two. A file still changing
// after the sixth read is refused with PlatformError; file errors pass
// through.
QCoro::Task<QByteArray> readStableFileBytes(QString path, std::shared_ptr<FileProbe> probe, WaitFn wait);

// The flat twin of an address-like name (BillingAddress.city -> BillingCity,
// Address.street -> Street), or nullopt.
std::optional<QString> addressTwin(const QString& name);
// The names without each address-like name whose twin is also present.
QStringList filterDuplicateCompoundFields(const QStringList& names);

// Where a row key reads from: its column, and for a twin that absorbed an
// address-like column, that column as the fallback when its own cell is empty.
struct CsvColumn {
  qsizetype index = -1;
  qsizetype fallback = -1;
};

class CsvRow;
struct CsvIntake;

// The data rows of a file, kept as the parsed table behind one key-to-column
// index; copies share everything.
class CsvRows {
 public:
  CsvRows() = default;
  qsizetype size() const { return _data ? _data->count : 0; }
  bool isEmpty() const { return size() == 0; }
  CsvRow operator[](qsizetype index) const;
  // The keys of every row, distinct, in header order.
  const QStringList& keys() const;
  std::optional<CsvColumn> column(const QString& key) const;
  // A row's value in a column as UTF-8 (see CsvTable::cell).
  std::string_view utf8(qsizetype row, const CsvColumn& column, std::string& scratch) const;
  QString text(qsizetype row, const CsvColumn& column) const;
  qsizetype sourceSize() const { return _data ? _data->table.sourceSize() : 0; }

 private:
  friend CsvIntake intakeCsvBytes(const QByteArray& bytes);
  struct Data {
    CsvTable table;  // row 0 is the header row
    QHash<QString, CsvColumn> columns;
    QStringList keys;
    qsizetype count = 0;
  };
  std::shared_ptr<const Data> _data;
};

// One row as a map from key to text: every key has a value, "" when the row
// is shorter than the header.
class CsvRow {
 public:
  bool contains(const QString& key) const;
  // nullopt for a key the row does not have.
  std::optional<QString> value(const QString& key) const;
  const QStringList& keys() const;

 private:
  friend class CsvRows;
  CsvRow(CsvRows rows, qsizetype index) : _rows(std::move(rows)), _index(index) {}
  CsvRows _rows;  // shares the file's data, so a row outlives a reload
  qsizetype _index;
};

inline CsvRow CsvRows::operator[](qsizetype index) const { return CsvRow(*this, index); }

// What a file brings: no rows at all (an empty file or one of blank lines),
// or the headers (trimmed, empty names left out, folded address columns
// removed) and the data rows.
struct CsvIntake {
  bool empty = true;
  QStringList headers;
  CsvRows rows;
};

// Decodes strictly (PlatformError naming the first bad byte), drops a
// leading byte order mark and reads the rows. Refuses with PlatformError a
// quote left open, a header name given twice, and a row with something in a
// cell past the header's last. Pure: safe on any thread.
CsvIntake intakeCsvBytes(const QByteArray& bytes);

}  // namespace tavrel
