#include "json_view/json_tree_viewer.h"

#include "core/case_blind.h"

#include "widgets/icons.h"
#include "widgets/theme.h"

#include <QEasingCurve>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <unordered_map>

namespace tavrel {

namespace json_viewer {

namespace {

const QString kRoot = QStringLiteral("root");

struct SortedEntry {
  QString key;
  QString lower;
  const Json* value;
};

std::vector<SortedEntry> sortedEntries(const Json& object) {
  std::vector<SortedEntry> entries;
  entries.reserve(object.size());
  for (auto it = object.begin(); it != object.end(); ++it) {
    QString key = QString::fromStdString(it.key());
    QString lower = key.toLower();
    entries.push_back({std::move(key), std::move(lower), &it.value()});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const SortedEntry& a, const SortedEntry& b) { return a.lower < b.lower; });
  return entries;
}

QString indexLabel(size_t i) { return QLatin1Char('[') + QString::number(i) + QLatin1Char(']'); }

// The walks below build the path in one buffer and cut it back after each
// child, so that only the paths that are kept are copied.
class PathBuffer {
 public:
  PathBuffer() : _path(kRoot) {}
  const QString& path() const { return _path; }
  qsizetype pushKey(const QString& key) {
    const qsizetype mark = _path.size();
    _path += QLatin1Char('.');
    _path += key;
    return mark;
  }
  qsizetype pushIndex(size_t i) {
    const qsizetype mark = _path.size();
    _path += QLatin1Char('[');
    _path += QString::number(i);
    _path += QLatin1Char(']');
    return mark;
  }
  void pop(qsizetype mark) { _path.truncate(mark); }

 private:
  QString _path;
};

// The lower-cased form of a line's text; the same string, shared, when
// lower-casing changes nothing (most previews).
QString lowerShared(const QString& text) {
  bool plain = true;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u >= 128 || (u >= u'A' && u <= u'Z')) {
      plain = false;
      break;
    }
  }
  if (plain) return text;
  QString lowered = lowerKeepingPositions(text);
  return lowered == text ? text : lowered;
}

// Builds the nodes in the order of the lines. Keys repeat in every record, so
// each distinct label (and its lower-cased form) is stored once and shared.
class IndexBuilder {
 public:
  explicit IndexBuilder(std::vector<JsonDocumentIndex::Node>& nodes) : _nodes(nodes) {}

  void walk(const Json& value, int depth, int parent, const QString& label, const QString& lowerLabel) {
    const int self = static_cast<int>(_nodes.size());
    JsonDocumentIndex::Node node;
    node.path = _path.path();
    node.label = label;
    node.lowerLabel = lowerLabel;
    node.preview = _jsonValueToShortString(value);
    node.lowerPreview = lowerShared(node.preview);
    node.depth = depth;
    node.parent = parent;
    node.kind = value.is_object() ? JsonNodeKind::object : value.is_array() ? JsonNodeKind::array : JsonNodeKind::leaf;
    _nodes.push_back(std::move(node));
    if (value.is_object()) {
      // Keys repeat in every record: each distinct one is converted once.
      std::vector<std::pair<const KeyLabel*, const Json*>> entries;
      entries.reserve(value.size());
      for (auto it = value.begin(); it != value.end(); ++it) entries.emplace_back(&keyLabel(it.key()), &it.value());
      std::stable_sort(entries.begin(), entries.end(),
                       [](const auto& a, const auto& b) { return a.first->sortKey < b.first->sortKey; });
      for (const auto& [key, child] : entries) {
        const auto mark = _path.pushKey(key->label);
        walk(*child, depth + 1, self, key->label, key->lowerLabel);
        _path.pop(mark);
      }
    } else if (value.is_array()) {
      for (size_t i = 0; i < value.size(); ++i) {
        const QString& index = indexLabelFor(i);
        const auto mark = _path.pushIndex(i);
        walk(value[i], depth + 1, self, index, index);
        _path.pop(mark);
      }
    }
    _nodes[static_cast<size_t>(self)].end = static_cast<int>(_nodes.size());
  }

 private:
  struct KeyLabel {
    QString label;
    QString sortKey;     // the order of an object's lines
    QString lowerLabel;  // what a search compares
  };
  const KeyLabel& keyLabel(const std::string& key) {
    auto it = _keys.find(key);
    if (it == _keys.end()) {
      QString label = QString::fromStdString(key);
      QString sortKey = label.toLower();
      QString lower = lowerShared(label);
      it = _keys.emplace(key, KeyLabel{std::move(label), std::move(sortKey), std::move(lower)}).first;
    }
    return it->second;
  }
  const QString& indexLabelFor(size_t i) {
    while (_indexLabels.size() <= i) _indexLabels.push_back(indexLabel(_indexLabels.size()));
    return _indexLabels[i];
  }

