/*
 * Checks the SOQL syntax highlighter both as a pure function and attached to a live editor
 * document. As a function, the pieces it returns for a string are rendered with keywords marked k
 * and literals marked l. In the editor, colouring must follow edits on other lines without
 * touching the undo history or the selection. A final test grabs a screenshot of a prettified
 * query and looks for theme colours in it.
 */
#include "soql/soql_formatter.h"
#include "soql/soql_highlighter.h"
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

class SoqlHighlighterTests : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void pieces_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("keywords and a literal holding keywords")
        << "select Name from Account where Name = 'select and or'"
        << "<k:select> Name <k:from> Account <k:where> Name = <l:'select and or'>";
    QTest::newRow("escaped quote") << "x = 'O\\'Brien' and y" << "x = <l:'O\\'Brien'> <k:and> y";
    // An escaped backslash does not escape the quote after it, so the literal ends there.
    QTest::newRow("escaped backslash ends") << "'a\\\\' or 'b'" << "<l:'a\\\\'> <k:or> <l:'b'>";
    // Unlike the formatter, the highlighter makes no literal from an unclosed quote, and later
    // keywords keep their colour.
    QTest::newRow("unclosed quote") << "where x = 'abc and y" << "<k:where> x = 'abc <k:and> y";
    QTest::newRow("literal across lines") << "where a = 'x\nfrom' or b" << "<k:where> a = <l:'x\nfrom'> <k:or> b";
    QTest::newRow("security_enforced") << "WITH security_enforced SECURITY"
                                       << "<k:WITH> <k:security_enforced> SECURITY";
    QTest::newRow("words containing keywords, paths, numbers")
        << "Selected, ORDER_NUM__c, a.from, 10 in (1,2)" << "Selected, ORDER_NUM__c, a.<k:from>, 10 <k:in> (1,2)";
    // Keywords need a non-word character on both sides, so from joined to leading digits stays
    // plain.
    QTest::newRow("digits run into letters") << "1from x1 from" << "1from x1 <k:from>";
    // Double quotes form no literal here, though upperCaseKeywords leaves double-quoted text
    // alone.
    QTest::newRow("double quotes are no literal") << "\"select\"" << "\"<k:select>\"";
    QTest::newRow("mixed case") << "SeLeCt NuLl" << "<k:SeLeCt> <k:NuLl>";
  }
  void pieces() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(renderPieces(text, SoqlHighlightController::pieces(text)), expected);
  }

  void emptyTextIsOneEmptyPiece() {
    const QList<HighlightPiece> expected{{0, 0, HighlightStyle::plain}};
    QCOMPARE(SoqlHighlightController::pieces(QString()), expected);
  }

  void documentColouringFollowsEditsElsewhere() {
    QPlainTextEdit editor;
    editor.setPlainText("select Name\nfrom Account where Name = 'a\nb and x");
    const auto* highlighter = new SoqlHighlightController(editor.document());
    test::drainQueued();  // the first colouring is queued by the base class
    QTextDocument* doc = editor.document();
    QCOMPARE(renderBlock(doc->findBlockByNumber(0), *highlighter), QString("<k:select> Name"));
    // The quote at the end of this line is not closed on it, so it stays plain and the next line
    // is coloured as ordinary text too.
    QCOMPARE(renderBlock(doc->findBlockByNumber(1), *highlighter), QString("<k:from> Account <k:where> Name = 'a"));
    QCOMPARE(renderBlock(doc->findBlockByNumber(2), *highlighter), QString("b <k:and> x"));

    // A selection away from the edit, kept to check that recolouring does not move it.
    QTextCursor selection(doc);
    selection.setPosition(2);
    selection.setPosition(5, QTextCursor::KeepAnchor);
    editor.setTextCursor(selection);
    // The same edit on an uncoloured twin gives the undo history to expect.
    QTextDocument twin;
    twin.setPlainText(editor.toPlainText());

    // Closing the quote on the next line turns the end of the line above into a literal.
    for (QTextDocument* d : {doc, &twin}) {
      QTextCursor typing(d->findBlockByNumber(2));
      typing.movePosition(QTextCursor::NextCharacter);
      typing.insertText("'");
    }
    QCOMPARE(renderBlock(doc->findBlockByNumber(1), *highlighter), QString("<k:from> Account <k:where> Name = <l:'a>"));
    // The literal now spans both blocks, so the block above changed colour without being edited.
    QCOMPARE(renderBlock(doc->findBlockByNumber(2), *highlighter), QString("<l:b'> <k:and> x"));
    // Equal undo counts show the recolouring added no undo steps of its own.
    QCOMPARE(doc->availableUndoSteps(), twin.availableUndoSteps());
    QCOMPARE(editor.textCursor().selectionStart(), 2);
    QCOMPARE(editor.textCursor().selectionEnd(), 5);
    QCOMPARE(editor.toPlainText(), twin.toPlainText());

    // Undo brings the unclosed quote back, and the colouring with it.
    doc->undo();
    twin.undo();
    QCOMPARE(editor.toPlainText(), QString("select Name\nfrom Account where Name = 'a\nb and x"));
    QCOMPARE(renderBlock(doc->findBlockByNumber(1), *highlighter), QString("<k:from> Account <k:where> Name = 'a"));
    QCOMPARE(renderBlock(doc->findBlockByNumber(2), *highlighter), QString("b <k:and> x"));
    QCOMPARE(doc->availableUndoSteps(), twin.availableUndoSteps());
    // Redo counts match too, so the undo went through the document's own history alone.
    QCOMPARE(doc->availableRedoSteps(), twin.availableRedoSteps());
  }

  void screenshotOfHighlightedEditor() {
    const auto editor = test::screenshotEditor(
        "soqlEditor", 560, 400,
        prettifySoql("select id, name, (select id, email from contacts where email != null) from account "
                     "where name like 'Acme%' and (industry = 'Retail' or type in ('Customer', 'O\\'Brien  and  Sons')) "
                     "order by name desc nulls last limit 10"));
    new SoqlHighlightController(editor->document());
    const QImage image = test::showAndGrab(*editor);
    // Only checks that both theme colours appear somewhere in the grab, not where they appear.
    QVERIFY(test::hasColourNear(image, theme::primary));
    QVERIFY(test::hasColourNear(image, theme::tertiary));
    QVERIFY(test::saveScreenshot(image, "soql_highlighter.png"));
  }
};

TAVREL_TEST_MAIN(SoqlHighlighterTests)
#include "soql_highlighter_tests.moc"
