/*
 * Registers a UrlLauncher that hands each URL to the desktop's default handler through
 * QDesktopServices; it gives true only when Qt reports the URL as opened.
 */
#include "platform/plugin_registry.h"
#include "platform/url_launcher.h"
#include "plugins/plugin_table.h"

#include <QDesktopServices>

namespace tavrel::plugins {

namespace {
class DesktopUrlLauncher : public UrlLauncher {
 public:
  bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};
}  // namespace

void registerUrlLauncher(PluginRegistrar* registrar) {
  registrar->registry().add<UrlLauncher>(std::make_shared<DesktopUrlLauncher>());
}

}  // namespace tavrel::plugins
