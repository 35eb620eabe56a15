/*
 * Escapes tooltip text that Qt would take for rich text, so it shows literally.
 */
#include "widgets/plain_tooltip.h"

#include <QTextDocument>

namespace tavrel {

QString plainToolTip(const QString& text) {
  if (!Qt::mightBeRichText(text)) return text;
  return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

}  // namespace tavrel
