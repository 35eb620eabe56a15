#include "soql/soql_highlighter.h"

#include "soql/soql_formatter.h"
#include "widgets/theme.h"

#include <QFont>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <utility>
#include <vector>

namespace tavrel {

namespace {

bool isIdentifierStart(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || u == u'_';
}

bool isIdentifierChar(QChar c) { return isIdentifierStart(c) || (c.unicode() >= u'0' && c.unicode() <= u'9'); }

// An escaped line break does not continue a literal.
bool isLineTerminator(QChar c) {
  const char16_t u = c.unicode();
  return u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029;
}

QString asciiUpper(QStringView text) {
  QString out = text.toString();
  for (QChar& c : out) {
    if (c.unicode() >= u'a' && c.unicode() <= u'z') c = QChar(c.unicode() - (u'a' - u'A'));
  }
  return out;
}

// The pieces a block was last drawn with, so that a change elsewhere in the
// document can tell whether this block needs to be drawn again.
class BlockPieces : public QTextBlockUserData {
 public:
  QList<HighlightPiece> pieces;
};

const QSet<QString>& soqlKeywordSet() {
  static const QSet<QString> set(soqlKeywords().begin(), soqlKeywords().end());
  return set;
}

}  // namespace

QList<HighlightPiece> highlightPieces(const QString& text, const QSet<QString>& upperKeywords) {
  const qsizetype n = text.size();
  // closing[p]: where a literal whose body starts at p ends (its closing
  // quote), or -1 when no closing quote follows. Computed from the end so
  // that the scan stays linear however many quotes stay unclosed.
  std::vector<qsizetype> closing(static_cast<std::size_t>(n) + 1, -1);
  for (qsizetype p = n - 1; p >= 0; --p) {
    const QChar c = text.at(p);
    qsizetype result = -1;
    if (c == u'\'') {
      result = p;
    } else if (c == u'\\') {
      if (p + 1 < n && !isLineTerminator(text.at(p + 1))) result = closing[static_cast<std::size_t>(p + 2)];
    } else {
      result = closing[static_cast<std::size_t>(p + 1)];
    }
    closing[static_cast<std::size_t>(p)] = result;
  }

  QList<HighlightPiece> pieces;
  qsizetype plainFrom = 0;
  auto addToken = [&](qsizetype start, qsizetype length, HighlightStyle style) {
    if (start > plainFrom) pieces.append({plainFrom, start - plainFrom, HighlightStyle::plain});
    pieces.append({start, length, style});
    plainFrom = start + length;
  };

  qsizetype i = 0;
  while (i < n) {
    const QChar c = text.at(i);
    if (c == u'\'') {
      const qsizetype close = closing[static_cast<std::size_t>(i + 1)];
      if (close >= 0) {
        addToken(i, close + 1 - i, HighlightStyle::literal);
        i = close + 1;
        continue;
      }
    } else if (isIdentifierStart(c) && (i == 0 || !isIdentifierChar(text.at(i - 1)))) {
      qsizetype end = i + 1;
      while (end < n && isIdentifierChar(text.at(end))) ++end;
      const bool keyword = upperKeywords.contains(asciiUpper(QStringView(text).mid(i, end - i)));
      addToken(i, end - i, keyword ? HighlightStyle::keyword : HighlightStyle::plain);
      i = end;
      continue;
    }
    ++i;
  }
  if (plainFrom < n || pieces.isEmpty()) pieces.append({plainFrom, n - plainFrom, HighlightStyle::plain});
  return pieces;
}

QueryTextHighlighter::QueryTextHighlighter(QTextDocument* document, QSet<QString> upperKeywords)
    : QSyntaxHighlighter(static_cast<QObject*>(document)), _keywords(std::move(upperKeywords)) {
  _keywordFormat.setForeground(theme::primary);
  _keywordFormat.setFontWeight(QFont::DemiBold);
  _literalFormat.setForeground(theme::tertiary);
  if (!document) return;
  // The document must be tokenised before the base class redraws the edited
  // blocks, so this connection is made before the document is attached.
  connect(document, &QTextDocument::contentsChange, this, [this] { _retokenize(); });
  setDocument(document);
  // After the base class has redrawn the edited blocks: an edit can change
  // the colouring of any other block (a new quote closes a literal that an
  // earlier line opened).
  connect(document, &QTextDocument::contentsChange, this, [this] { _refreshStaleBlocks(); });
  _retokenize();
}

void QueryTextHighlighter::_retokenize() {
  QTextDocument* doc = document();
  if (!doc) return;
  // Positions in the plain text are document positions: each block
  // separator becomes one "\n".
  const QList<HighlightPiece> all = highlightPieces(doc->toPlainText(), _keywords);
  _pieces.clear();
  for (const HighlightPiece& piece : all) {
    if (piece.style != HighlightStyle::plain) _pieces.append(piece);
  }
  _tokenizedCharacterCount = doc->characterCount();
}

QList<HighlightPiece> QueryTextHighlighter::_piecesOfBlock(qsizetype blockStart, qsizetype blockLength) const {
  QList<HighlightPiece> result;
  const qsizetype blockEnd = blockStart + blockLength;
  auto it = std::partition_point(_pieces.begin(), _pieces.end(),
                                 [blockStart](const HighlightPiece& p) { return p.start + p.length <= blockStart; });
  for (; it != _pieces.end() && it->start < blockEnd; ++it) {
    const qsizetype from = std::max(it->start, blockStart);
    const qsizetype to = std::min(it->start + it->length, blockEnd);
    if (to > from) result.append({from - blockStart, to - from, it->style});
  }
  return result;
}

void QueryTextHighlighter::highlightBlock(const QString& text) {
  QTextDocument* doc = document();
  if (!doc) return;
  if (doc->characterCount() != _tokenizedCharacterCount) _retokenize();
  const QList<HighlightPiece> pieces = _piecesOfBlock(currentBlock().position(), text.size());
  for (const HighlightPiece& piece : pieces) {
    setFormat(int(piece.start), int(piece.length),
              piece.style == HighlightStyle::keyword ? _keywordFormat : _literalFormat);
  }
  auto* data = static_cast<BlockPieces*>(currentBlockUserData());
  if (!data) {
    data = new BlockPieces;
    setCurrentBlockUserData(data);
  }
  data->pieces = pieces;
}

void QueryTextHighlighter::_refreshStaleBlocks() {
  QTextDocument* doc = document();
  if (!doc) return;
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    const QList<HighlightPiece> expected = _piecesOfBlock(block.position(), block.length() - 1);
    const auto* data = static_cast<const BlockPieces*>(block.userData());
    const bool current = data ? data->pieces == expected : expected.isEmpty();
    if (!current) rehighlightBlock(block);
  }
}

SoqlHighlightController::SoqlHighlightController(QTextDocument* document)
    : QueryTextHighlighter(document, soqlKeywordSet()) {}

QList<HighlightPiece> SoqlHighlightController::pieces(const QString& text) {
  return highlightPieces(text, soqlKeywordSet());
}

}  // namespace tavrel
