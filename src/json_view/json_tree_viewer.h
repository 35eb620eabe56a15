#pragma once
// A read-only, searchable tree of one JSON value, drawn as a flat list of
// lines (one per visible node). The walks over the value are plain functions
// so that they can be checked without widgets; the widget only keeps the
// state (search text, switches, expanded paths, current match) and paints the
// visible lines of a virtual list.
#include "core/json.h"

#include <QAbstractScrollArea>
#include <QFuture>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>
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

enum class JsonNodeKind { object, array, leaf };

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

// Every node of a value once, in the order of its lines with everything
// expanded, with the texts its line shows and their lower-cased forms
// (lowerKeepingPositions), so that a search compares plain text and opening
// lines copies shared strings instead of walking the value again. Made once
// per document; never changed.
class JsonDocumentIndex {
 public:
  struct Node {
    QString path;
    QString label;
    QString preview;
    QString lowerLabel;    // shares the label's text when lower-casing changes nothing
    QString lowerPreview;  // likewise
    int depth = 0;
    int parent = -1;  // -1 for root
    int end = 0;      // one past the last node below
    JsonNodeKind kind = JsonNodeKind::leaf;
  };

  explicit JsonDocumentIndex(const Json& data);
  const std::vector<Node>& nodes() const { return _nodes; }

  // One flag per node: its label (keys) or its preview (values) holds
  // `loweredQuery`. All false for an empty query.
  std::vector<char> matches(const QString& loweredQuery, bool keys, bool values) const;
  // The visible lines: a container's nodes are skipped unless it is expanded.
  // `flags` (from matches) marks the matching lines; none when null.
  std::vector<JsonFlatNode> lines(const QSet<QString>& expanded, const std::vector<char>* flags) const;
  // The same, refilling `out`.
  void linesInto(std::vector<JsonFlatNode>& out, const QSet<QString>& expanded, const std::vector<char>* flags) const;
  QStringList matchPaths(const std::vector<char>& flags) const;
  // "root" and every container with a flagged node below it.
  QSet<QString> ancestorsOfMatches(const std::vector<char>& flags) const;
  QSet<QString> expandablePaths() const;

 private:
  std::vector<Node> _nodes;
};

// A line's text: the label, then ": " and the preview when there is one.
QString lineText(const JsonFlatNode& node);

// Every occurrence of `query` in `text`, case-insensitively, left to right
// without overlap, as (start, length) pairs. Empty for an empty query.
std::vector<std::pair<int, int>> highlightRanges(const QString& text, const QString& query);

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
  void setMatchOrder(JsonMatchOrder order);

  // State seen by tests and owners.
  QString searchText() const;
  bool searchKeys() const { return _searchKeys; }
  bool searchValues() const { return _searchValues; }
  const QSet<QString>& expandedPaths() const { return _expandedPaths; }
  int matchIndex() const { return _matchIndex; }
  const QStringList& matchPaths() const { return _matchPaths; }
  QString currentMatchPath() const;
  const std::vector<JsonFlatNode>& visibleLines() const { return _lines; }
  bool showsTree() const;

  // The actions, as the controls invoke them.
  void setSearchText(const QString& text);
  void setSearchKeysSwitch(bool on);
  void setSearchValuesSwitch(bool on);
  void nextMatch();
  void previousMatch();
  void expandAll();
  void collapseAll();
  void toggleLine(int lineIndex);

 private:
  void _buildUi();
  void _rebuild();
  const json_viewer::JsonDocumentIndex& _index();
  // The match flags of the current query and switches, kept until one changes.
  const std::vector<char>& _matchFlags(const QString& query);
  void _openAncestorsOfMatches(const QString& query);
  void _onSearchChanged(const QString& text);
  void _goToMatch(int index, const QStringList& matches);
  void _scrollToPath(const QString& path);
  bool _isLeafLine(const QString& path) const;
  void _resetMatchSelection() { _matchIndex = 0; }
  QString _trimmedQuery() const;

  // A typed search waits for the index without blocking the window.
  void _searchWhenIndexed();

  std::shared_ptr<const Json> _data;
  // Of _data: made on the thread pool as soon as a large document is set, so
  // that the first search seldom waits; small ones are indexed on first use.
  std::shared_ptr<const json_viewer::JsonDocumentIndex> _documentIndex;
  QFuture<std::shared_ptr<const json_viewer::JsonDocumentIndex>> _pendingIndex;
  bool _searchWaitsForIndex = false;
  struct MatchCache {
    QString query;  // trimmed, lower-cased
    bool keys = true;
    bool values = true;
    JsonMatchOrder order = JsonMatchOrder::document;
    std::vector<char> flags;
    QStringList paths;  // in `order`
  };
  std::optional<MatchCache> _matches;
  QString _rawText;
  JsonMatchOrder _order = JsonMatchOrder::document;

  bool _searchKeys = true;
  bool _searchValues = true;
  QSet<QString> _expandedPaths{QStringLiteral("root")};
  int _matchIndex = 0;

  // Results of the last rebuild.
  std::vector<JsonFlatNode> _lines;
  QStringList _matchPaths;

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

  void setLines(const std::vector<JsonFlatNode>* lines, const QSet<QString>* expanded, const QString& query,
                const QString& currentPath);
  // Frames another line as the current match; no new layout.
  void setCurrentPath(const QString& path);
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
  int _textWidth(int depth) const;
  int _measure(const JsonFlatNode& node, int textWidth) const;
  void _updateScrollBar();

  const std::vector<JsonFlatNode>* _lines = nullptr;
  const QSet<QString>* _expanded = nullptr;
  QString _query;
  QString _loweredQuery;
  QString _currentPath;
  std::vector<qint64> _tops;  // size lines + 1
  int _layoutWidth = -1;
  int _pressed = -1;
  int _hover = -1;
  QVariantAnimation* _animation = nullptr;
  std::array<qreal, 128> _asciiAdvance{};
  qreal _boldFactor = 1.15;
  qreal _singleLineHeight = 20;
  qreal _maxAdvance = 20;
};

}  // namespace tavrel
