#pragma once
// Keyword and literal colouring of the query editors.
#include <QList>
#include <QSet>
#include <QString>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

class QTextDocument;

namespace tavrel {

enum class HighlightStyle { plain, keyword, literal };

// One piece of the text: [start, start + length) drawn in one style.
struct HighlightPiece {
  qsizetype start = 0;
  qsizetype length = 0;
  HighlightStyle style = HighlightStyle::plain;
  bool operator==(const HighlightPiece&) const = default;
};

// Cuts the whole text into consecutive pieces, left to right. Tokens are
// single-quoted literals, in which a backslash escapes the next character
// (a literal may span lines; a quote with no closing quote after it is plain
// text), and identifiers: an ASCII letter or "_" followed by letters, digits
// and "_", standing as a whole word. A literal is a literal piece, an
// identifier whose upper-case form is in upperKeywords a keyword piece, and
// everything else plain. An empty text gives one empty plain piece.
QList<HighlightPiece> highlightPieces(const QString& text, const QSet<QString>& upperKeywords);

// A highlighter for a query language whose literals are single-quoted.
// Whether a quote opens a literal depends on the rest of the document, so the
// whole document is tokenised on every change and each block takes its share
// of the pieces; blocks whose colouring changed because of an edit elsewhere
// are redone too. Formats never touch the text, the undo stack or the cursor.
class QueryTextHighlighter : public QSyntaxHighlighter {
  Q_OBJECT
 public:
  QueryTextHighlighter(QTextDocument* document, QSet<QString> upperKeywords);

  // The keyword and literal pieces of the whole document, by position.
  const QList<HighlightPiece>& styledPieces() const { return _pieces; }

 protected:
  void highlightBlock(const QString& text) override;

 private:
  void _retokenize();
  void _refreshStaleBlocks();
  QList<HighlightPiece> _piecesOfBlock(qsizetype blockStart, qsizetype blockLength) const;

  QSet<QString> _keywords;
  QList<HighlightPiece> _pieces;  // keyword and literal pieces only
  int _tokenizedCharacterCount = -1;
  QTextCharFormat _keywordFormat;
  QTextCharFormat _literalFormat;
};

// The Query tab's SOQL editor colouring: the formatter's 32 keywords in the
// theme's primary colour and semi-bold, literals in the tertiary colour.
class SoqlHighlightController : public QueryTextHighlighter {
  Q_OBJECT
 public:
  explicit SoqlHighlightController(QTextDocument* document);

  static QList<HighlightPiece> pieces(const QString& text);
};

}  // namespace tavrel
