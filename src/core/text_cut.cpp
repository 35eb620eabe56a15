/*
 * Shortens text or strips white space at one end, counting UTF-16 code units.
 */
#include "core/text_cut.h"

namespace tavrel {

QString cutText(const QString& text, qsizetype limit) {
  if (text.size() <= limit) return text;
  qsizetype n = limit;
  // Example: limit 3 on two letters and an emoji (size 4) keeps just the two letters.
  if (n > 0 && text.at(n - 1).isHighSurrogate()) --n;
  return text.left(n) + QChar(0x2026);
}

QString leftTrimmed(const QString& text) {
  qsizetype i = 0;
  while (i < text.size() && text.at(i).isSpace()) ++i;
  return text.mid(i);
}

QString rightTrimmed(const QString& text) {
  qsizetype n = text.size();
  while (n > 0 && text.at(n - 1).isSpace()) --n;
  return text.left(n);
}

}  // namespace tavrel
