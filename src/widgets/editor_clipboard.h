#pragma once
// The Copy, Cut and Paste buttons of the workspace editors. Each acts on the
// selection or, when nothing is selected, on the whole text, and goes
// through QTextCursor edits so that the editor's undo history keeps them.
// `selectionValid` false stands for a caret the user has not placed since
// the text was set from outside: Paste then appends.
class QPlainTextEdit;

namespace tavrel {

// Nothing when the text is empty.
void copySelectionOrAll(const QPlainTextEdit& editor, bool selectionValid = true);
// Nothing when the text is empty; the caret ends where the cut range began.
void cutSelectionOrAll(QPlainTextEdit& editor, bool selectionValid = true);
// Nothing when the clipboard holds no text; the caret ends after the pasted text.
void pasteAtSelection(QPlainTextEdit& editor, bool selectionValid = true);

}  // namespace tavrel
