/*
 * Tests the two CSV readers against each other and against fixed expectations: parseCsvRows, which
 * returns texts, and CsvTable::parse, which holds byte spans that readTable turns into the same
 * table shape. Each `_data` slot fills named columns that QFETCH reads in the slot of the same
 * name, once per row. A generated file is also checked against Python's csv module, and both
 * readers must fail with the same unclosed-quote message. The rest covers the white-space rule
 * shared by trimText, isBlankText and trimUtf8, and the strict UTF-8 check with its offset
 * messages.
 */
#include "core/errors.h"
#include "import/csv_reader.h"
#include "support/test_main.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <functional>
#include <random>

using namespace tavrel;

namespace {

using Table = QList<QStringList>;

// The byte-level table read back as texts, for comparison with parseCsvRows.
Table readTable(const CsvTable& table) {
  Table rows;
  for (qsizetype r = 0; r < table.rowCount(); ++r) {
    QStringList row;
    for (qsizetype c = 0; c < table.cellCount(r); ++c) row.append(table.cellText(r, c));
    rows.append(row);
  }
  return rows;
}

// Turns the exception thrown by `read` into its errorText, or into "<no failure>" when nothing is
// thrown, so a reader that accepts bad input fails a string comparison instead of escaping the
// test.
QString failureText(const std::function<void()>& read) {
  try {
    read();
  } catch (const std::exception& e) {
    return errorText(e);
  }
  return QStringLiteral("<no failure>");
}

// Rows of one to five cells built from awkward pieces; a cell is quoted when
// it must be, and otherwise sometimes anyway, sometimes with text after its
// closing quote, and left bare with its quotes inside when it can be.
QByteArray generatedCsv(int rows) {
  // A fixed seed makes the generated file the same on every run, so a disagreement with Python can
  // be reproduced.
  std::mt19937 random(20260412);
  // Draws from 0 to n-1 inclusive; for example, below(4) gives 0, 1, 2 or 3.
  const auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  const QList<QByteArray> pieces{"plain", "Zoë", "東京", "😀", " ", "\t", ",", "\"", "\r", "\n", "\r\n",
                                 "55\" screen", "Acme, Inc", "x", "-", "null"};
  const char* const ends[] = {"\n", "\r\n", "\r"};
  QByteArray out;
  for (int r = 0; r < rows; ++r) {
    if (below(25) == 0) out += " ,\t, ";  // a blank line
    const int cells = 1 + below(5);
    for (int c = 0; c < cells; ++c) {
      if (c) out += ',';
      QByteArray value;
      // Joins zero to three random pieces, so a cell can be empty.
      for (int p = below(4); p > 0; --p) value += pieces[below(static_cast<int>(pieces.size()))];
      // A bare cell must not start with a quote, which would open a quoted field, and must not
      // hold a comma or a line break. Quotes later in the value are allowed and read as text.
      const bool bareable = !value.startsWith('"') && !value.contains(',') && !value.contains('\r') &&
                            !value.contains('\n');
      // Styles 0 and 1 write a bareable value bare, style 2 quotes it, and style 3 quotes it and
      // adds text after the closing quote. Values that cannot be bare are always quoted.
      const int style = below(4);
      if (bareable && style < 2) {
        out += value;
      } else {
        // Inner quotes are doubled, so 55" screen is written as "55"" screen".
        out += '"' + QByteArray(value).replace("\"", "\"\"") + '"';
        if (style == 3) out += " tail";
      }
    }
    // Each row ends with LF, CRLF or CR, chosen at random, so all three break kinds mix within one
    // file.
    out += ends[below(3)];
  }
  return out;
}

}  // namespace

class CsvReaderTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void readsRows_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<Table>("rows");
    const QString feff(QChar(0xFEFF));
    QTest::newRow("quoted comma") << QStringLiteral("a,\"b,c\",d") << Table{{"a", "b,c", "d"}};
    QTest::newRow("doubled quote") << QStringLiteral("\"say \"\"hi\"\"\",x") << Table{{"say \"hi\"", "x"}};
    QTest::newRow("CRLF, LF and CR") << QStringLiteral("a\r\nb\nc\rd") << Table{{"a"}, {"b"}, {"c"}, {"d"}};
    QTest::newRow("breaks inside quotes") << QStringLiteral("\"x\ny\",\"1\r\n2\"\r\nz")
                                          << Table{{"x\ny", "1\r\n2"}, {"z"}};
    QTest::newRow("blank, comma-only and space-only lines")
        << QStringLiteral("h\n\n,,\n  ,\t \nv\r\n\r\n") << Table{{"h"}, {"v"}};
    // Cells holding only U+FEFF count as blank, so the whole line is dropped.
    QTest::newRow("byte-order-mark-only cells") << (feff + "," + feff + "\nx") << Table{{"x"}};
    QTest::newRow("mid-field quotes on two lines are text")
        << QStringLiteral("TV,55\" screen\nRadio,12\" box") << Table{{"TV", "55\" screen"}, {"Radio", "12\" box"}};
    QTest::newRow("mid-field quote before a comma") << QStringLiteral("ab\"c,d\"e,f") << Table{{"ab\"c", "d\"e", "f"}};
    // Quoting starts only at the first character of a field, so the quote after the space is text
    // and the comma inside it splits the cell.
    QTest::newRow("a space before a quote makes it text") << QStringLiteral("a, \"b,c\"") << Table{{"a", " \"b", "c\""}};
    QTest::newRow("text after the closing quote is kept as it is")
        << QStringLiteral("\"Acme\" Inc,\"a\"b\"c,d") << Table{{"Acme Inc", "ab\"c", "d"}};
    QTest::newRow("final break adds no row") << QStringLiteral("a,b\r\n") << Table{{"a", "b"}};
    QTest::newRow("trailing comma") << QStringLiteral("a,") << Table{{"a", ""}};
    QTest::newRow("cells untrimmed") << QStringLiteral(" a , b ") << Table{{" a ", " b "}};
    // The second line is a single empty cell, which is a blank row, so it adds no row.
    QTest::newRow("empty quoted cell") << QStringLiteral("\"\",a\n\"\"") << Table{{"", "a"}};
    // The outer quotes enclose one doubled quote, which reads as a single quote.
    QTest::newRow("quote pair only") << QStringLiteral("\"\"\"\"") << Table{{"\""}};
    QTest::newRow("empty text") << QString() << Table{};
    QTest::newRow("non-ASCII") << QStringLiteral("Zoë,\"東京, 日本\"") << Table{{"Zoë", "東京, 日本"}};
  }
  void readsRows() {
    QFETCH(QString, text);
    QFETCH(Table, rows);
    const QByteArray utf8 = text.toUtf8();
    QCOMPARE(parseCsvRows(utf8), rows);
    // The span reader gives the same cells.
    QCOMPARE(readTable(CsvTable::parse(utf8)), rows);
  }

  void unclosedQuoteIsAnError_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("line");
    QTest::newRow("on the first line") << QByteArray("a,\"b,c\nd") << 1;
    QTest::newRow("a doubled quote does not close") << QByteArray("x\n\"abc\"\"") << 2;
    QTest::newRow("lines counted across CR, LF, CRLF and quoted breaks")
        << QByteArray("h\r\n\"x\ny\",1\r2\n\n\"open\r\nmore") << 6;
  }
  void unclosedQuoteIsAnError() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, line);
    // The reported line is the one where the unclosed field started, not the end of the input.
    const QString message = QStringLiteral("CSV file has an unclosed quote (the field starting on line %1).").arg(line);
    QCOMPARE(failureText([&] { parseCsvRows(bytes); }), message);
    QCOMPARE(failureText([&] { CsvTable::parse(bytes); }), message);
  }

  // Both readers against Python's csv module on a generated file that mixes
  // quoted and bare cells, commas, quotes inside and after quoted parts,
  // CR, LF and CRLF, blank lines and non-ASCII text.
  void agreesWithPythonsCsvModule() {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) QSKIP("python3 is not installed");
    const QByteArray csv = generatedCsv(4000);
    QProcess process;
    // newline='' lets the csv module handle CR, LF and CRLF itself. Rows whose cells are all white
    // space are dropped, matching the readers' blank-row rule.
    process.start(python, {QStringLiteral("-c"), QStringLiteral(
        "import csv, io, json, sys\n"
        "text = sys.stdin.buffer.read().decode('utf-8')\n"
        "rows = [r for r in csv.reader(io.StringIO(text, newline='')) if any(c.strip() for c in r)]\n"
        "sys.stdout.write(json.dumps(rows))\n")});
    QVERIFY(process.waitForStarted());
    process.write(csv);
    // Closing stdin gives Python end of file, so its read() returns.
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(60000));
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    Table expected;
    for (const QJsonValue& row : QJsonDocument::fromJson(process.readAllStandardOutput()).array()) {
      QStringList cells;
      for (const QJsonValue& cell : row.toArray()) cells.append(cell.toString());
      expected.append(cells);
    }
    // Guards against a comparison that would pass trivially because too few of the 4000 generated
    // rows survived.
    QVERIFY(expected.size() > 3000);
    // Comparing row by row makes a failure point at the first row that differs, instead of at the
    // whole table.
    for (const Table& got : {parseCsvRows(csv), readTable(CsvTable::parse(csv))}) {
      QCOMPARE(got.size(), expected.size());
      for (qsizetype r = 0; r < got.size(); ++r) QCOMPARE(got[r], expected[r]);
    }
  }

  void spanReaderStartsPastAnOffsetAndKeepsBigRowsApart() {
    // The first three bytes are the UTF-8 byte-order mark, which offset 3 skips. The 70000-byte
    // cell must come back whole, and the quoted "q""" after it must read as q".
    const QByteArray bytes = "\xEF\xBB\xBF" "a,b\n" + QByteArray(70000, 'x') + ",\"q\"\"\"\n";
    const CsvTable table = CsvTable::parse(bytes, 3);
    QCOMPARE(readTable(table), (Table{{"a", "b"}, {QString(70000, 'x'), "q\""}}));
  }

  void whiteSpaceRule_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("trimmed");
    QTest::newRow("ASCII") << QStringLiteral(" \t\r\n x y \v\f") << QStringLiteral("x y");
    QTest::newRow("byte order mark") << QStringLiteral("\uFEFFName\uFEFF") << QStringLiteral("Name");
    QTest::newRow("Unicode spaces") << QStringLiteral("\u00A0\u2003\u3000a\u2028\u0085\u202F") << QStringLiteral("a");
    // U+200B is not counted as white space, so it is kept.
    QTest::newRow("zero-width space is not white space") << QStringLiteral("\u200Ba") << QStringLiteral("\u200Ba");
    QTest::newRow("all space") << QStringLiteral("\uFEFF \u00A0") << QString();
  }
  void whiteSpaceRule() {
    QFETCH(QString, text);
    QFETCH(QString, trimmed);
    QCOMPARE(trimText(text), trimmed);
    // isBlankText must agree with trimText leaving nothing.
    QCOMPARE(isBlankText(text), trimmed.isEmpty());
    const QByteArray utf8 = text.toUtf8();
    // trimUtf8 cuts raw bytes and returns a view into utf8; decoding that view must give the same
    // result as trimming the text.
    const std::string_view cut = trimUtf8(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
    QCOMPARE(QString::fromUtf8(cut.data(), static_cast<qsizetype>(cut.size())), trimmed);
  }

  void strictUtf8_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    // The offset names the byte where the input stops being valid. C0 and F5 can never lead a
    // sequence, so the lead byte itself is reported. Otherwise the first continuation byte outside
    // its allowed range is reported; for example, E0 needs a second byte of at least A0.
    QTest::newRow("overlong two-byte form") << QByteArray("a\xC0\x80") << "Invalid UTF-8: byte 0xC0 at offset 1.";
    QTest::newRow("overlong three-byte form") << QByteArray("\xE0\x80\xAF") << "Invalid UTF-8: byte 0x80 at offset 1.";
    QTest::newRow("encoded surrogate") << QByteArray("ab\xED\xA0\x80") << "Invalid UTF-8: byte 0xA0 at offset 3.";
    QTest::newRow("F5 lead byte") << QByteArray("\xF5\x80\x80\x80") << "Invalid UTF-8: byte 0xF5 at offset 0.";
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << "Invalid UTF-8: byte 0x90 at offset 1.";
    QTest::newRow("bad continuation") << QByteArray("\xC3\x41") << "Invalid UTF-8: byte 0x41 at offset 1.";
    QTest::newRow("stray continuation after ASCII run")
        << QByteArray("0123456789abcdefg\xBF") << "Invalid UTF-8: byte 0xBF at offset 17.";
    // A sequence cut short is reported at the offset of its lead byte, here E2 at offset 2.
    QTest::newRow("sequence cut at the end") << QByteArray("ok\xE2\x82") << "Invalid UTF-8: sequence cut short at offset 2.";
  }
  void strictUtf8() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    try {
      checkStrictUtf8(bytes);
      // Only PlatformError is caught; any other exception type escapes and fails the test.
      QFAIL("accepted");
    } catch (const PlatformError& e) {
      QCOMPARE(errorText(e), message);
    }
  }

  // Covers the lowest and highest code point of each length and both sides of the surrogate gap
  // (D7FF, E000); the test passes as long as checkStrictUtf8 does not throw.
  void strictUtf8AcceptsWellFormedText() {
    // Two-, three- and four-byte forms at their edges, a noncharacter and a BOM.
    checkStrictUtf8(QStringLiteral("é\u07FF\u0800\uD7FF\uE000\uFFFF\U00010000\U0010FFFF\uFEFF plain ASCII").toUtf8());
  }
};

TAVREL_TEST_GUILESS_MAIN(CsvReaderTests)
#include "csv_reader_tests.moc"
