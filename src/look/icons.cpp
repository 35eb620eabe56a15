#include "look/icons.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <optional>

#if defined(Q_OS_LINUX)
#include <sys/resource.h>
#include <unistd.h>
#endif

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

constexpr bool nameBefore(const char* a, const char* b) {
  for (; *a && *a == *b; ++a, ++b) {
  }
  return static_cast<unsigned char>(*a) < static_cast<unsigned char>(*b);
}

constexpr bool inNameOrder() {
  for (size_t i = 1; i < std::size(kCodepoints); ++i)
    if (!nameBefore(kCodepoints[i - 1].name, kCodepoints[i].name)) return false;
  return true;
}
// Looked up by halves: no table to build before the first icon.
static_assert(inNameOrder(), "the codepoint table must be sorted by name");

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
  const QByteArray actual = substitutes().value(name, name).toLatin1();
  const auto* end = std::end(kCodepoints);
  const auto* it = std::lower_bound(std::begin(kCodepoints), end, actual.constData(),
                                    [](const Entry& e, const char* key) { return nameBefore(e.name, key); });
  if (it == end || actual != it->name) return {};
  const char32_t cp = it->codepoint;
  return QString::fromUcs4(&cp, 1);
}

namespace {

QImage drawGlyph(const QString& name, const QColor& color, int pixelSize, qreal devicePixelRatio) {
  QImage image(QSize(pixelSize, pixelSize) * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(devicePixelRatio);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setFont(font(pixelSize));
  p.setPen(color);
  p.drawText(QRect(0, 0, pixelSize, pixelSize), Qt::AlignCenter, glyph(name));
  return image;
}

// The glyph thread runs below the UI thread, as far as the background
// pool's threads do (kPoolNiceSteps, core/background.h, which this layer
// does not include): on Linux, where Qt's thread priorities do nothing, by
// its nice value, that many steps above the UI (main) thread's.
void drawBelowUiThread() {
#if defined(Q_OS_LINUX)
  constexpr int kNiceSteps = 5;
  const int target = std::min(19, ::getpriority(PRIO_PROCESS, ::getpid()) + kNiceSteps);
  if (::getpriority(PRIO_PROCESS, 0) < target) ::setpriority(PRIO_PROCESS, 0, target);
#endif
}

void stopGlyphPool() {
  glyphPool().clear();
  glyphPool().waitForDone();
}

}  // namespace

QPixmap pixmap(const QString& name, const QColor& color, int pixelSize, qreal devicePixelRatio) {
  return QPixmap::fromImage(drawGlyph(name, color, pixelSize, devicePixelRatio));
}

QThreadPool& glyphPool() {
  static QThreadPool pool;
  static const bool made = [] {
    pool.setObjectName(QStringLiteral("tavrel glyphs"));
    pool.setMaxThreadCount(1);
    pool.setThreadPriority(QThread::LowPriority);
    qAddPostRoutine(stopGlyphPool);
    return true;
  }();
  (void)made;
  return pool;
}

struct GlyphAhead::Drawing {
  enum State { pending, drawing, done, dropped };
  std::atomic<int> state{pending};
  QImage image;  // the thread's until `done`, then read only
};

GlyphAhead::GlyphAhead(QString name, QColor color, int pixelSize)
    : _name(std::move(name)), _color(color), _pixelSize(pixelSize) {
  if (!onUiThread() || !loadFont()) return;
  _drawing = std::make_shared<Drawing>();
  glyphPool().start([drawing = _drawing, name = _name, color, pixelSize] {
    drawBelowUiThread();
    int expected = Drawing::pending;
    if (!drawing->state.compare_exchange_strong(expected, Drawing::drawing)) return;
    drawing->image = drawGlyph(name, color, pixelSize, 1.0);
    drawing->state.store(Drawing::done, std::memory_order_release);
  });
}

QPixmap GlyphAhead::pixmap(qreal devicePixelRatio) const {
  if (_drawing && devicePixelRatio == 1.0) {
    int state = _drawing->state.load(std::memory_order_acquire);
    if (state == Drawing::done) return QPixmap::fromImage(_drawing->image);
    // Not begun: the thread need not draw it now.
    if (state == Drawing::pending) _drawing->state.compare_exchange_strong(state, Drawing::dropped);
  }
  return icons::pixmap(_name, _color, _pixelSize, devicePixelRatio);
}

namespace {

// The 1x glyphs are drawn ahead from the moment the icon is made, and taken
// the first time the icon is asked for anything: a screen makes dozens of
// icons, and the UI thread draws none of them. What the pixmaps make is the
// icon of 1x and 2x pixmaps this used to make at once, and every question
// goes to it, so sizes, modes and scaling stay Qt's own. A question at 1x is answered from the 1x pixmaps alone, as
// the icon of both answers it; the 2x ones, four times the pixels, are
// drawn when a question is asked at a higher scale.
class GlyphIconEngine final : public QIconEngine {
 public:
  GlyphIconEngine(const QString& name, QColor color, std::optional<QColor> disabled, int pixelSize)
      : _normal(name, color, pixelSize) {
    if (disabled) _disabled = GlyphAhead(name, *disabled, pixelSize);
  }

  QIconEngine* clone() const override { return new GlyphIconEngine(*this); }
  QString key() const override { return QStringLiteral("tavrel.glyph"); }
  bool isNull() override { return false; }

  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return _drawn(1.0).actualSize(size, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return _drawn(2.0).availableSizes(mode, state);
  }
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const qreal scale = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    _drawn(scale).paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return _drawn(1.0).pixmap(size, mode, state);
  }
  // `size` is in device pixels, as QIcon asks for it.
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    if (!(scale > 1.0)) return pixmap(size, mode, state);
    const QSize logical(qRound(size.width() / scale), qRound(size.height() / scale));
    return _drawn(scale).pixmap(logical, scale, mode, state);
  }

 private:
  const QIcon& _drawn(qreal scale) {
    if (_oneX.isNull()) _add(_oneX, 1.0);
    if (!(scale > 1.0)) return _oneX;
    if (_both.isNull()) {
      _both = _oneX;
      _add(_both, 2.0);
    }
    return _both;
  }
  void _add(QIcon& icon, qreal ratio) const {
    icon.addPixmap(_normal.pixmap(ratio), QIcon::Normal);
    if (_disabled) icon.addPixmap(_disabled->pixmap(ratio), QIcon::Disabled);
  }

  GlyphAhead _normal;
  std::optional<GlyphAhead> _disabled;  // none: the style derives it
  QIcon _oneX;  // the 1x pixmaps
  QIcon _both;  // the 1x and the 2x pixmaps
};

}  // namespace

QIcon icon(const QString& name, const QColor& color, int pixelSize) {
  return QIcon(new GlyphIconEngine(name, color, std::nullopt, pixelSize));
}

QIcon icon(const QString& name, const QColor& color, const QColor& disabledColor, int pixelSize) {
  return QIcon(new GlyphIconEngine(name, color, disabledColor, pixelSize));
}

}  // namespace tavrel::icons
