/*
 * SOSL Format and Unformat, built on the SOQL formatter's helpers. prettifySosl hands the text to
 * formatBeforeUnclosedLiteral, which applies prettifyClosedSosl only to the part before an
 * unclosed literal. prettifyClosedSosl compacts the text and upper-cases keywords, then lays out
 * what follows the first top-level RETURNING.
 */
#include "sosl/sosl_formatter.h"

#include "core/text_cut.h"
#include "soql/soql_formatter.h"

namespace tavrel {

namespace {

constexpr QStringView kReturning(u"RETURNING");

}  // namespace

const QStringList& soslKeywords() {
  static const QStringList keywords = {
      QStringLiteral("FIND"),     QStringLiteral("IN"),       QStringLiteral("ALL"),
      QStringLiteral("FIELDS"),   QStringLiteral("NAME"),     QStringLiteral("EMAIL"),
      QStringLiteral("PHONE"),    QStringLiteral("SIDEBAR"),  QStringLiteral("RETURNING"),
      QStringLiteral("WITH"),     QStringLiteral("DIVISION"), QStringLiteral("DATA"),
      QStringLiteral("CATEGORY"), QStringLiteral("NETWORK"),  QStringLiteral("SNIPPET"),
      QStringLiteral("METADATA"), QStringLiteral("LIMIT"),    QStringLiteral("OFFSET"),
      QStringLiteral("ORDER"),    QStringLiteral("BY"),       QStringLiteral("AND"),
      QStringLiteral("OR"),       QStringLiteral("NOT"),      QStringLiteral("TRUE"),
      QStringLiteral("FALSE"),    QStringLiteral("NULL"),
  };
  return keywords;
}

// SOSL collapses white space exactly as SOQL does.
QString compactSosl(const QString& text) { return compactSoql(text); }

qsizetype detail::indexOfReturning(const QString& text) {
  return indexOfTopLevelKeyword(text, kReturning.toString());
}

namespace {

QString prettifyClosedSosl(const QString& input) {
  QString text = compactSosl(input);
  if (text.isEmpty()) return text;
  text = upperCaseKeywords(text, soslKeywords());

  // Upper-casing works in place, so the position still matches the compacted text. Adding the
  // keyword's length (9) skips the word itself.
  const qsizetype at = detail::indexOfReturning(text);
  if (at >= 0) {
    const QString head = rightTrimmed(text.left(at));
    QStringList items;
    // Commas inside parentheses do not split. "FIND {x} RETURNING A(Id, Name), B" gives the pieces
    // " A(Id, NAME)" and " B".
    for (const QString& piece : splitTopLevel(text.mid(at + kReturning.size()))) {
      const QString item = piece.trimmed();
      // Empty pieces are dropped: "RETURNING A,,B" yields two items.
      if (!item.isEmpty()) items << QStringLiteral("  ") + item;
    }
    // With no items, for example a trailing "RETURNING", the text stays on one line. Otherwise the
    // example above becomes "FIND {x}\nRETURNING\n  A(Id, NAME),\n  B".
    if (!items.isEmpty()) text = head + QStringLiteral("\nRETURNING\n") + items.join(QStringLiteral(",\n"));
  }
  return text.trimmed();
}

}  // namespace

QString prettifySosl(const QString& input) { return formatBeforeUnclosedLiteral(input, prettifyClosedSosl); }

}  // namespace tavrel
