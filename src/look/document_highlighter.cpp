#include "look/document_highlighter.h"

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <utility>

namespace tavrel {

namespace {

// An escaped line break does not continue a literal.
bool isLineTerminator(QChar c) {
  const char16_t u = c.unicode();
  return u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029;
}

// The pieces a block was last drawn with, so that a change elsewhere in the
// document can tell whether this block needs to be drawn again.
class BlockPieces : public QTextBlockUserData {
 public:
  QList<HighlightPiece> pieces;
};

}  // namespace

bool isAsciiWordChar(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || u == u'_';
}

void HighlightPieceList::add(qsizetype start, qsizetype length, HighlightStyle style) {
  if (start > _plainFrom) _pieces.append({_plainFrom, start - _plainFrom, HighlightStyle::plain});
  _pieces.append({start, length, style});
  _plainFrom = start + length;
}

QList<HighlightPiece> HighlightPieceList::finish(qsizetype textLength) {
  if (_plainFrom < textLength || _pieces.isEmpty()) {
    _pieces.append({_plainFrom, textLength - _plainFrom, HighlightStyle::plain});
  }
  _plainFrom = textLength;
  return std::exchange(_pieces, {});
}

std::vector<qsizetype> literalClosingQuotes(const QString& text, qsizetype from, qsizetype to) {
  std::vector<qsizetype> closing(static_cast<std::size_t>(to - from) + 1, -1);
  auto at = [&](qsizetype p) -> qsizetype& { return closing[static_cast<std::size_t>(p - from)]; };
  for (qsizetype p = to - 1; p >= from; --p) {
    const QChar c = text.at(p);
    if (c == u'\'') {
      at(p) = p;
    } else if (c == u'\\') {
      if (p + 1 < to && !isLineTerminator(text.at(p + 1))) at(p) = at(p + 2);
    } else {
      at(p) = at(p + 1);
    }
  }
  return closing;
}

DocumentHighlighter::DocumentHighlighter(QTextDocument* document, Tokenizer tokenizer, Formats formats)
    : QSyntaxHighlighter(static_cast<QObject*>(document)), _tokenizer(tokenizer), _formats(std::move(formats)) {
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

void DocumentHighlighter::_retokenize() {
  QTextDocument* doc = document();
  if (!doc) return;
  // Positions in the plain text are document positions: each block
  // separator becomes one "\n".
  const QList<HighlightPiece> all = _tokenizer(doc->toPlainText());
  _pieces.clear();
  for (const HighlightPiece& piece : all) {
    if (piece.style != HighlightStyle::plain) _pieces.append(piece);
  }
  _tokenizedCharacterCount = doc->characterCount();
}

QList<HighlightPiece> DocumentHighlighter::_piecesOfBlock(qsizetype blockStart, qsizetype blockLength) const {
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

void DocumentHighlighter::highlightBlock(const QString& text) {
  QTextDocument* doc = document();
  if (!doc) return;
  if (doc->characterCount() != _tokenizedCharacterCount) _retokenize();
  const QList<HighlightPiece> pieces = _piecesOfBlock(currentBlock().position(), text.size());
  for (const HighlightPiece& piece : pieces) setFormat(int(piece.start), int(piece.length), styleFormat(piece.style));
  auto* data = static_cast<BlockPieces*>(currentBlockUserData());
  if (!data) {
    data = new BlockPieces;
    setCurrentBlockUserData(data);
  }
  data->pieces = pieces;
}

void DocumentHighlighter::_refreshStaleBlocks() {
  QTextDocument* doc = document();
  if (!doc) return;
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    const QList<HighlightPiece> expected = _piecesOfBlock(block.position(), block.length() - 1);
    const auto* data = static_cast<const BlockPieces*>(block.userData());
    const bool current = data ? data->pieces == expected : expected.isEmpty();
    if (!current) rehighlightBlock(block);
  }
}

}  // namespace tavrel
