/*
 * Puts PNG images on the system clipboard for the library. The registrar's registry gets one
 * SystemImageClipboard, which decodes the bytes first and refuses data that is not a readable PNG.
 */
#include "platform/image_clipboard.h"
#include "platform/plugin_registry.h"
#include "plugins/plugin_table.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

namespace tavrel::plugins {

namespace {
class SystemImageClipboard : public ImageClipboard {
 public:
  bool setPng(const QByteArray& png) override {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    const QImage image = QImage::fromData(png, "PNG");
    if (image.isNull()) return false;
    // Both forms: programs that read raw PNG and those that take an image.
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/png"), png);
    data->setImageData(image);
    // QClipboard takes ownership of the mime data, so it is not deleted here.
    clipboard->setMimeData(data);
    return true;
  }
};
}  // namespace

void registerClipboard(PluginRegistrar* registrar) {
  registrar->registry().add<ImageClipboard>(std::make_shared<SystemImageClipboard>());
}

}  // namespace tavrel::plugins
