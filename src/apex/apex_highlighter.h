#pragma once
// Colouring of the Apex tab's code editor: comments, string literals,
// annotations, numbers, keywords and capitalised names.
#include "look/document_highlighter.h"

#include <QGuiApplication>
#include <QList>
#include <QPalette>
#include <QString>

class QTextDocument;

namespace tavrel {

class ApexHighlightingController : public DocumentHighlighter {
  Q_OBJECT
 public:
  // Numbers take a lighter orange when the palette is dark.
  explicit ApexHighlightingController(QTextDocument* document, const QPalette& palette = QGuiApplication::palette());

  // Comments are found first over the whole text ("/*" to the nearest "*/",
  // "//" to the end of the line; an unclosed "/*" is no comment), so a "//"
  // inside a string starts a comment. Between comments, at each position the
  // first that fits wins: a single-quoted literal with backslash escapes (it
  // may span lines; an unclosed quote is no literal), an annotation ("@" and
  // a name), a whole-word number (42, 3.14; not 1e5 nor 1abc), one of the
  // lower-case keywords as a whole word, a capitalised name (System, Public).
  // Everything else is plain; an empty text gives one empty plain piece.
  static QList<HighlightPiece> pieces(const QString& text);

  static Formats formats(const QPalette& palette);
};

}  // namespace tavrel
