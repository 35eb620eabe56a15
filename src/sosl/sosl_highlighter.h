#pragma once
// Keyword and literal colouring of the Search tab's SOSL editor.
#include "look/document_highlighter.h"

#include <QList>
#include <QString>

class QTextDocument;

namespace tavrel {

// The SOQL editor's tokens and styles with the SOSL keywords. AND, OR and
// NOT are not among them: they stay plain although Format upper-cases them.
class SoslHighlightController : public DocumentHighlighter {
  Q_OBJECT
 public:
  explicit SoslHighlightController(QTextDocument* document);

  static QList<HighlightPiece> pieces(const QString& text);
};

}  // namespace tavrel
