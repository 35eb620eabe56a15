#pragma once
// Colouring of the code editors (SOQL, SOSL, Apex): a tokeniser cuts the
// whole document into styled pieces, and a QSyntaxHighlighter draws them.
#include <QList>
#include <QString>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#include <array>
#include <vector>

class QTextDocument;

namespace tavrel {

enum class HighlightStyle { plain, keyword, literal, comment, annotation, number, name };
inline constexpr std::size_t kHighlightStyleCount = 7;

// One piece of the text: [start, start + length) drawn in one style.
struct HighlightPiece {
  qsizetype start = 0;
  qsizetype length = 0;
  HighlightStyle style = HighlightStyle::plain;
  bool operator==(const HighlightPiece&) const = default;
};

// Collects tokens left to right and fills the gaps between them with plain
// pieces, so that the pieces tile the text.
class HighlightPieceList {
 public:
  void add(qsizetype start, qsizetype length, HighlightStyle style);
  // The pieces up to textLength; an empty text gives one empty plain piece.
  QList<HighlightPiece> finish(qsizetype textLength);

 private:
  QList<HighlightPiece> _pieces;
  qsizetype _plainFrom = 0;
};

// For single-quoted literals in which a backslash escapes the next character
// (an escaped line break does not continue a literal), within [from, to):
// element p - from is the position of the closing quote of a literal whose
// body starts at p, or -1 when none follows. Built from the end, so a
// tokeniser stays linear however many quotes are left unclosed.
std::vector<qsizetype> literalClosingQuotes(const QString& text, qsizetype from, qsizetype to);

// ASCII letters, digits and "_": the word characters of a "\b" boundary.
bool isAsciiWordChar(QChar c);

// A highlighter whose tokens may span lines and need look-ahead (an unclosed
// quote or comment is no token). The whole document is tokenised on every
// change and each block takes its share of the pieces; blocks whose
// colouring changed because of an edit elsewhere are redone too. Formats
// never touch the text, the undo stack or the cursor.
class DocumentHighlighter : public QSyntaxHighlighter {
  Q_OBJECT
 public:
  using Tokenizer = QList<HighlightPiece> (*)(const QString& text);
  // Indexed by HighlightStyle; plain pieces are never formatted.
  using Formats = std::array<QTextCharFormat, kHighlightStyleCount>;

  DocumentHighlighter(QTextDocument* document, Tokenizer tokenizer, Formats formats);

  const QTextCharFormat& styleFormat(HighlightStyle style) const {
    return _formats[static_cast<std::size_t>(style)];
  }

 protected:
  void highlightBlock(const QString& text) override;

 private:
  void _retokenize();
  void _refreshStaleBlocks();
  QList<HighlightPiece> _piecesOfBlock(qsizetype blockStart, qsizetype blockLength) const;

  Tokenizer _tokenizer;
  Formats _formats;
  QList<HighlightPiece> _pieces;  // styled pieces only
  int _tokenizedCharacterCount = -1;
};

}  // namespace tavrel
