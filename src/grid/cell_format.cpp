#include "grid/cell_format.h"

#include "core/text_cut.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>

namespace tavrel {

namespace {

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

QString fromIcu(const icu::UnicodeString& s) {
  return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

bool isThreeCapitals(const QString& s) {
  if (s.size() != 3) return false;
  for (QChar c : s)
    if (c < u'A' || c > u'Z') return false;
  return true;
}

// The key ends, in any case, with one of the usual money words.
bool hasMoneyName(const QString& key) {
  static const char* const kWords[] = {"amount", "price",   "cost",    "revenue", "total",
                                       "balance", "fee",    "premium", "value"};
  for (const char* w : kWords)
    if (key.endsWith(QLatin1String(w), Qt::CaseInsensitive)) return true;
  return false;
}

// Reads exactly `n` ASCII digits at `pos`.
bool readDigits(const QString& s, qsizetype& pos, int n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (int i = 0; i < n; ++i) {
    const QChar c = s.at(pos + i);
    if (!isAsciiDigit(c)) return false;
    v = v * 10 + (c.unicode() - u'0');
  }
  pos += n;
  out = v;
  return true;
}

struct ParsedMoment {
  QDate date;
  QTime time;
  std::optional<int> offsetSeconds;  // none: local time
};

// ISO 8601 date or date-time: "YYYY-MM-DD", optionally followed by "T" or a
// space, "HH:MM", optional ":SS" with an optional fraction, and an optional
// "Z" or "+HH:MM" / "-HH:MM" / "+HH".
std::optional<ParsedMoment> parseIsoMoment(const QString& s) {
  qsizetype pos = 0;
  int y, mo, d;
  if (!readDigits(s, pos, 4, y) || pos >= s.size() || s.at(pos++) != u'-' ||
      !readDigits(s, pos, 2, mo) || pos >= s.size() || s.at(pos++) != u'-' || !readDigits(s, pos, 2, d))
    return std::nullopt;
  ParsedMoment m;
  m.date = QDate(y, mo, d);
  if (!m.date.isValid()) return std::nullopt;
  m.time = QTime(0, 0);
  if (pos == s.size()) return m;
  const QChar sep = s.at(pos++);
  if (sep != u'T' && sep != u't' && sep != u' ') return std::nullopt;
  int h, mi, sec = 0, ms = 0;
  if (!readDigits(s, pos, 2, h) || pos >= s.size() || s.at(pos++) != u':' || !readDigits(s, pos, 2, mi))
    return std::nullopt;
  if (pos < s.size() && s.at(pos) == u':') {
    ++pos;
    if (!readDigits(s, pos, 2, sec)) return std::nullopt;
    if (pos < s.size() && (s.at(pos) == u'.' || s.at(pos) == u',')) {
      ++pos;
      const qsizetype start = pos;
      int scale = 100;
      while (pos < s.size() && isAsciiDigit(s.at(pos))) {
        ms += (s.at(pos).unicode() - u'0') * scale;
        scale /= 10;
        ++pos;
      }
      if (pos == start) return std::nullopt;
    }
  }
  m.time = QTime(h, mi, sec, ms);
  if (!m.time.isValid()) return std::nullopt;
  const bool spaced = pos < s.size() && s.at(pos) == u' ';
  if (spaced) ++pos;
  if (pos == s.size()) return spaced ? std::nullopt : std::optional(m);
  const QChar z = s.at(pos);
  if (z == u'Z' || z == u'z') {
    m.offsetSeconds = 0;
    ++pos;
  } else if (z == u'+' || z == u'-') {
    ++pos;
    int oh, om = 0;
    if (!readDigits(s, pos, 2, oh)) return std::nullopt;
    if (pos < s.size() && s.at(pos) == u':') {
      ++pos;
      if (!readDigits(s, pos, 2, om)) return std::nullopt;
    }
    if (oh > 23 || om > 59) return std::nullopt;
    const int off = (oh * 60 + om) * 60;
    m.offsetSeconds = z == u'-' ? -off : off;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  return m;
}

// The locale of an org key: language, optional script and country; variants
// such as "EURO" are dropped ("de_DE_EURO" -> de_DE).
icu::Locale localeFromKey(const QString& key) {
  const QStringList parts = QString(key).replace(u'-', u'_').split(u'_', Qt::SkipEmptyParts);
  if (parts.isEmpty()) return icu::Locale::getRoot();
  QString name = parts[0].toLower();
  int i = 1;
  if (i < parts.size() && parts[i].size() == 4) {
    name += u'_' + parts[i].left(1).toUpper() + parts[i].mid(1).toLower();
    ++i;
  }
  if (i < parts.size() && (parts[i].size() == 2 || parts[i].size() == 3)) name += u'_' + parts[i].toUpper();
  return icu::Locale(name.toLatin1().constData());
}

// Milliseconds since 1970-01-01 00:00 of a date and time read as UTC, and back.
constexpr qint64 kMsPerDay = 86400000;
constexpr qint64 kJulianDayOf1970 = 2440588;

qint64 epochMsOfWallTime(QDate date, QTime time) {
  return (date.toJulianDay() - kJulianDayOf1970) * kMsPerDay + time.msecsSinceStartOfDay();
}

std::pair<QDate, QTime> wallTimeOfEpochMs(qint64 ms) {
  qint64 days = ms / kMsPerDay;
  if (ms % kMsPerDay < 0) --days;
  return {QDate::fromJulianDay(days + kJulianDayOf1970), QTime::fromMSecsSinceStartOfDay(int(ms - days * kMsPerDay))};
}

// The system time zone's offsets from UTC between 1800 and 2100, read once.
// Converting through the C library per cell takes its time-zone lock on
// every call, and a paint and a fit on the pool then queue on each other;
// this table answers without a lock. It is used only where it agrees with
// the C library's local time at every change of offset and twice a year;
// otherwise (a zone Qt reads differently, such as a bare rule in TZ) every
// cell goes through the C library as before, and so does any moment outside
// the table.
class LocalOffsetTable {
 public:
  static std::shared_ptr<const LocalOffsetTable> current();

  // The local date and time of an instant; none outside the table.
  std::optional<std::pair<QDate, QTime>> localOf(qint64 utcMs) const {
    if (!_usable || utcMs < _beginMs || utcMs >= _endMs) return std::nullopt;
    const auto after = std::upper_bound(_changesMs.begin(), _changesMs.end(), utcMs);
    const int offset = _offsets[size_t(after - _changesMs.begin())];
    return wallTimeOfEpochMs(utcMs + qint64(offset) * 1000);
  }

  // Whether a local date and time exists (is not skipped when clocks go
  // forward); none outside the table.
  std::optional<bool> wallTimeExists(qint64 wallMs) const {
    if (!_usable || wallMs < _beginMs + kMsPerDay || wallMs >= _endMs - kMsPerDay) return std::nullopt;
    const auto after = std::upper_bound(_gaps.begin(), _gaps.end(), std::pair{wallMs, std::numeric_limits<qint64>::max()});
    return after == _gaps.begin() || wallMs >= std::prev(after)->second;
  }

 private:
  static std::shared_ptr<const LocalOffsetTable> build();
  bool agreesWithLocalTime() const;
  int offsetAt(qint64 utcMs) const {
    return _offsets[size_t(std::upper_bound(_changesMs.begin(), _changesMs.end(), utcMs) - _changesMs.begin())];
  }

  bool _usable = false;
  qint64 _beginMs = 0;
  qint64 _endMs = 0;
  std::vector<qint64> _changesMs;  // instants the offset changes at
  std::vector<int> _offsets;       // seconds; [i] holds before _changesMs[i], the last after all
  std::vector<std::pair<qint64, qint64>> _gaps;  // skipped local times [from, to), in order
};

std::shared_ptr<const LocalOffsetTable> LocalOffsetTable::current() {
  // One table for the process, made again when the system's zone changes.
  static std::mutex mutex;
  static QByteArray zoneId;
  static std::shared_ptr<const LocalOffsetTable> table;
  const QByteArray id = QTimeZone::systemTimeZoneId();
  const std::lock_guard lock(mutex);
  if (!table || id != zoneId) {
    table = build();
    zoneId = id;
  }
  return table;
}

std::shared_ptr<const LocalOffsetTable> LocalOffsetTable::build() {
  auto table = std::make_shared<LocalOffsetTable>();
  const QTimeZone zone = QTimeZone::systemTimeZone();
  if (!zone.isValid()) return table;
  table->_beginMs = epochMsOfWallTime(QDate(1800, 1, 1), QTime(0, 0));
  table->_endMs = epochMsOfWallTime(QDate(2100, 1, 1), QTime(0, 0));
  table->_offsets.push_back(zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(table->_beginMs, Qt::UTC)));
  qint64 at = table->_beginMs;
  for (int guard = 0; guard < 10000; ++guard) {
    QTimeZone::OffsetData next = zone.nextTransition(QDateTime::fromMSecsSinceEpoch(at, Qt::UTC));
    // Qt finds no transition right after the last one its file lists, but
    // does a second later, from the zone's rule for the years after it.
    if (!next.atUtc.isValid()) next = zone.nextTransition(QDateTime::fromMSecsSinceEpoch(at + 1000, Qt::UTC));
    if (!next.atUtc.isValid()) break;
    const qint64 nextMs = next.atUtc.toMSecsSinceEpoch();
    if (nextMs <= at || nextMs >= table->_endMs) break;
    at = nextMs;
    const int before = table->_offsets.back();
    if (next.offsetFromUtc == before) continue;
    table->_changesMs.push_back(nextMs);
    table->_offsets.push_back(next.offsetFromUtc);
    if (next.offsetFromUtc > before)
      table->_gaps.emplace_back(nextMs + qint64(before) * 1000, nextMs + qint64(next.offsetFromUtc) * 1000);
  }
  table->_usable = table->agreesWithLocalTime();
  return table;
}

bool LocalOffsetTable::agreesWithLocalTime() const {
  // The local date and time, as a cell would show them; not the offset Qt
  // reports, which it works out again and gets wrong in some old overlaps.
  const auto agrees = [this](qint64 utcMs) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(utcMs, Qt::LocalTime);
    return epochMsOfWallTime(local.date(), local.time()) == utcMs + qint64(offsetAt(utcMs)) * 1000;
  };
  for (const qint64 change : _changesMs)
    if (!agrees(change - 1000) || !agrees(change)) return false;
  for (int year = 1800; year < 2100; ++year)
    for (const int month : {1, 7})
      if (!agrees(epochMsOfWallTime(QDate(year, month, 1), QTime(12, 0)))) return false;
  return true;
}

// What the local clock shows at a moment; none for a local time that is
// skipped when clocks go forward.
std::optional<std::pair<QDate, QTime>> localDateTimeOf(const LocalOffsetTable& table, const ParsedMoment& moment) {
  const qint64 wallMs = epochMsOfWallTime(moment.date, moment.time);
  // Qt takes offsets of at most 14 hours; the C library answers the rest.
  constexpr int kLongestOffset = 14 * 3600;
  if (moment.offsetSeconds && std::abs(*moment.offsetSeconds) <= kLongestOffset) {
    if (auto local = table.localOf(wallMs - qint64(*moment.offsetSeconds) * 1000)) return local;
  } else if (!moment.offsetSeconds) {
    if (const auto exists = table.wallTimeExists(wallMs)) {
      if (!*exists) return std::nullopt;
      return std::pair{moment.date, moment.time};
    }
  }
  QDateTime dt;
  if (moment.offsetSeconds)
    dt = QDateTime(moment.date, moment.time, QTimeZone(*moment.offsetSeconds)).toLocalTime();
  else
    dt = QDateTime(moment.date, moment.time, Qt::LocalTime);
  if (!dt.isValid()) return std::nullopt;
  return std::pair{dt.date(), dt.time()};
}

icu::Locale defaultLocale() {
  icu::Locale loc = icu::Locale::getDefault();
  // The C locale maps to en_US_POSIX, whose patterns have no grouping.
  if (std::string_view(loc.getVariant()) == "POSIX") return icu::Locale(loc.getLanguage(), loc.getCountry());
  return loc;
}

}  // namespace

// ---- value predicates ------------------------------------------------------

Cell shownCell(Cell value) { return value.isNull() ? Cell() : value; }

Cell cellValue(const RecordRow& row, std::string_view key) { return shownCell(row.find(key)); }

bool rowHasSubquery(const RecordRow& row) {
  for (size_t i = 0; i < row.size(); ++i)
    if (row.cell(i).isSubquery()) return true;
  return false;
}

std::optional<bool> booleanCellValue(const Cell& value) {
  if (value.isBoolean()) return value.booleanValue();
  if (!value.isText()) return std::nullopt;
  const std::string_view s = value.textValue();
  if (s.size() > 64) return std::nullopt;
  const QString t = textForm(value).trimmed().toLower();
  if (t == QLatin1String("true")) return true;
  if (t == QLatin1String("false")) return false;
  return std::nullopt;
}

QStringList permissionTokens(const QString& text) {
  QStringList words;
  const QString upper = text.trimmed().toUpper();
  qsizetype i = 0;
  while (i < upper.size()) {
    while (i < upper.size() && upper.at(i).isSpace()) ++i;
    const qsizetype start = i;
    while (i < upper.size() && !upper.at(i).isSpace()) ++i;
    if (i > start) words << upper.mid(start, i - start);
  }
  QStringList tokens;
  for (qsizetype k = 0; k < words.size(); ++k) {
    if ((words[k] == QLatin1String("VIEW") || words[k] == QLatin1String("MODIFY")) && k + 1 < words.size() && words[k + 1] == QLatin1String("ALL")) {
      tokens << words[k] + QLatin1String(" ALL");
      ++k;
    } else {
      tokens << words[k];
    }
  }
  return tokens;
}

QStringList permissionListTokens(const QString& text) {
  // Most cells are not permission lists: reject them before splitting.
  qsizetype first = 0;
  while (first < text.size() && text.at(first).isSpace()) ++first;
  if (first == text.size() || text.size() > 200) return {};
  switch (text.at(first).toUpper().unicode()) {
    case u'R': case u'E': case u'C': case u'D': case u'V': case u'M': break;
    default: return {};
  }
  static const QStringList kLabels = {"READ", "EDIT", "CREATE", "DELETE", "VIEW ALL", "MODIFY ALL"};
  QStringList tokens = permissionTokens(text);
  for (const QString& t : tokens)
    if (!kLabels.contains(t)) return {};
  return tokens;
}

namespace {
bool needsSixSlots(const QStringList& tokens) {
  for (const QString& t : tokens)
    if (t == QLatin1String("CREATE") || t == QLatin1String("DELETE") || t == QLatin1String("VIEW ALL") || t == QLatin1String("MODIFY ALL")) return true;
  return false;
}
}  // namespace

std::vector<PermissionSlot> permissionSlots(const QString& text) {
  const QStringList tokens = permissionListTokens(text);
  if (tokens.isEmpty()) return {};
  static const QStringList kSix = {"READ", "CREATE", "EDIT", "DELETE", "VIEW ALL", "MODIFY ALL"};
  static const QStringList kTwo = {"READ", "EDIT"};
  std::vector<PermissionSlot> result;
  for (const QString& s : needsSixSlots(tokens) ? kSix : kTwo) result.push_back({s, tokens.contains(s)});
  return result;
}

std::optional<double> permissionIconsWidthCandidate(const QString& text) {
  const QStringList tokens = permissionListTokens(text);
  if (tokens.isEmpty()) return std::nullopt;
  return needsSixSlots(tokens) ? 138.0 : 42.0;
}

std::optional<double> readNumber(const QString& text) {
  // Most texts are not numbers: reject them before allocating anything.
  qsizetype first = 0;
  while (first < text.size() && text.at(first).isSpace()) ++first;
  if (first == text.size()) return std::nullopt;
  const QChar c = text.at(first);
  if (!isAsciiDigit(c) && c != u'-' && c != u'.' && c != u'+') return std::nullopt;
  QString t = text.trimmed();
  if (t.startsWith(u'+')) t.remove(0, 1);
  if (t.isEmpty() || t.size() > 400) return std::nullopt;
  const QChar c0 = t.at(0);
  if (!isAsciiDigit(c0) && c0 != u'-' && c0 != u'.') return std::nullopt;
  const QByteArray bytes = t.toLatin1();
  double value = 0;
  const auto [end, ec] = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), value);
  if (ec != std::errc() || end != bytes.constData() + bytes.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// ---- texts that need no column --------------------------------------------

QString subquerySummary(const SubqueryTable& result) {
  const qint64 shown = qint64(result.records().size());
  const qint64 total = result.totalSize();
  if (shown == total) return QStringLiteral("%1 records").arg(total);
  return QStringLiteral("%1 / %2 records").arg(shown).arg(total);
}

QString cellTextPlain(const Cell& value) {
  if (value.isSubquery()) return subquerySummary(value.table());
  if (value.isJson()) return cutText(qs(compactJsonText(value.jsonValue())), 500);
  const QString text = textForm(value);
  return cutText(text, text.contains(u'\n') ? 5000 : 500);
}

QString formatNumberWithCommas(const QString& text) {
  const QStringList parts = text.split(u'.');
  QString integer = parts.value(0);
  const QString fraction = parts.value(1);
  QString sign;
  if (integer.startsWith(u'-')) {
    sign = QStringLiteral("-");
    integer.remove(0, 1);
  }
  QString grouped;
  grouped.reserve(integer.size() + integer.size() / 3);
  for (qsizetype i = 0; i < integer.size(); ++i) {
    if (i > 0 && (integer.size() - i) % 3 == 0) grouped += u',';
    grouped += integer.at(i);
  }
  QString out = sign + grouped;
  if (!fraction.isEmpty()) out += u'.' + fraction;
  return out;
}

QString two(int n) { return n >= 10 ? QString::number(n) : QStringLiteral("0") + QString::number(n); }

QString firstLineOf(const QString& text) {
  const qsizetype end = text.indexOf(QLatin1Char('\n'));
  if (end < 0) return text;
  QString line = text.left(end);
  if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
  return line + QChar(0x2026);
}

// ---- the formatter ---------------------------------------------------------

// Currency formatting state of one formatter: the locale, resolved once, one
// ICU formatter per currency code, and one for amounts in no known currency.
struct CellFormatter::Currency {
  // Cells of one grid are formatted on several threads at once (filters and
  // sorting on large results): the lazily built parts are guarded.
  std::mutex mutex;
  bool resolved = false;
  bool localeKnown = false;
  icu::Locale locale;
  std::map<QString, std::optional<icu::number::LocalizedNumberFormatter>> formatters;
  std::optional<icu::number::LocalizedNumberFormatter> plain;

  void resolve(const CellFormatOptions& options) {
    if (resolved) return;
    resolved = true;
    const QString key = options.currencyLocaleKey.value_or(QString()).trimmed();
    locale = key.isEmpty() ? defaultLocale() : localeFromKey(key);
    // ICU accepts any well-formed name and falls back to root data; a
    // language it has no name for is a locale it does not know.
    localeKnown = !locale.isBogus() && locale.getISO3Language()[0] != '\0';
    if (localeKnown)
      plain = icu::number::NumberFormatter::withLocale(locale).precision(
          icu::number::Precision::fixedFraction(2));
  }

  const icu::number::LocalizedNumberFormatter* formatterFor(const QString& code) {
    auto it = formatters.find(code);
    if (it == formatters.end()) {
      std::optional<icu::number::LocalizedNumberFormatter> f;
      if (localeKnown && code.size() == 3) {
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString iso(reinterpret_cast<const char16_t*>(code.utf16()), 3);
        icu::CurrencyUnit unit(iso.getTerminatedBuffer(), status);
        if (U_SUCCESS(status))
          f = icu::number::NumberFormatter::withLocale(locale).unit(unit).unitWidth(UNUM_UNIT_WIDTH_NARROW);
      }
      it = formatters.emplace(code, std::move(f)).first;
    }
    return it->second ? &*it->second : nullptr;
  }
};

// The local time table, fetched on the first date of a formatter: most
// grids hold none.
struct CellFormatter::Clock {
  std::once_flag once;
  std::shared_ptr<const LocalOffsetTable> table;
};

CellFormatter::CellFormatter(CellFormatOptions options)
    : _options(std::move(options)), _currency(std::make_unique<Currency>()), _clock(std::make_unique<Clock>()) {}

CellFormatter::~CellFormatter() = default;

CellFormatter::Column CellFormatter::column(const QString& key) const {
  Column c;
  c.key = key;
  c.keyUtf8 = ss(key);
  const auto it = _options.columnTypes.constFind(key);
  if (it != _options.columnTypes.constEnd()) c.type = it.value().toLower();
  static const QStringList kNumeric = {"currency", "double", "int", "integer", "long", "percent"};
  c.numericType = c.type && kNumeric.contains(*c.type);
  if (key != QLatin1String("CurrencyIsoCode")) c.money = c.type ? *c.type == QLatin1String("currency") : hasMoneyName(key);
  return c;
}

bool CellFormatter::isNumericCell(const Column& column, const Cell& value) {
  return column.numericType || value.isNumber();
}

QString CellFormatter::cellText(const QString& column, const RecordRow& record, const Cell& value) const {
  return cellText(this->column(column), record, value);
}

QString CellFormatter::cellText(const Column& column, const RecordRow& record, const Cell& value) const {
  if (value.isAbsent()) return {};
  if (auto date = formatDateTime(value, column.type)) return *date;
  if (auto money = formatCurrency(column, record, value)) return *money;
  return cellTextPlain(value);
}

std::optional<QString> CellFormatter::formatDateTime(const Cell& value, const std::optional<QString>& type) const {
  if (type && *type != QLatin1String("date") && *type != QLatin1String("datetime")) return std::nullopt;
  // Only texts and numbers have a text form that can start with four digits.
  if (value.isText()) {
    const std::string_view s = value.textValue();
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    if (i + 10 > s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
  } else {
    return std::nullopt;
  }
  QString text = textForm(value).trimmed();
  if (text.size() < 10) return std::nullopt;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!isAsciiDigit(text.at(i))) return std::nullopt;
  if (text.at(4) != u'-' || text.at(7) != u'-') return std::nullopt;
  const bool withTime = (type && *type == QLatin1String("datetime")) || text.contains(u'T');
  // "+0000" -> "+00:00"
  const qsizetype n = text.size();
  if (n >= 5 && (text.at(n - 5) == u'+' || text.at(n - 5) == u'-') && isAsciiDigit(text.at(n - 4)) &&
      isAsciiDigit(text.at(n - 3)) && isAsciiDigit(text.at(n - 2)) && isAsciiDigit(text.at(n - 1)))
    text.insert(n - 2, u':');
  const auto moment = parseIsoMoment(text);
  if (!moment) return std::nullopt;
  std::call_once(_clock->once, [this] { _clock->table = LocalOffsetTable::current(); });
  const auto local = localDateTimeOf(*_clock->table, *moment);
  if (!local) return std::nullopt;
  const auto& [d, t] = *local;
  QString out = QStringLiteral("%1-%2-%3").arg(d.year(), 4, 10, QLatin1Char('0')).arg(two(d.month()), two(d.day()));
  if (withTime) out += u' ' + two(t.hour()) + u':' + two(t.minute());
  return out;
}


std::optional<QString> CellFormatter::formatCurrency(const Column& column, const RecordRow& record,
                                                     const Cell& value) const {
  if (value.isStructured() || !column.money) return std::nullopt;
  double amount;
  if (value.isNumber()) {
    amount = value.number();
    if (!std::isfinite(amount)) return std::nullopt;
  } else {
    const auto read = readNumber(textForm(value));
    if (!read) return std::nullopt;
    amount = *read;
  }
  // The row's own currency wins; a malformed one leaves no code at all. The
  // default stands in only where the caller knows it is every row's currency
  // (a single-currency org).
  QString code;
  const Cell rowCode = cellValue(record, "CurrencyIsoCode");
  const QString rowCodeText = rowCode.isAbsent() ? QString() : textForm(rowCode).trimmed();
  if (!rowCodeText.isEmpty()) {
    if (isThreeCapitals(rowCodeText)) code = rowCodeText;
  } else if (_options.defaultCurrencyIsoCode) {
    const QString d = _options.defaultCurrencyIsoCode->trimmed();
    if (isThreeCapitals(d)) code = d;
  }

  const icu::number::LocalizedNumberFormatter* formatter = nullptr;
  {
    const std::lock_guard lock(_currency->mutex);
    _currency->resolve(_options);
    // Map nodes and the plain formatter stay put once made: usable unlocked.
    formatter = code.isEmpty() ? (_currency->plain ? &*_currency->plain : nullptr) : _currency->formatterFor(code);
  }
  if (formatter) {
    UErrorCode status = U_ZERO_ERROR;
    const auto formatted = formatter->formatDouble(amount, status);
    const icu::UnicodeString s = formatted.toString(status);
    if (U_SUCCESS(status)) return code.isEmpty() ? fromIcu(s) : fromIcu(s) + QStringLiteral(" (") + code + u')';
  }
  // An amount in no known currency is a plain number: no symbol, no code.
  char buf[400];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, amount, std::chars_format::fixed, 2);
  const QString fixed = ec == std::errc() ? QString::fromLatin1(buf, end - buf) : QString::number(amount, 'f', 2);
  const QString grouped = formatNumberWithCommas(fixed);
  return code.isEmpty() ? grouped : grouped + QStringLiteral(" (") + code + u')';
}

}  // namespace tavrel
