/*
 * Paints the tree's visible lines in a scroll area without a widget per line, using per-line tops:
 * a running sum with one more entry than there are lines, measured for the viewport's width.
 * setLines takes the lines, open paths, query and current path, then either adopts tops measured
 * elsewhere for the width with or without the scroll bar, or lays the lines out again itself.
 * lineAt binary-searches the tops to turn a y coordinate into a line; paintEvent uses it to find
 * the first visible line, and the mouse handlers use it for hover and press. A press and release
 * on the same container line emits lineTapped, and revealLine scrolls through an animation that
 * drives the scroll bar's value.
 */
#include "json_view/json_line_list.h"

#include "look/icons.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTextLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavrel {

namespace json_viewer {

// Starts from the application font, so only the pixel size and weight differ from the rest of the
// interface.
QFont bodyFont(int px, int weight) {
  QFont f = QApplication::font();
  f.setPixelSize(px);
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

}  // namespace json_viewer

using namespace json_viewer;

namespace {

// Icon size in pixels; it is also the floor of a line's single-line height.
constexpr int kDisclosureSize = 18;
constexpr int kRevealMs = 180;

}  // namespace

JsonLineList::JsonLineList(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName(QStringLiteral("jsonLineList"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  setFont(bodyFont(theme::kBodyMediumPx));
  _metrics.font = font();
  const QFontMetricsF fm(font());
  auto& advance = _metrics.asciiAdvance;
  // Advances for codes 0 to 127 are stored in _metrics, which metrics() hands to measuring work
  // off the list.
  for (int c = 0; c < 128; ++c) advance[static_cast<size_t>(c)] = fm.horizontalAdvance(QChar(c));
  // Any character, not only ASCII: the font's widest glyph, with room for
  // glyphs that fall back to other fonts.
  _metrics.maxAdvance = std::max<qreal>(fm.maxWidth(), *std::max_element(advance.begin(), advance.end())) * 1.5;
  const QFontMetricsF bold(bodyFont(theme::kBodyMediumPx, QFont::Bold));
  // Both widths come from the same sample. For example, normal 300 and bold 330 give a factor of
  // 1.1 × 1.05 = 1.155. A zero normal width leaves the factor at its default.
  const qreal normalW = fm.horizontalAdvance(QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789"));
  const qreal boldW = bold.horizontalAdvance(QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789"));
  if (normalW > 0) _metrics.boldFactor = std::max<qreal>(1.0, boldW / normalW) * 1.05;
  // Keeps a one-line text line at least as tall as its disclosure icon.
  _metrics.singleLineHeight = std::max<qreal>(fm.height(), kDisclosureSize);
  _animation = new QVariantAnimation(this);
  _animation->setDuration(kRevealMs);
  _animation->setEasingCurve(QEasingCurve::InOutCubic);
  // The animated value is a scroll position, and each step moves the scroll bar, which scrolls the
  // viewport.
  connect(_animation, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { verticalScrollBar()->setValue(v.toInt()); });
  verticalScrollBar()->setSingleStep(32);
}

JsonLineList::LayoutWidths JsonLineList::layoutWidths() const {
  LayoutWidths w;
  const int width = viewport()->width();
  // A bar that shows over the lines takes no width from them.
  const int bar = style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, verticalScrollBar())
                      ? 0
                      : style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
  const bool shown = verticalScrollBar()->isVisibleTo(this);
  // A shown bar has already narrowed the viewport, so its width is added back; a hidden one is
  // subtracted. For example, width 600 with a shown 12 px bar gives 612 and 600. A transient bar
  // counts as 0, so both widths are equal.
  w.withoutBar = shown ? width + bar : width;
  w.withBar = shown ? width : width - bar;
  w.viewportHeight = viewport()->height();
  // The height of a line with one line of text plus its padding; forLines uses it as the least a
  // line can take.
  w.shortestLine = static_cast<qint64>(std::ceil(_metrics.singleLineHeight)) + 2 * kVerticalPad;
  return w;
}

void JsonLineList::setLines(const JsonLines* lines, const JsonOpenPaths* open, const QString& query,
                            const QString& currentPath, LineTops tops, int topsWidth) {
  _lines = lines;
  _open = open;
  _query = query;
  _currentPath = currentPath;
  _pressed = -1;
  _hover = -1;
  const LayoutWidths widths = layoutWidths();
  // Tops are adopted only when there is one more entry than lines and they were measured at one of
  // the two possible widths; otherwise the layout runs here.
  const bool measured = !tops.empty() && tops.size() == static_cast<size_t>(lineCount()) + 1 &&
                        (topsWidth == widths.withoutBar || topsWidth == widths.withBar);
  if (measured) {
    // For the width the viewport takes once the bar shows or hides (the
    // scroll area does that a moment later): no layout again then.
    _tops = std::move(tops);
    _layoutWidth = topsWidth;
    _updateScrollBar();
  } else {
    _relayout();
  }
  viewport()->update();
}

void JsonLineList::setCurrentPath(const QString& path) {
  _currentPath = path;
  viewport()->update();
}

// Returns zero without lines or without an index, and every accessor checks this before it reads
// _tops.
int JsonLineList::lineCount() const { return _lines && _lines->index ? static_cast<int>(_lines->nodes.size()) : 0; }

qint64 JsonLineList::lineTop(int index) const {
  if (index < 0 || index >= lineCount()) return -1;
  return _tops[static_cast<size_t>(index)];
}

int JsonLineList::lineHeight(int index) const {
  if (index < 0 || index >= lineCount()) return 0;
  // A line's height is the gap between its top and the next entry, which exists for the last line
  // as well because _tops holds the total at its end.
  return static_cast<int>(_tops[static_cast<size_t>(index) + 1] - _tops[static_cast<size_t>(index)]);
}

int JsonLineList::lineAt(int viewportY) const {
  if (lineCount() == 0) return -1;
  const qint64 y = viewportY + static_cast<qint64>(scrollOffset());
  if (y < 0 || y >= _tops.back()) return -1;
  auto it = std::upper_bound(_tops.begin(), _tops.end(), y);
  return static_cast<int>(it - _tops.begin()) - 1;
}

int JsonLineList::scrollOffset() const { return verticalScrollBar()->value(); }
int JsonLineList::maxScrollOffset() const { return verticalScrollBar()->maximum(); }

void JsonLineList::jumpTo(int offset) {
  _animation->stop();
  verticalScrollBar()->setValue(std::clamp(offset, 0, maxScrollOffset()));
}

void JsonLineList::revealLine(int index) {
  if (index < 0 || index >= lineCount()) return;
  const int vh = viewport()->height();
  // For example, a line top of 1000 in a 500 px viewport gives 900, clamped to the scroll range.
  const int target = std::clamp(static_cast<int>(lineTop(index) - vh / 5), 0, maxScrollOffset());
  const int current = scrollOffset();
  _animation->stop();
  if (target == current) return;
  // A far line: jump close to it first, so the animation only shows the
  // last stretch instead of racing through the whole list.
  int from = current;
  // More than two viewport heights away counts as far. For example, from 0 to 5000 with a 500 px
  // viewport, the bar jumps to 4500 and only the last 500 px are animated.
  if (std::abs(target - current) > 2 * std::max(vh, 1)) {
    from = std::clamp(target + (target > current ? -vh : vh), 0, maxScrollOffset());
    verticalScrollBar()->setValue(from);
  }
  _animation->setStartValue(from);
  _animation->setEndValue(target);
  _animation->start();
}

bool JsonLineList::isAnimating() const { return _animation->state() == QAbstractAnimation::Running; }

bool JsonLineList::_isContainerLine(int index) const {
  return index >= 0 && index < lineCount() && _lines->index->isContainer(_lines->nodes[static_cast<size_t>(index)]);
}

void JsonLineList::_relayout() {
  // The width laid out for is kept so that resizeEvent can tell whether a new layout is needed.
  _layoutWidth = viewport()->width();
  if (lineCount() == 0) {
    // A single top of 0 makes the total height 0, so the scroll range is empty.
    _tops.assign(1, 0);
  } else {
    _tops = _metrics.tops(*_lines, _query, _layoutWidth);
  }
  _updateScrollBar();
}

void JsonLineList::_updateScrollBar() {
  const qint64 total = _tops.empty() ? 0 : _tops.back();
  const int vh = viewport()->height();
  const qint64 max = std::max<qint64>(0, total - vh);
  // The total is a qint64, but the scroll bar works in int, so its maximum is capped there.
  verticalScrollBar()->setRange(0, static_cast<int>(std::min<qint64>(max, std::numeric_limits<int>::max())));
  verticalScrollBar()->setPageStep(std::max(1, vh));
}

void JsonLineList::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // A resize that keeps the width changes only the height, so updating the scroll range and page
  // step is enough.
  if (viewport()->width() != _layoutWidth) {
    _relayout();
  } else {
    _updateScrollBar();
  }
}

void JsonLineList::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.setRenderHint(QPainter::Antialiasing);
  const int n = lineCount();
  if (n == 0) return;
  const JsonDocumentIndex& index = *_lines->index;
  const int offset = scrollOffset();
  const int vw = viewport()->width();
  const int vh = viewport()->height();
  // lineAt gives -1 when no line is at the top edge, which is clamped to 0. The loop stops at the
  // first line whose top is below the viewport.
  const int first = std::max(0, lineAt(0));
  const QColor disclosure = theme::withAlpha(theme::onSurface, 0.7);
  const QFontMetricsF fm(font());
  for (int i = first; i < n; ++i) {
    const qint64 top = _tops[static_cast<size_t>(i)] - offset;
    if (top >= vh) break;
    const int node = _lines->nodes[static_cast<size_t>(i)];
    const int depth = index.node(node).depth;
    const int h = lineHeight(i);
    // The half-pixel offset puts the 1 px outline on whole pixels.
    const QRectF lineRect(0.5, static_cast<qreal>(top) + 0.5, vw - 1.0, h - 1.0);
    const bool container = index.isContainer(node);
    const QRect band(0, static_cast<int>(top), vw, h);
    if (_lines->matches(node)) p.fillRect(band, theme::withAlpha(theme::primary, 0.10));
    if (container && (i == _hover || i == _pressed))
      p.fillRect(band, theme::withAlpha(theme::onSurface, i == _pressed ? theme::kPressOpacity : theme::kHoverOpacity));
    // The path is compared with the current match's path, and the match whose path equals it is
    // framed with a rounded outline.
    const QString path = (container || !_currentPath.isEmpty()) ? index.path(node) : QString();
    if (!_currentPath.isEmpty() && path == _currentPath) {
      p.setPen(QPen(theme::withAlpha(theme::primary, 0.8), 1));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(lineRect, 4, 4);
    }
    // Indents 12 px per depth level from an 8 px margin. The icon is centred in the leading slot,
    // and the text starts after that slot.
    const int left = 8 + 12 * depth;
    const int y = static_cast<int>(top) + kVerticalPad;
    if (container) {
      const bool open = _open && _open->isOpen(node);
      const QPixmap icon = icons::pixmap(open ? QStringLiteral("expand_more") : QStringLiteral("chevron_right"),
                                         disclosure, kDisclosureSize, devicePixelRatioF());
      p.drawPixmap(left + (kLeadSlot - kDisclosureSize) / 2, y, icon);
    }
    const QString text = nodeText(index, node);
    QTextLayout layout(text, font());
    layout.setFormats(emphasis(text, _query));
    layoutText(layout, _metrics.textWidth(vw, depth));
    p.setPen(theme::onSurface);
    // Centre a single text line on the icon; longer texts start at the top.
    const qreal textY = y + (layout.lineCount() == 1 ? std::max<qreal>(0, (kDisclosureSize - fm.height()) / 2) : 0);
    layout.draw(&p, QPointF(left + kLeadSlot, textY));
  }
}

void JsonLineList::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  const int i = lineAt(event->position().toPoint().y());
  // Only container lines can be pressed, and a press anywhere else clears the pressed line.
  _pressed = _isContainerLine(i) ? i : -1;
  viewport()->update();
}

void JsonLineList::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
  const int i = lineAt(event->position().toPoint().y());
  const int pressed = _pressed;
  _pressed = -1;
  viewport()->update();
  // The tap fires only if the release is on the line that was pressed, so moving off the line
  // before releasing cancels it.
  if (pressed >= 0 && pressed == i) Q_EMIT lineTapped(i);
}

void JsonLineList::mouseMoveEvent(QMouseEvent* event) {
  const int i = lineAt(event->position().toPoint().y());
  // Only container lines track hover, and the pointing cursor shows that they can be toggled.
  const int hover = _isContainerLine(i) ? i : -1;
  if (hover != _hover) {
    _hover = hover;
    viewport()->setCursor(hover >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    viewport()->update();
  }
  QAbstractScrollArea::mouseMoveEvent(event);
}

void JsonLineList::leaveEvent(QEvent* event) {
  _hover = -1;
  viewport()->update();
  QAbstractScrollArea::leaveEvent(event);
}

bool JsonLineList::viewportEvent(QEvent* event) {
  // The viewport's own Leave events come through here, so the hover is cleared there too, as well
  // as in leaveEvent.
  if (event->type() == QEvent::Leave) {
    _hover = -1;
    viewport()->update();
  }
  return QAbstractScrollArea::viewportEvent(event);
}

}  // namespace tavrel
