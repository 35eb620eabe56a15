#include "json_view/json_tree_viewer.h"

#include "core/case_blind.h"

#include "widgets/icons.h"
#include "widgets/theme.h"

#include <QEasingCurve>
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

#include <algorithm>

namespace tavrel {

namespace json_viewer {

namespace {

const QString kRoot = QStringLiteral("root");

// Lower-cased once per call; the node tests lower-case as they compare, so
// that no lower-cased copy of every label and preview has to be made.
struct Matcher {
  QString query;  // lowerKeepingPositions, trimmed by the caller
  bool keys = true;
  bool values = true;

  bool matches(const QString& label, const QString& preview) const {
    if (query.isEmpty()) return false;
    if (keys && containsCaseBlind(label, query)) return true;
    if (values && containsCaseBlind(preview, query)) return true;
    return false;
  }
};

// An object's entries sorted by their lower-cased keys (UTF-16 code units);
// keys equal but for case keep their document order.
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

struct Flattener {
  const QSet<QString>& expanded;
  Matcher matcher;
  std::vector<JsonFlatNode> out;
  PathBuffer path;

  void walk(const Json& value, int depth, const QString& label) {
    JsonFlatNode node;
    node.path = path.path();
    node.depth = depth;
    node.keyLabel = label;
    node.preview = _jsonValueToShortString(value);
    node.kind = value.is_object() ? JsonNodeKind::object : value.is_array() ? JsonNodeKind::array : JsonNodeKind::leaf;
    node.matches = matcher.matches(node.keyLabel, node.preview);
    const bool open = node.kind != JsonNodeKind::leaf && expanded.contains(node.path);
    out.push_back(std::move(node));
    if (!open) return;
    if (value.is_object()) {
      for (const auto& e : sortedEntries(value)) {
        const auto mark = path.pushKey(e.key);
        walk(*e.value, depth + 1, e.key);
        path.pop(mark);
      }
    } else {
      for (size_t i = 0; i < value.size(); ++i) {
        const auto mark = path.pushIndex(i);
        walk(value[i], depth + 1, indexLabel(i));
        path.pop(mark);
      }
    }
  }
};

struct MatchCollector {
  Matcher matcher;
  QStringList* matches = nullptr;        // pre-order list of matching paths
  QSet<QString>* ancestors = nullptr;    // containers with a match below
  PathBuffer path;

  // True when the node or anything below it matches.
  bool visit(const Json& value, const QString& label) {
    bool any = false;
    if (matcher.matches(label, _jsonValueToShortString(value))) {
      if (matches) matches->append(path.path());
      any = true;
    }
    bool below = false;
    if (value.is_object()) {
      for (const auto& e : sortedEntries(value)) {
        const auto mark = path.pushKey(e.key);
        below = visit(*e.value, e.key) || below;
        path.pop(mark);
      }
    } else if (value.is_array()) {
      for (size_t i = 0; i < value.size(); ++i) {
        const auto mark = path.pushIndex(i);
        below = visit(value[i], indexLabel(i)) || below;
        path.pop(mark);
      }
    }
    if (below && ancestors) ancestors->insert(path.path());
    return any || below;
  }
};

void collectExpandable(const Json& value, PathBuffer& path, QSet<QString>& out) {
  if (value.is_object()) {
    out.insert(path.path());
    for (auto it = value.begin(); it != value.end(); ++it) {
      const auto mark = path.pushKey(QString::fromStdString(it.key()));
      collectExpandable(it.value(), path, out);
      path.pop(mark);
    }
  } else if (value.is_array()) {
    out.insert(path.path());
    for (size_t i = 0; i < value.size(); ++i) {
      const auto mark = path.pushIndex(i);
      collectExpandable(value[i], path, out);
      path.pop(mark);
    }
  }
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

std::vector<JsonFlatNode> _flattenJson(const QSet<QString>& expandedPaths, const QString& query, const Json& data,
                                       bool searchKeys, bool searchValues) {
  Flattener f{expandedPaths, Matcher{query.trimmed().isEmpty() ? QString() : lowerKeepingPositions(query), searchKeys,
                                      searchValues},
              {}, {}};
  f.walk(data, 0, kRoot);
  return std::move(f.out);
}

QStringList _collectJsonMatchPaths(const QString& query, const Json& data, bool searchKeys, bool searchValues) {
  QStringList out;
  const QString q = lowerKeepingPositions(query.trimmed());
  if (q.isEmpty()) return out;
  MatchCollector c{Matcher{q, searchKeys, searchValues}, &out, nullptr, {}};
  c.visit(data, kRoot);
  return out;
}

QSet<QString> _expandedAncestorsForQuery(const QString& query, const Json& data, bool searchKeys,
                                         bool searchValues) {
  QSet<QString> out;
  const QString q = lowerKeepingPositions(query.trimmed());
  if (q.isEmpty()) return out;
  out.insert(kRoot);
  MatchCollector c{Matcher{q, searchKeys, searchValues}, nullptr, &out, {}};
  c.visit(data, kRoot);
  return out;
}

QSet<QString> _allExpandablePaths(const Json& data) {
  QSet<QString> out{kRoot};
  PathBuffer path;
  collectExpandable(data, path, out);
  return out;
}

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
  // QString's operator< compares UTF-16 code units, so root.a[10] comes
  // before root.a[2].
  if (order == JsonMatchOrder::pathText) std::stable_sort(paths.begin(), paths.end());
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
  const QFontMetricsF fm(font());
  const qreal single = std::max<qreal>(fm.height(), kDisclosureSize);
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

  connect(_searchController, &QLineEdit::textChanged, this, &JsonTreeViewer::_onSearchChanged);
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
  _lines = _flattenJson(_expandedPaths, query, *_data, _searchKeys, _searchValues);
  _matchPaths = matchPathsInOrder(query, *_data, _searchKeys, _searchValues, _order);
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

void JsonTreeViewer::setSearchText(const QString& text) { _searchController->setText(text); }

void JsonTreeViewer::_onSearchChanged(const QString& text) {
  if (!_data) return;
  _resetMatchSelection();
  _expandedPaths.unite(_expandedAncestorsForQuery(text, *_data, _searchKeys, _searchValues));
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
  const qsizetype before = _expandedPaths.size();
  _expandedPaths.unite(_ancestorPathsForPath(target));
  // Expanding can add lines; only then is a full walk needed again.
  if (_expandedPaths.size() != before) {
    _rebuild();
  } else {
    const qsizetype count = _matchPaths.size();
    _counter->setText(QString::number(_matchIndex + 1) + QLatin1Char('/') + QString::number(count));
    _list->setCurrentPath(currentMatchPath());
  }
  _scrollToPath(target);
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
  if (_data) _expandedPaths.unite(_expandedAncestorsForQuery(_trimmedQuery(), *_data, _searchKeys, _searchValues));
  _rebuild();
  _keysChip->setChecked(_searchKeys);
  _valuesChip->setChecked(_searchValues);
}

void JsonTreeViewer::setSearchValuesSwitch(bool on) {
  _searchValues = on;
  if (!_searchKeys && !_searchValues) _searchKeys = true;
  _resetMatchSelection();
  if (_data) _expandedPaths.unite(_expandedAncestorsForQuery(_trimmedQuery(), *_data, _searchKeys, _searchValues));
  _rebuild();
  _keysChip->setChecked(_searchKeys);
  _valuesChip->setChecked(_searchValues);
}

void JsonTreeViewer::expandAll() {
  if (!_data) return;
  _expandedPaths.unite(_allExpandablePaths(*_data));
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
