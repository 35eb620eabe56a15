/*
 * Table-driven checks of the SOQL text helpers. prettifySoql lays a query out one clause per line,
 * with indented items and subqueries. compactSoql folds whitespace onto one line. splitTopLevel,
 * indexOfTopLevelKeyword, isWordChar and upperCaseKeywords are also tested on their own.
 * Throughout, single-quoted literals, including escaped quotes and line breaks, are expected to
 * pass through unchanged.
 */
#include "soql/soql_formatter.h"
#include "support/test_main.h"

#include <QTest>

using namespace tavrel;

class SoqlFormatterTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void prettify_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    // Each nesting level adds two spaces, and a subquery is expected to open and close its
    // parentheses on their own lines.
    QTest::newRow("subquery, where, order, limit")
        << "select id, name, (select id from contacts) from account where a = 1 and b = 2 order by name limit 10"
        << "SELECT\n  id,\n  name,\n  (\n    SELECT\n      id\n    FROM contacts\n  )\nFROM account\n"
           "WHERE a = 1\n  AND b = 2\nORDER BY name\nLIMIT 10";
    QTest::newRow("blank") << " \n\t " << "";
    QTest::newRow("spread over lines") << "  select\n   Id ,\tName\r\n  from   Account  "
                                       << "SELECT\n  Id,\n  Name\nFROM Account";
    QTest::newRow("literal keeps keywords and case")
        << "select id from account where name = 'salt and pepper' or x = 1"
        << "SELECT\n  id\nFROM account\nWHERE name = 'salt and pepper'\n  OR x = 1";
    // AND and OR inside parentheses are still broken onto new lines at the condition indent.
    QTest::newRow("and/or inside parentheses") << "select a from b where (A = 1 OR B = 2) AND C = 3"
                                               << "SELECT\n  a\nFROM b\nWHERE (A = 1\n  OR B = 2)\n  AND C = 3";
    QTest::newRow("for update tracking") << "select id from account for update tracking"
                                         << "SELECT\n  id\nFROM account\nFOR UPDATE TRACKING";
    // With no FROM, the query stays on one line with only its keywords upper-cased.
    QTest::newRow("no from") << "select Id" << "SELECT Id";
    // A quote never closed runs to the end of the text, left as typed.
    QTest::newRow("unclosed literal") << "select id from a where n =   'x  and  y )  \n "
                                      << "SELECT\n  id\nFROM a\nWHERE n = 'x  and  y )  \n ";
    // Inside a subquery, an unclosed quote stops all layout. Keywords before the quote are
    // upper-cased, and everything from the quote on, trailing spaces included, is kept as typed.
    QTest::newRow("unclosed literal in a subquery")
        << "select (select id from c where n = 'a ) ,  b from x  "
        << "SELECT (SELECT id FROM c WHERE n = 'a ) ,  b from x  ";
    QTest::newRow("unclosed literal alone") << "  \"a  " << "\"a  ";
    QTest::newRow("no select items") << "SELECT FROM Account" << "SELECT\n\nFROM Account";
    QTest::newRow("group by, having, nulls, offset")
        << "select count(id) c, type from account group by type having count(id) > 1 and type != null "
           "order by type desc nulls last limit 5 offset 10"
        << "SELECT\n  count(id) c,\n  type\nFROM account\nGROUP BY type\nHAVING count(id) > 1\n  AND type != NULL\n"
           "ORDER BY type DESC NULLS LAST\nLIMIT 5\nOFFSET 10";
    QTest::newRow("security enforced") << "select id from account where a = 1 with security_enforced order by name"
                                       << "SELECT\n  id\nFROM account\nWHERE a = 1\nWITH SECURITY_ENFORCED\nORDER BY name";
    QTest::newRow("subquery with its own conditions")
        << "select id, (select id from contacts where a = 1 and b = 2) from account where x = 'y'"
        << "SELECT\n  id,\n  (\n    SELECT\n      id\n    FROM contacts\n    WHERE a = 1\n      AND b = 2\n  )\n"
           "FROM account\nWHERE x = 'y'";
    // Only commas outside parentheses and quotes start a new item.
    QTest::newRow("items split at top-level commas only") << "select a, f(b, c), 'x,y' from t"
                                                          << "SELECT\n  a,\n  f(b, c),\n  'x,y'\nFROM t";
    // Keywords after a dot are still upper-cased, though, as indexOfTopLevelKeyword shows, they
    // never start a clause.
    QTest::newRow("dotted keywords") << "select Account.From, a.limit from x"
                                     << "SELECT\n  Account.FROM,\n  a.LIMIT\nFROM x";
    QTest::newRow("second clause keyword stays on its line") << "select id from a limit 5 limit 6"
                                                             << "SELECT\n  id\nFROM a\nLIMIT 5 LIMIT 6";
    // Upper-casing "ß" would lengthen the text and cut it in the wrong place.
    QTest::newRow("non-ASCII before FROM") << QStringLiteral("select straße, name from account")
                                           << QStringLiteral("SELECT\n  straße,\n  name\nFROM account");
    // Text that does not begin with the select keyword gets SELECT put in front; Selected__c is a
    // longer word, not the keyword.
    QTest::newRow("word starting with select") << "Selected__c, Name FROM Account"
                                               << "SELECT\n  Selected__c,\n  Name\nFROM Account";
    QTest::newRow("escaped quote in literal")
        << "select id from contact where name = 'O\\'Brien  and  sons' and x = 1"
        << "SELECT\n  id\nFROM contact\nWHERE name = 'O\\'Brien  and  sons'\n  AND x = 1";
    QTest::newRow("literal across lines in a subquery")
        << "select (select id from c where n = 'a\n  b') from x"
        << "SELECT\n  (\n    SELECT\n      id\n    FROM c\n    WHERE n = 'a\n  b'\n  )\nFROM x";
    // A LIMIT inside a literal that spans lines starts no clause, and the test expects the AND
    // after such a literal to stay on the same line.
    QTest::newRow("literal across lines keeps its spaces")
        << "select id from a where n = 'x  \nLIMIT 1' and y = 2"
        << "SELECT\n  id\nFROM a\nWHERE n = 'x  \nLIMIT 1' AND y = 2";
    QTest::newRow("where word inside literal") << "select 'a\nWHERE  b' from x"
                                               << "SELECT\n  'a\nWHERE  b'\nFROM x";
  }
  void prettify() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(prettifySoql(input), expected);
  }

  void compact_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // Runs of whitespace outside quotes fold to one space and the ends are trimmed, while the
    // spacing inside a literal is kept.
    QTest::newRow("two lines") << "SELECT   Id,\n   Name  FROM Account\n WHERE Name =   'Acme  Corp'  "
                               << "SELECT Id, Name FROM Account WHERE Name = 'Acme  Corp'";
    QTest::newRow("blank") << "  \n\t\r " << "";
    QTest::newRow("escaped quote") << "Name = 'O\\'Brien  and  Sons'   AND  x"
                                   << "Name = 'O\\'Brien  and  Sons' AND x";
    QTest::newRow("line breaks inside literal") << "x = 'a\n  b'\n\n  and y" << "x = 'a\n  b' and y";
    QTest::newRow("double quotes") << "x = \"it's   so\"   c" << "x = \"it's   so\" c";
    // The no-break space is kept as text, so it separates two whitespace runs that fold on their
    // own.
    QTest::newRow("no-break space is text") << QStringLiteral("a \u00a0  b") << QStringLiteral("a \u00a0 b");
    QTest::newRow("quote after space") << "a   'b'c   d" << "a 'b'c d";
    QTest::newRow("lowercase kept") << "select  id" << "select id";
    // A quote never closed makes the rest of the text a literal, so its inner and trailing blanks
    // are kept.
    QTest::newRow("unclosed literal") << "x  =  'a   b  " << "x = 'a   b  ";
    QTest::newRow("unclosed after a closed one") << "x = 'a'  and  y='b  \n" << "x = 'a' and y='b  \n";
  }
  void compact() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(compactSoql(input), expected);
  }

  void splitTopLevel_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("nested and quoted") << "a, f(b, c), 'x,y'" << QStringList{"a", " f(b, c)", " 'x,y'"};
    QTest::newRow("empty pieces") << "a,,b" << QStringList{"a", "", "b"};
    // Empty input still yields one empty piece, and a trailing comma yields an empty last piece.
    QTest::newRow("empty text") << "" << QStringList{""};
    QTest::newRow("trailing comma") << "a," << QStringList{"a", ""};
    // A stray closing parenthesis does not push the depth below zero, so the next comma still
    // splits.
    QTest::newRow("depth never below zero") << "a),b" << QStringList{"a)", "b"};
    QTest::newRow("escaped quote") << "'a\\',b',c" << QStringList{"'a\\',b'", "c"};
  }
  void splitTopLevel() {
    QFETCH(QString, input);
    QFETCH(QStringList, expected);
    QCOMPARE(tavrel::splitTopLevel(input), expected);
  }

  void indexOfTopLevelKeyword_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<qsizetype>("expected");
    // Matching ignores case, and the result is the index or -1. A match is skipped when it lies
    // inside parentheses or a literal, or touches a word character, dot or underscore on either
    // side.
    QTest::newRow("found") << "Name FROM x" << "FROM" << qsizetype(5);
    QTest::newRow("any case") << "name from x" << "From" << qsizetype(5);
    QTest::newRow("at start") << "FROM x" << "FROM" << qsizetype(0);
    QTest::newRow("part of word") << "FROMAGE" << "FROM" << qsizetype(-1);
    QTest::newRow("in parentheses") << "(SELECT Id FROM y)" << "FROM" << qsizetype(-1);
    QTest::newRow("dotted") << "x.FROM" << "FROM" << qsizetype(-1);
    QTest::newRow("custom field") << "FROM__c" << "FROM" << qsizetype(-1);
    QTest::newRow("in literal") << "'a FROM b' FROM x" << "FROM" << qsizetype(11);
    QTest::newRow("after closed parentheses") << "(a) FROM x" << "FROM" << qsizetype(4);
    // The expected 2 is the position in the text as given; in upper-case form ß becomes two
    // letters, and FROM would sit at 3.
    QTest::newRow("after non-ASCII") << QStringLiteral("ß FROM x") << "FROM" << qsizetype(2);
    QTest::newRow("two words") << "a FOR UPDATE TRACKING" << "FOR UPDATE" << qsizetype(2);
  }
  void indexOfTopLevelKeyword() {
    QFETCH(QString, text);
    QFETCH(QString, keyword);
    QFETCH(qsizetype, expected);
    QCOMPARE(tavrel::indexOfTopLevelKeyword(text, keyword), expected);
  }

  void isWordChar_data() {
    QTest::addColumn<QChar>("c");
    QTest::addColumn<bool>("expected");
    // ASCII letters, digits, underscore and dot count as word characters; a non-ASCII letter such
    // as é does not.
    for (char c : {'7', 'q', 'Q', '_', '.'}) QTest::newRow(QByteArray(1, c).constData()) << QChar(c) << true;
    for (char c : {'-', ' ', '(', '\''}) QTest::newRow(QByteArray(1, c).constData()) << QChar(c) << false;
    QTest::newRow("e acute") << QChar(0xe9) << false;
  }
  void isWordChar() {
    QFETCH(QChar, c);
    QFETCH(bool, expected);
    QCOMPARE(tavrel::isWordChar(c), expected);
  }

  void upperCaseKeywordsLeavesLiteralsAndWordsAlone() {
    // Text in either kind of quote, and keywords inside longer words, are left alone; a keyword
    // after a dot is still upper-cased.
    QCOMPARE(upperCaseKeywords("select 'select', selected, a.limit, \"from\" from x", soqlKeywords()),
             QString("SELECT 'select', selected, a.LIMIT, \"from\" FROM x"));
    // The keyword list can be given in lower case and still matches; words not in it, like in,
    // stay as typed.
    QCOMPARE(upperCaseKeywords("find name in 'O\\'x find'", {"find", "name"}),
             QString("FIND NAME in 'O\\'x find'"));
    QCOMPARE(soqlKeywords().size(), 32);
  }
};

TAVREL_TEST_GUILESS_MAIN(SoqlFormatterTests)
#include "soql_formatter_tests.moc"
