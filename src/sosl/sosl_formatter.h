#pragma once
// Format and Unformat of the Search tab's SOSL editor. Pure text functions
// on the SOQL formatter's quote rule, splitting and keyword step: quoted
// literals (single or double quotes, backslash escapes) are never changed.
#include <QString>
#include <QStringList>

namespace tavrel {

// The one-line form: runs of spaces, tabs and line breaks outside quoted text
// become one space; the result is trimmed.
QString compactSosl(const QString& text);

// The compacted text with the SOSL keywords upper-cased and, when the search
// has a top-level RETURNING with at least one object, the object list laid
// out one entry a line:
//   FIND {acme} IN ALL FIELDS
//   RETURNING
//     Account(Id, NAME),
//     Contact(Id) LIMIT 10
QString prettifySosl(const QString& text);

// The 26 words that Format upper-cases, in upper case.
const QStringList& soslKeywords();

namespace detail {

// Position of the first top-level RETURNING (any letter case) whose
// neighbours are not word characters, or -1. Braces are ordinary characters,
// so a RETURNING inside the search term's braces counts.
qsizetype indexOfReturning(const QString& text);

}  // namespace detail

}  // namespace tavrel
