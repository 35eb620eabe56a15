/*
 * Drives ApexCodeEditor through its public calls and synthetic keys. The checks cover block
 * counts, gutter width by digit count, and Tab, Shift+Tab, Shift+Enter and Ctrl+Tab editing with
 * the selection that results. They also cover the fixed row pitch and box height, and gutter
 * labels that stay level with their lines' caret tops while scrolling and wrapping. caretTopOfLine
 * turns a 1-based line into a caret top in gutter coordinates, the measure the label checks
 * compare against. ScrolledEditor only exposes firstVisibleBlock, and rowsStandOnAFixedPitch saves
 * two screenshots.
 */
#include "screens/apex/apex_code_editor.h"
#include "support/editor_text.h"
#include "widgets/theme.h"
#include "support/test_main.h"

#include <QApplication>
#include <QDir>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

using namespace tavrel;

namespace {

QString numberedLines(int count) {
  QStringList lines;
  for (int i = 1; i <= count; ++i) lines << QStringLiteral("line %1").arg(i);
  return lines.join(QLatin1Char('\n'));
}

// Where the caret stands at the start of a line, in the gutter's coordinates
// (the gutter and the viewport share their top).
int caretTopOfLine(const ApexCodeEditor& editor, int line) {
  // `line` is 1-based, while findBlockByNumber counts from 0.
  QTextCursor cursor(editor.document()->findBlockByNumber(line - 1));
  // cursorRect is in viewport coordinates. Adding the viewport's y and subtracting the gutter's
  // moves it into the gutter's coordinates.
  return editor.cursorRect(cursor).top() + editor.viewport()->y() - editor.gutter()->y();
}

// The editor with Qt's own first visible block in reach.
class ScrolledEditor : public ApexCodeEditor {
 public:
  using QPlainTextEdit::firstVisibleBlock;
};

}  // namespace

