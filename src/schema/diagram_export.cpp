/*
 * Renders a star-layout diagram into PNG or JPEG bytes. starDiagramBytes paints the layout in
 * bands of kCaptureBandRows rows into one reused premultiplied ARGB32 buffer and converts each
 * band straight into an RGBA or RGB buffer in the byte order the encoder reads. A hand-written PNG
 * writer over zlib, or libjpeg, then encodes that buffer. captureStarDiagram and encodeStarCapture
 * split the same path into a full capture and a later encode. On Linux the pages of a large
 * encoder buffer are given back once it is encoded.
 */
#include "schema/diagram_export.h"

#include "core/errors.h"
#include "schema/star_paint.h"

#include <QPainter>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tavrel {

namespace {

// Rounds the canvas up, so a 100.2 by 50.7 canvas captures 101 by 51 pixels.
QSize captureSize(const StarLayout& layout) {
  return {static_cast<int>(std::ceil(layout.canvas.width())), static_cast<int>(std::ceil(layout.canvas.height()))};
}

// The rows an encoder takes: straight RGBA for a transparent PNG, RGB over
// white otherwise, byte by byte as PNG and libjpeg read them.
QImage encoderRows(const QSize& size, DiagramExportBackground background) {
  QImage rows(size, background == DiagramExportBackground::transparent ? QImage::Format_RGBA8888
                                                                      : QImage::Format_RGB888);
  // A null image for a non-empty size means the allocation failed; an empty size yields a null
  // image that is passed on.
  if (rows.isNull() && !size.isEmpty()) throw PlatformError(QStringLiteral("Not enough memory for the image."));
  return rows;
}

// Rows [0, count) of `from` (premultiplied ARGB32) into rows from `top` of
// `to`, pixel by pixel: over white a premultiplied colour c of alpha a
// becomes c + 255 - a, exactly source-over.
void convertRows(const QImage& from, int count, QImage& to, int top) {
  const bool straight = to.format() == QImage::Format_RGBA8888;
  const int width = from.width();
  for (int y = 0; y < count; ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(from.constScanLine(y));
    uchar* out = to.scanLine(top + y);
    for (int x = 0; x < width; ++x) {
      const QRgb p = in[x];
      // Over white, half-transparent pure red, premultiplied as (128, 0, 0, 128), becomes (255,
      // 127, 127). A premultiplied channel never exceeds its alpha, so the sum stays within 255.
      const int a = qAlpha(p);
      if (straight) {
        // Opaque pixels are already straight, so they are copied as they are.
        const QRgb s = a == 255 ? p : qUnpremultiply(p);
        *out++ = uchar(qRed(s));
        *out++ = uchar(qGreen(s));
        *out++ = uchar(qBlue(s));
        *out++ = uchar(a);
      } else {
        *out++ = uchar(qRed(p) + 255 - a);
        *out++ = uchar(qGreen(p) + 255 - a);
        *out++ = uchar(qBlue(p) + 255 - a);
      }
    }
  }
}

// Writes length, type, data and a CRC-32. The CRC covers type and data only, which is why it
// starts at the offset saved before the type.
void appendChunk(QByteArray& png, const char* type, const uchar* data, size_t size) {
  uchar length[4];
  qToBigEndian(quint32(size), length);
  png.append(reinterpret_cast<const char*>(length), 4);
  const qsizetype at = png.size();
  png.append(type, 4);
  if (size) png.append(reinterpret_cast<const char*>(data), qsizetype(size));
  const auto crc = quint32(::crc32(0, reinterpret_cast<const Bytef*>(png.constData() + at), uInt(size + 4)));
  uchar sum[4];
  qToBigEndian(crc, sum);
  png.append(reinterpret_cast<const char*>(sum), 4);
}

// With p = a + b - c, picks whichever of left a, up b and upper-left c lies nearest p, with ties
// going to a and then b. For a = 10, b = 20, c = 15: p = 15 and the distances are 5, 5 and 0, so c
// is chosen.
uchar paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return uchar(a);
  return uchar(pb <= pc ? b : c);
}