  std::vector<JsonDocumentIndex::Node>& _nodes;
  PathBuffer _path;
  std::unordered_map<std::string, KeyLabel> _keys;
  std::vector<QString> _indexLabels;
};

// The visible lines straight from the value: a view without a search needs
// no index, so a large document opens without making one.
void walkVisible(const Json& value, int depth, const QString& label, const QSet<QString>& expanded, PathBuffer& path,
                 std::vector<JsonFlatNode>& out) {
  const JsonNodeKind kind =
      value.is_object() ? JsonNodeKind::object : value.is_array() ? JsonNodeKind::array : JsonNodeKind::leaf;
  out.push_back({path.path(), depth, label, _jsonValueToShortString(value), kind, false});
  if (kind == JsonNodeKind::leaf || !expanded.contains(path.path())) return;
  if (value.is_object()) {
    for (const auto& e : sortedEntries(value)) {
      const auto mark = path.pushKey(e.key);
      walkVisible(*e.value, depth + 1, e.key, expanded, path, out);
      path.pop(mark);
    }
  } else {
    for (size_t i = 0; i < value.size(); ++i) {
      const auto mark = path.pushIndex(i);
      walkVisible(value[i], depth + 1, indexLabel(i), expanded, path, out);
      path.pop(mark);
    }
  }
}

void sortForOrder(QStringList& paths, JsonMatchOrder order) {
  // QString's operator< compares UTF-16 code units, so root.a[10] comes
  // before root.a[2].
  if (order == JsonMatchOrder::pathText) std::stable_sort(paths.begin(), paths.end());
}

}  // namespace

QString _jsonValueToShortString(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return QStringLiteral("null");
    case Json::value_t::string: {
      QString text = QString::fromStdString(value.get_ref<const std::string&>());
      text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
      return QLatin1Char('"') + text + QLatin1Char('"');
    }
    case Json::value_t::boolean:
      return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return QString::fromStdString(numberText(value));
    case Json::value_t::object:
      return QLatin1Char('{') + QString::number(value.size()) + QLatin1Char('}');
    case Json::value_t::array:
      return QLatin1Char('[') + QString::number(value.size()) + QLatin1Char(']');
    default:
      return QString::fromStdString(dumpJson(value));
  }
}

JsonDocumentIndex::JsonDocumentIndex(const Json& data) {
  IndexBuilder(_nodes).walk(data, 0, -1, kRoot, kRoot);
}

std::vector<char> JsonDocumentIndex::matches(const QString& loweredQuery, bool keys, bool values) const {
  std::vector<char> flags(_nodes.size(), 0);
  if (loweredQuery.isEmpty()) return flags;
  for (size_t i = 0; i < _nodes.size(); ++i) {
    const Node& n = _nodes[i];
    flags[i] = (keys && n.lowerLabel.contains(loweredQuery)) || (values && n.lowerPreview.contains(loweredQuery));
  }
  return flags;
}

std::vector<JsonFlatNode> JsonDocumentIndex::lines(const QSet<QString>& expanded, const std::vector<char>* flags) const {
  std::vector<JsonFlatNode> out;
  linesInto(out, expanded, flags);
  return out;
}

void JsonDocumentIndex::linesInto(std::vector<JsonFlatNode>& out, const QSet<QString>& expanded,
                                  const std::vector<char>* flags) const {
  // Clearing keeps the capacity, so a large list is refilled in memory that
  // is already mapped instead of faulting in fresh pages on every change.
  out.clear();
  for (size_t i = 0; i < _nodes.size();) {
    const Node& n = _nodes[i];
    out.push_back({n.path, n.depth, n.label, n.preview, n.kind, flags && (*flags)[i]});
    const bool open = n.kind != JsonNodeKind::leaf && expanded.contains(n.path);
    i = open ? i + 1 : static_cast<size_t>(n.end);
  }
}

QStringList JsonDocumentIndex::matchPaths(const std::vector<char>& flags) const {
  QStringList out;
  for (size_t i = 0; i < _nodes.size(); ++i)
    if (flags[i]) out.append(_nodes[i].path);
  return out;
}

QSet<QString> JsonDocumentIndex::ancestorsOfMatches(const std::vector<char>& flags) const {
  QSet<QString> out{kRoot};
  std::vector<char> done(_nodes.size(), 0);
  for (size_t i = 0; i < _nodes.size(); ++i) {
    if (!flags[i]) continue;
    for (int p = _nodes[i].parent; p >= 0 && !done[static_cast<size_t>(p)]; p = _nodes[static_cast<size_t>(p)].parent) {
      done[static_cast<size_t>(p)] = 1;
      out.insert(_nodes[static_cast<size_t>(p)].path);
    }
  }
  return out;
}

QSet<QString> JsonDocumentIndex::expandablePaths() const {
  QSet<QString> out{kRoot};
  for (const Node& n : _nodes)
    if (n.kind != JsonNodeKind::leaf) out.insert(n.path);
  return out;
}

