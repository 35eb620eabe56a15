#include "schema/diagram_export.h"

#include "core/errors.h"
#include "schema/star_paint.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tavrel {

namespace {

QByteArray encodePng(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");  // zlib's default level
  if (!writer.write(image)) throw PlatformError(writer.errorString());
  return bytes;
}

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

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
  if (setjmp(errors.jump)) {
    std::memcpy(message, errors.message, JMSG_LENGTH_MAX);
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, out, size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  for (int i = 0; i < info.num_components; ++i) {
    info.comp_info[i].h_samp_factor = 1;
    info.comp_info[i].v_samp_factor = 1;
  }
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels + static_cast<qsizetype>(info.next_scanline) * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

void releaseImagePages(QImage& image) {
#if defined(Q_OS_LINUX)
  constexpr qsizetype kLarge = 32 << 20;
  constexpr uintptr_t kSlice = 8 << 20;
  if (image.sizeInBytes() < kLarge || !image.isDetached()) return;
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto bits = reinterpret_cast<uintptr_t>(image.bits());
  // Whole pages inside the pixels only: the allocator keeps its own data
  // in front of them.
  const uintptr_t end = (bits + static_cast<uintptr_t>(image.sizeInBytes())) & ~(page - 1);
  for (uintptr_t at = (bits + page - 1) & ~(page - 1); at < end; at += kSlice)
    madvise(reinterpret_cast<void*>(at), std::min(kSlice, end - at), MADV_DONTNEED);
#else
  Q_UNUSED(image);
#endif
}

QImage captureStarDiagram(const StarLayout& layout) {
  const QSize size(static_cast<int>(std::ceil(layout.canvas.width())),
                   static_cast<int>(std::ceil(layout.canvas.height())));
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  paintStarDiagram(painter, layout);
  paintStarFieldsButtons(painter, layout);
  painter.end();
  return image;
}

QByteArray encodeTransparentPng(const QImage& capture) {
  QImage straight = capture.convertToFormat(QImage::Format_ARGB32);
  QByteArray bytes = encodePng(straight);
  releaseImagePages(straight);
  return bytes;
}

QImage composeOverWhite(const QImage& capture) {
  QImage white(capture.size(), QImage::Format_RGB32);
  white.fill(Qt::white);
  QPainter painter(&white);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.drawImage(0, 0, capture.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  painter.end();
  QImage rgb = white.convertToFormat(QImage::Format_RGB888);
  releaseImagePages(white);
  return rgb;
}

QByteArray encodeJpeg(const QImage& image, int quality) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  char message[JMSG_LENGTH_MAX] = {};
  const bool ok =
      compressJpeg(rgb.constBits(), rgb.width(), rgb.height(), rgb.bytesPerLine(), quality, &out, &size, message);
  QByteArray bytes;
  if (ok) bytes = QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(size));
  std::free(out);
  if (!ok) throw PlatformError(QStringLiteral("JPEG encoding failed: %1").arg(QString::fromLocal8Bit(message)));
  return bytes;
}

DiagramFile diagramExportFile(const QImage& capture, DiagramExportBackground background, DiagramExportFormat format,
                              const QString& objectName) {
  DiagramFile file;
  if (format == DiagramExportFormat::jpg) {
    file.groups = {FileTypeGroup{QStringLiteral("JPEG"), {QStringLiteral("jpg"), QStringLiteral("jpeg")}}};
    file.mimeType = QStringLiteral("image/jpeg");
    file.suggestedName = objectName + QStringLiteral(".jpg");
    QImage white = composeOverWhite(capture);
    file.bytes = encodeJpeg(white, 92);
    releaseImagePages(white);
    return file;
  }
  file.groups = {FileTypeGroup{QStringLiteral("PNG"), {QStringLiteral("png")}}};
  file.mimeType = QStringLiteral("image/png");
  file.suggestedName = objectName + QStringLiteral(".png");
  if (background == DiagramExportBackground::transparent) {
    file.bytes = encodeTransparentPng(capture);
  } else {
    QImage white = composeOverWhite(capture);
    file.bytes = encodePng(white);
    releaseImagePages(white);
  }
  return file;
}

}  // namespace tavrel
