#pragma once
// Editor states the workspace tests start from: a whole text set from
// outside (the caret at its end, where the next Paste or Tab adds to it) and
// a selection as the user drags it.
#include <QPlainTextEdit>
#include <QString>
#include <QTextCursor>

namespace tavrel::test {

inline void replaceText(QPlainTextEdit& editor, const QString& text) {
  editor.setPlainText(text);
  editor.moveCursor(QTextCursor::End);
}

// From `anchor` to `position`; a caret when the two are equal.
inline void select(QPlainTextEdit& editor, int anchor, int position) {
  QTextCursor cursor = editor.textCursor();
  cursor.setPosition(anchor);
  cursor.setPosition(position, QTextCursor::KeepAnchor);
  editor.setTextCursor(cursor);
}

}  // namespace tavrel::test
