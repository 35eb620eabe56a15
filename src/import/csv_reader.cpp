#include "import/csv_reader.h"

#include "core/errors.h"

#include <cstring>

namespace tavrel {

bool isImportSpace(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

QStringView trimView(QStringView text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && isImportSpace(text[begin].unicode())) ++begin;
  while (end > begin && isImportSpace(text[end - 1].unicode())) --end;
  return text.sliced(begin, end - begin);
}

QString trimText(const QString& text) {
  const QStringView trimmed = trimView(text);
  return trimmed.size() == text.size() ? text : trimmed.toString();
}

bool isBlankText(QStringView text) { return trimView(text).isEmpty(); }

namespace {

// Decoding of input already checked by checkStrictUtf8.
char32_t decodeForward(const unsigned char* p, size_t& length) {
  const unsigned char c = p[0];
  if (c < 0x80) {
    length = 1;
    return c;
  }
  if (c < 0xE0) {
    length = 2;
    return (char32_t(c & 0x1F) << 6) | (p[1] & 0x3F);
  }
  if (c < 0xF0) {
    length = 3;
    return (char32_t(c & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
  }
  length = 4;
  return (char32_t(c & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
}

}  // namespace

std::string_view trimUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end) {
    size_t length = 1;
    if (!isImportSpace(decodeForward(p + begin, length))) break;
    begin += length;
  }
  while (end > begin) {
    size_t lead = end - 1;
    while (lead > begin && (p[lead] & 0xC0) == 0x80) --lead;
    size_t length = 1;
    if (!isImportSpace(decodeForward(p + lead, length))) break;
    end = lead;
  }
  return text.substr(begin, end - begin);
}

bool isBlankUtf8(std::string_view text) { return trimUtf8(text).empty(); }

namespace {
[[noreturn]] void throwBadByte(unsigned char byte, qsizetype offset) {
  throw PlatformError(QStringLiteral("Invalid UTF-8: byte 0x%1 at offset %2.")
                          .arg(QString::number(byte, 16).toUpper().rightJustified(2, QLatin1Char('0')))
                          .arg(offset));
}
}  // namespace

void checkStrictUtf8(QByteArrayView bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const qsizetype n = bytes.size();
  qsizetype i = 0;
  while (i < n) {
    // Eight ASCII bytes at a time: most CSV text is ASCII.
    while (i + 8 <= n) {
      quint64 word;
      std::memcpy(&word, p + i, 8);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    // Continuation bytes after this lead byte, and the range of the first:
    // narrower after E0 and F0 (no overlong forms), ED (no surrogates) and
    // F4 (nothing above U+10FFFF).
    int continuation = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      continuation = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      continuation = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      continuation = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      throwBadByte(c, i);
    }
    for (int k = 1; k <= continuation; ++k) {
      if (i + k >= n) {
        throw PlatformError(QStringLiteral("Invalid UTF-8: sequence cut short at offset %1.").arg(i));
      }
      const unsigned char b = p[i + k];
      const bool ok = k == 1 ? (b >= low && b <= high) : (b & 0xC0) == 0x80;
      if (!ok) {
        throwBadByte(b, i + k);
      }
    }
    i += continuation + 1;
  }
}

namespace {

// Comma, quote, CR and LF.
constexpr bool isSpecial(unsigned c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; }

struct SpecialTable {
  bool flags[256] = {};
  constexpr SpecialTable() {
    for (unsigned c = 0; c < 256; ++c) flags[c] = isSpecial(c);
  }
};
constexpr SpecialTable kSpecial;

inline bool special(char c) { return kSpecial.flags[static_cast<unsigned char>(c)]; }
inline bool special(char16_t c) { return c < 128 && kSpecial.flags[c]; }

inline const char* findQuote(const char* from, const char* end) {
  return static_cast<const char*>(std::memchr(from, '"', static_cast<size_t>(end - from)));
}
inline const char16_t* findQuote(const char16_t* from, const char16_t* end) {
  for (; from < end; ++from) {
    if (*from == u'"') return from;
  }
  return nullptr;
}

// One pass over the text. The sink gets each field's raw span (what lies
// between its separators, quotes included) and the end of each row; a field
// always starts outside quotes, so its value depends on its span alone.
// Reading stops once the sink says it is full.
template <class Unit, class Sink>
void scanCsv(const Unit* p, qsizetype n, Sink& sink) {
  qsizetype i = 0;
  qsizetype fieldStart = 0;
  qsizetype cellsInRow = 0;
  bool quoted = false;
  while (i < n) {
    while (i < n && !special(p[i])) ++i;
    if (i >= n) break;
    const Unit c = p[i];
    if (c == '"') {
      quoted = true;
      ++i;
      for (;;) {
        const Unit* q = findQuote(p + i, p + n);
        if (!q) {
          i = n;  // unclosed: the rest of the text is this field
          break;
        }
        i = (q - p) + 1;
        if (i < n && p[i] == '"') {
          ++i;  // a doubled quote stays inside
          continue;
        }
        break;
      }
      continue;
    }
    sink.field(fieldStart, i, quoted);
    ++cellsInRow;
    quoted = false;
    ++i;
    if (c != ',') {
      if (c == '\r' && i < n && p[i] == '\n') ++i;
      sink.endRow();
      if (sink.full()) return;
      cellsInRow = 0;
    }
    fieldStart = i;
  }
  if (cellsInRow > 0 || n > fieldStart) {
    sink.field(fieldStart, n, quoted);
    sink.endRow();
  }
}

// The value of a field from its raw span: quotes toggle quoting and are
// dropped, a doubled quote inside quotes gives one.
template <class Unit, class Append>
void unquoteSpan(const Unit* p, qsizetype n, Append&& append) {
  bool inQuotes = false;
  qsizetype run = 0;
  for (qsizetype i = 0; i < n; ++i) {
    if (p[i] != '"') continue;
    append(p + run, i - run);
    if (inQuotes && i + 1 < n && p[i + 1] == '"') {
      append(p + i, 1);
      ++i;
    } else {
      inQuotes = !inQuotes;
    }
    run = i + 1;
  }
  append(p + run, n - run);
}

std::string_view unquoteUtf8(const char* p, qsizetype n, std::string& scratch) {
  scratch.clear();
  unquoteSpan(p, n, [&](const char* s, qsizetype len) { scratch.append(s, static_cast<size_t>(len)); });
  return scratch;
}

struct StringRowsSink {
  const char16_t* text;
  qsizetype maxRows;
  QList<QStringList> rows;
  QStringList row;

  bool full() const { return maxRows >= 0 && rows.size() >= maxRows; }

  void field(qsizetype begin, qsizetype end, bool quoted) {
    const auto* p = reinterpret_cast<const QChar*>(text + begin);
    if (!quoted) {
      row.append(QString(p, end - begin));
      return;
    }
    QString value;
    unquoteSpan(text + begin, end - begin, [&](const char16_t* s, qsizetype len) {
      value.append(reinterpret_cast<const QChar*>(s), len);
    });
    row.append(value);
  }
  void endRow() {
    for (const QString& cell : std::as_const(row)) {
      if (!isBlankText(cell)) {
        rows.append(row);
        break;
      }
    }
    row.clear();
  }
};

}  // namespace

QList<QStringList> parseCsvRows(QStringView text, qsizetype maxRows) {
  StringRowsSink sink{text.utf16(), maxRows, {}, {}};
  scanCsv(text.utf16(), text.size(), sink);
  return std::move(sink.rows);
}

struct CsvTableSink {
  static constexpr bool full() { return false; }
  CsvTable& table;
  const char* text;
  qsizetype textSize;
  qsizetype rowStart = -1;
  std::string scratch;

  void field(qsizetype begin, qsizetype end, bool quoted) {
    if (rowStart < 0) rowStart = begin;
    const qint64 offset = begin - rowStart;
    const qint64 size = end - begin;
    if (offset >= CsvTable::kWide || size >= CsvTable::kQuoted) {
      table._cells.push_back({CsvTable::kWide, static_cast<quint32>(table._wide.size())});
      table._wide.push_back({begin, size, quoted});  // relative to `text` until parse() ends
      return;
    }
    table._cells.push_back(
        {static_cast<quint32>(offset), static_cast<quint32>(size) | (quoted ? CsvTable::kQuoted : 0u)});
  }

  void endRow() {
    const size_t first = static_cast<size_t>(table._firstCell.back());
    bool keep = false;
    for (size_t c = first; c < table._cells.size() && !keep; ++c) {
      keep = !isBlankUtf8(CsvTable::_value(text, table._span(rowStart, table._cells[c]), scratch));
    }
    if (keep) {
      table._rowBase.push_back(rowStart);
      table._firstCell.push_back(static_cast<qsizetype>(table._cells.size()));
    } else {
      while (table._cells.size() > first) {
        if (table._cells.back().offset == CsvTable::kWide) table._wide.pop_back();
        table._cells.pop_back();
      }
    }
    rowStart = -1;
    // Size the index once from the first rows instead of doubling it all the
    // way: the doubling copies would dominate the peak memory.
    if (table._rowBase.size() == 1024 && table._rowBase.back() > 0) {
      const double share = double(textSize) / double(table._rowBase.back());
      // A cell takes at least its separator, so there are never more cells than bytes.
      const double cells = std::min(double(table._cells.size()) * share * 1.05, double(textSize) + 1);
      const double rows = std::min(double(table._rowBase.size()) * share * 1.05, double(textSize) + 1);
      table._cells.reserve(static_cast<size_t>(cells) + 64);
      table._rowBase.reserve(static_cast<size_t>(rows) + 64);
      table._firstCell.reserve(table._rowBase.capacity() + 1);
    }
  }
};

CsvTable CsvTable::parse(const QByteArray& utf8, qsizetype from) {
  CsvTable table;
  table._source = utf8;
  const char* text = table._source.constData() + from;
  const qsizetype size = table._source.size() - from;
  CsvTableSink sink{table, text, size, -1, {}};
  scanCsv(text, size, sink);
  // The sink counted from `from`; the table counts from the start of the source.
  for (qint64& base : table._rowBase) base += from;
  for (WideCell& wide : table._wide) wide.begin += from;
  return table;
}

CsvTable::Span CsvTable::_span(qint64 rowBase, Cell cell) const {
  if (cell.offset == kWide) {
    const WideCell& wide = _wide[cell.size];
    return {wide.begin, wide.size, wide.quoted};
  }
  return {rowBase + cell.offset, cell.size & ~kQuoted, (cell.size & kQuoted) != 0};
}

std::string_view CsvTable::_value(const char* text, Span span, std::string& scratch) {
  const char* p = text + span.begin;
  return span.quoted ? unquoteUtf8(p, span.size, scratch) : std::string_view(p, static_cast<size_t>(span.size));
}

std::string_view CsvTable::cell(qsizetype row, qsizetype column, std::string& scratch) const {
  const Cell cell = _cells[static_cast<size_t>(_firstCell[static_cast<size_t>(row)] + column)];
  return _value(_source.constData(), _span(_rowBase[static_cast<size_t>(row)], cell), scratch);
}

QString CsvTable::cellText(qsizetype row, qsizetype column) const {
  std::string scratch;
  const std::string_view value = cell(row, column, scratch);
  return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

}  // namespace tavrel
