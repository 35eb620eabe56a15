#include "core/errors.h"
#include "import/csv_reader.h"

#include <QTest>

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
    QTest::newRow("byte-order-mark-only cells") << (feff + "," + feff + "\nx") << Table{{"x"}};
    QTest::newRow("quote opens mid-field") << QStringLiteral("ab\"c,d\"e,f") << Table{{"abc,de", "f"}};
    QTest::newRow("unclosed quote runs to the end") << QStringLiteral("a,\"b,c\nd") << Table{{"a", "b,c\nd"}};
    QTest::newRow("final break adds no row") << QStringLiteral("a,b\r\n") << Table{{"a", "b"}};
    QTest::newRow("trailing comma") << QStringLiteral("a,") << Table{{"a", ""}};
    QTest::newRow("cells untrimmed") << QStringLiteral(" a , b ") << Table{{" a ", " b "}};
    QTest::newRow("empty quoted cell") << QStringLiteral("\"\",a\n\"\"") << Table{{"", "a"}};
    QTest::newRow("quote pair only") << QStringLiteral("\"\"\"\"") << Table{{"\""}};
    QTest::newRow("empty text") << QString() << Table{};
    QTest::newRow("non-ASCII") << QStringLiteral("Zoë,\"東京, 日本\"") << Table{{"Zoë", "東京, 日本"}};
  }
  void readsRows() {
    QFETCH(QString, text);
    QFETCH(Table, rows);
    QCOMPARE(parseCsvRows(text), rows);
    // The span reader over UTF-8 gives the same cells.
    QCOMPARE(readTable(CsvTable::parse(text.toUtf8())), rows);
  }

  void spanReaderStartsPastAnOffsetAndKeepsBigRowsApart() {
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
    QTest::newRow("zero-width space is not white space") << QStringLiteral("\u200Ba") << QStringLiteral("\u200Ba");
    QTest::newRow("all space") << QStringLiteral("\uFEFF \u00A0") << QString();
  }
  void whiteSpaceRule() {
    QFETCH(QString, text);
    QFETCH(QString, trimmed);
    QCOMPARE(trimText(text), trimmed);
    QCOMPARE(isBlankText(text), trimmed.isEmpty());
    const QByteArray utf8 = text.toUtf8();
    const std::string_view cut = trimUtf8(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
    QCOMPARE(QString::fromUtf8(cut.data(), static_cast<qsizetype>(cut.size())), trimmed);
  }

  void strictUtf8_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::newRow("overlong two-byte form") << QByteArray("a\xC0\x80") << "Invalid UTF-8: byte 0xC0 at offset 1.";
    QTest::newRow("overlong three-byte form") << QByteArray("\xE0\x80\xAF") << "Invalid UTF-8: byte 0x80 at offset 1.";
    QTest::newRow("encoded surrogate") << QByteArray("ab\xED\xA0\x80") << "Invalid UTF-8: byte 0xA0 at offset 3.";
    QTest::newRow("F5 lead byte") << QByteArray("\xF5\x80\x80\x80") << "Invalid UTF-8: byte 0xF5 at offset 0.";
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << "Invalid UTF-8: byte 0x90 at offset 1.";
    QTest::newRow("bad continuation") << QByteArray("\xC3\x41") << "Invalid UTF-8: byte 0x41 at offset 1.";
    QTest::newRow("stray continuation after ASCII run")
        << QByteArray("0123456789abcdefg\xBF") << "Invalid UTF-8: byte 0xBF at offset 17.";
    QTest::newRow("sequence cut at the end") << QByteArray("ok\xE2\x82") << "Invalid UTF-8: sequence cut short at offset 2.";
  }
  void strictUtf8() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    try {
      checkStrictUtf8(bytes);
      QFAIL("accepted");
    } catch (const PlatformError& e) {
      QCOMPARE(errorText(e), message);
    }
  }

  void strictUtf8AcceptsWellFormedText() {
    // Two-, three- and four-byte forms at their edges, a noncharacter and a BOM.
    checkStrictUtf8(QStringLiteral("é\u07FF\u0800\uD7FF\uE000\uFFFF\U00010000\U0010FFFF\uFEFF plain ASCII").toUtf8());
  }
};

QTEST_GUILESS_MAIN(CsvReaderTests)
#include "csv_reader_tests.moc"
