/*
 * Formats SOQL text for the editor: compactSoql folds whitespace outside quoted text into single
 * spaces, and prettifySoql lays out the select list one item per line, each top-level clause on
 * its own line and each AND or OR of WHERE and HAVING on an indented line. Nearly every helper
 * first builds a mask with quotedMask so that literals stay as typed. Both public formatters go
 * through formatBeforeUnclosedLiteral, which formats only what comes before an unclosed quote.
 * Prettifying compacts, upper-cases keywords, normalises WITH SECURITY_ENFORCED, splits the select
 * list at top-level commas, formatting subqueries by recursion, then lays out clauses and breaks
 * conditions.
 */
#include "soql/soql_formatter.h"

#include "core/case_blind.h"
#include "core/text_cut.h"

#include <QList>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <utility>
#include <vector>

namespace tavrel {

namespace {

// Declared ahead because prettifySoql, defined before it, passes it to
// formatBeforeUnclosedLiteral.
QString prettifyClosedSoql(const QString& text);

// Marks the characters of quoted text, the quote characters included. An
// unclosed quote runs to the end of the text, so nothing after it is touched;
// `unclosedAt` receives where it stands (-1 when every quote closes).
QByteArray quotedMask(const QString& text, qsizetype* unclosedAt = nullptr) {
  // One byte per UTF-16 unit, so mask[i] answers for text.at(i); 1 means quoted.
  QByteArray mask(text.size(), '\0');
  QChar open;
  qsizetype openedAt = -1;
  bool escaped = false;
  // A backslash inside quotes escapes the next character, so 'it\'s' stays one literal; a quote of
  // the other kind inside is plain text, and outside quotes a backslash escapes nothing.
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (open.isNull()) {
      if (c == u'\'' || c == u'"') {
        open = c;
        openedAt = i;
        mask[i] = 1;
      }
      continue;
    }
    mask[i] = 1;
    if (escaped) {
      escaped = false;
    } else if (c == u'\\') {
      escaped = true;
    } else if (c == open) {
      open = QChar();
    }
  }
  if (unclosedAt) *unclosedAt = open.isNull() ? -1 : openedAt;
  return mask;
}

// The word characters of a regular-expression word boundary.
bool isBoundaryWordChar(QChar c) {
  const char16_t u = c.unicode();
  // Only ASCII letters, digits and underscore count, so an accented letter or a dot ends a word.
  return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || u == u'_';
}

// What "\s" matches in our patterns.
bool isPatternSpace(QChar c) {
  const char16_t u = c.unicode();
  // The six ASCII white-space characters; other Unicode spaces do not count here.
  return u == u' ' || u == u'\t' || u == u'\n' || u == u'\v' || u == u'\f' || u == u'\r';
}

// Compares in place, so positions are those of the text itself.
bool matchesAsciiUpperAt(QStringView text, qsizetype pos, QStringView upperWord) {
  // Fails rather than reading past the end when the word would run beyond the text.
  if (pos < 0 || pos + upperWord.size() > text.size()) return false;
  for (qsizetype k = 0; k < upperWord.size(); ++k) {
    char16_t u = text.at(pos + k).unicode();
    // Only ASCII lower-case letters are folded, so `upperWord` must already be upper case: "Where"
    // matches "WHERE" at its position.
    if (u >= u'a' && u <= u'z') u = char16_t(u - (u'a' - u'A'));
    if (u != upperWord.at(k).unicode()) return false;
  }
  return true;
}

// Trims whitespace at both ends, but not whitespace inside a literal that the
// text cuts off (a condition can end inside a literal that spans lines).
QString trimmedOutsideQuotes(const QString& text) {
  const QByteArray mask = quotedMask(text);
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && !mask[begin] && text.at(begin).isSpace()) ++begin;
  while (end > begin && !mask[end - 1] && text.at(end - 1).isSpace()) --end;
  return text.mid(begin, end - begin);
}

// Splits at line feeds outside quoted text.
QStringList splitLinesOutsideQuotes(const QString& text) {
  const QByteArray mask = quotedMask(text);
  QStringList lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (!mask[i] && text.at(i) == u'\n') {
      lines << text.mid(start, i - start);
      start = i + 1;
    }
  }
  // The piece after the last line feed is always added, so n unquoted line feeds give n + 1
  // pieces, an empty last one when the text ends in a line feed.
  lines << text.mid(start);
  return lines;
}

