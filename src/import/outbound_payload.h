#pragma once
// The CSV a Bulk API job receives: the mapped columns under their target
// field names, every value cleaned, Id-typed columns shape-checked. Written
// straight into UTF-8 bytes (no byte order mark); pure, safe on any thread.
#include "import/column_mapping.h"
#include "import/csv_intake.h"
#include "sobject/sobject_describe.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>
#include <string_view>

namespace tavrel {

struct ColumnPair {
  QString sourceCol;
  QString targetField;  // trimmed
  bool operator==(const ColumnPair&) const = default;
};

// One pair per header whose target is not blank, in the mapping's order.
QList<ColumnPair> outboundColumnPairs(const ColumnMapping& mapping);

// Trimmed; "" for null, blank, any casing of "null" and runs of dashes
// (hyphen-minus, en dash, em dash, minus sign).
QString sanitizeOutboundCsvValue(const std::optional<QString>& value);
// The same on UTF-8; the result views into `value`.
std::string_view sanitizeOutboundCsvValue(std::string_view value);

// "Id", or a name ending in "Id" (case-sensitive), after trimming.
bool looksLikeIdField(QStringView name);
// Exactly 15 or 18 ASCII letters and digits; nothing before or after.
bool isValidSalesforceId(QStringView value);
bool isValidSalesforceId(std::string_view value);

struct OutboundOptions {
  bool strict = false;
  // The target object's describe: the shape check needs the field's type.
  std::shared_ptr<const SObjectDescribe> describe;
  std::optional<QString> externalIdField;
};

// Whether a target's values are checked for the Id shape: an Id-named field
// that the describe types "id" or "reference", or any Id-named field that
// the describe does not list. Text fields named like AccountNumberId keep
// their values.
bool checksIdShape(const QString& targetField, const SObjectDescribe* describe);

// In strict mode, the message for the first value among the first 500 rows
// that fails the shape check; otherwise nullopt.
std::optional<QString> firstInvalidOutboundIdValue(const QList<ColumnPair>& pairs, const CsvRows& rows,
                                                   const OutboundOptions& options);

inline constexpr qsizetype kStrictScanRows = 500;

// The payload. Throws StateError with the strict-mode message. A value
// failing the shape check is sent empty, except in the column of the
// External ID field: emptying the upsert key would turn an update into an
// insert.
QByteArray buildCsvPayload(const ColumnMapping& mapping, const CsvRows& rows, const OutboundOptions& options);

}  // namespace tavrel
