/*
 * Colours the SOSL editor with the shared tokeniser and styles. Its keyword set is Format's list
 * without AND, OR and NOT, built once on first use.
 */
#include "sosl/sosl_highlighter.h"

#include "soql/soql_highlighter.h"
#include "sosl/sosl_formatter.h"

#include <QSet>

namespace tavrel {

namespace {

// Format's words but AND, OR and NOT.
const QSet<QString>& soslKeywordSet() {
  static const QSet<QString> set = [] {
    QSet<QString> words(soslKeywords().begin(), soslKeywords().end());
    // Removal uses the exact upper-case spelling, as the tokeniser looks words up upper-cased.
    for (const char* plain : {"AND", "OR", "NOT"}) words.remove(QString::fromLatin1(plain));
    return words;
  }();
  return set;
}

}  // namespace

SoslHighlightController::SoslHighlightController(QTextDocument* document)
    : DocumentHighlighter(document, &SoslHighlightController::pieces, queryLanguageFormats()) {}

QList<HighlightPiece> SoslHighlightController::pieces(const QString& text) {
  return highlightPieces(text, soslKeywordSet());
}

}  // namespace tavrel
