#pragma once
// A read-only, searchable tree of one JSON value, drawn as a flat list of
// lines (one per visible node). The walks over the value are plain functions
// so that they can be checked without widgets; the widget only keeps the
// state (search text, switches, expanded paths, current match) and paints the
// visible lines of a virtual list.
//
// A large document has millions of lines, so nothing is kept per line but a
// node number: the document index holds every node's structure and its texts
// in two buffers, and a line's texts are made only when it is painted or
// asked for. A typed search runs on the thread pool and is applied in one step.
#include "core/json.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QFuture>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QWidget>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;
class QTimer;
class QToolButton;
class QVariantAnimation;

namespace tavrel {

enum class JsonNodeKind : std::uint8_t { object, array, leaf };

// One visible line.
struct JsonFlatNode {
  QString path;
  int depth = 0;
  QString keyLabel;
  QString preview;
  JsonNodeKind kind = JsonNodeKind::leaf;
  bool matches = false;
};

// The order in which "Previous/Next match" step through the matches: the
// order of the lines with everything expanded, or sorted by the path text
// (UTF-16 code units), as the Search tab's dialog has it.
enum class JsonMatchOrder { document, pathText };

namespace json_viewer {

// Leaves elements unset when a vector grows: a large one is then first
// written, page by page, by whichever thread fills that part of it.
template <typename T>
class UnsetAllocator : public std::allocator<T> {
 public:
  template <typename U>
  struct rebind {
    using other = UnsetAllocator<U>;
  };
  UnsetAllocator() noexcept = default;
  template <typename U>
  UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// Node numbers: of each visible line, or of each match.
using NodeList = std::vector<int, UnsetAllocator<int>>;
// Tops of the lines in content coordinates, one past the last included.
using LineTops = std::vector<qint64, UnsetAllocator<qint64>>;

// Paths: "root"; an object's entry P + "." + key; an array element P + "[i]".
// Keys are not escaped.

// Preview of a value: "null", a quoted text with line feeds shown as "\n",
// numbers and booleans as plain text, "{n}" / "[n]" for containers.
QString _jsonValueToShortString(const Json& value);

// The visible lines in pre-order. `query` is used as given (callers trim it);
// a blank query matches nothing.
std::vector<JsonFlatNode> _flattenJson(const QSet<QString>& expandedPaths, const QString& query, const Json& data,
                                       bool searchKeys, bool searchValues);

// Paths of every matching node over the whole value, in the lines' order
// with everything expanded. Trims the query itself.
QStringList _collectJsonMatchPaths(const QString& query, const Json& data, bool searchKeys, bool searchValues);

// "root" and every container with a match below it; empty for a blank query.
QSet<QString> _expandedAncestorsForQuery(const QString& query, const Json& data, bool searchKeys, bool searchValues);

// "root" and the path of every object and array.
QSet<QString> _allExpandablePaths(const Json& data);

// The path itself and every prefix cut at its last "." or "[", plus "root".
QSet<QString> _ancestorPathsForPath(const QString& path);

// The match list in the given order.
QStringList matchPathsInOrder(const QString& query, const Json& data, bool searchKeys, bool searchValues,
                              JsonMatchOrder order);

// Where a lowered query occurs in one node: in its label, in its preview, or
// anywhere in its line's text (label, ": ", preview; what is emphasised).
enum JsonHit : std::uint8_t { labelHit = 1, previewHit = 2, lineHit = 4 };
inline bool hitMatches(std::uint8_t hit, bool keys, bool values) {
  return (keys && (hit & labelHit)) || (values && (hit & previewHit));
}

// Every node of a value once, in the order of its lines with everything
// expanded. A node is a few numbers; the previews of all nodes sit end to end
// in one buffer and their lower-cased forms (lowerKeepingPositions) in a
// second of the same length, and each distinct key is stored once, so that a
// search scans one text and no line owns a string. Never changed once made.
class JsonDocumentIndex {
 public:
  struct Node {
    std::int32_t parent = -1;  // -1 for root
    std::int32_t end = 0;      // one past the last node below
    std::int32_t label = 0;    // a key's number, or -1 - i for array element i
    std::uint32_t text = 0;    // where the preview starts in the buffers
    std::uint16_t depth = 0;
    JsonNodeKind kind = JsonNodeKind::leaf;
  };

