#include "core/text_cut.h"

namespace tavrel {

QString cutText(const QString& text, qsizetype limit) {
  if (text.size() <= limit) return text;
  qsizetype n = limit;
  if (n > 0 && text.at(n - 1).isHighSurrogate()) --n;
  return text.left(n) + QChar(0x2026);
}

}  // namespace tavrel
