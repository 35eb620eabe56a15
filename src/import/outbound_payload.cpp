/*
 * Turns the column mapping and CSV rows into the bytes sent to the Bulk API, with the value checks
 * used on the way. outboundColumnPairs keeps mapped headers in mapping order, and resolvePairs
 * looks up each one's row column once and decides whether its target takes the Id-shape check.
 * firstInvalid enforces strict mode on the first kStrictScanRows rows. buildCsvPayload then writes
 * a header line of target names and one CRLF-led line per row, each cell passed through
 * sanitizeOutboundCsvValue.
 */
#include "import/outbound_payload.h"

#include "core/errors.h"
#include "results/exporters.h"

namespace tavrel {

// Entries with no target, or one that is blank after trimming, are dropped; a pair keeps the
// header as written and the trimmed target.
QList<ColumnPair> outboundColumnPairs(const ColumnMapping& mapping) {
  QList<ColumnPair> pairs;
  for (const ColumnMapping::Entry& entry : mapping.entries()) {
    if (!entry.target) continue;
    const QString target = trimText(*entry.target);
    if (!target.isEmpty()) pairs.append({entry.header, target});
  }
  return pairs;
}

namespace {

// Hyphen-minus, en dash (E2 80 93), em dash (E2 80 94), minus sign (E2 88 92).
bool isDashRun(std::string_view v) {
  if (v.empty()) return false;
  for (size_t i = 0; i < v.size();) {
    if (v[i] == '-') {
      ++i;
      continue;
    }
    // The i + 2 bound makes sure all three bytes exist before they are read; any other byte, a
    // partial sequence included, makes the value not a dash run.
    if (i + 2 < v.size() && v[i] == '\xE2' &&
        ((v[i + 1] == '\x80' && (v[i + 2] == '\x93' || v[i + 2] == '\x94')) ||
         (v[i + 1] == '\x88' && v[i + 2] == '\x92'))) {
      i += 3;
      continue;
    }
    return false;
  }
  return true;
}

bool isNullWord(std::string_view v) {
  if (v.size() != 4) return false;
  static constexpr char kNull[] = "null";
  for (size_t i = 0; i < 4; ++i) {
    // OR with 0x20 folds ASCII capitals, so NULL and Null match; for these four letters only their
    // upper and lower forms pass.
    if ((v[i] | 0x20) != kNull[i]) return false;
  }
  return true;
}

template <class C>
bool idShaped(const C* p, size_t n) {
  if (n != 15 && n != 18) return false;
  for (size_t i = 0; i < n; ++i) {
    // The cast lets one template read UTF-16 units and UTF-8 bytes alike; any non-ASCII unit falls
    // outside the three ranges and fails.
    const auto c = static_cast<char32_t>(p[i]);
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!ok) return false;
  }
  return true;
}

QString fromUtf8(std::string_view v) { return QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size())); }

struct ResolvedPair {
  std::optional<CsvColumn> column;  // nullopt: no such row key, every cell ""
  bool checked = false;              // the shape check applies
  bool emptiesBadValues = false;
};

QList<ResolvedPair> resolvePairs(const QList<ColumnPair>& pairs, const CsvRows& rows, const OutboundOptions& options) {
  const QString externalId = options.externalIdField ? trimText(*options.externalIdField) : QString();
  QList<ResolvedPair> resolved;
  resolved.reserve(pairs.size());
  for (const ColumnPair& pair : pairs) {
    ResolvedPair r;
    r.column = rows.column(pair.sourceCol);
    r.checked = checksIdShape(pair.targetField, options.describe.get());
    // A checked column other than the External ID field gets bad values blanked while writing; the
    // External ID column sends them as they are.
    r.emptiesBadValues = r.checked && pair.targetField != externalId;
    resolved.append(r);
  }
  return resolved;
}