std::vector<JsonFlatNode> _flattenJson(const QSet<QString>& expandedPaths, const QString& query, const Json& data,
                                       bool searchKeys, bool searchValues) {
  const JsonDocumentIndex index(data);
  const QString q = query.trimmed().isEmpty() ? QString() : lowerKeepingPositions(query);
  const std::vector<char> flags = index.matches(q, searchKeys, searchValues);
  return index.lines(expandedPaths, &flags);
}

QStringList _collectJsonMatchPaths(const QString& query, const Json& data, bool searchKeys, bool searchValues) {
  const QString q = lowerKeepingPositions(query.trimmed());
  if (q.isEmpty()) return {};
  const JsonDocumentIndex index(data);
  return index.matchPaths(index.matches(q, searchKeys, searchValues));
}

QSet<QString> _expandedAncestorsForQuery(const QString& query, const Json& data, bool searchKeys,
                                         bool searchValues) {
  const QString q = lowerKeepingPositions(query.trimmed());
  if (q.isEmpty()) return {};
  const JsonDocumentIndex index(data);
  return index.ancestorsOfMatches(index.matches(q, searchKeys, searchValues));
}

QSet<QString> _allExpandablePaths(const Json& data) { return JsonDocumentIndex(data).expandablePaths(); }

QSet<QString> _ancestorPathsForPath(const QString& path) {
  QSet<QString> out{kRoot};
  QString p = path;
  while (!p.isEmpty()) {
    out.insert(p);
    const qsizetype cut = std::max(p.lastIndexOf(QLatin1Char('.')), p.lastIndexOf(QLatin1Char('[')));
    if (cut < 0) break;
    p.truncate(cut);
  }
  return out;
}

QStringList matchPathsInOrder(const QString& query, const Json& data, bool searchKeys, bool searchValues,
                              JsonMatchOrder order) {
  QStringList paths = _collectJsonMatchPaths(query, data, searchKeys, searchValues);
  sortForOrder(paths, order);
  return paths;
}

QString lineText(const JsonFlatNode& node) {
  if (node.preview.isEmpty()) return node.keyLabel;
  return node.keyLabel + QLatin1String(": ") + node.preview;
}

std::vector<std::pair<int, int>> highlightRanges(const QString& text, const QString& query) {
  std::vector<std::pair<int, int>> out;
  if (query.isEmpty()) return out;
  const QString needle = lowerKeepingPositions(query);
  qsizetype from = 0;
  while (from <= text.size()) {
    const qsizetype at = indexOfCaseBlind(text, needle, from);
    if (at < 0) break;
    out.emplace_back(static_cast<int>(at), static_cast<int>(needle.size()));
    from = at + needle.size();
  }
  return out;
}

}  // namespace json_viewer

using namespace json_viewer;