  // The whole value.
  explicit JsonDocumentIndex(const Json& data);
  // The whole value of a JSON text, read without decoding it first; null
  // where the text does not decode or is a JSON null, as decoding does.
  static std::shared_ptr<const JsonDocumentIndex> fromText(const QString& text);
  // Only the lines open under `expanded`: a closed container's nodes are left
  // out. What a large document shows while its whole index is being made.
  JsonDocumentIndex(const Json& data, const QSet<QString>& expanded);
  // The same read from a JSON text in one quick pass; null where the text
  // does not hold one JSON value (its brackets are checked, not its every
  // token).
  static std::shared_ptr<const JsonDocumentIndex> openPartFromText(const QString& text,
                                                                   const QSet<QString>& expanded);

  int size() const { return static_cast<int>(_nodes.size()); }
  const Node& node(int i) const { return _nodes[static_cast<size_t>(i)]; }
  bool isContainer(int i) const { return node(i).kind != JsonNodeKind::leaf; }
  QString label(int i) const;
  int labelLength(int i) const;
  // The key a node is under; null for an array element.
  const QString* key(int i) const {
    const std::int32_t l = node(i).label;
    return l >= 0 ? &_keys[static_cast<size_t>(l)] : nullptr;
  }
  QStringView preview(int i) const;
  QString path(int i) const;
  // Appends what a node adds to its parent's path: "." and the key, or "[i]".
  void appendLabel(int i, QString& out) const;
  // The line of a node, made on demand.
  JsonFlatNode line(int i, bool matches) const;

  // Hit bits (JsonHit) of every node for a lower-cased query; all 0 for an
  // empty one. Gives up early (an empty result) once `cancel` is set.
  std::vector<std::uint8_t> hits(const QString& loweredQuery, const std::atomic_bool* cancel = nullptr) const;
  NodeList matchNodes(const std::vector<std::uint8_t>& hits, bool keys, bool values) const;
  // Sorts nodes by their path text, equal paths kept in order.
  void sortByPath(NodeList& nodes) const;
  QStringList paths(const NodeList& nodes) const;
  // Containers whose paths are equal stand for one path: the first of them.
  // Paths are all distinct unless a key holds a "." or a "[".
  int pathOwner(int container) const {
    return _pathOwners.empty() ? container : _pathOwners[static_cast<size_t>(container)];
  }
  bool pathsAreDistinct() const { return _pathOwners.empty(); }
  // The containers whose paths are in `paths`; `found` gets those paths.
  void findContainers(const QSet<QString>& paths, std::vector<int>& nodes, QSet<QString>& found) const;

 private:
  friend class IndexBuilder;
  JsonDocumentIndex() = default;
  bool _lineSpans(int i, QStringView loweredQuery) const;
  void _findPathOwners();

  std::vector<Node> _nodes;
  std::vector<std::int32_t> _pathOwners;  // empty while paths are distinct
  std::vector<QString> _keys;
  std::vector<QString> _lowerKeys;
  QString _text;   // previews end to end, one sentinel past the last
  QString _lower;  // the same lower-cased, position for position
};

// A line's text: the label, then ": " and the preview when there is one.
QString lineText(const JsonFlatNode& node);

// Every occurrence of `query` in `text`, case-insensitively, left to right
// without overlap, as (start, length) pairs. Empty for an empty query.
std::vector<std::pair<int, int>> highlightRanges(const QString& text, const QString& query);

// The open paths ("root", a container's path, or any prefix a step to a
// match opened) over one index: a flag per container, and as text only the
// paths that no container of that index has, so that opening every
// container, or a search that opens thousands, makes no string per line.
// Without an index, every path is text.
class JsonOpenPaths {
 public:
  explicit JsonOpenPaths(QSet<QString> paths = {QStringLiteral("root")});

