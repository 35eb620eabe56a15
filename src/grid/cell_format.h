#pragma once
// Cell texts and value predicates of the results grid, free of widgets.
//
// The cell text is what a plain cell shows, what filters match, what column
// fitting measures and what "Copy" puts on the clipboard. It depends only on
// the value, its column, its row and the three formatting options below.
#include "core/json.h"
#include "results/result_row.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace tavrel {

// The grid's formatting parameters.
struct CellFormatOptions {
  // Salesforce field type by column key ("currency", "date", ...), any case.
  QHash<QString, QString> columnTypes;
  // Currency of rows that carry no "CurrencyIsoCode" of their own; known
  // only in a single-currency org. Without it such amounts name no currency.
  std::optional<QString> defaultCurrencyIsoCode;
  // The org's locale key ("de_DE_EURO", "en_US"); none uses the default locale.
  std::optional<QString> currencyLocaleKey;

  bool operator==(const CellFormatOptions&) const = default;
};

// ---- value predicates ------------------------------------------------------

// The value a row holds under `key`; a missing cell when missing or null
// ("absent").
Cell cellValue(const RecordRow& row, std::string_view key);
// The same rule for a cell already found: null reads as missing.
Cell shownCell(Cell value);

// True when any entry of the row is a subquery result.
bool rowHasSubquery(const RecordRow& row);

// A boolean, or a text that trimmed and lower-cased is "true"/"false".
std::optional<bool> booleanCellValue(const Cell& value);

// Permission tokens of a text: upper-cased words with "VIEW ALL" and
// "MODIFY ALL" joined.
QStringList permissionTokens(const QString& text);
// Tokens that are all permission labels, or empty when the text is no list.
QStringList permissionListTokens(const QString& text);
// One icon slot of a permission cell.
struct PermissionSlot {
  QString token;     // "READ", "EDIT", "CREATE", "DELETE", "VIEW ALL", "MODIFY ALL"
  bool present;      // false: an empty slot of the same size
};
// The slots to draw for a permission list (two or six), or empty when the
// text is no permission list.
std::vector<PermissionSlot> permissionSlots(const QString& text);
// Width of the icon row of a permission cell (42 or 138), or none.
std::optional<double> permissionIconsWidthCandidate(const QString& text);

// A number read from text: optional sign, decimal digits with optional
// fraction and exponent, surrounding white space allowed. NaN and infinities
// are not numbers.
std::optional<double> readNumber(const QString& text);

// ---- texts that need no column --------------------------------------------

// Plain text: subquery counts, JSON of maps and lists (cut at 500), other
// values' text form (cut at 500, or 5000 when it holds a line feed).
QString cellTextPlain(const Cell& value);
// "3 records" or "2 / 5 records".
QString subquerySummary(const SubqueryTable& result);
// "," between groups of three integer digits: "-1234.50" -> "-1,234.50".
QString formatNumberWithCommas(const QString& text);
// n with at least two digits.
QString two(int n);
// What a cell shows of `text` on one line: its first line, with an ellipsis
// when more lines follow (before any cut to the cell's width). Fitting a
// column measures this too.
QString firstLineOf(const QString& text);

// ---- the formatter ---------------------------------------------------------

// Formats cells with one set of options. Facts that depend only on the column
// are computed once per column (`column`), and currency formatters are built
// once per currency, so formatting a whole column stays cheap.
class CellFormatter {
 public:
  explicit CellFormatter(CellFormatOptions options = {});
  ~CellFormatter();
  CellFormatter(const CellFormatter&) = delete;
  CellFormatter& operator=(const CellFormatter&) = delete;

  const CellFormatOptions& options() const { return _options; }

  // What every cell of one column shares.
  struct Column {
    QString key;
    std::string keyUtf8;
    std::optional<QString> type;  // lower-cased; none when the column has no type
    bool money = false;           // gets currency treatment
    bool numericType = false;     // currency, double, int, integer, long, percent
  };
  Column column(const QString& key) const;

  // The cell text of `value` (absent giving "") in `record`.
  QString cellText(const Column& column, const RecordRow& record, const Cell& value) const;
  QString cellText(const QString& column, const RecordRow& record, const Cell& value) const;

  // Local date ("2024-03-05") or date and time ("2024-03-05 14:07"), or none.
  std::optional<QString> formatDateTime(const Cell& value, const std::optional<QString>& type) const;
  // "$1,234.50 (USD)"; "1,234.50" in no known currency; none when the
  // column or value is not money.
  std::optional<QString> formatCurrency(const Column& column, const RecordRow& record, const Cell& value) const;

  // Right-aligned cell: a numeric column type, or a number value.
  static bool isNumericCell(const Column& column, const Cell& value);

 private:
  struct Currency;
  struct Clock;
  CellFormatOptions _options;
  std::unique_ptr<Currency> _currency;
  std::unique_ptr<Clock> _clock;
};

}  // namespace tavrel
