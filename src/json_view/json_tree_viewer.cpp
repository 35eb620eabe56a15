#include "json_view/json_tree_viewer.h"

#include "core/background.h"
#include "core/case_blind.h"
#include "core/detached.h"
#include "core/freed_memory.h"
#include "json_view/json_line_list.h"
#include "look/icons.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tavrel {

using namespace json_viewer;

namespace {

constexpr int kTypingPauseMs = 150;
// Documents from this many values on are indexed in the background.
constexpr size_t kBackgroundIndexFrom = 20000;
// The index's arrival catches what the index job throws: what reaches the log is a slip.
constexpr const char* kIndexFailedLog = "JSON index failed:";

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

}  // namespace

// What a search needs, copied off the viewer so that it can run on the pool.
struct JsonTreeViewer::SearchJob {
  std::shared_ptr<const JsonDocumentIndex> index;
  QString query;  // trimmed
  bool keys = true;
  bool values = true;
  JsonMatchOrder order = JsonMatchOrder::document;
  JsonOpenPaths open;
  bool openAncestors = false;
  // The first match is gone to as soon as the result is applied: its own
  // path is opened with the rest, so that going there changes no line.
  bool openFirst = false;
  std::optional<std::vector<std::uint8_t>> hits;  // known when only a switch changed
  JsonLineMetrics metrics;
  JsonLineList::LayoutWidths widths;
};

// Everything a search changes, applied in one step.
struct JsonTreeViewer::SearchResult {
  QString query;
  JsonLines lines;
  NodeList matches;
  JsonOpenPaths open;
  LineTops tops;
  int width = -1;
};

// What "Expand" needs, copied off the viewer so that it can run on the pool.
struct JsonTreeViewer::ExpandJob {
  JsonLines lines;  // the index, matches and switches of the lines shown; no nodes
  JsonOpenPaths open;
  QString query;
  JsonLineMetrics metrics;
  JsonLineList::LayoutWidths widths;
};

// The lines "Expand" shows, applied in one step.
struct JsonTreeViewer::ExpandResult {
  JsonLines lines;
  JsonOpenPaths open;
  QString query;
  LineTops tops;
  int width = -1;
};

JsonTreeViewer::ExpandResult JsonTreeViewer::_runExpand(ExpandJob job) {
  ExpandResult r;
  job.open.setIndex(job.lines.index);
  job.open.openAll();
  job.open.visibleLines(job.lines.nodes);
  if (job.widths.withoutBar >= 0) {
    r.width = job.widths.forLines(job.lines.nodes.size());
    r.tops = job.metrics.tops(job.lines, job.query, r.width);
  }
  r.lines = std::move(job.lines);
  r.open = std::move(job.open);
  r.query = std::move(job.query);
  return r;
}

std::optional<JsonTreeViewer::SearchResult> JsonTreeViewer::_run(SearchJob job, const std::atomic_bool* cancel) {
  const auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
  SearchResult r;
  r.query = job.query;
  const JsonDocumentIndex& index = *job.index;
  if (!job.query.isEmpty()) {
    r.lines.hits = job.hits ? std::move(*job.hits) : index.hits(lowerKeepingPositions(job.query), cancel);
    if (cancelled()) return std::nullopt;
  }
  r.lines.index = job.index;
  r.lines.keys = job.keys;
  r.lines.values = job.values;
  r.matches = index.matchNodes(r.lines.hits, job.keys, job.values);
  if (job.order == JsonMatchOrder::pathText) index.sortByPath(r.matches);
  if (cancelled()) return std::nullopt;
  job.open.setIndex(job.index);
  if (job.openAncestors && !job.query.isEmpty()) job.open.openAncestorsOfMatches(r.lines.hits, job.keys, job.values);
  if (job.openFirst && !r.matches.empty()) job.open.openTo(r.matches.front());
  r.open = std::move(job.open);
  if (cancelled()) return std::nullopt;
  r.open.visibleLines(r.lines.nodes);
  if (job.widths.withoutBar >= 0) {
    r.width = job.widths.forLines(r.lines.nodes.size());
    r.tops = job.metrics.tops(r.lines, r.query, r.width, cancel);
  }
  if (cancelled()) return std::nullopt;
  return r;
}

JsonTreeViewer::JsonTreeViewer(QWidget* parent) : JsonTreeViewer(nullptr, QString(), JsonMatchOrder::document, parent) {}

