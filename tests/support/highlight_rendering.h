#pragma once
// Text notations of editor colouring, for table tests of the highlighters.
#include "look/document_highlighter.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>

#include <memory>

class QPlainTextEdit;
class QTextBlock;
class QWidget;

namespace tavrel::test {

// Each styled piece as "<tag:text>", plain text as it is: k keyword,
// l literal, c comment, a annotation, n number, t capitalised name. Gives
// a failure text when the pieces do not tile the text.
QString renderPieces(const QString& text, const QList<HighlightPiece>& pieces);

// The same notation for the formats a block of a document is drawn with;
// "?" marks a format that is none of the highlighter's.
QString renderBlock(const QTextBlock& block, const DocumentHighlighter& highlighter);

// Whether some pixel is within a small distance of the colour.
bool hasColourNear(const QImage& image, const QColor& colour);

// Writes the image as screenshots/<fileName> under the build folder.
bool saveScreenshot(const QImage& image, const QString& fileName);

// A code editor for a screenshot: the application themed, a 15-pixel
// monospace font, the given size and text. Attach the highlighter, then grab.
std::unique_ptr<QPlainTextEdit> screenshotEditor(const QString& objectName, int width, int height, const QString& text);

// Shows the widget, lets the queued first colouring run and grabs it; a null
// image when the window was never exposed.
QImage showAndGrab(QWidget& widget);

}  // namespace tavrel::test
