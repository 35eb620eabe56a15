#pragma once
#include <QString>

namespace tavrel {

// The first `limit` characters and "…" when the text is longer. A cut that
// would split a surrogate pair keeps one character less, so no broken
// character ends the text.
QString cutText(const QString& text, qsizetype limit);

// The text without the white space (QChar::isSpace) at its start, or at its
// end; QString::trimmed cuts both.
QString leftTrimmed(const QString& text);
QString rightTrimmed(const QString& text);

}  // namespace tavrel
