/*
 * Lower-cases text one character at a time, so each result keeps the UTF-16 length of its source.
 * lowerAt does one character and lowerKeepingPositions applies it across a text. indexOfCaseBlind
 * applies it to each window of the text and compares against a needle lowered the same way,
 * without building a lowered copy.
 */
#include "core/case_blind.h"

namespace tavrel {

namespace {

// The lower-case form of the character starting at `i` (one or two units),
// written to `out`; gives the number of units.
int lowerAt(QStringView text, qsizetype i, char16_t out[2]) {
  const QChar c = text[i];
  if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
    const char32_t code = QChar::surrogateToUcs4(c, text[i + 1]);
    const char32_t lower = QChar::toLower(code);
    // A surrogate pair whose lower case would fit in one unit keeps its own code, so the output
    // stays two units.
    const char32_t kept = QChar::requiresSurrogates(lower) ? lower : code;
    out[0] = QChar::highSurrogate(kept);
    out[1] = QChar::lowSurrogate(kept);
    return 2;
  }
  const char32_t lower = QChar::toLower(char32_t(c.unicode()));
  // Likewise, a single unit whose lower case needs a pair stays unchanged.
  out[0] = QChar::requiresSurrogates(lower) ? c.unicode() : char16_t(lower);
  return 1;
}

}  // namespace

QString lowerKeepingPositions(QStringView text) {
  QString out;
  out.reserve(text.size());
  char16_t units[2];
  for (qsizetype i = 0; i < text.size();) {
    const int n = lowerAt(text, i, units);
    out.append(QChar(units[0]));
    if (n == 2) out.append(QChar(units[1]));
    i += n;
  }
  return out;
}

qsizetype indexOfCaseBlind(QStringView text, QStringView loweredNeedle, qsizetype from) {
  const qsizetype m = loweredNeedle.size();
  if (from < 0) from = 0;
  if (m == 0) return from <= text.size() ? from : -1;
  char16_t units[2];
  for (qsizetype start = from; start + m <= text.size(); ++start) {
    qsizetype k = 0;
    while (k < m) {
      const int n = lowerAt(text, start + k, units);
      // A pair that would run past the needle's end cannot match, since then k + n > m.
      if (k + n > m || units[0] != loweredNeedle[k].unicode() ||
          (n == 2 && units[1] != loweredNeedle[k + 1].unicode()))
        break;
      k += n;
    }
    if (k == m) return start;
  }
  return -1;
}

QString asciiUpper(QStringView text) {
  QString out = text.toString();
  for (QChar& c : out) {
    if (c.unicode() >= u'a' && c.unicode() <= u'z') c = QChar(c.unicode() - (u'a' - u'A'));
  }
  return out;
}

}  // namespace tavrel
