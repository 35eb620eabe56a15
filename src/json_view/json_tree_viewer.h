#pragma once
// A read-only, searchable tree of one JSON value, drawn as a flat list of
// lines (one per visible node). The index, the open paths and the lines are
// in json_tree/, so that they can be checked without widgets; the widget only
// keeps the state (search text, switches, expanded paths, current match) and
// paints the visible lines of a virtual list. A typed search, and "Expand"
// over a large document, run on the pool and are applied in one step.
#include "core/json.h"
#include "json_tree/json_document_index.h"
#include "json_tree/json_lines.h"
#include "json_tree/json_open_paths.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <functional>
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

namespace tavrel {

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
  // open lines are read from the text on the pool and show until the whole
  // index comes; searches and "Expand" wait for that, off the UI thread. A
  // null index, or a failure to make it, shows the raw text only.
  void setIndexInBackground(QCoro::Task<std::shared_ptr<const json_viewer::JsonDocumentIndex>> whole,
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
  // A typed search is being matched on the pool.
  bool isSearching() const { return _searchRunning; }
  // The whole index of the document is still being made.
  bool isIndexing() const { return _indexPending(); }
  // "Expand" was pressed and its lines are not shown yet.
  bool isExpanding() const { return _expandWaits; }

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
  struct ExpandJob;
  struct ExpandResult;

  // Matches, opens and lays out on any thread; nothing once `cancel` is set.
  static std::optional<SearchResult> _run(SearchJob job, const std::atomic_bool* cancel);
  // Opens every line and lays them out, on any thread.
  static ExpandResult _runExpand(ExpandJob job);
  // Takes the whole index once it is made, unless another document came first.
  static QCoro::Task<> _receiveIndex(QPointer<JsonTreeViewer> self, quint64 generation,
                                     QCoro::Task<std::shared_ptr<const json_viewer::JsonDocumentIndex>> whole);

  void _buildUi();
  void _setDocument(std::shared_ptr<const Json> data, std::shared_ptr<const json_viewer::JsonDocumentIndex> index,
                    const QString& rawText);
  // Shows the lines of the expanded set again; the matches stay.
  void _rebuild();
  // Counter, arrows, chips and match count of the applied search.
  void _showState();
  // The whole index; never asked for while it is being made.
  std::shared_ptr<const json_viewer::JsonDocumentIndex> _fullIndex();
  bool _indexPending() const { return _indexing; }
  bool _waitsForIndex() const { return _indexing; }
  void _indexArrived(std::shared_ptr<const json_viewer::JsonDocumentIndex> index);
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
  // "Expand" over a large document: its lines are opened and laid out on
  // the pool and shown in one step; taps meanwhile follow it.
  void _expandOnPool();
  void _expandLanded(ExpandResult&& result);
  void _expandEnded();
  void _togglePath(const QString& path);
  void _cancelTypedSearch();
  void _goToMatch(int index);
  void _scrollToNode(int node);
  void _resetMatchSelection() { _matchIndex = 0; }
  QString _trimmedQuery() const;

  bool _hasDocument() const { return _data || _documentIndex || _openPart; }

  std::shared_ptr<const Json> _data;
  // Of _data: made on the pool as soon as a large document is set, so that
  // the first search seldom waits; small ones are indexed on first use.
  std::shared_ptr<const json_viewer::JsonDocumentIndex> _documentIndex;
  bool _indexing = false;  // the whole index is being made
  quint64 _indexGeneration = 0;
  std::vector<std::function<void()>> _afterIndex;
  quint64 _typedTicket = 0;   // only the latest typed search waits
  quint64 _expandTicket = 0;  // "Collapse" drops an "Expand" that waits
  bool _expandWaits = false;  // for the index, or for its lines from the pool
  // Taps made while "Expand" waits, done in order once it is shown.
  std::vector<std::function<void()>> _afterExpand;
  // Of a text being indexed: the lines open so far, read on the pool.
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

  // The typed search on the pool; a newer one cancels it.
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

}  // namespace tavrel