namespace {

constexpr int kVerticalPad = 6;
constexpr int kLeadSlot = 22;
constexpr int kDisclosureSize = 18;
constexpr int kRevealMs = 180;
constexpr int kTypingPauseMs = 150;
// Documents from this many values on are indexed in the background.
constexpr size_t kBackgroundIndexFrom = 20000;

// Values in a document, counted up to `limit`.
size_t countValues(const Json& value, size_t limit, size_t seen = 0) {
  ++seen;
  if (value.is_structured())
    for (const auto& child : value) {
      if (seen >= limit) break;
      seen = countValues(child, limit, seen);
    }
  return seen;
}

QFont bodyFont(int px, int weight = QFont::Normal) {
  QFont f = QApplication::font();
  f.setPixelSize(px);
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

QColor withAlpha(QColor c, qreal alpha) {
  c.setAlphaF(static_cast<float>(alpha));
  return c;
}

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

// Lays the text out in `width`; gives the height taken.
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

}  // namespace

// ---------------------------------------------------------------------------
// JsonLineList

JsonLineList::JsonLineList(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName(QStringLiteral("jsonLineList"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  setFont(bodyFont(14));
  const QFontMetricsF fm(font());
  for (int c = 0; c < 128; ++c) _asciiAdvance[static_cast<size_t>(c)] = fm.horizontalAdvance(QChar(c));
  // Any character, not only ASCII: the font's widest glyph, with room for
  // glyphs that fall back to other fonts.
  _maxAdvance = std::max<qreal>(fm.maxWidth(), *std::max_element(_asciiAdvance.begin(), _asciiAdvance.end())) * 1.5;
  const QFontMetricsF bold(bodyFont(14, QFont::Bold));
  const qreal normalW = fm.horizontalAdvance(QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789"));
  const qreal boldW = bold.horizontalAdvance(QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789"));
  if (normalW > 0) _boldFactor = std::max<qreal>(1.0, boldW / normalW) * 1.05;
  _singleLineHeight = std::max<qreal>(fm.height(), kDisclosureSize);
  _animation = new QVariantAnimation(this);
  _animation->setDuration(kRevealMs);
  _animation->setEasingCurve(QEasingCurve::InOutCubic);
  connect(_animation, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { verticalScrollBar()->setValue(v.toInt()); });
  verticalScrollBar()->setSingleStep(32);
}

void JsonLineList::setLines(const std::vector<JsonFlatNode>* lines, const QSet<QString>* expanded,
                            const QString& query, const QString& currentPath) {
  _lines = lines;
  _expanded = expanded;
  _query = query;
  _loweredQuery = lowerKeepingPositions(query);
  _currentPath = currentPath;
  _pressed = -1;
  _hover = -1;
  _relayout();
  viewport()->update();
}

void JsonLineList::setCurrentPath(const QString& path) {
  _currentPath = path;
  viewport()->update();
}

int JsonLineList::lineCount() const { return _lines ? static_cast<int>(_lines->size()) : 0; }

qint64 JsonLineList::lineTop(int index) const {
  if (index < 0 || index >= lineCount()) return -1;
  return _tops[static_cast<size_t>(index)];
}

int JsonLineList::lineHeight(int index) const {
  if (index < 0 || index >= lineCount()) return 0;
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
  const int target = std::clamp(static_cast<int>(lineTop(index) - vh / 5), 0, maxScrollOffset());
  const int current = scrollOffset();
  _animation->stop();
  if (target == current) return;
  // A far line: jump close to it first, so the animation only shows the
  // last stretch instead of racing through the whole list.
  int from = current;
  if (std::abs(target - current) > 2 * std::max(vh, 1)) {
    from = std::clamp(target + (target > current ? -vh : vh), 0, maxScrollOffset());
    verticalScrollBar()->setValue(from);
  }
  _animation->setStartValue(from);
  _animation->setEndValue(target);
  _animation->start();
}

bool JsonLineList::isAnimating() const { return _animation->state() == QAbstractAnimation::Running; }

int JsonLineList::_textWidth(int depth) const {
  const int left = 8 + 12 * depth;
  return std::max(20, viewport()->width() - left - kLeadSlot - 8);
}

int JsonLineList::_measure(const JsonFlatNode& node, int textWidth) const {
  const qreal single = _singleLineHeight;
  const qreal oneLine = std::ceil(single) + 2 * kVerticalPad;
  // Short lines cannot wrap: even their widest characters, emphasised, fit.
  const qsizetype chars = node.keyLabel.size() + (node.preview.isEmpty() ? 0 : 2 + node.preview.size());
  if (chars * _maxAdvance * _boldFactor + 1 <= textWidth) return static_cast<int>(oneLine);
  const QString text = lineText(node);
  // Most other lines are ASCII: a sum of advances (with room for kerning
  // and emphasis) decides that they fit on one line without shaping them.
  qreal sum = 0;
  bool ascii = true;
  for (const QChar ch : text) {
    const ushort u = ch.unicode();
    if (u >= 128) { ascii = false; break; }
    sum += _asciiAdvance[u];
  }
  if (ascii) {
    if (!_query.isEmpty() && containsCaseBlind(text, _loweredQuery)) sum *= _boldFactor;
    if (sum * 1.02 + 1 <= textWidth) return static_cast<int>(oneLine);
  }
  QTextLayout layout(text, font());
  layout.setFormats(emphasis(text, _query));
  const qreal h = std::max(layoutText(layout, textWidth), single);
  return static_cast<int>(std::ceil(h)) + 2 * kVerticalPad;
}

void JsonLineList::_relayout() {
  const int n = lineCount();
  _tops.assign(static_cast<size_t>(n) + 1, 0);
  _layoutWidth = viewport()->width();
  qint64 y = 0;
  for (int i = 0; i < n; ++i) {
    _tops[static_cast<size_t>(i)] = y;
    const auto& node = (*_lines)[static_cast<size_t>(i)];
    y += _measure(node, _textWidth(node.depth));
  }
  _tops[static_cast<size_t>(n)] = y;
  _updateScrollBar();
}

void JsonLineList::_updateScrollBar() {
  const qint64 total = _tops.empty() ? 0 : _tops.back();
  const int vh = viewport()->height();
  const qint64 max = std::max<qint64>(0, total - vh);
  verticalScrollBar()->setRange(0, static_cast<int>(std::min<qint64>(max, std::numeric_limits<int>::max())));
  verticalScrollBar()->setPageStep(std::max(1, vh));
}

void JsonLineList::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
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
  const int offset = scrollOffset();
  const int vw = viewport()->width();
  const int vh = viewport()->height();
  const int first = std::max(0, lineAt(0));
  const QColor disclosure = withAlpha(theme::onSurface, 0.7);
  const QFontMetricsF fm(font());
  for (int i = first; i < n; ++i) {
    const qint64 top = _tops[static_cast<size_t>(i)] - offset;
    if (top >= vh) break;
    const auto& node = (*_lines)[static_cast<size_t>(i)];
    const int h = lineHeight(i);
    const QRectF lineRect(0.5, static_cast<qreal>(top) + 0.5, vw - 1.0, h - 1.0);
    const bool container = node.kind != JsonNodeKind::leaf;
    if (node.matches) p.fillRect(QRect(0, static_cast<int>(top), vw, h), withAlpha(theme::primary, 0.10));
    if (container && (i == _hover || i == _pressed))
      p.fillRect(QRect(0, static_cast<int>(top), vw, h), withAlpha(theme::onSurface, i == _pressed ? 0.12 : 0.06));
    if (!_currentPath.isEmpty() && node.path == _currentPath) {
      p.setPen(QPen(withAlpha(theme::primary, 0.8), 1));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(lineRect, 4, 4);
    }
    const int left = 8 + 12 * node.depth;
    const int y = static_cast<int>(top) + kVerticalPad;
    if (container) {
      const bool open = _expanded && _expanded->contains(node.path);
      const QPixmap icon = icons::pixmap(open ? QStringLiteral("expand_more") : QStringLiteral("chevron_right"),
                                         disclosure, kDisclosureSize, devicePixelRatioF());
      p.drawPixmap(left + (kLeadSlot - kDisclosureSize) / 2, y, icon);
    }
    const QString text = lineText(node);
    QTextLayout layout(text, font());
    layout.setFormats(emphasis(text, _query));
    layoutText(layout, _textWidth(node.depth));
    p.setPen(theme::onSurface);
    // Centre a single text line on the icon; longer texts start at the top.
    const qreal textY = y + (layout.lineCount() == 1 ? std::max<qreal>(0, (kDisclosureSize - fm.height()) / 2) : 0);
    layout.draw(&p, QPointF(left + kLeadSlot, textY));
  }
}

void JsonLineList::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  const int i = lineAt(event->position().toPoint().y());
  _pressed = (i >= 0 && (*_lines)[static_cast<size_t>(i)].kind != JsonNodeKind::leaf) ? i : -1;
  viewport()->update();
}

void JsonLineList::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
  const int i = lineAt(event->position().toPoint().y());
  const int pressed = _pressed;
  _pressed = -1;
  viewport()->update();
  if (pressed >= 0 && pressed == i) Q_EMIT lineTapped(i);
}

void JsonLineList::mouseMoveEvent(QMouseEvent* event) {
  const int i = lineAt(event->position().toPoint().y());
  const int hover = (i >= 0 && (*_lines)[static_cast<size_t>(i)].kind != JsonNodeKind::leaf) ? i : -1;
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
  if (event->type() == QEvent::Leave) {
    _hover = -1;
    viewport()->update();
  }
  return QAbstractScrollArea::viewportEvent(event);
}

// ---------------------------------------------------------------------------
// JsonTreeViewer

JsonTreeViewer::JsonTreeViewer(QWidget* parent) : JsonTreeViewer(nullptr, QString(), JsonMatchOrder::document, parent) {}

JsonTreeViewer::JsonTreeViewer(std::shared_ptr<const Json> data, const QString& rawText, JsonMatchOrder order,
                               QWidget* parent)
    : QWidget(parent), _order(order) {
  setObjectName(QStringLiteral("jsonTreeViewer"));
  _buildUi();
  setData(std::move(data), rawText);
}

JsonTreeViewer::~JsonTreeViewer() = default;

void JsonTreeViewer::_buildUi() {
  _stack = new QStackedLayout(this);
  _stack->setContentsMargins(0, 0, 0, 0);

  _rawView = new QPlainTextEdit(this);
  _rawView->setObjectName(QStringLiteral("jsonRawText"));
  _rawView->setReadOnly(true);
  _rawView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  _rawView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  _rawView->setFont(bodyFont(14));
  _stack->addWidget(_rawView);

  _treePage = new QWidget(this);
  auto* column = new QVBoxLayout(_treePage);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* searchRow = new QHBoxLayout;
  searchRow->setSpacing(0);
  _searchController = new QLineEdit(_treePage);
  _searchController->setObjectName(QStringLiteral("jsonSearchField"));
  _searchController->setPlaceholderText(QStringLiteral("Search JSON (keys / values)"));
  _searchController->addAction(icons::icon(QStringLiteral("search"), theme::onSurfaceVariant, 18),
                               QLineEdit::LeadingPosition);
  _searchController->setClearButtonEnabled(false);
  searchRow->addWidget(_searchController, 1);
  searchRow->addSpacing(8);

  const auto iconButton = [this](const QString& icon, const QString& tip, const QString& name) {
    auto* b = new QToolButton(_treePage);
    b->setObjectName(name);
    b->setIcon(icons::icon(icon, theme::onSurfaceVariant, 24));
    b->setIconSize(QSize(24, 24));
    b->setToolTip(tip);
    b->setAutoRaise(true);
    return b;
  };
  _previousButton = iconButton(QStringLiteral("keyboard_arrow_up"), QStringLiteral("Previous match"),
                               QStringLiteral("jsonPreviousMatch"));
  _nextButton =
      iconButton(QStringLiteral("keyboard_arrow_down"), QStringLiteral("Next match"), QStringLiteral("jsonNextMatch"));
  _counter = new QLabel(QStringLiteral("0/0"), _treePage);
  _counter->setObjectName(QStringLiteral("jsonMatchCounter"));
  _counter->setFont(bodyFont(12));
  searchRow->addWidget(_previousButton);
  searchRow->addWidget(_counter);
  searchRow->addWidget(_nextButton);

  const auto textButton = [this](const QString& text, const QString& name) {
    auto* b = new QPushButton(text, _treePage);
    b->setObjectName(name);
    b->setProperty("role", QStringLiteral("text"));
    b->setAutoDefault(false);
    b->setCursor(Qt::PointingHandCursor);
    return b;
  };
  auto* expand = textButton(QStringLiteral("Expand"), QStringLiteral("jsonExpandAll"));
  auto* collapse = textButton(QStringLiteral("Collapse"), QStringLiteral("jsonCollapseAll"));
  searchRow->addWidget(expand);
  searchRow->addWidget(collapse);
  column->addLayout(searchRow);
  column->addSpacing(6);

  auto* chipRow = new QHBoxLayout;
  chipRow->setSpacing(8);
  const QString chipStyle =
      QStringLiteral(
          "QPushButton { background: transparent; color: %1; border: 1px solid %2; border-radius: 8px;"
          " padding: 4px 12px; }"
          "QPushButton:checked { background-color: %3; color: %4; border-color: %3; }")
          .arg(theme::onSurfaceVariant.name(), theme::outline.name(), theme::secondaryContainer.name(),
               theme::onSecondaryContainer.name());
  const auto chip = [&](const QString& text, const QString& name) {
    auto* b = new QPushButton(text, _treePage);
    b->setObjectName(name);
    b->setCheckable(true);
    b->setChecked(true);
    b->setAutoDefault(false);
    b->setStyleSheet(chipStyle);
    b->setIcon(icons::icon(QStringLiteral("check"), theme::onSecondaryContainer, 18));
    b->setCursor(Qt::PointingHandCursor);
    return b;
  };
  _keysChip = chip(QStringLiteral("Keys"), QStringLiteral("jsonKeysChip"));
  _valuesChip = chip(QStringLiteral("Values"), QStringLiteral("jsonValuesChip"));
  _matchCount = new QLabel(_treePage);
  _matchCount->setObjectName(QStringLiteral("jsonMatchCount"));
  _matchCount->setFont(bodyFont(12));
  QPalette dim = _matchCount->palette();
  dim.setColor(QPalette::WindowText, withAlpha(theme::onSurface, 0.7));
  _matchCount->setPalette(dim);
  chipRow->addWidget(_keysChip);
  chipRow->addWidget(_valuesChip);
  chipRow->addWidget(_matchCount);
  chipRow->addStretch(1);
  column->addLayout(chipRow);
  column->addSpacing(8);

  _list = new JsonLineList(_treePage);
  column->addWidget(_list, 1);
  _stack->addWidget(_treePage);

  // Typing waits for a short pause, so a large document is searched once
  // per word rather than once per key.
  _typingPause = new QTimer(this);
  _typingPause->setSingleShot(true);
  _typingPause->setInterval(kTypingPauseMs);
  connect(_searchController, &QLineEdit::textEdited, _typingPause, qOverload<>(&QTimer::start));
  connect(_typingPause, &QTimer::timeout, this, &JsonTreeViewer::_searchWhenIndexed);
  connect(_previousButton, &QToolButton::clicked, this, &JsonTreeViewer::previousMatch);
  connect(_nextButton, &QToolButton::clicked, this, &JsonTreeViewer::nextMatch);
  connect(expand, &QPushButton::clicked, this, &JsonTreeViewer::expandAll);
  connect(collapse, &QPushButton::clicked, this, &JsonTreeViewer::collapseAll);
  connect(_keysChip, &QPushButton::clicked, this, &JsonTreeViewer::setSearchKeysSwitch);
  connect(_valuesChip, &QPushButton::clicked, this, &JsonTreeViewer::setSearchValuesSwitch);
  connect(_list, &JsonLineList::lineTapped, this, &JsonTreeViewer::toggleLine);
}

void JsonTreeViewer::setData(std::shared_ptr<const Json> data, const QString& rawText) {
  if (data && data->is_null()) data.reset();
  if (data != _data) {
    _documentIndex.reset();
    _pendingIndex = {};
    _matches.reset();
    if (data && countValues(*data, kBackgroundIndexFrom) >= kBackgroundIndexFrom) {
      // The task holds the document itself, so the viewer may go first.
      _pendingIndex = QtConcurrent::run([document = data] {
        return std::make_shared<const JsonDocumentIndex>(*document);
      });
    }
  }
  _data = std::move(data);
  _rawText = rawText;
  if (!_data) {
    _rawView->setPlainText(_rawText);
    _stack->setCurrentWidget(_rawView);
    _lines.clear();
    _matchPaths.clear();
    _list->setLines(&_lines, &_expandedPaths, QString(), QString());
    return;
  }
  _stack->setCurrentWidget(_treePage);
  _rebuild();
}

void JsonTreeViewer::setMatchOrder(JsonMatchOrder order) {
  if (order == _order) return;
  _order = order;
  if (_data) _rebuild();
}

QString JsonTreeViewer::searchText() const { return _searchController->text(); }

bool JsonTreeViewer::showsTree() const { return _data != nullptr; }

QString JsonTreeViewer::_trimmedQuery() const { return _searchController->text().trimmed(); }

QString JsonTreeViewer::currentMatchPath() const {
  if (_matchIndex < 0 || _matchIndex >= _matchPaths.size()) return {};
  return _matchPaths[_matchIndex];
}

void JsonTreeViewer::_rebuild() {
  if (!_data) return;
  const QString query = _trimmedQuery();
  const bool indexing = !_documentIndex && _pendingIndex.isValid() && !_pendingIndex.isFinished();
  if (!_documentIndex && (query.isEmpty() || indexing)) {
    _lines.clear();
    PathBuffer path;
    walkVisible(*_data, 0, QStringLiteral("root"), _expandedPaths, path, _lines);
    _matchPaths.clear();
    // A search typed before the document came runs once it is indexed.
    if (!query.isEmpty()) _searchWhenIndexed();
  } else {
    const std::vector<char>& flags = _matchFlags(query);
    _index().linesInto(_lines, _expandedPaths, &flags);
    _matchPaths = _matches->paths;
  }
  if (_matchIndex >= _matchPaths.size()) _matchIndex = 0;
  const qsizetype count = _matchPaths.size();
  _counter->setText(count == 0 ? QStringLiteral("0/0")
                               : QString::number(_matchIndex + 1) + QLatin1Char('/') + QString::number(count));
  _previousButton->setEnabled(count > 0);
  _nextButton->setEnabled(count > 0);
  _keysChip->setChecked(_searchKeys);
  _valuesChip->setChecked(_searchValues);
  _matchCount->setVisible(!query.isEmpty());
  _matchCount->setText(QString::number(count) + QStringLiteral(" matches"));
  _list->setLines(&_lines, &_expandedPaths, query, currentMatchPath());
}

const JsonDocumentIndex& JsonTreeViewer::_index() {
  if (!_documentIndex) {
    if (_pendingIndex.isValid()) {
      _documentIndex = _pendingIndex.result();
      _pendingIndex = {};
    } else {
      _documentIndex = std::make_shared<const JsonDocumentIndex>(*_data);
    }
  }
  return *_documentIndex;
}

void JsonTreeViewer::_searchWhenIndexed() {
  if (!_pendingIndex.isValid() || _pendingIndex.isFinished()) {
    _onSearchChanged(_searchController->text());
    return;
  }
  // The latest text is read when the index is ready; one wait at a time.
  if (_searchWaitsForIndex) return;
  _searchWaitsForIndex = true;
  auto* watcher = new QFutureWatcher<std::shared_ptr<const JsonDocumentIndex>>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
    watcher->deleteLater();
    _searchWaitsForIndex = false;
    _searchWhenIndexed();  // another document may have come meanwhile
  });
  watcher->setFuture(_pendingIndex);
}

