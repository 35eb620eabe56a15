#pragma once
// Images of a star diagram: the capture of the whole canvas and the files
// made from it. The capture paints the layout afresh into an image of its
// own, so it never depends on what part of the diagram a view shows.
#include "platform/file_dialogs.h"
#include "schema/star_layout.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

namespace tavrel {

enum class DiagramExportFormat { png, jpg };
enum class DiagramExportBackground { transparent, white };

// The canvas with its Fields buttons at one pixel per logical unit, the
// canvas size rounded up; premultiplied, transparent where nothing is drawn.
QImage captureStarDiagram(const StarLayout& layout);

// Hands the pages of a large image nobody else holds back to the system in
// slices, leaving it blank, ahead of its free: freeing hundreds of megabytes
// at once holds the process's memory map for tens of milliseconds, and every
// thread that touches new memory meanwhile (the UI thread too) waits.
void releaseImagePages(QImage& image);

// 8-bit RGBA PNG.
QByteArray encodeTransparentPng(const QImage& capture);
// The capture drawn over white with premultiplied source-over: each pixel
// equals the transparent export's pixel over white. Opaque RGB.
QImage composeOverWhite(const QImage& capture);
// Baseline JPEG with full-resolution colour (no chroma subsampling).
// Throws PlatformError when the encoder fails.
QByteArray encodeJpeg(const QImage& image, int quality);

// What the save dialog is given for one export.
struct DiagramFile {
  QList<FileTypeGroup> groups;
  QString mimeType;
  QString suggestedName;
  QByteArray bytes;
};

// The bytes and save-dialog details of an export of `capture`: a PNG, or
// over white a PNG or a JPEG of quality 92, named after the object.
DiagramFile diagramExportFile(const QImage& capture, DiagramExportBackground background, DiagramExportFormat format,
                              const QString& objectName);

}  // namespace tavrel
