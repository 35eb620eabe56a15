#pragma once
// Keyword and literal colouring of the query editors.
#include "look/document_highlighter.h"

#include <QList>
#include <QSet>
#include <QString>

class QTextDocument;

namespace tavrel {

// The query languages' tokeniser (SOQL and SOSL, each with its keywords).
// Tokens are single-quoted literals, in which a backslash escapes the next
// character (a literal may span lines; a quote with no closing quote after it
// is plain text), and identifiers: an ASCII letter or "_" followed by
// letters, digits and "_", standing as a whole word. A literal is a literal
// piece, an identifier whose upper-case form is in upperKeywords a keyword
// piece, and everything else plain. An empty text gives one empty plain piece.
QList<HighlightPiece> highlightPieces(const QString& text, const QSet<QString>& upperKeywords);

// Keywords in the theme's primary colour and semi-bold, literals in the
// tertiary colour.
DocumentHighlighter::Formats queryLanguageFormats();

// The Query tab's SOQL editor colouring: the formatter's 32 keywords.
class SoqlHighlightController : public DocumentHighlighter {
  Q_OBJECT
 public:
  explicit SoqlHighlightController(QTextDocument* document);

  static QList<HighlightPiece> pieces(const QString& text);
};

}  // namespace tavrel
