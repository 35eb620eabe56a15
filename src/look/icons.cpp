#include "look/icons.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QThread>

#include <atomic>

namespace tavrel::icons {

namespace {

struct Entry {
  const char* name;
  char32_t codepoint;
};

constexpr Entry kCodepoints[] = {
#include "material_icon_codepoints.inc"
};

// Outlined glyphs the font does not have, and what stands in for them.
const QHash<QString, QString>& substitutes() {
  static const QHash<QString, QString> table{
      {QStringLiteral("cloud_outline"), QStringLiteral("cloud_queue")},
      {QStringLiteral("cloud_off_outline"), QStringLiteral("cloud_off")},
      {QStringLiteral("visibility_outline"), QStringLiteral("visibility")},
      {QStringLiteral("edit_outline"), QStringLiteral("mode_edit_outline")},
      {QStringLiteral("gpp_bad_outlined"), QStringLiteral("gpp_bad")},
      {QStringLiteral("edit_outlined"), QStringLiteral("mode_edit_outline")},
      {QStringLiteral("copy_all_outlined"), QStringLiteral("copy_all")},
      {QStringLiteral("folder_outlined"), QStringLiteral("folder_open")},
      {QStringLiteral("folder_off_outlined"), QStringLiteral("folder_off")},
      {QStringLiteral("filter_alt_outline"), QStringLiteral("filter_list")},
  };
  return table;
}

const QHash<QString, char32_t>& table() {
  static const QHash<QString, char32_t> t = [] {
    QHash<QString, char32_t> h;
    for (const auto& e : kCodepoints) h.insert(QString::fromLatin1(e.name), e.codepoint);
    return h;
  }();
  return t;
}

// The family registered, set once on the UI thread; pool threads that paint
// icons only read it.
std::atomic<const QString*> g_family{nullptr};

bool onUiThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

}  // namespace

bool loadFont(const QString& assetsPath) {
  if (g_family.load(std::memory_order_acquire)) return true;
  // The font database is the UI thread's to change.
  if (!onUiThread()) return false;
  QStringList candidates;
  if (!assetsPath.isEmpty()) candidates << QDir(assetsPath).filePath(QStringLiteral("fonts/MaterialIcons-Regular.ttf"));
  const QString buildDir = qEnvironmentVariable("TAVREL_BUILD_DIR");
  if (!buildDir.isEmpty()) candidates << buildDir + QStringLiteral("/data/assets/fonts/MaterialIcons-Regular.ttf");
  candidates << QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");
  // The system may hold the same family in other files (the package installs
  // WOFF2 and WOFF beside the TTF), and of a family's equal faces the one
  // registered last is drawn with: the system's are read in first, so the
  // TTF below wins and no glyph waits on a WOFF2 file's Brotli decoding.
  (void)QFontDatabase::families();
  for (const QString& path : candidates) {
    if (!QFile::exists(path)) continue;
    const int id = QFontDatabase::addApplicationFont(path);
    if (id < 0) continue;
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) continue;
    g_family.store(new QString(families.front()), std::memory_order_release);
    return true;
  }
  return false;
}

QFont font(int pixelSize) {
  loadFont();
  const QString* family = g_family.load(std::memory_order_acquire);
  QFont f(family ? *family : QStringLiteral("Material Icons"));
  f.setPixelSize(pixelSize);
  f.setStyleStrategy(QFont::NoFontMerging);
  return f;
}

QString glyph(const QString& name) {
  const QString actual = substitutes().value(name, name);
  auto it = table().find(actual);
  if (it == table().end()) return {};
  const char32_t cp = *it;
  return QString::fromUcs4(&cp, 1);
}

QPixmap pixmap(const QString& name, const QColor& color, int pixelSize, qreal devicePixelRatio) {
  QPixmap pm(QSize(pixelSize, pixelSize) * devicePixelRatio);
  pm.setDevicePixelRatio(devicePixelRatio);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setFont(font(pixelSize));
  p.setPen(color);
  p.drawText(QRect(0, 0, pixelSize, pixelSize), Qt::AlignCenter, glyph(name));
  return pm;
}

QIcon icon(const QString& name, const QColor& color, int pixelSize) {
  QIcon result;
  result.addPixmap(pixmap(name, color, pixelSize, 1.0));
  result.addPixmap(pixmap(name, color, pixelSize, 2.0));
  return result;
}

}  // namespace tavrel::icons
