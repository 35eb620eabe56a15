/*
 * Paints the cells of a results grid with a QPainter: plain and wrapped text, a dash, boolean
 * icons or pills, rows of permission icons and an id with an open button beside it. Text wrapping
 * goes through one layout routine, which both wrappedTextHeight and CellPainter::drawText use, so
 * a row's measured height and its drawn lines agree. Hit-test geometry (idLinkButtonRect,
 * permissionSlotRects) is computed by free functions that the painter also calls, so clicks land
 * on exactly what was drawn. Icon pixmaps are rendered once per name, colour, size and pixel
 * ratio, then reused from a process-wide cache.
 */
#include "grid_view/results_grid_paint.h"

#include "look/icons.h"
#include "widgets/theme.h"

#include <QFontMetrics>
#include <QHash>
#include <QLinearGradient>
#include <QPixmap>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

namespace tavrel::gridpaint {

namespace {

constexpr int kIcon = 18;
constexpr int kIdButton = 28;
constexpr int kIdGap = 6;
constexpr int kSlotGap = 6;
constexpr int kMaxLines = 200;
constexpr int kFadeHeight = 12;

// Icon name and colour of one permission token.
struct PermissionStyle {
  QString icon;
  QColor color;
};

// Tokens are matched exactly and are case sensitive; any token not listed here gets the admin icon
// in the error colour.
PermissionStyle permissionStyle(const QString& token) {
  if (token == QLatin1String("READ")) return {QStringLiteral("visibility"), theme::primary};
  if (token == QLatin1String("EDIT")) return {QStringLiteral("mode_edit_outline"), theme::secondary};
  if (token == QLatin1String("CREATE")) return {QStringLiteral("add_circle_outline"), theme::tertiary};
  if (token == QLatin1String("DELETE")) return {QStringLiteral("delete_outline"), theme::error};
  if (token == QLatin1String("VIEW ALL")) return {QStringLiteral("manage_search"), theme::primary};
  return {QStringLiteral("admin_panel_settings"), theme::error};
}

QTextOption wrapOption(Qt::Alignment align) {
  QTextOption o(align);
  // A word longer than the line is broken inside the word instead of running past the cell.
  o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  return o;
}

}  // namespace

QColor dividerColor() { return theme::withAlpha(theme::outlineVariant, 0.35); }
QColor headerBackground() { return theme::surfaceContainerHighest; }
QColor rowTint() { return theme::withAlpha(theme::surfaceContainerHighest, 0.25); }

// The pixel size replaces the base font's size; the family and other attributes of the grid font
// are kept.
QFont headerFont(const QFont& base) {
  QFont f(base);
  f.setPixelSize(theme::kTitleSmallPx);
  f.setWeight(QFont::Medium);
  return f;
}

QFont mediumLabelFont(const QFont& base) {
  QFont f(base);
  f.setPixelSize(theme::kLabelMediumPx);
  f.setWeight(QFont::DemiBold);
  return f;
}

namespace {

// Lays `text` out in lines of `width` into `layout`, breaking at its line
// feeds as well as softly, at most 200 lines; returns the lines' height.
// Measuring and drawing share it, so a cell shows exactly what it measured.
double layOutWrapped(QTextLayout& layout, const QFont& font, const QString& text, double width,
                     Qt::Alignment align) {
  QString lines = text;
  // CRLF must be replaced before a bare LF, or each CRLF would become a stray carriage return plus
  // a separator.
  lines.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
  lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
  layout.setText(lines);
  layout.setFont(font);
  layout.setTextOption(wrapOption(align));
  double height = 0;
  int count = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // A zero or negative width is raised to 1 so lines are still created, one character or so per
    // line.
    line.setLineWidth(std::max(1.0, width));
    line.setPosition(QPointF(0, height));
    height += line.height();
    // Text past the 200th line is not laid out at all, so it is neither measured nor drawn.
    if (++count == kMaxLines) break;
  }
  layout.endLayout();
  // Empty text still reports one line of the font's height, so a blank wrapped cell keeps a normal
  // row height.
  return std::max(height, QFontMetricsF(font).height());
}

}  // namespace

