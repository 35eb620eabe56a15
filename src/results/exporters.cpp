#include "results/exporters.h"

#include "core/errors.h"
#include "core/json_writer.h"

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>

#include <cctype>

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <xlsxwriter.h>

namespace tavrel {

namespace {

ColumnLookup columnKeys(const QStringList& columns) {
  std::vector<std::string> keys;
  keys.reserve(static_cast<size_t>(columns.size()));
  for (const QString& c : columns) keys.push_back(c.toStdString());
  return ColumnLookup(std::move(keys));
}

// The cell text of a value in CSV and XLSX: text unchanged, numbers and
// booleans in their usual form, maps and lists (subquery results included)
// as compact JSON, null and absent as "".
void _stringify(const Cell& v, std::string& out) {
  switch (v.kind()) {
    case Cell::Kind::missing:
    case Cell::Kind::null:
      return;
    case Cell::Kind::text:
      out += v.textValue();
      return;
    case Cell::Kind::boolean:
      out += v.booleanValue() ? "true" : "false";
      return;
    case Cell::Kind::integer:
    case Cell::Kind::unsignedInteger:
    case Cell::Kind::real:
      out += v.numberString();
      return;
    case Cell::Kind::subquery:
    case Cell::Kind::json:
      out += v.compactText();
      return;
  }
}

// Cuts UTF-8 text to at most `limit` UTF-16 code units, never inside a
// character.
void cutToUtf16Length(std::string& text, size_t limit) {
  if (text.size() <= limit) return;  // a UTF-8 byte never makes more than one unit
  size_t units = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) == 0x80) continue;  // continuation byte
    const size_t width = byte >= 0xF0 ? 2 : 1;
    if (units + width > limit) {
      text.resize(i);
      return;
    }
    units += width;
  }
}

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Workbook readers turn "_xHHHH_" in a cell into the character HHHH (the
// writer uses that form for control characters). Text that already reads
// like it gets its underscore escaped, so it comes back as written.
void escapeEscapeLookalikes(std::string& text) {
  size_t at = text.find("_x");
  if (at == std::string::npos) return;
  std::string out;
  size_t from = 0;
  for (; at != std::string::npos; at = text.find("_x", at + 1)) {
    if (at + 7 > text.size() || text[at + 6] != '_' || !isHex(text[at + 2]) || !isHex(text[at + 3]) ||
        !isHex(text[at + 4]) || !isHex(text[at + 5])) {
      continue;
    }
    out.append(text, from, at - from);
    out += "_x005F_";
    from = at + 1;  // the "x..." part follows the escaped underscore
  }
  if (from == 0) return;
  out.append(text, from, std::string::npos);
  text.swap(out);
}

// The workbook writer is loaded the first time a workbook is written, not
// with the program: with the crypto library it brings, it is a large part
// of what the program would load before its first frame.
struct XlsxWriter {
  decltype(&workbook_new_opt) newWorkbook = nullptr;
  decltype(&workbook_add_worksheet) addWorksheet = nullptr;
  decltype(&workbook_validate_sheet_name) validateSheetName = nullptr;
  decltype(&workbook_close) close = nullptr;
  decltype(&lxw_workbook_free) free = nullptr;
  decltype(&lxw_strerror) errorText = nullptr;
  decltype(&worksheet_write_string) writeString = nullptr;
  decltype(&worksheet_activate) activate = nullptr;
  QString failure;  // why it could not be loaded; empty once it is
};

const XlsxWriter& xlsxWriter() {
  static const XlsxWriter writer = [] {
    XlsxWriter w;
    QLibrary library(QStringLiteral(TAVREL_XLSXWRITER_LIBRARY));
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!library.load()) {
      w.failure = library.errorString();
      return w;
    }
    const auto find = [&library, &w](auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(library.resolve(name));
      if (!function && w.failure.isEmpty()) w.failure = library.errorString();
    };
    find(w.newWorkbook, "workbook_new_opt");
    find(w.addWorksheet, "workbook_add_worksheet");
    find(w.validateSheetName, "workbook_validate_sheet_name");
    find(w.close, "workbook_close");
    find(w.free, "lxw_workbook_free");
    find(w.errorText, "lxw_strerror");
    find(w.writeString, "worksheet_write_string");
    find(w.activate, "worksheet_activate");
    return w;
  }();
  if (!writer.failure.isEmpty())
    throw PlatformError(QStringLiteral("Could not write the workbook: %1").arg(writer.failure));
  return writer;
}

