/*
 * Copy, cut and paste for plain-text editors. Each action reads the editor's plain text and uses
 * rangeOf to pick either the selected range or the whole text; copy and cut put that slice on the
 * system clipboard. Cut and paste then make their edits through a QTextCursor that is set back on
 * the editor afterwards.
 */
#include "widgets/editor_clipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <algorithm>
#include <utility>

namespace tavrel {

namespace {

// The selected range, or the whole text.
std::pair<int, int> rangeOf(const QPlainTextEdit& editor, const QString& text, bool selectionValid) {
  const QTextCursor cursor = editor.textCursor();
  const int length = static_cast<int>(text.size());
  if (selectionValid && cursor.hasSelection())
    return {std::clamp(cursor.selectionStart(), 0, length), std::clamp(cursor.selectionEnd(), 0, length)};
  // With selectionValid false, any selection is ignored and the whole text is used.
  return {0, length};
}

}  // namespace

void copySelectionOrAll(const QPlainTextEdit& editor, bool selectionValid) {
  const QString text = editor.toPlainText();
  if (text.isEmpty()) return;
  // Taken from the plain text: the cursor's own text turns line breaks into U+2029.
  const auto [start, end] = rangeOf(editor, text, selectionValid);
  QApplication::clipboard()->setText(text.mid(start, end - start));
}

void cutSelectionOrAll(QPlainTextEdit& editor, bool selectionValid) {
  const QString text = editor.toPlainText();
  if (text.isEmpty()) return;
  const auto [start, end] = rangeOf(editor, text, selectionValid);
  QApplication::clipboard()->setText(text.mid(start, end - start));
  QTextCursor cursor = editor.textCursor();
  // The anchor goes at start and the position at end, so removeSelectedText deletes exactly the
  // slice that was copied and leaves the caret at start.
  cursor.setPosition(start);
  cursor.setPosition(end, QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
  editor.setTextCursor(cursor);
}

void pasteAtSelection(QPlainTextEdit& editor, bool selectionValid) {
  const QString pasted = QApplication::clipboard()->text();
  if (pasted.isEmpty()) return;
  QTextCursor cursor = editor.textCursor();
  // A caret the user has not placed pastes at the end, so the text is appended.
  if (!selectionValid) cursor.movePosition(QTextCursor::End);
  cursor.insertText(pasted);
  editor.setTextCursor(cursor);
}

}  // namespace tavrel