double wrappedTextHeight(const QFont& font, const QString& text, double width) {
  QTextLayout layout;
  return layOutWrapped(layout, font, text, width, Qt::AlignLeft | Qt::AlignTop);
}

// The cache is static and has no eviction, so each distinct key stays for the life of the process.
void drawIcon(QPainter& p, const QRect& rect, const QString& name, const QColor& color, int px) {
  static QHash<QString, QPixmap> cache;
  // A painter with no device falls back to a pixel ratio of 1.
  const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  const QString key = QStringLiteral("%1|%2|%3|%4").arg(name).arg(color.rgba()).arg(px).arg(dpr);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.insert(key, icons::pixmap(name, color, px, dpr));
  // The pixmap is centred in the rectangle, e.g. an 18 px icon in a 28 px rectangle starts 5 px in
  // from each edge.
  p.drawPixmap(QRect(rect.left() + (rect.width() - px) / 2, rect.top() + (rect.height() - px) / 2, px, px), *it);
}

QIcon menuIcon(const QString& name) { return icons::icon(name, theme::onSurfaceVariant, kIcon); }

// The text width is capped so the gap and button always fit, e.g. with an inner width of 100 and
// text 150 wide: min(150, 100 - 6 - 28) = 66, so the button spans 72..100.
QRect idLinkButtonRect(const QRect& inner, int, const QString& text, const QFont& font) {
  const QFontMetrics fm(font);
  const int textWidth = std::min(fm.horizontalAdvance(text), std::max(0, inner.width() - kIdGap - kIdButton));
  return QRect(inner.left() + textWidth + kIdGap, inner.top() + (inner.height() - kIdButton) / 2, kIdButton,
               kIdButton);
}

std::vector<QRect> permissionSlotRects(const QRect& inner, int slotCount, int) {
  std::vector<QRect> rects;
  // Total width of the row of slots, e.g. 3 slots: 3*18 + 2*6 = 66, centred in the inner
  // rectangle; 0 slots give an empty vector.
  const int width = slotCount * kIcon + std::max(0, slotCount - 1) * kSlotGap;
  int x = inner.left() + (inner.width() - width) / 2;
  const int y = inner.top() + (inner.height() - kIcon) / 2;
  for (int i = 0; i < slotCount; ++i, x += kIcon + kSlotGap) rects.emplace_back(x, y, kIcon, kIcon);
  return rects;
}

// The painter is held by reference and must outlive this object; the header and medium fonts are
// derived once here from the cell font.
CellPainter::CellPainter(QPainter& p, const QFont& cellFont, bool booleanIcons)
    : _p(p), _cell(cellFont), _header(headerFont(cellFont)), _medium(mediumLabelFont(cellFont)),
      _booleanIcons(booleanIcons) {}

