/*
 * Tests the Apex highlighter: how its tokenizer splits text into pieces, how the number colour
 * follows the palette's brightness, and how an editor looks when highlighted. renderPieces shows
 * each piece of the text as a span tagged with its kind letter, so each data row pins exactly
 * which stretches get which formatting and which stay plain. The colour test checks the single
 * format range laid on a short line, and the screenshot test looks for theme colours in a rendered
 * editor.
 */
#include "apex/apex_highlighter.h"
#include "widgets/theme.h"

#include "support/highlight_rendering.h"
#include "support/test_main.h"

#include <QImage>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

using namespace tavrel;
using tavrel::test::renderPieces;

class ApexHighlighterTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void pieces_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("block comment over lines") << "/* a\n 'b' */ x" << "<c:/* a\n 'b' */> x";
    QTest::newRow("block comment ends at the nearest close") << "/*/ a */ if */" << "<c:/*/ a */> <k:if> */";
    QTest::newRow("unclosed block comment is code") << "/* if Foo 'x'" << "/* <k:if> <t:Foo> <l:'x'>";
    QTest::newRow("line comment ends before the line break") << "x // if\nif\r\n// a\r\nnew"
                                                             << "x <c:// if>\n<k:if>\r\n<c:// a>\r\n<k:new>";
    // A "//" inside quotes still starts a line comment, so everything to the line break, the
    // closing quote included, is comment.
    QTest::newRow("// inside a string starts a comment") << "s = 'http://x';\nnew"
                                                         << "s = 'http:<c://x';>\n<k:new>";
    // A backslash escapes a quote, and a string may run across a line break.
    QTest::newRow("string with escaped quote, over a line break") << "'it\\'s' if 'a\nb' x"
                                                                  << "<l:'it\\'s'> <k:if> <l:'a\nb'> x";
    QTest::newRow("unclosed quote is code") << "x = 'abc if" << "x = 'abc <k:if>";
    // An annotation needs "@" directly followed by a letter or underscore and may begin mid-word;
    // "@ x" and "@1x" stay plain.
    QTest::newRow("annotations") << "@isTest @ x @1x a@_b" << "<a:@isTest> @ x @1x a<a:@_b>";
    // Only digit runs with an optional dotted fraction count: "1e5", "12ab" and "x1" get nothing,
    // "3.14a" keeps only "3", and "7." keeps only "7" because the dot has no digits after it.
    QTest::newRow("numbers") << "42 3.14 1e5 12ab x1 3.14a 7." << "<n:42> <n:3.14> 1e5 12ab x1 <n:3>.14a <n:7>.";
    // Keywords match in lower case only; capitalised words get the t span, while other lower-case
    // words, including "inserted", which has a keyword as its prefix, get none.
    QTest::newRow("keywords in lower case only") << "insert update select SELECT Public System List result inserted"
                                                 << "<k:insert> <k:update> <k:select> <t:SELECT> <t:Public> <t:System> "
                                                    "<t:List> result inserted";
    // Angle and square brackets stay plain, so "List<Account>" becomes two spans around
    // unformatted brackets.
    QTest::newRow("a query line") << "List<Account> accs = [select Id from Account limit 10];"
                                  << "<t:List><<t:Account>> accs = [<k:select> <t:Id> <k:from> <t:Account> "
                                     "<k:limit> <n:10>];";
    QTest::newRow("tokens beside comments") << "x=1/*c*/2//d\n3" << "x=<n:1><c:/*c*/><n:2><c://d>\n<n:3>";
    QTest::newRow("empty") << "" << "";
  }
  void pieces() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QList<HighlightPiece> pieces = ApexHighlightingController::pieces(text);
    QCOMPARE(renderPieces(text, pieces), expected);
    // Even empty text yields at least one piece.
    QVERIFY(!pieces.isEmpty());
  }

  void numberColourFollowsBrightness_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QRgb>("expected");
    QTest::newRow("light") << false << QRgb(0xFFEF6C00);
    QTest::newRow("dark") << true << QRgb(0xFFFFB74D);
  }
  void numberColourFollowsBrightness() {
    QFETCH(bool, dark);
    QFETCH(QRgb, expected);
    QPalette palette = theme::palette();
    // A near-black window colour makes the palette count as dark.
    if (dark) palette.setColor(QPalette::Window, QColor(0x11, 0x14, 0x18));
    QTextDocument doc;
    doc.setPlainText("x = 42;");
    ApexHighlightingController highlighter(&doc, palette);
    highlighter.rehighlight();
    const QList<QTextLayout::FormatRange> ranges = doc.firstBlock().layout()->formats();
    // In "x = 42;" only the number, starting at index 4, gets a format.
    QCOMPARE(ranges.size(), 1);
    QCOMPARE(ranges.front().start, 4);
    QCOMPARE(ranges.front().format.foreground().color().rgba(), expected);
  }

  void screenshotOfHighlightedEditor() {
    const auto editor = test::screenshotEditor(
        "apexEditor", 600, 330,
        "/* Closes the stale opportunities\n   of one account. */\n"
        "@TestVisible\n"
        "List<Opportunity> opps = [select Id, StageName from Opportunity\n"
        "                          where AccountId = :acct.Id and Amount < 2500.50 limit 200];\n"
        "for (Opportunity o : opps) {\n"
        "  o.StageName = 'Closed Lost'; // not 'Won'\n"
        "}\n"
        "update opps;\n"
        "System.debug('Closed ' + opps.size() + ' of ' + 200);\n");
    new ApexHighlightingController(editor->document());
    const QImage image = test::showAndGrab(*editor);
    // The rendered editor must show the theme's primary and tertiary colours and the light-palette
    // number colour.
    QVERIFY(test::hasColourNear(image, theme::primary));
    QVERIFY(test::hasColourNear(image, theme::tertiary));
    QVERIFY(test::hasColourNear(image, QColor::fromRgba(0xFFEF6C00)));
    QVERIFY(test::saveScreenshot(image, "apex_highlight.png"));
  }
};

TAVREL_TEST_MAIN(ApexHighlighterTests)
#include "apex_highlighter_tests.moc"