  const std::shared_ptr<const JsonDocumentIndex>& index() const { return _index; }
  // The same set of paths over another index (or none).
  void setIndex(std::shared_ptr<const JsonDocumentIndex> index);
  bool isOpen(int node) const {
    return node >= 0 && static_cast<size_t>(node) < _open.size() && _open[static_cast<size_t>(_index->pathOwner(node))];
  }
  // Opens the node's path and every prefix of it cut at a "." or a "[";
  // true when a container's lines open.
  bool openTo(int node);
  void toggle(int container);
  // "root" and every container with a match below it.
  void openAncestorsOfMatches(const std::vector<std::uint8_t>& hits, bool keys, bool values);
  // "root" and every object and array.
  void openAll();
  // Only "root".
  void clear();
  QSet<QString> paths() const;
  // The visible lines in pre-order: a container's nodes are skipped unless it is open.
  void visibleLines(NodeList& out) const;

 private:
  void _openContainer(int node) { _open[static_cast<size_t>(_index->pathOwner(node))] = 1; }
  void _openRoot();
  // Opens each path: the containers that have it, or as text; true when a
  // container's lines open.
  bool _insert(const QSet<QString>& paths);

  std::shared_ptr<const JsonDocumentIndex> _index;
  std::vector<std::uint8_t> _open;  // per node of the index, set at a path's owner
  QSet<QString> _text;
};

// The lines of the viewer: which nodes are shown and which of them match.
struct JsonLines {
  std::shared_ptr<const JsonDocumentIndex> index;
  NodeList nodes;                      // one per visible line
  std::vector<std::uint8_t> hits;       // per node of the index; empty without a search
  bool keys = true;
  bool values = true;

  bool matches(int node) const {
    return !hits.empty() && hitMatches(hits[static_cast<size_t>(node)], keys, values);
  }
  bool emphasised(int node) const { return !hits.empty() && (hits[static_cast<size_t>(node)] & lineHit); }
};

// The font figures a line's height is measured with, so that a search on the
// thread pool lays its lines out as the list would.
struct JsonLineMetrics {
  QFont font;
  std::array<qreal, 128> asciiAdvance{};
  qreal boldFactor = 1.15;
  qreal singleLineHeight = 20;
  qreal maxAdvance = 20;

  int textWidth(int viewportWidth, int depth) const;
  int measure(const JsonDocumentIndex& index, int node, bool emphasised, const QString& query, int textWidth) const;
  LineTops tops(const JsonLines& lines, const QString& query, int viewportWidth,
                           const std::atomic_bool* cancel = nullptr) const;
};

// The visible lines as the tests and owners read them: each one made when asked for.
class JsonVisibleLines {
 public:
  explicit JsonVisibleLines(const JsonLines* lines) : _lines(lines) {}
  size_t size() const { return _lines->nodes.size(); }
  bool empty() const { return size() == 0; }
  JsonFlatNode operator[](size_t i) const;
  JsonFlatNode at(size_t i) const { return (*this)[i]; }

  class const_iterator {
   public:
    const_iterator(const JsonVisibleLines* owner, size_t i) : _owner(owner), _i(i) {}
    JsonFlatNode operator*() const { return (*_owner)[_i]; }
    const_iterator& operator++() {
      ++_i;
      return *this;
    }
    bool operator!=(const const_iterator& other) const { return _i != other._i; }
    bool operator==(const const_iterator& other) const { return _i == other._i; }

   private:
    const JsonVisibleLines* _owner;
    size_t _i;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

 private:
  const JsonLines* _lines;
};

}  // namespace json_viewer

class JsonLineList;

// The viewer. Without data (also for a JSON null) it shows the raw text,
// selectable. Rebuilding it with another value keeps search, switches,
// expanded paths and match index.
class JsonTreeViewer : public QWidget {
  Q_OBJECT
 public:
  explicit JsonTreeViewer(QWidget* parent = nullptr);
  JsonTreeViewer(std::shared_ptr<const Json> data, const QString& rawText,
                 JsonMatchOrder order = JsonMatchOrder::document, QWidget* parent = nullptr);
  ~JsonTreeViewer() override;

