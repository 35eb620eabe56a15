/*
 * Builds a line's display text, its search emphasis and its wrapped height, and turns the heights
 * of the visible lines into tops. measure tries two cheap width estimates before it shapes any
 * text, and only a line that may wrap is laid out with QTextLayout. tops runs measure over
 * parallel slices, each with its own copy of the font, and then makes a running sum of the
 * heights. JsonVisibleLines builds each flat node from the index when it is asked for.
 */
#include "json_tree/json_lines.h"

#include "core/background.h"
#include "look/colors.h"

#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace tavrel::json_viewer {

// Each range from highlightRanges becomes one bold, primary-coloured format; a text with no match
// gives an empty list.
QList<QTextLayout::FormatRange> emphasis(const QString& text, const QString& query) {
  QList<QTextLayout::FormatRange> formats;
  for (const auto& [start, length] : highlightRanges(text, query)) {
    QTextLayout::FormatRange r;
    r.start = start;
    r.length = length;
    r.format.setFontWeight(QFont::Bold);
    r.format.setForeground(theme::primary);
    formats.append(r);
  }
  return formats;
}

// Breaks at a word boundary where it can and mid-word otherwise, stacking each line under the
// last; the result is the sum of the line heights.
qreal layoutText(QTextLayout& layout, qreal width) {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  qreal y = 0;
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  return y;
}

QString nodeText(const JsonDocumentIndex& index, int node) {
  const QStringView preview = index.preview(node);
  QString text = index.label(node);
  text.reserve(text.size() + 2 + preview.size());
  text += QLatin1String(": ");
  text += preview;
  return text;
}

// The left margin is 8 plus 12 per level, then come the lead slot and 8 on the right. For example,
// width 400 at depth 2 gives 400 - 32 - 22 - 8 = 338, and the result is never below 20.
int JsonLineMetrics::textWidth(int viewportWidth, int depth) const {
  const int left = 8 + 12 * depth;
  return std::max(20, viewportWidth - left - kLeadSlot - 8);
}

int JsonLineMetrics::measure(const JsonDocumentIndex& index, int node, bool emphasised, const QString& query,
                             int textWidth) const {
  const qreal single = singleLineHeight;
  const qreal oneLine = std::ceil(single) + 2 * kVerticalPad;
  // Short lines cannot wrap: even their widest characters, emphasised, fit.
  const QStringView preview = index.preview(node);
  // chars counts the label, then ": " and the preview unless the preview is empty. At width 338
  // with maxAdvance 20, a 14-character line needs 14 × 20 × 1.15 + 1 = 323, so it is taken as one
  // line without measuring.
  const qsizetype chars = index.labelLength(node) + (preview.isEmpty() ? 0 : 2 + preview.size());
  if (chars * maxAdvance * boldFactor + 1 <= textWidth) return static_cast<int>(oneLine);
  // Most other lines are ASCII: a sum of advances (with room for kerning
  // and emphasis) decides that they fit on one line without shaping them.
  qreal sum = 0;
  bool ascii = true;
  const auto add = [&](QStringView part) {
    for (const QChar ch : part) {
      const char16_t u = ch.unicode();
      if (u >= 128) {
        ascii = false;
        return;
      }
      sum += asciiAdvance[u];
    }
  };
  // key gives null for an array element, whose label "[i]" has i = -1 - label.
  if (const QString* key = index.key(node)) {
    add(*key);
  } else {
    // "[i]", without making its text
    sum += asciiAdvance['['] + asciiAdvance[']'];
    // Adds one digit advance per decimal digit, least significant first. Label -124 gives k = 123
    // and the digits 3, 2, 1, and the loop stops once k is below 10.
    for (int k = -1 - index.node(node).label;; k /= 10) {
      sum += asciiAdvance[static_cast<size_t>('0' + k % 10)];
      if (k < 10) break;
    }
  }
  if (ascii) add(u": ");
  if (ascii) add(preview);
  // A non-ASCII character stops the sum and sends the line to shaping. An ASCII sum is scaled for
  // bold and needs 2% plus one pixel of slack to count as fitting.
  if (ascii) {
    if (emphasised) sum *= boldFactor;
    if (sum * 1.02 + 1 <= textWidth) return static_cast<int>(oneLine);
  }
  const QString text = nodeText(index, node);
  QTextLayout layout(text, font);
  layout.setFormats(emphasis(text, query));
  // The height is at least one single line, rounded up before the padding is added above and
  // below.
  const qreal h = std::max(layoutText(layout, textWidth), single);
  return static_cast<int>(std::ceil(h)) + 2 * kVerticalPad;
}

LineTops JsonLineMetrics::tops(const JsonLines& lines, const QString& query, int viewportWidth,
                                          const std::atomic_bool* cancel) const {
  const size_t n = lines.nodes.size();
  // out[i] ends as the top of line i, and out[n] as the total height.
  LineTops out(n + 1);
  out[0] = 0;
  // Heights are measured in parallel slices, each with a font of its own
  // (a font caches its engine and is not to be shared between threads),
  // then summed up.
  std::atomic_bool stopped{false};
  forSlices(
      n,
      [&](size_t begin, size_t end) {
        JsonLineMetrics own = *this;
        own.font.fromString(font.toString());
        for (size_t i = begin; i < end; ++i) {
          // Cancellation is checked every 4096 lines. Any slice that stops makes the whole result
          // empty, because its remaining heights are unset.
          if ((i & 4095) == 0 && cancel && cancel->load(std::memory_order_relaxed)) {
            stopped = true;
            return;
          }
          const int node = lines.nodes[i];
          out[i + 1] = own.measure(*lines.index, node, lines.emphasised(node), query,
                                   textWidth(viewportWidth, lines.index->node(node).depth));
        }
      },
      32768);
  if (stopped) return {};
  // For example, heights 30, 44, 30 become tops 0, 30, 74, 104.
  for (size_t i = 0; i < n; ++i) out[i + 1] += out[i];
  return out;
}

// The match state comes from the hits with the current keys and values switches, so the same node
// can read as matching or not.
JsonFlatNode JsonVisibleLines::operator[](size_t i) const {
  const int node = _lines->nodes[i];
  return _lines->index->line(node, _lines->matches(node));
}

}  // namespace tavrel::json_viewer