const std::vector<char>& JsonTreeViewer::_matchFlags(const QString& query) {
  const QString lowered = lowerKeepingPositions(query.trimmed());
  if (!_matches || _matches->query != lowered || _matches->keys != _searchKeys || _matches->values != _searchValues) {
    MatchCache cache{lowered, _searchKeys, _searchValues, _order, _index().matches(lowered, _searchKeys, _searchValues),
                     {}};
    cache.paths = _index().matchPaths(cache.flags);
    sortForOrder(cache.paths, _order);
    _matches = std::move(cache);
  } else if (_matches->order != _order) {
    _matches->paths = _index().matchPaths(_matches->flags);
    sortForOrder(_matches->paths, _order);
    _matches->order = _order;
  }
  return _matches->flags;
}

void JsonTreeViewer::_openAncestorsOfMatches(const QString& query) {
  if (!_data || query.trimmed().isEmpty()) return;
  _expandedPaths.unite(_index().ancestorsOfMatches(_matchFlags(query)));
}

void JsonTreeViewer::setSearchText(const QString& text) {
  if (text == _searchController->text()) return;
  _typingPause->stop();
  _searchController->setText(text);
  _onSearchChanged(text);
}

void JsonTreeViewer::_onSearchChanged(const QString& text) {
  if (!_data) return;
  _resetMatchSelection();
  _openAncestorsOfMatches(text);
  _rebuild();
  if (text.trimmed().isEmpty()) return;
  // Typing fast queues one jump for the latest text only.
  if (_goToFirstPending) return;
  _goToFirstPending = true;
  QTimer::singleShot(0, this, [this] {
    if (!_goToFirstPending) return;  // a step by the user came first
    _goToFirstPending = false;
    if (!_data || _trimmedQuery().isEmpty() || _matchPaths.isEmpty()) return;
    _goToMatch(0, _matchPaths);
  });
}

