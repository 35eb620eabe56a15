/*
 * Checks the SOQL highlighter at three levels: the piece list SoqlHighlightController::pieces
 * returns for a text, the formats a live QTextDocument is drawn with after edits, and a screenshot
 * of a themed editor. render and renderBlock write pieces and block formats in one bracket
 * notation, so every expected value is a plain string. The document test repeats each edit on an
 * uncoloured twin document. That shows colouring adds no undo steps and leaves the editor's
 * selection where it was.
 */
#include "soql/soql_formatter.h"
#include "soql/soql_highlighter.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

using namespace tavrel;

namespace {

// "<k:...>" marks a keyword piece, "<l:...>" a literal piece; plain text is
// written as it is. Fails the test when the pieces do not tile the text.
QString render(const QString& text, const QList<HighlightPiece>& pieces) {
  QString out;
  qsizetype at = 0;
  for (const HighlightPiece& p : pieces) {
    // Walks the pieces in order, keeping the end of the last one in at. A piece that does not
    // start exactly there returns a message instead of the notation, so the comparison fails and
    // shows the offset.
    if (p.start != at) return QStringLiteral("gap at %1").arg(at);
    const QString piece = text.mid(p.start, p.length);
    switch (p.style) {
      case HighlightStyle::plain: out += piece; break;
      case HighlightStyle::keyword: out += "<k:" + piece + ">"; break;
      case HighlightStyle::literal: out += "<l:" + piece + ">"; break;
    }
    at = p.start + p.length;
  }
  // The pieces must also reach the end of the text. For a 10-character text whose last piece ends
  // at 8, the result is "pieces end at 8".
  if (at != text.size()) return QStringLiteral("pieces end at %1").arg(at);
  return out;
}

// The same notation for what a block of a document is drawn with.
QString renderBlock(const QTextBlock& block) {
  const QString text = block.text();
  QString out;
  qsizetype at = 0;
  // formats() holds the ranges applied to this block's layout. They are sorted by start because
  // the loop copies the plain text between ranges in order.
  QList<QTextLayout::FormatRange> ranges = block.layout()->formats();
  std::sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  for (const QTextLayout::FormatRange& r : ranges) {
    out += text.mid(at, r.start - at);
    const QColor colour = r.format.foreground().color();
    // A range counts as a keyword only with both the primary colour and DemiBold weight, and as a
    // literal with the tertiary colour. Anything else is tagged "?" so an unexpected format shows
    // up in the comparison.
    const QString tag = colour == theme::primary && r.format.fontWeight() == QFont::DemiBold ? "k"
                        : colour == theme::tertiary                                        ? "l"
                                                                                           : "?";
    out += "<" + tag + ":" + text.mid(r.start, r.length) + ">";
    at = r.start + r.length;
  }
  // Text after the last range is written plain.
  return out + text.mid(at);
}

// Scans every pixel for one whose summed red, green and blue distance from colour is at most 12,
// so anti-aliased glyph edges count as well as exact matches. An image with no such pixel, or no
// pixels at all, gives false.
bool hasColourNear(const QImage& image, const QColor& colour) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
              std::abs(c.blue() - colour.blue()) <=
          12)
        return true;
    }
  }
  return false;
}

}  // namespace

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
    // Two backslashes escape each other, so the quote right after them closes the literal.
    QTest::newRow("escaped backslash ends") << "'a\\\\' or 'b'" << "<l:'a\\\\'> <k:or> <l:'b'>";
    // A quote that is never closed stays plain, and keywords after it are still coloured.
    QTest::newRow("unclosed quote") << "where x = 'abc and y" << "<k:where> x = 'abc <k:and> y";
    QTest::newRow("literal across lines") << "where a = 'x\nfrom' or b" << "<k:where> a = <l:'x\nfrom'> <k:or> b";
    // security_enforced is a keyword here while SECURITY on its own is not.
    QTest::newRow("security_enforced") << "WITH security_enforced SECURITY"
                                       << "<k:WITH> <k:security_enforced> SECURITY";
    QTest::newRow("words containing keywords, paths, numbers")
        << "Selected, ORDER_NUM__c, a.from, 10 in (1,2)" << "Selected, ORDER_NUM__c, a.<k:from>, 10 <k:in> (1,2)";
    // A keyword glued after digits is part of one word and stays plain.
    QTest::newRow("digits run into letters") << "1from x1 from" << "1from x1 <k:from>";
    QTest::newRow("double quotes are no literal") << "\"select\"" << "\"<k:select>\"";
    QTest::newRow("mixed case") << "SeLeCt NuLl" << "<k:SeLeCt> <k:NuLl>";
  }
  void pieces() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // render returns an error text instead of the notation when pieces leave gaps, so this one
    // comparison checks both tiling and styles.
    QCOMPARE(render(text, SoqlHighlightController::pieces(text)), expected);
  }

  void emptyTextIsOneEmptyPiece() {
    // Even an empty text gets one zero-length plain piece, not an empty list.
    const QList<HighlightPiece> expected{{0, 0, HighlightStyle::plain}};
    QCOMPARE(SoqlHighlightController::pieces(QString()), expected);
  }

  void documentColouringFollowsEditsElsewhere() {
    QPlainTextEdit editor;
    editor.setPlainText("select Name\nfrom Account where Name = 'a\nb and x");
    auto* highlighter = new SoqlHighlightController(editor.document());
    Q_UNUSED(highlighter);
    QTest::qWait(0);  // the first colouring is queued by the base class
    QTextDocument* doc = editor.document();
    QCOMPARE(renderBlock(doc->findBlockByNumber(0)), QString("<k:select> Name"));
    // The quote opened at the end of this line is not closed anywhere in the text, so it stays
    // plain and the next line keeps its keyword.
    QCOMPARE(renderBlock(doc->findBlockByNumber(1)), QString("<k:from> Account <k:where> Name = 'a"));
    QCOMPARE(renderBlock(doc->findBlockByNumber(2)), QString("b <k:and> x"));

    QTextCursor selection(doc);
    // A selection from 2 to 5 is set on the editor so the checks after the edit can show
    // recolouring did not move it.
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
    QCOMPARE(renderBlock(doc->findBlockByNumber(1)), QString("<k:from> Account <k:where> Name = <l:'a>"));
    QCOMPARE(renderBlock(doc->findBlockByNumber(2)), QString("<l:b'> <k:and> x"));
    // The coloured document must have no more undo steps than the twin, which only had the typing.
    QCOMPARE(doc->availableUndoSteps(), twin.availableUndoSteps());
    QCOMPARE(editor.textCursor().selectionStart(), 2);
    QCOMPARE(editor.textCursor().selectionEnd(), 5);
    QCOMPARE(editor.toPlainText(), twin.toPlainText());

    // Undo brings the unclosed quote back, and the colouring with it.
    doc->undo();
    // Undo is applied to both documents so their undo and redo counts can be compared again.
    twin.undo();
    QCOMPARE(editor.toPlainText(), QString("select Name\nfrom Account where Name = 'a\nb and x"));
    QCOMPARE(renderBlock(doc->findBlockByNumber(1)), QString("<k:from> Account <k:where> Name = 'a"));
    QCOMPARE(renderBlock(doc->findBlockByNumber(2)), QString("b <k:and> x"));
    QCOMPARE(doc->availableUndoSteps(), twin.availableUndoSteps());
    QCOMPARE(doc->availableRedoSteps(), twin.availableRedoSteps());
  }

  void screenshotOfHighlightedEditor() {
    // Theming needs a QApplication, not just a core application, so the test stops here without
    // one.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    QVERIFY(app);
    theme::apply(*app);
    QPlainTextEdit editor;
    editor.setObjectName("soqlEditor");
    // A monospace font at a fixed pixel size keeps the screenshot layout steady.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(15);
    editor.setFont(font);
    editor.resize(560, 400);
    editor.setPlainText(prettifySoql(
        "select id, name, (select id, email from contacts where email != null) from account "
        "where name like 'Acme%' and (industry = 'Retail' or type in ('Customer', 'O\\'Brien  and  Sons')) "
        "order by name desc nulls last limit 10"));
    new SoqlHighlightController(editor.document());
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    // Lets the queued first colouring run before the grab.
    QTest::qWait(0);

    const QImage image = editor.grab().toImage();
    // Primary is the keyword colour and tertiary the literal colour, so finding both means each
    // style was drawn.
    QVERIFY(hasColourNear(image, theme::primary));
    QVERIFY(hasColourNear(image, theme::tertiary));
    // The screenshot goes under TAVREL_BUILD_DIR when that is set, else under the temporary
    // directory.
    const QString dir = qEnvironmentVariable("TAVREL_BUILD_DIR", QDir::tempPath()) + "/screenshots";
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(image.save(dir + "/soql_highlighter.png"));
  }
};

QTEST_MAIN(SoqlHighlighterTests)
#include "soql_highlighter_tests.moc"
