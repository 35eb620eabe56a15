#pragma once
#include <QString>

namespace tavrel {

// A tooltip text that is shown as plain text even when it looks like HTML:
// tooltips have no text format of their own, so text from outside (names,
// URLs, failure messages) is escaped when Qt would take it for rich text.
QString plainToolTip(const QString& text);

}  // namespace tavrel