JsonTreeViewer::JsonTreeViewer(std::shared_ptr<const Json> data, const QString& rawText, JsonMatchOrder order,
                               QWidget* parent)
    : QWidget(parent), _order(order) {
  setObjectName(QStringLiteral("jsonTreeViewer"));
  _buildUi();
  setData(std::move(data), rawText);
}

JsonTreeViewer::~JsonTreeViewer() {
  _cancelTypedSearch();
  // A large document's memory goes back to the system once it is freed here.
  const bool large = _documentIndex && _documentIndex->size() >= static_cast<int>(kBackgroundIndexFrom);
  _lines = JsonLines{};
  _open = JsonOpenPaths();
  _matchNodes = NodeList();
  _list->setLines(&_lines, &_open, QString(), QString());
  _documentIndex.reset();
  _data.reset();
  if (large) returnFreedMemoryInBackground();
}

void JsonTreeViewer::_buildUi() {
  _stack = new QStackedLayout(this);
  _stack->setContentsMargins(0, 0, 0, 0);

  _rawView = new QPlainTextEdit(this);
  _rawView->setObjectName(QStringLiteral("jsonRawText"));
  _rawView->setReadOnly(true);
  _rawView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  _rawView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  _rawView->setFont(bodyFont(theme::kBodyMediumPx));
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
  _counter->setFont(bodyFont(theme::kBodySmallPx));
  // The counts are never cut: each takes the width its text needs.
  _counter->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  searchRow->addWidget(_previousButton);
  searchRow->addWidget(_counter);
  searchRow->addWidget(_nextButton);

  const auto textButton = [this](const QString& text, const QString& name) {
    auto* b = new QPushButton(text, _treePage);
    b->setObjectName(name);
    theme::setButtonRole(b, theme::ButtonRole::text);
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
  _matchCount->setFont(bodyFont(theme::kBodySmallPx));
  _matchCount->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  theme::setTextColor(_matchCount, theme::withAlpha(theme::onSurface, 0.7));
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
  // per word rather than once per key; a search still running is moot as
  // soon as the text changes.
  _typingPause = new QTimer(this);
  _typingPause->setSingleShot(true);
  _typingPause->setInterval(kTypingPauseMs);
  connect(_searchController, &QLineEdit::textEdited, this, [this] {
    _cancelTypedSearch();
    _typingPause->start();
  });
  connect(_typingPause, &QTimer::timeout, this, &JsonTreeViewer::_searchTyped);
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
  _setDocument(std::move(data), nullptr, rawText);
}

void JsonTreeViewer::setIndex(std::shared_ptr<const JsonDocumentIndex> index, const QString& rawText) {
  _setDocument(nullptr, std::move(index), rawText);
}

void JsonTreeViewer::_setDocument(std::shared_ptr<const Json> data, std::shared_ptr<const JsonDocumentIndex> index,
                                  const QString& rawText) {
  // The same value, or (without one) the same index, is no new document.
  const bool changed = data != _data || (!data && index != _documentIndex) || (!data && _indexPending()) || _openPart;
  if (changed) {
    _cancelTypedSearch();
    ++_indexGeneration;
    ++_openPartGeneration;
    _afterIndex.clear();
    _afterExpand.clear();
    _expandWaits = false;
    _openPart.reset();
    _documentIndex = std::move(index);
    _indexing = false;
    _matchNodes.clear();
    _matchPathList.reset();
    _lines = JsonLines{};
    _open.setIndex(nullptr);  // the paths stay, the old document goes
    _appliedQuery.clear();
    if (data && countValues(*data, kBackgroundIndexFrom) >= kBackgroundIndexFrom) {
      // The job holds the document itself, so the viewer may go first.
      auto makeIndex = [document = data] { return std::make_shared<const JsonDocumentIndex>(*document); };
      _indexing = true;
      startDetached(_receiveIndex(this, _indexGeneration, runInBackground(std::move(makeIndex))),
                    logFailure(kIndexFailedLog));
    }
  }
  _data = std::move(data);
  _rawText = rawText;
  if (!_hasDocument()) {
    _rawView->setPlainText(_rawText);
    _stack->setCurrentWidget(_rawView);
    _open.setIndex(nullptr);
    _list->setLines(&_lines, &_open, QString(), QString());
    return;
  }
  _stack->setCurrentWidget(_treePage);
  const bool largeIndexGiven =
      !_data && _documentIndex && _documentIndex->size() >= static_cast<int>(kBackgroundIndexFrom);
  if (!changed || _trimmedQuery().isEmpty()) {
    _rebuild();
  } else if (_indexPending() || largeIndexGiven) {
    // The search of a large document runs on the pool, once the document
    // is indexed; new data keeps the match index and open paths.
    _searchOnPool(false);
    _rebuild();
  } else {
    _searchNow(false, false);
  }
}

void JsonTreeViewer::setIndexInBackground(QCoro::Task<std::shared_ptr<const JsonDocumentIndex>> whole,
                                          const QString& rawText) {
  _cancelTypedSearch();
  ++_indexGeneration;
  _afterIndex.clear();
  _afterExpand.clear();
  _expandWaits = false;
  _data.reset();
  _documentIndex.reset();
  _openPart.reset();
  _matchNodes.clear();
  _matchPathList.reset();
  _appliedQuery.clear();
  _lines = JsonLines{};
  _open.setIndex(nullptr);
  _list->setLines(&_lines, &_open, QString(), QString());
  _rawText = rawText;
  _indexing = true;
  // A search typed before is one over new data.
  if (!_trimmedQuery().isEmpty()) _whenIndexed([this] { _searchOnPool(false); });
  startDetached(_receiveIndex(this, _indexGeneration, std::move(whole)), logFailure(kIndexFailedLog));
  _readOpenPart();
}

QCoro::Task<> JsonTreeViewer::_receiveIndex(QPointer<JsonTreeViewer> self, quint64 generation,
                                            QCoro::Task<std::shared_ptr<const JsonDocumentIndex>> whole) {
  std::shared_ptr<const JsonDocumentIndex> index;
  try {
    index = co_await whole;
  } catch (...) {
    index.reset();  // shown as a text that does not decode
  }
  if (!self || generation != self->_indexGeneration || !self->_indexing) co_return;
  self->_indexArrived(std::move(index));
}

void JsonTreeViewer::_indexArrived(std::shared_ptr<const JsonDocumentIndex> index) {
  _indexing = false;
  ++_openPartGeneration;  // a read of the open lines still running is moot
  _documentIndex = std::move(index);
  if (!_data) {
    _openPart.reset();
    if (!_documentIndex) {
      // The text does not decode.
      _afterIndex.clear();
      _afterExpand.clear();
      _expandWaits = false;
      _lines = JsonLines{};
      _open.setIndex(nullptr);
      _list->setLines(&_lines, &_open, QString(), QString());
      _rawView->setPlainText(_rawText);
      _stack->setCurrentWidget(_rawView);
      return;
    }
    _stack->setCurrentWidget(_treePage);
    _rebuild();
  }
  const std::vector<std::function<void()>> actions = std::exchange(_afterIndex, {});
  for (const auto& action : actions) action();
}

void JsonTreeViewer::_readOpenPart() {
  if (!_indexPending() || _data) return;
  const quint64 generation = ++_openPartGeneration;
  // A failure leaves the whole index to tell what the text holds.
  runInBackgroundFor<std::shared_ptr<const JsonDocumentIndex>>(
      this, [text = _rawText, open = _open.paths()] { return JsonDocumentIndex::openPartFromText(text, open); },
      [this, generation](std::shared_ptr<const JsonDocumentIndex> part) {
        if (generation != _openPartGeneration || !_indexPending() || !part) return;
        _openPart = std::move(part);
        _stack->setCurrentWidget(_treePage);
        _rebuild();
      });
}

void JsonTreeViewer::setMatchOrder(JsonMatchOrder order) {
  if (order == _order) return;
  _order = order;
  // A search that waits for the index reads the order when it runs.
  if (_hasDocument() && !_appliedQuery.isEmpty() && !_waitsForIndex()) _searchNow(false, false);
}

QString JsonTreeViewer::searchText() const { return _searchController->text(); }

bool JsonTreeViewer::showsTree() const { return _hasDocument(); }

QString JsonTreeViewer::_trimmedQuery() const { return _searchController->text().trimmed(); }

const QStringList& JsonTreeViewer::matchPaths() const {
  if (!_matchPathList) _matchPathList = _matchNodes.empty() ? QStringList() : _lines.index->paths(_matchNodes);
  return *_matchPathList;
}

QString JsonTreeViewer::currentMatchPath() const {
  if (_matchIndex < 0 || _matchIndex >= matchCount()) return {};
  return _lines.index->path(_matchNodes[static_cast<size_t>(_matchIndex)]);
}

std::shared_ptr<const JsonDocumentIndex> JsonTreeViewer::_fullIndex() {
  Q_ASSERT(!_indexPending());
  if (!_documentIndex && _data) _documentIndex = std::make_shared<const JsonDocumentIndex>(*_data);
  return _documentIndex;
}

void JsonTreeViewer::_rebuild() {
  if (!_hasDocument()) return;
  // While a large document is being indexed, only its open part is.
  std::shared_ptr<const JsonDocumentIndex> index;
  if (!_indexPending())
    index = _fullIndex();
  else if (_data)
    index = std::make_shared<const JsonDocumentIndex>(*_data, _open.paths());
  else
    index = _openPart;
  if (_lines.index != index) {
    _lines.index = std::move(index);
    _lines.hits.clear();  // matches are only ever made over the whole index
  }
  _open.setIndex(_lines.index);
  _open.visibleLines(_lines.nodes);
  _showState();
  _list->setLines(&_lines, &_open, _appliedQuery, currentMatchPath());
}

void JsonTreeViewer::_showState() {
  const int count = matchCount();
  // Until a search that waits is applied, the index is not out of range.
  const bool searchWaits = _searchRunning || !_afterIndex.empty();
  if (_matchIndex >= count && (count > 0 || !searchWaits)) _matchIndex = 0;
  _counter->setText(count == 0 ? QStringLiteral("0/0")
                               : QString::number(_matchIndex + 1) + QLatin1Char('/') + QString::number(count));
  _previousButton->setEnabled(count > 0);
  _nextButton->setEnabled(count > 0);
  _keysChip->setChecked(_searchKeys);
  _valuesChip->setChecked(_searchValues);
  _matchCount->setVisible(!_appliedQuery.isEmpty());
  _matchCount->setText(QString::number(count) + QStringLiteral(" matches"));
}

JsonTreeViewer::SearchJob JsonTreeViewer::_job(bool openAncestors) {
  SearchJob job;
  job.index = _fullIndex();
  job.query = _trimmedQuery();
  job.keys = _searchKeys;
  job.values = _searchValues;
  job.order = _order;
  job.open = _open;
  job.openAncestors = openAncestors;
  if (_lines.index == job.index && !_lines.hits.empty() &&
      lowerKeepingPositions(job.query) == lowerKeepingPositions(_appliedQuery))
    job.hits = _lines.hits;
  job.metrics = _list->metrics();
  job.widths = _list->layoutWidths();
  return job;
}

void JsonTreeViewer::_apply(SearchResult&& result) {
  _appliedQuery = std::move(result.query);
  _matchNodes = std::move(result.matches);
  _matchPathList.reset();
  _open = std::move(result.open);
  _lines = std::move(result.lines);
  _showState();
  _list->setLines(&_lines, &_open, _appliedQuery, currentMatchPath(), std::move(result.tops), result.width);
}

void JsonTreeViewer::_searchSoon(bool openAncestors, bool goToFirst, bool announce) {
  if (_waitsForIndex()) {
    _cancelTypedSearch();
    _whenIndexed([this, openAncestors, goToFirst, announce] { _searchSoon(openAncestors, goToFirst, announce); });
    return;
  }
  if (!_hasDocument()) return;
  _searchNow(openAncestors, goToFirst);
  if (announce) Q_EMIT searchApplied();
}

void JsonTreeViewer::_searchNow(bool openAncestors, bool goToFirst) {
  if (!_hasDocument()) return;
  _cancelTypedSearch();
  std::optional<SearchResult> result = _run(_job(openAncestors), nullptr);
  _apply(std::move(*result));
  if (!goToFirst || _appliedQuery.isEmpty()) return;
  // Typing fast queues one jump for the latest text only.
  if (_goToFirstPending) return;
  _goToFirstPending = true;
  QTimer::singleShot(0, this, [this] {
    if (!_goToFirstPending) return;  // a step by the user came first
    _goToFirstPending = false;
    if (!_hasDocument() || _appliedQuery.isEmpty() || _matchNodes.empty()) return;
    _goToMatch(0);
  });
}

void JsonTreeViewer::_cancelTypedSearch() {
  ++_searchGeneration;
  if (_searchCancel) _searchCancel->store(true);
  _searchCancel.reset();
  _searchRunning = false;
}

void JsonTreeViewer::_searchOnPool(bool typed) {
  if (_waitsForIndex()) {
    // The latest text is read when the index is ready; one typed wait at a time.
    if (!typed) return _whenIndexed([this] { _searchOnPool(false); });
    const quint64 ticket = ++_typedTicket;
    _whenIndexed([this, ticket] {
      if (ticket == _typedTicket) _searchOnPool(true);
    });
    return;
  }
  if (!_hasDocument()) return;
  _cancelTypedSearch();
  const quint64 generation = _searchGeneration;
  const quint64 edits = _expandEdits;
  auto cancel = std::make_shared<std::atomic_bool>(false);
  _searchCancel = cancel;
  _searchRunning = true;
  SearchJob job = _job(typed);
  job.openFirst = typed;
  runInBackgroundFor<std::optional<SearchResult>>(
      this, [job = std::move(job), cancel]() mutable { return _run(std::move(job), cancel.get()); },
      [this, generation, edits, typed](std::optional<SearchResult> result) {
        if (generation != _searchGeneration) return;  // a newer text or another document came
        _searchRunning = false;
        if (!result) return;
        // Lines were opened or closed meanwhile: search again over them.
        if (edits != _expandEdits) return _searchOnPool(typed);
        if (typed) {
          _goToFirstPending = false;
          _resetMatchSelection();
        }
        _apply(std::move(*result));
        if (typed && !_matchNodes.empty()) _goToMatch(0);
        Q_EMIT searchApplied();
      },
      [this, generation](const std::exception_ptr&) {
        // The search shown stays; the next text searches again.
        if (generation == _searchGeneration) _searchRunning = false;
      });
}

void JsonTreeViewer::setSearchText(const QString& text) {
  if (text == _searchController->text()) return;
  _typingPause->stop();
  _searchController->setText(text);
  if (!_hasDocument() && !_indexPending()) return;
  _resetMatchSelection();
  _searchSoon(true, true, true);
}

void JsonTreeViewer::_goToMatch(int index) {
  if (_matchNodes.empty() || !_hasDocument()) return;
  const int clamped = std::clamp(index, 0, matchCount() - 1);
  const int target = _matchNodes[static_cast<size_t>(clamped)];
  _matchIndex = clamped;
  // Expanding can add lines; only then is a full walk needed again. The
  // target joins the set too, which changes no line when it is a leaf.
  _open.setIndex(_lines.index);
  if (_open.openTo(target)) {
    ++_expandEdits;
    _rebuild();
  } else {
    _showState();
    _list->setCurrentPath(currentMatchPath());
  }
  _scrollToNode(target);
}

void JsonTreeViewer::_scrollToNode(int node) {
  // The list knows every line's position, so the line can be revealed as
  // soon as the layout has the viewport's final size.
  QTimer::singleShot(0, this, [this, node, index = _lines.index.get()] {
    if (_lines.index.get() != index) return;
    const auto it = std::find(_lines.nodes.begin(), _lines.nodes.end(), node);
    if (it == _lines.nodes.end()) return;
    _list->revealLine(static_cast<int>(it - _lines.nodes.begin()));
  });
}

void JsonTreeViewer::nextMatch() {
  _goToFirstPending = false;
  const int count = matchCount();
  if (count == 0) return;
  _goToMatch((_matchIndex + 1) % count);
}

void JsonTreeViewer::previousMatch() {
  _goToFirstPending = false;
  const int count = matchCount();
  if (count == 0) return;
  _goToMatch((_matchIndex + count - 1) % count);
}

void JsonTreeViewer::setSearchKeysSwitch(bool on) {
  _searchKeys = on;
  if (!_searchKeys && !_searchValues) _searchValues = true;
  _resetMatchSelection();
  _searchSoon(true, false, false);
  _keysChip->setChecked(_searchKeys);
  _valuesChip->setChecked(_searchValues);
}

void JsonTreeViewer::setSearchValuesSwitch(bool on) {
  _searchValues = on;
  if (!_searchKeys && !_searchValues) _searchKeys = true;
  _resetMatchSelection();
  _searchSoon(true, false, false);
  _keysChip->setChecked(_searchKeys);
  _valuesChip->setChecked(_searchValues);
}

void JsonTreeViewer::expandAll() {
  if (_waitsForIndex()) {
    const quint64 ticket = ++_expandTicket;
    _expandWaits = true;
    _whenIndexed([this, ticket] {
      if (ticket == _expandTicket) expandAll();
    });
    return;
  }
  if (!_hasDocument()) return;
  const std::shared_ptr<const JsonDocumentIndex> index = _fullIndex();
  if (index && index->size() >= static_cast<int>(kBackgroundIndexFrom)) return _expandOnPool();
  _open.setIndex(index);
  _open.openAll();
  ++_expandEdits;
  _rebuild();
  _expandEnded();
}

void JsonTreeViewer::_expandOnPool() {
  const quint64 ticket = ++_expandTicket;
  const quint64 generation = _indexGeneration;
  _expandWaits = true;
  ExpandJob job;
  job.lines.index = _fullIndex();
  if (_lines.index == job.lines.index) {
    job.lines.hits = _lines.hits;
    job.lines.keys = _lines.keys;
    job.lines.values = _lines.values;
  }
  job.open = _open;
  job.query = _appliedQuery;
  job.metrics = _list->metrics();
  job.widths = _list->layoutWidths();
  runInBackgroundFor<ExpandResult>(
      this, [job = std::move(job)]() mutable { return _runExpand(std::move(job)); },
      [this, ticket, generation](ExpandResult result) {
        // "Collapse" or another document came meanwhile.
        if (ticket != _expandTicket || generation != _indexGeneration) return;
        _expandLanded(std::move(result));
      },
      [this, ticket](const std::exception_ptr&) {
        if (ticket == _expandTicket) _expandEnded();  // nothing opened; "Expand" may be pressed again
      });
}

void JsonTreeViewer::_expandLanded(ExpandResult&& result) {
  _open = std::move(result.open);
  ++_expandEdits;
  // A search applied meanwhile changed the matches, and with them the
  // lines' heights: those are measured again here.
  const bool sameMatches = _lines.index == result.lines.index && _appliedQuery == result.query &&
                           _lines.keys == result.lines.keys && _lines.values == result.lines.values &&
                           _lines.hits == result.lines.hits;
  if (sameMatches) {
    _lines.nodes = std::move(result.lines.nodes);
    _showState();
    _list->setLines(&_lines, &_open, _appliedQuery, currentMatchPath(), std::move(result.tops), result.width);
  } else {
    _rebuild();
  }
  _expandEnded();
}

void JsonTreeViewer::_expandEnded() {
  _expandWaits = false;
  const std::vector<std::function<void()>> taps = std::exchange(_afterExpand, {});
  for (const auto& tap : taps) tap();
}

void JsonTreeViewer::collapseAll() {
  ++_expandTicket;  // an "Expand" still on its way is undone, and the taps after it
  _expandWaits = false;
  _afterExpand.clear();
  _open.clear();
  ++_expandEdits;
  _rebuild();
}

void JsonTreeViewer::toggleLine(int lineIndex) {
  if (lineIndex < 0 || lineIndex >= static_cast<int>(_lines.nodes.size())) return;
  const int node = _lines.nodes[static_cast<size_t>(lineIndex)];
  if (!_lines.index->isContainer(node)) return;
  if (_expandWaits) {
    // After the "Expand" still on its way, as the user did it.
    _afterExpand.push_back([this, path = _lines.index->path(node)] { _togglePath(path); });
    return;
  }
  _open.setIndex(_lines.index);
  _open.toggle(node);
  ++_expandEdits;
  const bool unread = _open.isOpen(node) && _lines.index->node(node).end == node + 1;
  _rebuild();
  // A container opened before its lines were read from the text.
  if (unread && _openPart) _readOpenPart();
}

void JsonTreeViewer::_togglePath(const QString& path) {
  if (!_lines.index) return;
  std::vector<int> nodes;
  QSet<QString> found;
  _lines.index->findContainers({path}, nodes, found);
  if (nodes.empty()) return;
  _open.setIndex(_lines.index);
  _open.toggle(nodes.front());
  ++_expandEdits;
  _rebuild();
}

}  // namespace tavrel