// Each slot creates its own editor, so no text, scroll or selection carries between tests.
class ApexEditorTests : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { theme::apply(*qApp); }

  void lineCount_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("lines");
    // Even an empty document has one block, so the gutter always has at least one number.
    QTest::newRow("empty") << "" << 1;
    QTest::newRow("one line") << "a" << 1;
    QTest::newRow("final line feed adds an empty line") << "a\n" << 2;
    QTest::newRow("only line feeds") << "\n\n" << 3;
    QTest::newRow("nine") << numberedLines(9) << 9;
  }
  // The gutter counts the document's blocks as the text's lines.
  void lineCount() {
    QFETCH(QString, text);
    QFETCH(int, lines);
    ApexCodeEditor editor;
    editor.setPlainText(text);
    QCOMPARE(editor.blockCount(), lines);
  }

  void gutterWidthForLineCount_data() {
    QTest::addColumn<qint64>("lines");
    QTest::addColumn<int>("width");
    // One digit gives 28, and each further digit adds 10; 999, for example, has three digits,
    // giving 28 + 2 × 10 = 48. The width stops growing at six digits, so 1,000,000 is still 78.
    QTest::newRow("1") << qint64(1) << 28;
    QTest::newRow("9") << qint64(9) << 28;
    QTest::newRow("10") << qint64(10) << 38;
    QTest::newRow("99") << qint64(99) << 38;
    QTest::newRow("999") << qint64(999) << 48;
    QTest::newRow("9,999") << qint64(9999) << 58;
    QTest::newRow("99,999") << qint64(99999) << 68;
    QTest::newRow("100,000") << qint64(100000) << 78;
    QTest::newRow("1,000,000") << qint64(1000000) << 78;
  }
  void gutterWidthForLineCount() {
    QFETCH(qint64, lines);
    QFETCH(int, width);
    QCOMPARE(ApexCodeEditor::gutterWidthForLineCount(lines), width);
  }

  void unindent_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("base");
    QTest::addColumn<int>("extent");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::newRow("a space then a tab loses the space") << " \tx" << 0 << 0 << "\tx" << 0 << 0;
    // Only one tab goes, and the caret after x moves back by one, from 3 to 2.
    QTest::newRow("two tabs lose one") << "\t\tx" << 3 << 3 << "\tx" << 2 << 2;
    // Three spaces lose two, and the caret moves back by the two removed, from 4 to 2.
    QTest::newRow("two spaces go together") << "   x" << 4 << 4 << " x" << 2 << 2;
    // An offset inside a removed span stays where it was.
    QTest::newRow("caret between the two spaces") << "  a" << 1 << 1 << "a" << 1 << 1;
    // The selection covers all three lines. Each indented line loses two, so the end moves from 9
    // to 5.
    QTest::newRow("middle line without indent is left") << "  a\nb\n  c" << 0 << 9 << "a\nb\nc" << 0 << 5;
    // The end at 4 is the start of the second line, so that line is unindented too; the anchor
    // moves from 3 to 1 and the end from 4 to 2.
    QTest::newRow("end at the next line's start touches it") << "  a\n  b" << 3 << 4 << "a\nb" << 1 << 2;
    // After unindenting, the anchor is the selection's start and the position its end.
    QTest::newRow("backward selection becomes forward") << "  a\n  b" << 7 << 0 << "a\nb" << 0 << 3;
    // Only the caret's line loses its indent, and the caret moves from 6 to 4.
    QTest::newRow("caret in a later line only") << "  a\n  b" << 6 << 6 << "  a\nb" << 4 << 4;
    // The caret sits on the empty last line after the final line feed. Nothing changes, not even
    // the indented first line.
    QTest::newRow("line starting at the text's end is skipped") << "  a\n" << 4 << 4 << "  a\n" << 4 << 4;
    // With nothing to remove, both the text and the selection stay as they were.
    QTest::newRow("no indentation") << "abc" << 1 << 2 << "abc" << 1 << 2;
  }
  void unindent() {
    QFETCH(QString, text);
    QFETCH(int, base);
    QFETCH(int, extent);
    QFETCH(QString, expected);
    QFETCH(int, start);
    QFETCH(int, end);
    ApexCodeEditor editor;
    editor.show();
    editor.setFocus();
    test::replaceText(editor, text);
    test::select(editor, base, extent);
    QTest::keyClick(&editor, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(editor.toPlainText(), expected);
    QCOMPARE(editor.textCursor().anchor(), start);
    QCOMPARE(editor.textCursor().position(), end);
    // Shift+Tab on an empty document leaves it empty.
    test::replaceText(editor, QString());
    QTest::keyClick(&editor, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(editor.toPlainText(), QString());
  }

  // The bindings edit the document as single undo steps, and Shift+Enter
  // breaks the line with a line feed.
  void keysEditAsOneUndoStep() {
    ApexCodeEditor editor;
    editor.show();
    editor.setFocus();
    test::replaceText(editor, QStringLiteral("abcdef"));
    test::select(editor, 1, 4);
    QTest::keyClick(&editor, Qt::Key_Tab);
    // The selection "bcd" is replaced by two spaces, and the caret lands after them with no
    // selection left.
    QCOMPARE(editor.toPlainText(), QStringLiteral("a  ef"));
    QCOMPARE(editor.textCursor().position(), 3);
    QVERIFY(!editor.textCursor().hasSelection());
    // A single undo restores the original text, so the replacement and the insertion form one
    // step.
    editor.undo();
    QCOMPARE(editor.toPlainText(), QStringLiteral("abcdef"));

    const QString indented = QStringLiteral("  if (x) {\n    y();\n  }");
    test::replaceText(editor, indented);
    test::select(editor, static_cast<int>(indented.size()), 0);
    QTest::keyClick(&editor, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(editor.toPlainText(), QStringLiteral("if (x) {\n  y();\n}"));
    QCOMPARE(editor.textCursor().anchor(), 0);
    // 17 is the new text's length: the original 23 characters less two spaces from each of the
    // three lines.
    QCOMPARE(editor.textCursor().position(), 17);
    editor.undo();
    QCOMPARE(editor.toPlainText(), indented);

    test::replaceText(editor, QStringLiteral("a"));
    QTest::keyClick(&editor, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(&editor, QStringLiteral("b"));
    QCOMPARE(editor.toPlainText(), QStringLiteral("a\nb"));
    // Ctrl+Tab is not an indent.
    QTest::keyClick(&editor, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(editor.toPlainText(), QStringLiteral("a\nb"));
  }

  // Every row, wrapped or not, is 1.35 times the font size high, and the box
  // holds fourteen of them whole between its spacings.
  void rowsStandOnAFixedPitch() {
    ApexCodeEditor editor;
    editor.resize(300, editor.height());
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    const int pitch = ApexCodeEditor::linePitch();
    QCOMPARE(pitch, qRound(1.35 * ApexCodeEditor::kFontPixelSize));
    // The pitch is round(1.35 × font size) and is taller than the font's own line spacing, so rows
    // get extra height.
    QVERIFY(pitch > editor.fontMetrics().lineSpacing());
    // The box holds 14 pitches plus 24 pixels of spacing.
    QCOMPARE(editor.boxHeight(), 14 * pitch + 24);

    // perRow is how many 'x' fit across the viewport, so 1.5 times that wraps the second line into
    // two rows.
    const int perRow = editor.viewport()->width() / editor.fontMetrics().horizontalAdvance(QLatin1Char('x'));
    test::replaceText(editor, QStringLiteral("a\n") + QString(perRow * 3 / 2, QLatin1Char('x')) + QStringLiteral("\n") +
                       numberedLines(30));
    editor.verticalScrollBar()->setValue(0);
    // Events are handled so the layout and scroll position are up to date before measuring.
    QCoreApplication::processEvents();
    QCOMPARE(editor.document()->findBlockByNumber(1).layout()->lineCount(), 2);
    const int first = caretTopOfLine(editor, 1);
    QCOMPARE(caretTopOfLine(editor, 2) - first, pitch);
    QCOMPARE(caretTopOfLine(editor, 3) - first, 3 * pitch);  // after the wrapped line's two rows
    QCOMPARE(caretTopOfLine(editor, 10) - first, 10 * pitch);

    // Fourteen whole rows (the first line wraps into two) stand above the spacing below.
    const auto labels = editor.visibleGutterLabels();
    QCOMPARE(labels[12].number, 13);
    QVERIFY(labels[12].rect.bottom() < editor.viewport()->height() - ApexCodeEditor::kInnerSpacing);

    // The last line scrolls fully into view.
    editor.verticalScrollBar()->setValue(editor.verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    // 32 lines: "a", the wrapped line and thirty numbered ones.
    QCOMPARE(editor.visibleGutterLabels().back().number, 32);
    QVERIFY(editor.visibleGutterLabels().back().rect.bottom() < editor.viewport()->height());

    // The screenshots go under TAVREL_BUILD_DIR when it is set, and under the system temp
    // directory otherwise.
    const QString dir = qEnvironmentVariable("TAVREL_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    editor.verticalScrollBar()->setValue(0);
    QVERIFY(editor.grab().save(dir + QStringLiteral("/apex_editor_rows.png")));
    test::replaceText(editor, QString());
    // The second image shows the editor with empty text.
    QVERIFY(editor.grab().save(dir + QStringLiteral("/apex_editor_hint.png")));
  }

  void emptyEditorShowsOneNumber() {
    ApexCodeEditor editor;
    editor.resize(400, editor.height());
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    const auto labels = editor.visibleGutterLabels();
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels[0].number, 1);
    QCOMPARE(editor.gutter()->width(), 28);
    // The text area begins right after the one-digit gutter of 28 pixels.
    QCOMPARE(editor.viewport()->x() - editor.gutter()->x(), 28);
    // Fourteen rows and the spacing above and below.
    QCOMPARE(editor.height(), editor.boxHeight());
    QVERIFY(editor.boxHeight() >= 14 * editor.fontMetrics().lineSpacing() + 24);
  }

  void numbersStayBesideTheirLinesWhenScrolled() {
    ScrolledEditor editor;
    editor.resize(400, editor.height());
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    test::replaceText(editor, numberedLines(200));
    QCoreApplication::processEvents();
    // 200 lines have three digits, which gives 48 as in the width table.
    QCOMPARE(editor.gutter()->width(), 48);
    for (const int value : {0, 37, 100, editor.verticalScrollBar()->maximum()}) {
      editor.verticalScrollBar()->setValue(value);
      QCoreApplication::processEvents();
      const auto labels = editor.visibleGutterLabels();
      QVERIFY(labels.size() >= 13);  // a full view, less the spacing below the last line
      // Label numbers are 1-based, while block numbers count from 0.
      QCOMPARE(labels.front().number, editor.firstVisibleBlock().blockNumber() + 1);
      for (int i = 0; i < labels.size(); ++i) {
        if (i > 0) QCOMPARE(labels[i].number, labels[i - 1].number + 1);
        // Each label is numbered one past the one before it and stands level with its line's caret
        // top.
        QCOMPARE(labels[i].rect.top(), caretTopOfLine(editor, labels[i].number));
      }
    }
    QCOMPARE(editor.visibleGutterLabels().back().number, 200);
  }

  void wrappedLineLeavesBlankRows() {
    ApexCodeEditor editor;
    editor.resize(300, editor.height());
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    // A line of two and a half rows, at the width the text gets.
    const int perRow = editor.viewport()->width() / editor.fontMetrics().horizontalAdvance(QLatin1Char('x'));
    // perRow × 5/2 characters wrap the middle line into three rows.
    test::replaceText(editor, QStringLiteral("first\n") + QString(perRow * 5 / 2, QLatin1Char('x')) + QStringLiteral("\nlast"));
    QCoreApplication::processEvents();
    QCOMPARE(editor.document()->findBlockByNumber(1).layout()->lineCount(), 3);

    const auto labels = editor.visibleGutterLabels();
    // Three lines give three labels, however many rows the wrapped line takes.
    QCOMPARE(labels.size(), 3);
    const int row = labels[1].rect.top() - labels[0].rect.top();
    QVERIFY(row > 0);
    // Two blank rows between the wrapped line's number and the next one.
    QCOMPARE(labels[2].rect.top() - labels[1].rect.top(), 3 * row);
    for (const auto& label : labels) QCOMPARE(label.rect.top(), caretTopOfLine(editor, label.number));
  }
};

TAVREL_TEST_MAIN(ApexEditorTests)
#include "apex_editor_tests.moc"
