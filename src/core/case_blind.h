#pragma once
// Case-blind search that keeps positions. QString::toLower can change a
// text's length ("İ" becomes "i" and a combining dot), so a match found in a
// lower-cased copy does not sit where it seems in the text, and a query with
// such a letter never finds itself. Here every character is lower-cased on
// its own, to one character (a letter whose lower case takes more, like "İ",
// stays as it is), so positions in the text and in its lower-cased form are
// the same.
#include <QString>
#include <QStringView>

namespace tavrel {

QString lowerKeepingPositions(QStringView text);

// Where `loweredNeedle` (made by lowerKeepingPositions) first occurs in
// `text` at or after `from`, compared character by character lower-cased;
// -1 when it does not. An empty needle is found at `from`.
qsizetype indexOfCaseBlind(QStringView text, QStringView loweredNeedle, qsizetype from = 0);
inline bool containsCaseBlind(QStringView text, QStringView loweredNeedle) {
  return indexOfCaseBlind(text, loweredNeedle) >= 0;
}

// The text with its ASCII letters upper-cased, and nothing else:
// QString::toUpper turns "ß" into "SS" and would shift every position after.
QString asciiUpper(QStringView text);

}  // namespace tavrel
