#include "import/csv_intake.h"

#include "core/background.h"
#include "core/errors.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTimer>
#include <QCoro/QCoroTimer>

namespace tavrel {

FileStamp DiskFileProbe::stamp(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return {};
  return {info.size(), info.lastModified().toMSecsSinceEpoch()};
}

qint64 FileProbe::nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

QByteArray DiskFileProbe::read(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw PlatformError(QStringLiteral("Cannot open file \"%1\": %2").arg(path, file.errorString()));
  }
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    throw PlatformError(QStringLiteral("Cannot read file \"%1\": %2").arg(path, file.errorString()));
  }
  return bytes;
}

namespace {

// A precise timer: a coarse one may end a pause up to 5% early, which would
// poll a running import job sooner than every 2 s.
QCoro::Task<> sleepWait(std::chrono::milliseconds pause) {
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  timer.setSingleShot(true);
  timer.start(pause);
  co_await qCoro(timer).waitForTimeout();
}

struct ReadAttempt {
  qint64 nowMs = 0;   // before the read
  FileStamp before;
  QByteArray bytes;
  FileStamp after;
  qint64 doneMs = 0;  // once the closing stamp was taken

  bool consistent() const { return before == after; }
  // A read takes far less than a writer's pause between two writes, so equal
  // stamps alone would take a file that is still being written: the file
  // must also have been still for a second. Either its stamp is a second
  // old, or its size and stamp have stayed the same since a read a second
  // before (`stillSinceMs`, when the first read of this stamp ended). The
  // second holds whatever the writer's clock: a stamp ahead of ours (times
  // copied from a machine whose clock is ahead, a skewed share) never ages,
  // and one a little ahead is passed by our clock while we read, with less
  // than a second of age left by the last read.
  bool stable(std::optional<qint64> stillSinceMs) const {
    if (!consistent()) return false;
    if (nowMs - after.modifiedMs >= kSettledFileMs) return true;
    return stillSinceMs && nowMs - *stillSinceMs >= kSettledFileMs;
  }
};

}  // namespace

WaitFn timerWait() { return &sleepWait; }

QCoro::Task<QByteArray> readStableFileBytes(QString path, std::shared_ptr<FileProbe> probe, WaitFn wait) {
  std::optional<FileStamp> previous;
  std::optional<qint64> stillSinceMs;  // the stamp `previous` was first seen
  for (int attempt = 0; attempt < kStableReadAttempts; ++attempt) {
    auto job = [probe, path] {
      ReadAttempt a;
      a.nowMs = probe->nowMs();
      a.before = probe->stamp(path);
      a.bytes = probe->read(path);
      a.after = probe->stamp(path);
      a.doneMs = probe->nowMs();
      return a;
    };
    ReadAttempt read = co_await runInBackground(std::move(job));
    if (!read.consistent() || previous != read.after) stillSinceMs.reset();
    if (read.stable(stillSinceMs)) co_return read.bytes;
    previous = read.after;
    if (read.consistent() && !stillSinceMs) stillSinceMs = read.doneMs;
    if (attempt + 1 < kStableReadAttempts) co_await wait(kStableReadPause);
  }
  // Whatever is there now may end in a row cut in half.
  throw PlatformError(QStringLiteral("CSV file is still changing. Reload it once it has been saved."));
}

std::optional<QString> addressTwin(const QString& name) {
  static const QHash<QString, QString> kSuffixByPart = {
      {QStringLiteral("city"), QStringLiteral("City")},
      {QStringLiteral("country"), QStringLiteral("Country")},
      {QStringLiteral("geocodeAccuracy"), QStringLiteral("GeocodeAccuracy")},
      {QStringLiteral("latitude"), QStringLiteral("Latitude")},
      {QStringLiteral("longitude"), QStringLiteral("Longitude")},
      {QStringLiteral("postalCode"), QStringLiteral("PostalCode")},
      {QStringLiteral("state"), QStringLiteral("State")},
      {QStringLiteral("street"), QStringLiteral("Street")},
  };
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  if (dot < 1) return std::nullopt;
  const QStringView prefix = QStringView(name).left(dot);
  if (!prefix.endsWith(u"Address")) return std::nullopt;
  const auto suffix = kSuffixByPart.constFind(name.mid(dot + 1));
  if (suffix == kSuffixByPart.constEnd()) return std::nullopt;
  return prefix.chopped(7).toString() + *suffix;
}

