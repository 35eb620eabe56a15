/*
 * Table tests for the SOSL text helpers. prettifySosl upper-cases keywords and puts RETURNING on
 * its own line, with each object indented on the lines below. compactSosl collapses whitespace
 * outside quotes to single spaces. detail::indexOfReturning finds the RETURNING that the
 * prettifier splits at. Quotes, braces, parentheses, dots and word boundaries decide what counts
 * as a keyword or a split point.
 */
#include "sosl/sosl_formatter.h"
#include "support/test_main.h"

#include <QTest>

using namespace tavrel;

class SoslFormatterTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void prettify_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // Whitespace-only input gives an empty string.
    QTest::newRow("blank") << " \n\t\r " << "";
    QTest::newRow("two objects and a limit")
        << "find {acme} in all fields returning account(id, name, phone), contact(id, email) limit 10"
        << "FIND {acme} IN ALL FIELDS\nRETURNING\n  account(id, NAME, PHONE),\n  contact(id, EMAIL) LIMIT 10";
    QTest::newRow("spread over lines") << "  find {x}\n   in name fields\r\n\treturning   Account ,  Lead  "
                                       << "FIND {x} IN NAME FIELDS\nRETURNING\n  Account,\n  Lead";
    QTest::newRow("no returning") << "find  {acme}\n in all fields limit 5" << "FIND {acme} IN ALL FIELDS LIMIT 5";
    // A quote never closed runs to the end of the text, left as typed.
    QTest::newRow("unclosed literal") << "find {x} returning a(id where n = 'in ,  and  "
                                      << "FIND {x}\nRETURNING\n  a(id where n = 'in ,  and  ";
    QTest::newRow("returning in quotes is no split point")
        << "find 'a returning b' in all fields" << "FIND 'a returning b' IN ALL FIELDS";
    // RETURNING inside parentheses is still upper-cased but does not split.
    QTest::newRow("returning in parentheses is no split point") << "find (returning a, b)"
                                                                << "FIND (RETURNING a, b)";
    QTest::newRow("returning after a dot or a letter") << "find {x} in a.returning xreturning"
                                                       << "FIND {x} IN a.RETURNING xreturning";
    // With no object after it, RETURNING stays inline and nothing is split.
    QTest::newRow("only commas after returning") << "find {x} returning , ," << "FIND {x} RETURNING , ,";
    // Braces, unlike quotes and parentheses, do not keep RETURNING from splitting.
    QTest::newRow("returning in braces counts") << "find {a returning b}" << "FIND {a\nRETURNING\n  b}";
    QTest::newRow("and between search words") << "find {salt and pepper or not}"
                                              << "FIND {salt AND pepper OR NOT}";
    QTest::newRow("relationship field after a dot") << "find {x} returning contact(account.name, owner.email)"
                                                    << "FIND {x}\nRETURNING\n  contact(account.NAME, owner.EMAIL)";
    // Literals keep their letters, spaces and escaped quotes.
    QTest::newRow("literal with escaped quote and double spaces")
        << "find {x} returning account(id where name = 'O\\'Brien  in  all', phone)"
        << "FIND {x}\nRETURNING\n  account(id where NAME = 'O\\'Brien  in  all', PHONE)";
    QTest::newRow("literal holding keywords") << "find {x} returning account(id WHERE Name = 'in and out'), b"
                                              << "FIND {x}\nRETURNING\n  account(id WHERE NAME = 'in and out'),\n  b";
    // Upper-casing "ß" would lengthen the text and move RETURNING.
    QTest::newRow("non-ASCII before returning") << QStringLiteral("find {straße} returning account")
                                                << QStringLiteral("FIND {straße}\nRETURNING\n  account");
  }
  void prettify() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(prettifySosl(input), expected);
  }

  void compact_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("blank") << "  \n\t\r " << "";
    QTest::newRow("indented lines") << "FIND {acme}\n  IN ALL FIELDS\n  RETURNING\n    Account(Id),\n    Contact"
                                    << "FIND {acme} IN ALL FIELDS RETURNING Account(Id), Contact";
    QTest::newRow("space before a quote, none at the ends")
        << "  returning a(id where name =   'x')  " << "returning a(id where name = 'x')";
    QTest::newRow("literal keeps spaces, line breaks and escaped quote")
        << "find {x} returning a(id where n = 'O\\'Brien  \n  and')   limit 1"
        << "find {x} returning a(id where n = 'O\\'Brien  \n  and') limit 1";
    // Spaces inside double quotes are kept as well.
    QTest::newRow("double-quoted text") << "find   \"a   b\"   in" << "find \"a   b\" in";
    QTest::newRow("unclosed literal") << "find  {x}   '  a   b  " << "find {x} '  a   b  ";
    // Only ordinary whitespace collapses. The no-break space counts as text, so one space on each
    // side of it remains.
    QTest::newRow("no-break space is text") << QStringLiteral("a \u00a0  b") << QStringLiteral("a \u00a0 b");
  }
  void compact() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(compactSosl(input), expected);
  }

  void indexOfReturning_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("expected");
    // Results are offsets into the text, or -1 when there is none. "find {x} " is 9 characters, so
    // RETURNING starts at 9.
    QTest::newRow("lower case") << "find {x} returning a" << qsizetype(9);
    QTest::newRow("at the very start and end") << "RETURNING" << qsizetype(0);
    // The quoted copy is skipped. The quoted word is 11 characters, plus one space, so the second
    // RETURNING starts at 12.
    QTest::newRow("in double quotes") << "\"returning\" returning" << qsizetype(12);
    // The escaped quote does not close the literal, so the RETURNING inside it is never found.
    QTest::newRow("after an escaped quote") << "'it\\'s returning' x" << qsizetype(-1);
    QTest::newRow("inside a word") << "returning_x returnings" << qsizetype(-1);
    // Unmatched closing parentheses do not hide the RETURNING after them, found at 4.
    QTest::newRow("unbalanced closing parenthesis") << ") ) returning" << qsizetype(4);
    // Offsets count UTF-16 units of the original text, so ß is one unit and RETURNING starts at 2.
    QTest::newRow("after ß") << QStringLiteral("ß returning") << qsizetype(2);
  }
  void indexOfReturning() {
    QFETCH(QString, text);
    QFETCH(qsizetype, expected);
    QCOMPARE(tavrel::detail::indexOfReturning(text), expected);
  }
};

TAVREL_TEST_MAIN(SoslFormatterTests)
#include "sosl_formatter_tests.moc"
