#pragma once
// Result rows as file bytes. Pure and synchronous: rows are read in the order
// given (callers pass load order, so the grid's sorting and filters do not
// apply) and never changed.
#include "results/result_row.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <string_view>

namespace tavrel {

// Excel refuses longer cell texts; XLSX cells are cut to this many UTF-16
// code units rather than dropped.
inline constexpr int kXlsxMaxCellLength = 32767;

// Appends one CSV field: quoted only when it holds a comma, a quote, CR or
// LF, its quotes then doubled. The import's payload writes the same way.
void appendCsvField(QByteArray& out, std::string_view field);

// A header record of the column keys, then one record per row with the text of
// its value under each column ("" when missing). Fields are quoted only when
// they hold a comma, a quote, CR or LF; CRLF between records, none after the
// last; UTF-8 without a byte-order mark. A record that is one empty field is
// written as "" so that readers do not skip it as a blank line.
QByteArray exportCsvBytes(const QStringList& columns, const Rows& rows);

// A workbook with the empty default sheet "Sheet1" first and the data sheet
// `sheetName` second, holding a header row and one row per result row, every
// cell a text cell. Throws PlatformError when the workbook cannot be written
// (an invalid sheet name included), so a failure never becomes an empty file.
QByteArray exportXlsxBytes(const QStringList& columns, const Rows& rows, const QString& sheetName);

// The whole rows, every key included, as a JSON list indented by two spaces.
QByteArray exportJsonBytes(const Rows& rows);

}  // namespace tavrel