QStringList filterDuplicateCompoundFields(const QStringList& names) {
  const QSet<QString> present(names.cbegin(), names.cend());
  QStringList kept;
  kept.reserve(names.size());
  for (const QString& name : names) {
    const std::optional<QString> twin = addressTwin(name);
    if (!twin || !present.contains(*twin)) kept.append(name);
  }
  return kept;
}

bool CsvRow::contains(const QString& key) const { return _rows.column(key).has_value(); }

std::optional<QString> CsvRow::value(const QString& key) const {
  const std::optional<CsvColumn> column = _rows.column(key);
  if (!column) return std::nullopt;
  return _rows.text(_index, *column);
}

const QStringList& CsvRow::keys() const { return _rows.keys(); }

const QStringList& CsvRows::keys() const {
  static const QStringList kNone;
  return _data ? _data->keys : kNone;
}

std::optional<CsvColumn> CsvRows::column(const QString& key) const {
  if (!_data) return std::nullopt;
  const auto it = _data->columns.constFind(key);
  if (it == _data->columns.constEnd()) return std::nullopt;
  return *it;
}

std::string_view CsvRows::utf8(qsizetype row, const CsvColumn& column, std::string& scratch) const {
  const CsvTable& table = _data->table;
  const qsizetype line = row + 1;
  const qsizetype width = table.cellCount(line);
  std::string_view value;
  if (column.index >= 0 && column.index < width) value = table.cell(line, column.index, scratch);
  if (value.empty() && column.fallback >= 0 && column.fallback < width) {
    value = table.cell(line, column.fallback, scratch);
  }
  return value;
}

QString CsvRows::text(qsizetype row, const CsvColumn& column) const {
  std::string scratch;
  const std::string_view value = utf8(row, column, scratch);
  return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

namespace {

// A row whose cells reach past the header with something in them: an
// unquoted comma has most likely split a value, and every later cell of the
// row would land one column off.
void checkRowWidths(const CsvTable& table) {
  const qsizetype width = table.cellCount(0);
  std::string scratch;
  for (qsizetype r = 1; r < table.rowCount(); ++r) {
    const qsizetype cells = table.cellCount(r);
    for (qsizetype c = width; c < cells; ++c) {
      if (isBlankUtf8(table.cell(r, c, scratch))) continue;
      throw PlatformError(
          QStringLiteral("Row %1 has more cells than the header (%2 of %3). Quote values that hold a comma.")
              .arg(r)
              .arg(cells)
              .arg(width));
    }
  }
}

}  // namespace

CsvIntake intakeCsvBytes(const QByteArray& bytes) {
  checkStrictUtf8(bytes);
  const qsizetype from = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
  auto data = std::make_shared<CsvRows::Data>();
  data->table = CsvTable::parse(bytes, from);
  CsvIntake intake;
  if (data->table.rowCount() == 0) return intake;

  // Non-empty names in file order. Two columns of one name would leave one
  // of them unsent, so a repeat refuses the file.
  QStringList named;
  for (qsizetype c = 0, width = data->table.cellCount(0); c < width; ++c) {
    const QString name = trimText(data->table.cellText(0, c));
    if (name.isEmpty()) continue;
    if (const auto earlier = data->columns.constFind(name); earlier != data->columns.constEnd()) {
      throw PlatformError(
          QStringLiteral("CSV header \"%1\" appears more than once (columns %2 and %3). Rename one of them and reload.")
              .arg(name, QString::number(earlier->index + 1), QString::number(c + 1)));
    }
    named.append(name);
    data->columns.insert(name, CsvColumn{c, -1});
  }
  checkRowWidths(data->table);
  intake.empty = false;

  // BillingAddress.city folds into BillingCity where the file has both: the
  // twin keeps its own value and takes the dotted one only when it is empty.
  QSet<QString> folded;
  for (const QString& name : std::as_const(named)) {
    const std::optional<QString> twin = addressTwin(name);
    if (!twin || !data->columns.contains(*twin)) continue;
    folded.insert(name);
    data->columns[*twin].fallback = data->columns.value(name).index;
  }
  for (const QString& name : std::as_const(folded)) data->columns.remove(name);

  for (const QString& name : std::as_const(named)) {
    if (!folded.contains(name)) intake.headers.append(name);
  }
  data->keys = intake.headers;
  data->count = data->keys.isEmpty() ? 0 : data->table.rowCount() - 1;
  intake.rows._data = std::move(data);
  return intake;
}

}  // namespace tavrel
