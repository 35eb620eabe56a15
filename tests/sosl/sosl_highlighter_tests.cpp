/*
 * Checks the SOSL highlighter: the keyword and literal pieces SoslHighlightController::pieces
 * gives for a text, recolouring of earlier lines when a quote is closed further down, and a themed
 * screenshot. It relies on the shared renderPieces, renderBlock and screenshot helpers rather than
 * local ones.
 */
#include "sosl/sosl_formatter.h"
#include "sosl/sosl_highlighter.h"
#include "widgets/theme.h"

#include "support/await.h"
#include "support/highlight_rendering.h"
#include "support/test_main.h"

#include <QImage>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

using namespace tavrel;
using tavrel::test::renderBlock;
using tavrel::test::renderPieces;

class SoslHighlighterTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void pieces_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("keywords in braces and field lists")
        << "find {acme and limit} in all fields returning Account(Id, Name)"
        << "<k:find> {acme and <k:limit>} <k:in> <k:all> <k:fields> <k:returning> Account(Id, <k:Name>)";
    QTest::newRow("escaped quote") << "find 'O\\'Brien' in" << "<k:find> <l:'O\\'Brien'> <k:in>";
    QTest::newRow("unclosed quote") << "find 'abc in name" << "<k:find> 'abc <k:in> <k:name>";
    QTest::newRow("double quotes are no literal") << "find \"all fields\"" << "<k:find> \"<k:all> <k:fields>\"";
    QTest::newRow("digits glued to letters") << "1limit limit2 limit" << "1limit limit2 <k:limit>";
    // AND, OR and NOT stay plain in any case, while the other keywords match in any mix of cases.
    QTest::newRow("mixed case; AND, OR, NOT plain") << "Find x AND y or NOT z ReTuRnInG"
                                                    << "<k:Find> x AND y or NOT z <k:ReTuRnInG>";
    QTest::newRow("literal across a line break") << "find 'a\nreturning' limit"
                                                 << "<k:find> <l:'a\nreturning'> <k:limit>";
    // An empty text renders as empty, but pieces must still return at least one piece, as the
    // check below requires.
    QTest::newRow("empty") << "" << "";
  }
  void pieces() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QList<HighlightPiece> pieces = SoslHighlightController::pieces(text);
    QCOMPARE(renderPieces(text, pieces), expected);
    QVERIFY(!pieces.isEmpty());
  }

  void closingQuoteTwoLinesBelowRecoloursFirstLine() {
    const QString original = "find {x} returning 'acme\nin all\nfields limit 5";
    QPlainTextEdit editor;
    editor.setPlainText(original);
    const auto* highlighter = new SoslHighlightController(editor.document());
    test::drainQueued();  // the first colouring is queued by the base class
    QTextDocument* doc = editor.document();
    QCOMPARE(renderBlock(doc->findBlockByNumber(0), *highlighter), QString("<k:find> {x} <k:returning> 'acme"));
    QCOMPARE(renderBlock(doc->findBlockByNumber(1), *highlighter), QString("<k:in> <k:all>"));

    QTextCursor selection(doc);
    // A selection from 1 to 4 is set so the checks after the edit can show recolouring left the
    // cursor alone.
    selection.setPosition(1);
    selection.setPosition(4, QTextCursor::KeepAnchor);
    editor.setTextCursor(selection);
    QTextCursor typing(doc->findBlockByNumber(2));
    typing.movePosition(QTextCursor::EndOfWord);
    typing.insertText("'");

    QCOMPARE(renderBlock(doc->findBlockByNumber(0), *highlighter), QString("<k:find> {x} <k:returning> <l:'acme>"));
    // The whole middle line now lies inside the literal.
    QCOMPARE(renderBlock(doc->findBlockByNumber(1), *highlighter), QString("<l:in all>"));
    QCOMPARE(renderBlock(doc->findBlockByNumber(2), *highlighter), QString("<l:fields'> <k:limit> 5"));
    QCOMPARE(editor.toPlainText(), QString("find {x} returning 'acme\nin all\nfields' limit 5"));
    QCOMPARE(editor.textCursor().selectionStart(), 1);
    QCOMPARE(editor.textCursor().selectionEnd(), 4);
    // Only the typing is an undo step; the recolouring adds none.
    QCOMPARE(doc->availableUndoSteps(), 1);
    doc->undo();
    QCOMPARE(editor.toPlainText(), original);
    QCOMPARE(renderBlock(doc->findBlockByNumber(0), *highlighter), QString("<k:find> {x} <k:returning> 'acme"));
  }

  void screenshotOfHighlightedEditor() {
    const auto editor = test::screenshotEditor(
        "soslEditor", 560, 240,
        prettifySosl("find {acme and widgets} in name fields returning account(id, name, phone where "
                     "name != 'O\\'Brien  and  Sons' order by name), contact(id, email), lead "
                     "with division = 'global' limit 20"));
    new SoslHighlightController(editor->document());
    const QImage image = test::showAndGrab(*editor);
    QVERIFY(test::hasColourNear(image, theme::primary));
    QVERIFY(test::hasColourNear(image, theme::tertiary));
    QVERIFY(test::saveScreenshot(image, "sosl_highlight.png"));
  }
};

TAVREL_TEST_MAIN(SoslHighlighterTests)
#include "sosl_highlighter_tests.moc"
