#pragma once
// The import's CSV reader, its strict UTF-8 check and the white-space rule
// that every trim and blank test of the import uses.
//
// The reader: comma, double quote and CR/LF/CRLF are fixed; a quote opens
// quoting only as a field's first character and is text anywhere else;
// inside quotes "" is one quote, and what follows the closing quote up to the
// separator is kept as it is; a row whose cells are all blank is dropped. A
// quote left open throws PlatformError naming the line its field starts on.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrel {

// Unicode White_Space plus U+FEFF, which QString::trimmed keeps: a byte
// order mark left inside a header or cell counts as white space.
bool isImportSpace(char32_t c);

QStringView trimView(QStringView text);
// The trimmed text; shares `text` when nothing is cut.
QString trimText(const QString& text);
bool isBlankText(QStringView text);
// No text, or only the white space isBlankText counts.
bool isMissingOrBlankText(const std::optional<QString>& text);

// The same rule on valid UTF-8.
std::string_view trimUtf8(std::string_view text);
bool isBlankUtf8(std::string_view text);

// Throws PlatformError naming the offset of the first byte that is not
// well-formed UTF-8 (overlong forms, surrogates, code points above U+10FFFF,
// stray or missing continuation bytes, a sequence cut at the end).
void checkStrictUtf8(QByteArrayView bytes);

// Rows of cells as texts; with `maxRows` of 0 or more, reading stops once
// that many rows are kept. The bytes need not be valid UTF-8: what is not
// reads as U+FFFD in the cell's text.
QList<QStringList> parseCsvRows(QByteArrayView utf8, qsizetype maxRows = -1);

// Whether the bytes hold nothing but white space; a byte that is not UTF-8
// counts as text.
bool isBlankBytes(QByteArrayView bytes);

// The same reader over UTF-8 bytes, keeping each cell as a span of the bytes
// rather than a string each: a million-row file costs the bytes plus eight
// bytes a cell. A cell whose span holds quotes is unquoted when read.
class CsvTable {
 public:
  CsvTable() = default;
  // `utf8` must be valid UTF-8 (see checkStrictUtf8); reading starts at
  // `from`, past a byte order mark. The bytes are shared, not copied. Throws
  // as parseCsvRows does.
  static CsvTable parse(const QByteArray& utf8, qsizetype from = 0);

  qsizetype rowCount() const { return static_cast<qsizetype>(_rowBase.size()); }
  qsizetype cellCount(qsizetype row) const {
    return static_cast<qsizetype>(_firstCell[static_cast<size_t>(row) + 1] - _firstCell[static_cast<size_t>(row)]);
  }
  // The cell as UTF-8: a view of the source, or of `scratch` when quotes had
  // to be undone. Valid until `scratch` changes or the table goes.
  std::string_view cell(qsizetype row, qsizetype column, std::string& scratch) const;
  QString cellText(qsizetype row, qsizetype column) const;
  // The size of the source, for callers that size their output by it.
  qsizetype sourceSize() const { return _source.size(); }

 private:
  friend struct CsvTableSink;
  // A cell's raw span relative to its row's first byte; the top bit of
  // `size` says the span holds a quote.
  struct Cell {
    quint32 offset;
    quint32 size;
  };
  static constexpr quint32 kQuoted = 0x80000000u;
  // offset == kWide: the span did not fit; `size` indexes _wide.
  static constexpr quint32 kWide = 0xFFFFFFFFu;
  struct WideCell {
    qint64 begin;
    qint64 size;
    bool quoted;
  };
  using Span = WideCell;
  Span _span(qint64 rowBase, Cell cell) const;
  static std::string_view _value(const char* text, Span span, std::string& scratch);

  QByteArray _source;
  std::vector<Cell> _cells;
  std::vector<qsizetype> _firstCell{0};  // per row, plus the end
  std::vector<qint64> _rowBase;
  std::vector<WideCell> _wide;
};

}  // namespace tavrel
