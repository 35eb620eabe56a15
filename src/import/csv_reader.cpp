#include "import/csv_reader.h"

#include "core/errors.h"

#include <algorithm>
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

bool isMissingOrBlankText(const std::optional<QString>& text) { return !text || isBlankText(*text); }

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

bool isBlankBytes(QByteArrayView bytes) {
  const char* p = bytes.data();
  const qsizetype n = bytes.size();
  qsizetype i = 0;
  while (i < n) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c < 0x80) {
      if (!isImportSpace(c)) return false;
      ++i;
      continue;
    }
    // Decode a stretch that ends before a lead byte, so that no sequence is
    // cut; an invalid byte decodes to U+FFFD, which is text.
    qsizetype end = std::min(n, i + 256);
    while (end < n && end > i + 1 && (static_cast<unsigned char>(p[end]) & 0xC0) == 0x80) --end;
    if (!isBlankText(QString::fromUtf8(p + i, end - i))) return false;
    i = end;
  }
  return true;
}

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

inline const char* findQuote(const char* from, const char* end) {
  return static_cast<const char*>(std::memchr(from, '"', static_cast<size_t>(end - from)));
}

// The physical line, counted from 1, that `offset` stands on.
qsizetype lineAt(const char* p, qsizetype offset) {
  qsizetype line = 1;
  for (qsizetype i = 0; i < offset; ++i) {
    if (p[i] == '\n' || (p[i] == '\r' && (i + 1 >= offset || p[i + 1] != '\n'))) ++line;
  }
  return line;
}

[[noreturn]] void throwUnclosedQuote(const char* p, qsizetype fieldStart) {
  throw PlatformError(
      QStringLiteral("CSV file has an unclosed quote (the field starting on line %1).").arg(lineAt(p, fieldStart)));
}

// One pass over the text. The sink gets each field's raw span (what lies
// between its separators, quotes included) and the end of each row; a field
// always starts outside quotes, so its value depends on its span alone.
// Only a field's first character opens quoting: a quote anywhere else is
// text, so a stray inch mark cannot swallow the rows after it. Reading stops
// once the sink says it is full.
template <class Sink>
void scanCsv(const char* p, qsizetype n, Sink& sink) {
  qsizetype i = 0;
  qsizetype fieldStart = 0;
  qsizetype cellsInRow = 0;
  bool quoted = false;
  while (i < n) {
    while (i < n && !special(p[i])) ++i;
    if (i >= n) break;
    const char c = p[i];
    if (c == '"') {
      ++i;
      if (i - 1 != fieldStart) continue;  // mid-field: a literal quote
      quoted = true;
      for (;;) {
        const char* q = findQuote(p + i, p + n);
        if (!q) throwUnclosedQuote(p, fieldStart);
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

// The value of a quoted field from its raw span, which scanCsv has checked:
// the opening quote, the quoted part with each doubled quote read as one,
// the closing quote, then whatever stood before the separator, as it is.
template <class Append>
void unquoteSpan(const char* p, qsizetype n, Append&& append) {
  qsizetype run = 1;
  for (qsizetype i = 1; i < n; ++i) {
    if (p[i] != '"') continue;
    append(p + run, i - run);
    if (i + 1 < n && p[i + 1] == '"') {
      append(p + i, 1);
      run = ++i + 1;
      continue;
    }
    append(p + i + 1, n - i - 1);
    return;
  }
  append(p + run, n - run);
}

std::string_view unquoteUtf8(const char* p, qsizetype n, std::string& scratch) {
  scratch.clear();
  unquoteSpan(p, n, [&](const char* s, qsizetype len) { scratch.append(s, static_cast<size_t>(len)); });
  return scratch;
}

// Cells as texts, decoded one by one: bytes that are no UTF-8 become U+FFFD
// in the text only.
struct StringRowsSink {
  const char* text;
  qsizetype maxRows;
  QList<QStringList> rows;
  QStringList row;
  std::string scratch;

  bool full() const { return maxRows >= 0 && rows.size() >= maxRows; }

  void field(qsizetype begin, qsizetype end, bool quoted) {
    const std::string_view value = quoted ? unquoteUtf8(text + begin, end - begin, scratch)
                                          : std::string_view(text + begin, static_cast<size_t>(end - begin));
    row.append(QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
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

QList<QStringList> parseCsvRows(QByteArrayView utf8, qsizetype maxRows) {
  StringRowsSink sink{utf8.data(), maxRows, {}, {}, {}};
  scanCsv(utf8.data(), utf8.size(), sink);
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