void JsonTreeViewer::_goToMatch(int index, const QStringList& matches) {
  if (matches.isEmpty() || !_data) return;
  const int clamped = std::clamp(index, 0, static_cast<int>(matches.size()) - 1);
  const QString target = matches[clamped];
  _matchIndex = clamped;
  // Expanding can add lines; only then is a full walk needed again. The
  // target joins the set too, which changes no line when it is a leaf.
  bool opensLines = false;
  for (const QString& path : _ancestorPathsForPath(target)) {
    if (_expandedPaths.contains(path)) continue;
    _expandedPaths.insert(path);
    opensLines = opensLines || path != target || !_isLeafLine(target);
  }
  if (opensLines) {
    _rebuild();
  } else {
    const qsizetype count = _matchPaths.size();
    _counter->setText(QString::number(_matchIndex + 1) + QLatin1Char('/') + QString::number(count));
    _list->setCurrentPath(currentMatchPath());
  }
  _scrollToPath(target);
}

bool JsonTreeViewer::_isLeafLine(const QString& path) const {
  const auto it = std::find_if(_lines.begin(), _lines.end(), [&](const JsonFlatNode& n) { return n.path == path; });
  return it != _lines.end() && it->kind == JsonNodeKind::leaf;
}

void JsonTreeViewer::_scrollToPath(const QString& path) {
  // The list knows every line's position, so the line can be revealed as
  // soon as the layout has the viewport's final size.
  QTimer::singleShot(0, this, [this, path] {
    const auto it = std::find_if(_lines.begin(), _lines.end(), [&](const JsonFlatNode& n) { return n.path == path; });
    if (it == _lines.end()) return;
    _list->revealLine(static_cast<int>(it - _lines.begin()));
  });
}