  // A null or missing value shows the raw text only.
  void setData(std::shared_ptr<const Json> data, const QString& rawText);
  // A document already indexed (from its text, see JsonDocumentIndex::fromText);
  // none shows the raw text only.
  void setIndex(std::shared_ptr<const json_viewer::JsonDocumentIndex> index, const QString& rawText);
  // A text whose index is being made (see indexForViewerInBackground): its
  // open lines are read from the text on the thread pool and show until the
  // whole index comes; searches and "Expand" wait for that, off the UI
  // thread. A null index shows the raw text only.
  void setIndexInBackground(QFuture<std::shared_ptr<const json_viewer::JsonDocumentIndex>> whole,
                            const QString& rawText);
  void setMatchOrder(JsonMatchOrder order);

  // State seen by tests and owners.
  QString searchText() const;
  bool searchKeys() const { return _searchKeys; }
  bool searchValues() const { return _searchValues; }
  QSet<QString> expandedPaths() const { return _open.paths(); }
  int matchIndex() const { return _matchIndex; }
  int matchCount() const { return static_cast<int>(_matchNodes.size()); }
  // Made when first asked for after a search.
  const QStringList& matchPaths() const;
  QString currentMatchPath() const;
  json_viewer::JsonVisibleLines visibleLines() const { return json_viewer::JsonVisibleLines(&_lines); }
  bool showsTree() const;
  // A typed search is being matched on the thread pool.
  bool isSearching() const { return _searchRunning; }
  // The whole index of the document is still being made.
  bool isIndexing() const { return _indexPending(); }

  // The actions, as the controls invoke them.
  void setSearchText(const QString& text);
  void setSearchKeysSwitch(bool on);
  void setSearchValuesSwitch(bool on);
  void nextMatch();
  void previousMatch();
  void expandAll();
  void collapseAll();
  void toggleLine(int lineIndex);

 Q_SIGNALS:
  // A search (typed or set) has been applied: matches, counter and lines.
  void searchApplied();

 private:
  struct SearchJob;
  struct SearchResult;

  // Matches, opens and lays out on any thread; nothing once `cancel` is set.
  static std::optional<SearchResult> _run(SearchJob job, const std::atomic_bool* cancel);

  void _buildUi();
  void _setDocument(std::shared_ptr<const Json> data, std::shared_ptr<const json_viewer::JsonDocumentIndex> index,
                    const QString& rawText);
  // Shows the lines of the expanded set again; the matches stay.
  void _rebuild();
  // Counter, arrows, chips and match count of the applied search.
  void _showState();
  // The whole index; never asked for while it is being made.
  std::shared_ptr<const json_viewer::JsonDocumentIndex> _fullIndex();
  bool _indexPending() const { return _pendingIndex.isValid(); }
  // Takes the whole index when it is made already; true while it is not.
  bool _waitsForIndex();
  void _watchIndex();
  void _indexArrived();
  // What waits for the whole index, in the order it was asked for.
  void _whenIndexed(std::function<void()> action) { _afterIndex.push_back(std::move(action)); }
  // Reads the lines open now from the text of a document being indexed.
  void _readOpenPart();
  SearchJob _job(bool openAncestors);
  void _apply(SearchResult&& result);
  // Searches the current text and switches at once.
  void _searchNow(bool openAncestors, bool goToFirst);
  // The same once the whole index is in, when it is being made.
  void _searchSoon(bool openAncestors, bool goToFirst, bool announce);
  // On the thread pool, once the index is there. A typed search opens the
  // matches' ancestors and goes to the first; one for new data keeps the
  // match index and the open paths.
  void _searchOnPool(bool typed);
  void _searchTyped() { _searchOnPool(true); }
  void _togglePath(const QString& path);
  void _cancelTypedSearch();
  void _goToMatch(int index);
  void _scrollToNode(int node);
  void _resetMatchSelection() { _matchIndex = 0; }
  QString _trimmedQuery() const;

