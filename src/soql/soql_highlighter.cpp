/*
 * Splits editor text into coloured pieces and supplies their styles. highlightPieces walks the
 * text once, jumping over each closed single-quoted literal and each whole identifier, and marks
 * identifiers found in the given upper-case keyword set. SoqlHighlightController passes its static
 * pieces function and the shared formats to DocumentHighlighter, feeding it the formatter's SOQL
 * keywords.
 */
#include "soql/soql_highlighter.h"

#include "core/case_blind.h"
#include "look/colors.h"
#include "soql/soql_formatter.h"

#include <QFont>

namespace tavrel {

namespace {

bool isIdentifierStart(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || u == u'_';
}

// Built once, on first use, from the formatter's list, so the colours follow the same words Format
// upper-cases.
const QSet<QString>& soqlKeywordSet() {
  static const QSet<QString> set(soqlKeywords().begin(), soqlKeywords().end());
  return set;
}

}  // namespace

QList<HighlightPiece> highlightPieces(const QString& text, const QSet<QString>& upperKeywords) {
  const qsizetype n = text.size();
  const std::vector<qsizetype> closing = literalClosingQuotes(text, 0, n);
  HighlightPieceList pieces;
  qsizetype i = 0;
  while (i < n) {
    const QChar c = text.at(i);
    if (c == u'\'') {
      // The closing-quote table is built once for the whole text. A negative entry leaves this
      // quote as plain text, and the scan moves on one character.
      const qsizetype close = closing[static_cast<std::size_t>(i + 1)];
      if (close >= 0) {
        pieces.add(i, close + 1 - i, HighlightStyle::literal);
        i = close + 1;
        continue;
      }
    } else if (isIdentifierStart(c) && (i == 0 || !isAsciiWordChar(text.at(i - 1)))) {
      // An identifier starts only at a word boundary. In "1FROM" the digit is stepped over alone,
      // then F follows a word character, so FROM stays plain.
      qsizetype end = i + 1;
      while (end < n && isAsciiWordChar(text.at(end))) ++end;
      if (upperKeywords.contains(asciiUpper(QStringView(text).mid(i, end - i)))) {
        pieces.add(i, end - i, HighlightStyle::keyword);
      }
      // Skipping the whole word means no keyword is found inside a longer identifier.
      i = end;
      continue;
    }
    ++i;
  }
  return pieces.finish(n);
}

DocumentHighlighter::Formats queryLanguageFormats() {
  DocumentHighlighter::Formats formats;
  QTextCharFormat& keyword = formats[static_cast<std::size_t>(HighlightStyle::keyword)];
  keyword.setForeground(theme::primary);
  keyword.setFontWeight(QFont::DemiBold);
  formats[static_cast<std::size_t>(HighlightStyle::literal)].setForeground(theme::tertiary);
  return formats;
}

SoqlHighlightController::SoqlHighlightController(QTextDocument* document)
    : DocumentHighlighter(document, &SoqlHighlightController::pieces, queryLanguageFormats()) {}

QList<HighlightPiece> SoqlHighlightController::pieces(const QString& text) {
  return highlightPieces(text, soqlKeywordSet());
}

}  // namespace tavrel
