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

#include <functional>

namespace tavrel {

enum class DiagramExportFormat { png, jpg };
enum class DiagramExportBackground { transparent, white };

// How many rows of the canvas are painted at a time. Qt splits a fill of 96
// spans or more over its global pool and waits for it, as the window's own
// paints do; a band this short keeps a rectangle's fill from being split, and
// whatever a band's antialiased shapes still send there is one band's worth,
// so the window's paints never queue behind a whole image of ours.
inline constexpr int kCaptureBandRows = 64;

// Paints the canvas with its Fields buttons at one pixel per logical unit,
// band by band from the top: `band` gets each band (premultiplied ARGB32,
// the canvas's width, transparent where nothing is drawn), its first row's
// place in the canvas and how many of its rows are the canvas's.
void paintStarDiagramBands(const StarLayout& layout,
                           const std::function<void(const QImage& band, int top, int rows)>& band);

// The whole capture, the canvas size rounded up; made of the bands above.
QImage captureStarDiagram(const StarLayout& layout);

// Hands the pages of a large image nobody else holds back to the system in
// slices, leaving it blank, ahead of its free: freeing hundreds of megabytes
// at once holds the process's memory map for tens of milliseconds, and every
// thread that touches new memory meanwhile (the UI thread too) waits.
void releaseImagePages(QImage& image);

// The file bytes of a capture (premultiplied ARGB32): an 8-bit RGBA PNG, or
// drawn over white (premultiplied source-over) an RGB PNG or a baseline JPEG
// of quality 92 with full-resolution colour. The pixels are turned into the
// encoder's rows here and encoded with zlib and libjpeg: no image conversion
// or writer of Qt's, which would split the image over Qt's global pool.
// Throws PlatformError when an encoder fails.
QByteArray encodeStarCapture(const QImage& capture, DiagramExportBackground background, DiagramExportFormat format);

// The transparent PNG of the diagram: what the export and the copy give.
QByteArray starDiagramPng(const StarLayout& layout);

// What the save dialog is given for one export.
struct DiagramFile {
  QList<FileTypeGroup> groups;
  QString mimeType;
  QString suggestedName;
  QByteArray bytes;
};

// The bytes and save-dialog details of an export of the diagram: a PNG, or
// over white a PNG or a JPEG, named after the object.
DiagramFile diagramExportFile(const StarLayout& layout, DiagramExportBackground background,
                              DiagramExportFormat format, const QString& objectName);

}  // namespace tavrel