  bool _hasDocument() const { return _data || _documentIndex || _openPart; }

  std::shared_ptr<const Json> _data;
  // Of _data: made on the thread pool as soon as a large document is set, so
  // that the first search seldom waits; small ones are indexed on first use.
  std::shared_ptr<const json_viewer::JsonDocumentIndex> _documentIndex;
  QFuture<std::shared_ptr<const json_viewer::JsonDocumentIndex>> _pendingIndex;
  quint64 _indexGeneration = 0;
  std::vector<std::function<void()>> _afterIndex;
  quint64 _typedTicket = 0;   // only the latest typed search waits
  quint64 _expandTicket = 0;  // "Collapse" drops an "Expand" that waits
  bool _expandWaits = false;
  // Of a text being indexed: the lines open so far, read on the thread pool.
  std::shared_ptr<const json_viewer::JsonDocumentIndex> _openPart;
  quint64 _openPartGeneration = 0;
  QString _rawText;
  JsonMatchOrder _order = JsonMatchOrder::document;

  bool _searchKeys = true;
  bool _searchValues = true;
  json_viewer::JsonOpenPaths _open;
  int _matchIndex = 0;

  // The applied search: its trimmed text and the nodes that match, in order.
  QString _appliedQuery;
  json_viewer::NodeList _matchNodes;
  mutable std::optional<QStringList> _matchPathList;
  json_viewer::JsonLines _lines;

  // The typed search on the thread pool; a newer one cancels it.
  std::shared_ptr<std::atomic_bool> _searchCancel;
  quint64 _searchGeneration = 0;
  bool _searchRunning = false;
  // Counts the user's openings and closings, which a running search did not see.
  quint64 _expandEdits = 0;

  QStackedLayout* _stack = nullptr;
  QPlainTextEdit* _rawView = nullptr;
  QWidget* _treePage = nullptr;
  QLineEdit* _searchController = nullptr;
  QToolButton* _previousButton = nullptr;
  QToolButton* _nextButton = nullptr;
  QLabel* _counter = nullptr;
  QPushButton* _keysChip = nullptr;
  QPushButton* _valuesChip = nullptr;
  QLabel* _matchCount = nullptr;
  JsonLineList* _list = nullptr;
  bool _goToFirstPending = false;
  QTimer* _typingPause = nullptr;
};

// The virtual list of lines: paints only the lines in view, no widget per
// line. Heights follow the wrapped text and are kept per line.
class JsonLineList : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit JsonLineList(QWidget* parent = nullptr);

  // `tops` may come measured already (for the viewport width given with them).
  void setLines(const json_viewer::JsonLines* lines, const json_viewer::JsonOpenPaths* open, const QString& query,
                const QString& currentPath, json_viewer::LineTops tops = {}, int topsWidth = -1);
  // Frames another line as the current match; no new layout.
  void setCurrentPath(const QString& path);
  const json_viewer::JsonLineMetrics& metrics() const { return _metrics; }
  int lineCount() const;
  // Top of a line in content coordinates; -1 when out of range.
  qint64 lineTop(int index) const;
  int lineHeight(int index) const;
  int lineAt(int viewportY) const;
  int scrollOffset() const;
  int maxScrollOffset() const;
  void jumpTo(int offset);
  // Animated scroll so that the line stands a fifth of the way down.
  void revealLine(int index);
  bool isAnimating() const;

 Q_SIGNALS:
  void lineTapped(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  void _relayout();
  bool _isContainerLine(int index) const;
  void _updateScrollBar();

  const json_viewer::JsonLines* _lines = nullptr;
  const json_viewer::JsonOpenPaths* _open = nullptr;
  QString _query;
  QString _currentPath;
  json_viewer::LineTops _tops;  // size lines + 1
  int _layoutWidth = -1;
  int _pressed = -1;
  int _hover = -1;
  QVariantAnimation* _animation = nullptr;
  json_viewer::JsonLineMetrics _metrics;
};

}  // namespace tavrel
