/*
 * Splits Apex source into styled pieces for the shared document highlighter. pieces() scans the
 * whole text once for comments and passes each stretch between them to addCodePieces, which marks
 * literals, annotations, numbers, keywords and capitalised names. formats() maps each style to a
 * character format derived from the palette, and the constructor hands both to
 * DocumentHighlighter.
 */
#include "apex/apex_highlighter.h"

#include "look/colors.h"

#include <QFont>
#include <QSet>

namespace tavrel {

namespace {

bool isDecimalDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

bool isNameStart(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || u == u'_';
}

// Built once on first call; the lookup is case-sensitive, so "Select" is not a keyword but a
// capitalised name.
const QSet<QString>& apexKeywords() {
  static const QSet<QString> set{
      QStringLiteral("abstract"),   QStringLiteral("and"),        QStringLiteral("as"),
      QStringLiteral("break"),      QStringLiteral("bulk"),       QStringLiteral("by"),
      QStringLiteral("catch"),      QStringLiteral("class"),      QStringLiteral("continue"),
      QStringLiteral("default"),    QStringLiteral("delete"),     QStringLiteral("do"),
      QStringLiteral("else"),       QStringLiteral("enum"),       QStringLiteral("extends"),
      QStringLiteral("false"),      QStringLiteral("final"),      QStringLiteral("finally"),
      QStringLiteral("for"),        QStringLiteral("from"),       QStringLiteral("get"),
      QStringLiteral("global"),     QStringLiteral("group"),      QStringLiteral("if"),
      QStringLiteral("implements"), QStringLiteral("in"),         QStringLiteral("insert"),
      QStringLiteral("interface"),  QStringLiteral("into"),       QStringLiteral("like"),
      QStringLiteral("limit"),      QStringLiteral("loop"),       QStringLiteral("new"),
      QStringLiteral("null"),       QStringLiteral("not"),        QStringLiteral("on"),
      QStringLiteral("or"),         QStringLiteral("order"),      QStringLiteral("override"),
      QStringLiteral("private"),    QStringLiteral("protected"),  QStringLiteral("public"),
      QStringLiteral("return"),     QStringLiteral("select"),     QStringLiteral("set"),
      QStringLiteral("sharing"),    QStringLiteral("static"),     QStringLiteral("super"),
      QStringLiteral("switch"),     QStringLiteral("testmethod"), QStringLiteral("then"),
      QStringLiteral("this"),       QStringLiteral("throw"),      QStringLiteral("true"),
      QStringLiteral("try"),        QStringLiteral("type"),       QStringLiteral("undelete"),
      QStringLiteral("update"),     QStringLiteral("upsert"),     QStringLiteral("virtual"),
      QStringLiteral("void"),       QStringLiteral("webservice"), QStringLiteral("when"),
      QStringLiteral("where"),      QStringLiteral("while"),      QStringLiteral("with"),
  };
  return set;
}

// Returns the first non-digit position at or after i, or `to` when digits run to the end.
qsizetype endOfDigits(const QString& text, qsizetype i, qsizetype to) {
  while (i < to && isDecimalDigit(text.at(i))) ++i;
  return i;
}

// Code between comments, [from, to). A comment always begins with "/" and
// ends with "/" or before a line break, so word boundaries at the ends of a
// segment are those of the whole text.
void addCodePieces(const QString& text, qsizetype from, qsizetype to, HighlightPieceList& pieces) {
  if (from >= to) return;
  // Indexed by a quote's offset from `from` plus one; a negative entry means the quote has no
  // closing one and stays plain.
  const std::vector<qsizetype> closing = literalClosingQuotes(text, from, to);
  auto isBoundaryBefore = [&](qsizetype i) { return i == from || !isAsciiWordChar(text.at(i - 1)); };
  qsizetype i = from;
  while (i < to) {
    const QChar c = text.at(i);
    if (c == u'\'') {
      const qsizetype close = closing[static_cast<std::size_t>(i + 1 - from)];
      if (close >= 0) {
        pieces.add(i, close + 1 - i, HighlightStyle::literal);
        i = close + 1;
        continue;
      }
    } else if (c == u'@' && i + 1 < to && isNameStart(text.at(i + 1))) {
      // Reached only when a letter or underscore follows "@", so "@1" or a trailing "@" stays
      // plain; the name then runs over word characters.
      qsizetype end = i + 2;
      while (end < to && isAsciiWordChar(text.at(end))) ++end;
      pieces.add(i, end - i, HighlightStyle::annotation);
      i = end;
      continue;
    } else if (isAsciiWordChar(c) && isBoundaryBefore(i)) {
      qsizetype wordEnd = i + 1;
      while (wordEnd < to && isAsciiWordChar(text.at(wordEnd))) ++wordEnd;
      if (isDecimalDigit(c)) {
        // Digits, then a dot and digits if a word boundary follows them, else
        // the digits alone if one follows those: "3.14a" has the number 3.
        const qsizetype digitsEnd = endOfDigits(text, i, to);
        // Example: in "3.14 " digitsEnd is the dot and fractionEnd follows the 4, a boundary,
        // giving one number of length 4; in "3.14a" the fraction ends at a word character and this
        // test falls through.
        if (digitsEnd + 1 < to && text.at(digitsEnd) == u'.' && isDecimalDigit(text.at(digitsEnd + 1))) {
          const qsizetype fractionEnd = endOfDigits(text, digitsEnd + 1, to);
          if (fractionEnd == to || !isAsciiWordChar(text.at(fractionEnd))) {
            pieces.add(i, fractionEnd - i, HighlightStyle::number);
            i = fractionEnd;
            continue;
          }
        }
        // The "3" of "3.14a" ends at the dot, which also ends its word, so it is a number; "1abc"
        // and "1e5" fail here and are skipped as whole words.
        if (digitsEnd == wordEnd) {
          pieces.add(i, digitsEnd - i, HighlightStyle::number);
          i = digitsEnd;
          continue;
        }
      } else {
        const QString word = text.mid(i, wordEnd - i);
        if (apexKeywords().contains(word)) {
          pieces.add(i, wordEnd - i, HighlightStyle::keyword);
        } else if (c.unicode() >= u'A' && c.unicode() <= u'Z') {
          // Only an upper-case ASCII start counts: "_Foo" and "foo" stay plain.
          pieces.add(i, wordEnd - i, HighlightStyle::name);
        }
      }
      // No word boundary inside a word, so nothing starts before its end.
      i = wordEnd;
      continue;
    }
    ++i;
  }
}

}  // namespace

ApexHighlightingController::ApexHighlightingController(QTextDocument* document, const QPalette& palette)
    : DocumentHighlighter(document, &ApexHighlightingController::pieces, formats(palette)) {}

QList<HighlightPiece> ApexHighlightingController::pieces(const QString& text) {
  const qsizetype n = text.size();
  HighlightPieceList pieces;
  qsizetype codeFrom = 0;
  // The nearest "*/" at or after some earlier point; -1 once there is none,
  // so every later "/*" is unclosed too. Searches never overlap: linear.
  qsizetype blockClose = -2;
  qsizetype i = 0;
  // Stops one short of the end: a final "/" cannot open a comment.
  while (i + 1 < n) {
    if (text.at(i) != u'/') {
      ++i;
      continue;
    }
    qsizetype end = -1;
    if (text.at(i + 1) == u'*') {
      if (blockClose != -1 && blockClose < i + 2) blockClose = text.indexOf(QStringLiteral("*/"), i + 2);
      if (blockClose >= 0) end = blockClose + 2;
    } else if (text.at(i + 1) == u'/') {
      // The line break itself is left out of the comment and stays in the following code segment.
      end = i + 2;
      while (end < n && text.at(end) != u'\n' && text.at(end) != u'\r') ++end;
    }
    if (end < 0) {
      ++i;
      continue;
    }
    addCodePieces(text, codeFrom, i, pieces);
    pieces.add(i, end - i, HighlightStyle::comment);
    i = codeFrom = end;
  }
  // The tail after the last comment, or the whole text when there is none.
  addCodePieces(text, codeFrom, n, pieces);
  return pieces.finish(n);
}

DocumentHighlighter::Formats ApexHighlightingController::formats(const QPalette& palette) {
  // Lightness runs from 0 to 255, so a window colour below the midpoint counts as a dark palette.
  const bool dark = palette.color(QPalette::Window).lightness() < 128;
  Formats formats;
  auto at = [&formats](HighlightStyle style) -> QTextCharFormat& { return formats[static_cast<std::size_t>(style)]; };
  at(HighlightStyle::comment).setForeground(theme::outline);
  at(HighlightStyle::comment).setFontItalic(true);
  at(HighlightStyle::literal).setForeground(theme::tertiary);
  at(HighlightStyle::annotation).setForeground(theme::secondary);
  at(HighlightStyle::annotation).setFontWeight(QFont::DemiBold);
  at(HighlightStyle::number).setForeground(QColor::fromRgba(dark ? 0xFFFFB74D : 0xFFEF6C00));
  at(HighlightStyle::keyword).setForeground(theme::primary);
  at(HighlightStyle::keyword).setFontWeight(QFont::DemiBold);
  // Copied after the annotation format is complete, so names take the same colour and weight as
  // annotations.
  at(HighlightStyle::name) = at(HighlightStyle::annotation);
  return formats;
}

}  // namespace tavrel