void JsonTreeViewer::nextMatch() {
  _goToFirstPending = false;
  const int count = static_cast<int>(_matchPaths.size());
  if (count == 0) return;
  _goToMatch((_matchIndex + 1) % count, _matchPaths);
}

void JsonTreeViewer::previousMatch() {
  _goToFirstPending = false;
  const int count = static_cast<int>(_matchPaths.size());
  if (count == 0) return;
  _goToMatch((_matchIndex + count - 1) % count, _matchPaths);
}

void JsonTreeViewer::setSearchKeysSwitch(bool on) {
  _searchKeys = on;
  if (!_searchKeys && !_searchValues) _searchValues = true;
  _resetMatchSelection();
  _openAncestorsOfMatches(_trimmedQuery());
  _rebuild();
  _keysChip->setChecked(_searchKeys);
  _valuesChip->setChecked(_searchValues);
}

void JsonTreeViewer::setSearchValuesSwitch(bool on) {
  _searchValues = on;
  if (!_searchKeys && !_searchValues) _searchKeys = true;
  _resetMatchSelection();
  _openAncestorsOfMatches(_trimmedQuery());
  _rebuild();
  _keysChip->setChecked(_searchKeys);
  _valuesChip->setChecked(_searchValues);
}

void JsonTreeViewer::expandAll() {
  if (!_data) return;
  _expandedPaths.unite(_index().expandablePaths());
  _rebuild();
}

void JsonTreeViewer::collapseAll() {
  _expandedPaths.clear();
  _expandedPaths.insert(QStringLiteral("root"));
  _rebuild();
}

void JsonTreeViewer::toggleLine(int lineIndex) {
  if (lineIndex < 0 || lineIndex >= static_cast<int>(_lines.size())) return;
  const JsonFlatNode& node = _lines[static_cast<size_t>(lineIndex)];
  if (node.kind == JsonNodeKind::leaf) return;
  const QString path = node.path;
  if (!_expandedPaths.remove(path)) _expandedPaths.insert(path);
  _rebuild();
}

}  // namespace tavrel