// "WITH", any whitespace, "SECURITY_ENFORCED" (any case) becomes the
// canonical spelling; quoted text is left alone.
QString normaliseSecurityEnforced(const QString& text) {
  static constexpr QStringView kWith(u"WITH");
  static constexpr QStringView kEnforced(u"SECURITY_ENFORCED");
  const QByteArray mask = quotedMask(text);
  QString out;
  out.reserve(text.size());
  qsizetype i = 0;
  while (i < text.size()) {
    if (!mask[i] && matchesAsciiUpperAt(text, i, kWith)) {
      qsizetype j = i + kWith.size();
      while (j < text.size() && isPatternSpace(text.at(j))) ++j;
      // At least one space must stand between the words, so "WITHSECURITY_ENFORCED" is left alone;
      // "with \n  security_enforced" becomes "WITH SECURITY_ENFORCED".
      if (j > i + kWith.size() && matchesAsciiUpperAt(text, j, kEnforced)) {
        out += QLatin1StringView("WITH SECURITY_ENFORCED");
        i = j + kEnforced.size();
        continue;
      }
    }
    out += text.at(i);
    ++i;
  }
  return out;
}

// Removes one outer pair only when the first parenthesis closes at the last character, ignoring
// quoted ones: "(SELECT Id FROM Contacts)" loses its pair, "(a) + (b)" keeps both. The result is
// trimmed even when nothing is removed.
QString _stripOuterParens(const QString& text) {
  const QString t = text.trimmed();
  if (t.size() <= 1 || !t.startsWith(u'(') || !t.endsWith(u')')) return t;
  const QByteArray mask = quotedMask(t);
  int count = 0;
  for (qsizetype i = 0; i < t.size(); ++i) {
    if (mask[i]) continue;
    if (t.at(i) == u'(') ++count;
    if (t.at(i) == u')') --count;
    // The first parenthesis closes early, as in "(a) + (b)".
    if (count == 0 && i < t.size() - 1) return t;
  }
  return t.mid(1, t.size() - 2);
}

// An item is a subquery when it starts with "(" and its stripped inside begins with the whole word
// SELECT, in any case.
bool _isSubqueryField(const QString& item) {
  if (!leftTrimmed(item).startsWith(u'(')) return false;
  const QString inside = leftTrimmed(_stripOuterParens(item));
  return matchesAsciiUpperAt(inside, 0, u"SELECT") &&
         (inside.size() == 6 || !isBoundaryWordChar(inside.at(6)));
}

// A clause keyword found at top level and where it starts in the trimmed clause text.
struct ClauseKeyword {
  qsizetype position;
  QString keyword;
};

QString _formatTopLevelClauses(const QString& text) {
  // Table order decides ties: "FOR UPDATE TRACKING" wins over "FOR UPDATE".
  static const QStringList kClauses = {
      QStringLiteral("FOR UPDATE TRACKING"), QStringLiteral("WITH SECURITY_ENFORCED"),
      QStringLiteral("GROUP BY"),            QStringLiteral("ORDER BY"),
      QStringLiteral("FOR REFERENCE"),       QStringLiteral("FOR UPDATE"),
      QStringLiteral("FOR VIEW"),            QStringLiteral("HAVING"),
      QStringLiteral("WHERE"),               QStringLiteral("LIMIT"),
      QStringLiteral("OFFSET"),              QStringLiteral("FROM"),
  };
  const QString t = text.trimmed();
  if (t.isEmpty()) return t;

  std::vector<ClauseKeyword> found;
  for (const QString& keyword : kClauses) {
    // Only each keyword's first top-level occurrence counts, and multi-word keywords need exactly
    // one space between words, which compacting and normalising provide.
    const qsizetype pos = indexOfTopLevelKeyword(t, keyword);
    if (pos < 0) continue;
    // Because longer keywords come first, "FOR UPDATE" found at the start of "FOR UPDATE TRACKING"
    // is dropped as already taken.
    const bool taken = std::any_of(found.begin(), found.end(), [pos](const ClauseKeyword& k) { return k.position == pos; });
    if (!taken) found.push_back({pos, keyword});
  }
  if (found.empty()) return t;
  // Ordered by position, so each clause runs up to the next keyword found.
  std::stable_sort(found.begin(), found.end(),
                   [](const ClauseKeyword& a, const ClauseKeyword& b) { return a.position < b.position; });

  QStringList lines;
  // Only text that begins with a clause keyword is passed in; should anything
  // stand before the first one, it keeps a line of its own rather than vanish.
  const QString lead = t.left(found.front().position).trimmed();
  if (!lead.isEmpty()) lines << lead;
  for (std::size_t i = 0; i < found.size(); ++i) {
    const qsizetype from = found[i].position + found[i].keyword.size();
    const qsizetype to = i + 1 < found.size() ? found[i + 1].position : t.size();
    // "FROM Account WHERE A = 1 LIMIT 5" gives "FROM Account", "WHERE A = 1" and "LIMIT 5"; a
    // keyword with nothing after it keeps a line alone.
    const QString clause = t.mid(from, to - from).trimmed();
    lines << (clause.isEmpty() ? found[i].keyword : found[i].keyword + u' ' + clause);
  }
  return lines.join(u'\n').trimmed();
}