// An 8-bit PNG of RGBA8888 or RGB888 rows: every row Paeth-filtered,
// deflated at level 6.
QByteArray encodePng(const QImage& image) {
  const int channels = image.format() == QImage::Format_RGBA8888 ? 4 : 3;
  const size_t rowBytes = size_t(image.width()) * size_t(channels);
  // The fixed PNG signature comes before any chunk.
  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  uchar header[13] = {};
  // Width, height, bit depth 8, then colour type 6 (RGBA) or 2 (RGB); the compression, filter and
  // interlace bytes stay zero.
  qToBigEndian(quint32(image.width()), header);
  qToBigEndian(quint32(image.height()), header + 4);
  header[8] = 8;
  header[9] = channels == 4 ? 6 : 2;
  appendChunk(png, "IHDR", header, sizeof header);

  z_stream z{};
  // Level 6 and the filtered-data strategy, as libpng deflates filtered rows.
  if (deflateInit2(&z, 6, Z_DEFLATED, 15, 8, Z_FILTERED) != Z_OK)
    throw PlatformError(QStringLiteral("PNG encoding failed."));
  // Deflate output is gathered in 65536-byte pieces, and each non-empty piece becomes its own IDAT
  // chunk.
  std::vector<uchar> chunk(size_t(1) << 16);
  // One filter-type byte followed by the row's bytes.
  std::vector<uchar> filtered(rowBytes + 1);
  const auto deflateInto = [&](int flush) {
    int result = Z_OK;
    do {
      z.next_out = chunk.data();
      z.avail_out = uInt(chunk.size());
      result = deflate(&z, flush);
      const size_t made = chunk.size() - z.avail_out;
      if (made) appendChunk(png, "IDAT", chunk.data(), made);
    } while (z.avail_out == 0 || (flush == Z_FINISH && result == Z_OK));
    return result;
  };
  const uchar* previous = nullptr;
  for (int y = 0; y < image.height(); ++y) {
    const uchar* row = image.constScanLine(y);
    filtered[0] = 4;  // Paeth
    for (size_t i = 0; i < rowBytes; ++i) {
      // Bytes left of the first pixel and above the first row count as zero.
      const int left = i >= size_t(channels) ? row[i - channels] : 0;
      const int up = previous ? previous[i] : 0;
      const int upLeft = previous && i >= size_t(channels) ? previous[i - channels] : 0;
      // The subtraction wraps modulo 256, which a decoder undoes by adding the same prediction.
      filtered[i + 1] = uchar(row[i] - paeth(left, up, upLeft));
    }
    z.next_in = filtered.data();
    z.avail_in = uInt(filtered.size());
    // A stream error stops feeding rows; the Z_FINISH result below then decides whether the bytes
    // are returned.
    if (deflateInto(Z_NO_FLUSH) == Z_STREAM_ERROR) break;
    // Points into the image, which outlives the loop, so no copy of the row is needed.
    previous = row;
  }
  const bool finished = deflateInto(Z_FINISH) == Z_STREAM_END;
  // Runs before the throw, so zlib's state is freed on both outcomes.
  deflateEnd(&z);
  if (!finished) throw PlatformError(QStringLiteral("PNG encoding failed."));
  appendChunk(png, "IEND", nullptr, 0);
  return png;
}