struct WorkbookDeleter {
  void operator()(lxw_workbook* workbook) const { xlsxWriter().free(workbook); }
};
using WorkbookPtr = std::unique_ptr<lxw_workbook, WorkbookDeleter>;

[[noreturn]] void throwWriterError(lxw_error error) {
  throw PlatformError(QStringLiteral("Could not write the workbook: %1")
                          .arg(QString::fromUtf8(xlsxWriter().errorText(error))));
}

void writeCell(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, std::string& text) {
  if (text.empty()) return;  // an empty text cell is no cell
  cutToUtf16Length(text, static_cast<size_t>(kXlsxMaxCellLength));
  escapeEscapeLookalikes(text);
  const lxw_error error = xlsxWriter().writeString(sheet, row, col, text.c_str(), nullptr);
  if (error != LXW_NO_ERROR) throwWriterError(error);
}

}  // namespace

namespace {

// Comma, quote, CR and LF: the bytes that make a field need quotes.
struct QuoteTriggers {
  bool flags[256] = {};
  constexpr QuoteTriggers() { flags[','] = flags['"'] = flags['\r'] = flags['\n'] = true; }
};
constexpr QuoteTriggers kQuoteTriggers;

bool needsQuotes(std::string_view field) {
  for (const char c : field) {
    if (kQuoteTriggers.flags[static_cast<unsigned char>(c)]) return true;
  }
  return false;
}

}  // namespace

void appendCsvField(QByteArray& out, std::string_view field) {
  if (!needsQuotes(field)) {
    out.append(field.data(), static_cast<qsizetype>(field.size()));
    return;
  }
  out += '"';
  size_t from = 0;
  for (size_t quote = field.find('"'); quote != std::string_view::npos; quote = field.find('"', quote + 1)) {
    out.append(field.data() + from, static_cast<qsizetype>(quote + 1 - from));
    out += '"';  // doubled
    from = quote + 1;
  }
  out.append(field.data() + from, static_cast<qsizetype>(field.size() - from));
  out += '"';
}

QByteArray exportCsvBytes(const QStringList& columns, const Rows& rows) {
  ColumnLookup keys = columnKeys(columns);
  QByteArray out;
  out.reserve(static_cast<qsizetype>(64 + rows.size() * keys.size() * 16));
  // A record of one empty field would be an empty line, which CSV readers
  // skip: such a field is written quoted.
  const auto quoteLoneEmptyField = [&](qsizetype recordStart) {
    if (keys.size() == 1 && out.size() == recordStart) out += "\"\"";
  };
  for (size_t c = 0; c < keys.size(); ++c) {
    if (c) out += ',';
    appendCsvField(out, keys.key(c));
  }
  quoteLoneEmptyField(0);
  std::string cell;
  for (const Row& row : rows) {
    out += "\r\n";
    const qsizetype recordStart = out.size();
    for (size_t c = 0; c < keys.size(); ++c) {
      if (c) out += ',';
      const Cell v = row ? keys.cell(*row, c) : Cell();
      if (v.isText()) {
        appendCsvField(out, v.textValue());
      } else {
        cell.clear();
        _stringify(v, cell);
        appendCsvField(out, cell);
      }
    }
    quoteLoneEmptyField(recordStart);
  }
  return out;
}