// Puts each AND and OR of a condition at the start of a line, outside quoted
// text, then cuts the condition into trimmed, non-empty lines.
QStringList conditionLines(const QString& condition) {
  // Case-sensitive, so only upper-case AND and OR with white space on both sides break a line;
  // prettifying upper-cases them first.
  static const QRegularExpression andOr(QStringLiteral("\\s+(AND|OR)\\s+"));
  const QByteArray mask = quotedMask(condition);
  QString broken;
  qsizetype pos = 0;
  for (auto it = andOr.globalMatch(condition); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    // A match whose leading white space lies inside a literal is text and is skipped.
    if (mask[m.capturedStart()]) continue;
    broken += QStringView(condition).mid(pos, m.capturedStart() - pos);
    // "A = 1 AND B = 2" becomes "A = 1\nAND B = 2".
    broken += u'\n' + m.captured(1) + u' ';
    pos = m.capturedEnd();
  }
  broken += QStringView(condition).mid(pos);

  QStringList lines;
  for (const QString& line : splitLinesOutsideQuotes(broken)) {
    const QString trimmed = trimmedOutsideQuotes(line);
    if (!trimmed.isEmpty()) lines << trimmed;
  }
  return lines;
}

QString breakConditions(const QString& text) {
  // Matches WHERE or HAVING at the start of a line, with its condition continued over following
  // lines that do not begin another clause. A clause at the very start of the text has no line
  // feed before it and is not matched.
  static const QRegularExpression clause(
      QStringLiteral("\\n(WHERE|HAVING)\\s+([^\\n]+(?:\\n(?!FROM|GROUP BY|HAVING|ORDER BY|LIMIT|OFFSET|"
                     "WITH SECURITY_ENFORCED|FOR ).+)*)"),
      QRegularExpression::DotMatchesEverythingOption);
  const QByteArray mask = quotedMask(text);
  QString out;
  qsizetype pos = 0;    // copied up to here
  qsizetype search = 0; // next place to look for a clause
  while (true) {
    const QRegularExpressionMatch m = clause.match(text, search);
    if (!m.hasMatch()) break;
    const qsizetype start = m.capturedStart();
    // `start` is the line feed before the keyword.
    if (mask[start]) {
      // A line break inside a literal; the clause keyword there is text.
      search = start + 1;
      continue;
    }
    out += QStringView(text).mid(pos, start - pos);
    const QStringList lines = conditionLines(trimmedOutsideQuotes(m.captured(2)));
    out += u'\n' + m.captured(1) + u' ';
    // "\nWHERE A = 1 AND B = 2" becomes "\nWHERE A = 1\n  AND B = 2", each further condition line
    // indented two spaces.
    if (!lines.isEmpty()) out += lines.join(QStringLiteral("\n  "));
    // Both marks move past the match, so a rewritten clause is never searched again.
    pos = search = m.capturedEnd();
  }
  out += QStringView(text).mid(pos);
  return out;
}

}  // namespace