// manager comes first, so the jpeg_error_mgr pointer that libjpeg holds can be cast back to the
// whole struct.
struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default exit: formats the message into the struct and jumps back to
// compressJpeg's setjmp instead of returning.
[[noreturn]] void onJpegError(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

// Plain C state only between setjmp and longjmp: no destructor is skipped.
bool compressJpeg(const uchar* pixels, int width, int height, qsizetype stride, int quality, unsigned char** out,
                  unsigned long* size, char* message) {
  jpeg_compress_struct info;
  JpegErrors errors;
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = onJpegError;
  errors.message[0] = '\0';
  // Taken a second time after a longjmp: copies the message out and frees libjpeg's state.
  if (setjmp(errors.jump)) {
    std::memcpy(message, errors.message, JMSG_LENGTH_MAX);
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  // libjpeg allocates and grows *out; the caller frees it.
  jpeg_mem_dest(&info, out, size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  // A sampling factor of 1 for every component turns off chroma subsampling.
  for (int i = 0; i < info.num_components; ++i) {
    info.comp_info[i].h_samp_factor = 1;
    info.comp_info[i].v_samp_factor = 1;
  }
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // libjpeg takes non-const rows, but the pixels are only read. Rows are stride apart, so any
    // padding at a row's end is skipped.
    JSAMPROW row = const_cast<JSAMPROW>(pixels + static_cast<qsizetype>(info.next_scanline) * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

QByteArray encodeJpeg(const QImage& rgb, int quality) {
  unsigned char* out = nullptr;
  unsigned long size = 0;
  char message[JMSG_LENGTH_MAX] = {};
  const bool ok =
      compressJpeg(rgb.constBits(), rgb.width(), rgb.height(), rgb.bytesPerLine(), quality, &out, &size, message);
  QByteArray bytes;
  if (ok) bytes = QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(size));
  // Freed on success and failure alike, after the bytes were copied.
  std::free(out);
  if (!ok) throw PlatformError(QStringLiteral("JPEG encoding failed: %1").arg(QString::fromLocal8Bit(message)));
  return bytes;
}

QByteArray encodeRows(QImage& rows, DiagramExportFormat format) {
  // JPEG is always quality 92 and needs RGB888 rows; diagramExportFile forces a white background
  // for it.
  QByteArray bytes = format == DiagramExportFormat::jpg ? encodeJpeg(rows, 92) : encodePng(rows);
  // The rows are no longer needed, so their pages can go back before the buffer itself is freed.
  releaseImagePages(rows);
  return bytes;
}

// The file of the diagram, painted band by band straight into the encoder's rows.
QByteArray starDiagramBytes(const StarLayout& layout, DiagramExportBackground background, DiagramExportFormat format) {
  QImage rows = encoderRows(captureSize(layout), background);
  paintStarDiagramBands(layout, [&rows](const QImage& band, int top, int count) { convertRows(band, count, rows, top); });
  return encodeRows(rows, format);
}

}  // namespace

void releaseImagePages(QImage& image) {
#if defined(Q_OS_LINUX)
  // Only images of at least 32 MiB whose pixels no other QImage shares.
  constexpr qsizetype kLarge = 32 << 20;
  constexpr uintptr_t kSlice = 8 << 20;
  if (image.sizeInBytes() < kLarge || !image.isDetached()) return;
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto bits = reinterpret_cast<uintptr_t>(image.bits());
  // Whole pages inside the pixels only: the allocator keeps its own data
  // in front of them.
  const uintptr_t end = (bits + static_cast<uintptr_t>(image.sizeInBytes())) & ~(page - 1);
  // Pages are advised away in 8 MiB slices from the first page boundary; after MADV_DONTNEED the
  // pixels must not be read again.
  for (uintptr_t at = (bits + page - 1) & ~(page - 1); at < end; at += kSlice)
    madvise(reinterpret_cast<void*>(at), std::min(kSlice, end - at), MADV_DONTNEED);
#else
  Q_UNUSED(image);
#endif
}

void paintStarDiagramBands(const StarLayout& layout,
                           const std::function<void(const QImage& band, int top, int rows)>& band) {
  const QSize size = captureSize(layout);
  // An empty canvas paints nothing and never calls band.
  if (size.isEmpty()) return;
  // One buffer of at most kCaptureBandRows rows is reused for every band.
  QImage image(size.width(), std::min(kCaptureBandRows, size.height()), QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) throw PlatformError(QStringLiteral("Not enough memory for the image."));
  for (int top = 0; top < size.height(); top += kCaptureBandRows) {
    const int rows = std::min(kCaptureBandRows, size.height() - top);
    // Cleared each pass, since the painters draw over whatever the previous band left.
    std::memset(image.bits(), 0, size_t(image.sizeInBytes()));  // transparent
    QPainter painter(&image);
    // Shifting up by top puts canvas row top + 5 on band row 5; the scope limits painting to this
    // band's rows.
    painter.translate(0, -top);
    const StarPaintScope scope{QRectF(0, top, size.width(), rows), {}};
    paintStarDiagram(painter, layout, scope);
    paintStarFieldsButtons(painter, layout, scope);
    // The painter ends before the band is handed on, so its drawing is complete.
    painter.end();
    // The last band may be short: rows says how many of its lines hold diagram.
    band(image, top, rows);
  }
}

QImage captureStarDiagram(const StarLayout& layout) {
  QImage image(captureSize(layout), QImage::Format_ARGB32_Premultiplied);
  paintStarDiagramBands(layout, [&image](const QImage& band, int top, int rows) {
    for (int y = 0; y < rows; ++y)
      std::memcpy(image.scanLine(top + y), band.constScanLine(y), size_t(band.bytesPerLine()));
  });
  return image;
}

QByteArray encodeStarCapture(const QImage& capture, DiagramExportBackground background, DiagramExportFormat format) {
  // The same conversion as the banded path, done in one pass over the whole capture.
  QImage rows = encoderRows(capture.size(), background);
  convertRows(capture, capture.height(), rows, 0);
  return encodeRows(rows, format);
}

QByteArray starDiagramPng(const StarLayout& layout) {
  return starDiagramBytes(layout, DiagramExportBackground::transparent, DiagramExportFormat::png);
}

DiagramFile diagramExportFile(const StarLayout& layout, DiagramExportBackground background,
                              DiagramExportFormat format, const QString& objectName) {
  DiagramFile file;
  if (format == DiagramExportFormat::jpg) {
    // JPEG has no alpha, so a transparent choice is overridden to white.
    background = DiagramExportBackground::white;
    file.groups = {FileTypeGroup{QStringLiteral("JPEG"), {QStringLiteral("jpg"), QStringLiteral("jpeg")}}};
    file.mimeType = QStringLiteral("image/jpeg");
    file.suggestedName = objectName + QStringLiteral(".jpg");
  } else {
    file.groups = {FileTypeGroup{QStringLiteral("PNG"), {QStringLiteral("png")}}};
    file.mimeType = QStringLiteral("image/png");
    file.suggestedName = objectName + QStringLiteral(".png");
  }
  file.bytes = starDiagramBytes(layout, background, format);
  return file;
}

}  // namespace tavrel