QByteArray exportXlsxBytes(const QStringList& columns, const Rows& rows, const QString& sheetName) {
  // The writer works on files only: build the workbook in a private temporary
  // folder (its row buffers included) and read it back; the folder goes with
  // this scope, on errors too.
  QTemporaryDir folder(QDir(QDir::tempPath()).filePath(QStringLiteral("tavrel-xlsx-XXXXXX")));
  if (!folder.isValid()) {
    throw PlatformError(QStringLiteral("Could not create a temporary folder: %1").arg(folder.errorString()));
  }
  const QString path = folder.filePath(QStringLiteral("export.xlsx"));
  QByteArray tmpdir = QDir::toNativeSeparators(folder.path()).toUtf8();

  lxw_workbook_options options{};
  // Rows go to disk as they are written, so 100,000 rows do not sit in
  // memory a second time.
  options.constant_memory = LXW_TRUE;
  options.tmpdir = tmpdir.data();
  const XlsxWriter& writer = xlsxWriter();
  WorkbookPtr workbook(writer.newWorkbook(QDir::toNativeSeparators(path).toUtf8().constData(), &options));
  if (!workbook) throwWriterError(LXW_ERROR_CREATING_XLSX_FILE);

  // The blank workbook's own sheet stays first; the data sheet follows it
  // unless the caller names that very sheet (names compare case-insensitively).
  lxw_worksheet* sheet = writer.addWorksheet(workbook.get(), "Sheet1");
  if (!sheet) throwWriterError(LXW_ERROR_MEMORY_MALLOC_FAILED);
  if (sheetName.compare(QStringLiteral("Sheet1"), Qt::CaseInsensitive) != 0) {
    if (sheetName.isEmpty()) throw PlatformError(QStringLiteral("Could not write the workbook: the sheet has no name."));
    const QByteArray name = sheetName.toUtf8();
    const lxw_error invalid = writer.validateSheetName(workbook.get(), name.constData());
    if (invalid != LXW_NO_ERROR) throwWriterError(invalid);
    sheet = writer.addWorksheet(workbook.get(), name.constData());
    if (!sheet) throwWriterError(LXW_ERROR_MEMORY_MALLOC_FAILED);
    // The file opens on the data, not on the empty first sheet.
    writer.activate(sheet);
  }

  ColumnLookup keys = columnKeys(columns);
  if (keys.size() > LXW_COL_MAX) throwWriterError(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE);
  if (rows.size() + 1 > LXW_ROW_MAX) throwWriterError(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE);

  std::string cell;
  for (size_t c = 0; c < keys.size(); ++c) {
    cell = keys.key(c);
    writeCell(sheet, 0, static_cast<lxw_col_t>(c), cell);
  }
  lxw_row_t r = 1;
  for (const Row& row : rows) {
    for (size_t c = 0; c < keys.size(); ++c) {
      cell.clear();
      if (row) _stringify(keys.cell(*row, c), cell);
      writeCell(sheet, r, static_cast<lxw_col_t>(c), cell);
    }
    ++r;
  }

  const lxw_error closed = writer.close(workbook.release());  // closing frees it
  if (closed != LXW_NO_ERROR) throwWriterError(closed);

  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw PlatformError(QStringLiteral("Could not read the workbook back: %1").arg(file.errorString()));
  }
  QByteArray bytes = file.readAll();
  if (bytes.isEmpty()) throw PlatformError(QStringLiteral("Could not write the workbook: the file is empty."));
  return bytes;
}

QByteArray exportJsonBytes(const Rows& rows) {
  if (rows.empty()) return QByteArrayLiteral("[]");
  // Written row by row rather than through one array value, so the rows are
  // not copied; each row is written one level deep, as an element of the list.
  QByteArray out("[");
  std::string text;
  bool first = true;
  for (const Row& row : rows) {
    text.assign(first ? "\n  " : ",\n  ");
    if (row) {
      appendPrettyRowText(text, *row, 2, 1);
    } else {
      text += "null";
    }
    // Rows of one result are alike in size: room for all of them, from the
    // first, spares growing (and copying) a large text several times.
    if (first) out.reserve(static_cast<qsizetype>((text.size() + 16) * rows.size() * 9 / 8 + 16));
    first = false;
    out.append(text.data(), static_cast<qsizetype>(text.size()));
  }
  out += "\n]";
  return out;
}

}  // namespace tavrel