const QStringList& soqlKeywords() {
  // The single words upperCaseKeywords raises while prettifying; clauses of two or more words are
  // covered by their parts.
  static const QStringList keywords = {
      QStringLiteral("SELECT"),    QStringLiteral("FROM"),     QStringLiteral("WHERE"),
      QStringLiteral("WITH"),      QStringLiteral("SECURITY_ENFORCED"),
      QStringLiteral("ORDER"),     QStringLiteral("BY"),       QStringLiteral("LIMIT"),
      QStringLiteral("OFFSET"),    QStringLiteral("GROUP"),    QStringLiteral("HAVING"),
      QStringLiteral("FOR"),       QStringLiteral("VIEW"),     QStringLiteral("REFERENCE"),
      QStringLiteral("UPDATE"),    QStringLiteral("TRACKING"), QStringLiteral("NULLS"),
      QStringLiteral("FIRST"),     QStringLiteral("LAST"),     QStringLiteral("ASC"),
      QStringLiteral("DESC"),      QStringLiteral("AND"),      QStringLiteral("OR"),
      QStringLiteral("NOT"),       QStringLiteral("IN"),       QStringLiteral("INCLUDES"),
      QStringLiteral("EXCLUDES"),  QStringLiteral("LIKE"),     QStringLiteral("BETWEEN"),
      QStringLiteral("TRUE"),      QStringLiteral("FALSE"),    QStringLiteral("NULL"),
  };
  return keywords;
}

// A dot also counts, so a keyword written as part of a dotted name such as "Account.Limit" is not
// taken as a clause keyword.
bool isWordChar(QChar c) { return isBoundaryWordChar(c) || c == u'.'; }


// With "WHERE Name = 'ab" only "WHERE Name = " is formatted; white space before the quote becomes
// one space and the open literal follows as typed. head.back() is reached only when the formatted
// head is not empty, which for these formatters needs a non-empty head.
QString formatBeforeUnclosedLiteral(const QString& text, QString (*format)(const QString&)) {
  qsizetype open = -1;
  quotedMask(text, &open);
  if (open < 0) return format(text);
  const QString head = text.left(open);
  const QString formatted = format(head);
  const QString tail = text.mid(open);
  if (formatted.isEmpty()) return tail;
  // The white space before the quote shrinks to one space, as elsewhere.
  return formatted + (head.back().isSpace() ? QStringLiteral(" ") : QString()) + tail;
}

namespace {

// Runs of space, line feed, carriage return and tab outside quotes become one space; none is
// written before the first character or after the last: "SELECT  Id\n\tFROM A" gives "SELECT Id
// FROM A".
QString compactClosedSoql(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return t;
  const QByteArray mask = quotedMask(t);
  QString out;
  out.reserve(t.size());
  bool pendingSpace = false;
  for (qsizetype i = 0; i < t.size(); ++i) {
    const QChar c = t.at(i);
    if (!mask[i] && (c == u' ' || c == u'\n' || c == u'\r' || c == u'\t')) {
      if (!out.isEmpty()) pendingSpace = true;
      continue;
    }
    if (pendingSpace) {
      out += u' ';
      pendingSpace = false;
    }
    out += c;
  }
  return out.trimmed();
}

}  // namespace

QString compactSoql(const QString& text) { return formatBeforeUnclosedLiteral(text, compactClosedSoql); }

// Splits at commas outside quotes and parentheses; pieces keep their spaces, empty text gives one
// empty piece, and a stray ")" cannot push the depth below zero. "Id, (SELECT Id, Name FROM
// Contacts), Name" gives three pieces.
QStringList splitTopLevel(const QString& text) {
  const QByteArray mask = quotedMask(text);
  QStringList pieces;
  QString current;
  int depth = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (!mask[i]) {
      if (c == u'(') {
        ++depth;
      } else if (c == u')') {
        depth = std::max(0, depth - 1);
      } else if (c == u',' && depth == 0) {
        pieces << current;
        current.clear();
        continue;
      }
    }
    current += c;
  }
  pieces << current;
  return pieces;
}