// Draws a single line of header-font height at the top of the cell, elided on the right.
void CellPainter::drawSummary(const QRect& inner, const QString& text) {
  _p.setFont(_header);
  _p.setPen(theme::onSurface);
  const QFontMetrics fm(_header);
  _p.drawText(QRect(inner.left(), inner.top(), inner.width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
              fm.elidedText(text, Qt::ElideRight, inner.width()));
}

void CellPainter::drawDash(const QRect& inner, int) {
  _p.setFont(_medium);
  _p.setPen(theme::withAlpha(theme::onSurfaceVariant, 0.45));
  _p.drawText(inner, Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("\u2014"));
}

void CellPainter::drawBoolean(const QRect& inner, bool value, int) {
  const QColor color = value ? theme::primary : theme::error;
  if (_booleanIcons) {
    drawIcon(_p, inner, value ? QStringLiteral("check_circle") : QStringLiteral("cancel"), color, kIcon);
    return;
  }
  QFont f = _medium;
  f.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
  const QString text = value ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
  const QFontMetrics fm(f);
  // The pill is the text plus 20 px of padding, capped at the cell width, and 10 px taller than
  // the font's height.
  const int w = std::min(inner.width(), fm.horizontalAdvance(text) + 20);
  const int h = fm.height() + 10;
  const QRect pill(inner.left() + (inner.width() - w) / 2, inner.top() + (inner.height() - h) / 2, w, h);
  // save/restore keeps the antialiasing, pen and brush of the pill from reaching the later text
  // and cell drawing.
  _p.save();
  _p.setRenderHint(QPainter::Antialiasing);
  _p.setPen(QPen(theme::withAlpha(color, 0.35), 1));
  _p.setBrush(theme::withAlpha(color, 0.12));
  // The half-pixel inset puts the 1 px outline on pixel centres so it renders crisp.
  _p.drawRoundedRect(QRectF(pill).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  _p.restore();
  _p.setFont(f);
  _p.setPen(color);
  _p.drawText(pill, Qt::AlignCenter | Qt::TextSingleLine, text);
}

void CellPainter::drawPermissions(const QRect& inner, const std::vector<PermissionSlot>& permSlots, int flags) {
  // Rectangles are computed for every slot, absent ones too, so each present icon keeps the
  // position of its slot.
  const auto rects = permissionSlotRects(inner, int(permSlots.size()), flags);
  for (size_t i = 0; i < permSlots.size(); ++i) {
    if (!permSlots[i].present) continue;
    const PermissionStyle style = permissionStyle(permSlots[i].token);
    drawIcon(_p, rects[i], style.icon, style.color, kIcon);
  }
}

void CellPainter::drawIdLink(const QRect& inner, const QString& text, int flags) {
  const QRect button = idLinkButtonRect(inner, flags, text, _cell);
  // The text gets everything left of the button minus the gap; wrapping is masked out so the id
  // always draws as one elided line beside the button.
  drawText(QRect(inner.left(), inner.top(), std::max(0, button.left() - kIdGap - inner.left()), inner.height()), text,
           false, flags & ~kWrap);
  drawIcon(_p, button, QStringLiteral("open_in_new"), theme::primary, kIcon);
}

void CellPainter::drawText(const QRect& inner, const QString& text, bool alignRight, int flags, const QColor& color) {
  // An empty or inverted rectangle draws nothing.
  if (inner.width() <= 0 || inner.height() <= 0) return;
  _p.setFont(_cell);
  _p.setPen(color.isValid() ? color : theme::onSurface);
  const Qt::Alignment horizontal = alignRight ? Qt::AlignRight : Qt::AlignLeft;
  const QFontMetrics fm(_cell);
  // Unwrapped text shows only its first line, vertically centred and elided to the width.
  if (!(flags & kWrap)) {
    _p.drawText(inner, int(horizontal | Qt::AlignVCenter | Qt::TextSingleLine),
                fm.elidedText(firstLineOf(text), Qt::ElideRight, inner.width()));
    return;
  }
  QTextLayout layout;
  const double needed = layOutWrapped(layout, _cell, text, inner.width(), horizontal | Qt::AlignTop);
  _p.save();
  // The clip keeps overflowing lines inside the cell; restore undoes it on both return paths.
  _p.setClipRect(inner, Qt::IntersectClip);
  if (needed <= inner.height()) {
    // Text that fits sits 8 px from the top in an open row, otherwise centred, e.g. height 40 and
    // needed 30 gives a top offset of 5.
    const double top = (flags & kTop) ? inner.top() + 8 : inner.top() + (inner.height() - needed) / 2;
    layout.draw(&_p, QPointF(inner.left(), top));
    _p.restore();
    return;
  }
  // Overflow: top-aligned, cut at the cell, the last lines fading out.
  layout.draw(&_p, QPointF(inner.left(), inner.top() + 4));
  // The gradient runs from transparent surface to opaque surface over the last 12 px, over the
  // lines already drawn.
  QLinearGradient fade(0, inner.bottom() - kFadeHeight, 0, inner.bottom());
  fade.setColorAt(0, theme::withAlpha(theme::surface, 0));
  fade.setColorAt(1, theme::surface);
  // QRect::bottom() is the last pixel row, so the height of 12 + 1 covers the cell down to its
  // bottom edge.
  _p.fillRect(QRect(inner.left(), inner.bottom() - kFadeHeight, inner.width(), kFadeHeight + 1), fade);
  _p.restore();
}

}  // namespace tavrel::gridpaint