std::optional<QString> firstInvalid(const QList<ColumnPair>& pairs, const QList<ResolvedPair>& resolved,
                                    const CsvRows& rows, const OutboundOptions& options) {
  if (!options.strict) return std::nullopt;
  std::string scratch;
  // Only these rows are scanned; a bad value after them is not refused.
  const qsizetype limit = std::min(rows.size(), kStrictScanRows);
  for (qsizetype r = 0; r < limit; ++r) {
    for (qsizetype p = 0; p < pairs.size(); ++p) {
      const ResolvedPair& pair = resolved[p];
      if (!pair.checked || !pair.column) continue;
      const std::string_view value = sanitizeOutboundCsvValue(rows.utf8(r, *pair.column, scratch));
      if (value.empty() || isValidSalesforceId(value)) continue;
      // Rows count from 1 over data rows, so the first line after the header reports row 1.
      return QStringLiteral("Invalid Id value in row ") + QString::number(r + 1) + QStringLiteral(" for ") +
             pairs[p].targetField + QStringLiteral(": \"") + fromUtf8(value) + QLatin1Char('"');
    }
  }
  return std::nullopt;
}

}  // namespace

std::string_view sanitizeOutboundCsvValue(std::string_view value) {
  const std::string_view trimmed = trimUtf8(value);
  // Trimming comes first, so " null " and " -- " also end up empty.
  if (trimmed.empty() || isNullWord(trimmed) || isDashRun(trimmed)) return {};
  return trimmed;
}

QString sanitizeOutboundCsvValue(const std::optional<QString>& value) {
  if (!value) return {};
  const QByteArray utf8 = value->toUtf8();
  return fromUtf8(sanitizeOutboundCsvValue(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size()))));
}

// The ending is case-sensitive on the trimmed name: AccountId qualifies, Accountid does not.
bool looksLikeIdField(QStringView name) { return trimView(name).endsWith(u"Id"); }

bool isValidSalesforceId(QStringView value) {
  return idShaped(value.utf16(), static_cast<size_t>(value.size()));
}

bool isValidSalesforceId(std::string_view value) { return idShaped(value.data(), value.size()); }

bool checksIdShape(const QString& targetField, const SObjectDescribe* describe) {
  if (!looksLikeIdField(targetField)) return false;
  const SObjectFieldDescribe* field = describe ? describe->fields.find(trimText(targetField)) : nullptr;
  // An Id-ending name the describe lacks, or any such name without a describe, is still checked.
  if (!field) return true;
  const QString type = field->type.toLower();
  // Type is lower-cased first, so ID and Reference match; an Id-ending field of any other type is
  // not checked.
  return type == QLatin1String("id") || type == QLatin1String("reference");
}

std::optional<QString> firstInvalidOutboundIdValue(const QList<ColumnPair>& pairs, const CsvRows& rows,
                                                   const OutboundOptions& options) {
  return firstInvalid(pairs, resolvePairs(pairs, rows, options), rows, options);
}

QByteArray buildCsvPayload(const ColumnMapping& mapping, const CsvRows& rows, const OutboundOptions& options) {
  const QList<ColumnPair> pairs = outboundColumnPairs(mapping);
  const QList<ResolvedPair> resolved = resolvePairs(pairs, rows, options);
  if (const std::optional<QString> message = firstInvalid(pairs, resolved, rows, options)) {
    throw StateError(*message);
  }

  QByteArray out;
  // An estimate: the source size, a comma per pair plus CRLF per row, and slack.
  out.reserve(rows.sourceSize() + rows.size() * (pairs.size() + 2) + 256);
  for (qsizetype p = 0; p < pairs.size(); ++p) {
    if (p) out += ',';
    const QByteArray name = pairs[p].targetField.toUtf8();
    appendCsvField(out, std::string_view(name.constData(), static_cast<size_t>(name.size())));
  }
  std::string scratch;
  for (qsizetype r = 0; r < rows.size(); ++r) {
    out += "\r\n";
    const qsizetype recordStart = out.size();
    for (qsizetype p = 0; p < resolved.size(); ++p) {
      if (p) out += ',';
      const ResolvedPair& pair = resolved[p];
      // A missing column leaves an empty field; its separating comma is already written.
      if (!pair.column) continue;
      std::string_view value = sanitizeOutboundCsvValue(rows.utf8(r, *pair.column, scratch));
      // For example, "abc" in a checked non-External ID column is written as an empty field
      // instead.
      if (pair.emptiesBadValues && !value.empty() && !isValidSalesforceId(value)) value = {};
      appendCsvField(out, value);
    }
    // The Bulk API reads an empty line as no record at all: a lone empty
    // field goes quoted, so the row is sent and gets its result line.
    if (out.size() == recordStart) out += "\"\"";
  }
  return out;
}

}  // namespace tavrel