// Finds the first occurrence, compared in ASCII upper case, outside quotes and parentheses, with
// no word character or dot on either side; -1 when there is none or the keyword is empty.
qsizetype indexOfTopLevelKeyword(const QString& text, const QString& keyword) {
  const QString word = asciiUpper(keyword);
  if (word.isEmpty()) return -1;
  const QByteArray mask = quotedMask(text);
  int depth = 0;
  for (qsizetype pos = 0; pos + word.size() <= text.size(); ++pos) {
    // Quoted parentheses are skipped along with the rest of the literal, so they never change the
    // depth.
    if (mask[pos]) continue;
    const QChar c = text.at(pos);
    if (c == u'(') {
      ++depth;
      continue;
    }
    if (c == u')') {
      depth = std::max(0, depth - 1);
      continue;
    }
    if (depth > 0 || !matchesAsciiUpperAt(text, pos, word)) continue;
    const QChar before = pos == 0 ? QChar(u' ') : text.at(pos - 1);
    const qsizetype end = pos + word.size();
    const QChar after = end >= text.size() ? QChar(u' ') : text.at(end);
    if (!isWordChar(before) && !isWordChar(after)) return pos;
  }
  return -1;
}

// Upper-cases whole words found in `keywords`, except words starting inside quotes; a dot ends a
// word here, so each part of a dotted name is checked alone.
QString upperCaseKeywords(const QString& text, const QStringList& keywords) {
  QSet<QString> upperKeywords;
  for (const QString& k : keywords) upperKeywords.insert(asciiUpper(k));
  const QByteArray mask = quotedMask(text);
  QString out = text;
  qsizetype i = 0;
  while (i < text.size()) {
    if (!isBoundaryWordChar(text.at(i))) {
      ++i;
      continue;
    }
    // A whole word between boundaries is a maximal run of word characters.
    qsizetype end = i;
    while (end < text.size() && isBoundaryWordChar(text.at(end))) ++end;
    if (!mask[i]) {
      const QString word = asciiUpper(text.mid(i, end - i));
      // Replacing in `out` at positions taken from `text` stays aligned only while each
      // replacement keeps the word's length.
      if (upperKeywords.contains(word)) out.replace(i, end - i, word);
    }
    i = end;
  }
  return out;
}

QString prettifySoql(const QString& input) { return formatBeforeUnclosedLiteral(input, prettifyClosedSoql); }

namespace {

QString prettifyClosedSoql(const QString& input) {
  const QString trimmed = input.trimmed();
  if (trimmed.isEmpty()) return trimmed;
  QString text = compactSoql(trimmed);
  text = upperCaseKeywords(text, soqlKeywords());
  text = normaliseSecurityEnforced(text);

  // With FROM absent or at the very start there is no select list to lay out, and only the
  // conditions are broken.
  const qsizetype fromPos = indexOfTopLevelKeyword(text, QStringLiteral("FROM"));
  if (fromPos > 0) {
    QString head = text.left(fromPos).trimmed();
    // Only a whole word: a head such as "Selected__c" keeps its name.
    if (matchesAsciiUpperAt(head, 0, u"SELECT") &&
        (head.size() == 6 || !isBoundaryWordChar(head.at(6)))) {
      head = head.mid(6).trimmed();
    }
    const QString rest = text.mid(fromPos).trimmed();

    QStringList items;
    for (const QString& piece : splitTopLevel(head)) {
      const QString item = piece.trimmed();
      if (item.isEmpty()) continue;
      // "(SELECT Id FROM Contacts)" becomes "  (", "    SELECT", "      Id", "    FROM Contacts"
      // and "  )": the inner query is prettified and each of its lines indented four spaces.
      if (_isSubqueryField(item)) {
        QStringList block{QStringLiteral("  (")};
        const QString inner = prettifyClosedSoql(_stripOuterParens(item).trimmed());
        // Line feeds inside a literal are part of its value, not lines.
        for (const QString& line : splitLinesOutsideQuotes(inner)) block << QStringLiteral("    ") + rightTrimmed(line);
        block << QStringLiteral("  )");
        items << block.join(u'\n');
      } else {
        items << QStringLiteral("  ") + item;
      }
    }
    // "select Id, Name from Account where A = 1 and B = 2" ends as "SELECT", "  Id,", "  Name",
    // "FROM Account", "WHERE A = 1", "  AND B = 2" on separate lines.
    text = QStringLiteral("SELECT\n") + items.join(QStringLiteral(",\n")) + u'\n' + _formatTopLevelClauses(rest);
  }

  // Conditions are broken last because the clause pattern needs each WHERE and HAVING at the start
  // of a line.
  return breakConditions(text).trimmed();
}

}  // namespace

}  // namespace tavrel
